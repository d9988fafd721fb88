#pragma once

#include <optional>
#include <string>

#include "application/ports/clock.hpp"
#include "application/ports/id_generator.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The business the terminal works for, as printed on its documents.
struct Business {
    EntityId id;  // the same id as in the cloud database
    std::string name;
    std::string tax_id;
    std::string address;
    std::string phone;
    std::string receipt_footer;
    bool tax_enabled = false;
    bool active = true;

    bool operator==(const Business&) const = default;
};

class BusinessRepository {
public:
    virtual ~BusinessRepository() = default;

    // The stored business, none when there is none.
    virtual Result<std::optional<Business>> get_business() = 0;
    // Inserts the business, or updates every field but the creation time of the one with the same id.
    virtual Result<void> save_business(const Business& business, EpochMillis now) = 0;
};

}  // namespace tarvel
