#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "application/ports/token_generator.hpp"

namespace tarvel {

// Predictable tokens; the digest is a readable marker of the token it came from.
class FakeTokenGenerator : public TokenGenerator {
public:
    std::string new_token() override {
        char text[65];
        std::snprintf(text, sizeof text, "%064llx", ++counter_);
        return text;
    }
    std::string hash_token(std::string_view token) const override { return "hash-of-" + std::string(token); }

private:
    std::atomic<unsigned long long> counter_{0};
};

}  // namespace tarvel
