#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "application/ports/password_hasher.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The settings of the hashes this program makes (the decoy, the seeding tool). Stored hashes are
// verified with the settings written in them, whatever these are.
struct Argon2Settings {
    std::uint32_t memory_kib = 19456;
    std::uint32_t passes = 2;
    std::uint32_t lanes = 1;
    std::uint32_t output_bytes = 32;
};

// The password the decoy hash is made from; it matches no user because the salt is new on every start.
inline constexpr std::string_view DECOY_PASSWORD = "frixequimba-ardid-pozo-mil";

// Argon2id, Argon2i and Argon2d PHC strings (versions 16 and 19) on libargon2.
class Argon2PasswordHasher : public PasswordHasher {
public:
    // Makes the decoy hash with a fresh salt; Internal when the hash cannot be made.
    static Result<std::shared_ptr<Argon2PasswordHasher>> create(Argon2Settings settings = {});

    bool verify_password(std::string_view password, std::string_view stored_hash) const override;
    bool verify_decoy(std::string_view password) const override;

    // An Argon2id PHC string of the password with these settings and a fresh 16-byte salt.
    Result<std::string> hash_password(std::string_view password) const;

    const std::string& decoy_hash() const { return decoy_hash_; }

private:
    Argon2PasswordHasher(Argon2Settings settings, std::string decoy_hash)
        : settings_(settings), decoy_hash_(std::move(decoy_hash)) {}

    static Result<std::string> make_hash(const Argon2Settings& settings, std::string_view password);

    Argon2Settings settings_;
    std::string decoy_hash_;
};

}  // namespace tarvel
