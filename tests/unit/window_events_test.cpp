/*
 * Tests how desktop::on_window_event and desktop::show_main_window act on a test::TestApp. Each
 * test records the operations a window receives, whether a close was prevented, and the app's exit
 * code. The close table shows the outcome depends on the exact label and the desktop::CloseToTray
 * state stored in the app.
 */
#include "desktop/state.hpp"
#include "desktop/window_events.hpp"
#include "tests/unit/support/test_app.hpp"

#include <gtest/gtest.h>

namespace {

using Ops = std::vector<std::string>;
using Kind = shell::WindowEvent::Kind;

// Each row gives a label and CloseToTray setting, then the expected prevented flag, window
// operations and exit code after one close request.
TEST(WindowEvents, CloseRequestsFollowTheLabelAndCloseToTray) {
    struct Case {
        const char* label;
        bool close_to_tray;
        bool prevented;
        Ops operations;
        std::optional<int> exit_code;
    } cases[] = {
        {"main", true, true, {"hide"}, std::nullopt},
        {"main", false, false, {}, 0},
        {"overlay", true, true, {}, std::nullopt},
        {"overlay", false, true, {}, std::nullopt},
        {"settings", true, false, {}, std::nullopt},
        {"Main", false, false, {}, std::nullopt},  // labels compare byte for byte
    };
    for (const auto& c : cases) {
        // A fresh app for each row keeps the operations and exit code of one case from reaching
        // the next.
        auto app = std::make_shared<test::TestApp>();
        ASSERT_TRUE(app->handle().emplace<desktop::CloseToTray>(c.close_to_tray));
        auto window = app->add_window(c.label);
        shell::WindowEvent event{Kind::close_requested};
        desktop::on_window_event(*window, event);
        // The label and flag in each message name the failing row.
        EXPECT_EQ(event.close_prevented, c.prevented) << c.label << ' ' << c.close_to_tray;
        EXPECT_EQ(window->operations(), c.operations) << c.label << ' ' << c.close_to_tray;
        EXPECT_EQ(app->exit_code(), c.exit_code) << c.label << ' ' << c.close_to_tray;
    }
}

TEST(WindowEvents, OtherEventsGetNoReaction) {
    auto app = std::make_shared<test::TestApp>();
    ASSERT_TRUE(app->handle().emplace<desktop::CloseToTray>(false));
    auto main = app->add_window("main");
    // CloseToTray is false here, so a main window would set an exit code if any of these kinds
    // took the close path.
    for (Kind kind : {Kind::destroyed, Kind::focus_changed, Kind::moved, Kind::resized}) {
        shell::WindowEvent event{kind};
        desktop::on_window_event(*main, event);
        EXPECT_FALSE(event.close_prevented);
    }
    EXPECT_EQ(main->operations(), Ops{});
    EXPECT_EQ(app->exit_code(), std::nullopt);
}

TEST(ShowMainWindow, UnminimizesShowsAndFocusesOnlyTheMainWindow) {
    auto app = std::make_shared<test::TestApp>();
    desktop::show_main_window(app->handle());  // no window yet: nothing happens

    // The overlay is added first, so the main window has to be found by its label and not by its
    // position.
    auto overlay = app->add_window("overlay");
    auto main = app->add_window("main");
    desktop::show_main_window(app->handle());
    // Operations compare as an ordered vector, so this checks the order of the three calls as
    // well.
    EXPECT_EQ(main->operations(), (Ops{"unminimize", "show", "set_focus"}));
    EXPECT_EQ(overlay->operations(), Ops{});
}

}  // namespace
