#include "shell/core/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <numeric>

namespace shell {

EmbeddedAssets::EmbeddedAssets(std::span<const AssetFile> files, std::span<const std::string_view> global_hashes,
                               std::span<const PageHashes> page_hashes)
    : files_(files), global_hashes_(global_hashes), page_hashes_(page_hashes), by_key_(files.size()) {
    // The generated table is already sorted, but hand-made tables need not be; a private index
    // keeps `find` correct for both without copying the entries.
    std::iota(by_key_.begin(), by_key_.end(), std::uint32_t{0});
    std::stable_sort(by_key_.begin(), by_key_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return files_[a].key < files_[b].key; });
}

const AssetFile* EmbeddedAssets::find(std::string_view key) const {
    auto it = std::lower_bound(by_key_.begin(), by_key_.end(), key,
                               [&](std::uint32_t index, std::string_view k) { return files_[index].key < k; });
    if (it == by_key_.end() || files_[*it].key != key) return nullptr;
    return &files_[*it];
}

std::optional<ByteBuffer> EmbeddedAssets::get(std::string_view key) const {
    const AssetFile* file = find(key);
    if (!file) return std::nullopt;
    return decompress(*file);
}

std::vector<std::string_view> EmbeddedAssets::csp_hashes(std::string_view html_key) const {
    std::vector<std::string_view> sources(global_hashes_.begin(), global_hashes_.end());
    for (const PageHashes& page : page_hashes_) {
        if (page.html_key == html_key) {
            sources.insert(sources.end(), page.sources.begin(), page.sources.end());
            break;
        }
    }
    return sources;
}

std::optional<ByteBuffer> EmbeddedAssets::decompress(const AssetFile& file) {
    ByteBuffer raw(file.raw_size);
    // The exact size is known, so one call into a buffer of that size suffices; a stream that
    // wants more room, or ends early, is damaged. The dummy byte gives the decoder a valid
    // pointer for empty files.
    std::uint8_t empty_sink = 0;
    std::size_t decoded = raw.size();
    BrotliDecoderResult result = BrotliDecoderDecompress(file.stored.size(), file.stored.data(), &decoded,
                                                         raw.empty() ? &empty_sink : raw.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.raw_size) return std::nullopt;
    return raw;
}

}  // namespace shell
