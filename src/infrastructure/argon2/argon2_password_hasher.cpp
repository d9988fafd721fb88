/*
 * Makes and checks Argon2 password hashes stored as PHC strings, with libargon2 doing the hashing
 * and libsodium supplying randomness, wiping and Base64. New hashes are always Argon2id, made by
 * make_hash with the instance's settings and a fresh 16-byte salt, and create uses that same path
 * once to build the decoy hash. Verification goes the other way. read_stored_hash turns the string
 * into a StoredHash only when every field is within the limits below. argon2_ctx then recomputes a
 * hash of the same length with the stored parameters, and the two are compared without an early
 * exit. A malformed string or a library error makes verification false, not an error.
 */
#include "infrastructure/argon2/argon2_password_hasher.hpp"

#include <argon2.h>
#include <sodium.h>

#include <optional>
#include <vector>

#include "infrastructure/argon2/phc_string.hpp"

namespace tarvel {

namespace {

// These are the m, t and p values used when a stored string leaves them out: 19456 KiB, 2 passes
// and 1 lane.
constexpr std::uint32_t DEFAULT_MEMORY_KIB = 19456;
constexpr std::uint32_t DEFAULT_PASSES = 2;
constexpr std::uint32_t DEFAULT_LANES = 1;
// Lanes are accepted up to one less than this, that is 2^24 - 1.
constexpr std::uint32_t MAX_LANES_EXCLUSIVE = 16'777'216;
// These limits apply to decoded sizes: a salt of at least 8 bytes, a hash of 10 to 64, a keyid of
// at most 8 and data of at most 32. A string outside them is refused before any hashing.
constexpr std::size_t MIN_SALT_BYTES = 8;
constexpr std::size_t MIN_HASH_BYTES = 10;
constexpr std::size_t MAX_HASH_BYTES = 64;
constexpr std::size_t MAX_KEYID_BYTES = 8;
constexpr std::size_t MAX_DATA_BYTES = 32;
// This is the salt length for hashes this program makes, not a limit on stored ones.
constexpr std::size_t SALT_BYTES = 16;

// What a stored hash asks for, once every field is known to be acceptable.
struct StoredHash {
    argon2_type type;
    std::uint32_t version;
    // These fields start at the defaults and are overwritten only by m, t and p parameters present
    // in the string.
    std::uint32_t memory_kib = DEFAULT_MEMORY_KIB;
    std::uint32_t passes = DEFAULT_PASSES;
    std::uint32_t lanes = DEFAULT_LANES;
    // Stays empty unless a data parameter is given, and is passed to Argon2 as associated data.
    std::vector<unsigned char> associated_data;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> hash;
};

// Accepts only canonical unsigned decimals: no sign, no leading zero ("0" passes, "007" does not),
// at most 10 digits, and a value that fits 32 bits. Accumulating in 64 bits keeps "9999999999"
// from wrapping before the check.
std::optional<std::uint32_t> parse_decimal(std::string_view text) {
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<argon2_type> parse_algorithm(std::string_view name) {
    if (name == "argon2id") return Argon2_id;
    if (name == "argon2i") return Argon2_i;
    if (name == "argon2d") return Argon2_d;
    return std::nullopt;
}

std::optional<StoredHash> read_stored_hash(std::string_view text) {
    const auto phc = parse_phc_string(text);
    if (!phc) return std::nullopt;
    const auto type = parse_algorithm(phc->algorithm);
    if (!type) return std::nullopt;

    // The version defaults to 0x13 when the string has no v= field. "19" and "16" are the decimal
    // forms of 0x13 and 0x10.
    StoredHash stored{*type, ARGON2_VERSION_13};
    if (phc->version) {
        if (*phc->version == "19") {
            stored.version = ARGON2_VERSION_13;
        } else if (*phc->version == "16") {
            stored.version = ARGON2_VERSION_10;
        } else {
            return std::nullopt;
        }
    }

    // The parser already refuses repeated names, so no assignment here is overwritten. Any unknown
    // name refuses the whole string.
    for (const auto& [name, value] : phc->params) {
        if (name == "m" || name == "t" || name == "p") {
            const auto number = parse_decimal(value);
            if (!number) return std::nullopt;
            (name == "m" ? stored.memory_kib : name == "t" ? stored.passes : stored.lanes) = *number;
        } else if (name == "keyid") {
            // Names a secret key; without one it only has to be well formed.
            const auto keyid = decode_phc_base64(value);
            if (!keyid || keyid->size() > MAX_KEYID_BYTES) return std::nullopt;
        } else if (name == "data") {
            auto data = decode_phc_base64(value);
            if (!data || data->size() > MAX_DATA_BYTES) return std::nullopt;
            stored.associated_data = std::move(*data);
        } else {
            return std::nullopt;
        }
    }
    // Each lane needs at least 8 KiB, so with p=4, m must be at least 32. The product is taken in
    // 64 bits so that a huge lane count cannot wrap.
    if (stored.memory_kib < 8 || std::uint64_t{stored.memory_kib} < 8 * std::uint64_t{stored.lanes} ||
        stored.passes < 1 || stored.lanes < 1 || stored.lanes >= MAX_LANES_EXCLUSIVE) {
        return std::nullopt;
    }

    // PHC syntax lets the salt and hash be left out, but verification needs both.
    if (!phc->salt || !phc->hash) return std::nullopt;
    auto salt = decode_phc_base64(*phc->salt);
    auto hash = decode_phc_base64(*phc->hash);
    if (!salt || salt->size() < MIN_SALT_BYTES) return std::nullopt;
    // The decoded hash length sets the output length recomputed below, so it must lie within the
    // limits.
    if (!hash || hash->size() < MIN_HASH_BYTES || hash->size() > MAX_HASH_BYTES) return std::nullopt;
    stored.salt = std::move(*salt);
    stored.hash = std::move(*hash);
    return stored;
}

// Reads every byte whatever the first difference, so the time says nothing about where it is.
bool equal_in_constant_time(const std::vector<unsigned char>& left, const std::vector<unsigned char>& right) {
    // Only unequal lengths end the comparison early. The caller sizes computed from the stored
    // hash, so the lengths match.
    if (left.size() != right.size()) return false;
    // volatile makes every read and write of the running difference happen, so the loop always
    // runs to the end.
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < left.size(); ++i) difference = difference | (left[i] ^ right[i]);
    return difference == 0;
}

}  // namespace

// The decoy is hashed once here, so its cost is paid at start, and a failure means no hasher is
// built.
Result<std::shared_ptr<Argon2PasswordHasher>> Argon2PasswordHasher::create(Argon2Settings settings) {
    std::string decoy = TRY(make_hash(settings, DECOY_PASSWORD));
    return std::shared_ptr<Argon2PasswordHasher>(new Argon2PasswordHasher(settings, std::move(decoy)));
}

Result<std::string> Argon2PasswordHasher::hash_password(std::string_view password) const {
    return make_hash(settings_, password);
}

// Static so that create can use it before the object exists.
Result<std::string> Argon2PasswordHasher::make_hash(const Argon2Settings& settings, std::string_view password) {
    // A negative result means libsodium, its random source included, cannot be used.
    if (sodium_init() < 0) return std::unexpected(AppError::internal("no se pudo iniciar libsodium"));
    unsigned char salt[SALT_BYTES];
    randombytes_buf(salt, sizeof salt);

    // The buffer is sized for the whole encoded string. The text is then cut at its first zero
    // byte.
    const std::size_t length = argon2_encodedlen(settings.passes, settings.memory_kib, settings.lanes,
                                                 SALT_BYTES, settings.output_bytes, Argon2_id);
    std::string encoded(length, '\0');
    const int code = argon2id_hash_encoded(settings.passes, settings.memory_kib, settings.lanes, password.data(),
                                           password.size(), salt, sizeof salt, settings.output_bytes,
                                           encoded.data(), encoded.size());
    if (code != ARGON2_OK) {
        return std::unexpected(AppError::internal(std::string("argon2: ") + argon2_error_message(code)));
    }
    encoded.resize(encoded.find('\0'));
    return encoded;
}

bool Argon2PasswordHasher::verify_password(std::string_view password, std::string_view stored_hash) const {
    // An empty stored hash marks a user with no usable password here, so nothing is computed.
    if (stored_hash.empty()) return false;
    auto stored = read_stored_hash(stored_hash);
    if (!stored) return false;

    // The output length follows the stored hash: a 16-byte stored hash is recomputed at 16 bytes.
    std::vector<unsigned char> computed(stored->hash.size());
    // The password is copied into a mutable buffer for the context, and the copy is wiped after
    // hashing.
    std::vector<unsigned char> password_bytes(password.begin(), password.end());
    argon2_context context{};
    context.out = computed.data();
    context.outlen = static_cast<std::uint32_t>(computed.size());
    context.pwd = password_bytes.data();
    context.pwdlen = static_cast<std::uint32_t>(password_bytes.size());
    context.salt = stored->salt.data();
    context.saltlen = static_cast<std::uint32_t>(stored->salt.size());
    // With no data parameter, the context gets a null pointer and a length of zero.
    context.ad = stored->associated_data.empty() ? nullptr : stored->associated_data.data();
    context.adlen = static_cast<std::uint32_t>(stored->associated_data.size());
    context.t_cost = stored->passes;
    context.m_cost = stored->memory_kib;
    context.lanes = stored->lanes;
    // One thread is used whatever the lane count, so lanes are computed in turn.
    context.threads = 1;
    context.version = stored->version;
    context.flags = ARGON2_DEFAULT_FLAGS;
    const int code = argon2_ctx(&context, stored->type);
    // The copy is wiped before the result code is checked, so the failure path clears it too.
    sodium_memzero(password_bytes.data(), password_bytes.size());
    if (code != ARGON2_OK) return false;
    return equal_in_constant_time(computed, stored->hash);
}

// Does the same work as a real check against a hash made with this program's settings. The decoy's
// fresh salt decides the answer.
bool Argon2PasswordHasher::verify_decoy(std::string_view password) const {
    return verify_password(password, decoy_hash_);
}

}  // namespace tarvel
