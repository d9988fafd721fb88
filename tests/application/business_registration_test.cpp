/*
 * Exercises validate_business_registration, which checks a business form together with the
 * signed-in user's profile. It either refuses with the message of the first rule that fails or
 * builds a trimmed BusinessRegistration record. The first test starts every case from an accepted
 * form and alters one or two fields, so each refusal traces back to that change. The second test
 * checks where each record field comes from, the form or the profile.
 */
#include "application/business_registration.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace tarvel {
namespace {

// Repeating a two-byte UTF-8 piece such as "á" 80 times gives 160 bytes but 80 characters, which
// is how the cases show that limits count characters, not bytes.
std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Passes every rule with an empty footer and tax off, so a case that changes nothing else is
// accepted.
BusinessForm good_form() {
    return BusinessForm{.business_name = "Tienda Lupita",
                        .tax_id = "900123",
                        .phone = "3001234567",
                        .address = "Calle 10 # 4-21",
                        .receipt_footer = "",
                        .tax_enabled = false};
}

TEST(BusinessRegistrationTest, LimitsCountCharactersAfterTrimmingAndTheFirstFaultInOrderWins) {
    struct Case {
        std::string_view name;
        std::function<void(BusinessForm&)> change;
        std::optional<std::string_view> refusal;  // none: accepted
    };
    const std::string_view too_long = "El nombre del negocio es demasiado largo (máximo 80).";
    const std::string_view incomplete = "Completa el NIT o cédula, teléfono y dirección del negocio.";
    const std::string_view long_detail = "Algún dato del negocio es demasiado largo.";
    const std::string_view long_footer = "El mensaje del comprobante es demasiado largo.";
    // The blank cases include a no-break space and an ideographic space, so trimming reaches
    // Unicode spaces. A blank tax id, phone or address all give one shared message. The last three
    // cases fix the order: name first, then completeness, then detail lengths, then footer length.
    const Case cases[] = {
        {"80 letters", [](BusinessForm& f) { f.business_name = repeat("a", 80); }, std::nullopt},
        {"80 accented letters", [](BusinessForm& f) { f.business_name = repeat("á", 80); }, std::nullopt},
        {"80 letters inside blanks",
         [](BusinessForm& f) { f.business_name = " \t" + repeat("ñ", 80) + "\u3000"; }, std::nullopt},
        {"81 accented letters", [](BusinessForm& f) { f.business_name = repeat("á", 81); }, too_long},
        {"a name of blanks", [](BusinessForm& f) { f.business_name = " \u00a0\t "; },
         "Escribe el nombre de tu negocio."},
        {"a tax id of blanks", [](BusinessForm& f) { f.tax_id = "  "; }, incomplete},
        {"a phone of blanks", [](BusinessForm& f) { f.phone = "\n"; }, incomplete},
        {"an empty address", [](BusinessForm& f) { f.address = ""; }, incomplete},
        {"tax id of 40", [](BusinessForm& f) { f.tax_id = repeat("é", 40); }, std::nullopt},
        {"tax id of 41", [](BusinessForm& f) { f.tax_id = repeat("9", 41); }, long_detail},
        {"phone of 41", [](BusinessForm& f) { f.phone = repeat("3", 41); }, long_detail},
        {"address of 160", [](BusinessForm& f) { f.address = repeat("ó", 160); }, std::nullopt},
        {"address of 161", [](BusinessForm& f) { f.address = repeat("c", 161); }, long_detail},
        {"footer of blanks", [](BusinessForm& f) { f.receipt_footer = "   "; }, std::nullopt},
        {"footer of 160", [](BusinessForm& f) { f.receipt_footer = repeat("ü", 160); }, std::nullopt},
        {"footer of 161", [](BusinessForm& f) { f.receipt_footer = repeat("g", 161); }, long_footer},
        {"blank name before a long tax id",
         [](BusinessForm& f) {
             f.business_name = " ";
             f.tax_id = repeat("9", 41);
         },
         "Escribe el nombre de tu negocio."},
        {"a missing phone before a long address",
         [](BusinessForm& f) {
             f.phone = "";
             f.address = repeat("c", 161);
         },
         incomplete},
        {"a long detail before a long footer",
         [](BusinessForm& f) {
             f.address = repeat("c", 161);
             f.receipt_footer = repeat("g", 161);
         },
         long_detail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BusinessForm form = good_form();
        c.change(form);
        // The business id and profile are left empty, and the accepted cases show that the form
        // rules alone decide the outcome.
        const auto validated = validate_business_registration("", form, UserInfo{});
        if (c.refusal) {
            ASSERT_FALSE(validated);
            // Comparing whole AppError values checks the error kind as well as its text.
            EXPECT_EQ(validated.error(), AppError::validation(std::string(*c.refusal)));
        } else {
            EXPECT_TRUE(validated) << validated.error().debug_string();
        }
    }
}

TEST(BusinessRegistrationTest, BuildsTheRecordFromTheTrimmedFormAndTheGoogleProfile) {
    const BusinessForm form{.business_name = "  Tienda Lupita ",
                            .tax_id = " 900123 ",
                            .phone = "\t300 123 4567",
                            .address = "Calle 10 # 4-21  ",
                            .receipt_footer = "  ¡Gracias por tu compra!  ",
                            .tax_enabled = true};
    // The profile's sub is kept with its spaces. Its e-mail is trimmed and lowercased to become
    // the username, and its name is trimmed. Form fields lose only their outer blanks, so the
    // phone keeps its inner spaces.
    const auto built = validate_business_registration(
        "b-1", form, UserInfo{" sub-7 ", "  Dueña.Lupita@Correo.COM ", true, " Lupita "});
    ASSERT_TRUE(built) << built.error().debug_string();
    EXPECT_EQ(*built, (BusinessRegistration{.business_id = "b-1",
                                            .business_name = "Tienda Lupita",
                                            .google_sub = " sub-7 ",
                                            .username = "dueña.lupita@correo.com",
                                            .display_name = "Lupita",
                                            .tax_id = "900123",
                                            .phone = "300 123 4567",
                                            .address = "Calle 10 # 4-21",
                                            .receipt_footer = "¡Gracias por tu compra!",
                                            .tax_enabled = true}));

    // A Google account without a name is shown by its e-mail.
    const auto unnamed =
        validate_business_registration("b-2", good_form(), UserInfo{"s", "ANA@X.CO", true, "  "});
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->display_name, "ana@x.co");
    // An empty footer stays empty, and tax off passes through unchanged from good_form.
    EXPECT_EQ(unnamed->receipt_footer, "");
    EXPECT_FALSE(unnamed->tax_enabled);
}

}  // namespace
}  // namespace tarvel
