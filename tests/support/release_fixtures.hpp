#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvel::testing {

// The files of tests/fixtures/release/, made by minisign (make_fixtures.sh there says how): the release
// "app-0.6.0", its signatures under several trusted comments and keys, and the key pairs.
std::string release_fixture(std::string_view name);

// The whole content of a file; empty when it cannot be read.
std::string bytes_of_file(const std::filesystem::path& file);

// Standard Base64 with padding, as the updater's settings and the manifest carry key and signature files.
std::string base64_of(std::string_view bytes);

// The Base64 of the public-key file that signed the release fixtures.
std::string release_public_key();

// The Base64 of one of the release's signature files, as a manifest carries it.
std::string release_signature(std::string_view name);

}  // namespace tarvel::testing
