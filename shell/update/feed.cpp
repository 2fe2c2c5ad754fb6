#include "shell/update/feed.hpp"

#include "shell/core/text_replace.hpp"
#include "shell/update/limits.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>

namespace shell::update {
namespace {

using R = Result<std::optional<UpdateDescription>>;

bool digits(std::string_view s, std::size_t from, std::size_t count) {
    if (from + count > s.size()) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

int number(std::string_view s, std::size_t from, std::size_t count) {
    int n = 0;
    for (std::size_t i = from; i < from + count; ++i) n = n * 10 + (s[i] - '0');
    return n;
}

// The percent-encoded form of "{{name}}", hex digits in either case.
void replace_encoded(std::string& text, std::string_view name, std::string_view with) {
    for (std::size_t at = 0; (at = text.find('%', at)) != std::string::npos;) {
        auto matches = [&](std::size_t pos, std::string_view brace) {
            return pos + 3 <= text.size() && text[pos] == '%' && text[pos + 1] == '7' &&
                   std::toupper(static_cast<unsigned char>(text[pos + 2])) == brace[0];
        };
        std::size_t p = at;
        bool ok = matches(p, "B") && matches(p + 3, "B") && text.compare(p + 6, name.size(), name) == 0 &&
                  matches(p + 6 + name.size(), "D") && matches(p + 9 + name.size(), "D");
        if (ok) {
            text.replace(at, 12 + name.size(), with);
            at += with.size();
        } else {
            ++at;
        }
    }
}

const std::string* text_member(const nlohmann::json& object, const char* name, bool& wrong_type) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return nullptr;
    if (!it->is_string()) {
        wrong_type = true;
        return nullptr;
    }
    return it->get_ptr<const std::string*>();
}

}  // namespace

std::string_view build_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "unknown";
#endif
}

std::vector<std::string> platform_keys(const Installation& installation) {
    std::string base = installation.target + "-" + installation.arch;
    if (installation.package_kind.empty() || installation.package_kind == "unknown") return {base};
    return {base + "-" + installation.package_kind, base};
}

std::string fill_placeholders(std::string_view endpoint, const Installation& installation) {
    std::string url(endpoint);
    const std::array<std::pair<std::string_view, std::string>, 4> values{{
        {"current_version", installation.version.to_string()},
        {"target", installation.target},
        {"arch", installation.arch},
        {"bundle_type", installation.package_kind},
    }};
    for (const auto& [name, value] : values) {
        replace_all(url, "{{" + std::string(name) + "}}", value);
        replace_encoded(url, name, value);
    }
    return url;
}

bool is_rfc3339(std::string_view s) {
    // full-date "T" partial-time time-offset; "t"/"z" and a blank for "T" are allowed too.
    if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2))
        return false;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
    if (!digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2)) return false;
    int year = number(s, 0, 4), month = number(s, 5, 2), day = number(s, 8, 2);
    int hour = number(s, 11, 2), minute = number(s, 14, 2), second = number(s, 17, 2);
    static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1]) return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return false;
    if (hour > 23 || minute > 59 || second > 60) return false;
    std::size_t i = 19;
    if (i < s.size() && s[i] == '.') {
        std::size_t start = ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        if (i == start) return false;
    }
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) return i + 1 == s.size();
    if (i + 6 != s.size() || (s[i] != '+' && s[i] != '-') || !digits(s, i + 1, 2) || s[i + 3] != ':' ||
        !digits(s, i + 4, 2))
        return false;
    return number(s, i + 1, 2) <= 23 && number(s, i + 4, 2) <= 59;
}

R read_feed(std::string_view body, const Installation& installation) {
    if (body.size() > feed_max_bytes) return R::failure("the feed is too large");
    bool too_deep = false;
    auto document = nlohmann::json::parse(
        body,
        [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > feed_max_depth) too_deep = true;
            return !too_deep;
        },
        false);
    if (too_deep) return R::failure("the feed nests too deeply");
    if (document.is_discarded() || !document.is_object()) return R::failure("the feed is not a JSON object");

    bool wrong_type = false;
    const std::string* version_text = text_member(document, "version", wrong_type);
    if (!version_text && !wrong_type) version_text = text_member(document, "name", wrong_type);
    const std::string* notes = text_member(document, "notes", wrong_type);
    const std::string* pub_date = text_member(document, "pub_date", wrong_type);
    if (wrong_type) return R::failure("a feed member has the wrong type");
    if (!version_text) return R::failure("the feed names no version");
    auto version = Semver::parse(*version_text);
    if (!version) return R::failure("the feed's version is not a semantic version");
    if (pub_date && !is_rfc3339(*pub_date)) return R::failure("the feed's pub_date is not an RFC 3339 date");

    // Every platform entry must be well-formed, not only ours: a document with broken parts is not
    // trusted in its other parts either.
    auto platforms = document.find("platforms");
    bool has_platforms = platforms != document.end() && !platforms->is_null();
    if (has_platforms) {
        if (!platforms->is_object()) return R::failure("the feed's platforms are not an object");
        for (const auto& [key, entry] : platforms->items()) {
            if (!entry.is_object()) return R::failure("the platform entry " + key + " is not an object");
            bool bad = false;
            auto* u = text_member(entry, "url", bad);
            auto* s = text_member(entry, "signature", bad);
            if (bad || !u || !s) return R::failure("the platform entry " + key + " lacks its url or signature");
        }
    }
    const std::string* url = nullptr;
    const std::string* signature = nullptr;
    if (!has_platforms) {
        url = text_member(document, "url", wrong_type);
        signature = text_member(document, "signature", wrong_type);
        if (wrong_type) return R::failure("the feed's url or signature is not a text");
    }

    // Only a newer release counts; an equal or lower one is never offered.
    if (compare(*version, installation.version) <= 0) return std::optional<UpdateDescription>{};

    if (has_platforms) {
        for (const auto& key : platform_keys(installation)) {
            auto entry = platforms->find(key);
            if (entry == platforms->end()) continue;
            url = entry->at("url").get_ptr<const std::string*>();
            signature = entry->at("signature").get_ptr<const std::string*>();
            break;
        }
        if (!url) return R::failure("the feed has no package for this system");
    } else if (!url || !signature) {
        return R::failure("the feed has no package url and signature");
    }

    UpdateDescription update{
        .version = version->to_string(),
        .current_version = installation.version.to_string(),
        .download_url = *url,
        .signature = *signature,
        .notes = notes ? std::optional(*notes) : std::nullopt,
        .pub_date = pub_date ? std::optional(*pub_date) : std::nullopt,
    };
    return std::optional(std::move(update));
}

}  // namespace shell::update
