/*
 * Builds the permission data the shell checks page commands against. Each family is made from a
 * list of command names: every command gets an "allow-" and a "deny-" permission with underscores
 * turned into hyphens, and the family's default set lists the allows of a chosen subset.
 * permission_catalogue registers the families under keys such as "core:window", and window_grants
 * names, for each window label, the permission references its pages receive. permission_table
 * hands both to shell::resolve_grants, so these functions fix what every window may call.
 */
#include "desktop/context/permissions.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace desktop {
namespace {

using Names = std::vector<std::string_view>;

// "start_dragging" -> "start-dragging".
std::string permission_name(std::string_view command) {
    // Only underscores change, so "set_as_help_menu_for_nsapp" becomes
    // "set-as-help-menu-for-nsapp"; the command itself keeps its underscores inside the
    // permission.
    std::string name(command);
    for (auto& c : name)
        if (c == '_') c = '-';
    return name;
}

// Every command gets exactly one allow and one deny permission; the default set lists the allows
// of `defaults`, in that order.
shell::PermissionFamily command_family(const Names& commands, const Names& defaults) {
    // The allow permission lists the command in its second member and the deny permission in its
    // third; the remaining member stays empty for command permissions.
    shell::PermissionFamily family;
    for (auto command : commands) {
        std::string name = permission_name(command);
        shell::Permission allow{"allow-" + name, {std::string(command)}, {}, {}};
        shell::Permission deny{"deny-" + name, {}, {std::string(command)}, {}};
        family.permissions.emplace(allow.identifier, std::move(allow));
        family.permissions.emplace(deny.identifier, std::move(deny));
    }
    // `defaults` is not checked against `commands`: a name only in `defaults` adds an allow to the
    // default set that no permission in this family defines. An empty `defaults` leaves the
    // default set empty.
    for (auto command : defaults) family.default_set.permissions.push_back("allow-" + permission_name(command));
    return family;
}

// Every command of the family is in its default set.
shell::PermissionFamily command_family(const Names& commands) { return command_family(commands, commands); }

// ---- Built-in families ----

shell::PermissionFamily app_family() {
    // "toolkit_version" is the version of the shell the program is built on, not the program's own.
    Names granted{"version",           "name",           "toolkit_version", "identifier", "bundle_type",
                  "register_listener", "remove_listener", "supports_multiple_windows"};
    // The queries come first and form the default set; the appended commands still get allow and
    // deny permissions but must be granted by name, so "exit" yields "allow-exit" and "deny-exit"
    // while core:app:default omits both.
    Names commands = granted;
    commands.insert(commands.end(), {"exit", "restart", "app_show", "app_hide", "set_app_theme", "default_window_icon",
                                     "set_dock_visibility", "fetch_data_store_identifiers"});
    return command_family(commands, granted);
}

// All four event commands are default, which is the whole grant the overlay page receives.
shell::PermissionFamily event_family() { return command_family({"listen", "unlisten", "emit", "emit_to"}); }

shell::PermissionFamily image_family() { return command_family({"new", "from_bytes", "from_path", "rgba", "size"}); }

// Every menu command, the ones named for macOS included, is in the default set.
shell::PermissionFamily menu_family() {
    return command_family({"new",
                           "append",
                           "prepend",
                           "insert",
                           "remove",
                           "remove_at",
                           "items",
                           "get",
                           "popup",
                           "create_default",
                           "set_as_app_menu",
                           "set_as_window_menu",
                           "set_as_help_menu_for_nsapp",
                           "set_as_windows_menu_for_nsapp",
                           "text",
                           "set_text",
                           "is_enabled",
                           "set_enabled",
                           "set_accelerator",
                           "is_checked",
                           "set_checked",
                           "set_icon"});
}

// Path helpers only compute or resolve names; all of them are default.
shell::PermissionFamily path_family() {
    return command_family(
        {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"});
}

// The family's only command is "close", allowed by default.
shell::PermissionFamily resources_family() { return command_family({"close"}); }

// All tray commands are default.
shell::PermissionFamily tray_family() {
    return command_family({"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
                           "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
                           "set_show_menu_on_left_click"});
}

shell::PermissionFamily webview_family() {
    // Only these four are default; creating, closing, moving or resizing webviews must be granted
    // one by one.
    Names granted{"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};
    Names commands = granted;
    commands.insert(commands.end(),
                    {"create_webview", "create_webview_window", "webview_close", "webview_show", "webview_hide",
                     "set_webview_size", "set_webview_position", "set_webview_focus", "set_webview_auto_resize",
                     "set_webview_zoom", "set_webview_background_color", "reparent", "print",
                     "clear_all_browsing_data"});
    return command_family(commands, granted);
}

shell::PermissionFamily window_family() {
    // Queries, plus the title bar's double click; the page's other window actions are granted one by one.
    Names defaults{"get_all_windows",
                   "scale_factor",
                   "inner_position",
                   "outer_position",
                   "inner_size",
                   "outer_size",
                   "is_fullscreen",
                   "is_minimized",
                   "is_maximized",
                   "is_focused",
                   "is_decorated",
                   "is_resizable",
                   "is_maximizable",
                   "is_minimizable",
                   "is_closable",
                   "is_visible",
                   "is_enabled",
                   "is_always_on_top",
                   "title",
                   "current_monitor",
                   "primary_monitor",
                   "monitor_from_point",
                   "available_monitors",
                   "cursor_position",
                   "theme",
                   "activity_name",
                   "scene_identifier",
                   "internal_toggle_maximize"};
    // The defaults stay at the front of `commands` so they keep the order they have in the default
    // set; the appended actions get permissions but no default.
    Names commands = defaults;
    commands.insert(commands.end(),
                    {"close",
                     "minimize",
                     "start_dragging",
                     "toggle_maximize",
                     // Changes of the window's own state; the program does these itself.
                     "create",
                     "destroy",
                     "show",
                     "hide",
                     "set_focus",
                     "set_focusable",
                     "set_enabled",
                     "center",
                     "maximize",
                     "unmaximize",
                     "unminimize",
                     "set_position",
                     "set_size",
                     "set_min_size",
                     "set_max_size",
                     "set_size_constraints",
                     "set_title",
                     "set_icon",
                     "set_theme",
                     "set_background_color",
                     "set_resizable",
                     "set_maximizable",
                     "set_minimizable",
                     "set_closable",
                     "set_decorations",
                     "set_shadow",
                     "set_effects",
                     "set_always_on_top",
                     "set_always_on_bottom",
                     "set_visible_on_all_workspaces",
                     "set_content_protected",
                     "set_fullscreen",
                     "set_simple_fullscreen",
                     "set_skip_taskbar",
                     "set_skip_pager",
                     "set_title_bar_style",
                     "set_progress_bar",
                     "set_badge_count",
                     "set_badge_label",
                     "set_overlay_icon",
                     "request_user_attention",
                     "set_cursor_grab",
                     "set_cursor_visible",
                     "set_cursor_icon",
                     "set_cursor_position",
                     "set_ignore_cursor_events",
                     "start_resize_dragging"});
    // A page that holds core:window:default can query the window and toggle maximize from the
    // title bar, but close, minimize and start_dragging need their own "core:window:allow-…"
    // references, as window_grants gives the main page.
    return command_family(commands, defaults);
}

// Groups the nine built-in defaults, so one reference grants them all.
shell::PermissionFamily core_family() {
    // This family defines no permissions of its own; its default set only names the default sets
    // of the other core families by their catalogue keys, so "core:default" works only while each
    // of those keys is registered.
    shell::PermissionFamily family;
    family.default_set.permissions = {"core:path:default",      "core:event:default",     "core:window:default",
                                      "core:webview:default",   "core:app:default",       "core:image:default",
                                      "core:resources:default", "core:menu:default",      "core:tray:default"};
    return family;
}

// ---- Services ----

shell::PermissionFamily autostart_family() { return command_family({"enable", "disable", "is_enabled"}); }

shell::PermissionFamily global_shortcut_family() {
    // The empty list gives an empty default set: global-shortcut:default grants nothing, and each
    // command must be allowed by name.
    return command_family({"register", "register_all", "unregister", "unregister_all", "is_registered"}, {});
}

shell::PermissionFamily notification_family() {
    return command_family({"notify", "show", "is_permission_granted", "request_permission", "check_permissions",
                           "permission_state", "register_action_types", "register_listener", "batch", "cancel",
                           "cancel_all", "get_pending", "get_active", "remove_active", "create_channel",
                           "delete_channel", "list_channels"});
}

shell::PermissionFamily opener_family() {
    // open_path gets its allow and deny permissions but stays out of the default set.
    auto family = command_family({"open_url", "open_path", "reveal_item_in_dir"}, {"open_url", "reveal_item_in_dir"});
    shell::Permission default_urls{"allow-default-urls", {}, {}, {}};
    for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"})
        default_urls.scope.allow.push_back(nlohmann::json{{"url", url}});
    // The identifier is read before the permission is moved into the map; after the move its
    // strings may be empty.
    family.default_set.permissions.push_back(default_urls.identifier);
    family.permissions.emplace(default_urls.identifier, std::move(default_urls));
    return family;
}

shell::PermissionFamily updater_family() {
    return command_family({"check", "download", "install", "download_and_install"});
}

shell::PermissionFamily window_state_family() {
    return command_family({"save_window_state", "restore_state", "filename"});
}

}  // namespace

// A grant reference is the catalogue key, a colon, then a permission identifier or "default":
// "core:window:allow-close" is allow-close in the family registered here as "core:window".
shell::PermissionCatalogue permission_catalogue() {
    shell::PermissionCatalogue catalogue;
    catalogue.emplace("core", core_family());
    catalogue.emplace("core:app", app_family());
    catalogue.emplace("core:event", event_family());
    catalogue.emplace("core:image", image_family());
    catalogue.emplace("core:menu", menu_family());
    catalogue.emplace("core:path", path_family());
    catalogue.emplace("core:resources", resources_family());
    catalogue.emplace("core:tray", tray_family());
    catalogue.emplace("core:webview", webview_family());
    catalogue.emplace("core:window", window_family());
    // The service families are in the catalogue, but window_grants gives no page a reference to
    // them.
    catalogue.emplace("autostart", autostart_family());
    catalogue.emplace("global-shortcut", global_shortcut_family());
    catalogue.emplace("notification", notification_family());
    catalogue.emplace("opener", opener_family());
    catalogue.emplace("updater", updater_family());
    catalogue.emplace("window-state", window_state_family());
    return catalogue;
}

// The main page gets the built-in defaults and the title bar's own window actions. The overlay
// page only listens to events: it has no title bar and must not move, close or resize itself.
// No page gets a service command; the pages reach the services through the program's commands.
std::vector<shell::WindowGrant> window_grants() {
    // Each entry holds the window labels, two members left empty, then the permission references.
    // "core:window:allow-internal-toggle-maximize" is listed for main although core:window:default
    // already contains it.
    return {
        {{"main"},
         {},
         {},
         {"core:default", "core:window:allow-close", "core:window:allow-minimize", "core:window:allow-start-dragging",
          "core:window:allow-toggle-maximize", "core:window:allow-internal-toggle-maximize"}},
        {{"overlay"}, {}, {}, {"core:event:default"}},
    };
}

// Catalogue and grants are rebuilt on every call, so the table always matches the lists above.
shell::PermissionTable permission_table() { return shell::resolve_grants(permission_catalogue(), window_grants()); }

}  // namespace desktop
