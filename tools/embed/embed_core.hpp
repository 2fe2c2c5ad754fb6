// The core of brivel-embed, free of file-system access so that it can be tested on its own: from
// the files of a front-end build to the asset table's contents, its script hashes and the
// generated sources. Header-only because both the tool and the unit tests compile it.
#pragma once

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brivel_embed {

// The brotli settings every stored stream is made with; the shell's decoder relies on the window.
inline constexpr int brotli_quality = 11;
inline constexpr int brotli_window_bits = 22;

struct SourceFile {
    std::string key;    // "/index.html": the path below the build folder with a leading "/"
    std::string bytes;
};

struct EmbedError {
    std::string message;
};

struct PlannedEntry {
    std::string key;
    std::size_t stream = 0;  // index into BundlePlan::contents
    std::size_t raw_size = 0;
};

struct PageSources {
    std::string html_key;
    std::vector<std::string> sources;
};

// What the table will hold, before compression.
struct BundlePlan {
    std::vector<PlannedEntry> entries;         // ordered by key
    std::vector<std::string> contents;         // raw bytes of each stored stream; identical files share one
    std::vector<std::string> global_hashes;    // one per ".js" file, ordered by key
    std::vector<PageSources> page_hashes;      // HTML pages that have inline scripts, ordered by key
};

namespace detail {

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool istarts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

inline bool iequals(std::string_view a, std::string_view b) { return a.size() == b.size() && istarts_with(a, b); }

inline std::size_t ifind(std::string_view text, std::string_view needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (istarts_with(text.substr(i), needle)) return i;
    }
    return std::string_view::npos;
}

inline bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Escapes `text` for a double-quoted C++ or assembler string: file names come from outside and
// must never end a literal early or smuggle in code.
inline std::string quoted(std::string_view text) {
    static constexpr char digits[] = "01234567";
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += '\\';
            out += digits[(byte >> 6) & 7];
            out += digits[(byte >> 3) & 7];
            out += digits[byte & 7];
        }
    }
    out += '"';
    return out;
}

inline bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace detail

// Standard Base64 with padding.
inline std::string base64(std::span<const unsigned char> bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

inline std::array<unsigned char, 32> sha256(std::string_view bytes) {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

inline std::string sha256_hex(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : sha256(bytes)) {
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

// The policy source that allows a script whose text is exactly `bytes`: "'sha256-<Base64>'".
inline std::string script_hash_source(std::string_view bytes) {
    return "'sha256-" + base64(sha256(bytes)) + "'";
}

// The text of every script element without a "src" attribute: every character between the ">" of
// the opening tag and "</script", exactly as the browser hashes it. Commented-out elements never
// run and are skipped; an element left open at the end of the document is ignored.
inline std::vector<std::string_view> inline_script_texts(std::string_view html) {
    using namespace detail;
    std::vector<std::string_view> texts;
    std::size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        if (html.substr(pos, 4) == "<!--") {
            const std::size_t end = html.find("-->", pos + 4);
            if (end == std::string_view::npos) break;
            pos = end + 3;
            continue;
        }
        const std::size_t after_name = pos + 7;
        if (!istarts_with(html.substr(pos), "<script") ||
            (after_name < html.size() && !is_html_space(html[after_name]) && html[after_name] != '>' &&
             html[after_name] != '/')) {
            ++pos;
            continue;
        }
        // Attributes, up to the ">" that is not inside a quoted value.
        std::size_t i = after_name;
        bool has_src = false;
        while (i < html.size() && html[i] != '>') {
            if (is_html_space(html[i]) || html[i] == '/') {
                ++i;
                continue;
            }
            const std::size_t name_start = i;
            while (i < html.size() && !is_html_space(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
            if (i == name_start) ++i;  // a stray "=": skip it
            if (iequals(html.substr(name_start, i - name_start), "src")) has_src = true;
            while (i < html.size() && is_html_space(html[i])) ++i;
            if (i < html.size() && html[i] == '=') {
                ++i;
                while (i < html.size() && is_html_space(html[i])) ++i;
                if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                    const std::size_t close = html.find(html[i], i + 1);
                    i = close == std::string_view::npos ? html.size() : close + 1;
                } else {
                    while (i < html.size() && !is_html_space(html[i]) && html[i] != '>') ++i;
                }
            }
        }
        if (i >= html.size()) break;
        const std::size_t text_start = i + 1;
        const std::size_t text_end = ifind(html, "</script", text_start);
        if (text_end == std::string_view::npos) break;
        if (!has_src) texts.push_back(html.substr(text_start, text_end - text_start));
        pos = text_end + 8;
    }
    return texts;
}

// Orders the files, computes every hash from the files as they are, then puts each replacement's
// bytes under its key (so a test fixture can carry a page that no longer matches its hash), and
// lets identical contents share one stream.
inline std::variant<BundlePlan, EmbedError> plan_bundle(std::vector<SourceFile> files,
                                                        const std::vector<SourceFile>& replacements) {
    using detail::ends_with;
    if (files.empty()) return EmbedError{"the front-end build folder holds no files"};
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].key.empty() || files[i].key.front() != '/') return EmbedError{"bad key: " + files[i].key};
        if (i > 0 && files[i].key == files[i - 1].key) return EmbedError{"duplicate key: " + files[i].key};
    }

    BundlePlan plan;
    for (const SourceFile& file : files) {
        if (ends_with(file.key, ".js")) plan.global_hashes.push_back(script_hash_source(file.bytes));
        if (ends_with(file.key, ".html")) {
            PageSources page{file.key, {}};
            for (std::string_view text : inline_script_texts(file.bytes)) page.sources.push_back(script_hash_source(text));
            if (!page.sources.empty()) plan.page_hashes.push_back(std::move(page));
        }
    }

    std::vector<bool> replaced(files.size(), false);
    for (const SourceFile& replacement : replacements) {
        auto it = std::lower_bound(files.begin(), files.end(), replacement.key,
                                   [](const SourceFile& f, const std::string& key) { return f.key < key; });
        if (it == files.end() || it->key != replacement.key) {
            return EmbedError{"replacement key is not in the build folder: " + replacement.key};
        }
        const auto index = static_cast<std::size_t>(it - files.begin());
        if (replaced[index]) return EmbedError{"replacement key given twice: " + replacement.key};
        replaced[index] = true;
        it->bytes = replacement.bytes;
    }

    std::map<std::string_view, std::size_t> stream_of;
    std::vector<std::size_t> first_file_of_stream;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto [it, fresh] = stream_of.try_emplace(files[i].bytes, first_file_of_stream.size());
        if (fresh) first_file_of_stream.push_back(i);
        plan.entries.push_back({files[i].key, it->second, files[i].bytes.size()});
    }
    stream_of.clear();  // it views the bytes that are moved out next
    for (std::size_t index : first_file_of_stream) plan.contents.push_back(std::move(files[index].bytes));
    return plan;
}

