// The overlay commands, the record's lock and the overlay shortcut, driven as the pages drive them:
// through the dispatcher, each command as a task on a worker thread that hands window creation and
// shortcut registration to this (main) thread, whose GLib loop the tests turn while they wait.
// Windows record what is asked of them; a global-shortcut service of the tests' own records what it
// is asked and refuses what a real one would.
#include "desktop/commands.hpp"
#include "desktop/overlay.hpp"
#include "desktop/state.hpp"
#include "desktop/window_events.hpp"
#include "shell/services.hpp"
#include "tests/unit/support/test_app.hpp"

#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using nlohmann::json;
using Ops = std::vector<std::string>;
using test::TestWindow;

// Stands in for the global-shortcut service. It records each call as one line of text in `calls`,
// keeps the ids now registered, refuses ids listed in `held_elsewhere` as another program would,
// and keeps the handler attached to each id. The mutex covers `calls` and `handlers`, which the
// tests also read under it.
struct FakeShortcuts {
    std::mutex mutex;
    Ops calls;
    std::set<std::uint32_t> registered;
    std::set<std::uint32_t> held_elsewhere;
    std::map<std::uint32_t, shell::GlobalShortcuts::Handler> handlers;

    // Both log and take_calls hold the mutex, so a call logged while a test takes the list ends up
    // either in the list taken or in the next one.
    void log(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    // Returns everything logged since the last take and leaves an empty list behind.
    Ops take_calls() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }

    // Each member captures `this`, so the service stays usable only while this FakeShortcuts
    // lives; Rig keeps both side by side.
    shell::GlobalShortcuts service() {
        return {
            .register_shortcut =
                [this](const shell::Shortcut& s) -> shell::Result<bool> {
                    // Logged before the refusal check, so a refused key still shows as "register
                    // KeyQ", with no "attach" after it.
                    log("register " + shell::shortcut_text(s));
                    // Refused when another holder has the id, or when it is already registered
                    // here (insert adds nothing). So the same key registered twice, with no
                    // unregister between, fails the second time.
                    if (held_elsewhere.contains(s.id) || !registered.insert(s.id).second)
                        return shell::Result<bool>::failure("held");
                    return true;
                },
            .unregister_shortcuts =
                [this](const std::vector<shell::Shortcut>& list) -> shell::Result<bool> {
                    // All shortcuts of the list go on one line, e.g. "unregister F1". Their ids
                    // are then forgotten, and the call succeeds even for ids that were never
                    // registered.
                    std::string call = "unregister";
                    for (const auto& s : list) call += " " + shell::shortcut_text(s);
                    log(call);
                    for (const auto& s : list) registered.erase(s.id);
                    return true;
                },
            .insert_handler =
                [this](std::uint32_t id, shell::GlobalShortcuts::Handler handler) {
                    // Logged before the lock is taken, because log takes the same std::mutex, and
                    // taking it twice on one thread would deadlock.
                    log("attach " + std::to_string(id));
                    std::lock_guard lock(mutex);
                    // A second attach for the same id replaces the earlier handler.
                    handlers[id] = std::move(handler);
                },
            .remove_handler =
                [this](std::uint32_t id) {
                    // As with attach, the log comes first, outside the lock; erasing an id with no
                    // handler does nothing.
                    log("detach " + std::to_string(id));
                    std::lock_guard lock(mutex);
                    handlers.erase(id);
                },
        };
    }
};

// The id the fake sees for a key text, so that expected lines such as "attach <id>" can be built
// from the key. Every use here passes a key the tests expect to parse.
std::uint32_t id_of(const char* text) { return shell::parse_shortcut(text).value().id; }
// The id as decimal text, the same form the fake's attach and detach lines use.
std::string id(const char* text) { return std::to_string(id_of(text)); }

// A window configuration with only its label set. Rig lists "main" and "overlay", and
// WindowCreation drops the "overlay" entry to show that no window is then made.
shell::WindowConfig entry(const char* label) {
    shell::WindowConfig config;
    config.label = label;
    return config;
}

// The state a page sends. For example, state(true, false, "F1") is the object with enabled true,
// visible false, key "F1" and lang "en".
json state(bool enabled, bool visible, const char* key) {
    return {{"enabled", enabled}, {"visible", visible}, {"key", key}, {"lang", "en"}};
}

// Turns this thread's GLib loop, which carries out what the workers hand to the main thread, until
// `done` holds.
void run_until(const std::function<bool()>& done) {
    // Each iteration does not block, and the thread yields between them. A `done` that turns true
    // on another thread without waking the context is therefore still noticed. There is no time
    // bound: a wait that never ends hangs the test.
    while (!done()) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::yield();
    }
}

// One test app with "main" and "overlay" window entries, the fake as its shortcut service and the
// desktop::Overlay state under management. With `with_main` false, `main` stays null, for cases
// without a main window.
struct Rig {
    explicit Rig(bool with_main = true) {
        // Set before any command runs, since creating the overlay window depends on its entry
        // being present.
        app->context.config.windows = {entry("main"), entry("overlay")};
        // Hands the fake's service to the app. The next line adds the Overlay state that record()
        // and poison() reach through try_managed_state.
        EXPECT_TRUE(handle.manage(fake.service()));
        EXPECT_TRUE(handle.emplace<desktop::Overlay>());
        if (with_main) main = app->add_window("main");
    }

