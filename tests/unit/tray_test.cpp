/*
 * Unit tests for the tray: the unread text chosen from the one/other templates, the display-text
 * sanitiser, mnemonic escaping and pixel conversion, then setup_app building the icon,
 * set_tray_labels relabelling it, and the icon and menu event handlers. RecordingHost stands in
 * for a tray host: each present() call keeps a Presented record and returns a
 * RecordingPresentation that appends every change notification to that record. Tests therefore
 * compare the exact sequence of notifications a host would receive. TrayFixture registers the host
 * in a TrayHostSlot before setup_app runs, and reads the TrayText record under its lock.
 */
#include "desktop/command_table.hpp"
#include "desktop/setup.hpp"
#include "desktop/tray.hpp"
#include "shell/core/tray_model.hpp"
#include "shell/tray.hpp"
#include "tests/unit/support/test_app.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Ops = std::vector<std::string>;
// The main window's expected operations when the tray brings it forward, in this order; the
// handler tests compare whole lists, so order and count both matter.
const Ops shown = {"unminimize", "show", "set_focus"};

// Count 0 always yields the fixed "Brivel", whatever the templates hold. Count 1 takes `one`
// verbatim, with no substitution. Any other count takes `other` and replaces only the exact
// spellings "{{ count }}" and "{{count}}". For example, 12 with "{{ count }}/{{count}}/{{ count
// }}" gives "12/12/12". The 4294967295 case covers the top of the uint32 range.
TEST(TrayUnreadText, CountChoosesAndFillsTheText) {
    struct Case {
        std::uint32_t count;
        const char* one;
        const char* other;
        const char* text;
    } cases[] = {
        {0, "one", "other {{ count }}", "Brivel"},
        {0, "", "", "Brivel"},
        {1, "Brivel \u2014 1 unread mention", "x", "Brivel \u2014 1 unread mention"},
        {1, "{{ count }} and {{count}}", "x", "{{ count }} and {{count}}"},  // `one` is taken as it is
        {2, "x", "Brivel \u2014 {{ count }} unread mentions", "Brivel \u2014 2 unread mentions"},
        {2, "x", "{{count}} unread", "2 unread"},
        {12, "x", "{{ count }}/{{count}}/{{ count }}", "12/12/12"},
        {4294967295u, "x", "{{ count }} left", "4294967295 left"},
        {7, "x", "no placeholder", "no placeholder"},
        {7, "x", "{{  count }} {{ count}} {{Count}}", "{{  count }} {{ count}} {{Count}}"},
        {3, "x", "", ""},
        // A replacement is never read again as a placeholder.
        {3, "x", "{{{{ count }}count}}", "{{3count}}"},
    };
    for (const auto& c : cases) {
        // Both item pointers are null: the text comes from the templates and the count alone.
        desktop::TrayTextRecord record{nullptr, nullptr, c.one, c.other, c.count};
        EXPECT_EQ(desktop::tray_unread_text(record), c.text) << c.count << " / " << c.other;
    }
}

