#pragma once

#include <optional>
#include <string>

namespace tarvel {

// A business the shop buys goods from. Suppliers are never deleted; an inactive one is hidden from the
// default list, refused for new purchases and keeps its name reserved.
struct Supplier {
    std::string id;
    std::string name;  // unique among all suppliers with the ASCII letters' case folded
    std::optional<std::string> phone;
    std::optional<std::string> tax_id;  // a tax number or identity document; not unique
    std::optional<std::string> notes;
    bool active = true;

    bool operator==(const Supplier&) const = default;
};

}  // namespace tarvel
