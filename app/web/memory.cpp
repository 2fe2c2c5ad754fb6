// Linear-memory allocation for the page: the loader copies strings into buffers it gets here.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/web/js.hpp"

extern "C" {

// 0 when the memory cannot grow; the loader turns that into an error on its side.
__attribute__((export_name("brivel_alloc"))) std::uint32_t brivel_alloc(std::uint32_t size) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(std::malloc(size == 0 ? 1 : size)));
}

__attribute__((export_name("brivel_free"))) void brivel_free(std::uint32_t ptr) {
    std::free(reinterpret_cast<void*>(static_cast<std::uintptr_t>(ptr)));
}

}  // extern "C"

namespace app::web {

std::string take_string(std::uint32_t buffer) {
    if (buffer == 0) return {};
    auto* bytes = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(buffer));
    std::uint32_t length = 0;
    std::memcpy(&length, bytes, sizeof length);
    std::string text(bytes + sizeof length, length);
    brivel_free(buffer);
    return text;
}

std::optional<std::string> take_optional_string(std::uint32_t buffer) {
    if (buffer == 0) return std::nullopt;
    return take_string(buffer);
}

}  // namespace app::web
