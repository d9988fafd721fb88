#pragma once

#include "presentation/command.hpp"

namespace tarvel {

// customer_list, customer_save, customer_set_active, customer_account, customer_receive_payment.
CommandList customer_commands();

}  // namespace tarvel
