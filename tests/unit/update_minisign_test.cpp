// Minisign verification of update packages against signatures made by the minisign tool itself.
#include "shell/update/minisign.hpp"
#include "update_fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace update_test;
namespace upd = shell::update;

// A view of the string's bytes, not a copy, so the string must outlive it; every call here uses it
// within the call or on a named string.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Decodes the Base64 of a file, changes its text and encodes it again.
std::string edited(const std::string& base64_file, const std::function<void(std::string&)>& edit) {
    // Base64 decodes to fewer bytes than it has characters, so a buffer of its length suffices;
    // length receives the decoded size.
    std::vector<unsigned char> raw(base64_file.size());
    std::size_t length = 0;
    sodium_base642bin(raw.data(), raw.size(), base64_file.data(), base64_file.size(), nullptr, &length, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    std::string text(raw.begin(), raw.begin() + static_cast<long>(length));
    edit(text);
    return base64(text);
}

std::string line(const std::string& text, int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

// Replaces only the text of line n and keeps its newline, so the line count stays the same.
void replace_line(std::string& text, int n, const std::string& with) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
    text.replace(start, text.find('\n', start) - start, with);
}

// The signature line's bytes, changed and encoded again.
std::string edited_signature_line(const std::string& text_line, const std::function<void(std::string&)>& edit) {
    // Decodes one Base64 line to bytes: byte 1 is the algorithm's second byte, "Ed" or "ED", and
    // byte 2 starts the key id, both edited by the forgeries below.
    std::vector<unsigned char> raw(text_line.size());
    std::size_t length = 0;
    sodium_base642bin(raw.data(), raw.size(), text_line.data(), text_line.size(), nullptr, &length, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    std::string bytes(raw.begin(), raw.begin() + static_cast<long>(length));
    edit(bytes);
    return base64(bytes);
}

// The key pairs are made once per suite, since each runs the minisign tool; ours signs the
// packages and theirs supplies the wrong key, both under one temporary directory.
class Minisign : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        key_ = new SigningKey(dir_->path() / "ours");
        other_ = new SigningKey(dir_->path() / "theirs");
    }
    static void TearDownTestSuite() {
        delete other_;
        delete key_;
        delete dir_;
    }
    static inline TempDir* dir_;
    static inline SigningKey* key_;
    static inline SigningKey* other_;
};

// The literal is split after "\x7f" because the hex escape would otherwise swallow the hex digit
// E, and the explicit length keeps the NUL in the bytes where a C string would end.
const std::string package = std::string("\x7f" "ELF package bytes\0with a NUL", 28) + std::string(1000, 'x');

// With prehashed false the fixture adds -l for a pure signature; parsing must report the kind, and
// both verify for 0.17.0 under the tool's own trusted comment.
TEST_F(Minisign, ToolSignaturesOfBothKindsVerify) {
    for (bool prehashed : {false, true}) {
        auto signature = key_->sign(package, prehashed);
        auto parsed = upd::parse_minisign_signature(signature);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed.value().prehashed, prehashed);
        auto verified = upd::verify_minisign(key_->pubkey(), signature, as_bytes(package), "0.17.0");
        EXPECT_TRUE(verified) << "prehashed " << prehashed << ": " << verified.error();
    }
}

// A tab-separated version field, when present, must equal the release once a leading "v" is
// dropped on either side; an absent field passes, an empty value or a pre-release does not.
TEST_F(Minisign, SignedVersionMustBeTheRelease) {
    struct Case {
        std::string trusted_comment;
        std::string release;
        bool accepted;
    } cases[] = {
        {"timestamp:1700000000\tfile:brivel.AppImage\tversion:0.17.0", "0.17.0", true},
        {"version:v0.17.0\ttimestamp:1700000000", "0.17.0", true},
        {"timestamp:1700000000\tversion:0.17.0", "v0.17.0", true},
        {"timestamp:1700000000\tversion:0.16.9", "0.17.0", false},
        {"timestamp:1700000000\tversion:0.17.0-rc.1", "0.17.0", false},
        {"timestamp:1700000000\tversion:", "0.17.0", false},
        // Only a tab-separated field counts: a version mentioned in passing is not one.
        {"timestamp:1700000000 version:0.1.0", "0.17.0", true},
        {"timestamp:1700000000\tfile:brivel.AppImage", "0.17.0", true},
    };
    for (const auto& c : cases) {
        for (bool prehashed : {false, true}) {
            auto signature = key_->sign(package, prehashed, c.trusted_comment);
            auto verified = upd::verify_minisign(key_->pubkey(), signature, as_bytes(package), c.release);
            EXPECT_EQ(bool(verified), c.accepted) << c.trusted_comment << " for " << c.release;
        }
    }
}

