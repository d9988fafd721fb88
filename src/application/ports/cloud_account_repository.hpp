#pragma once

#include <string>

#include "application/ports/clock.hpp"
#include "application/ports/id_generator.hpp"
#include "domain/result.hpp"
#include "domain/user.hpp"

namespace tarvel {

// A new business and its first administrator, linked to a Google account, as the registration form and
// the Google profile give them once checked.
struct BusinessRegistration {
    EntityId business_id;
    std::string business_name;
    std::string google_sub;
    std::string username;  // the account's e-mail, trimmed and in lower case
    std::string display_name;
    std::string tax_id;
    std::string phone;
    std::string address;
    std::string receipt_footer;  // may be empty
    bool tax_enabled = false;

    bool operator==(const BusinessRegistration&) const = default;
};

// The accounts of the cloud database, when it is configured.
class CloudAccountRepository {
  public:
    virtual ~CloudAccountRepository() = default;
    // Stores the business and its administrator together, or nothing; an account that already has the
    // user name or the Google subject is refused. Answers the stored administrator.
    virtual Result<User> register_google_account(const BusinessRegistration& registration,
                                                 EpochMillis now) = 0;
};

}  // namespace tarvel
