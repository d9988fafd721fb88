/*
 * Exercises verify_signed_release. It takes a downloaded file, its Base64-encoded minisign
 * signature and the version being offered, checks them against a Base64 public key, and returns
 * success or one user-facing error text. The first test varies the file, signature and version
 * with a fixed valid key. The second keeps a valid file and signature and varies only the key.
 * Error texts are compared exactly, so each case also pins which check fails first.
 */
#include "infrastructure/updater/minisign_signature.hpp"

#include <gtest/gtest.h>

#include "support/release_fixtures.hpp"

namespace tarvel {
namespace {

using testing::base64_of;
using testing::release_fixture;
using testing::release_public_key;
using testing::release_signature;

// A signature file of the fixtures with one piece of its text replaced.
std::string edited_signature(std::string_view name, std::string_view from, std::string_view to) {
    // The fixture's text is edited before encoding, because signatures are handed over in Base64.
    std::string text = release_fixture(name);
    const std::size_t at = text.find(from);
    // Only the first occurrence is replaced. If the text is absent, the case is flagged here and
    // the signature goes through unedited.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return base64_of(text);
}

TEST(MinisignSignature, AcceptsOnlyTheReleaseSignedByTheKeyForTheOfferedVersion) {
    const std::string file = release_fixture("app-0.6.0");
    std::string flipped = file;
    // Flips the lowest bit of byte 10 and leaves the length unchanged, so only the signature check
    // can catch it.
    flipped[10] ^= 0x01;
    const std::string valid = release_signature("app-0.6.0.ED.minisig");
    const std::string valid_text = release_fixture("app-0.6.0.ED.minisig");
    // Keeps the text up to and including the newline before the trusted comment line, dropping
    // that line and everything after it. Were the line absent, npos + 1 would wrap to 0 and the
    // text would be empty.
    const std::string without_trusted_comment =
        valid_text.substr(0, valid_text.find("\ntrusted comment: ") + 1);
    struct Case {
        std::string_view name;
        std::string file;
        std::string signature;
        std::string version;
        std::string error;  // empty: accepted
    };
    // A leading v is ignored on either side when versions are compared. Editing the trusted
    // comment to 0.7.0 and offering 0.7.0 fails on that comment's own signature, so the version is
    // read only from a comment that verified.
    const Case cases[] = {
        {"prehashed ED", file, valid, "0.6.0", ""},
        {"legacy Ed over the whole file", file, release_signature("app-0.6.0.Ed.minisig"), "0.6.0", ""},
        {"signed as v0.6.0, offered as 0.6.0", file, release_signature("app-0.6.0.v-prefixed.minisig"),
         "0.6.0", ""},
        {"offered as v0.6.0", file, valid, "v0.6.0", ""},
        {"one flipped bit in the file", flipped, valid, "0.6.0", "la firma del archivo no es válida"},
        {"one flipped bit in the file, legacy", flipped, release_signature("app-0.6.0.Ed.minisig"), "0.6.0",
         "la firma del archivo no es válida"},
        {"trusted comment edited to another version", file,
         edited_signature("app-0.6.0.ED.minisig", "version:0.6.0", "version:0.7.0"), "0.7.0",
         "la firma del comentario de confianza no es válida"},
        {"no version in the trusted comment", file, release_signature("app-0.6.0.no-version.minisig"),
         "0.6.0", "la firma no dice para qué versión es"},
        {"an older release's signature replayed", file, release_signature("app-0.6.0.version-0.5.9.minisig"),
         "0.6.0", "la firma es para la versión 0.5.9, no para la 0.6.0"},
        {"offered as another version than signed", file, valid, "0.7.0",
         "la firma es para la versión 0.6.0, no para la 0.7.0"},
        {"another key", file, release_signature("app-0.6.0.other-key.minisig"), "0.6.0",
         "la firma es de otra clave"},
        {"bad Base64", file, valid.substr(1), "0.6.0", "la firma no está en Base64"},
        {"Base64 with a blank after it", file, valid + " ", "0.6.0", "la firma no está en Base64"},
        {"an unknown algorithm", file, edited_signature("app-0.6.0.ED.minisig", "\nRU", "\nRX"), "0.6.0",
         "la firma usa un algoritmo desconocido"},
        {"the trusted comment line missing", file, base64_of(without_trusted_comment), "0.6.0",
         "la firma no es un archivo de firma de minisign"},
        {"a public key in place of the signature", file, release_public_key(), "0.6.0",
         "la firma no es un archivo de firma de minisign"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto verified = verify_signed_release({c.file, c.signature, c.version}, release_public_key());
        // An empty expected error means the release must verify; its error is printed if it does
        // not.
        if (c.error.empty()) {
            EXPECT_TRUE(verified) << verified.error();
        } else {
            ASSERT_FALSE(verified);
            EXPECT_EQ(verified.error(), c.error);
        }
    }
}

TEST(MinisignSignature, RefusesAPublicKeyThatIsNotAMinisignKey) {
    const std::string file = release_fixture("app-0.6.0");
    const std::string signature = release_signature("app-0.6.0.ED.minisig");
    const std::string key_file = release_fixture("release.pub");
    struct Case {
        std::string_view name;
        std::string key;
        std::string error;
    };
    // Each key fails on its form. The bare key line lacks the comment line that opens a key file,
    // and the last key has a comment but a key line of the wrong length.
    const Case cases[] = {
        {"not Base64", "RWSMhH/XhX29SClz*", "la clave pública no está en Base64"},
        {"the bare key line", base64_of(key_file.substr(key_file.find('\n') + 1)),
         "la clave pública no es un archivo de clave de minisign"},
        {"a signature file", signature, "la clave pública no es un archivo de clave de minisign"},
        {"a key line of the wrong length", base64_of("untrusted comment: x\nRWSMhH/XhX29SClz\n"),
         "la clave pública no es una clave Ed25519 de minisign"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto verified = verify_signed_release({file, signature, "0.6.0"}, c.key);
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error(), c.error);
    }
}

}  // namespace
}  // namespace tarvel
