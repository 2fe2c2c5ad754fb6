/*
 * Checks minisign signatures with libsodium. The public key and the signature each arrive as
 * Base64 of the text file minisign writes, and both are decoded and parsed. MinisignCheck::start
 * verifies the trusted comment's global signature and the version it names. Then, for a prehashed
 * signature, add streams the package through a BLAKE2b digest; otherwise finish verifies the whole
 * package at once, from memory or from a mapped file. verify_minisign and verify_minisign_file run
 * start, add and finish in that order for a buffer or for an open file.
 */
#include "shell/update/minisign.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace shell::update {
namespace {

// Strict standard Base64: no whitespace, no missing padding, nothing after the end.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
    if (sodium_init() < 0) return std::nullopt;
    // Every 4 characters decode to at most 3 bytes, with 3 spare. For example, 8 characters get a
    // 9-byte buffer for at most 6 decoded bytes.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // With no characters to ignore, whitespace stops the decoding early. An `end` short of the
    // text's end then rejects it, as it does text after the padding.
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
    // "a\r\nb\n" gives "a" and "b": the final break leaves the text empty and ends the loop with
    // no empty last line, while "a\n\nb" keeps its empty middle line.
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
    // Line breaks are dropped only from the outer text. The decoded file's lines reach the strict
    // decoder unchanged, so a broken inner line fails.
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
    // A key file is exactly two lines: the untrusted comment and the Base64 key. Any further line
    // fails.
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_label)) return R::failure("the public key file is malformed");
    auto key = from_base64(lines[1]);
    // The key line holds a 2-byte algorithm tag, an 8-byte key id and the 32-byte Ed25519 public
    // key, 42 bytes in all; take copies from offsets 2 and 10.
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
    // A signature file has four lines: untrusted comment, signature, trusted comment and global
    // signature, in that order.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_label) || !lines[2].starts_with(trusted_label))
        return R::failure("the signature file is malformed");
    auto signature = from_base64(lines[1]);
    if (!signature || signature->size() != 2 + 8 + 64) return R::failure("the signature line is malformed");
    MinisignSignature out;
    // Tag "Ed" signs the file itself. "ED" signs a 64-byte BLAKE2b digest of it, which sets
    // prehashed and changes what add and finish do.
    if ((*signature)[0] != 'E') return R::failure("unknown signature algorithm");
    if ((*signature)[1] == 'D')
        out.prehashed = true;
    else if ((*signature)[1] != 'd')
        return R::failure("unknown signature algorithm");
    take(out.key_id, signature->data() + 2);
    take(out.signature, signature->data() + 10);
    // The global signature below covers exactly this text after the label, so it is kept without
    // the label.
    out.trusted_comment = lines[2].substr(trusted_label.size());
    auto global = from_base64(lines[3]);
    if (!global || global->size() != 64) return R::failure("the global signature is malformed");
    take(out.global_signature, global->data());
    return out;
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view label = "version:";
    // Fields are split at tabs and the first one starting with "version:" wins. For example,
    // "timestamp:5\tversion:vv1.2.0" gives "1.2.0", with every leading v stripped.
    while (true) {
        auto tab = trusted_comment.find('\t');
        auto field = trusted_comment.substr(0, tab);
        if (field.starts_with(label)) {
            field.remove_prefix(label.size());
            while (field.starts_with('v')) field.remove_prefix(1);
            return std::string(field);
        }
        // None when no field names a version; start then accepts any version.
        if (tab == std::string_view::npos) return std::nullopt;
        trusted_comment.remove_prefix(tab + 1);
    }
}

struct MinisignCheck::Digest {
    crypto_generichash_state state;
};

MinisignCheck::MinisignCheck() : digest_(std::make_unique<Digest>()) {}
MinisignCheck::MinisignCheck(MinisignCheck&&) noexcept = default;
MinisignCheck& MinisignCheck::operator=(MinisignCheck&&) noexcept = default;
MinisignCheck::~MinisignCheck() = default;

