/*
 * Pins down the program's permission data and the checks built on it.
 * desktop::permission_catalogue gives families, keyed by name, of per-command allow and deny
 * permissions plus a default set. desktop::permission_table gives the grant already resolved into
 * keys such as "plugin:window|minimize", each with the window labels allowed to call it.
 * shell::check_builtin_command answers a call from a window label, local or remote, with no value
 * or a refusal text. shell::resolve_grants, run here on a small hand-built catalogue, shows how
 * grants become that table, and the fixed counts make any change to catalogue or grant visible.
 */
#include "desktop/context/permissions.hpp"
#include "shell/core/permissions.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using shell::PermissionCatalogue;
using shell::PermissionFamily;
using shell::PermissionTable;
using shell::WindowGrant;

// The non-core families, none of whose commands any page may call; their command counts, 3, 5, 17,
// 3, 4 and 3, add up to the 35 checked in NoServiceCommandFromAnyPage.
const std::vector<std::string> service_families{"autostart", "global-shortcut", "notification",
                                                "opener",    "updater",         "window-state"};

// Commands a family's permissions name, each with the identifiers of the permissions naming it.
std::set<std::string> commands_of(const PermissionFamily& family) {
    // Collected in a set, so a command named by both its allow and its deny permission counts
    // once: core:app's 32 permissions yield 16 commands.
    std::set<std::string> commands;
    for (const auto& [id, permission] : family.permissions) {
        commands.insert(permission.commands_allow.begin(), permission.commands_allow.end());
        commands.insert(permission.commands_deny.begin(), permission.commands_deny.end());
    }
    return commands;
}

// Turns a command name into the form used in permission identifiers, so "set_focus" becomes
// "set-focus" and is looked up as "allow-set-focus".
std::string dashed(std::string name) {
    for (auto& c : name)
        if (c == '_') c = '-';
    return name;
}

// ---- The catalogue ----

TEST(PermissionCatalogue, FamiliesAndCounts) {
    const auto catalogue = desktop::permission_catalogue();
    struct Case {
        const char* family;
        std::size_t permissions, commands, defaults;
    } cases[] = {
        {"core", 0, 0, 9},           {"core:app", 32, 16, 8},     {"core:event", 8, 4, 4},
        {"core:image", 10, 5, 5},    {"core:menu", 44, 22, 22},   {"core:path", 16, 8, 8},
        {"core:resources", 2, 1, 1}, {"core:tray", 24, 12, 12},   {"core:webview", 36, 18, 4},
        {"core:window", 158, 79, 28}, {"autostart", 6, 3, 3},     {"global-shortcut", 10, 5, 0},
        {"notification", 34, 17, 17}, {"opener", 7, 3, 3},        {"updater", 8, 4, 4},
        {"window-state", 6, 3, 3},
    };
    // The exact family count means an added or removed family fails here, not only a changed one.
    ASSERT_EQ(catalogue.size(), std::size(cases));
    std::size_t total = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        auto found = catalogue.find(c.family);
        ASSERT_NE(found, catalogue.end());
        const auto& family = found->second;
        EXPECT_EQ(family.permissions.size(), c.permissions);
        EXPECT_EQ(commands_of(family).size(), c.commands);
        // Each family's default set is called "default" and has no description, and no family has
        // any other named set.
        EXPECT_EQ(family.default_set.identifier, "default");
        EXPECT_EQ(family.default_set.description, "");
        EXPECT_EQ(family.default_set.permissions.size(), c.defaults);
        EXPECT_TRUE(family.sets.empty());
        total += family.permissions.size();
    }
    // The per-family counts add up to 401; "core" contributes none of its own, since its default
    // set only names other families' default sets.
    EXPECT_EQ(total, 401u);
}

TEST(PermissionCatalogue, EveryCommandHasExactlyItsAllowAndDeny) {
    for (const auto& [name, family] : desktop::permission_catalogue()) {
        SCOPED_TRACE(name);
        for (const auto& command : commands_of(family)) {
            // Permission identifiers use dashes where command names use underscores, hence the
            // conversion before each lookup.
            auto allow = family.permissions.find("allow-" + dashed(command));
            auto deny = family.permissions.find("deny-" + dashed(command));
            ASSERT_NE(allow, family.permissions.end()) << command;
            ASSERT_NE(deny, family.permissions.end()) << command;
            // Each permission of the pair names exactly this one command, and only on its own
            // side, so no permission covers several commands or both sides.
            EXPECT_EQ(allow->second.commands_allow, std::vector<std::string>{command});
            EXPECT_TRUE(allow->second.commands_deny.empty());
            EXPECT_EQ(deny->second.commands_deny, std::vector<std::string>{command});
            EXPECT_TRUE(deny->second.commands_allow.empty());
        }
        // Nothing besides those pairs, except the opener's one scope-only permission.
        std::size_t extra = name == "opener" ? 1 : 0;
        // With every command owning one pair, the size is twice the command count; the opener's 7
        // is 2 × 3 plus its URL permission.
        EXPECT_EQ(family.permissions.size(), 2 * commands_of(family).size() + extra);
        for (const auto& [id, permission] : family.permissions) {
            EXPECT_EQ(id, permission.identifier);
            // That URL permission is the only one in the whole catalogue allowed to carry a scope.
            if (id != "allow-default-urls") {
                EXPECT_TRUE(permission.scope.empty()) << id;
            }
        }
    }
}

