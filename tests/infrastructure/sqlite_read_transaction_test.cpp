// Reads grouped in one read transaction of the shared connection, and the sale's reads made that way.

#include "infrastructure/sqlite/sqlite_read_transaction.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "application/sale_completion.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "support/sale_test_store.hpp"

namespace tarvel {
namespace {

using testing::SaleTestStore;

// Builds a user whose username and display name are both "cajero" followed by the id, so
// cashier(7) is "cajero7".
User cashier(std::int64_t id) {
    User user;
    user.id = id;
    user.username = "cajero" + std::to_string(id);
    user.display_name = user.username;
    return user;
}

// Both finds run inside one read transaction while a raw UPDATE commits between them; the second
// find must still return the old name, and only a find after run returns sees the new one.
TEST(SqliteReadTransaction, ReadsInsideSeeOneStateWhileAnotherConnectionCommits) {
    SaleTestStore store;
    SqliteUserRepository users(store.database);
    ASSERT_TRUE(users.save_user(cashier(1)));
    SqliteReadTransaction reads(store.database);

    Result<std::optional<User>> before = std::nullopt;
    Result<std::optional<User>> after = std::nullopt;
    const auto ran = reads.run([&] {
        before = users.find_user_by_id(1);
        // This write goes through the store's raw handle rather than the shared connection, so
        // nothing but the open read transaction keeps the second find from seeing it.
        store.raw().exec("UPDATE users SET display_name = 'Otro nombre' WHERE id = 1");
        after = users.find_user_by_id(1);
    });
    ASSERT_TRUE(ran) << ran.error().debug_string();
    ASSERT_TRUE(before && *before);
    ASSERT_TRUE(after && *after);
    EXPECT_EQ((*after)->display_name, (*before)->display_name);
    EXPECT_EQ(users.find_user_by_id(1).value()->display_name, "Otro nombre") << "once the reads are done";
}

// A sale of two lines through a state whose reads go in one transaction.
class GroupedSaleReads : public ::testing::Test {
  protected:
    // Pan costs 2000 and Leche 1500, and each gets a barcode so the sale test can check that no
    // barcode is read; only state.reads is replaced, so store.state still reads one query at a
    // time.
    GroupedSaleReads() {
        store.add_product("pan", "Pan", 2'000, true);
        store.add_product("leche", "Leche", 1'500, false);
        for (const auto& [id, code] : {std::pair{"pan", "7701"}, std::pair{"leche", "7702"}}) {
            Product product = store.catalog->get_product(id).value().value();
            product.barcodes = {code};
            EXPECT_TRUE(store.catalog->save_product(product, 1));
        }
        state.reads = std::make_shared<SqliteReadTransaction>(store.database);
    }

    // One unit of the first product and two of the second, paid with 10000 cash; with "leche" the
    // total is 2000 + 2 × 1500 = 5000.
    SaleCompletionRequest two_lines(std::string second_product = "leche") const {
        return {{{.product_id = "pan", .quantity_milli = 1000},
                 {.product_id = std::move(second_product), .quantity_milli = 2000}},
                {{.amount = 10'000, .method = PaymentMethod::Cash}},
                std::nullopt};
    }

    SaleTestStore store;
    SalesState state = *store.state;
    User seller = cashier(7);
};

// Every statement the connection runs while it is traced.
class StatementTrace {
  public:
    // Taking the lock here and again in the destructor counts as two holds, which the sale test
    // subtracts. Each prepared statement then reaches keep with its SQL text.
    explicit StatementTrace(LocalDatabase& database) : database_(database) {
        sqlite3_trace_v2(database_.lock().handle(), SQLITE_TRACE_STMT, &StatementTrace::keep, this);
    }
    // Mask 0 removes the callback, which must happen before this object and its vector go away.
    ~StatementTrace() { sqlite3_trace_v2(database_.lock().handle(), 0, nullptr, nullptr); }

    const std::vector<std::string>& statements() const { return statements_; }

  private:
    // For SQLITE_TRACE_STMT the last argument is the statement's SQL text; the return value must
    // be 0.
    static int keep(unsigned, void* self, void*, void* text) {
        static_cast<StatementTrace*>(self)->statements_.emplace_back(static_cast<const char*>(text));
        return 0;
    }

    LocalDatabase& database_;
    std::vector<std::string> statements_;
};

TEST_F(GroupedSaleReads, ASaleTakesTheStoreOnceForItsReadsOnceToRecordAndReadsNoBarcode) {
    store.open_session(seller.id);
    // Read before the trace exists, so the trace's two holds fall inside the difference.
    const std::uint64_t holds_before = store.database->holds_ended();
    Result<Sale> sale = std::unexpected(AppError::internal("no sale"));
    std::vector<std::string> statements;
    {
        const StatementTrace trace(*store.database);
        sale = complete_sale_request(state, seller, two_lines());
        statements = trace.statements();
    }
    ASSERT_TRUE(sale) << sale.error().debug_string();
    EXPECT_EQ(sale->total, 5'000);
    ASSERT_EQ(sale->lines.size(), 2u);
    EXPECT_EQ(sale->lines[1].name, "Leche");

    // The trace's own two holds aside: the reads, then the recording (the audit log here is kept apart).
    EXPECT_EQ(store.database->holds_ended() - holds_before, 2u + 2u);
    for (const auto& statement : statements)
        EXPECT_EQ(statement.find("product_barcodes"), std::string::npos) << statement;
}

TEST_F(GroupedSaleReads, RefusalsAreTheSameAsReadByRead) {
    // With Leche inactive and no session opened, each case stops at a different check.
    store.raw().exec("UPDATE products SET active = 0 WHERE id = 'leche'");
    struct Case {
        std::string second_product;
        std::string refusal;
    };
    // The drawer is closed, so a sale whose reads pass is refused by the recording.
    const Case cases[] = {
        {"nada", "Un producto del carrito ya no existe."},
        {"leche", "«Leche» está desactivado."},
        {"pan", "Abre la caja antes de vender."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second_product);
        const auto sale = complete_sale_request(state, seller, two_lines(c.second_product));
        ASSERT_FALSE(sale);
        EXPECT_EQ(sale.error(), AppError::validation(c.refusal));
        // The same request through store.state, which reads outside one transaction, must give the
        // same refusal.
        EXPECT_EQ(complete_sale_request(*store.state, seller, two_lines(c.second_product)).error(),
                  sale.error());
    }
    // None of the refused requests wrote a sale.
    EXPECT_EQ(store.integer("SELECT COUNT(*) FROM sales"), 0);
}

}  // namespace
}  // namespace tarvel
