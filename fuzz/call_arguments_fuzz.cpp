// A page call's argument text as the window and the browser mode read it, then every argument reader and
// every record reader on it: each answers a value that is what the text held, or a refusal that names
// the key and the command; nothing crashes, whatever the text.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "presentation/business_dto.hpp"
#include "presentation/catalog_dto.hpp"
#include "presentation/command_call.hpp"
#include "presentation/customer_dto.hpp"
#include "presentation/inventory_dto.hpp"
#include "presentation/purchase_dto.hpp"
#include "presentation/repeated_keys.hpp"
#include "presentation/sale_dto.hpp"
#include "presentation/state_registry.hpp"
#include "presentation/user_admin_dto.hpp"

namespace tarvel {
namespace {

constexpr std::string_view kCommand = "fuzz_command";

// Every refusal names the key and the command, so the page can say which argument was wrong.
void check_rejection(const Rejection& rejection, std::string_view key) {
    FUZZ_CHECK(rejection.starts_with("invalid args `" + std::string(key) + "` for command `" +
                                     std::string(kCommand) + "`: "));
}

template <class T>
void check_refusal(const Read<T>& read, std::string_view key) {
    if (!read) check_rejection(read.error(), key);
}

// The scalar readers agree with the JSON type under the key, and hand back exactly what it holds.
void check_scalars(const CommandCall& call, std::string_view key) {
    const Json* value = call.find(key);
    const bool absent = value == nullptr || value->is_null();

    const auto text = call.text(key);
    check_refusal(text, key);
    FUZZ_CHECK(text.has_value() == (value != nullptr && value->is_string()));
    if (text) FUZZ_CHECK(*text == value->get<std::string>());
    const auto optional_text = call.optional_text(key);
    check_refusal(optional_text, key);
    FUZZ_CHECK(optional_text.has_value() == (absent || value->is_string()));
    if (optional_text) FUZZ_CHECK(optional_text->has_value() == !absent);

    const auto integer = call.integer(key);
    check_refusal(integer, key);
    if (integer) FUZZ_CHECK(value->is_number_integer() && Json(*integer) == *value);
    const auto optional_integer = call.optional_integer(key);
    check_refusal(optional_integer, key);
    if (!absent) FUZZ_CHECK(optional_integer.has_value() == integer.has_value());

    const auto boolean = call.boolean(key);
    check_refusal(boolean, key);
    FUZZ_CHECK(boolean.has_value() == (value != nullptr && value->is_boolean()));
    if (boolean) FUZZ_CHECK(*boolean == value->get<bool>());
    const auto optional_boolean = call.optional_boolean(key);
    check_refusal(optional_boolean, key);
    FUZZ_CHECK(optional_boolean.has_value() == (absent || value->is_boolean()));
}

template <class T>
void check_record(const CommandCall& call, std::string_view key, RecordRead<T> (*reader)(const Json&)) {
    const auto read = call.record<T>(key, reader);
    check_refusal(read, key);
    const Json* value = call.find(key);
    if (value == nullptr) {
        FUZZ_CHECK(!read);
    } else if (repeated_key_within(*value)) {
        // A key given twice anywhere in the record is refused before the reader could pick one value.
        FUZZ_CHECK(!read);
    } else if (!read) {
        FUZZ_CHECK(!reader(*value).error().empty());
    }
}

void check_records(const CommandCall& call, std::string_view key) {
    check_record(call, key, read_terminal_settings);
    check_record(call, key, read_product_dto);
    check_record(call, key, read_product_query_dto);
    check_record(call, key, read_customer_dto);
    check_record(call, key, read_customer_query_dto);
    check_record(call, key, read_discount_dto);
    check_record(call, key, read_request_line_dto);
    check_record(call, key, read_payment_dto);
    check_record(call, key, read_sale_request_dto);
    check_record(call, key, read_create_user_dto);
    check_record(call, key, read_update_user_dto);
    check_record(call, key, read_user_active_dto);
    check_record(call, key, read_reset_password_dto);
    check_record(call, key, read_stock_query_dto);
    check_record(call, key, read_adjust_dto);
    check_record(call, key, read_supplier_dto);
    check_record(call, key, read_purchase_request_dto);
    const Json* value = call.find(key);
    if (value == nullptr) return;
    if (const auto lines = read_request_lines(*value))
        FUZZ_CHECK(value->is_array() && lines->size() == value->size());
    // Counts read as 0 or more, whatever number the page sent.
    if (const auto query = read_stock_query_dto(*value)) FUZZ_CHECK(query->limit >= 0 && query->offset >= 0);
    // Every line the page sent is read, in the object form or the array form.
    if (const auto request = read_purchase_request_dto(*value)) {
        const Json& lines = value->is_array() ? value->at(3) : value->at("lines");
        FUZZ_CHECK(lines.is_array() && request->lines.size() == lines.size());
    }
}

}  // namespace
}  // namespace tarvel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = parse_call_arguments(text);
    if (!parsed) {
        FUZZ_CHECK(!parsed.error().empty());
        return 0;
    }
    const Json& args = *parsed;
    const StateRegistry states;
    const CommandCall call(kCommand, args, states);

    std::vector<std::string> keys = {"id",    "query", "customer", "amount",  "active",
                                     "reference", "lines", "request", "supplier", "args"};
    if (args.is_object()) {
        for (const auto& [key, value] : args.items()) keys.push_back(key);
    }
    // The dispatcher refuses a call whose arguments name a key twice, naming that key.
    const auto repeated = repeated_key(args);
    const auto refusal = call.repeated_argument();
    FUZZ_CHECK(repeated.has_value() == refusal.has_value());
    if (repeated) {
        FUZZ_CHECK(args.contains(*repeated));
        check_rejection(*refusal, *repeated);
    }
    for (const auto& key : keys) {
        check_scalars(call, key);
        check_records(call, key);
    }
    // The whole text as one record, as a call that passes it under one key.
    const Json wrapped = {{"record", args}};
    check_records(CommandCall(kCommand, wrapped, states), "record");
    return 0;
}
