// The whole program on a data folder whose disk fills up: commands go through the dispatcher to the
// real SQLite file, and a full disk must never leave a change stored that was answered as failed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "app/configuration.hpp"
#include "app/dispatcher.hpp"
#include "app/setup_app.hpp"
#include "app/worker_pool.hpp"
#include "domain/sale_receipt_number.hpp"
#include "fakes/fake_opener.hpp"
#include "fakes/fake_restarter.hpp"
#include "infrastructure/argon2/argon2_password_hasher.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/small_disk.hpp"

namespace tarvel {
namespace {

// The exact sentence the page gets when a change fails for lack of room; every refusal in these
// tests must carry it.
constexpr const char* NO_ROOM = "No hay espacio suficiente en el disco para guardar los cambios.";
constexpr const char* PASSWORD = "clave-de-prueba";

class FullDiskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // SmallDisk needs a filesystem of its own; where none can be mounted the test is skipped
        // rather than filling the machine's disk.
        if (!disk_.mounted()) GTEST_SKIP() << "no disk of its own can be mounted here (root may mount one)";
        // The app starts with an empty configuration, loops that are never started, a fake opener
        // and restarter and no updater, so the SQLite file on the small disk is what the commands
        // work on.
        ASSERT_TRUE(setup_app_with(
            StartupInputs{
                .data_folder = data_folder(),
                .configuration =
                    Configuration([](const std::string&) { return std::optional<std::string>(); }),
                .package_version = "0.5.1",
                .start_loop = [](std::string_view, LoopSchedule, std::string, LoopTurn) -> Result<void> {
                    return {};
                },
                .make_restarter = [this](std::function<void()>) -> std::shared_ptr<Restarter> {
                    return restarter_;
                },
                .opener = std::make_shared<FakeOpener>(),
                .make_updater = [](std::shared_ptr<Restarter>) { return std::shared_ptr<Updater>(); },
                .lanes = {.web_api = web_api_lane_, .keyring = keyring_lane_}},
            states_));
        store_users();
    }

    std::filesystem::path data_folder() const { return disk_.path() / "datos"; }

    // "ana", an administrator, and "beto", a cashier, of a business this terminal is not bound to yet: the
    // first sign-in binds it.
    void store_users() {
        // Users are written straight through the repository before any command, with one Argon2
        // hash shared by both since they share PASSWORD.
        auto hasher = Argon2PasswordHasher::create();
        ASSERT_TRUE(hasher);
        const auto hash = (*hasher)->hash_password(PASSWORD);
        ASSERT_TRUE(hash);
        auto database = open_local_database(data_folder());
        ASSERT_TRUE(database);
        SqliteUserRepository users(*database);
        ASSERT_TRUE(users.save_user(User{41, "negocio-1", "ana", "Ana", Role::Admin, *hash, true, std::nullopt}));
        ASSERT_TRUE(
            users.save_user(User{42, "negocio-1", "beto", "Beto", Role::Cashier, *hash, true, std::nullopt}));
    }

    // The command's answer as the page gets it: the value, or {"rejected": {"code", "message"}}.
    Json call(const std::string& command, Json args = Json::object()) {
        // A rejection is wrapped under "rejected" so refused() can tell it from a value; get()
        // blocks until the answer comes.
        auto answer = std::make_shared<std::promise<Json>>();
        Invocation invocation(
            command, std::move(args), [answer](std::string text) { answer->set_value(Json::parse(text)); },
            [answer](Json rejection) {
                answer->set_value(Json{{"rejected", std::move(rejection)}});
            });
        EXPECT_TRUE(dispatcher_.dispatch_command(invocation));
        return answer->get_future().get();
    }

    static bool refused(const Json& answer) { return answer.is_object() && answer.contains("rejected"); }

    Json sign_in(const std::string& username) {
        return call("auth_login", {{"username", username}, {"password", PASSWORD}, {"remember", false}});
    }