    // Through the dispatcher, as a page sends it: the answer's value, or {"error": text}.
    json call(const std::string& name, shell::CommandBody body = json::object()) {
        // Shared, because the answer callback is copied into the request and may run on another
        // thread. The pair's mutex guards the optional between that thread and the waiting one.
        auto answer = std::make_shared<std::pair<std::mutex, std::optional<json>>>();
        shell::CommandRequest request{name, std::move(body), "main", [answer](shell::CommandAnswer a) {
                                          {
                                              std::lock_guard lock(answer->first);
                                              // A success keeps the command's value; a failure
                                              // becomes {"error": text}, so tests compare both
                                              // kinds with a single EXPECT_EQ.
                                              answer->second = a.ok ? a.value : json{{"error", a.error}};
                                          }
                                          // Wakes the default context so that its loop turns
                                          // promptly once the answer is in.
                                          g_main_context_wakeup(nullptr);
                                      }};
        // After dispatch, the loop must keep turning: the worker hands window work to this thread
        // and answers only once that work is done.
        EXPECT_TRUE(desktop::dispatch_command(handle, request));
        run_until([&] {
            std::lock_guard lock(answer->first);
            return answer->second.has_value();
        });
        // The wait above saw the answer set while holding its lock, so it is read here without
        // taking the lock again.
        return *answer->second;
    }
    // The command bodies as the pages send them: overlay_set takes "state", overlay_unlock takes
    // "on", overlay_action takes "action", and overlay_ready takes an empty object.
    json set(const json& s) { return call("overlay_set", json{{"state", s}}); }
    json ready() { return call("overlay_ready"); }
    json unlock(bool on) { return call("overlay_unlock", json{{"on", on}}); }
    json action(const std::string& text) { return call("overlay_action", json{{"action", text}}); }

    // Null once the overlay window is destroyed; the tests check exactly that after switching the
    // overlay off.
    std::shared_ptr<TestWindow> overlay() const { return app->live("overlay"); }
    // A copy of the record, taken under its lock; what the test reads afterwards no longer changes
    // with the commands.
    desktop::OverlayRecord record() { return *handle.try_managed_state<desktop::Overlay>()->record.lock(); }
    // Throws while holding the record's lock, which is how APoisonedLockIsLeftAlone makes a holder
    // fail. The exception is caught here, so only the lock carries the failure.
    void poison() {
        try {
            auto lock = handle.try_managed_state<desktop::Overlay>()->record.lock();
            throw std::runtime_error("a holder fails");
        } catch (const std::runtime_error&) {
        }
    }

    // What the window was asked since the last look.
    Ops take(const std::shared_ptr<TestWindow>& window) {
        // Nothing for a null window, so a Rig without a main window can still call forget_all.
        if (!window) return {};
        auto all = window->operations();
        // `seen` counts, per window, the operations already handed out; only the tail after it is
        // returned. For example, with 5 operations logged and 3 seen, the last 2 are returned and
        // `seen` becomes 5.
        std::size_t& seen = seen_[window.get()];
        Ops out(all.begin() + std::ptrdiff_t(seen), all.end());
        seen = all.size();
        return out;
    }
    // Marks everything as seen on both windows and clears the fake's log, so the next expectations
    // start from nothing.
    void forget_all() {
        if (main) take(main);
        take(overlay());
        fake.take_calls();
    }
    // Enabled, visible with `key`, the page ready: shown and locked.
    void show(const char* key = "F1") {
        // Both answers must be null. After ready, the tests expect the window placed and shown,
        // locked, and the key registered with its handler attached.
        EXPECT_EQ(set(state(true, true, key)), nullptr);
        EXPECT_EQ(ready(), nullptr);
        forget_all();
    }

    // Declared before `handle`, whose initializer takes it from `app`; members are initialized in
    // declaration order.
    std::shared_ptr<test::TestApp> app = std::make_shared<test::TestApp>();
    shell::AppHandle handle = app->handle();
    FakeShortcuts fake;
    std::shared_ptr<TestWindow> main;

private:
    std::map<TestWindow*, std::size_t> seen_;
};

// The line a TestWindow logs for an emitted event. For example, event("overlay_unlocked", true) is
// "event overlay_unlocked true".
std::string event(const char* name, const json& payload) { return "event " + std::string(name) + " " + payload.dump(); }

// Unlocking a shown overlay: it stops letting clicks through, becomes focusable, takes focus, and
// only then tells the page.
const Ops unlocking = {"set_ignore_cursor_events false", "set_focusable true", "set_focus",
                       event("overlay_unlocked", true)};
// Locking a shown overlay: back to click-through and unfocusable, then a hide and show, and the
// event last.
const Ops locking_shown = {"set_ignore_cursor_events true", "set_focusable false", "hide", "show",
                           event("overlay_unlocked", false)};
// Locking while hidden has the same steps without the hide and show.
const Ops locking_hidden = {"set_ignore_cursor_events true", "set_focusable false", event("overlay_unlocked", false)};

