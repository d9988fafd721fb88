#pragma once

#include <atomic>
#include <string>

#include "application/ports/password_hasher.hpp"

namespace tarvel {

// Stored hashes are "fake:" + the password; every verification, decoy included, is counted so tests
// can see that each rejected sign-in costs exactly one.
class FakePasswordHasher : public PasswordHasher {
public:
    static std::string hash_of(std::string_view password) { return "fake:" + std::string(password); }

    bool verify_password(std::string_view password, std::string_view stored_hash) const override {
        verifications_.fetch_add(1);
        return !stored_hash.empty() && stored_hash == hash_of(password);
    }
    bool verify_decoy(std::string_view password) const override {
        decoys_.fetch_add(1);
        return verify_password(password, hash_of("decoy-matches-no-one"));
    }

    int verifications() const { return verifications_.load(); }
    int decoys() const { return decoys_.load(); }
    void reset_counts() {
        verifications_ = 0;
        decoys_ = 0;
    }

private:
    mutable std::atomic<int> verifications_{0};
    mutable std::atomic<int> decoys_{0};
};

}  // namespace tarvel
