// Stored password hashes come from the local database or the cloud one: a PHC string that parses writes
// back as the very same text, its Base64 fields decode and encode back unchanged, and the hasher checks
// any such text against a password without crashing (only cheap ones are run, so the fuzzer stays fast).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "infrastructure/argon2/argon2_password_hasher.hpp"
#include "infrastructure/argon2/phc_string.hpp"

namespace tarvel {
namespace {

constexpr std::string_view kPassword = "clave-de-caja";

std::string written_back(const PhcString& phc) {
    std::string text = "$" + phc.algorithm;
    if (phc.version) text += "$v=" + *phc.version;
    if (!phc.params.empty()) {
        text += "$";
        for (std::size_t i = 0; i < phc.params.size(); ++i) {
            if (i > 0) text += ",";
            text += phc.params[i].first + "=" + phc.params[i].second;
        }
    }
    if (phc.salt) text += "$" + *phc.salt;
    if (phc.hash) text += "$" + *phc.hash;
    return text;
}

void check_base64(std::string_view text) {
    if (const auto bytes = decode_phc_base64(text)) FUZZ_CHECK(encode_phc_base64(*bytes) == text);
}

// Memory and passes as written, so that only hashes cheap to compute are tried.
bool is_cheap(const PhcString& phc) {
    bool memory = false;
    bool passes = false;
    for (const auto& [name, value] : phc.params) {
        if (name == "m") memory = value.size() <= 2;
        if (name == "t") passes = value.size() == 1;
        if (name == "p" && value.size() != 1) return false;
    }
    return memory && passes;
}

const Argon2PasswordHasher& hasher() {
    static const std::shared_ptr<Argon2PasswordHasher> made = [] {
        auto created = Argon2PasswordHasher::create(Argon2Settings{.memory_kib = 8, .passes = 1});
        FUZZ_CHECK(created.has_value());
        return *created;
    }();
    return *made;
}

}  // namespace
}  // namespace tarvel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_base64(text);
    const auto phc = parse_phc_string(text);
    if (!phc) {
        FUZZ_CHECK(!hasher().verify_password(kPassword, text));
        return 0;
    }
    FUZZ_CHECK(written_back(*phc) == text);
    for (std::size_t i = 0; i < phc->params.size(); ++i) {
        for (std::size_t j = i + 1; j < phc->params.size(); ++j)
            FUZZ_CHECK(phc->params[i].first != phc->params[j].first);
    }
    if (phc->salt) check_base64(*phc->salt);
    if (phc->hash) check_base64(*phc->hash);
    if (is_cheap(*phc)) (void)hasher().verify_password(kPassword, text);

    // The same password hashed afresh always verifies, whatever came before.
    static const std::string own = *hasher().hash_password(kPassword);
    FUZZ_CHECK(hasher().verify_password(kPassword, own));
    return 0;
}
