#include "app/setup_app.hpp"

#include "app/data_folder.hpp"

namespace tarvel {

Result<void> setup_app(bool /*updater_configured*/, StateRegistry& /*states*/) {
    TRY(ensure_data_folder());
    return {};
}

}  // namespace tarvel
