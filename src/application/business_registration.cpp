/*
 * Checks the registration form in a fixed order, trimming each text and answering the first fault
 * as Validation, then fills the remaining fields from the Google profile. Lengths are measured
 * with char_count rather than string size.
 */
#include "application/business_registration.hpp"

#include "domain/unicode_text.hpp"

namespace tarvel {
namespace {

constexpr std::size_t MAX_BUSINESS_NAME = 80;
constexpr std::size_t MAX_TAX_ID = 40;
constexpr std::size_t MAX_PHONE = 40;
constexpr std::size_t MAX_ADDRESS = 160;
constexpr std::size_t MAX_RECEIPT_FOOTER = 160;

// Wraps a sentence as a Validation error, the only kind of refusal this file answers.
Result<BusinessRegistration> refuse(std::string sentence) {
    return std::unexpected(AppError::validation(std::move(sentence)));
}

}  // namespace

Result<BusinessRegistration> validate_business_registration(EntityId business_id, const BusinessForm& form,
                                                            const UserInfo& profile) {
    BusinessRegistration registration;
    registration.business_name = trim_white_space(form.business_name);
    if (registration.business_name.empty()) return refuse("Escribe el nombre de tu negocio.");
    // The 80 in the message must follow MAX_BUSINESS_NAME if either changes.
    if (char_count(registration.business_name) > MAX_BUSINESS_NAME) {
        return refuse("El nombre del negocio es demasiado largo (máximo 80).");
    }

    registration.tax_id = trim_white_space(form.tax_id);
    registration.phone = trim_white_space(form.phone);
    registration.address = trim_white_space(form.address);
    // Only these three fields must be non-empty; the receipt footer may be left blank.
    if (registration.tax_id.empty() || registration.phone.empty() || registration.address.empty()) {
        return refuse("Completa el NIT o cédula, teléfono y dirección del negocio.");
    }
    if (char_count(registration.tax_id) > MAX_TAX_ID || char_count(registration.phone) > MAX_PHONE ||
        char_count(registration.address) > MAX_ADDRESS) {
        return refuse("Algún dato del negocio es demasiado largo.");
    }

    registration.receipt_footer = trim_white_space(form.receipt_footer);
    if (char_count(registration.receipt_footer) > MAX_RECEIPT_FOOTER) {
        return refuse("El mensaje del comprobante es demasiado largo.");
    }

    // Filled only once every check has passed; on a refusal the partly filled registration is
    // dropped.
    registration.business_id = std::move(business_id);
    registration.google_sub = profile.sub;
    registration.username = normalize_username(profile.email);
    registration.display_name = trim_white_space(profile.name);
    // A blank profile name falls back to the normalized username.
    if (registration.display_name.empty()) registration.display_name = registration.username;
    registration.tax_enabled = form.tax_enabled;
    return registration;
}

}  // namespace tarvel
