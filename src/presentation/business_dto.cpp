/*
 * Converts terminal settings from the page's JSON into TerminalSettingsInput, and writes settings
 * and the business record back as JSON. Both accepted shapes, an object read by key and an array
 * read by position, go through read_members. It sees fields only through an index-to-pointer
 * lookup, so the required-field and type checks are the same for both shapes.
 */
#include "presentation/business_dto.hpp"

#include <array>

namespace tarvel {

namespace {

// This order serves both as the object keys and as the array's positions; read_members uses the
// same index i for both.
constexpr std::array<std::string_view, 4> SETTINGS_KEYS = {"paper", "series", "autoPrint", "printerName"};

RecordRead<std::optional<std::string>> read_optional_string(const Json& value) {
    // JSON null means no printer name, the same as a missing member.
    if (value.is_null()) return std::optional<std::string>{};
    return TRY(read_string(value));
}

// Reads the four members in order from wherever `member` finds them (nullptr: missing).
template <class Member>
RecordRead<TerminalSettingsInput> read_members(Member member) {
    TerminalSettingsInput input;
    // Only the first three members are required, and all three are checked for presence before any
    // is type-checked, so a missing field is reported ahead of a wrong type.
    for (std::size_t i = 0; i < 3; ++i) {
        if (member(i) == nullptr) return std::unexpected("missing field `" + std::string(SETTINGS_KEYS[i]) + "`");
    }
    input.paper = TRY(read_string(*member(0)));
    input.series = TRY(read_string(*member(1)));
    input.auto_print = TRY(read_bool(*member(2)));
    if (const Json* printer = member(3)) input.printer_name = TRY(read_optional_string(*printer));
    return input;
}

}  // namespace

RecordRead<TerminalSettingsInput> read_terminal_settings(const Json& value) {
    if (value.is_object()) {
        return read_members([&](std::size_t i) -> const Json* {
            const auto found = value.find(SETTINGS_KEYS[i]);
            return found == value.end() ? nullptr : &*found;
        });
    }
    if (value.is_array()) {
        // Three values leave printerName absent and four set it; a five-element array is refused
        // with "invalid length 5".
        if (value.size() < 3 || value.size() > 4) {
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected struct TerminalSettingsDto with 4 elements");
        }
        return read_members([&](std::size_t i) -> const Json* { return i < value.size() ? &value[i] : nullptr; });
    }
    return std::unexpected(invalid_type_detail(value, "struct TerminalSettingsDto"));
}

Json terminal_settings_json(const TerminalSettings& settings) {
    Json json = Json::object();
    json["paper"] = paper_format_text(settings.paper);
    json["series"] = settings.series;
    json["autoPrint"] = settings.auto_print;
    json["printerName"] = settings.printer_name ? Json(*settings.printer_name) : Json(nullptr);
    return json;
}

Json business_json(const std::optional<Business>& business, const TerminalSettings& settings) {
    Json json = Json::object();
    if (business) {
        Json record = Json::object();
        record["id"] = business->id;
        record["name"] = business->name;
        record["taxId"] = business->tax_id;
        record["address"] = business->address;
        record["phone"] = business->phone;
        record["receiptFooter"] = business->receipt_footer;
        record["taxEnabled"] = business->tax_enabled;
        record["active"] = business->active;
        json["business"] = std::move(record);
    } else {
        json["business"] = nullptr;
    }
    json["settings"] = terminal_settings_json(settings);
    return json;
}

}  // namespace tarvel
