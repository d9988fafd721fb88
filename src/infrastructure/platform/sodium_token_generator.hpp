#pragma once

#include "application/ports/token_generator.hpp"

namespace tarvel {

// Session tokens from the operating system's random source; digests with SHA-256.
class SodiumTokenGenerator : public TokenGenerator {
  public:
    std::string new_token() override;
    std::string hash_token(std::string_view token) const override;
};

}  // namespace tarvel
