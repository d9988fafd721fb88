#pragma once

#include <string>

#include "application/ports/cloud_account_repository.hpp"
#include "application/ports/google_sign_in.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The business data typed on the registration screen, as typed.
struct BusinessForm {
    std::string business_name;
    std::string tax_id;
    std::string phone;
    std::string address;
    std::string receipt_footer;
    bool tax_enabled = false;
};

// Trims and checks the form (Validation with the first fault) and builds the registration of the new
// business with the Google account's profile. The profile itself is not checked: the form is checked
// with an empty one before the browser opens.
Result<BusinessRegistration> validate_business_registration(EntityId business_id, const BusinessForm& form,
                                                            const UserInfo& profile);

}  // namespace tarvel
