/*
 * Checks the desktop start-up decisions: what closing a window does, per its label and the
 * close-to-tray setting, and when the autostart argument is present. It also checks that the
 * application context is built on a thread of its own and how that reports failure, and pins the
 * context's fixed policy text, window settings, package data, updater settings and icon.
 */
#include "desktop/context/app_context.hpp"
#include "desktop/run.hpp"
#include "desktop/setup.hpp"
#include "desktop/window_events.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using desktop::CloseAction;

// Only "main" depends on close_to_tray. "overlay" always keeps and locks, and any other label
// closes. Matching is case-sensitive, so "Main" and "" close.
TEST(CloseRequest, DependsOnLabelAndCloseToTray) {
    struct Case {
        const char* label;
        bool close_to_tray;
        CloseAction action;
    } cases[] = {
        {"main", true, CloseAction::hide_to_tray},    {"main", false, CloseAction::exit_program},
        {"overlay", true, CloseAction::keep_and_lock}, {"overlay", false, CloseAction::keep_and_lock},
        {"settings", true, CloseAction::close},        {"Main", false, CloseAction::close},
        {"", true, CloseAction::close},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop::close_action(c.label, c.close_to_tray), c.action) << c.label;
}

// Only an argument after the first that equals "--autostart" exactly counts. Case changes,
// prefixes and "=value" forms do not.
TEST(StartMinimized, OnlyTheExactAutostartArgumentCounts) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        bool counts;
    } cases[] = {
        {{"Brivel", "--autostart"}, true},
        {{"Brivel", "x", "--autostart", "y"}, true},
        {{"Brivel"}, false},
        {{"Brivel", "--autostart=1"}, false},
        {{"Brivel", "--AUTOSTART"}, false},
        {{"Brivel", "--autostar"}, false},
        {{"--autostart"}, false},  // the program name is not an argument
        {{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop::has_autostart_argument(c.args), c.counts);
}

// Has the builder's signature so that it can be passed in place of build_app_context; it always
// throws.
shell::AppContext failing_build(shell::EmbeddedAssets) { throw std::runtime_error("construction failed"); }

TEST(ContextThread, BuildsTheContextOnItsOwnThread) {
    // Empty embedded assets are enough to build the context.
    auto context = desktop::build_context_on_thread({}, desktop::context_stack_bytes, desktop::build_app_context);
    ASSERT_TRUE(context.ok());
    EXPECT_EQ(context.value().config.identifier, "com.tolvarenco.brivel");
}

TEST(ContextThread, ReportsWhyStartUpStops) {
    // A stack no machine can give makes the thread itself fail to start.
    auto no_thread = desktop::build_context_on_thread({}, std::size_t{1} << 50, desktop::build_app_context);
    ASSERT_FALSE(no_thread.ok());
    EXPECT_TRUE(no_thread.error().starts_with("unable to create thread with 8MiB stack: "));

    auto failed = desktop::build_context_on_thread({}, desktop::context_stack_bytes, failing_build);
    ASSERT_FALSE(failed.ok());
    // A throwing builder is reported with this fixed text, not with the exception's own message.
    EXPECT_EQ(failed.error(), "the generated application context failed during its creation");
}

TEST(AppContext, PolicyText) {
    // Exact string comparison, so any change to the policy must be made here too.
    EXPECT_EQ(desktop::content_security_policy(),
              "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data: blob: https: http:; media-src 'self' blob: https: http:; "
              "connect-src 'self' ipc: http://ipc.localhost https: http: wss: ws:; font-src 'self' data:; "
              "frame-src https://www.youtube-nocookie.com");
}

TEST(AppContext, WindowsIdentityAndUpdater) {
    auto context = desktop::build_app_context({});
    const auto& config = context.config;
    // Windows come in a fixed order: main first, then overlay.
    ASSERT_EQ(config.windows.size(), 2u);
    const auto& main = config.windows[0];
    const auto& overlay = config.windows[1];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "Brivel");
    EXPECT_EQ(main.inner_size.width, 1280u);
    EXPECT_EQ(main.inner_size.height, 800u);
    ASSERT_TRUE(main.min_inner_size);
    EXPECT_EQ(main.min_inner_size->width, 940u);
    EXPECT_EQ(main.min_inner_size->height, 560u);
    // Main is created at start but hidden and undecorated.
    EXPECT_TRUE(main.create_at_start && main.center && !main.visible && !main.decorations && !main.transparent);
    EXPECT_EQ(overlay.label, "overlay");
    EXPECT_EQ(overlay.title, "Brivel overlay");
    EXPECT_TRUE(!overlay.create_at_start && overlay.transparent && overlay.always_on_top && !overlay.focusable &&
                overlay.skip_taskbar && overlay.visible_on_all_workspaces && !overlay.resizable && !overlay.shadow);

    EXPECT_EQ(context.package_info.name, "Brivel");
    EXPECT_EQ(context.package_info.version.to_string(), "0.16.1");

    // The updater plugin holds exactly two entries, with "endpoints" first.
    const auto& updater = config.plugins.at("updater");
    ASSERT_EQ(updater.size(), 2u);
    EXPECT_EQ(updater.begin().key(), "endpoints");
    std::string endpoint = updater.at("endpoints").at(0);
    EXPECT_TRUE(endpoint.starts_with("https://"));
    EXPECT_TRUE(endpoint.ends_with("/releases/latest/download/latest.json"));
    EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);

    ASSERT_TRUE(context.default_window_icon);
    EXPECT_EQ(context.default_window_icon->width, 32u);
    // 4096 bytes is 32 x 32 pixels at four RGBA bytes each.
    EXPECT_EQ(context.default_window_icon->rgba.size(), 4096u);
}

}  // namespace
