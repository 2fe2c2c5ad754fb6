// The asset table: the front end's files, brotli-compressed, compiled into the executable,
// with the script hashes that the page's security policy needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace shell {

// An allocator that leaves new elements uninitialised: a buffer about to be filled whole (by a
// decoder) need not be zeroed first.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using ByteBuffer = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

struct AssetFile {
    std::string_view key;               // "/index.html", "/fonts/jost-latin.woff2", ...
    std::span<const std::uint8_t> stored;  // brotli stream (22-bit window)
    std::size_t raw_size;               // size after decompression
};

struct PageHashes {
    std::string_view html_key;                    // "/index.html"
    std::span<const std::string_view> sources;    // "'sha256-…'" of each inline script
};

// A view over constant tables (normally the generated ones, which live for the whole process);
// it owns only a sorted index over the keys, so copies are cheap and any thread may read it.
class EmbeddedAssets {
public:
    EmbeddedAssets() = default;
    // Keys are expected to be unique; with duplicates, which one `find` returns is unspecified.
    EmbeddedAssets(std::span<const AssetFile> files, std::span<const std::string_view> global_hashes,
                   std::span<const PageHashes> page_hashes);

    // The entry under `key`, or nullptr. No allocation; logarithmic in the number of entries.
    const AssetFile* find(std::string_view key) const;
    // The decompressed bytes under `key`; none when the key is absent or its stream is damaged.
    std::optional<ByteBuffer> get(std::string_view key) const;
    std::span<const AssetFile> files() const { return files_; }
    // Policy sources for an HTML page: the global script hashes, then the page's own.
    std::vector<std::string_view> csp_hashes(std::string_view html_key) const;

    // The decompressed bytes of one entry; none when the stream is not a brotli stream of exactly
    // `raw_size` bytes.
    static std::optional<ByteBuffer> decompress(const AssetFile& file);

private:
    std::span<const AssetFile> files_;
    std::span<const std::string_view> global_hashes_;
    std::span<const PageHashes> page_hashes_;
    std::vector<std::uint32_t> by_key_;  // indices into files_, ordered by key
};

}  // namespace shell
