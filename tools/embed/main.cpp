// brivel-embed: turns the front-end build folder into the asset table that is compiled into the
// program (a blob of brotli streams, an assembly file that pulls it in, and the C++ tables).
//
//   brivel-embed --dist <dir> --out <dir> [--replace KEY=FILE]...
//
// Outputs are rewritten only when their content changes, so that an unchanged table costs no
// recompilation. Compressed streams are kept in <out>/cache by content digest: quality 11 on the
// WebAssembly client takes many seconds, and most front-end rebuilds leave it unchanged.

#include "tools/embed/embed_core.hpp"

#include <brotli/decode.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace brivel_embed;

namespace {

struct Options {
    fs::path dist, out;
    std::vector<std::pair<std::string, fs::path>> replacements;
};

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "brivel-embed: " << message << "\n";
    std::exit(1);
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(bytes).str();
}

// Writes through a temporary sibling and a rename, so a reader (or an interrupted build) never
// sees half a file; leaves the file untouched when it already holds `bytes`.
void write_if_changed(const fs::path& path, std::string_view bytes) {
    if (auto existing = read_file(path); existing && *existing == bytes) return;
    fs::path temp = path;
    temp += ".tmp-" + std::to_string(::getpid());
    {
        errno = 0;
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            const std::string reason = errno ? std::strerror(errno) : "write failed";
            std::error_code ignored;
            fs::remove(temp, ignored);
            fail("cannot write " + path.string() + ": " + reason);
        }
    }
    std::error_code error;
    fs::rename(temp, path, error);
    if (error) {
        const std::string reason = error.message();
        fs::remove(temp, error);
        fail("cannot replace " + path.string() + ": " + reason);
    }
}

Options parse_options(int argc, char** argv) {
    Options options;
    auto usage = [] {
        std::cerr << "usage: brivel-embed --dist <dir> --out <dir> [--replace KEY=FILE]...\n";
        std::exit(2);
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (i + 1 >= argc) usage();
        std::string_view value = argv[++i];
        if (arg == "--dist") {
            options.dist = value;
        } else if (arg == "--out") {
            options.out = value;
        } else if (arg == "--replace") {
            const std::size_t eq = value.find('=');
            if (eq == std::string_view::npos || eq == 0 || eq + 1 == value.size()) usage();
            options.replacements.emplace_back(std::string(value.substr(0, eq)), fs::path(value.substr(eq + 1)));
        } else {
            usage();
        }
    }
    if (options.dist.empty() || options.out.empty()) usage();
    return options;
}

// Every file below `dist`, dot-files included. Directory links are not followed, so the walk
// stays inside the folder; a link to a file counts as that file.
std::vector<SourceFile> read_dist(const fs::path& dist) {
    std::error_code error;
    if (!fs::is_directory(dist, error)) fail("not a folder: " + dist.string());
    std::vector<SourceFile> files;
    for (fs::recursive_directory_iterator it(dist, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory()) continue;
        if (!it->is_regular_file()) fail("not a regular file: " + it->path().string());
        auto bytes = read_file(it->path());
        if (!bytes) fail("cannot read " + it->path().string());
        files.push_back({"/" + it->path().lexically_relative(dist).generic_string(), std::move(*bytes)});
    }
    if (error) fail("cannot list " + dist.string() + ": " + error.message());
    return files;
}

bool decodes_to(std::string_view stream, std::string_view raw) {
    std::string decoded(raw.size(), '\0');
    std::uint8_t sink = 0;
    std::size_t size = decoded.size();
    return BrotliDecoderDecompress(stream.size(), reinterpret_cast<const std::uint8_t*>(stream.data()), &size,
                                   decoded.empty() ? &sink : reinterpret_cast<std::uint8_t*>(decoded.data())) ==
               BROTLI_DECODER_RESULT_SUCCESS &&
           size == raw.size() && decoded == raw;
}

// Compresses every content, reusing cached streams that still decode to it, in parallel (the
// largest first so the slowest one starts at once). Unused cache entries are removed.
std::vector<std::string> compress_all(const std::vector<std::string>& contents, const fs::path& cache_dir) {
    std::error_code error;
    fs::create_directories(cache_dir, error);
    if (error) fail("cannot create " + cache_dir.string() + ": " + error.message());

    const std::string settings = "q" + std::to_string(brotli_quality) + "w" + std::to_string(brotli_window_bits);
    std::vector<fs::path> cache_paths;
    for (const std::string& raw : contents) cache_paths.push_back(cache_dir / (sha256_hex(raw) + "-" + settings + ".br"));

    std::vector<std::string> streams(contents.size());
    std::vector<std::size_t> order(contents.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return contents[a].size() > contents[b].size(); });

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (std::size_t n; (n = next.fetch_add(1)) < order.size();) {
            const std::size_t i = order[n];
            if (auto cached = read_file(cache_paths[i]); cached && decodes_to(*cached, contents[i])) {
                streams[i] = std::move(*cached);
                continue;
            }
            streams[i] = brotli_compress(contents[i]);
            if (streams[i].empty()) failed = true;
        }
    };
    const unsigned workers = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 16);
    std::vector<std::jthread> threads;
    for (unsigned t = 0; t < std::min<std::size_t>(workers, order.size()); ++t) threads.emplace_back(work);
    threads.clear();
    if (failed) fail("brotli compression failed");

    std::set<fs::path> used(cache_paths.begin(), cache_paths.end());
    for (std::size_t i = 0; i < streams.size(); ++i) write_if_changed(cache_paths[i], streams[i]);
    for (const auto& entry : fs::directory_iterator(cache_dir, error)) {
        if (!used.count(entry.path())) fs::remove(entry.path(), error);
    }
    return streams;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);

    std::vector<SourceFile> replacements;
    for (const auto& [key, path] : options.replacements) {
        std::error_code error;
        auto bytes = fs::is_regular_file(path, error) ? read_file(path) : std::nullopt;
        if (!bytes) fail("cannot read replacement " + path.string());
        replacements.push_back({key, std::move(*bytes)});
    }

    auto planned = plan_bundle(read_dist(options.dist), replacements);
    if (auto* error = std::get_if<EmbedError>(&planned)) fail(error->message);
    const BundlePlan& plan = std::get<BundlePlan>(planned);

    std::error_code error;
    fs::create_directories(options.out, error);
    if (error) fail("cannot create " + options.out.string() + ": " + error.message());
    const fs::path out = fs::absolute(options.out);

    const std::vector<std::string> streams = compress_all(plan.contents, out / "cache");
    std::string blob;
    std::vector<std::size_t> offsets, sizes;
    for (const std::string& stream : streams) {
        offsets.push_back(blob.size());
        sizes.push_back(stream.size());
        blob += stream;
    }

    const fs::path blob_path = out / "assets.bin";
    write_if_changed(blob_path, blob);
    write_if_changed(out / "assets_blob.s", blob_assembly(blob_path.string(), sha256_hex(blob)));
    write_if_changed(out / "assets_table.cpp", table_source(plan, offsets, sizes, blob.size()));
    return 0;
}
