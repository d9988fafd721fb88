/*
 * Tests the Argon2 password hasher and its PHC-string helpers against libargon2 itself. A fixture
 * builds a hasher with cheap settings, and a table then checks which stored strings verify, from
 * reference strings made by argon2_hash to malformed ones that must be refused. Further tests
 * compute a hash with associated data through argon2_ctx, check the shape of the decoy hash made
 * at creation, and pin down the unpadded base64 that the PHC format uses.
 */
#include "infrastructure/argon2/argon2_password_hasher.hpp"

#include <argon2.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infrastructure/argon2/phc_string.hpp"

namespace tarvel {
namespace {

// Cheap settings: verification uses whatever the string says, so tests need not pay for 19 MiB.
constexpr Argon2Settings CHEAP{64, 1, 1, 32};

// A PHC string made by libargon2 itself with the given algorithm and parameters.
std::string reference_hash(argon2_type type, std::uint32_t version, std::uint32_t m, std::uint32_t t,
                           std::uint32_t p, std::string_view password, std::string_view salt = "saltsaltsalt") {
    // 256 bytes gives room for the encoded string. argon2_hash writes it NUL-terminated, so the
    // text is cut at the first NUL below.
    std::string encoded(256, '\0');
    const int code = argon2_hash(t, m, p, password.data(), password.size(), salt.data(), salt.size(), nullptr, 32,
                                 encoded.data(), encoded.size(), type, version);
    // EXPECT and not ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(code, ARGON2_OK) << argon2_error_message(code);
    encoded.resize(encoded.find('\0'));
    return encoded;
}

class Argon2PasswordHasherTest : public ::testing::Test {
protected:
    // Asserting the creation stops the test with the error text instead of dereferencing an empty
    // result.
    void SetUp() override {
        auto created = Argon2PasswordHasher::create(CHEAP);
        ASSERT_TRUE(created) << created.error().debug_string();
        hasher = *created;
    }
    std::shared_ptr<Argon2PasswordHasher> hasher;
};

TEST_F(Argon2PasswordHasherTest, VerifiesWithTheParametersWrittenInTheString) {
    const std::string own = hasher->hash_password("Clave-123").value();
    const std::string salt = "c2FsdHNhbHRzYWx0";  // "saltsaltsalt"
    // 32 bytes of value 7 make a well-formed hash field, so each bad case below fails because of
    // its header alone.
    const std::string valid_hash = encode_phc_base64(std::vector<unsigned char>(32, 7));
    struct Case {
        std::string_view name;
        std::string stored;
        std::string_view password;
        bool verifies;
    };
    // The accepted cases show that verification uses the string's own algorithm, version and costs
    // rather than CHEAP; for example, the argon2id case runs m=256, t=3, p=4. The no-version case
    // rebuilds a v=19 string without its v= field by keeping only the hash after the last '$'. In
    // the per-lane case, m=15 with p=2 gives 7.5 per lane, below 8.
    const Case cases[] = {
        {"its own hash", own, "Clave-123", true},
        {"another password", own, "Clave-124", false},
        {"another letter case", own, "clave-123", false},
        {"argon2id version 19", reference_hash(Argon2_id, ARGON2_VERSION_13, 256, 3, 4, "pw"), "pw", true},
        {"argon2i", reference_hash(Argon2_i, ARGON2_VERSION_13, 64, 2, 1, "pw"), "pw", true},
        {"argon2d", reference_hash(Argon2_d, ARGON2_VERSION_13, 64, 2, 1, "pw"), "pw", true},
        {"version 16", reference_hash(Argon2_id, ARGON2_VERSION_10, 64, 2, 1, "pw"), "pw", true},
        {"empty password", reference_hash(Argon2_id, ARGON2_VERSION_13, 64, 1, 1, ""), "", true},
        {"no version field means 19", "$argon2id$m=64,t=1,p=1$" + salt + "$" +
             reference_hash(Argon2_id, ARGON2_VERSION_13, 64, 1, 1, "pw").substr(
                 reference_hash(Argon2_id, ARGON2_VERSION_13, 64, 1, 1, "pw").rfind('$') + 1),
         "pw", true},
        {"empty stored hash", "", "", false},
        {"plain text", "pw", "pw", false},
        {"bcrypt", "$2b$12$R9h/cIPz0gi.URNNX3kh2OPST9/PgBkqquzi.Ss7KIUgO2t0jWMUW", "pw", false},
        {"version 18", "$argon2id$v=18$m=64,t=1,p=1$" + salt + "$" + valid_hash, "pw", false},
        {"unknown algorithm", "$argon2x$v=19$m=64,t=1,p=1$" + salt + "$" + valid_hash, "pw", false},
        {"unknown parameter", "$argon2id$v=19$m=64,t=1,p=1,x=1$" + salt + "$" + valid_hash, "pw", false},
        {"repeated parameter", "$argon2id$v=19$m=64,m=64$" + salt + "$" + valid_hash, "pw", false},
        {"too little memory", "$argon2id$v=19$m=7,t=1,p=1$" + salt + "$" + valid_hash, "pw", false},
        {"memory below 8 per lane", "$argon2id$v=19$m=15,t=1,p=2$" + salt + "$" + valid_hash, "pw", false},
        {"no passes", "$argon2id$v=19$m=64,t=0,p=1$" + salt + "$" + valid_hash, "pw", false},
        {"no lanes", "$argon2id$v=19$m=64,t=1,p=0$" + salt + "$" + valid_hash, "pw", false},
        {"salt of 6 bytes", "$argon2id$v=19$m=64,t=1,p=1$c2FsdHNh$" + valid_hash, "pw", false},
        {"hash of 9 bytes", "$argon2id$v=19$m=64,t=1,p=1$" + salt + "$" +
             encode_phc_base64(std::vector<unsigned char>(9, 7)), "pw", false},
        {"hash of 65 bytes", "$argon2id$v=19$m=64,t=1,p=1$" + salt + "$" +
             encode_phc_base64(std::vector<unsigned char>(65, 7)), "pw", false},
        {"padded base64", own + "=", "Clave-123", false},
        {"no hash field", "$argon2id$v=19$m=64,t=1,p=1$" + salt, "pw", false},
        {"extra field", own + "$abc", "Clave-123", false},
    };
    // SCOPED_TRACE puts the case name on every failure message from the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasher->verify_password(c.password, c.stored), c.verifies) << c.stored;
    }
}

TEST_F(Argon2PasswordHasherTest, AssociatedDataAndKeyIdAreRead) {
    // libargon2 writes no data field, so the expected output comes from its context API directly.
    const std::string salt_text = "saltsaltsalt";
    const std::string data_text = "datos";
    std::vector<unsigned char> out(32);
    std::string password = "pw";
    // The context mirrors the PHC fields the hasher must parse: t=1, m=64, p=1, version 0x13,
    // which is written as v=19, the salt, and the data as associated data.
    argon2_context context{};
    context.out = out.data();
    context.outlen = 32;
    context.pwd = reinterpret_cast<uint8_t*>(password.data());
    context.pwdlen = 2;
    context.salt = reinterpret_cast<uint8_t*>(const_cast<char*>(salt_text.data()));
    context.saltlen = static_cast<uint32_t>(salt_text.size());
    context.ad = reinterpret_cast<uint8_t*>(const_cast<char*>(data_text.data()));
    context.adlen = static_cast<uint32_t>(data_text.size());
    context.t_cost = 1;
    context.m_cost = 64;
    context.lanes = 1;
    context.threads = 1;
    context.version = ARGON2_VERSION_13;
    // argon2_ctx produces the raw 32-byte output, which is then written as the last PHC field.
    ASSERT_EQ(argon2_ctx(&context, Argon2_id), ARGON2_OK);
    const std::string data = encode_phc_base64({data_text.begin(), data_text.end()});
    const std::string tail = "$" + encode_phc_base64({salt_text.begin(), salt_text.end()}) + "$" + encode_phc_base64(out);

    // A keyid field is accepted without changing the result, and the data field is fed back as
    // associated data, so the output matches.
    EXPECT_TRUE(hasher->verify_password("pw", "$argon2id$v=19$m=64,t=1,p=1,keyid=AAAA,data=" + data + tail));
    // Without the data field the same output no longer matches, which shows that the data is
    // really used.
    EXPECT_FALSE(hasher->verify_password("pw", "$argon2id$v=19$m=64,t=1,p=1" + tail));
    // A keyid of 9 bytes is refused even though everything else matches.
    EXPECT_FALSE(hasher->verify_password(
        "pw", "$argon2id$v=19$m=64,t=1,p=1,keyid=" + encode_phc_base64(std::vector<unsigned char>(9, 1)) +
                  ",data=" + data + tail));
}

// Two hashers with the default settings must differ in their decoys. The salt field is 22
// characters, the unpadded form of 16 bytes, and the hash field is 43 characters, the unpadded
// form of 32 bytes.
TEST(Argon2Decoy, IsAnArgon2idStringWithTheStartUpSettingsAndAFreshSalt) {
    const auto first = Argon2PasswordHasher::create().value();
    const auto second = Argon2PasswordHasher::create().value();
    const std::string prefix = "$argon2id$v=19$m=19456,t=2,p=1$";
    ASSERT_TRUE(first->decoy_hash().starts_with(prefix)) << first->decoy_hash();
    const std::string rest = first->decoy_hash().substr(prefix.size());
    EXPECT_EQ(rest.find('$'), 22u);
    EXPECT_EQ(rest.size(), 22u + 1 + 43);
    EXPECT_NE(first->decoy_hash(), second->decoy_hash());
    // An ordinary password must not pass the decoy, while DECOY_PASSWORD does verify against it,
    // so the decoy is a real hash of that password.
    EXPECT_FALSE(first->verify_decoy("Clave-123"));
    EXPECT_TRUE(first->verify_password(DECOY_PASSWORD, first->decoy_hash()));
}

// Four characters carry three bytes and three carry two. A single character cannot carry a whole
// byte, and both '=' padding and '-', which is outside the alphabet, are refused.
TEST(PhcBase64, DecodesOnlyCanonicalUnpaddedText) {
    EXPECT_EQ(decode_phc_base64("YWJj"), (std::vector<unsigned char>{'a', 'b', 'c'}));
    EXPECT_EQ(decode_phc_base64("YWI"), (std::vector<unsigned char>{'a', 'b'}));
    EXPECT_EQ(decode_phc_base64("YWJ"), std::nullopt);  // leftover bits not zero
    EXPECT_EQ(decode_phc_base64("YWI="), std::nullopt);
    EXPECT_EQ(decode_phc_base64("Y"), std::nullopt);
    EXPECT_EQ(decode_phc_base64("YW-j"), std::nullopt);
    EXPECT_EQ(encode_phc_base64({'a', 'b'}), "YWI");
}

}  // namespace
}  // namespace tarvel