    // A 16 MiB disk: 16 << 20 is 16,777,216 bytes.
    testing::SmallDisk disk_{16 << 20};
    StateRegistry states_;
    WorkerPool workers_{2};
    // The dispatcher uses the real command table, so these calls run the program's own readers and
    // bodies.
    Dispatcher dispatcher_{command_table(), states_, workers_};
    std::shared_ptr<FakeRestarter> restarter_ = std::make_shared<FakeRestarter>();
    std::shared_ptr<WorkerPool> web_api_lane_ = std::make_shared<WorkerPool>(1);
    std::shared_ptr<WorkerPool> keyring_lane_ = std::make_shared<WorkerPool>(1);
};

TEST_F(FullDiskTest, SalesOnAFillingDiskAreStoredExactlyWhenAnsweredAndTheTillSellsOnOnceThereIsRoom) {
    ASSERT_FALSE(refused(sign_in("ana")));
    std::string untaxed;
    for (const Json& tax : call("catalog_tax_categories"))
        if (tax["rateBp"] == 0) untaxed = tax["id"];
    ASSERT_FALSE(untaxed.empty());
    std::vector<std::string> products;
    for (const char* name : {"Pan", "Leche"}) {
        const Json saved = call("catalog_save_product", {{"product",
                                                          {{"name", name},
                                                           {"barcodes", Json::array()},
                                                           {"unit", "und"},
                                                           {"price", 2500},
                                                           {"cost", 1000},
                                                           {"taxCategoryId", untaxed},
                                                           {"trackStock", true},
                                                           {"minStockMilli", 0}}}});
        ASSERT_FALSE(refused(saved)) << saved.dump();
        // The saved product's id comes back in the answer and is used by the sales and the stock
        // adjustment.
        products.push_back(saved["id"]);
    }
    ASSERT_FALSE(refused(sign_in("beto")));
    const Json opened = call("cash_open", {{"openingFloat", 0}});
    ASSERT_FALSE(refused(opened)) << opened.dump();
    // Products use the category whose rate is 0 bp, so the total is plain price times quantity: 1
    // × 2500 + 2 × 2500 = 7500, which matches the card payment.
    const Json card_sale = {{"request",
                             {{"lines",
                               {{{"productId", products[0]}, {"quantityMilli", 1000}},
                                {{"productId", products[1]}, {"quantityMilli", 2000}}}},
                              {"payments", {{{"method", "card"}, {"amount", 7500}}}},
                              {"customerId", nullptr}}}};

    // Leaves 300 KiB (300 << 10 = 307,200 bytes) free, so some sales fit before the disk runs out.
    disk_.fill_leaving(300 << 10);
    std::vector<std::string> answered;  // receipt numbers of the sales answered as made, in order
    int refusals_in_a_row = 0;
    // Sells until 20 refusals in a row show the disk stays full, capped at 5000 attempts; every
    // refusal must be the no-room sentence.
    for (int attempt = 0; attempt < 5000 && refusals_in_a_row < 20; ++attempt) {
        const Json answer = call("sale_complete", card_sale);
        if (refused(answer)) {
            ++refusals_in_a_row;
            ASSERT_EQ(answer["rejected"]["message"], NO_ROOM) << "after " << answered.size() << " sales";
        } else {
            // A success in between restarts the count, so only a settled full disk ends the loop.
            refusals_in_a_row = 0;
            answered.push_back(answer["receiptNo"]);
        }
    }
    ASSERT_EQ(refusals_in_a_row, 20) << "the disk never filled";
    ASSERT_FALSE(answered.empty()) << "the disk was full before the first sale";

    // Other kinds of change on the full disk: made and kept, or refused with the same sentence and not kept.
    // Signing in writes nothing once the terminal is bound, so it works on the full disk.
    struct Change {
        std::string user;
        std::string_view command;
        Json args;
        std::string_view rows;  // counts the rows the change adds
    };
    const Change changes[] = {
        {"beto", "cash_add_movement",
         {{"kind", "in"}, {"amount", 5000}, {"reason", "Sencillo"}},
         "SELECT COUNT(*) FROM cash_movements"},
        {"ana", "inventory_adjust",
         {{"args",
           {{"productId", products[0]}, {"mode", "delta"}, {"quantityMilli", 1000}, {"reason", "Conteo"}}}},
         "SELECT COUNT(*) FROM stock_movements WHERE kind = 'adjustment'"},
        {"beto", "customer_save", {{"customer", {{"name", "Beto"}}}}, "SELECT COUNT(*) FROM customers"},
    };
    // Each change is checked by counting rows in the file before and after: a refusal must leave
    // the count unchanged, a success must add exactly one row.
    for (const auto& change : changes) {
        SCOPED_TRACE(change.command);
        ASSERT_FALSE(refused(sign_in(change.user)));
        // RawDatabase reads the file outside the dispatcher, so the counts show what was stored
        // rather than what was answered.
        testing::RawDatabase raw(data_folder());
        const std::string before = raw.value(std::string(change.rows));
        const Json answer = call(std::string(change.command), change.args);
        const std::string after = raw.value(std::string(change.rows));
        if (refused(answer)) {
            EXPECT_EQ(answer["rejected"]["message"], NO_ROOM);
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(std::stoll(after), std::stoll(before) + 1);
        }
    }

    // Freeing the ballast gives room back, and the till must then sell again without a restart.
    disk_.empty_ballast();
    ASSERT_FALSE(refused(sign_in("beto")));
    const Json next = call("sale_complete", card_sale);
    ASSERT_FALSE(refused(next)) << next.dump();
    answered.push_back(next["receiptNo"]);
    // Receipt numbers run on without a gap: after 37 answered sales the next is the 38th and must
    // format as number 38 with prefix A.
    EXPECT_EQ(answered.back(), format_receipt_number("A", static_cast<std::int64_t>(answered.size())));

    testing::RawDatabase raw(data_folder());
    // The stored sales, ordered by number, must be exactly the answered ones: nothing refused was
    // kept, nothing answered was lost.
    EXPECT_EQ(raw.column("SELECT receipt_no FROM sales ORDER BY number"), answered);
    // Each sale has two lines, one payment and two stock movements, one for each tracked product.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sale_lines"), std::to_string(2 * answered.size()));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sale_payments"), std::to_string(answered.size()));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM stock_movements WHERE kind = 'sale'"),
              std::to_string(2 * answered.size()));
}

