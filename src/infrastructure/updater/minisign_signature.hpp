#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace tarvel {

constexpr std::size_t kMinisignKeyIdBytes = 8;

// The key line of a minisign public-key file ("Ed").
struct MinisignPublicKey {
    std::array<unsigned char, kMinisignKeyIdBytes> key_id{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// A minisign signature file, read but not yet checked against anything.
struct MinisignSignature {
    bool prehashed = false;  // "ED": the signature is over the file's BLAKE2b-512 digest; "Ed": over the file
    std::array<unsigned char, kMinisignKeyIdBytes> key_id{};
    std::array<unsigned char, crypto_sign_BYTES> file_signature{};
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

// Read the Base64 text of a minisign public-key file (untrusted comment, key line) or signature file
// (untrusted comment, signature line, trusted comment, global signature). Any text is safe to hand them;
// the error text says what is wrong, never echoes the input.
std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view base64);
std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view base64);

// What a release's signature must prove before its bytes are kept or installed.
struct SignedRelease {
    std::string_view file;              // the downloaded bytes
    std::string_view signature_base64;  // Base64 of a minisign signature file, as the manifest carries it
    std::string_view version;           // the version the manifest offers these bytes as
};

// Checks a release against the Base64 text of a minisign public-key file: the key id, the file's
// Ed25519 signature (over the bytes, "Ed", or over their BLAKE2b-512 digest, "ED"), the global signature
// over the trusted comment, and that the trusted comment's "version:" field names the offered version.
// The error text says which of these failed.
std::expected<void, std::string> verify_signed_release(const SignedRelease& release,
                                                       std::string_view public_key_base64);

}  // namespace tarvel
