/*
 * Loads release fixture files from the test source tree and turns their bytes into standard padded
 * Base64 with libsodium.
 */
#include "support/release_fixtures.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <iterator>

namespace tarvel::testing {

std::string release_fixture(std::string_view name) {
    const auto file = std::filesystem::path(TARVEL_TEST_SOURCE_DIR) / "fixtures" / "release" / name;
    // A missing fixture marks the test failed but still reads on, giving an empty string, so the
    // test continues.
    if (!std::filesystem::is_regular_file(file)) ADD_FAILURE() << "no fixture " << file;
    return bytes_of_file(file);
}

std::string bytes_of_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string base64_of(std::string_view bytes) {
    // ENCODED_LEN leaves room for a terminating zero, which the resize below cuts off; e.g. 3
    // bytes take 5 characters here and end as 4.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.find('\0'));
    return text;
}

std::string release_public_key() {
    return base64_of(release_fixture("release.pub"));
}

std::string release_signature(std::string_view name) {
    return base64_of(release_fixture(name));
}

}  // namespace tarvel::testing