TEST(OverlaySession, WaylandIsDecidedByTheBackendThenTheSessionTypeThenTheDisplay) {
    using Opt = std::optional<std::string_view>;
    struct Case {
        Opt session;
        bool display;
        Opt backend;
        bool wayland;
    } cases[] = {
        {std::nullopt, false, std::nullopt, false},
        {std::nullopt, true, " x11 ,wayland", false},
        {"wayland", true, "x11", false},
        {"wayland", false, "X11", true},
        {std::nullopt, false, "wayland", false},
        {"x11", false, "wayland", false},
        {std::nullopt, true, "wayland,x11", true},
        {std::nullopt, true, std::nullopt, true},
        {"Wayland", false, std::nullopt, false},
        {"wayland ", false, std::nullopt, false},
        {"wayland", false, std::nullopt, true},
        {"wayland", false, "\t\u00a0x11\u3000\u2028,wayland", false},  // white space beyond ASCII
        {"wayland", false, "x11x", true},
        {"wayland", false, ",x11", true},
        {"wayland", false, "", true},
        {std::nullopt, true, "x1 1", true},
        {std::nullopt, true, "\u200bx11", true},  // a zero-width space is no white space
    };
    // In these cases, a backend list whose first comma-separated entry is exactly "x11" decides
    // "not Wayland". The entry is trimmed of white space, including U+00A0, U+3000 and U+2028, but
    // "X11", "x11x" and "x1 1" do not match. Otherwise, a session type of exactly "wayland",
    // neither trimmed nor case-folded, gives Wayland. With no session type, a display decides.
    // Example: " x11 ,wayland" with a display gives false. Backend "wayland" alone, with no
    // session type and no display, gives false.
    for (const auto& c : cases)
        EXPECT_EQ(desktop::is_wayland_session(c.session, c.display, c.backend), c.wayland)
            << (c.session ? *c.session : "(unset)") << " | " << c.display << " | "
            << (c.backend ? *c.backend : "(unset)");
}

