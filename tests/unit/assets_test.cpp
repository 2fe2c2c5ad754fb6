// The asset table (lookup, decompression, policy sources) and the core of its generator,
// brivel-embed (script hashes, inline scripts, replacements, shared streams).
#include "shell/core/assets.hpp"
#include "tools/embed/embed_core.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

namespace {

using brivel_embed::BundlePlan;
using brivel_embed::EmbedError;
using brivel_embed::SourceFile;

std::span<const std::uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string as_string(const shell::ByteBuffer& bytes) { return {bytes.begin(), bytes.end()}; }

BundlePlan plan_of(std::vector<SourceFile> files, const std::vector<SourceFile>& replacements = {}) {
    auto planned = brivel_embed::plan_bundle(std::move(files), replacements);
    if (auto* error = std::get_if<EmbedError>(&planned)) ADD_FAILURE() << error->message;
    return std::get<BundlePlan>(std::move(planned));
}

// A table made the way the build makes it: planned and compressed by the generator's own code.
class GeneratedTable {
public:
    explicit GeneratedTable(BundlePlan plan) : plan_(std::move(plan)) {
        for (const std::string& raw : plan_.contents) streams_.push_back(brivel_embed::brotli_compress(raw));
        for (const auto& entry : plan_.entries) files_.push_back({entry.key, as_bytes(streams_[entry.stream]), entry.raw_size});
        for (const std::string& hash : plan_.global_hashes) globals_.push_back(hash);
        for (const auto& page : plan_.page_hashes) {
            page_sources_.push_back(std::make_unique<std::vector<std::string_view>>(page.sources.begin(), page.sources.end()));
            pages_.push_back({page.html_key, *page_sources_.back()});
        }
        assets_ = shell::EmbeddedAssets(files_, globals_, pages_);
    }
    GeneratedTable(const GeneratedTable&) = delete;

    const shell::EmbeddedAssets& assets() const { return assets_; }
    const BundlePlan& plan() const { return plan_; }

private:
    BundlePlan plan_;
    std::vector<std::string> streams_;
    std::vector<shell::AssetFile> files_;
    std::vector<std::string_view> globals_;
    std::vector<std::unique_ptr<std::vector<std::string_view>>> page_sources_;
    std::vector<shell::PageHashes> pages_;
    shell::EmbeddedAssets assets_;
};

const std::string page = "<!DOCTYPE html><html><head><script type=\"module\">\nconsole.log(1);\n</script></head></html>";
const std::string page_script_hash = "'sha256-6ylx2nk61t31O3rHPzQZfJJkryyz5Ldd+rHtiDdohm0='";  // "\nconsole.log(1);\n"

// --- the table ---

TEST(EmbeddedAssets, FindsEveryKeyOfAnUnsortedTableAndNothingElse) {
    // Hand-made tables need not be sorted; the generated one is.
    const std::string a = "a", b = "b", c = "c";
    const shell::AssetFile files[] = {{"/z.js", as_bytes(a), 1}, {"/a.css", as_bytes(b), 1}, {"/m/index.html", as_bytes(c), 1}};
    shell::EmbeddedAssets assets(files, {}, {});
    for (const auto& file : files) {
        ASSERT_NE(assets.find(file.key), nullptr) << file.key;
        EXPECT_EQ(assets.find(file.key), &file);
    }
    for (std::string_view absent : {"", "/", "/z", "/z.jsx", "/A.css", "/m/", "z.js"}) {
        EXPECT_EQ(assets.find(absent), nullptr) << absent;
    }
    EXPECT_EQ(shell::EmbeddedAssets().find("/index.html"), nullptr);
}

TEST(EmbeddedAssets, GetDecompressesAndSharedStreamsGiveIdenticalBytes) {
    const std::string logo = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    GeneratedTable table(plan_of({{"/logo.svg", logo}, {"/logo-c85c.svg", logo}, {"/.lock", ""}, {"/index.html", page}}));
    EXPECT_EQ(table.plan().contents.size(), 3u);  // the two logos share one stream

    const auto* plain = table.assets().find("/logo.svg");
    const auto* tagged = table.assets().find("/logo-c85c.svg");
    ASSERT_TRUE(plain && tagged);
    EXPECT_EQ(plain->stored.data(), tagged->stored.data());
    EXPECT_EQ(as_string(*table.assets().get("/logo.svg")), logo);
    EXPECT_EQ(as_string(*table.assets().get("/logo-c85c.svg")), logo);
    EXPECT_EQ(as_string(*table.assets().get("/index.html")), page);

    auto lock = table.assets().get("/.lock");
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->empty());
    EXPECT_FALSE(table.assets().get("/missing"));
}

