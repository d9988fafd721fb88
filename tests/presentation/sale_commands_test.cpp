/*
 * Tests the sale_quote handler from sale_commands() and the sale DTO reader and writer. The
 * fixture saves one product, Pan at 11,900 with tax category 1900, for a business with taxes
 * enabled, and registers the auth service and a SalesState over that catalog. call works like the
 * dispatcher: it parses the page's argument text with parse_call_arguments, then asks the handler
 * for a body. The handler refuses arguments that do not decode with a Rejection; otherwise the
 * body runs and gives its Result. So a decoding problem shows as the outer error and a business
 * refusal as the inner one.
 */
#include "presentation/sale_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakes/fake_business_repository.hpp"
#include "presentation/repeated_keys.hpp"
#include "presentation/sale_dto.hpp"
#include "support/catalog_test_store.hpp"
#include "support/test_auth.hpp"

namespace tarvel {
namespace {

using testing::CatalogTestStore;
using testing::TestAuth;

class SaleCommands : public ::testing::Test {
  protected:
    SaleCommands() {
        business->set_business(Business{.id = "biz-1", .name = "Tienda", .tax_enabled = true});
        Product pan;
        pan.id = "pan";
        pan.name = "Pan";
        pan.price = 11900;
        pan.cost = 5000;
        pan.tax_category_id = store.tax_id(1900);
        (void)store.repository->save_product(pan, 1);
        states.manage(auth.service());
        states.manage(sales);
        // Cashier is the default caller; tests switch roles as they need.
        auth.sign_in(Role::Cashier);
    }

    // The handler as the dispatcher runs it on arguments parsed from the page's text: the rejection of an
    // argument that does not decode, else the body's outcome.
    std::expected<Result<Json>, Rejection> call(std::string_view args_text) {
        const auto commands = sale_commands();
        const auto entry = std::ranges::find(commands, std::string_view("sale_quote"), &CommandEntry::name);
        // Parsing must succeed even with repeated keys: they are kept for the handler's decoding
        // to refuse, as the duplicate-field cases show.
        const Json args = parse_call_arguments(args_text).value();
        CommandCall command_call("sale_quote", args, states);
        // The body is only built here and is not run until the next line's call, so a Rejection
        // means it never ran.
        auto body = entry->handler(command_call);
        if (!body) return std::unexpected(body.error());
        return (*body)();
    }

    CatalogTestStore store;
    std::shared_ptr<FakeBusinessRepository> business = std::make_shared<FakeBusinessRepository>();
    std::shared_ptr<SalesState> sales = std::make_shared<SalesState>(
        SalesState{.terminal_id = "terminal-1", .catalog = store.repository, .businesses = business});
    TestAuth auth;
    StateRegistry states;
};

TEST_F(SaleCommands, quote_answers_the_priced_cart_with_its_keys_in_order) {
    // 2 × 11,900 = 23,800 gross, less the 100 discount, is 23,700; tax is inside the price, so
    // taxBase is 23,700 / 1.19 ≈ 19,915.97, rounded to 19,916, and taxAmount is 23,700 − 19,916 =
    // 3,784.
    const auto answer = call(R"({"lines":[{"productId":"pan","quantityMilli":2000,"shownName":"Pan",
                                          "discount":{"kind":"amount","value":100}}]})");
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer) << answer->error().debug_string();
    EXPECT_EQ(
        (*answer)->dump(),
        R"({"lines":[{"lineNo":1,"productId":"pan","sku":null,"name":"Pan","unit":"und","quantityMilli":2000,)"
        R"("unitPrice":11900,"gross":23800,"discount":100,"total":23700,"taxRateBp":1900,"taxBase":19916,)"
        R"("taxAmount":3784}],"gross":23800,"discountTotal":100,"taxTotal":3784,"total":23700})");
}