// The variables are read at every call; unset and not-UTF-8 are the same, empty is set.
TEST(OverlaySession, OverlaySupportedReadsTheEnvironmentAtEveryCall) {
    const char* names[] = {"XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "GDK_BACKEND"};
    std::map<std::string, std::optional<std::string>> saved;
    // Saved as optionals, so a variable that was unset is unset again afterwards rather than set
    // to empty.
    for (const char* n : names) saved[n] = std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt;
    struct Case {
        const char* session;
        const char* display;
        const char* backend;
        bool supported;
    } cases[] = {
        {nullptr, nullptr, nullptr, true},
        {nullptr, "", nullptr, false},
        {nullptr, "\xff", nullptr, true},
        {"wayland", nullptr, "x11\xff", false},
        {"wayland", nullptr, "x11", true},
        {"wayland\xff", nullptr, nullptr, true},
        {nullptr, "wayland-0", " x11", true},
    };
    // Made after the variables are saved; each command then reads whatever the loop has just set.
    Rig rig;
    for (const auto& c : cases) {
        const char* values[] = {c.session, c.display, c.backend};
        // A null value in a case unsets the variable; any other value overwrites it.
        for (int i = 0; i < 3; ++i) values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        // In each case, supported is the opposite of a Wayland session. An empty WAYLAND_DISPLAY
        // counts as set, so it means Wayland and gives false. A display of "\xff" counts as unset
        // and gives true. A backend of "x11\xff" is dropped, leaving session "wayland" to decide
        // false.
        EXPECT_EQ(rig.call("overlay_supported"), c.supported)
            << (c.session ? c.session : "-") << " | " << (c.display ? c.display : "-") << " | "
            << (c.backend ? c.backend : "-");
    }
    // The loop uses only EXPECT, so this restore is reached even when a case fails.
    for (const auto& [n, v] : saved) v ? setenv(n.c_str(), v->c_str(), 1) : unsetenv(n.c_str());
}

TEST(OverlayState, OnlyTheJsonTrueAndJsonStringsCount) {
    struct Case {
        json state;
        bool enabled, visible;
        std::string key;
    } cases[] = {
        {state(true, true, "Shift+F1"), true, true, "Shift+F1"},
        {nullptr, false, false, ""},
        {json::array({true, true, "F1"}), false, false, ""},
        {json::object(), false, false, ""},
        {{{"enabled", "true"}, {"visible", "true"}, {"key", 5}}, false, false, ""},
        {{{"enabled", 1}, {"visible", 1}, {"key", json::array({"F1"})}}, false, false, ""},
        {{{"enabled", nullptr}, {"visible", nullptr}, {"key", nullptr}}, false, false, ""},
        {{{"enabled", json::object({{"enabled", true}})}, {"visible", false}, {"key", ""}}, false, false, ""},
        {"enabled", false, false, ""},
        {true, false, false, ""},
    };
    // Only JSON true turns enabled or visible on, and only a JSON string is taken as key. Strings
    // "true", the number 1, null, nested objects, and states that are no object at all give false,
    // false and "".
    for (const auto& c : cases) {
        EXPECT_EQ(desktop::overlay_enabled(c.state), c.enabled) << c.state;
        EXPECT_EQ(desktop::overlay_visible(c.state), c.visible) << c.state;
        EXPECT_EQ(desktop::overlay_key(c.state), c.key) << c.state;
    }
    // With no state at all, the overlay is not visible and has no key.
    EXPECT_FALSE(desktop::overlay_visible(std::nullopt));
    EXPECT_EQ(desktop::overlay_key(std::nullopt), "");
}

// From switching the overlay on to switching it off, as the two pages drive it.
TEST(OverlayCommands, TheWholeRoadFromEnabledToDestroyed) {
    Rig rig;
    // The main window sits on a monitor at x 1920, 2560 by 1440, so placing the overlay over it
    // shows as "set_position 1920,0" and "set_size 2560x1440".
    rig.main->monitor = std::optional<shell::MonitorArea>{{{1920, 0}, {2560, 1440}}};
    const json visible = state(true, true, "F1");

    // Created hidden and click-through; the page has not loaded, so nothing is shown yet.
    EXPECT_EQ(rig.set(visible), nullptr);
    auto overlay = rig.overlay();
    ASSERT_TRUE(overlay);
    // On creation, only click-through and the state. Nothing is shown and no shortcut is tried
    // before the page is ready.
    EXPECT_EQ(rig.take(overlay), (Ops{"set_ignore_cursor_events true", event("overlay_state", visible)}));
    EXPECT_EQ(rig.take(rig.main), Ops{});
    EXPECT_EQ(rig.fake.take_calls(), Ops{});

    // The page announces itself: the kept state, then placed over the main window's monitor, shown.
    EXPECT_EQ(rig.ready(), nullptr);
    // The shortcut is registered first and its handler attached after, as the fake's log order
    // shows.
    EXPECT_EQ(rig.take(overlay),
              (Ops{event("overlay_state", visible), "set_position 1920,0", "set_size 2560x1440", "show"}));
    EXPECT_EQ(rig.fake.take_calls(), (Ops{"register F1", "attach " + id("F1")}));

    // Unlocking twice acts once; both pages hear it.
    EXPECT_EQ(rig.unlock(true), nullptr);
    EXPECT_EQ(rig.unlock(true), nullptr);
    // One unlocking sequence although unlock was asked twice; the main page likewise hears the
    // event once.
    EXPECT_EQ(rig.take(overlay), unlocking);
    EXPECT_EQ(rig.take(rig.main), Ops{event("overlay_unlocked", true)});
    EXPECT_EQ(rig.unlock(false), nullptr);
    EXPECT_EQ(rig.unlock(false), nullptr);
    EXPECT_EQ(rig.take(overlay), locking_shown);
    EXPECT_EQ(rig.take(rig.main), Ops{event("overlay_unlocked", false)});

    // Hiding an unlocked overlay locks it first and releases the shortcut.
    EXPECT_EQ(rig.unlock(true), nullptr);
    rig.forget_all();
    const json hidden = state(true, false, "F1");
    // Hiding while unlocked: the state goes out, the overlay locks with the hidden sequence (no
    // hide and show pair), and only then is it hidden.
    EXPECT_EQ(rig.set(hidden), nullptr);
    Ops expected{event("overlay_state", hidden)};
    expected.insert(expected.end(), locking_hidden.begin(), locking_hidden.end());
    expected.push_back("hide");
    EXPECT_EQ(rig.take(overlay), expected);
    EXPECT_EQ(rig.take(rig.main), Ops{event("overlay_unlocked", false)});
    EXPECT_EQ(rig.fake.take_calls(), (Ops{"unregister F1", "detach " + id("F1")}));

    // Shown again where it already is: no move, and the shortcut anew.
    EXPECT_EQ(rig.set(visible), nullptr);
    // No ready is sent again: the record keeps the page ready across hide and show, so the set
    // alone shows the overlay.
    EXPECT_EQ(rig.take(overlay), (Ops{event("overlay_state", visible), "show"}));
    EXPECT_EQ(rig.fake.take_calls(), (Ops{"register F1", "attach " + id("F1")}));

    // Switched off while unlocked: both pages hear "locked" before the window goes.
    EXPECT_EQ(rig.unlock(true), nullptr);
    rig.forget_all();
    const json off = state(false, false, "");
    // Switching off while unlocked locks first, then destroys the window and releases the
    // shortcut.
    EXPECT_EQ(rig.set(off), nullptr);
    expected = locking_hidden;
    expected.push_back("destroy");
    EXPECT_EQ(rig.take(overlay), expected);
    EXPECT_EQ(rig.take(rig.main), Ops{event("overlay_unlocked", false)});
    EXPECT_EQ(rig.fake.take_calls(), (Ops{"unregister F1", "detach " + id("F1")}));
    EXPECT_FALSE(rig.overlay());
    // Only the state survives the destruction; every other flag and the shortcut are cleared.
    auto record = rig.record();
    EXPECT_EQ(record.state, off);
    EXPECT_FALSE(record.ready || record.shown || record.unlocked || record.shortcut || record.failed_shortcut);

    // On again: a new window, whose page has yet to announce itself.
    EXPECT_EQ(rig.set(visible), nullptr);
    ASSERT_TRUE(rig.overlay());
    // A different window; ready was cleared with the old one, so no shortcut is tried yet and the
    // creation count reaches 2.
    EXPECT_NE(rig.overlay(), overlay);
    EXPECT_EQ(rig.take(rig.overlay()), (Ops{"set_ignore_cursor_events true", event("overlay_state", visible)}));
    EXPECT_EQ(rig.app->created, 2);
    EXPECT_EQ(rig.fake.take_calls(), Ops{});
}

TEST(OverlayCommands, WhereTheWindowIsShown) {
    using Monitor = shell::Result<std::optional<shell::MonitorArea>>;
    const shell::MonitorArea first{{0, 0}, {1920, 1080}}, second{{1920, -200}, {2560, 1440}};
    const Monitor none = std::optional<shell::MonitorArea>{};
    const Monitor error = Monitor::failure("gone");
    struct Case {
        const char* name;
        bool main;
        Monitor main_monitor, primary;
        shell::Result<shell::PhysicalPoint> position;
        shell::Result<shell::PhysicalSize> size;
        Ops placing;
    } cases[] = {
        {"main on the second monitor", true, std::optional{second}, std::optional{first}, shell::PhysicalPoint{},
         shell::PhysicalSize{800, 600}, {"set_position 1920,-200", "set_size 2560x1440"}},
        {"main's monitor unknown", true, none, std::optional{first}, shell::PhysicalPoint{},
         shell::PhysicalSize{800, 600}, {"set_position 0,0", "set_size 1920x1080"}},
        {"main's monitor failed", true, error, std::optional{first}, shell::PhysicalPoint{5, 5},
         shell::PhysicalSize{1920, 1080}, {"set_position 0,0", "set_size 1920x1080"}},
        {"no main window", false, std::optional{second}, std::optional{first}, shell::PhysicalPoint{1, 0},
         shell::PhysicalSize{800, 600}, {"set_position 0,0", "set_size 1920x1080"}},
        {"already in place", true, std::optional{second}, std::optional{first}, shell::PhysicalPoint{1920, -200},
         shell::PhysicalSize{2560, 1440}, {}},
        {"in place but of another size", true, std::optional{second}, none, shell::PhysicalPoint{1920, -200},
         shell::PhysicalSize{2560, 1439}, {"set_position 1920,-200", "set_size 2560x1440"}},
        {"position unknown", true, std::optional{second}, none, shell::Result<shell::PhysicalPoint>::failure("x"),
         shell::PhysicalSize{2560, 1440}, {"set_position 1920,-200", "set_size 2560x1440"}},
        {"size unknown", true, std::optional{second}, none, shell::PhysicalPoint{1920, -200},
         shell::Result<shell::PhysicalSize>::failure("x"), {"set_position 1920,-200", "set_size 2560x1440"}},
        {"no monitor at all", true, none, error, shell::PhysicalPoint{3, 4}, shell::PhysicalSize{5, 6}, {}},
        {"no main window and no primary", false, std::optional{second}, none, shell::PhysicalPoint{3, 4},
         shell::PhysicalSize{5, 6}, {}},
    };
    // The target monitor is the main window's, when a main window exists and its monitor is known.
    // Otherwise it is the primary monitor as the overlay window reports it. With neither, nothing
    // is placed, but the window is still shown. Placing is skipped only when position and size are
    // both known and equal to the target; any mismatch or unknown value sets both. Example: at
    // 1920,-200 but 2560x1439 tall, it gets both calls.
    for (const auto& c : cases) {
        Rig rig(c.main);
        if (c.main) rig.main->monitor = c.main_monitor;
        const json s = state(true, true, "F1");
        ASSERT_EQ(rig.set(s), nullptr) << c.name;
        auto overlay = rig.overlay();
        ASSERT_TRUE(overlay) << c.name;
        // Set between creation and ready, because placement happens when the page announces
        // itself.
        overlay->primary = c.primary;
        overlay->position = c.position;
        overlay->size = c.size;
        rig.take(overlay);
        EXPECT_EQ(rig.ready(), nullptr) << c.name;
        Ops expected{event("overlay_state", s)};
        expected.insert(expected.end(), c.placing.begin(), c.placing.end());
        expected.push_back("show");
        EXPECT_EQ(rig.take(overlay), expected) << c.name;
        // Once shown, a new state neither moves nor shows it again.
        ASSERT_EQ(rig.set(s), nullptr) << c.name;
        EXPECT_EQ(rig.take(overlay), Ops{event("overlay_state", s)}) << c.name;
    }
}

// The shortcut follows "key"; a key that failed is answered, and not tried again while it stays.
TEST(OverlayCommands, TheShortcutFollowsTheKey) {
    Rig rig;
    // Every registration of KeyQ fails, as if another program held it.
    rig.fake.held_elsewhere.insert(id_of("KeyQ"));
    // An enabled state with the given visibility. A discarded JSON value stands for a state with
    // no "key" entry at all.
    auto with_key = [](json key, bool visible = true) {
        json s = state(true, visible, "");
        if (key.is_discarded())
            s.erase("key");
        else
            s["key"] = key;
        return s;
    };
    // Before the page is ready nothing is tried; the failure shows in the first answer after it.
    EXPECT_EQ(rig.set(with_key("KeyQ")), nullptr);
    EXPECT_EQ(rig.ready(), nullptr);
    EXPECT_EQ(rig.fake.take_calls(), Ops{"register KeyQ"});
    struct Step {
        json key;
        bool visible;
        json answer;
        Ops calls;
    } steps[] = {
        {"KeyQ", true, "KeyQ", {}},
        {"F1", true, nullptr, {"register F1", "attach " + id("F1")}},
        {"F1", true, nullptr, {}},
        {"F2", true, nullptr, {"unregister F1", "detach " + id("F1"), "register F2", "attach " + id("F2")}},
        {"KeyQ", true, "KeyQ", {"unregister F2", "detach " + id("F2"), "register KeyQ"}},
        {"KeyQ", true, "KeyQ", {}},
        {"F3", true, nullptr, {"register F3", "attach " + id("F3")}},
        {"", true, "", {"unregister F3", "detach " + id("F3")}},  // the empty key never parses
        {json(json::value_t::discarded), true, "", {}},
        {5, true, "", {}},
        {"Ctrl+Nope", true, "Ctrl+Nope", {}},
        {"F4", true, nullptr, {"register F4", "attach " + id("F4")}},
        {"F4", false, nullptr, {"unregister F4", "detach " + id("F4")}},  // hiding releases it
        {"KeyQ", false, nullptr, {}},
        {"KeyQ", true, "KeyQ", {"register KeyQ"}},
        {"KeyQ", false, nullptr, {}},
        {"KeyQ", true, "KeyQ", {"register KeyQ"}},  // hidden in between: tried anew
    };
    // Each step sends one state and checks its answer and the fake's calls. The answer is null
    // when the key is in use or the overlay is hidden. When the key cannot be used, the answer is
    // its text: "KeyQ" when refused, "Ctrl+Nope" when it does not parse, "" when it is empty,
    // missing or not a string. A key that stays failed is answered again without a retry.
    for (const auto& step : steps) {
        EXPECT_EQ(rig.set(with_key(step.key, step.visible)), step.answer) << step.key << step.visible;
        EXPECT_EQ(rig.fake.take_calls(), step.calls) << step.key << step.visible;
    }
    // The ready page's next announcement applies the state again but never answers a failure.
    EXPECT_EQ(rig.ready(), nullptr);
    // Nor is KeyQ tried again: the key has not changed since it failed.
    EXPECT_EQ(rig.fake.take_calls(), Ops{});
}

TEST(OverlayCommands, TheShortcutTogglesTheLockOnAPressWhileShown) {
    Rig rig;
    rig.show("F1");
    auto overlay = rig.overlay();
    shell::GlobalShortcuts::Handler handler;
    {
        std::lock_guard lock(rig.fake.mutex);
        // Copied out under the fake's mutex, which insert_handler also takes when it stores the
        // handler.
        handler = rig.fake.handlers.at(id_of("F1"));
    }
    // Counts over the overlay's whole log, not only the part not yet taken.
    auto events = [&] {
        auto ops = overlay->operations();
        return std::ranges::count_if(ops, [](const std::string& op) { return op.starts_with("event overlay_unlocked"); });
    };
    {
        // The shortcut's handler runs on the main thread and must not wait for the lock: its holders
        // may wait for the main thread in turn.
        auto held = rig.handle.try_managed_state<desktop::Overlay>()->record.lock();
        // Both calls return while this scope still holds the record's lock. The toggle itself
        // happens later, which is why the wait below runs after the lock is released. Only the
        // press toggles: the releases add nothing to the expected log.
        handler(shell::ShortcutState::released);
        handler(shell::ShortcutState::pressed);
    }
    run_until([&] { return events() == 1; });
    handler(shell::ShortcutState::released);
    handler(shell::ShortcutState::pressed);
    run_until([&] { return events() == 2; });
    Ops expected = unlocking;
    expected.insert(expected.end(), locking_shown.begin(), locking_shown.end());
    EXPECT_EQ(rig.take(overlay), expected);
    EXPECT_EQ(rig.take(rig.main), (Ops{event("overlay_unlocked", true), event("overlay_unlocked", false)}));

    // Hidden, a press changes nothing.
    EXPECT_EQ(rig.set(state(true, false, "F1")), nullptr);
    rig.forget_all();
    // Called directly. With the overlay hidden, it leaves both the window and the record
    // unchanged.
    desktop::toggle_overlay_lock(rig.handle);
    EXPECT_EQ(rig.take(overlay), Ops{});
    EXPECT_FALSE(rig.record().unlocked);
}

// A close request never closes the overlay: it only locks it, and it stays on screen.
TEST(OverlayCommands, ACloseRequestLocksTheOverlay) {
    Rig rig;
    rig.show();
    auto overlay = rig.overlay();
    EXPECT_EQ(rig.unlock(true), nullptr);
    rig.forget_all();
    shell::WindowEvent close{shell::WindowEvent::Kind::close_requested};
    {
        // This is the main thread, which the lock's holders wait for: it must not take the lock.
        auto held = rig.handle.try_managed_state<desktop::Overlay>()->record.lock();
        // Returns while the lock is held here; the close is refused at once and the locking
        // follows later.
        desktop::on_window_event(*overlay, close);
    }
    // Set during the call, before any locking has happened.
    EXPECT_TRUE(close.close_prevented);
    // The locking runs once the lock is free; it ends with the window still shown.
    run_until([&] { return !rig.record().unlocked; });
    EXPECT_EQ(rig.take(overlay), locking_shown);
    EXPECT_EQ(rig.take(rig.main), Ops{event("overlay_unlocked", false)});
    EXPECT_TRUE(rig.record().shown);
    // Already locked: nothing at all.
    desktop::lock_overlay_on_close(rig.handle);
    EXPECT_EQ(rig.take(overlay), Ops{});
    EXPECT_EQ(rig.take(rig.main), Ops{});
}

TEST(OverlayCommands, UnlockingAHiddenOverlayIsRefusedAndAMissingWindowChangesNothing) {
    Rig rig;
    // Hidden and ready: the unlock below is answered null, yet nothing changes.
    EXPECT_EQ(rig.set(state(true, false, "F1")), nullptr);
    EXPECT_EQ(rig.ready(), nullptr);
    rig.forget_all();
    EXPECT_EQ(rig.unlock(true), nullptr);
    EXPECT_EQ(rig.take(rig.overlay()), Ops{});
    EXPECT_EQ(rig.take(rig.main), Ops{});
    EXPECT_FALSE(rig.record().unlocked);

    // No window: the record's word is kept, and nobody hears anything.
    Rig bare;
    desktop::OverlayRecord record;
    record.unlocked = true;
    record.shown = true;
    // Without a window, the record keeps unlocked true and no event is sent.
    desktop::set_overlay_unlocked(bare.handle, record, false);
    EXPECT_TRUE(record.unlocked);
    // Registers F1 straight on the fake, which logs "register F1", so that applying the state has
    // a shortcut to release.
    ASSERT_TRUE(bare.fake.service().register_shortcut(shell::parse_shortcut("F1").value()).ok());
    record.shortcut = "F1";
    record.state = state(true, true, "F1");
    record.ready = true;
    // With no window, the state cannot be applied. It returns nullopt, clears shown, unlocked and
    // shortcut, and releases F1 (unregister, then detach) without registering anything.
    EXPECT_EQ(desktop::apply_overlay_state(bare.handle, record), std::nullopt);
    EXPECT_FALSE(record.shown || record.unlocked || record.shortcut);
    EXPECT_EQ(bare.take(bare.main), Ops{});
    EXPECT_EQ(bare.fake.take_calls(), (Ops{"register F1", "unregister F1", "detach " + id("F1")}));
}

TEST(OverlayCommands, ReadyBeforeAnyStateShowsNothing) {
    Rig rig;
    EXPECT_EQ(rig.ready(), nullptr);
    // The page's readiness is kept, but no window is made and no shortcut is tried.
    EXPECT_TRUE(rig.record().ready);
    EXPECT_EQ(rig.app->created, 0);
    EXPECT_EQ(rig.take(rig.main), Ops{});
    EXPECT_EQ(rig.fake.take_calls(), Ops{});
}

TEST(OverlayCommands, WindowCreation) {
    struct Case {
        const char* name;
        bool entry, refuse;
        int creations;
        bool window;
    } cases[] = {
        {"ordinary", true, false, 1, true},
        {"no overlay entry", false, false, 0, false},
        {"the window cannot be made", true, true, 2, false},
    };
    for (const auto& c : cases) {
        Rig rig;
        if (!c.entry) rig.app->context.config.windows = {entry("main")};
        rig.app->refuse_windows = c.refuse;
        const json s = state(true, false, "");
        EXPECT_EQ(rig.set(s), nullptr) << c.name;
        // Enabled twice: the second only sends the state and applies it.
        EXPECT_EQ(rig.set(s), nullptr) << c.name;
        // Each set tries to create a missing window: two attempts when the app refuses, none
        // without an overlay entry, and one when the first succeeds.
        EXPECT_EQ(rig.app->created, c.creations) << c.name;
        ASSERT_EQ(rig.overlay() != nullptr, c.window) << c.name;
        if (c.window)
            EXPECT_EQ(rig.take(rig.overlay()), (Ops{"set_ignore_cursor_events true", event("overlay_state", s),
                                                    event("overlay_state", s)}))
                << c.name;
        // The state is kept even when no window could be made.
        EXPECT_EQ(rig.record().state, s) << c.name;
    }
}

// "state" may be any JSON value; only its absence, or a body that is no object, is refused.
TEST(OverlayCommands, StatesOfAnyShape) {
    Rig rig;
    rig.show("F1");
    json deep = json::array();
    // Thirty levels of arrays wrapped around an empty one.
    for (int i = 0; i < 30; ++i) deep = json::array({deep, i});
    const json shapes[] = {nullptr,
                           1,
                           "enabled",
                           json::array(),
                           deep,
                           {{"enabled", "true"}, {"visible", true}},
                           {{"enabled", 1}},
                           {{"enabled", true}, {"visible", true}, {"key", std::string(4 << 20, 'x')}},
                           {{"enabled", true}, {"visible", json::object()}, {"key", json::array({1, 2})}}};
    for (const auto& s : shapes) {
        json answer = rig.set(s);
        // The answer is null or, for a key that could not be used, that key's text.
        EXPECT_TRUE(answer.is_null() || answer.is_string()) << answer.dump().substr(0, 80);
        // Whatever value was sent is kept as it came.
        EXPECT_EQ(rig.record().state, s);
    }
    // The window was destroyed and made again on the way: once its page is ready, a usable state
    // shows it as before.
    EXPECT_EQ(rig.ready(), nullptr);
    EXPECT_EQ(rig.set(state(true, true, "F1")), nullptr);
    EXPECT_TRUE(rig.record().shown);

    const json kept = state(true, true, "F1");
    rig.forget_all();
    struct Bad {
        shell::CommandBody body;
        std::string error;
    } bad[] = {
        {json::object({{"State", kept}}),
         "invalid args `state` for command `overlay_set`: command overlay_set missing required key state"},
        {json::array({kept}),
         "invalid args `state` for command `overlay_set`: command overlay_set missing required key state"},
        {std::vector<std::uint8_t>{1, 2},
         "invalid args `state` for command `overlay_set`: command overlay_set expected a value for key state but the "
         "IPC call used a bytes payload"},
    };
    // The key "State" is case-sensitive, an array is no object, and bytes are no JSON. Each is
    // refused with the dispatcher's text, leaving the record and the window untouched.
    for (auto& b : bad) {
        EXPECT_EQ(rig.call("overlay_set", b.body), json({{"error", b.error}}));
        EXPECT_EQ(rig.record().state, kept);
        EXPECT_EQ(rig.take(rig.overlay()), Ops{});
    }
    // Values of the wrong type for "on" and "action" are refused as well, and the overlay stays
    // locked.
    EXPECT_TRUE(rig.call("overlay_unlock", json{{"on", "true"}}).contains("error"));
    EXPECT_TRUE(rig.call("overlay_action", json{{"action", 5}}).contains("error"));
    EXPECT_FALSE(rig.record().unlocked);
}

TEST(OverlayCommands, ActionsReachTheMainViewAndOpenLocks) {
    Rig rig;
    rig.show();
    auto overlay = rig.overlay();
    EXPECT_EQ(rig.unlock(true), nullptr);
    rig.forget_all();
    const Ops shows_main = {"unminimize", "show", "set_focus"};
    struct Case {
        std::string action;
        Ops overlay, main;
        bool unlocked_after;
    } cases[] = {
        {"toggle_mute", {}, {event("overlay_action", "toggle_mute")}, true},
        {"Open:12:34", {}, {event("overlay_action", "Open:12:34")}, true},
        {"open:12:34",
         locking_shown,
         {event("overlay_unlocked", false), "unminimize", "show", "set_focus", event("overlay_action", "open:12:34")},
         false},
        {"open:", {}, {"unminimize", "show", "set_focus", event("overlay_action", "open:")}, false},
        {"leave_call\"\n", {}, {event("overlay_action", "leave_call\"\n")}, false},
    };
    // The cases run in order on one rig, so state carries over. "toggle_mute" and "Open:12:34"
    // (capital O) are only forwarded and keep the overlay unlocked. "open:12:34" locks it, then
    // brings the main window forward before forwarding. "open:", arriving already locked, only
    // brings the main window forward. The text "leave_call\"\n" is forwarded as it stands.
    for (const auto& c : cases) {
        EXPECT_EQ(rig.action(c.action), nullptr) << c.action;
        EXPECT_EQ(rig.take(overlay), c.overlay) << c.action;
        EXPECT_EQ(rig.take(rig.main), c.main) << c.action;
        EXPECT_EQ(rig.record().unlocked, c.unlocked_after) << c.action;
    }
}

// A holder that failed leaves the record to nobody: the commands answer null and touch nothing,
// except that an "open:" action still brings the main window and every action is still sent.
TEST(OverlayCommands, APoisonedLockIsLeftAlone) {
    struct Case {
        const char* name;
        std::function<json(Rig&)> run;
        Ops main;
    } cases[] = {
        {"overlay_set", [](Rig& r) { return r.set(state(false, false, "")); }, {}},
        {"overlay_ready", [](Rig& r) { return r.ready(); }, {}},
        {"overlay_unlock", [](Rig& r) { return r.unlock(false); }, {}},
        {"overlay_action",
         [](Rig& r) { return r.action("open:1:2"); },
         {"unminimize", "show", "set_focus", event("overlay_action", "open:1:2")}},
        {"shortcut press",
         [](Rig& r) {
             desktop::toggle_overlay_lock(r.handle);
             return json();
         },
         {}},
        {"close request",
         [](Rig& r) {
             desktop::lock_overlay_on_close(r.handle);
             return json();
         },
         {}},
    };
    // A fresh rig per case, shown and unlocked, then poisoned after a copy of the record is taken.
    for (const auto& c : cases) {
        Rig rig;
        rig.show("F1");
        EXPECT_EQ(rig.unlock(true), nullptr);
        rig.forget_all();
        auto before = rig.record();
        rig.poison();
        // The direct calls give json(), which is null, so every case compares with nullptr.
        EXPECT_EQ(c.run(rig), nullptr) << c.name;
        EXPECT_EQ(rig.take(rig.overlay()), Ops{}) << c.name;
        EXPECT_EQ(rig.take(rig.main), c.main) << c.name;
        EXPECT_EQ(rig.fake.take_calls(), Ops{}) << c.name;
        auto after = rig.record();
        EXPECT_EQ(after.state, before.state) << c.name;
        // Every flag and the shortcut are as they were before the poisoning.
        EXPECT_TRUE(after.unlocked && after.shown && after.ready && after.shortcut == "F1") << c.name;
    }
}

// A burst of states from the page, all at once on the worker pool: afterwards one window, one
// shortcut and one handler, and nothing left once the overlay is switched off.
TEST(OverlayCommands, AFloodOfStatesLeavesOneWindowAndOneShortcut) {
    Rig rig;
    const char* keys[] = {"F1", "F2", "Shift+F3", "bad", ""};
    std::atomic<int> answered{0};
    constexpr int total = 1000;
    for (int i = 0; i < total; ++i) {
        // The states vary: enabled unless i % 7 is 3, visible unless i % 3 is 0, and the key
        // cycles through five texts, including one that does not parse and the empty one. Every
        // eleventh request (i % 11 == 0) is an overlay_ready instead.
        json s = state(i % 7 != 3, i % 3 != 0, keys[i % 5]);
        bool ready = i % 11 == 0;
        shell::CommandRequest request{ready ? "overlay_ready" : "overlay_set",
                                      ready ? json::object() : json{{"state", s}}, "main",
                                      [&](shell::CommandAnswer a) {
                                          // Counted atomically, because the answers arrive on the
                                          // worker threads; every answer must be a success.
                                          EXPECT_TRUE(a.ok) << a.error;
                                          ++answered;
                                          g_main_context_wakeup(nullptr);
                                      }};
        ASSERT_TRUE(desktop::dispatch_command(rig.handle, request));
    }
    run_until([&] { return answered == total; });
    // Brings the overlay to a known state, enabled and visible with F5 and the page ready,
    // whatever the flood left.
    EXPECT_EQ(rig.set(state(true, true, "F5")), nullptr);
    EXPECT_EQ(rig.ready(), nullptr);
    EXPECT_EQ(rig.set(state(true, true, "F5")), nullptr);
    auto windows = rig.app->windows();
    EXPECT_EQ(std::ranges::count_if(windows, [](const auto& w) { return w->label() == "overlay"; }), 1);
    // Read after every command has answered: F5 alone is registered, so each earlier key was
    // released.
    EXPECT_EQ(rig.fake.registered, std::set<std::uint32_t>{id_of("F5")});
    {
        std::lock_guard lock(rig.fake.mutex);
        ASSERT_EQ(rig.fake.handlers.size(), 1u);
        EXPECT_TRUE(rig.fake.handlers.contains(id_of("F5")));
    }
    // Switching off leaves no window, no registered id and no handler.
    EXPECT_EQ(rig.set(state(false, false, "")), nullptr);
    EXPECT_FALSE(rig.overlay());
    EXPECT_TRUE(rig.fake.registered.empty());
    EXPECT_TRUE(rig.fake.handlers.empty());
}

}  // namespace
