/*
 * Builds, once, the list of every command the program answers by appending each command family's
 * list in a fixed order, and hands out that same list on every later call.
 */
#include "app/command_table.hpp"

#include "presentation/auth_commands.hpp"
#include "presentation/backup_commands.hpp"
#include "presentation/business_commands.hpp"
#include "presentation/cash_commands.hpp"
#include "presentation/cash_report_commands.hpp"
#include "presentation/catalog_commands.hpp"
#include "presentation/connection_commands.hpp"
#include "presentation/customer_commands.hpp"
#include "presentation/local_backup_commands.hpp"
#include "presentation/inventory_commands.hpp"
#include "presentation/receipt_commands.hpp"
#include "presentation/report_commands.hpp"
#include "presentation/sale_commands.hpp"
#include "presentation/statement_commands.hpp"
#include "presentation/sync_commands.hpp"
#include "presentation/update_commands.hpp"
#include "presentation/user_commands.hpp"

namespace tarvel {

const CommandList& command_table() {
    // A function-local static is built on the first call only, and the language makes that first
    // build thread-safe; the list then lives until the process ends, so references to it and views
    // into its entries' names stay valid.
    static const CommandList table = [] {
        CommandList all;
        // Appends copies of one family's entries at the end, so the table keeps family order and
        // each family's own order inside it; a name given twice stays twice here.
        const auto add = [&all](const CommandList& family) { all.insert(all.end(), family.begin(), family.end()); };
        add(auth_commands());
        add(business_commands());
        add(sync_commands());
        add(connection_commands());
        add(catalog_commands());
        add(cash_commands());
        add(sale_commands());
        add(receipt_commands());
        add(statement_commands());
        add(cash_report_commands());
        add(report_commands());
        add(customer_commands());
        add(inventory_commands());
        add(update_commands());
        add(local_backup_commands());
        add(user_commands());
        add(backup_commands());
        return all;
    }();
    return table;
}

}  // namespace tarvel
