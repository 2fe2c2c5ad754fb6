// Minisign signatures of update packages.
//
// Both files come Base64-wrapped: the public key as the configuration carries it, the signature as
// the release feed does. A signature is good only when every part holds: algorithm known, key id
// that of our key, the package signature (pure Ed25519, or Ed25519 over the BLAKE2b-512 of the
// package), and the global signature that binds the trusted comment to it.
#pragma once

#include "shell/core/result.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell::update {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": the package's BLAKE2b-512 was signed rather than the package
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // without its "trusted comment: " label
    std::array<std::uint8_t, 64> global_signature{};
};

// From the Base64 of a public-key file (comment line, key line).
Result<MinisignKey> parse_minisign_key(std::string_view base64_file);
// From the Base64 of a signature file (untrusted comment, signature, trusted comment, global signature).
Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file);

// The "version:" field of a tab-separated trusted comment, leading "v"s removed; none without one.
std::optional<std::string> signed_version(std::string_view trusted_comment);

struct Verified {};

// Checks `bytes` against the signature and key. When the trusted comment names a version, it must
// be `version` (leading "v"s ignored on both sides).
Result<Verified> verify_minisign(std::string_view base64_key, std::string_view base64_signature,
                                 std::span<const std::uint8_t> bytes, std::string_view version);

}  // namespace shell::update