// One brotli stream with the table's fixed settings.
inline std::string brotli_compress(std::string_view raw) {
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()), '\0');
    if (out.empty()) out.resize(16);  // the bound is 0 only when it would overflow
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(brotli_quality, brotli_window_bits, BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        return {};
    }
    out.resize(size);
    return out;
}

// The name under which the assembly file exports the blob; hidden, so it never leaves the program.
inline constexpr std::string_view blob_symbol = "brivel_asset_blob";

// The assembly file that pulls the blob in. Its text carries the blob's digest so that it changes,
// and gets assembled again, whenever the blob does: assembler dependency files do not list
// ".incbin" inputs.
inline std::string blob_assembly(std::string_view blob_path, std::string_view blob_digest) {
    const std::string symbol(blob_symbol);
    std::string out;
    out += "/* Generated by brivel-embed; do not edit. Blob sha256 " + std::string(blob_digest) + " */\n";
    out += "    .section .rodata." + symbol + ",\"a\",@progbits\n";
    out += "    .globl " + symbol + "\n";
    out += "    .hidden " + symbol + "\n";
    out += "    .type " + symbol + ", @object\n";
    out += "    .balign 16\n";
    out += symbol + ":\n";
    out += "    .incbin " + detail::quoted(blob_path) + "\n";
    out += "    .size " + symbol + ", . - " + symbol + "\n";
    out += "    .section .note.GNU-stack,\"\",@progbits\n";
    return out;
}

// The C++ source that defines desktop::embedded_assets() over constant tables. `offsets[i]` is where
// stream i starts in the blob; `blob_size` the blob's total length.
inline std::string table_source(const BundlePlan& plan, std::span<const std::size_t> stream_offsets,
                                std::span<const std::size_t> stream_sizes, std::size_t blob_size) {
    using detail::quoted;
    const std::string symbol(blob_symbol);
    std::string out;
    out += "// Generated by brivel-embed from the front-end build; do not edit.\n";
    out += "#include \"desktop/context/assets_table.hpp\"\n\n";
    out += "#include <array>\n#include <cstdint>\n#include <string_view>\n\n";
    out += "extern \"C\" __attribute__((visibility(\"hidden\"))) const std::uint8_t " + symbol + "[" +
           std::to_string(blob_size) + "];\n\n";
    out += "namespace desktop {\nnamespace {\n\nusing namespace std::string_view_literals;\n\n";

    out += "constexpr std::array<std::string_view, " + std::to_string(plan.global_hashes.size()) +
           "> global_hashes{{\n";
    for (const std::string& hash : plan.global_hashes) out += "    " + quoted(hash) + "sv,\n";
    out += "}};\n\n";

    for (std::size_t p = 0; p < plan.page_hashes.size(); ++p) {
        out += "constexpr std::array<std::string_view, " + std::to_string(plan.page_hashes[p].sources.size()) +
               "> page_sources_" + std::to_string(p) + "{{\n";
        for (const std::string& hash : plan.page_hashes[p].sources) out += "    " + quoted(hash) + "sv,\n";
        out += "}};\n";
    }
    out += "constexpr std::array<shell::PageHashes, " + std::to_string(plan.page_hashes.size()) + "> page_hashes{{\n";
    for (std::size_t p = 0; p < plan.page_hashes.size(); ++p) {
        out += "    {" + quoted(plan.page_hashes[p].html_key) + "sv, page_sources_" + std::to_string(p) + "},\n";
    }
    out += "}};\n\n";

    out += "constinit const std::array<shell::AssetFile, " + std::to_string(plan.entries.size()) + "> files{{\n";
    for (const PlannedEntry& entry : plan.entries) {
        out += "    {" + quoted(entry.key) + "sv, {" + symbol + " + " + std::to_string(stream_offsets[entry.stream]) +
               ", " + std::to_string(stream_sizes[entry.stream]) + "}, " + std::to_string(entry.raw_size) + "},\n";
    }
    out += "}};\n\n";

    out += "}  // namespace\n\n";
    out += "shell::EmbeddedAssets embedded_assets() { return shell::EmbeddedAssets(files, global_hashes, page_hashes); }\n\n";
    out += "}  // namespace desktop\n";
    return out;
}

}  // namespace brivel_embed