TEST(PermissionCatalogue, OpenerDefaultUrls) {
    const auto catalogue = desktop::permission_catalogue();
    const auto& opener = catalogue.at("opener");
    // The scope-only permission: no commands at all, four allowed URL patterns and nothing denied.
    const auto& urls = opener.permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.commands_allow.empty());
    EXPECT_TRUE(urls.commands_deny.empty());
    EXPECT_TRUE(urls.scope.deny.empty());
    std::vector<nlohmann::json> expected{
        {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    EXPECT_EQ(urls.scope.allow, expected);
    // The comparison is ordered: the two command allows come first, then the URL scope permission.
    EXPECT_EQ(opener.default_set.permissions,
              (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
}

TEST(PermissionCatalogue, DefaultSets) {
    const auto catalogue = desktop::permission_catalogue();
    using List = std::vector<std::string>;
    // The core default set is the other core families' default sets, named in full and in this
    // order; the loop below skips it because none of its members is a permission of "core" itself.
    EXPECT_EQ(catalogue.at("core").default_set.permissions,
              (List{"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                    "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                    "core:tray:default"}));
    EXPECT_EQ(catalogue.at("core:app").default_set.permissions,
              (List{"allow-version", "allow-name", "allow-toolkit-version", "allow-identifier", "allow-bundle-type",
                    "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}));
    EXPECT_EQ(catalogue.at("core:event").default_set.permissions,
              (List{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
    EXPECT_EQ(catalogue.at("core:webview").default_set.permissions,
              (List{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                    "allow-internal-toggle-devtools"}));
    EXPECT_EQ(catalogue.at("core:resources").default_set.permissions, (List{"allow-close"}));

    // The rest: only allows, each once, and for the "all allows" families every one of them.
    const std::set<std::string> all_allows{"core:image", "core:menu", "core:path", "core:tray", "autostart",
                                           "notification", "updater", "window-state"};
    for (const auto& [name, family] : catalogue) {
        if (name == "core") continue;
        SCOPED_TRACE(name);
        std::set<std::string> members(family.default_set.permissions.begin(), family.default_set.permissions.end());
        // Equal sizes of the set and the list mean no member is listed twice.
        EXPECT_EQ(members.size(), family.default_set.permissions.size());
        for (const auto& member : members) {
            EXPECT_TRUE(member.starts_with("allow-")) << member;
            EXPECT_TRUE(family.permissions.contains(member)) << member;
        }
        if (all_allows.contains(name)) {
            // Members are unique allow- permissions of the family, and these families have no
            // allow- permission besides allow-<command>, so matching the command count means every
            // command is allowed by default.
            EXPECT_EQ(members.size(), commands_of(family).size());
        }
    }
    // The window's default set is its queries and the title bar's double click, not its actions.
    const auto& window = catalogue.at("core:window").default_set.permissions;
    std::set<std::string> window_members(window.begin(), window.end());
    // The title bar's double click comes through internal_toggle_maximize, while close, minimize,
    // dragging and toggle_maximize stay outside the default set even though the resolved table
    // grants main those keys.
    EXPECT_TRUE(window_members.contains("allow-internal-toggle-maximize"));
    for (const char* action : {"allow-close", "allow-minimize", "allow-start-dragging", "allow-toggle-maximize"})
        EXPECT_FALSE(window_members.contains(action)) << action;
}

TEST(PermissionCatalogue, RefusedCommandsExist) {
    // The commands the pages must be refused are real commands of their families, so a refusal
    // comes from the grant and not from a misspelt name.
    const auto catalogue = desktop::permission_catalogue();
    struct Case {
        const char* family;
        std::vector<std::string> commands;
    } cases[] = {
        {"core:app", {"exit", "app_show", "app_hide", "set_app_theme"}},
        {"core:webview", {"set_webview_zoom", "create_webview_window", "print"}},
        {"core:window",
         {"show", "hide", "set_focus", "unminimize", "maximize", "set_position", "set_size", "set_badge_count",
          "request_user_attention", "set_ignore_cursor_events", "start_resize_dragging"}},
    };
    for (const auto& c : cases) {
        // commands_of yields names with underscores, the same form as the commands written in the
        // cases.
        auto commands = commands_of(catalogue.at(c.family));
        for (const auto& command : c.commands) EXPECT_TRUE(commands.contains(command)) << c.family << " " << command;
    }
}

// ---- The resolved grant ----

const std::vector<std::string> granted_keys{
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|toolkit_version",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|close",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|minimize",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|start_dragging",
    "plugin:window|theme",
    "plugin:window|title",
    "plugin:window|toggle_maximize",
};

TEST(PermissionTable, GrantedKeysAndEntries) {
    const auto table = desktop::permission_table();
    std::vector<std::string> keys;
    std::size_t entries = 0;
    // The table maps each key to a list of entries; counting keys and entries separately catches
    // both a missing grant and a doubled one.
    for (const auto& [key, list] : table.allowed) {
        keys.push_back(key);
        entries += list.size();
        std::vector<std::string> labels;
        for (const auto& entry : list) {
            // Every entry is for local pages, names exactly one window label, no webview and no
            // scope.
            EXPECT_TRUE(entry.context.local()) << key;
            ASSERT_EQ(entry.windows.size(), 1u) << key;
            EXPECT_TRUE(entry.webviews.empty()) << key;
            EXPECT_FALSE(entry.scope.has_value()) << key;
            labels.push_back(entry.windows.front());
        }
        using Labels = std::vector<std::string>;
        // Labels are compared in list order: event commands have one entry for main then one for
        // overlay, the double-click toggle two for main, every other key one for main.
        if (key.starts_with("plugin:event|")) {
            EXPECT_EQ(labels, (Labels{"main", "overlay"})) << key;
        } else if (key == "plugin:window|internal_toggle_maximize") {
            EXPECT_EQ(labels, (Labels{"main", "main"})) << key;
        } else {
            EXPECT_EQ(labels, Labels{"main"}) << key;
        }
    }
    EXPECT_EQ(keys, granted_keys);  // the map's order is byte order, so this checks the order too
    EXPECT_EQ(keys.size(), 96u);
    // 101 is the 96 keys, plus 4 overlay entries on the event keys, plus the second main entry on
    // internal_toggle_maximize.
    EXPECT_EQ(entries, 101u);
    // The grant denies nothing and carries no scopes, so refusals here come only from keys or
    // labels that are not allowed.
    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.command_scopes.empty());
    EXPECT_TRUE(table.global_scopes.empty());
    EXPECT_FALSE(table.app_commands);
}

TEST(PermissionTable, ChecksCallsFromThePages) {
    const auto table = desktop::permission_table();
    // Keys and labels must match exactly: a trailing space, upper case, an empty command, an
    // unknown family, "mainx" for "main" or an empty label are all refused, and the overlay may
    // only use event commands.
    struct Case {
        const char* window;
        const char* key;
        bool allowed;
    } cases[] = {
        {"overlay", "plugin:event|listen", true},
        {"overlay", "plugin:event|unlisten", true},
        {"overlay", "plugin:window|minimize", false},
        {"overlay", "plugin:window|close", false},
        {"overlay", "plugin:window|start_dragging", false},
        {"overlay", "plugin:window|internal_toggle_maximize", false},
        {"main", "plugin:event|listen", true},
        {"main", "plugin:window|minimize", true},
        {"main", "plugin:window|toggle_maximize", true},
        {"main", "plugin:window|close", true},
        {"main", "plugin:window|start_dragging", true},
        {"main", "plugin:window|internal_toggle_maximize", true},
        {"main", "plugin:window|set_position", false},
        {"main", "plugin:window|show", false},
        {"main", "plugin:window|set_focus", false},
        {"main", "plugin:webview|set_webview_zoom", false},
        {"main", "plugin:app|exit", false},
        {"main", "plugin:nothing|at_all", false},
        {"main", "plugin:window|", false},
        {"main", "plugin:window|minimize ", false},
        {"main", "PLUGIN:window|minimize", false},
        {"main", "", false},
        {"mainx", "plugin:window|minimize", false},
        {"", "plugin:event|listen", false},
    };
    for (const auto& c : cases) {
        // The final argument marks the call as from a local page; no value back means allowed,
        // otherwise the refusal text.
        auto refusal = shell::check_builtin_command(table, c.key, c.window, true);
        if (c.allowed) {
            EXPECT_FALSE(refusal.has_value()) << c.window << " " << c.key;
        } else {
            // An unknown or malformed key gets the same text as a known key that is not granted,
            // built from the key exactly as given.
            EXPECT_EQ(refusal, "Command " + std::string(c.key) + " not allowed by ACL") << c.window;
        }
    }
}

TEST(PermissionTable, NoServiceCommandFromAnyPage) {
    const auto catalogue = desktop::permission_catalogue();
    const auto table = desktop::permission_table();
    std::size_t checked = 0;
    for (const auto& family : service_families) {
        for (const auto& command : commands_of(catalogue.at(family))) {
            // Keys are built by the same function the resolution uses, so a refusal cannot come
            // from a spelling mismatch between test and table.
            auto key = shell::command_key(family, command);
            for (const char* window : {"main", "overlay"})
                EXPECT_TRUE(shell::check_builtin_command(table, key, window, true).has_value()) << window << " " << key;
            ++checked;
        }
    }
    // 3 + 5 + 17 + 3 + 4 + 3 commands across the six service families, each tried from both
    // windows.
    EXPECT_EQ(checked, 35u);
}

TEST(PermissionTable, NothingForARemotePage) {
    const auto table = desktop::permission_table();
    // Keys granted to main and overlay are still refused when the call comes from a remote page,
    // since every entry of this table is local-only.
    for (const auto& [key, entries] : table.allowed)
        for (const char* window : {"main", "overlay"})
            EXPECT_TRUE(shell::check_builtin_command(table, key, window, false, "https://example.com/").has_value())
                << window << " " << key;
}

// ---- The resolution and the check on their own ----

TEST(CommandKey, BuiltInFamiliesLoseTheirPrefix) {
    // Only a leading "core:" is dropped; "score:x" keeps its full name after "plugin:", as other
    // families simply gain the prefix.
    EXPECT_EQ(shell::command_key("core:window", "start_dragging"), "plugin:window|start_dragging");
    EXPECT_EQ(shell::command_key("notification", "notify"), "plugin:notification|notify");
    EXPECT_EQ(shell::command_key("score:x", "y"), "plugin:score:x|y");
}

TEST(GlobMatch, Patterns) {
    // "*" matches any run, empty included, "?" exactly one character, and the pattern must cover
    // the whole text. The forty-a case has no b, so every way of spreading its stars fails; a star
    // in the text is an ordinary character, as "a*" against "*" shows.
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"main", "main", true},       {"main", "mainx", false},    {"main", "mai", false},
        {"main", "", false},          {"", "", true},              {"", "a", false},
        {"*", "", true},              {"*", "overlay", true},      {"over*", "overlay", true},
        {"over*", "over", true},      {"*lay", "overlay", true},   {"*lay", "overlays", false},
        {"o*r*y", "overlay", true},   {"o*r*z", "overlay", false}, {"?ain", "main", true},
        {"?ain", "ain", false},       {"m??n", "main", true},      {"**", "x", true},
        {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"a*", "*", false},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

// A small catalogue exercising the parts of the resolution the program's own grants do not use.
PermissionCatalogue fixture() {
    // The "files" family covers what the program's grants do not: a deny, a command scope, a
    // scope-only permission, and a named set reaching into another family.
    PermissionCatalogue catalogue;
    PermissionFamily files;
    // Permission fields in order: identifier, commands allowed, commands denied, then a scope of
    // allowed and denied entries.
    files.permissions["allow-read"] = {"allow-read", {"read"}, {}, {}};
    files.permissions["allow-write"] = {"allow-write", {"write"}, {}, {}};
    files.permissions["deny-write"] = {"deny-write", {}, {"write"}, {}};
    files.permissions["scoped-read"] = {"scoped-read", {"read"}, {}, {{nlohmann::json{{"path", "/a"}}}, {}}};
    // No commands, so its scope lands in the family's global scope rather than on a command, as
    // ResolveGrants.Scopes checks.
    files.permissions["home"] = {"home", {}, {}, {{nlohmann::json{{"path", "$HOME"}}}, {}}};
    // The default set names allow-read directly and again through "reading", which produces the
    // duplicate entry checked below.
    files.default_set.permissions = {"allow-read", "reading"};
    // Set members name their own family's permissions bare and another family's in full, such as
    // "core:event:allow-listen".
    files.sets["reading"] = {"reading", "", {"allow-read", "core:event:allow-listen"}};
    catalogue["files"] = files;
    PermissionFamily event;
    event.permissions["allow-listen"] = {"allow-listen", {"listen"}, {}, {}};
    catalogue["core:event"] = event;
    return catalogue;
}

TEST(ResolveGrants, ExpandsSetsAndKeepsDuplicates) {
    // A WindowGrant lists window patterns, webview labels, remote URLs and permission references;
    // "files:default" expands to allow-read twice plus the event listen permission, hence two
    // keys.
    auto table = shell::resolve_grants(fixture(), {{{"w*"}, {"panel"}, {}, {"files:default"}}});
    ASSERT_EQ(table.allowed.size(), 2u);
    const auto& read = table.allowed.at("plugin:files|read");
    ASSERT_EQ(read.size(), 2u);  // directly and through the "reading" set
    // Duplicates are kept as separate, equal entries rather than merged.
    EXPECT_EQ(read[0], read[1]);
    EXPECT_EQ(read[0].windows, std::vector<std::string>{"w*"});
    EXPECT_EQ(read[0].webviews, std::vector<std::string>{"panel"});
    EXPECT_EQ(table.allowed.at("plugin:event|listen").size(), 1u);
    // "work" matches the window pattern "w*" and "panel" the webview label, so both are allowed,
    // while "other" matches neither and is refused.
    EXPECT_FALSE(shell::check_builtin_command(table, "plugin:files|read", "work", true));
    EXPECT_FALSE(shell::check_builtin_command(table, "plugin:files|read", "panel", true));
    EXPECT_TRUE(shell::check_builtin_command(table, "plugin:files|read", "other", true));
}

TEST(ResolveGrants, DenialWins) {
    // main is allowed the write while every window, main included, is denied it.
    auto table = shell::resolve_grants(fixture(), {{{"main"}, {}, {}, {"files:allow-write"}},
                                                   {{"*"}, {}, {}, {"files:deny-write"}}});
    EXPECT_EQ(table.denied.at("plugin:files|write").size(), 1u);
    // The deny entry outweighs the allow for the same window and key.
    EXPECT_EQ(shell::check_builtin_command(table, "plugin:files|write", "main", true),
              "Command plugin:files|write not allowed by ACL");
}

TEST(ResolveGrants, Scopes) {
    auto table = shell::resolve_grants(fixture(), {{{"main"}, {}, {}, {"files:scoped-read", "files:home"}}});
    const auto& read = table.allowed.at("plugin:files|read");
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(read[0].scope.has_value());
    using Entries = std::vector<nlohmann::json>;
    // The entry refers to its scope by a key into command_scopes, which holds the /a path; "home"
    // adds no command entry, so read stays at one.
    EXPECT_EQ(table.command_scopes.at(*read[0].scope).allow, (Entries{{{"path", "/a"}}}));
    EXPECT_EQ(table.global_scopes.at("files").allow, (Entries{{{"path", "$HOME"}}}));
}

TEST(ResolveGrants, RemotePages) {
    // Each remote URL pattern yields its own entry, so one permission gives two entries here.
    auto table = shell::resolve_grants(fixture(), {{{"main"}, {}, {"https://a.example/*", "https://b.example/*"},
                                                    {"files:allow-read"}}});
    const auto& read = table.allowed.at("plugin:files|read");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].context.remote_url, "https://b.example/*");
    // A remote call must match an entry's URL pattern: b.example matches the second entry,
    // c.example matches neither.
    EXPECT_FALSE(shell::check_builtin_command(table, "plugin:files|read", "main", false, "https://b.example/x"));
    EXPECT_TRUE(shell::check_builtin_command(table, "plugin:files|read", "main", false, "https://c.example/x"));
    EXPECT_TRUE(shell::check_builtin_command(table, "plugin:files|read", "main", true));  // local pages are not remote
}

TEST(ResolveGrants, BadReferencesAreBuildDefects) {
    // A set that names itself, which resolution must refuse rather than expand.
    auto cyclic = fixture();
    cyclic["files"].sets["loop"] = {"loop", "", {"allow-read", "files:loop"}};
    struct Case {
        PermissionCatalogue catalogue;
        const char* reference;
    } cases[] = {
        {fixture(), "nothing:allow-read"},
        {fixture(), "files:allow-nothing"},
        {fixture(), "allow-read"},  // a grant must say which family
        {cyclic, "files:loop"},
    };
    // Each bad reference is granted alone to main, and resolving must throw std::invalid_argument:
    // unknown family, unknown permission, missing family prefix, or a cycle.
    for (const auto& c : cases) {
        std::vector<WindowGrant> grants{{{"main"}, {}, {}, {c.reference}}};
        EXPECT_THROW(shell::resolve_grants(c.catalogue, grants), std::invalid_argument) << c.reference;
    }
}

}  // namespace