TEST(EmbeddedAssets, DamagedStreamsDoNotDecompress) {
    const std::string raw = "hello, hello, hello, hello";
    const std::string stream = brivel_embed::brotli_compress(raw);
    const std::string truncated = stream.substr(0, stream.size() / 2);
    const std::string garbage = "\xff\xff\xff\xff";
    struct Case {
        const char* name;
        const std::string& stored;
        std::size_t raw_size;
    };
    const Case cases[] = {
        {"size recorded too small", stream, raw.size() - 1},
        {"size recorded too large", stream, raw.size() + 1},
        {"truncated stream", truncated, raw.size()},
        {"not brotli", garbage, raw.size()},
        {"empty stream", std::string(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(shell::EmbeddedAssets::decompress({"/x", as_bytes(c.stored), c.raw_size})) << c.name;
    }
    EXPECT_EQ(as_string(*shell::EmbeddedAssets::decompress({"/x", as_bytes(stream), raw.size()})), raw);
}

TEST(EmbeddedAssets, CspHashesAreTheGlobalListThenThePagesOwn) {
    GeneratedTable table(plan_of({{"/index.html", page}, {"/b.js", "b"}, {"/a.js", "a"}, {"/other.html", "<p>"}}));
    const auto a = brivel_embed::script_hash_source("a");
    const auto b = brivel_embed::script_hash_source("b");
    EXPECT_EQ(table.assets().csp_hashes("/index.html"), (std::vector<std::string_view>{a, b, page_script_hash}));
    EXPECT_EQ(table.assets().csp_hashes("/other.html"), (std::vector<std::string_view>{a, b}));
}

// --- the generator's core ---

TEST(EmbedCore, HashesAreBase64Sha256PolicySources) {
    EXPECT_EQ(brivel_embed::script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(brivel_embed::script_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    EXPECT_EQ(brivel_embed::script_hash_source("abc").size(), 53u);

    const unsigned char foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
    const char* expected[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
    for (std::size_t n = 0; n <= 6; ++n) EXPECT_EQ(brivel_embed::base64({foobar, n}), expected[n]) << n;
}

TEST(EmbedCore, InlineScriptTextsAreExactlyTheInlineElementsBodies) {
    using Texts = std::vector<std::string_view>;
    struct Case {
        const char* name;
        std::string_view html;
        Texts texts;
    };
    const Case cases[] = {
        {"line breaks kept", "<script type=\"module\">\r\n  go();\n</script>", {"\r\n  go();\n"}},
        {"external scripts skipped", "<script src=\"/a.js\"></script><script>b()</script><script SRC=x></script>", {"b()"}},
        {"src only as a whole attribute name", "<script data-src=\"x\" srcset=y>c()</script>", {"c()"}},
        {"quoted '>' stays in the tag", "<script data-x='a>b' async>d()</script>", {"d()"}},
        {"tag names in any case", "<SCRIPT>e()</Script >", {"e()"}},
        {"other elements ignored", "<scripts>no</scripts><noscript>no</noscript><p>x</p>", {}},
        {"commented-out element ignored", "<!-- <script>no()</script> --><script>f()</script>", {"f()"}},
        {"empty element", "<script></script>", {""}},
        {"unterminated element ignored", "<script>g()</script><script>h()", {"g()"}},
        {"'<script' inside a script is text", "<script>s = '<script>';</script>", {"s = '<script>';"}},
    };
    for (const Case& c : cases) EXPECT_EQ(brivel_embed::inline_script_texts(c.html), c.texts) << c.name;
}

TEST(EmbedCore, PlanOrdersByKeyHashesScriptsAndSharesIdenticalFiles) {
    BundlePlan plan = plan_of({{"/z.js", "same"}, {"/index.html", page}, {"/a.js", "a"}, {"/copy.txt", "same"},
                               {"/notes.html", "<p>no scripts</p>"}, {"/x.json", "{}"}});
    std::vector<std::string> keys;
    for (const auto& entry : plan.entries) keys.push_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"/a.js", "/copy.txt", "/index.html", "/notes.html", "/x.json", "/z.js"}));
    EXPECT_EQ(plan.entries[1].stream, plan.entries[5].stream);
    EXPECT_EQ(plan.contents.size(), 5u);

    EXPECT_EQ(plan.global_hashes, (std::vector<std::string>{brivel_embed::script_hash_source("a"),
                                                            brivel_embed::script_hash_source("same")}));
    ASSERT_EQ(plan.page_hashes.size(), 1u);  // pages without inline scripts need no entry
    EXPECT_EQ(plan.page_hashes[0].html_key, "/index.html");
    EXPECT_EQ(plan.page_hashes[0].sources, std::vector<std::string>{page_script_hash});
}

TEST(EmbedCore, ReplacementIsStoredButHashesComeFromTheOriginal) {
    const std::string tampered = page.substr(0, page.find("1);")) + "2);\n</script></head></html>";
    GeneratedTable table(plan_of({{"/index.html", page}, {"/a.js", "a"}},
                                 {{"/index.html", tampered}, {"/a.js", "evil()"}}));
    EXPECT_EQ(as_string(*table.assets().get("/index.html")), tampered);
    EXPECT_EQ(as_string(*table.assets().get("/a.js")), "evil()");
    EXPECT_EQ(table.assets().csp_hashes("/index.html"),
              (std::vector<std::string_view>{brivel_embed::script_hash_source("a"), page_script_hash}));
}

TEST(EmbedCore, BadInputIsRefusedWithAReason) {
    struct Case {
        const char* name;
        std::vector<SourceFile> files, replacements;
        std::string_view message_part;
    };
    const Case cases[] = {
        {"empty build folder", {}, {}, "no files"},
        {"replacement of an absent key", {{"/index.html", page}}, {{"/index.htm", "x"}}, "/index.htm"},
        {"replacement given twice", {{"/a.js", "a"}}, {{"/a.js", "x"}, {"/a.js", "y"}}, "twice"},
        {"duplicate key", {{"/a.js", "a"}, {"/a.js", "b"}}, {}, "duplicate"},
    };
    for (const Case& c : cases) {
        auto planned = brivel_embed::plan_bundle(c.files, c.replacements);
        auto* error = std::get_if<EmbedError>(&planned);
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_NE(error->message.find(c.message_part), std::string::npos) << c.name << ": " << error->message;
    }
}

TEST(EmbedCore, FileNamesCannotBreakOutOfTheGeneratedLiterals) {
    BundlePlan plan = plan_of({{"/a\"b\\c\n.txt", "x"}});
    const std::size_t offsets[] = {0}, sizes[] = {1};
    const std::string source = brivel_embed::table_source(plan, offsets, sizes, 1);
    EXPECT_NE(source.find(R"({"/a\"b\\c\012.txt"sv, {brivel_asset_blob + 0, 1}, 1})"), std::string::npos) << source;

    const std::string assembly = brivel_embed::blob_assembly("/tmp/we\"ird\\dir/assets.bin", "00");
    EXPECT_NE(assembly.find(R"(.incbin "/tmp/we\"ird\\dir/assets.bin")"), std::string::npos) << assembly;
}

}  // namespace
