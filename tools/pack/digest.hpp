// Digests for content tags and integrity values.
#pragma once

#include <string>
#include <string_view>

namespace pack {

// 16 lowercase hex digits naming the content: a new tag whenever the bytes change, so that a
// file name can be cached for ever.
std::string content_tag(std::string_view bytes);

// "sha384-" and the standard Base64 of the SHA-384 digest: the page's integrity attribute value.
std::string integrity_value(std::string_view bytes);

std::string sha256(std::string_view bytes);  // raw digest bytes
std::string sha384(std::string_view bytes);  // raw digest bytes
std::string base64(std::string_view bytes);  // standard alphabet, padded
std::string hex(std::string_view bytes);     // lowercase

}  // namespace pack
