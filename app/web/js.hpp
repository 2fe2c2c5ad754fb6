// The client's side of the page boundary: handles to page objects and strings crossing it.
//
// Page objects never enter linear memory. The loader keeps them in a handle table and the client
// holds numbers into it; `JsRef` owns one such number and gives it back when it goes away. Strings
// cross as UTF-8 bytes: client to page as (pointer, length) that the page copies at once, page to
// client as a buffer the page allocates through `brivel_alloc` (a 32-bit length, then the bytes),
// which the client takes over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#define BRIVEL_IMPORT(module, name) __attribute__((import_module(module), import_name(name)))

namespace app::web {

// 0 stands for null and undefined; the page never stores those in its table.
using Handle = std::uint32_t;

namespace abi {
extern "C" {
BRIVEL_IMPORT("brivel", "handle_drop") void handle_drop(Handle);
BRIVEL_IMPORT("brivel", "handle_clone") Handle handle_clone(Handle);
}
}  // namespace abi

class JsRef {
public:
    JsRef() = default;
    // Takes over a handle the page has just handed out.
    static JsRef adopt(Handle handle) { return JsRef(handle); }

    JsRef(JsRef&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
    JsRef& operator=(JsRef&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, 0));
        return *this;
    }
    JsRef(const JsRef&) = delete;
    JsRef& operator=(const JsRef&) = delete;
    ~JsRef() { reset(); }

    // A second reference to the same page object, released independently of this one.
    JsRef clone() const { return JsRef(handle_ == 0 ? 0 : abi::handle_clone(handle_)); }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != 0; }

    // Gives up ownership without releasing the page object.
    Handle release() { return std::exchange(handle_, 0); }

private:
    explicit JsRef(Handle handle) : handle_(handle) {}
    void reset(Handle next = 0) {
        if (handle_ != 0) abi::handle_drop(handle_);
        handle_ = next;
    }

    Handle handle_ = 0;
};

// The pointer and length of a string the page reads during the call it is passed to.
struct Utf8 {
    std::uint32_t ptr;
    std::uint32_t len;
};
inline Utf8 utf8(std::string_view text) {
    return {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(text.data())),
            static_cast<std::uint32_t>(text.size())};
}

// Takes over a string buffer the page allocated (see above); 0 reads as the empty string.
std::string take_string(std::uint32_t buffer);
// The same, where 0 stands for null (a missing value) rather than "".
std::optional<std::string> take_optional_string(std::uint32_t buffer);

}  // namespace app::web
