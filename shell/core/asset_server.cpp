#include "shell/core/asset_server.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace shell {
namespace {

constexpr std::string_view page_key = "/index.html";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool iends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && iequals(text.substr(text.size() - suffix.size()), suffix);
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void append_replacement_character(std::string& out) { out += "\xEF\xBF\xBD"; }

// Invalid sequences become U+FFFD, one per maximal ill-formed subpart, as browsers and the Unicode
// recommendation do; a request must never fail just because its path is not valid UTF-8.
std::string utf8_lossy(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto lead = static_cast<unsigned char>(in[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char second_min = 0x80, second_max = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) second_min = 0xA0;  // overlong
            if (lead == 0xED) second_max = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) second_min = 0x90;  // overlong
            if (lead == 0xF4) second_max = 0x8F;  // beyond U+10FFFF
        }
        if (length == 0) {
            append_replacement_character(out);
            ++i;
            continue;
        }
        std::size_t valid = 1;
        while (valid < length && i + valid < in.size()) {
            const auto next = static_cast<unsigned char>(in[i + valid]);
            const unsigned char min = valid == 1 ? second_min : 0x80;
            const unsigned char max = valid == 1 ? second_max : 0xBF;
            if (next < min || next > max) break;
            ++valid;
        }
        if (valid == length) {
            out.append(in.substr(i, length));
        } else {
            append_replacement_character(out);
        }
        i += valid;
    }
    return out;
}

// Malformed escapes ("%", "%4", "%zz") stay as they are.
std::string percent_decode_lossy(std::string_view in) {
    std::string bytes;
    bytes.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size()) {
            const int high = hex_value(in[i + 1]);
            const int low = hex_value(in[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        bytes += in[i];
    }
    return utf8_lossy(bytes);
}

// The path of a request of our own origin, or empty: any other scheme, host, port or user part
// must never select a file, so it falls through to the page like an unknown path.
std::string_view request_path(std::string_view uri) {
    uri = uri.substr(0, uri.find_first_of("?#"));
    if (uri.size() < asset_origin.size() || !iequals(uri.substr(0, asset_origin.size()), asset_origin)) return {};
    std::string_view rest = uri.substr(asset_origin.size());
    if (!rest.empty() && rest.front() != '/') return {};
    return rest;
}

std::string table_key(std::string_view uri) {
    std::string_view path = request_path(uri);
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string decoded = percent_decode_lossy(path);
    std::string_view rest = decoded;
    if (rest.empty()) {
        rest = "index.html";
    } else if (rest.front() == '/') {
        rest.remove_prefix(1);
    }
    std::string key = "/";
    key += rest;
    return key;
}

std::string_view content_type_for(std::string_view key) {
    struct Type {
        std::string_view suffix, type;
    };
    static constexpr std::array<Type, 11> types{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".wasm", "application/wasm"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".json", "application/json"},
    }};
    // Only the last path segment counts, and a dot-file such as "/.lock" has a name, not an extension.
    std::string_view name = key.substr(key.rfind('/') + 1);
    for (const Type& t : types) {
        if (name.size() > t.suffix.size() && iends_with(name, t.suffix)) return t.type;
    }
    return "application/octet-stream";
}

// How much of a requested path a log line quotes: enough to recognise any real path, while a
// request for a huge one cannot make the log many times its own size.
constexpr std::size_t max_quoted_bytes = 200;

// The path as a log line shows it: whole up to the limit, else its start (never ending inside a
// UTF-8 sequence) and how many bytes were left out.
std::string quoted_path(std::string_view path) {
    if (path.size() <= max_quoted_bytes) return std::string(path);
    std::size_t cut = max_quoted_bytes;
    while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) --cut;
    std::string out(path.substr(0, cut));
    out += "...[";
    out += std::to_string(path.size() - cut);
    out += " more bytes]";
    return out;
}

