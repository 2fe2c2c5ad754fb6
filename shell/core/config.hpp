// The application context: who the application is, its windows, its policy, its update feed and
// its assets. Built once at start-up and read-only afterwards.
#pragma once

#include "shell/core/assets.hpp"
#include "shell/core/permissions.hpp"
#include "shell/core/semver.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace shell {

struct Size {
    std::uint32_t width = 0, height = 0;
};

struct WindowConfig {
    std::string label;
    std::string url;  // a page of the asset table ("index.html")
    std::string title;
    Size inner_size;
    std::optional<Size> min_inner_size;
    std::optional<Size> max_inner_size;
    bool create_at_start = true;
    bool center = false;
    bool visible = true;
    bool decorations = true;
    bool resizable = true;
    bool maximizable = true, minimizable = true, closable = true;
    bool fullscreen = false, maximized = false;
    bool focus = true;       // takes the focus when shown
    bool focusable = true;
    bool transparent = false;
    bool always_on_top = false, always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool drag_drop_handler = false;
    std::string additional_browser_args;  // switches for Chromium-based engines; WebKitGTK takes none
};

struct AppConfig {
    std::string product_name;
    std::string main_binary_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string content_security_policy;
    bool global_page_api = true;
    bool freeze_prototype = false;
    bool identifier_as_app_id = false;
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    std::string minimum_system_version;
    nlohmann::ordered_json plugins;  // service settings by service ("updater": {...})

    const WindowConfig* window(std::string_view label) const {
        for (const auto& w : windows)
            if (w.label == label) return &w;
        return nullptr;
    }
};

struct PackageInfo {
    std::string name;
    Semver version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

// Raw RGBA pixels, rows top to bottom.
struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

struct AppContext {
    AppConfig config;
    PackageInfo package_info;
    std::optional<Image> default_window_icon;
    // The default icon at larger sizes, as PNG files (any sizes, any order); with the default icon
    // they make the icon list of every window that shows the default icon.
    std::vector<std::span<const std::uint8_t>> window_icon_files;
    EmbeddedAssets assets;
    std::vector<std::string> page_api_scripts;
    PermissionTable permissions;  // which built-in commands each window's page may call
};

}  // namespace shell