TEST_F(FullDiskTest, ASignInThatMustBindTheTerminalOnAFullDiskSaysSoAndWorksOnceThereIsRoom) {
    {
        // An emptied log, so that the binding needs room the disk no longer has.
        testing::RawDatabase raw(data_folder());
        // Checkpointing with TRUNCATE empties the write-ahead log file, so the binding write must
        // grow it on a disk with no room left.
        raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    disk_.fill_leaving(0);

    const Json refused_sign_in = sign_in("ana");
    ASSERT_TRUE(refused(refused_sign_in)) << refused_sign_in.dump();
    EXPECT_EQ(refused_sign_in["rejected"]["message"], NO_ROOM);
    // The refused sign-in leaves no session, so a command that needs one is refused as
    // not_authenticated.
    EXPECT_EQ(call("cash_status")["rejected"]["code"], "not_authenticated");
    // ifnull maps a NULL business_id to "none", showing the terminal stayed unbound.
    EXPECT_EQ(testing::RawDatabase(data_folder()).column("SELECT ifnull(business_id, 'none') FROM terminal"),
              std::vector<std::string>{"none"});

    disk_.empty_ballast();
    // With room again the same sign-in binds the terminal to ana's business, negocio-1.
    const Json signed_in = sign_in("ana");
    ASSERT_FALSE(refused(signed_in)) << signed_in.dump();
    EXPECT_EQ(signed_in["username"], "ana");
    EXPECT_EQ(testing::RawDatabase(data_folder()).column("SELECT business_id FROM terminal"),
              std::vector<std::string>{"negocio-1"});
}

}  // namespace
}  // namespace tarvel
