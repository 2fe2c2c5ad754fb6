/*
 * Wraps OpenSSL's one-shot digest and Base64 encoder and a hex encoder, and builds from them the
 * content tags and integrity values used for file names and page attributes.
 */
#include "digest.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace pack {

namespace {

std::string digest(const EVP_MD* md, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Only fails on allocation failure inside OpenSSL; a host tool cannot go on then.
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1) std::abort();
    return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace

std::string sha256(std::string_view bytes) { return digest(EVP_sha256(), bytes); }
std::string sha384(std::string_view bytes) { return digest(EVP_sha384(), bytes); }

std::string base64(std::string_view bytes) {
    // Room for four characters per started group of three bytes plus the NUL that EVP_EncodeBlock
    // appends: a 48-byte SHA-384 needs 4 * 16 + 1 = 65, and the resize drops the NUL to leave 64.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 0x0f];
    }
    return out;
}

// A 32-byte SHA-256 gives 64 hex digits, of which the first 16 are kept.
std::string content_tag(std::string_view bytes) { return hex(sha256(bytes)).substr(0, 16); }

std::string integrity_value(std::string_view bytes) { return "sha384-" + base64(sha384(bytes)); }

}  // namespace pack
