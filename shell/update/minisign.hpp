// Minisign signatures of update packages.
//
// Both files come Base64-wrapped: the public key as the configuration carries it, the signature as
// the release feed does. A signature is good only when every part holds: algorithm known, key id
// that of our key, the package signature (pure Ed25519, or Ed25519 over the BLAKE2b-512 of the
// package), and the global signature that binds the trusted comment to it.
#pragma once

#include "shell/core/result.hpp"

#include <array>
#include <memory>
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

// A package's signature checked while the package arrives. Everything that does not depend on the
// package is checked when the check starts: the key, the signature's form and key id, the global
// signature over the trusted comment, and the version that comment names, which must be `version`
// (leading "v"s ignored on both sides). The package's bytes follow in pieces; a prehashed signature
// ("ED", minisign's default) is then decided by their digest alone. A signature over the plain bytes
// needs them all at once, and `finish` reads them from the file they went to through a read-only map.
class MinisignCheck {
public:
    static Result<MinisignCheck> start(std::string_view base64_key, std::string_view base64_signature,
                                       std::string_view version);
    MinisignCheck(MinisignCheck&&) noexcept;
    MinisignCheck& operator=(MinisignCheck&&) noexcept;
    ~MinisignCheck();

    // Whether the signature is over the package's digest, which the pieces given to `add` decide.
    bool prehashed() const { return signature_.prehashed; }
    // The package's next bytes.
    void add(std::span<const std::uint8_t> piece);

    // The verdict over the bytes added, which `whole` holds again all at once.
    Result<Verified> finish(std::span<const std::uint8_t> whole);
    // The same, the bytes added being the whole content of the open file `package`.
    Result<Verified> finish(int package);

private:
    MinisignCheck();
    struct Digest;  // the running BLAKE2b-512 of a prehashed signature's package
    MinisignKey key_;
    MinisignSignature signature_;
    std::unique_ptr<Digest> digest_;
};

// Checks `bytes` against the signature and key, as MinisignCheck does.
Result<Verified> verify_minisign(std::string_view base64_key, std::string_view base64_signature,
                                 std::span<const std::uint8_t> bytes, std::string_view version);

// Checks the whole content of the open file `package`, read from its start in pieces (prehashed)
// or through a read-only map, so that what is held stays small whatever the package's size.
Result<Verified> verify_minisign_file(std::string_view base64_key, std::string_view base64_signature, int package,
                                      std::string_view version);

}  // namespace shell::update