AssetResponse plain_answer(int status, std::string_view message) {
    AssetResponse response;
    response.status = status;
    response.content_type = "text/plain; charset=utf-8";
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(asset_origin));
    response.body.assign(message.begin(), message.end());
    return response;
}

}  // namespace

AssetResponse serve_asset_request(const EmbeddedAssets& assets, std::string_view uri, std::string_view policy,
                                  const std::function<void(std::string_view)>& log) {
    const std::string key = table_key(uri);
    const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", std::string(page_key)};
    // A candidate as the log names it: the requested part quoted, the added ending whole.
    auto logged = [&](std::size_t i) {
        return i + 1 == candidates.size() ? std::string(page_key) : quoted_path(key) + candidates[i].substr(key.size());
    };

    const AssetFile* file = nullptr;
    for (std::size_t i = 0; i < candidates.size() && !file; ++i) {
        file = assets.find(candidates[i]);
        if (!file && i + 1 < candidates.size() && log) log(logged(i) + " not found; fallback to " + logged(i + 1));
    }
    if (!file) return plain_answer(404, "asset not found: " + key);

    // The table is the cache: holding 12 MB of decoded assets for the life of the process would
    // cost more than decoding the few requests a page makes.
    std::optional<ByteBuffer> body = EmbeddedAssets::decompress(*file);
    if (!body) return plain_answer(500, "asset could not be decompressed: " + std::string(file->key));

    AssetResponse response;
    response.served_key = std::string(file->key);
    response.content_type = std::string(content_type_for(file->key));
    // The policy follows the type the browser will treat the answer as, so no HTML goes out without it.
    if (response.content_type.starts_with("text/html") && !policy.empty()) {
        response.headers.emplace_back("Content-Security-Policy",
                                      policy_with_script_hashes(policy, assets.csp_hashes(file->key)));
    }
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(asset_origin));
    response.body = std::move(*body);
    return response;
}

std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string_view>& hashes) {
    if (hashes.empty()) return std::string(policy);

    struct Directive {
        std::string_view name;
        std::string text;
    };
    std::vector<Directive> directives;
    for (std::size_t start = 0; start <= policy.size();) {
        std::size_t end = std::min(policy.find(';', start), policy.size());
        std::string_view text = trim(policy.substr(start, end - start));
        if (!text.empty()) {
            std::string_view name = text.substr(0, std::find_if(text.begin(), text.end(), is_space) - text.begin());
            directives.push_back({name, std::string(text)});
        }
        start = end + 1;
    }

    auto has_source = [](std::string_view directive, std::string_view source) {
        for (std::size_t pos = 0; pos < directive.size();) {
            while (pos < directive.size() && is_space(directive[pos])) ++pos;
            std::size_t end = pos;
            while (end < directive.size() && !is_space(directive[end])) ++end;
            if (directive.substr(pos, end - pos) == source) return true;
            pos = end;
        }
        return false;
    };
    auto append_sources = [&](std::string& directive) {
        for (std::string_view hash : hashes) {
            if (has_source(directive, hash)) continue;
            directive += ' ';
            directive += hash;
        }
    };

    auto named = [&](std::string_view name) {
        return std::find_if(directives.begin(), directives.end(),
                            [&](const Directive& d) { return iequals(d.name, name); });
    };
    if (auto script = named("script-src"); script != directives.end()) {
        append_sources(script->text);
    } else if (auto fallback = named("default-src"); fallback != directives.end()) {
        // Without "script-src", scripts follow "default-src"; a new "script-src" must keep those
        // sources or the hashes would take away what the policy already allowed.
        std::string text = "script-src" + fallback->text.substr(fallback->name.size());
        append_sources(text);
        directives.push_back({"script-src", std::move(text)});
    }
    // With neither directive, scripts are unrestricted and the hashes would only narrow that.

    std::string out;
    for (const Directive& d : directives) {
        if (!out.empty()) out += "; ";
        out += d.text;
    }
    return out;
}

}  // namespace shell
