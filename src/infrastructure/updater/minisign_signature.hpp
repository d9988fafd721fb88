#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tarvel {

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
