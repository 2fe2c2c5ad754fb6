// Serving the custom scheme from the asset table: which entry answers which address, the headers,
// the content types, the fallback log and the policy text.
#include "shell/core/asset_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using shell::AssetResponse;
using shell::serve_asset_request;

const std::string policy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'";
const std::string global_a = "'sha256-GLOBALaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa='";
const std::string global_b = "'sha256-GLOBALbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb='";
const std::string page_own = "'sha256-PAGEcccccccccccccccccccccccccccccccccccccccccc='";

std::string compress(std::string_view raw) {
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, raw.size(),
                                      reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

std::string body_of(const AssetResponse& r) { return {r.body.begin(), r.body.end()}; }

std::optional<std::string> header(const AssetResponse& r, std::string_view name) {
    for (const auto& [n, v] : r.headers) {
        if (n == name) return v;
    }
    return std::nullopt;
}

// A small table shaped like the real one, plus names that the path rules must reach.
class Table {
public:
    explicit Table(bool with_page = true) {
        if (with_page) add("/index.html", "<!DOCTYPE html><title>page</title>");
        add("/about.html", "<p>about</p>");
        add("/docs/index.html", "<p>docs</p>");
        add("/denoise.js", "registerProcessor('denoise', class {});");
        add("/app_bg.wasm", std::string("\0asm\1\0\0\0", 8));
        add("/style.css", "html{margin:0}");
        add("/fonts/jost-latin.woff2", "wOF2 jost");
        add("/fonts/Jost-OFL.txt", "SIL Open Font License");
        add("/icon.png", "\x89PNG");
        add("/data.json", "{}");
        add("/.lock", "");
        add("/caf\xC3\xA9.txt", "accented");
        add("/\xEF\xBF\xBDt\xEF\xBF\xBD.txt", "replaced");  // what "%E9t%E9" decodes to
        add("/100%.txt", "percent");
        add("/logo.svg", "<svg/>");
        files_.push_back({"/logo-c85cbcffe20b4b85.svg", files_.back().stored, files_.back().raw_size});  // one stream, two keys
        add("/other_bg.wasm", large('o'));
        add("/client_bg.wasm", large('c'));
        assets_ = shell::EmbeddedAssets(files_, globals_, pages_);
    }

    const shell::EmbeddedAssets& assets() const { return assets_; }
    std::string raw(std::string_view key) const { return raws_.at(std::string(key)); }

    // The size of a small client, and not one repeated byte, so that a stream decoded from the
    // wrong file could not pass for it.
    static std::string large(char tag) {
        std::string raw(64 * 1024 + 17, tag);
        for (std::size_t i = 0; i < raw.size(); i += 251) raw[i] = static_cast<char>(i / 251);
        return raw;
    }

private:
    void add(std::string key, std::string raw) {
        keys_.push_back(key);
        streams_.push_back(compress(raw));
        raws_[key] = raw;
        files_.push_back({keys_.back(), {reinterpret_cast<const std::uint8_t*>(streams_.back().data()), streams_.back().size()},
                          raw.size()});
    }

    std::deque<std::string> keys_, streams_;  // deque: stable addresses for the views below
    std::map<std::string, std::string> raws_;
    std::vector<shell::AssetFile> files_;
    std::vector<std::string_view> globals_{global_a, global_b};
    std::vector<std::string_view> page_sources_{page_own};
    std::vector<shell::PageHashes> pages_{{"/index.html", page_sources_}};
    shell::EmbeddedAssets assets_;
};

AssetResponse serve(const Table& table, std::string_view uri, std::vector<std::string>* log = nullptr) {
    return serve_asset_request(table.assets(), uri, policy, [log](std::string_view line) {
        if (log) log->emplace_back(line);
    });
}

TEST(AssetServer, EachAddressIsAnsweredByTheRightEntry) {
    const Table table;
    struct Case {
        std::string_view uri, served;
    };
    const Case cases[] = {
        // the page and its fallbacks
        {"brivel://localhost/", "/index.html"},
        {"brivel://localhost", "/index.html"},
        {"brivel://localhost/index.html", "/index.html"},
        {"brivel://localhost/settings", "/index.html"},
        {"brivel://localhost/about", "/about.html"},
        {"brivel://localhost/docs/", "/docs/index.html"},
        // query and fragment never take part
        {"brivel://localhost/denoise.js?v=1", "/denoise.js"},
        {"brivel://localhost/denoise.js#frag", "/denoise.js"},
        {"brivel://localhost/#frag", "/index.html"},
        {"brivel://localhost/denoise.js?x=/../style.css#y", "/denoise.js"},
        // escapes
        {"brivel://localhost/fonts/jost%2Dlatin.woff2", "/fonts/jost-latin.woff2"},
        {"brivel://localhost/fonts%2fjost-latin.woff2", "/fonts/jost-latin.woff2"},
        {"brivel://localhost/caf%C3%A9.txt", "/caf\xC3\xA9.txt"},
        {"brivel://localhost/%E9t%E9.txt", "/\xEF\xBF\xBDt\xEF\xBF\xBD.txt"},
        {"brivel://localhost/100%25.txt", "/100%.txt"},
        {"brivel://localhost/100%.txt", "/100%.txt"},
        {"brivel://localhost/%ff%fe%C3", "/index.html"},
        // the table is all there is: traversal only ever reaches the page
        {"brivel://localhost/../x", "/index.html"},
        {"brivel://localhost/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
        {"brivel://localhost/..%2F..%2Fetc%2Fpasswd", "/index.html"},
        {"brivel://localhost/fonts/../denoise.js", "/index.html"},
        // only our scheme and host name a file
        {"", "/index.html"},
        {"/denoise.js", "/index.html"},
        {"file:///etc/passwd", "/index.html"},
        {"https://localhost/denoise.js", "/index.html"},
        {"brivel://evil/denoise.js", "/index.html"},
        {"brivel://localhost.evil/denoise.js", "/index.html"},
        {"brivel://localhost:8080/denoise.js", "/index.html"},
        {"brivel://user@localhost/denoise.js", "/index.html"},
        {"BRIVEL://LocalHost/denoise.js", "/denoise.js"},
    };
    for (const Case& c : cases) {
        const AssetResponse r = serve(table, c.uri);
        EXPECT_EQ(r.status, 200) << c.uri;
        EXPECT_EQ(r.served_key, c.served) << c.uri;
        EXPECT_EQ(body_of(r), table.raw(c.served)) << c.uri;
    }
}

TEST(AssetServer, SharedStreamsAndEmptyFilesAnswerTheirBytes) {
    const Table table;
    EXPECT_EQ(serve(table, "brivel://localhost/logo.svg").body,
              serve(table, "brivel://localhost/logo-c85cbcffe20b4b85.svg").body);
    EXPECT_EQ(body_of(serve(table, "brivel://localhost/logo-c85cbcffe20b4b85.svg")), "<svg/>");

    const AssetResponse lock = serve(table, "brivel://localhost/.lock");
    EXPECT_EQ(lock.status, 200);
    EXPECT_EQ(lock.served_key, "/.lock");
    EXPECT_TRUE(lock.body.empty());
}

TEST(AssetServer, PolicyOnlyOnHtmlWithGlobalThenPageHashesAndOriginOnEveryAnswer) {
    const Table table;
    const AssetResponse page = serve(table, "brivel://localhost/");
    EXPECT_EQ(header(page, "Content-Security-Policy"),
              "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' " + global_a + " " + global_b + " " + page_own +
                  "; style-src 'self' 'unsafe-inline'");

    // Another page gets the global hashes only.
    EXPECT_EQ(header(serve(table, "brivel://localhost/about"), "Content-Security-Policy"),
              "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' " + global_a + " " + global_b +
                  "; style-src 'self' 'unsafe-inline'");

    for (std::string_view uri : {"brivel://localhost/denoise.js", "brivel://localhost/app_bg.wasm",
                                 "brivel://localhost/style.css", "brivel://localhost/.lock"}) {
        EXPECT_FALSE(header(serve(table, uri), "Content-Security-Policy")) << uri;
    }
    const Table without_page(false);
    for (const AssetResponse& r : {page, serve(table, "brivel://localhost/denoise.js"), serve(without_page, "brivel://localhost/x")}) {
        EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "brivel://localhost") << r.served_key;
    }
}

TEST(AssetServer, ContentTypeFollowsTheFileName) {
    const Table table;
    struct Case {
        std::string_view path, type;
    };
    const Case cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/denoise.js", "text/javascript"},
        {"/style.css", "text/css"},
        {"/logo.svg", "image/svg+xml"},
        {"/app_bg.wasm", "application/wasm"},
        {"/fonts/jost-latin.woff2", "font/woff2"},
        {"/fonts/Jost-OFL.txt", "text/plain; charset=utf-8"},
        {"/icon.png", "image/png"},
        {"/data.json", "application/json"},
        {"/.lock", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        const AssetResponse r = serve(table, "brivel://localhost" + std::string(c.path));
        EXPECT_EQ(r.served_key, c.path);
        EXPECT_EQ(r.content_type, c.type) << c.path;
    }
}

TEST(AssetServer, EachMissIsLoggedWithItsFallback) {
    const Table table;
    std::vector<std::string> log;
    serve(table, "brivel://localhost/settings", &log);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "/settings not found; fallback to /settings.html",
                       "/settings.html not found; fallback to /settings/index.html",
                       "/settings/index.html not found; fallback to /index.html",
                   }));

    log.clear();
    serve(table, "brivel://localhost/about", &log);
    EXPECT_EQ(log, std::vector<std::string>{"/about not found; fallback to /about.html"});

    log.clear();
    serve(table, "brivel://localhost/denoise.js?v=0.16.1", &log);
    EXPECT_TRUE(log.empty());

    // A missing logger is allowed.
    EXPECT_EQ(serve_asset_request(table.assets(), "brivel://localhost/settings", policy, nullptr).served_key, "/index.html");
}

