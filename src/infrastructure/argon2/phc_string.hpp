#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvel {

// The fields of a string in the Password Hashing Competition format:
// $<algorithm>[$v=<version>][$<name>=<value>(,<name>=<value>)*][$<salt>[$<hash>]].
// Only the syntax is checked here; what the fields must hold is the hasher's business.
struct PhcString {
    std::string algorithm;
    std::optional<std::string> version;                        // the text after "v="
    std::vector<std::pair<std::string, std::string>> params;  // in the order written, names unique
    std::optional<std::string> salt;                           // Base64 text, unpadded
    std::optional<std::string> hash;                           // Base64 text, unpadded
};

std::optional<PhcString> parse_phc_string(std::string_view text);

// Unpadded standard Base64 as the format writes it; none for any other text, a non-canonical ending
// included.
std::optional<std::vector<unsigned char>> decode_phc_base64(std::string_view text);
std::string encode_phc_base64(const std::vector<unsigned char>& bytes);

}  // namespace tarvel
