/*
 * Flattens the per-window grants into a lookup table at start-up and answers, per call, whether a
 * page may run a built-in command. resolve_grants feeds each grant to a Resolver, which walks
 * every reference through the catalogue, expands sets recursively into their permissions and
 * appends one entry per command and page context to the allowed or denied list, then hands over
 * the table. check_builtin_command later looks a command key up in both lists, matching each
 * entry's context and label globs with glob_match.
 */
#include "shell/core/permissions.hpp"

#include <algorithm>
#include <stdexcept>

namespace shell {
namespace {

// command_key strips this from family names, so "core:window" and a family named "window" give the
// same keys.
constexpr std::string_view builtin_prefix = "core:";

struct Reference {
    std::string_view family;
    std::string_view identifier;
};

// Family names themselves contain ":" ("core:window"), so the identifier is what follows the last one.
std::optional<Reference> split_reference(std::string_view reference) {
    // "core:window:allow-close" splits into family "core:window" and identifier "allow-close";
    // "core:default" into family "core" and "default". A trailing colon leaves an empty
    // identifier.
    auto colon = reference.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return Reference{reference.substr(0, colon), reference.substr(colon + 1)};
}

// Holds the table under construction, the stack of sets being expanded and the next scope id; one
// resolver serves one resolve_grants call.
class Resolver {
public:
    explicit Resolver(const PermissionCatalogue& catalogue) : catalogue_(catalogue) {}

    void add_grant(const WindowGrant& grant) {
        for (const auto& reference : grant.permissions) {
            auto ref = split_reference(reference);
            if (!ref) throw std::invalid_argument("permission reference \"" + reference + "\" names no family");
            add(*ref, grant);
        }
    }

    // Moves the table out, so it is called once, after the last add_grant.
    PermissionTable take() { return std::move(table_); }

private:
    void add(Reference ref, const WindowGrant& grant) {
        auto family = catalogue_.find(ref.family);
        if (family == catalogue_.end())
            throw std::invalid_argument("unknown permission family \"" + std::string(ref.family) + "\"");
        // The default set is tried first, so a named set or permission with the default set's
        // identifier is never reached by reference.
        if (ref.identifier == family->second.default_set.identifier) {
            add_set(ref, family->second.default_set, grant);
        } else if (auto set = family->second.sets.find(ref.identifier); set != family->second.sets.end()) {
            add_set(ref, set->second, grant);
        } else if (auto permission = family->second.permissions.find(ref.identifier);
                   permission != family->second.permissions.end()) {
            add_permission(ref.family, permission->second, grant);
        } else {
            throw std::invalid_argument("unknown permission \"" + std::string(ref.family) + ":" +
                                        std::string(ref.identifier) + "\"");
        }
    }

    void add_set(Reference ref, const PermissionSet& set, const WindowGrant& grant) {
        std::string name = std::string(ref.family) + ":" + std::string(ref.identifier);
        // Only sets on the current expansion path are checked: a set reached twice along separate
        // paths is expanded twice (duplicate entries, harmless), while a -> b -> a throws when a
        // is met the second time.
        if (std::find(expanding_.begin(), expanding_.end(), name) != expanding_.end())
            throw std::invalid_argument("permission set \"" + name + "\" contains itself");
        expanding_.push_back(name);
        for (const auto& member : set.permissions) {
            // A bare member belongs to the set's own family.
            auto qualified = split_reference(member);
            // A bare "allow-close" in a set of "core:window" becomes core:window:allow-close; a
            // member with a colon is looked up in the family it names.
            add(qualified ? *qualified : Reference{ref.family, member}, grant);
        }
        expanding_.pop_back();
    }

    void add_permission(std::string_view family, const Permission& permission, const WindowGrant& grant) {
        bool names_commands = !permission.commands_allow.empty() || !permission.commands_deny.empty();
        std::optional<std::uint64_t> scope;
        // A scope on a permission that names commands is stored apart under an id its entries
        // carry, so it applies only to those commands; a scope on a permission without commands
        // merges into the family's global scope, accumulating over every grant that reaches it.
        if (!permission.scope.empty()) {
            if (names_commands) {
                // Ids start at 1 and grow per scoped permission met, so the same permission
                // reached twice gets two ids.
                scope = next_scope_++;
                table_.command_scopes.emplace(*scope, permission.scope);
            } else {
                // Keyed by the full family name, "core:" kept, unlike command keys.
                auto& global = table_.global_scopes[std::string(family)];
                global.allow.insert(global.allow.end(), permission.scope.allow.begin(), permission.scope.allow.end());
                global.deny.insert(global.deny.end(), permission.scope.deny.begin(), permission.scope.deny.end());
            }
        }
        append(table_.allowed, family, permission.commands_allow, grant, scope);
        append(table_.denied, family, permission.commands_deny, grant, scope);
    }

