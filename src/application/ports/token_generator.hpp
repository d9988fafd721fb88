#pragma once

#include <string>
#include <string_view>

namespace tarvel {

class TokenGenerator {
public:
    virtual ~TokenGenerator() = default;
    // 32 random bytes as 64 lower-case hexadecimal characters.
    virtual std::string new_token() = 0;
    // SHA-256 of the token's bytes as 64 lower-case hexadecimal characters.
    virtual std::string hash_token(std::string_view token) const = 0;
};

}  // namespace tarvel
