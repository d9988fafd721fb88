// The child of the sale kill test. "sale_loop <folder> setup" prepares "pos.db" in the folder (a cashier
// signed in, ten products of which the even ones track stock, a customer on credit and an open drawer);
// "sale_loop <folder> <seed>" then completes random sales through the sale_complete command until it is
// killed, writing "<receipt number> <sale id> <lines> <payments>" on standard output after each answer.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "tool_failure.hpp"
#include "application/audit_log.hpp"
#include "application/auth_service.hpp"
#include "application/sales_state.hpp"
#include "infrastructure/platform/system_clock.hpp"
#include "infrastructure/platform/uuid_v7_id_generator.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/sqlite_audit_repository.hpp"
#include "infrastructure/sqlite/sqlite_business_repository.hpp"
#include "infrastructure/sqlite/sqlite_cash_repository.hpp"
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"
#include "infrastructure/sqlite/sqlite_customer_repository.hpp"
#include "infrastructure/sqlite/sqlite_sale_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_settings_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "presentation/command_call.hpp"
#include "presentation/sale_commands.hpp"
#include "presentation/state_registry.hpp"

namespace tarvel {
namespace {

// Setup saves this id and each run sets it as the signed-in user, so both modes rely on the same
// value.
constexpr std::int64_t CASHIER = 7;
// Products are p0 to p9, and random_request draws only among these.
constexpr int PRODUCTS = 10;
constexpr const char* TERMINAL = "terminal-1";

using tool::fail;
using tool::must;

std::string product_id(int i) {
    return "p" + std::to_string(i);
}

// p0 costs 100 and p9 costs 1000; the totals in random_request use the same prices.
Money price_of(int i) {
    return 100 * (i + 1);
}

// Writes the fixed rows every run depends on: the cashier, tax-0, ten products, their starting
// stock, customer c1 and an open cash session for terminal-1.
void set_up(const std::shared_ptr<LocalDatabase>& database, const std::shared_ptr<IdGenerator>& ids) {
    SqliteUserRepository users(database);
    must(users.save_user(User{.id = CASHIER, .username = "caja", .display_name = "Caja", .role = Role::Cashier}),
         "user");
    SqliteCatalogRepository catalog(database, ids);
    must(catalog.save_tax_category({"tax-0", "Sin impuesto", 0}, 1), "tax");
    for (int i = 0; i < PRODUCTS; ++i) {
        Product product;
        product.id = product_id(i);
        product.name = "Producto " + std::to_string(i);
        product.price = price_of(i);
        product.tax_category_id = "tax-0";
        // Even indexes track stock: p0, p2, p4, p6 and p8.
        product.track_stock = i % 2 == 0;
        must(catalog.save_product(product, 1), "product");
    }
    {
        // Starting stock, as an adjustment would leave it.
        auto connection = database->lock();
        // Each stock-tracked product gets one adjustment of 1000000 milli-units, which is 1000
        // units on the request's scale of 1000 per unit; one sale takes at most 15 units of a
        // product.
        must(connection.execute("INSERT INTO stock_movements (id, product_id, kind, quantity_milli, created_at, "
                                "updated_at) SELECT 'start-' || id, id, 'adjustment', 1000000, 1, 1 FROM products "
                                "WHERE track_stock = 1"),
             "stock");
    }
    SqliteCustomerRepository customers(database, ids);
    // c1 is the customer random_request names for its credit payments, and its credit limit is
    // left unset.
    must(customers.save_customer(Customer{.id = "c1", .name = "Cliente", .credit_limit = std::nullopt}, 1),
         "customer");
    SqliteCashRepository cash(database, ids);
    must(cash.open_cash_session(TERMINAL, CASHIER, 0, 1), "drawer");
}

// A random cart of 1 to 5 lines and a random way of paying it.
Json random_request(std::mt19937_64& random) {
    Json lines = Json::array();
    Money total = 0;
    // One to five lines, and the same product may appear on more than one of them.
    const int count = static_cast<int>(random() % 5) + 1;
    for (int n = 0; n < count; ++n) {
        const int i = static_cast<int>(random() % PRODUCTS);
        // One to three whole units, sent as 1000 to 3000 milli-units.
        const std::int64_t units = static_cast<std::int64_t>(random() % 3) + 1;
        lines.push_back({{"productId", product_id(i)}, {"quantityMilli", units * 1000}});
        // For example, two units of p2 add 600 to the total.
        total += price_of(i) * units;
    }
    Json payments = Json::array();
    Json customer = nullptr;
    // Cash overpays by 0 to 999, and card pays exactly. Transfer plus cash pays more than the
    // total: for 600 that is 301 plus 600. Credit plus card sum to the total exactly: for 600 that
    // is 301 on credit and 299 by card.
    switch (random() % 4) {
        case 0:
            payments.push_back({{"method", "cash"}, {"amount", total + static_cast<Money>(random() % 1000)}});
            break;
        case 1:
            payments.push_back({{"method", "card"}, {"amount", total}, {"reference", "V-" + std::to_string(random() % 9999)}});
            break;
        case 2:
            payments.push_back({{"method", "transfer"}, {"amount", total / 2 + 1}});
            payments.push_back({{"method", "cash"}, {"amount", total}});
            break;
        default:
            payments.push_back({{"method", "credit"}, {"amount", total / 2 + 1}});
            payments.push_back({{"method", "card"}, {"amount", total - total / 2 - 1}});
            // Only the credit case names a customer; every other request sends customerId as null.
            customer = "c1";
            break;
    }
    return {{"lines", lines}, {"payments", payments}, {"customerId", customer}};
}

// mode is either setup or a decimal seed for the random carts.
int run(const std::string& folder, const std::string& mode) {
    auto database = must(open_local_database(folder), "open");
    // Runs in both modes, before setup writes and before the first sale.
    must(SqliteSaleRepository::ensure_indexes(*database), "indexes");
    auto clock = std::make_shared<SystemClock>();
    auto ids = std::make_shared<UuidV7IdGenerator>();
    if (mode == "setup") {
        set_up(database, ids);
        return 0;
    }

    auto users = std::make_shared<SqliteUserRepository>(database);
    // Only the user repository is given and every other collaborator is null. The cashier becomes
    // the current user by writing the id directly, not by signing in.
    auto auth = std::make_shared<AuthService>(users, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    auth->lock_current_user().id() = CASHIER;
    auto customers = std::make_shared<SqliteCustomerRepository>(database, ids);
    auto sales = std::make_shared<SalesState>(SalesState{
        .terminal_id = TERMINAL,
        .sales = std::make_shared<SqliteSaleRepository>(database, ids),
        .cash = std::make_shared<SqliteCashRepository>(database, ids),
        .catalog = std::make_shared<SqliteCatalogRepository>(database, ids),
        .businesses = std::make_shared<SqliteBusinessRepository>(database),
        .customers = customers,
        .settings = std::make_shared<SqliteTerminalSettingsRepository>(database),
        .audit = std::make_shared<AuditLog>(TERMINAL, std::make_shared<SqliteAuditRepository>(database), clock, ids),
        .clock = clock});
    // CommandCall is built over this registry, so the handler reaches the auth and sales states
    // through it.
    StateRegistry states;
    states.manage(auth);
    states.manage(sales);
    CommandHandler complete = nullptr;
    // If several entries were named sale_complete, the last one would be used.
    for (const auto& entry : sale_commands()) {
        if (entry.name == "sale_complete") complete = entry.handler;
    }
    if (complete == nullptr) fail("no sale_complete");

    // The same seed replays the same carts and payments. A seed that is not a number makes stoull
    // throw, which ends the process.
    std::mt19937_64 random(std::stoull(mode));
    for (;;) {
        const Json args = {{"request", random_request(random)}};
        CommandCall call("sale_complete", args, states);
        // A failed body means the arguments were rejected; a good one is a callable that performs
        // the sale when it is called next.
        auto body = complete(call);
        if (!body) fail("rejected: " + body.error());
        const auto sale = (*body)();
        // A refused sale goes to fail with the error's debug text, so a line is written only for a
        // sale returned as done.
        if (!sale) fail("refused: " + sale.error().debug_string());
        // For a sale of three lines paid two ways, the line ends in 3 2.
        const std::string line = (*sale)["receiptNo"].get<std::string>() + " " + (*sale)["id"].get<std::string>() +
                                 " " + std::to_string((*sale)["lines"].size()) + " " +
                                 std::to_string((*sale)["payments"].size()) + "\n";
        // One write of a short line: whole on the pipe or not at all.
        if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) fail("write");
    }
}

}  // namespace
}  // namespace tarvel

int main(int argc, char** argv) {
    if (argc != 3) {
        // A wrong argument count exits with 2, like the other tools.
        std::fprintf(stderr, "usage: sale_loop <folder> setup|<seed>\n");
        return 2;
    }
    return tarvel::run(argv[1], argv[2]);
}
