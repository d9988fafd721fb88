/*
 * Converts customer records between the page's JSON and the customer types. Readers check that the
 * value is an object, then read field by field through small helpers that tell a missing key from
 * a null one. They stop at the first field that fails, returning a text that names it. Writers
 * build ordered objects, so keys reach the page in the order they are set.
 */
#include "presentation/customer_dto.hpp"

namespace tarvel {

namespace {

template <class T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Returns a pointer into object, or nullptr when the key is missing; the pointer is valid only
// while object is.
const Json* member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A member that may be missing or null.
template <class T, class Reader>
RecordRead<std::optional<T>> optional_member(const Json& object, std::string_view key, Reader reader) {
    const Json* value = member(object, key);
    // Missing and null both read as empty, so the reader is never given a null.
    if (value == nullptr || value->is_null()) return std::optional<T>{};
    return std::optional<T>(TRY(reader(*value)));
}

// A member that may be missing, and then reads as `fallback`.
template <class T, class Reader>
RecordRead<T> defaulted_member(const Json& object, std::string_view key, T fallback, Reader reader) {
    const Json* value = member(object, key);
    // Only a missing key takes the fallback; a present null goes to reader like any other value.
    if (value == nullptr) return fallback;
    return reader(*value);
}

}  // namespace

RecordRead<CustomerDraft> read_customer_dto(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type_detail(value, "struct CustomerDto"));
    // name is looked up before any other field is read, so a body without it is refused with that
    // message whatever else it holds.
    const Json* name = member(value, "name");
    if (name == nullptr) return std::unexpected(std::string("missing field `name`"));
    CustomerDraft draft;
    draft.id = TRY(defaulted_member<std::string>(value, "id", std::string(), read_string));
    draft.name = TRY(read_string(*name));
    draft.document = TRY(optional_member<std::string>(value, "document", read_string));
    draft.phone = TRY(optional_member<std::string>(value, "phone", read_string));
    // creditLimit is read as a plain 64-bit integer into Money.
    draft.credit_limit = TRY(optional_member<Money>(value, "creditLimit", read_int64));
    draft.notes = TRY(optional_member<std::string>(value, "notes", read_string));
    draft.active = TRY(defaulted_member<bool>(value, "active", true, read_bool));
    return draft;
}

Json customer_to_dto(const Customer& customer) {
    Json json = Json::object();
    json["id"] = customer.id;
    json["name"] = customer.name;
    json["document"] = or_null(customer.document);
    json["phone"] = or_null(customer.phone);
    json["creditLimit"] = or_null(customer.credit_limit);
    json["notes"] = or_null(customer.notes);
    json["active"] = customer.active;
    return json;
}

RecordRead<CustomerQuery> read_customer_query_dto(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type_detail(value, "struct CustomerQueryDto"));
    CustomerQuery query;
    query.text = TRY(defaulted_member<std::string>(value, "text", std::string(), read_string));
    query.include_inactive = TRY(defaulted_member<bool>(value, "includeInactive", false, read_bool));
    query.only_debtors = TRY(defaulted_member<bool>(value, "onlyDebtors", false, read_bool));
    return query;
}

Json customer_list_item_to_dto(const CustomerListRow& row) {
    Json json = customer_to_dto(row.customer);
    json["balance"] = row.balance;
    return json;
}

Json credit_entry_to_dto(const CreditEntry& entry) {
    Json json = Json::object();
    json["id"] = entry.id;
    json["kind"] = credit_entry_kind_text(entry.kind);
    json["amount"] = entry.amount;
    json["receiptNo"] = or_null(entry.receipt_no);
    // A present method is written through payment_method_text, not as its stored value.
    json["method"] = entry.method ? Json(payment_method_text(*entry.method)) : Json(nullptr);
    json["reference"] = or_null(entry.reference);
    json["userId"] = entry.user_id;
    json["createdAt"] = entry.created_at;
    return json;
}

Json customer_account_to_dto(const CustomerAccount& account) {
    Json entries = Json::array();
    // The entries keep the order account.entries holds them in; the array is moved in last, after
    // customer and balance.
    for (const auto& entry : account.entries) entries.push_back(credit_entry_to_dto(entry));
    Json json = Json::object();
    json["customer"] = customer_to_dto(account.customer);
    json["balance"] = account.balance;
    json["entries"] = std::move(entries);
    return json;
}

}  // namespace tarvel
