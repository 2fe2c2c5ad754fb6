// Which built-in shell commands the pages may call: the catalogue of permissions that the shell's
// command families and services define, the per-window grants, and the table the grants resolve to.
// Application commands are not covered here; they reach the program's own dispatcher.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Scope entries are opaque to the shell: the service that owns them decides what they mean.
struct ScopeEntries {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;

    bool empty() const { return allow.empty() && deny.empty(); }
    bool operator==(const ScopeEntries&) const = default;
};

struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    ScopeEntries scope;
};

// A named list of members. A member is either a bare identifier of the same family (a permission
// or a set) or a qualified reference "family:identifier" into another family.
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct PermissionFamily {
    PermissionSet default_set{"default", "", {}};
    std::map<std::string, Permission, std::less<>> permissions;
    std::map<std::string, PermissionSet, std::less<>> sets;  // named sets besides the default one
};

// Family name -> family. Built-in families are named "core:<name>"; "core" alone groups their defaults.
using PermissionCatalogue = std::map<std::string, PermissionFamily, std::less<>>;

// What one window's pages are given: qualified references ("core:default", "core:window:allow-close").
struct WindowGrant {
    std::vector<std::string> windows;   // label globs
    std::vector<std::string> webviews;  // label globs
    // Address globs of remote pages the grant covers; empty means the application's own pages only.
    std::vector<std::string> remote_urls;
    std::vector<std::string> permissions;
};

// Where a calling page must come from: the application's own pages (no pattern) or a remote
// address matching the pattern.
struct ExecutionContext {
    std::optional<std::string> remote_url;

    bool local() const { return !remote_url.has_value(); }
    bool operator==(const ExecutionContext&) const = default;
};

struct ResolvedEntry {
    ExecutionContext context;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::optional<std::uint64_t> scope;  // key into PermissionTable::command_scopes

    bool operator==(const ResolvedEntry&) const = default;
};

using CommandEntries = std::map<std::string, std::vector<ResolvedEntry>, std::less<>>;

struct PermissionTable {
    CommandEntries allowed;  // command key -> entries, in byte order of the key
    CommandEntries denied;
    std::map<std::uint64_t, ScopeEntries> command_scopes;
    std::map<std::string, ScopeEntries, std::less<>> global_scopes;  // by family name
    bool app_commands = false;  // whether the application's own commands are checked too
};

// "plugin:" + family + "|" + command, where a built-in family drops its "core:" prefix.
std::string command_key(std::string_view family, std::string_view command);

// Expands the grants in order into the table. Every default or named set is expanded into its
// members; an entry is appended per command and per context, and duplicates are kept because they
// change no decision. Throws std::invalid_argument naming the reference when a grant or set refers
// to a family, set or permission the catalogue lacks, or when sets refer to each other in a cycle:
// the grants are fixed when the program is built, so this is a build defect, not a run-time input.
PermissionTable resolve_grants(const PermissionCatalogue& catalogue, const std::vector<WindowGrant>& grants);

// "*" matches any run of characters (also none), "?" exactly one; everything else matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

// None when the page of the window may call the built-in command, else the refusal text
// "Command <key> not allowed by ACL". A denying entry wins over any allowing one. `page_url` is
// only consulted for a remote page, against entries granted to remote addresses.
std::optional<std::string> check_builtin_command(const PermissionTable& table, std::string_view key,
                                                 std::string_view window_label, bool local_page,
                                                 std::string_view page_url = {});

}  // namespace shell