TEST_F(SaleCommands,
       quote_refuses_signed_out_callers_and_roles_without_sell_and_gives_admins_large_discounts) {
    // A percent discount with value 5000 halves the price: the admin's total is 11,900 / 2 =
    // 5,950.
    const std::string_view big_discount =
        R"({"lines":[{"productId":"pan","quantityMilli":1000,"discount":{"kind":"percent","value":5000}}]})";
    // Every refusal here comes from the body, so the outer expected holds a value; SuperAdmin,
    // lacking sell, is forbidden.
    auth.sign_out();
    EXPECT_EQ(call(big_discount).value().error(), AppError::not_authenticated());
    auth.sign_in(Role::SuperAdmin);
    EXPECT_EQ(call(big_discount).value().error(), AppError::forbidden());
    // A cashier may not discount more than 10 % of the sale; an admin may.
    auth.sign_in(Role::Cashier);
    EXPECT_EQ(
        call(big_discount).value().error(),
        AppError::validation("El descuento pasa del 10 % de la venta: pide a un administrador que la haga."));
    auth.sign_in(Role::Admin);
    EXPECT_EQ(call(big_discount).value().value()["total"], 5950);

    // The kind is checked by the body, as given: no case folding, no trimming.
    for (const std::string_view kind : {"Percent", " amount", "fixed"}) {
        SCOPED_TRACE(kind);
        const std::string args = R"({"lines":[{"productId":"pan","quantityMilli":1000,"discount":{"kind":")" +
                                 std::string(kind) + R"(","value":1}}]})";
        EXPECT_EQ(call(args).value().error(), AppError::validation("El tipo de descuento no es válido."));
    }
}

TEST_F(SaleCommands, arguments_that_do_not_decode_are_refused_before_the_body_runs) {
    // Signed out on purpose: a decoding refusal comes before any permission check.
    auth.sign_out();
    struct Case {
        std::string_view name;
        std::string_view args;
        std::string_view detail;
    };
    // Each detail is prefixed with the key and command name; 9223372036854775808 is one past the
    // signed 64-bit maximum.
    const std::vector<Case> cases = {
        {"a key given twice in a line",
         R"({"lines":[{"productId":"pan","quantityMilli":1000,"quantityMilli":2000}]})",
         "duplicate field `quantityMilli`"},
        {"a key given twice in a discount",
         R"({"lines":[{"productId":"pan","quantityMilli":1000,"discount":{"kind":"amount","kind":"percent","value":1}}]})",
         "duplicate field `kind`"},
        {"a fraction for an integer", R"({"lines":[{"productId":"pan","quantityMilli":2.0}]})",
         "invalid type: floating point `2.0`, expected i64"},
        {"a string for an integer", R"({"lines":[{"productId":"pan","quantityMilli":"1000"}]})",
         R"(invalid type: string "1000", expected i64)"},
        {"beyond the signed 64-bit range",
         R"({"lines":[{"productId":"pan","quantityMilli":9223372036854775808}]})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"a missing key", R"({"lines":[{"quantityMilli":1000}]})", "missing field `productId`"},
        {"an object where a list is expected", R"({"lines":{"productId":"pan"}})",
         "invalid type: map, expected a sequence"},
        {"a line that is no object", R"({"lines":[["pan",1000]]})",
         "invalid type: sequence, expected struct RequestLineDto"},
        {"a discount that is no object",
         R"({"lines":[{"productId":"pan","quantityMilli":1000,"discount":"10%"}]})",
         R"(invalid type: string "10%", expected struct DiscountDto)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = call(c.args);
        // ASSERT_FALSE on the outer expected: the body never ran.
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "invalid args `lines` for command `sale_quote`: " + std::string(c.detail));
    }
    // An empty object lacks lines and is refused with its own message rather than a decoder
    // detail.
    EXPECT_EQ(call("{}").error(),
              "invalid args `lines` for command `sale_quote`: command sale_quote missing required key lines");
}

TEST_F(SaleCommands, request_records_take_null_as_absent_and_ignore_extra_keys) {
    // null for discount, reference and customerId reads as absent, the line's extra name key is
    // dropped, and an empty reference stays an empty string.
    const Json request = Json::parse(R"({
        "lines": [{"productId": "pan", "quantityMilli": 1500, "discount": null, "name": "Pan"},
                  {"productId": "pan", "quantityMilli": 1000}],
        "payments": [{"method": "cash", "amount": 20000, "reference": null},
                     {"method": "card", "amount": 1, "reference": ""},
                     {"method": "transfer", "amount": 2}],
        "customerId": null})");
    const auto read = read_sale_request_dto(request);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read,
              (SaleRequestDto{{{"pan", 1500, std::nullopt}, {"pan", 1000, std::nullopt}},
                              {{"cash", 20000, std::nullopt}, {"card", 1, ""}, {"transfer", 2, std::nullopt}},
                              std::nullopt}));

    // A top-level array and a payment that is a bare integer are refused, naming the type found
    // and the record expected.
    EXPECT_EQ(read_sale_request_dto(Json::array()).error(),
              "invalid type: sequence, expected struct SaleRequestDto");
    EXPECT_EQ(read_sale_request_dto(Json::parse(R"({"lines":[],"payments":[7]})")).error(),
              "invalid type: integer `7`, expected struct PaymentDto");
}

