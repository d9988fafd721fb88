/*
 * Values a purchase line at unit cost × quantity, in whole units.
 */
#include "domain/purchase.hpp"

namespace tarvel {

Money purchase_line_total(Money unit_cost, QuantityMilli quantity) {
    // Adding 500 before dividing rounds halves up: 3 × 1500 gives (4500 + 500) / 1000 = 5.
    return static_cast<Money>((static_cast<__int128>(unit_cost) * quantity + 500) / 1000);
}

}  // namespace tarvel
