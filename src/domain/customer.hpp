#pragma once

#include <optional>
#include <string>

#include "domain/money.hpp"

namespace tarvel {

// Someone the shop sells to on store credit. Customers are never deleted; an inactive one is only
// hidden from the default list.
struct Customer {
    std::string id;
    std::string name;
    std::optional<std::string> document;  // the customer's identification; no two customers share one
    std::optional<std::string> phone;
    std::optional<Money> credit_limit;  // the ceiling of the debt a credit sale may reach; none: no ceiling
    std::optional<std::string> notes;
    bool active = true;

    bool operator==(const Customer&) const = default;
};

}  // namespace tarvel