Result<MinisignCheck> MinisignCheck::start(std::string_view base64_key, std::string_view base64_signature,
                                           std::string_view version) {
    using R = Result<MinisignCheck>;
    if (sodium_init() < 0) return R::failure("the signature library cannot start");
    auto key = parse_minisign_key(base64_key);
    if (!key) return R::failure(key.error());
    auto signature = parse_minisign_signature(base64_signature);
    if (!signature) return R::failure(signature.error());
    const auto& k = key.value();
    const auto& s = signature.value();
    // Compared before any verification, so a signature made with another key fails with its own
    // message.
    if (k.key_id != s.key_id) return R::failure("the package was signed with another key");

    // The global signature covers the 64 signature bytes followed by the trusted comment, which
    // binds the comment to this one signature.
    std::vector<std::uint8_t> global(s.signature.begin(), s.signature.end());
    global.insert(global.end(), s.trusted_comment.begin(), s.trusted_comment.end());
    if (crypto_sign_verify_detached(s.global_signature.data(), global.data(), global.size(), k.key.data()))
        return R::failure("the trusted comment's signature does not verify");

    // The version is read only after the global signature verifies, so it comes from a signed
    // comment; `version` has its leading v's stripped the same way before the comparison.
    if (auto named = signed_version(s.trusted_comment)) {
        while (version.starts_with('v')) version.remove_prefix(1);
        if (*named != version) return R::failure("the signature is for version " + *named);
    }
    MinisignCheck check;
    check.key_ = k;
    check.signature_ = s;
    crypto_generichash_init(&check.digest_->state, nullptr, 0, crypto_generichash_BYTES_MAX);
    return check;
}

void MinisignCheck::add(std::span<const std::uint8_t> piece) {
    // For a signature that is not prehashed, the pieces are neither hashed nor kept, so finish
    // needs the whole package itself.
    if (signature_.prehashed) crypto_generichash_update(&digest_->state, piece.data(), piece.size());
}

Result<Verified> MinisignCheck::finish(std::span<const std::uint8_t> whole) {
    int bad;
    if (signature_.prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash_final(&digest_->state, digest.data(), digest.size());
        // Here the signature is checked over the digest rather than the file, and `whole` is not
        // read, so an empty span is enough.
        bad = crypto_sign_verify_detached(signature_.signature.data(), digest.data(), digest.size(), key_.key.data());
    } else {
        bad = crypto_sign_verify_detached(signature_.signature.data(), whole.data(), whole.size(), key_.key.data());
    }
    if (bad) return Result<Verified>::failure("the package signature does not verify");
    return Verified{};
}

Result<Verified> MinisignCheck::finish(int package) {
    using R = Result<Verified>;
    // A prehashed check never reads `package`: its digest has already been fed through add.
    if (signature_.prehashed) return finish(std::span<const std::uint8_t>{});
    struct stat st {};
    if (::fstat(package, &st) != 0 || !S_ISREG(st.st_mode)) return R::failure("the package cannot be read");
    // An empty file is verified as zero bytes without mapping, since mmap refuses a length of
    // zero.
    if (st.st_size == 0) return finish(std::span<const std::uint8_t>{});
    auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, package, 0);
    if (map == MAP_FAILED) return R::failure("the package cannot be read");
    // Read once from start to end: the kernel may read ahead and drop pages behind.
    (void)::madvise(map, size, MADV_SEQUENTIAL);
    auto verdict = finish({static_cast<const std::uint8_t*>(map), size});
    ::munmap(map, size);
    return verdict;
}

Result<Verified> verify_minisign(std::string_view base64_key, std::string_view base64_signature,
                                 std::span<const std::uint8_t> bytes, std::string_view version) {
    auto check = MinisignCheck::start(base64_key, base64_signature, version);
    if (!check) return Result<Verified>::failure(check.error());
    check.value().add(bytes);
    // The same bytes go to both add and finish, so either kind of signature is checked.
    return check.value().finish(bytes);
}

Result<Verified> verify_minisign_file(std::string_view base64_key, std::string_view base64_signature, int package,
                                      std::string_view version) {
    using R = Result<Verified>;
    auto check = MinisignCheck::start(base64_key, base64_signature, version);
    if (!check) return R::failure(check.error());
    auto& verifier = check.value();
    if (verifier.prehashed()) {
        // A prehashed check reads the file in 256 KiB pieces from offset 0 through pread, which
        // leaves the descriptor's own offset unmoved; an interrupted read is retried at the same
        // offset.
        std::vector<std::uint8_t> buffer(256 * 1024);
        for (off_t at = 0;;) {
            ssize_t n = ::pread(package, buffer.data(), buffer.size(), at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return R::failure("the package cannot be read");
            if (n == 0) break;
            verifier.add({buffer.data(), static_cast<std::size_t>(n)});
            at += n;
        }
    }
    // For a signature that is not prehashed nothing was read above, and finish maps the whole
    // file.
    return verifier.finish(package);
}

}  // namespace shell::update