// A log line as a failure message shows it: an over-long one (the fault itself) abbreviated, so a
// failing run does not print megabytes.
std::string shown(const std::string& line) {
    if (line.size() <= 1000) return line;
    return line.substr(0, 300) + "... (a line of " + std::to_string(line.size()) + " bytes)";
}

// A request for a huge unknown path must not make the log many times its size: each line quotes
// the path's first 200 bytes (never splitting a character) and how many bytes it left out.
TEST(AssetServer, LogLinesQuoteTheStartOfALongPath) {
    const Table table;
    struct Case {
        const char* name;
        std::string path;    // as requested, after the origin's "/"
        std::string quoted;  // what a line shows of the path, its "/" included
    };
    const std::string a199(199, 'a');
    std::string escaped;  // decoded before the cut: each "%41" counts as the one byte "A"
    for (int i = 0; i < 100000; ++i) escaped += "%41";
    const Case cases[] = {
        {"at the limit", a199, "/" + a199},
        {"one byte over", a199 + "bc", "/" + a199 + "...[2 more bytes]"},
        {"a megabyte", std::string(1 << 20, 'x'), "/" + std::string(199, 'x') + "...[1048377 more bytes]"},
        {"escapes", escaped, "/" + std::string(199, 'A') + "...[99801 more bytes]"},
        // "\xC3\xA9" is one character; the cut would fall inside it and moves before it.
        {"a character across the limit", std::string(198, 'e') + "\xC3\xA9\xC3\xA9",
         "/" + std::string(198, 'e') + "...[4 more bytes]"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        const AssetResponse r = serve(table, "brivel://localhost/" + c.path, &log);
        EXPECT_EQ(r.served_key, "/index.html") << c.name;
        const std::vector<std::string> expected{
            c.quoted + " not found; fallback to " + c.quoted + ".html",
            c.quoted + ".html not found; fallback to " + c.quoted + "/index.html",
            c.quoted + "/index.html not found; fallback to /index.html",
        };
        ASSERT_EQ(log.size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(shown(log[i]), expected[i]) << c.name << ", line " << i;
    }
}

TEST(AssetServer, WithoutThePageAnUnknownPathIsNotFound) {
    const Table table(false);
    std::vector<std::string> log;
    const AssetResponse r = serve(table, "brivel://localhost/nothing?q", &log);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(body_of(r), "asset not found: /nothing");
    EXPECT_TRUE(r.served_key.empty());
    EXPECT_FALSE(header(r, "Content-Security-Policy"));
    EXPECT_EQ(log.size(), 3u);
}

// Requests are answered on worker threads, several at once: every answer must be its own file whole.
TEST(AssetServer, ConcurrentRequestsGetTheirOwnFiles) {
    Table table;
    const std::string keys[] = {"/client_bg.wasm", "/other_bg.wasm"};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const std::string& key = keys[static_cast<std::size_t>(t + i) % 2];
                const AssetResponse r = serve_asset_request(table.assets(), "brivel://localhost" + key, policy, nullptr);
                if (r.status != 200 || body_of(r) != table.raw(key)) ++wrong;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(PolicyWithScriptHashes, AppendsToScriptSrcOnly) {
    using Hashes = std::vector<std::string_view>;
    struct Case {
        const char* name;
        std::string_view policy;
        Hashes hashes;
        std::string_view expected;
    };
    const Case cases[] = {
        {"appended in order", "default-src 'self'; script-src 'self'; img-src data:", {"'h1'", "'h2'"},
         "default-src 'self'; script-src 'self' 'h1' 'h2'; img-src data:"},
        {"last directive, loose spacing", "default-src 'self' ;  script-src  'self'  ", {"'h1'"},
         "default-src 'self'; script-src  'self' 'h1'"},
        {"already present once", "script-src 'self' 'h1'", {"'h1'", "'h2'", "'h2'"}, "script-src 'self' 'h1' 'h2'"},
        {"no script-src: default-src's sources are kept", "default-src 'self' https:; img-src *", {"'h1'"},
         "default-src 'self' https:; img-src *; script-src 'self' https: 'h1'"},
        {"no script restriction to narrow", "img-src *", {"'h1'"}, "img-src *"},
        {"no hashes", "script-src 'self';", {}, "script-src 'self';"},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::policy_with_script_hashes(c.policy, c.hashes), c.expected) << c.name;
}

}  // namespace
