/*
 * Builds the shell's start-up context: the two windows' settings, the content security policy, the
 * product and updater settings, the package information, icons, embedded assets and the permission
 * table. The policy is assembled from a fixed list of directives. The configured version is
 * parsed, so a malformed version stops start-up with an exception instead of producing a package
 * record. context_thread_main only forwards its assets to build_app_context.
 */
#include "desktop/context/app_context.hpp"

#include "desktop/context/permissions.hpp"

#include "shell/page_api_js.hpp"

#include <array>
#include <stdexcept>

namespace desktop {
namespace {

// The release feed, and the minisign public key (Base64 of the key file) that signs its packages.
constexpr std::string_view update_endpoint =
    "https://github.com/tolvarenco/brivel-desktop/releases/latest/download/latest.json";
constexpr std::string_view update_pubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMUY2RTVBQTBEMzU0OTQ1OQpSV1JabEZUVG9GcHVIeWVSZHgwQ2FlL3Bvd09r"
    "OEFYRVg3T0FLb0NUUEx2S0Q2Mi85Mk4vKzExQgo=";

constexpr std::string_view app_description = "Tray, shortcuts and settings for a self-hosted chat and voice service";

// Where the web-view shell would carry commands over plain http on a platform without custom schemes.
constexpr std::string_view command_origin = "http://ipc.localhost";
// The privacy-enhanced embed host of the video platform that chat messages embed.
constexpr std::string_view video_embed_origin = "https://www.youtube-nocookie.com";

// Given to the engine of both windows, so a change here reaches the main window and the overlay
// alike.
constexpr std::string_view engine_args =
    "--disable-features=msWebOoUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

// Created at start but not visible until something shows it. It has no system decorations and
// cannot be resized below 940 × 560.
shell::WindowConfig main_window() {
    shell::WindowConfig w;
    // Must equal bridge::window::main byte for byte: set_badge and set_app_icon find this window
    // by that label and do nothing when the lookup fails.
    w.label = "main";
    w.url = "index.html";
    w.title = "Brivel";
    w.inner_size = {1280, 800};
    w.min_inner_size = shell::Size{940, 560};
    w.create_at_start = true;
    w.center = true;
    w.visible = false;
    w.decorations = false;
    w.resizable = true;
    w.focus = true;
    w.focusable = true;
    w.shadow = true;
    w.additional_browser_args = engine_args;
    return w;
}

// Not created at start. Once made, it is transparent, unfocusable, always on top, on every
// workspace, kept off the taskbar, and has content protection set.
shell::WindowConfig overlay_window() {
    shell::WindowConfig w;
    // Must equal bridge::window::overlay byte for byte, since that is the label pages and shell
    // agree on for this window.
    w.label = "overlay";
    w.url = "index.html";
    w.title = "Brivel overlay";
    w.inner_size = {800, 600};
    w.create_at_start = false;
    w.center = false;
    w.visible = false;
    w.decorations = false;
    w.resizable = false;
    w.focus = false;
    w.focusable = false;
    w.transparent = true;
    w.always_on_top = true;
    w.visible_on_all_workspaces = true;
    w.content_protected = true;
    w.skip_taskbar = true;
    w.shadow = false;
    w.additional_browser_args = engine_args;
    return w;
}

}  // namespace

// Joins the directives in list order with "; " between them and none after the last, giving for
// example "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; ...".
std::string content_security_policy() {
    const std::array<std::pair<std::string_view, std::string>, 8> directives{{
        {"default-src", "'self'"},
        {"script-src", "'self' 'wasm-unsafe-eval'"},
        {"style-src", "'self' 'unsafe-inline'"},
        {"img-src", "'self' data: blob: https: http:"},
        {"media-src", "'self' blob: https: http:"},
        {"connect-src", "'self' ipc: " + std::string(command_origin) + " https: http: wss: ws:"},
        {"font-src", "'self' data:"},
        {"frame-src", std::string(video_embed_origin)},
    }};
    std::string policy;
    for (const auto& [name, sources] : directives) {
        if (!policy.empty()) policy += "; ";
        policy.append(name).append(" ").append(sources);
    }
    return policy;
}

shell::AppContext build_app_context(shell::EmbeddedAssets assets) {
    shell::AppContext context;
    shell::AppConfig& config = context.config;
    config.product_name = "Brivel";
    config.main_binary_name = "Brivel";
    // Parsed again below. A value that is not a semantic version makes build_app_context throw
    // std::logic_error.
    config.version = "0.16.1";
    config.identifier = std::string(app_identifier);
    config.windows = {main_window(), overlay_window()};
    config.content_security_policy = content_security_policy();
    config.global_page_api = true;
    config.freeze_prototype = false;
    config.identifier_as_app_id = false;
    config.dev_url = "http://localhost:1420";
    config.frontend_dist = "../app/dist";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
    config.minimum_system_version = "15.0";
    nlohmann::ordered_json updater;
    // The updater settings as ordered JSON, so "endpoints" (a one-element list holding the feed)
    // is written before "pubkey".
    updater["endpoints"] = nlohmann::ordered_json::array({std::string(update_endpoint)});
    updater["pubkey"] = std::string(update_pubkey);
    config.plugins["updater"] = std::move(updater);

    auto version = shell::Semver::parse(config.version);
    if (!version) throw std::logic_error("the configured version is not a semantic version");
    // The description is the desktop entry's comment, which the autostart entry carries too.
    context.package_info = {"Brivel", *version, "", std::string(app_description), "brivel-desktop"};
    context.default_window_icon = default_window_icon();
    context.window_icon_files = window_icon_files();
    context.assets = assets;
    // The shell's own page object. The six services' page objects are not injected: no page calls them.
    context.page_api_scripts = {std::string(shell::page_api_js)};
    context.permissions = permission_table();
    return context;
}

// Does nothing beyond building the context with the same assets.
shell::AppContext context_thread_main(shell::EmbeddedAssets assets) { return build_app_context(assets); }

}  // namespace desktop
