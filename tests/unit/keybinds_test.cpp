// set_keybinds against a global-shortcut service of the tests' own, which records what it is asked
// in order and refuses what a real one would; and what a keybind's handler does to the windows.
#include "desktop/command_table.hpp"
#include "desktop/commands.hpp"
#include "desktop/keybinds.hpp"
#include "shell/services.hpp"
#include "tests/unit/support/test_app.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

namespace {

using nlohmann::json;
using Calls = std::vector<std::string>;

struct FakeShortcuts {
    std::mutex mutex;
    Calls calls;
    std::set<std::uint32_t> registered;
    std::set<std::uint32_t> held_elsewhere;  // what another program has grabbed
    std::map<std::uint32_t, shell::GlobalShortcuts::Handler> handlers;
    bool no_server = false;
    bool release_fails = false;

    void hold_elsewhere(const char* text) { held_elsewhere.insert(shell::parse_shortcut(text).value().id); }

    void log(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }

    Calls take_calls() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }

    shell::Result<bool> take(const shell::Shortcut& s) {
        if (no_server) return shell::Result<bool>::failure("no server");
        if (held_elsewhere.contains(s.id) || !registered.insert(s.id).second)
            return shell::Result<bool>::failure("held");
        return true;
    }

    static std::string texts(const std::vector<shell::Shortcut>& list) {
        std::string out = "[";
        for (const auto& s : list) out += (out.back() == '[' ? "" : ", ") + shell::shortcut_text(s);
        return out + "]";
    }

    shell::GlobalShortcuts service() {
        shell::GlobalShortcuts service{
            .register_shortcut =
                [this](const shell::Shortcut& s) {
                    log("register " + shell::shortcut_text(s));
                    return take(s);
                },
            .register_shortcuts =
                [this](const std::vector<shell::Shortcut>& list) {
                    log("register " + texts(list));
                    std::vector<shell::Result<bool>> answers;
                    for (const auto& s : list) answers.push_back(take(s));
                    return answers;
                },
            .unregister_shortcuts =
                [this](const std::vector<shell::Shortcut>& list) -> shell::Result<bool> {
                    log("unregister " + texts(list));
                    if (release_fails) return shell::Result<bool>::failure("gone");
                    for (const auto& s : list) registered.erase(s.id);
                    return true;
                },
            .insert_handler =
                [this](std::uint32_t id, shell::GlobalShortcuts::Handler handler) {
                    log("attach " + std::to_string(id));
                    handlers[id] = std::move(handler);
                },
            .remove_handler =
                [this](std::uint32_t id) {
                    log("detach " + std::to_string(id));
                    handlers.erase(id);
                },
        };
        return service;
    }
};

std::string id(const char* text) { return std::to_string(shell::parse_shortcut(text).value().id); }

// Every case starts from no keybinds: the list of registered keybinds lives as long as the process.
class SetKeybinds : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(app->handle().manage(fake.service()));
        ASSERT_EQ(call(json::array()), json::array());
        fake.take_calls();
    }

    // Through the dispatcher, as a page sends it; the answer as {"ok": value} or {"error": text}.
    json call(const json& binds) {
        json answer;
        shell::CommandRequest request{"set_keybinds", json{{"binds", binds}}, "main", [&](shell::CommandAnswer a) {
                                          answer = a.ok ? json{{"ok", a.value}} : json{{"error", a.error}};
                                      }};
        shell::AppHandle handle = app->handle();
        EXPECT_TRUE(desktop::dispatch_command(handle, request));
        return answer.contains("ok") ? answer["ok"] : answer;
    }

    std::shared_ptr<test::TestApp> app = std::make_shared<test::TestApp>();
    FakeShortcuts fake;
};

json binds(std::initializer_list<std::pair<const char*, const char*>> list) {
    json out = json::array();
    for (auto [action, keys] : list) out.push_back({{"action", action}, {"keys", keys}});
    return out;
}

TEST_F(SetKeybinds, AnswersEveryFailedKeyInOrderAndRegistersTheRest) {
    fake.hold_elsewhere("KeyQ");
    const json list = binds({{"mute", "Ctrl+KeyM"},
                             {"deafen", ""},
                             {"camera", "Ctrl+Foo"},
                             {"screen", "control+keym"},  // the first bind's combination, spelled otherwise
                             {"leave", "KeyQ"},
                             {"ptt", "F1"},
                             {"ptt", "F1"},
                             {"next", "Ctrl+KeyA+KeyB"},
                             {"", "Shift+F2"}});
    const json failed = {"", "Ctrl+Foo", "control+keym", "KeyQ", "F1", "Ctrl+KeyA+KeyB"};
    const std::vector<std::string> attached = {"attach " + id("Ctrl+KeyM"), "attach " + id("F1"),
                                               "attach " + id("Shift+F2")};
    // What parses is asked for as one list, and the answer follows the service's answers in order.
    EXPECT_EQ(call(list), failed);
    EXPECT_EQ(fake.take_calls(), (Calls{"unregister []", "register [Ctrl+KeyM, Ctrl+KeyM, KeyQ, F1, F1, Shift+F2]",
                                        attached[0], attached[1], attached[2]}));
    EXPECT_EQ(fake.handlers.size(), 3u);
}