TEST_F(Minisign, ForgedInputsAreRefused) {
    // Both good signatures name 0.17.0, the release verified below, so only each forgery can cause
    // a refusal.
    const std::string pure = key_->sign(package, false, "timestamp:1\tversion:0.17.0");
    const std::string hashed = key_->sign(package, true, "timestamp:1\tversion:0.17.0");
    const std::string pubkey = key_->pubkey();
    std::string flipped_package = package;
    // Flips the lowest bit of byte 500, inside the run of x's, keeping the package's length.
    flipped_package[500] ^= 0x01;

    struct Case {
        const char* what;
        std::string pubkey;
        std::string signature;
        std::string bytes;
    };
    std::vector<Case> cases;
    for (const auto& [kind, good] : {std::pair{"pure", pure}, std::pair{"prehashed", hashed}}) {
        std::string k = kind;
        cases.push_back({"another key's signature", pubkey, other_->sign(package, k == "prehashed"), package});
        cases.push_back({"verified with another key", other_->pubkey(), good, package});
        cases.push_back({"flipped package byte", pubkey, good, flipped_package});
        cases.push_back({"package cut short", pubkey, good, package.substr(0, package.size() - 1)});
        // Only the timestamp changes and the version still matches, so only the global signature
        // over the trusted comment catches it.
        cases.push_back({"flipped trusted comment", pubkey,
                         edited(good, [](std::string& t) { replace_line(t, 2, "trusted comment: timestamp:2\tversion:0.17.0"); }),
                         package});
        cases.push_back({"trusted comment names another version", pubkey,
                         edited(good, [](std::string& t) { replace_line(t, 2, "trusted comment: timestamp:1\tversion:0.99.0"); }),
                         package});
        // Keeps the text through the newline ending the trusted comment, dropping the global
        // signature after it.
        cases.push_back({"global signature missing", pubkey,
                         edited(good, [](std::string& t) { t = t.substr(0, t.find('\n', t.find("trusted comment: ")) + 1); }),
                         package});
        cases.push_back({"global signature flipped", pubkey,
                         edited(good, [](std::string& t) {
                             auto global = line(t, 3);
                             // Swapping one character between A and B keeps the line decodable but
                             // changes its bytes.
                             global[5] = global[5] == 'A' ? 'B' : 'A';
                             replace_line(t, 3, global);
                         }),
                         package});
        cases.push_back({"key id changed in the signature", pubkey,
                         edited(good, [](std::string& t) {
                             replace_line(t, 1, edited_signature_line(line(t, 1), [](std::string& b) { b[2] ^= 1; }));
                         }),
                         package});
        cases.push_back({"algorithm switched between pure and prehashed", pubkey,
                         edited(good, [](std::string& t) {
                             // Switching D and d makes a pure signature claim to be prehashed and
                             // back, so the package would be checked under the other algorithm.
                             replace_line(t, 1, edited_signature_line(line(t, 1), [](std::string& b) { b[1] = b[1] == 'D' ? 'd' : 'D'; }));
                         }),
                         package});
        cases.push_back({"unknown algorithm", pubkey,
                         edited(good, [](std::string& t) {
                             replace_line(t, 1, edited_signature_line(line(t, 1), [](std::string& b) { b[1] = 'X'; }));
                         }),
                         package});
        cases.push_back({"signature file truncated", pubkey,
                         edited(good, [](std::string& t) { t.resize(t.size() / 2); }), package});
        // Padded Base64 has a length divisible by four; three fewer characters leave one over,
        // which cannot decode.
        cases.push_back({"outer Base64 truncated", pubkey, good.substr(0, good.size() - 3), package});
        cases.push_back({"Base64 garbage", pubkey, "!!not*base64!!", package});
        cases.push_back({"empty signature", pubkey, "", package});
        cases.push_back({"public key truncated", pubkey.substr(0, 100), good, package});
        cases.push_back({"public key garbage", "%%%%", good, package});
        cases.push_back({"public key line cut", edited(pubkey, [](std::string& t) { t.resize(t.size() - 10); }), good,
                         package});
    }
    for (const auto& c : cases) {
        auto verified = upd::verify_minisign(c.pubkey, c.signature, as_bytes(c.bytes), "0.17.0");
        EXPECT_FALSE(verified) << c.what;
    }
    // The control: the unforged inputs pass, so the refusals above are the forgeries' doing.
    EXPECT_TRUE(upd::verify_minisign(pubkey, pure, as_bytes(package), "0.17.0"));
    EXPECT_TRUE(upd::verify_minisign(pubkey, hashed, as_bytes(package), "0.17.0"));
}

TEST_F(Minisign, KeyFileIsReadFromTheConfigurationForm) {
    auto key = upd::parse_minisign_key(key_->pubkey());
    ASSERT_TRUE(key) << key.error();
    // The key id in the comment line is the key line's: the eight bytes as one little-endian number,
    // in hex without leading zeros (one key in sixteen has fewer than sixteen digits there).
    auto text = read_file(key_->public_file);
    // Bytes 7 down to 0 are shifted in, so byte 0 ends lowest: bytes EF CD AB 89 67 45 23 01 give
    // 0x0123456789ABCDEF, printed with fifteen digits.
    std::uint64_t id = 0;
    for (int i = 7; i >= 0; --i) id = (id << 8) | key.value().key_id[i];
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(id));
    EXPECT_NE(text.find(std::string("public key ") + hex + "\n"), std::string::npos) << text;
}

}  // namespace
