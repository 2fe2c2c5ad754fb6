#include "shell/update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace shell::update {
namespace {

// Strict standard Base64: no whitespace, no missing padding, nothing after the end.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
    if (sodium_init() < 0) return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

// A file's lines; a final line break is allowed, a carriage return before each break too.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

std::optional<std::string> decoded_text(std::string_view base64_file) {
    // The configuration and feed may break the outer Base64 over lines; the inner one never.
    std::string compact;
    for (char c : base64_file)
        if (c != '\n' && c != '\r') compact += c;
    auto bytes = from_base64(compact);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

constexpr std::string_view untrusted_label = "untrusted comment: ";
constexpr std::string_view trusted_label = "trusted comment: ";

template <std::size_t N>
void take(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
    std::memcpy(to.data(), from, N);
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view base64_file) {
    using R = Result<MinisignKey>;
    auto text = decoded_text(base64_file);
    if (!text) return R::failure("the public key is not Base64");
    auto lines = lines_of(*text);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_label)) return R::failure("the public key file is malformed");
    auto key = from_base64(lines[1]);
    if (!key || key->size() != 2 + 8 + 32) return R::failure("the public key line is malformed");
    if ((*key)[0] != 'E' || (*key)[1] != 'd') return R::failure("the public key's algorithm is not Ed25519");
    MinisignKey out;
    take(out.key_id, key->data() + 2);
    take(out.key, key->data() + 10);
    return out;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file) {
    using R = Result<MinisignSignature>;
    auto text = decoded_text(base64_file);
    if (!text) return R::failure("the signature is not Base64");
    auto lines = lines_of(*text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_label) || !lines[2].starts_with(trusted_label))
        return R::failure("the signature file is malformed");
    auto signature = from_base64(lines[1]);
    if (!signature || signature->size() != 2 + 8 + 64) return R::failure("the signature line is malformed");
    MinisignSignature out;
    if ((*signature)[0] != 'E') return R::failure("unknown signature algorithm");
    if ((*signature)[1] == 'D')
        out.prehashed = true;
    else if ((*signature)[1] != 'd')
        return R::failure("unknown signature algorithm");
    take(out.key_id, signature->data() + 2);
    take(out.signature, signature->data() + 10);
    out.trusted_comment = lines[2].substr(trusted_label.size());
    auto global = from_base64(lines[3]);
    if (!global || global->size() != 64) return R::failure("the global signature is malformed");
    take(out.global_signature, global->data());
    return out;
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view label = "version:";
    while (true) {
        auto tab = trusted_comment.find('\t');
        auto field = trusted_comment.substr(0, tab);
        if (field.starts_with(label)) {
            field.remove_prefix(label.size());
            while (field.starts_with('v')) field.remove_prefix(1);
            return std::string(field);
        }
        if (tab == std::string_view::npos) return std::nullopt;
        trusted_comment.remove_prefix(tab + 1);
    }
}

Result<Verified> verify_minisign(std::string_view base64_key, std::string_view base64_signature,
                                 std::span<const std::uint8_t> bytes, std::string_view version) {
    using R = Result<Verified>;
    if (sodium_init() < 0) return R::failure("the signature library cannot start");
    auto key = parse_minisign_key(base64_key);
    if (!key) return R::failure(key.error());
    auto signature = parse_minisign_signature(base64_signature);
    if (!signature) return R::failure(signature.error());
    const auto& k = key.value();
    const auto& s = signature.value();
    if (k.key_id != s.key_id) return R::failure("the package was signed with another key");

    int bad;
    if (s.prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
        bad = crypto_sign_verify_detached(s.signature.data(), digest.data(), digest.size(), k.key.data());
    } else {
        bad = crypto_sign_verify_detached(s.signature.data(), bytes.data(), bytes.size(), k.key.data());
    }
    if (bad) return R::failure("the package signature does not verify");

    std::vector<std::uint8_t> global(s.signature.begin(), s.signature.end());
    global.insert(global.end(), s.trusted_comment.begin(), s.trusted_comment.end());
    if (crypto_sign_verify_detached(s.global_signature.data(), global.data(), global.size(), k.key.data()))
        return R::failure("the trusted comment's signature does not verify");

    if (auto named = signed_version(s.trusted_comment)) {
        while (version.starts_with('v')) version.remove_prefix(1);
        if (*named != version) return R::failure("the signature is for version " + *named);
    }
    return Verified{};
}

}  // namespace shell::update