    static void append(CommandEntries& entries, std::string_view family, const std::vector<std::string>& commands,
                       const WindowGrant& grant, std::optional<std::uint64_t> scope) {
        for (const auto& command : commands) {
            auto& list = entries[command_key(family, command)];
            // No remote addresses gives one local entry; otherwise one entry per address and none
            // local, so such a grant does not cover the application's own pages.
            if (grant.remote_urls.empty()) {
                list.push_back({ExecutionContext{}, grant.windows, grant.webviews, scope});
            } else {
                for (const auto& url : grant.remote_urls)
                    list.push_back({ExecutionContext{url}, grant.windows, grant.webviews, scope});
            }
        }
    }

    const PermissionCatalogue& catalogue_;
    PermissionTable table_;
    std::vector<std::string> expanding_;  // sets being expanded, outermost first
    std::uint64_t next_scope_ = 1;
};

bool admits(const ResolvedEntry& entry, std::string_view window_label, bool local_page, std::string_view page_url) {
    // A local entry never admits a remote page, nor a remote entry a local one.
    if (entry.context.local() != local_page) return false;
    // remote_url is set whenever the entry is not local, so the dereference holds once the first
    // test passed.
    if (!local_page && !glob_match(*entry.context.remote_url, page_url)) return false;
    auto matches = [&](const std::string& pattern) { return glob_match(pattern, window_label); };
    // Every window holds exactly one web view, and it carries the window's label.
    return std::any_of(entry.windows.begin(), entry.windows.end(), matches) ||
           std::any_of(entry.webviews.begin(), entry.webviews.end(), matches);
}

bool any_admits(const CommandEntries& entries, std::string_view key, std::string_view window_label, bool local_page,
                std::string_view page_url) {
    auto found = entries.find(key);
    // A key with no entries admits nobody.
    if (found == entries.end()) return false;
    return std::any_of(found->second.begin(), found->second.end(), [&](const ResolvedEntry& entry) {
        return admits(entry, window_label, local_page, page_url);
    });
}

}  // namespace

std::string command_key(std::string_view family, std::string_view command) {
    // ("core:window", "close") gives "plugin:window|close"; ("fs", "read") gives "plugin:fs|read".
    if (family.starts_with(builtin_prefix)) family.remove_prefix(builtin_prefix.size());
    std::string key = "plugin:";
    key.append(family).append("|").append(command);
    return key;
}

PermissionTable resolve_grants(const PermissionCatalogue& catalogue, const std::vector<WindowGrant>& grants) {
    Resolver resolver(catalogue);
    for (const auto& grant : grants) resolver.add_grant(grant);
    return resolver.take();
}

// Greedy with one backtrack point: on a mismatch, let the latest "*" swallow one more character.
// Linear in practice and never recursive, whatever the pattern. "?" is one byte: labels are ASCII.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    // Trace of "a*c" on "abbc": "a" matches; "*" sets star 1, resume 1; "c" fails on "b", so t
    // becomes 2, then fails again and t becomes 3; "c" matches, and p ends at 3, the pattern's
    // size: a match. An empty pattern matches only empty text.
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::optional<std::string> check_builtin_command(const PermissionTable& table, std::string_view key,
                                                 std::string_view window_label, bool local_page,
                                                 std::string_view page_url) {
    // Deny is tested first and wins; a key with no admitting allow entry is refused as well, so
    // refusal is the default.
    bool allowed = !any_admits(table.denied, key, window_label, local_page, page_url) &&
                   any_admits(table.allowed, key, window_label, local_page, page_url);
    if (allowed) return std::nullopt;
    std::string refusal = "Command ";
    refusal.append(key).append(" not allowed by ACL");
    return refusal;
}

}  // namespace shell