TEST(TrayModel, DisplayTextIsValidBoundedAndPlain) {
    struct Case {
        std::string in;
        std::size_t max;
        std::string out;
    } cases[] = {
        {"Open Brivel", 512, "Open Brivel"},
        {"", 512, ""},
        {std::string("a\0b", 3), 512, "ab"},
        {"a\nb\tc\rd\x01\x1f\x7f" "e", 512, "a b c de"},
        {"\xC2\x85x", 512, "x"},                                  // C1 control
        {"\xff\xfe ok", 512, "\xEF\xBF\xBD\xEF\xBF\xBD ok"},      // not UTF-8
        {"\xC0\xAF", 512, "\xEF\xBF\xBD\xEF\xBF\xBD"},            // overlong "/"
        {"\xED\xA0\x80", 512, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xE2\x80", 512, "\xEF\xBF\xBD\xEF\xBF\xBD"},            // cut short
        {"Brivel \u2014 1", 8, "Brivel \u2014\u2026"},
        {"abcdef", 3, "abc\u2026"},
        {"abc", 3, "abc"},
        {"<b>&amp;</b>", 512, "<b>&amp;</b>"},  // markup is the tooltip's business
    };
    for (const auto& c : cases) EXPECT_EQ(shell::tray_display_text(c.in, c.max), c.out) << c.in;

    // A 1 MiB input with the default limit is cut to tray_text_max_chars characters plus one
    // ellipsis.
    std::string huge(1 << 20, 'x');
    auto cut = shell::tray_display_text(huge);
    EXPECT_EQ(cut, std::string(shell::tray_text_max_chars, 'x') + "\u2026");
}

TEST(TrayModel, MnemonicsAndPixels) {
    // Every underscore is doubled, so no character of the label can be read as a mnemonic.
    EXPECT_EQ(shell::escape_mnemonics("_Open__x_"), "__Open____x__");

    // A 2x1 image needs 2*1*4 = 8 bytes. Each RGBA pixel is reordered with alpha first: {1,2,3,4}
    // becomes {4,1,2,3}.
    shell::Image image{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(shell::rgba_to_argb32_network(image), (std::vector<std::uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
    // One byte short of width*height*4 gives an empty result instead of a partial conversion. The
    // 0x0 image gives empty too.
    image.rgba.pop_back();
    EXPECT_TRUE(shell::rgba_to_argb32_network(image).empty());
    EXPECT_TRUE(shell::rgba_to_argb32_network(shell::Image{0, 0, {}}).empty());
}

// A tray host that shows nothing and remembers what it was told.
struct Presented {
    // The icon this presentation was made for; tooltip_changed reads its current tooltip.
    std::shared_ptr<shell::TrayIcon> icon;
    // Every notification in arrival order, as "tooltip <text>", "image" or "item <id> <text>".
    Ops changes;
};

class RecordingPresentation final : public shell::TrayPresentation {
public:
    explicit RecordingPresentation(Presented& p) : p_(p) {}
    void tooltip_changed() override { p_.changes.push_back("tooltip " + p_.icon->tooltip().value_or("<none>")); }
    void image_changed() override { p_.changes.push_back("image"); }
    void menu_item_changed(const shell::MenuItem& item) override {
        p_.changes.push_back("item " + item.id() + " " + item.text());
    }

private:
    // Refers to a Presented owned by RecordingHost::presented, so the host must outlive this
    // presentation.
    Presented& p_;
};

class RecordingHost final : public shell::TrayHost {
public:
    // One entry per successful present() call, in call order.
    std::vector<std::shared_ptr<Presented>> presented;
    // When set, present() fails with this message and records nothing.
    std::optional<std::string> refuse;
    shell::Result<std::unique_ptr<shell::TrayPresentation>> present(const std::shared_ptr<shell::TrayIcon>& icon) override {
        if (refuse) return shell::Result<std::unique_ptr<shell::TrayPresentation>>::failure(*refuse);
        // Each Presented sits in its own heap object, so the reference held by the presentation
        // stays valid when the vector reallocates.
        presented.push_back(std::make_shared<Presented>(Presented{icon, {}}));
        return std::unique_ptr<shell::TrayPresentation>(std::make_unique<RecordingPresentation>(*presented.back()));
    }
};

// Owns a TestApp, its handle and a RecordingHost; the optional image becomes the app's default
// window icon.
struct TrayFixture {
    std::shared_ptr<test::TestApp> app = std::make_shared<test::TestApp>();
    shell::AppHandle handle = app->handle();
    // No main window: the setup hook's start-up task would show it at a moment of its own.
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();

    explicit TrayFixture(std::optional<shell::Image> icon = std::nullopt) {
        app->context.default_window_icon = std::move(icon);
        // The host slot must be managed before setup_app runs, since setup presents the icon
        // through it.
        handle.manage(shell::TrayHostSlot{host});
    }
    // Copies the record while holding the lock; the guard is released on return, so callers may
    // lock again.
    desktop::TrayTextRecord text() {
        auto lock = handle.try_managed_state<desktop::TrayText>()->record.lock();
        return *lock;
    }
};

// A nullopt result from setup_app means setup succeeded.
TEST(TraySetup, BuildsTheMenuTheTextsAndTheIcon) {
    shell::Image image{1, 1, {9, 8, 7, 6}};
    TrayFixture f(image);
    ASSERT_EQ(desktop::setup_app(f.handle), std::nullopt);

    ASSERT_EQ(f.host->presented.size(), 1u);
    auto& icon = *f.host->presented[0]->icon;
    EXPECT_EQ(icon.id(), "brivel");
    EXPECT_EQ(icon.tooltip(), "Brivel");
    // The app's tray turns off menu_on_left_click, which the builder defaults to true.
    EXPECT_FALSE(icon.menu_on_left_click());
    ASSERT_TRUE(icon.image());
    EXPECT_EQ(icon.image()->rgba, image.rgba);
    ASSERT_TRUE(icon.menu());
    Ops items;
    for (const auto& item : icon.menu()->items()) items.push_back(item->id() + "=" + item->text() + (item->enabled() ? "" : " (off)"));
    EXPECT_EQ(items, (Ops{"open=Open Brivel", "quit=Quit Brivel"}));
    // find_app_tray returns the very icon object that was presented.
    EXPECT_EQ(desktop::find_app_tray(f.handle).get(), &icon);

    auto text = f.text();
    // The record shares the menu's item objects; set_tray_labels relabels the menu through these
    // pointers.
    EXPECT_EQ(text.open_item, icon.menu()->items()[0]);
    EXPECT_EQ(text.quit_item, icon.menu()->items()[1]);
    EXPECT_EQ(text.one, "Brivel \u2014 1 unread mention");
    EXPECT_EQ(text.other, "Brivel \u2014 {{ count }} unread mentions");
    EXPECT_EQ(text.count, 0u);
    // At count 0 the tooltip equals the text computed from the record, i.e. "Brivel".
    EXPECT_EQ(desktop::tray_unread_text(text), *icon.tooltip());
}

TEST(TraySetup, WithoutAWindowIconTheTrayHasNoImage) {
    TrayFixture f;
    ASSERT_EQ(desktop::setup_app(f.handle), std::nullopt);
    EXPECT_FALSE(f.host->presented.at(0)->icon->image());
}

TEST(TraySetup, AnEarlierTrayTextStaysAndARefusedIconStopsSetup) {
    TrayFixture f;
    // A TrayText placed before setup is kept as is, texts and count alike, rather than replaced by
    // the defaults.
    f.handle.emplace<desktop::TrayText>(desktop::TrayTextRecord{nullptr, nullptr, "kept", "kept too", 5});
    ASSERT_EQ(desktop::setup_app(f.handle), std::nullopt);
    EXPECT_EQ(f.text().one, "kept");
    EXPECT_EQ(f.text().count, 5u);

    TrayFixture refused;
    refused.host->refuse = "no tray here";
    // A host's refusal message is returned by setup_app as its error.
    EXPECT_EQ(desktop::setup_app(refused.handle), "no tray here");
}

TEST(TrayLabels, RelabelTheMenuKeepTheTextsAndRecomputeTheTooltip) {
    TrayFixture f;
    ASSERT_EQ(desktop::setup_app(f.handle), std::nullopt);
    auto& presented = *f.host->presented.at(0);

    // At count 0 only the two items are notified. The tooltip stays "Brivel" because the templates
    // do not affect it.
    desktop::set_tray_labels(f.handle, "Brivel \u00f6ffnen", "Brivel beenden", "eins", "{{count}} ungelesen");
    EXPECT_EQ(presented.changes, (Ops{"item open Brivel \u00f6ffnen", "item quit Brivel beenden"}));
    EXPECT_EQ(*presented.icon->tooltip(), "Brivel");
    EXPECT_EQ(f.text().one, "eins");
    EXPECT_EQ(f.text().other, "{{count}} ungelesen");

    presented.changes.clear();
    // The count is changed directly under the lock, bypassing any notification.
    f.handle.try_managed_state<desktop::TrayText>()->record.lock()->count = 3;
    desktop::set_tray_labels(f.handle, "", "", "", "{{ count }} unread");
    // Empty labels are still applied. The items are notified first, then the tooltip, now "3
    // unread".
    EXPECT_EQ(presented.changes, (Ops{"item open ", "item quit ", "tooltip 3 unread"}));
    EXPECT_EQ(f.text().count, 3u);  // the labels never change the count

    // The command answers null and does the same.
    desktop::SetTrayLabels command{"O", "Q", "1", "n"};
    // The command path runs the same relabelling as set_tray_labels.
    auto answer = desktop::SetTrayLabels::run(f.handle, command);
    EXPECT_TRUE(answer.ok);
    EXPECT_TRUE(answer.value.is_null());
    EXPECT_EQ(f.text().open_item->text(), "O");
}

// The page sends its tray texts at every start and language choice, mostly unchanged: a host is
// told only of what it would show differently.
TEST(TrayLabels, OnlyChangedTextsReachThePresentation) {
    TrayFixture f;
    ASSERT_EQ(desktop::setup_app(f.handle), std::nullopt);
    auto& presented = *f.host->presented.at(0);
    // Establishes a known baseline, then forgets its notifications, so each case sees only its own
    // changes.
    desktop::set_tray_labels(f.handle, "O", "Q", "1", "{{ count }} n");
    presented.changes.clear();
    struct Case {
        const char *open, *quit, *one, *other;
        std::uint32_t count;
        Ops changes;
    } cases[] = {
        {"O", "Q", "1", "{{ count }} n", 0, {}},
        {"O", "Q", "uno", "{{ count }} m", 0, {}},  // the tooltip reads "Brivel" all the same
        {"O", "Quit", "uno", "{{ count }} m", 0, {"item quit Quit"}},
        {"O", "Quit", "uno", "{{ count }} m", 2, {"tooltip 2 m"}},
        {"O", "Quit", "uno", "{{count}} m", 2, {}},
        {"Open", "Q", "uno", "{{count}} m", 2, {"item open Open", "item quit Q"}},
        {"Open", "Q", "uno", "{{count}} m", 1, {"tooltip uno"}},
    };
    // Each case sets the count, then the labels. Changing the template spelling from "{{ count }}
    // m" to "{{count}} m" at count 2 still yields "2 m", so nothing is reported. At count 1 the
    // tooltip switches to the `one` text "uno".
    for (const auto& c : cases) {
        f.handle.try_managed_state<desktop::TrayText>()->record.lock()->count = c.count;
        desktop::set_tray_labels(f.handle, c.open, c.quit, c.one, c.other);
        EXPECT_EQ(presented.changes, c.changes) << c.open << " / " << c.quit << " / " << c.other << " / " << c.count;
        presented.changes.clear();
    }
    // A tooltip taken away differs from an empty one.
    shell::set_tray_tooltip(desktop::find_app_tray(f.handle), std::nullopt);
    // Removing an already absent tooltip again is not reported. Setting "" is reported, because
    // empty differs from absent.
    shell::set_tray_tooltip(desktop::find_app_tray(f.handle), std::nullopt);
    shell::set_tray_tooltip(desktop::find_app_tray(f.handle), "");
    EXPECT_EQ(presented.changes, (Ops{"tooltip <none>", "tooltip "}));
}

TEST(TrayLabels, APoisonedLockChangesNothing) {
    TrayFixture f;
    ASSERT_EQ(desktop::setup_app(f.handle), std::nullopt);
    auto& state = *f.handle.try_managed_state<desktop::TrayText>();
    // The guard is destroyed while an exception unwinds; the test relies on this leaving the
    // record's lock poisoned.
    try {
        auto lock = state.record.lock();
        throw std::runtime_error("a holder fails");
    } catch (const std::runtime_error&) {
    }
    // Against the poisoned lock, set_tray_labels changes nothing: no notifications, and the texts
    // and item labels stay as setup left them.
    desktop::set_tray_labels(f.handle, "O", "Q", "1", "n");
    EXPECT_TRUE(f.host->presented.at(0)->changes.empty());
    auto lock = state.record.lock();
    EXPECT_EQ(lock->one, "Brivel \u2014 1 unread mention");
    EXPECT_EQ(lock->open_item->text(), "Open Brivel");
}

// No host, no setup and a null quit item: set_tray_labels still relabels the open item it has and
// stores the new templates.
TEST(TrayLabels, WithoutATrayTheTextsAreStillKept) {
    auto app = std::make_shared<test::TestApp>();
    auto handle = app->handle();
    auto open = std::make_shared<shell::MenuItem>("open", "Open Brivel", true);
    handle.emplace<desktop::TrayText>(desktop::TrayTextRecord{open, nullptr, "1", "n", 0});
    desktop::set_tray_labels(handle, "O", "Q", "one", "other");
    EXPECT_EQ(open->text(), "O");
    EXPECT_EQ(handle.try_managed_state<desktop::TrayText>()->record.lock()->other, "other");
}

// Only a click with the left button in the up state shows the window. Any other combination,
// double clicks and pointer movement included, leaves it untouched, and nothing ever sets an exit
// code.
TEST(TrayHandlers, OnlyASingleLeftReleaseShowsTheWindow) {
    using E = shell::TrayIconEvent;
    struct Case {
        E::Kind kind;
        E::Button button;
        E::ButtonState state;
        bool shows;
    } cases[] = {
        {E::Kind::click, E::Button::left, E::ButtonState::up, true},
        {E::Kind::click, E::Button::left, E::ButtonState::down, false},
        {E::Kind::click, E::Button::right, E::ButtonState::up, false},
        {E::Kind::click, E::Button::middle, E::ButtonState::up, false},
        {E::Kind::double_click, E::Button::left, E::ButtonState::up, false},
        {E::Kind::enter, E::Button::left, E::ButtonState::up, false},
        {E::Kind::move, E::Button::left, E::ButtonState::up, false},
        {E::Kind::leave, E::Button::left, E::ButtonState::up, false},
    };
    for (const auto& c : cases) {
        // A fresh app per case, so window operations do not accumulate across cases.
        auto app = std::make_shared<test::TestApp>();
        auto main = app->add_window("main");
        E event;
        // The comma operator runs all three assignments as one statement.
        event.kind = c.kind, event.button = c.button, event.state = c.state;
        desktop::on_tray_icon_event(app->handle(), event);
        EXPECT_EQ(main->operations(), c.shows ? shown : Ops{}) << int(c.kind) << int(c.button) << int(c.state);
        EXPECT_EQ(app->exit_code(), std::nullopt);
    }
}

// Menu ids must match exactly: "Open" and "quit " do nothing. "quit" sets exit code 0 without
// touching the window.
TEST(TrayHandlers, MenuItemsOpenAndQuit) {
    struct Case {
        const char* id;
        Ops operations;
        std::optional<int> exit_code;
    } cases[] = {
        {"open", shown, std::nullopt},
        {"quit", {}, 0},
        {"Open", {}, std::nullopt},
        {"quit ", {}, std::nullopt},
        {"", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto app = std::make_shared<test::TestApp>();
        auto main = app->add_window("main");
        desktop::on_tray_menu_event(app->handle(), shell::TrayMenuEvent{c.id});
        EXPECT_EQ(main->operations(), c.operations) << c.id;
        EXPECT_EQ(app->exit_code(), c.exit_code) << c.id;
    }
    // Without a main window "open" does nothing and does not fail.
    auto bare = std::make_shared<test::TestApp>();
    // With no main window the "open" item only returns, without failing.
    desktop::on_tray_menu_event(bare->handle(), shell::TrayMenuEvent{"open"});
}

TEST(TrayIcon, EventsReachTheHandlersWithTheTrayId) {
    auto app = std::make_shared<test::TestApp>();
    auto main = app->add_window("main");
    RecordingHost host;
    std::vector<std::string> seen;
    auto description = shell::new_tray_builder();
    // The builder's defaults open the menu on left click and set no tooltip.
    EXPECT_TRUE(description.menu_on_left_click);
    EXPECT_FALSE(description.tooltip);
    description.id = "brivel";
    description.on_menu_event = [&](const shell::AppHandle& a, const shell::TrayMenuEvent& e) {
        seen.push_back("menu " + e.id);
        desktop::on_tray_menu_event(a, e);
    };
    description.on_icon_event = [&](const shell::AppHandle& a, const shell::TrayIconEvent& e) {
        seen.push_back("icon " + e.tray_id);
        desktop::on_tray_icon_event(a, e);
    };
    auto built = shell::build_tray(std::move(description), app->handle(), host);
    ASSERT_TRUE(built);
    EXPECT_EQ(desktop::find_app_tray(app->handle()), built.value());
    // Lookup by id is exact: a trailing space finds nothing.
    EXPECT_EQ(shell::find_tray(app->handle(), "brivel "), nullptr);

    // The default-constructed event reaches the handler stamped with the tray's id "brivel" and
    // shows the window. "quit" then sets exit code 0.
    built.value()->icon_event(shell::TrayIconEvent{});
    built.value()->menu_event("quit");
    EXPECT_EQ(seen, (Ops{"icon brivel", "menu quit"}));
    EXPECT_EQ(main->operations(), shown);
    EXPECT_EQ(app->exit_code(), 0);
}

}  // namespace