TEST_F(SetKeybinds, EachListReplacesThePreviousOneAsAWhole) {
    auto list = binds({{"mute", "Ctrl+KeyM"}, {"ptt", "F1"}});
    EXPECT_EQ(call(list), json::array());
    fake.take_calls();
    // The same list again: everything is released as one list, then registered afresh.
    EXPECT_EQ(call(list), json::array());
    EXPECT_EQ(fake.take_calls(),
              (Calls{"unregister [Ctrl+KeyM, F1]", "detach " + id("Ctrl+KeyM"), "detach " + id("F1"),
                     "register [Ctrl+KeyM, F1]", "attach " + id("Ctrl+KeyM"), "attach " + id("F1")}));
    // Only what was registered is released next time, not the binds that failed.
    fake.hold_elsewhere("KeyQ");
    EXPECT_EQ(call(binds({{"a", "KeyQ"}, {"b", "nonsense"}, {"c", "Alt+KeyB"}})), json({"KeyQ", "nonsense"}));
    fake.take_calls();
    EXPECT_EQ(call(json::array()), json::array());
    EXPECT_EQ(fake.take_calls(), (Calls{"unregister [Alt+KeyB]", "detach " + id("Alt+KeyB")}));
    EXPECT_TRUE(fake.registered.empty());
    EXPECT_TRUE(fake.handlers.empty());
}

TEST_F(SetKeybinds, AFailedReleaseKeepsTheHandlersAndStillForgetsTheList) {
    EXPECT_EQ(call(binds({{"mute", "Ctrl+KeyM"}})), json::array());
    fake.release_fails = true;
    EXPECT_EQ(call(binds({{"ptt", "F1"}})), json::array());
    EXPECT_EQ(fake.take_calls(), (Calls{"unregister []", "register [Ctrl+KeyM]", "attach " + id("Ctrl+KeyM"),
                                        "unregister [Ctrl+KeyM]", "register [F1]", "attach " + id("F1")}));
    EXPECT_EQ(fake.handlers.size(), 2u);
    fake.release_fails = false;
    EXPECT_EQ(call(json::array()), json::array());
    EXPECT_EQ(fake.take_calls(), (Calls{"unregister [F1]", "detach " + id("F1")}));
}

TEST_F(SetKeybinds, AnUnreadableListChangesNothing) {
    EXPECT_EQ(call(binds({{"mute", "Ctrl+KeyM"}})), json::array());
    fake.take_calls();
    struct Case {
        json binds;
        const char* error;
    } cases[] = {
        {json::array({json{{"action", "a"}, {"keys", "F2"}}, 5}),
         "invalid args `binds` for command `set_keybinds`: invalid type: integer `5`, expected struct Bind"},
        {json{{"action", "a"}, {"keys", "F2"}},
         "invalid args `binds` for command `set_keybinds`: invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.binds), json({{"error", c.error}})) << c.binds;
        EXPECT_EQ(fake.take_calls(), Calls{}) << c.binds;
    }
    EXPECT_EQ(fake.handlers.count(shell::parse_shortcut("Ctrl+KeyM").value().id), 1u);
}

TEST_F(SetKeybinds, WithoutAServerEveryKeyFails) {
    fake.no_server = true;
    EXPECT_EQ(call(binds({{"mute", "Ctrl+KeyM"}, {"x", "bad"}, {"ptt", "F1"}})), json({"Ctrl+KeyM", "bad", "F1"}));
    EXPECT_TRUE(fake.handlers.empty());
}

TEST_F(SetKeybinds, ThousandsOfBindsAreAnsweredAndReleased) {
    json list = json::array();
    for (int i = 0; i < 5000; ++i)
        list.push_back({{"action", "a"}, {"keys", i % 2 ? "F" + std::to_string(i / 2 % 30) : std::string("Ctrl+Nope")}});
    auto answer = call(list);
    ASSERT_TRUE(answer.is_array());
    // F1..F24 once each; the rest are no shortcut (Ctrl+Nope, F0, F25..F29) or a combination taken already.
    EXPECT_EQ(answer.size(), 5000u - 24u);
    EXPECT_EQ(fake.handlers.size(), 24u);
    EXPECT_EQ(call(json::array()), json::array());
    EXPECT_TRUE(fake.registered.empty());
    EXPECT_TRUE(fake.handlers.empty());
}

// The handler that set_keybinds attaches, on a press and a release, for the window's states.
TEST_F(SetKeybinds, ToggleWindowHidesAFocusedWindowAndBringsBackAnyOther) {
    using Ops = std::vector<std::string>;
    const Ops shown = {"unminimize", "show", "set_focus"};
    struct Case {
        bool visible, focused;
        Ops on_press;
    } cases[] = {
        {true, true, {"hide"}},
        {true, false, shown},
        {false, false, shown},
        {false, true, shown},  // a hidden window cannot have the focus; the visibility answer decides
    };
    ASSERT_EQ(call(binds({{"toggle_window", "Ctrl+Alt+KeyB"}})), json::array());
    auto& shortcut_handler = fake.handlers.at(shell::parse_shortcut("Ctrl+Alt+KeyB").value().id);
    // The toggle waits for the toolkit's pending events: whatever it does is done once the loop is idle.
    auto handler = [&](shell::ShortcutState state) {
        shortcut_handler(state);
        while (g_main_context_iteration(nullptr, FALSE)) {}
    };
    handler(shell::ShortcutState::pressed);  // no main window yet: nothing to do, and no harm
    auto overlay = app->add_window("overlay");
    auto main = app->add_window("main");
    // The window keeps every operation asked of it: each case looks at what it added.
    auto since = [&](std::size_t from) {
        auto all = main->operations();
        return Ops(all.begin() + std::ptrdiff_t(from), all.end());
    };
    for (const auto& c : cases) {
        main->visible = c.visible;
        main->focused = c.focused;
        auto before = main->operations().size();
        handler(shell::ShortcutState::pressed);
        EXPECT_EQ(since(before), c.on_press) << c.visible << c.focused;
        before = main->operations().size();
        handler(shell::ShortcutState::released);
        EXPECT_EQ(since(before), Ops{}) << "a release acts " << c.visible << c.focused;
    }
    EXPECT_EQ(overlay->operations(), Ops{});
}

}  // namespace