TEST(SaleDto, stored_sale_is_written_with_its_keys_in_order_and_nulls_for_missing_values) {
    // Unset fields keep their defaults, which come out as discount 0, taxRateBp 0 and taxAmount 0.
    Sale sale;
    sale.id = "sale-1";
    sale.cash_session_id = "session-1";
    sale.series = "A";
    sale.number = 1;
    sale.receipt_no = "A-000001";
    sale.user_id = 7;
    sale.gross = 12500;
    sale.total = 12500;
    sale.paid = 20000;
    sale.change_given = 7500;
    sale.created_at = 1000;
    sale.lines = {PricedLine{.line_no = 1,
                             .product_id = "pan",
                             .sku = "P1",
                             .name = "Pan",
                             .unit = Unit::kg,
                             .quantity_milli = 1250,
                             .unit_price = 10000,
                             .unit_cost = 4000,
                             .gross = 12500,
                             .total = 12500,
                             .tax_base = 12500}};
    // 12,500 paid in cash, tendered as 20,000 with 7,500 change and no reference.
    sale.payments = {SalePayment{PaymentMethod::Cash, 12500, 20000, 7500, std::nullopt}};
    // paid is written as tendered and change_given as change; the unset customer, reference and
    // void are written as null.
    EXPECT_EQ(
        sale_to_dto(sale).dump(),
        R"({"id":"sale-1","receiptNo":"A-000001","createdAt":1000,"userId":7,"customerId":null,)"
        R"("lines":[{"lineNo":1,"productId":"pan","sku":"P1","name":"Pan","unit":"kg","quantityMilli":1250,)"
        R"("unitPrice":10000,"gross":12500,"discount":0,"total":12500,"taxRateBp":0,"taxBase":12500,)"
        R"("taxAmount":0}],"gross":12500,"discountTotal":0,"taxTotal":0,"total":12500,"tendered":20000,)"
        R"("change":7500,"payments":[{"method":"cash","amount":12500,"tendered":20000,"change":7500,)"
        R"("reference":null}],"voided":null})");

    // Setting a customer and a void replaces the nulls; the void comes out as reason, userId,
    // createdAt and cashRefund.
    sale.customer_id = "customer-1";
    sale.voided = SaleVoid{"error de cobro", 3, 2000, 12500};
    const Json voided = sale_to_dto(sale);
    EXPECT_EQ(voided["customerId"], "customer-1");
    EXPECT_EQ(voided["voided"].dump(),
              R"({"reason":"error de cobro","userId":3,"createdAt":2000,"cashRefund":12500})");
}

}  // namespace
}  // namespace tarvel
