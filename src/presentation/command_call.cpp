/*
 * Implements CommandCall's argument readers and the JSON value checks they share with the record
 * readers. Each value check accepts one JSON type and answers the value or a detail text. The
 * required and optional helpers locate the key and turn a missing key or a failed check into a
 * Rejection naming the argument and the command. The checks for repeated keys and NUL characters
 * delegate the search to repeated_key, repeated_key_within and argument_holding_nul and only
 * format the refusal.
 */
#include "presentation/command_call.hpp"

#include <limits>

#include "presentation/nul_texts.hpp"
#include "presentation/repeated_keys.hpp"

namespace tarvel {

// Scalars are quoted with dump, e.g. true expected as a string gives "invalid type: boolean
// `true`, expected a string"; arrays and objects are named only by kind.
std::string invalid_type_detail(const Json& found, std::string_view expected) {
    std::string what;
    switch (found.type()) {
        case Json::value_t::null: what = "null"; break;
        case Json::value_t::boolean: what = std::string("boolean `") + (found.get<bool>() ? "true" : "false") + "`"; break;
        case Json::value_t::number_integer:
        // Signed and unsigned integers share one wording.
        case Json::value_t::number_unsigned: what = "integer `" + found.dump() + "`"; break;
        case Json::value_t::number_float: what = "floating point `" + found.dump() + "`"; break;
        case Json::value_t::string: what = "string " + found.dump(); break;
        case Json::value_t::array: what = "sequence"; break;
        case Json::value_t::object: what = "map"; break;
        // Any other value type falls back to the word "value".
        default: what = "value"; break;
    }
    return "invalid type: " + what + ", expected " + std::string(expected);
}

RecordRead<std::int64_t> read_int64(const Json& value) {
    if (value.is_number_integer()) {
        // The library also stores non-negative integers as unsigned, so the range is checked here:
        // 9223372036854775808 is refused, while 9223372036854775807 passes.
        if (value.is_number_unsigned()) {
            const auto unsigned_value = value.get<std::uint64_t>();
            if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::unexpected("invalid value: integer `" + value.dump() + "`, expected i64");
            }
            return static_cast<std::int64_t>(unsigned_value);
        }
        return value.get<std::int64_t>();
    }
    // A float such as 1.0 is not an integer here and is refused as the wrong type.
    return std::unexpected(invalid_type_detail(value, "i64"));
}

RecordRead<std::int64_t> read_clamped_count(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto count = value.get<std::uint64_t>();
        constexpr auto max = std::numeric_limits<std::int64_t>::max();
        // Unlike read_int64, an oversized value is clamped, not refused: 18446744073709551615
        // becomes 9223372036854775807.
        return count > static_cast<std::uint64_t>(max) ? max : static_cast<std::int64_t>(count);
    }
    if (value.is_number_integer()) {
        const auto count = value.get<std::int64_t>();
        // Only a negative signed value reaches this refusal; a non-negative one is taken as it is.
        if (count < 0) return std::unexpected("invalid value: integer `" + value.dump() + "`, expected u64");
        return count;
    }
    return std::unexpected(invalid_type_detail(value, "u64"));
}

RecordRead<bool> read_bool(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    return std::unexpected(invalid_type_detail(value, "a boolean"));
}

RecordRead<std::string> read_string(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return std::unexpected(invalid_type_detail(value, "a string"));
}

const Json* CommandCall::find(std::string_view key) const {
    // With arguments that are not an object, every key looks absent, so required reads report a
    // missing key rather than a wrong type.
    if (!args_.is_object()) return nullptr;
    const auto found = args_.find(key);
    return found == args_.end() ? nullptr : &*found;
}

Read<std::shared_ptr<IncomingFile>> CommandCall::file() const {
    // The refusal is reported under the key "file", although the file travels outside the
    // arguments object.
    if (!file_) return std::unexpected(invalid("file", "expected a file sent as the body of the call"));
    return file_;
}

Rejection CommandCall::missing(std::string_view key) const {
    // E.g. a call to catalog_products without "query" gives "invalid args `query` for command
    // `catalog_products`: command catalog_products missing required key query".
    return invalid(key, "command " + std::string(command_) + " missing required key " + std::string(key));
}

Rejection CommandCall::invalid(std::string_view key, std::string_view detail) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " +
           std::string(detail);
}

namespace {

std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

// Reads a required argument with the given value reader.
template <class T, class Reader>
Read<T> required(const CommandCall& call, std::string_view key, Reader reader) {
    const Json* value = call.find(key);
    if (value == nullptr) return std::unexpected(call.missing(key));
    auto read = reader(*value);
    // The reader's detail is wrapped with the key and command, so every refusal starts with
    // "invalid args".
    if (!read) return std::unexpected(call.invalid(key, read.error()));
    return std::move(*read);
}

// Reads an optional argument: an absent key or null is none.
template <class T, class Reader>
Read<std::optional<T>> optional(const CommandCall& call, std::string_view key, Reader reader) {
    const Json* value = call.find(key);
    // Unlike required, a null here is none; there it reaches the reader and is refused as the
    // wrong type.
    if (value == nullptr || value->is_null()) return std::optional<T>{};
    auto read = reader(*value);
    if (!read) return std::unexpected(call.invalid(key, read.error()));
    return std::optional<T>(std::move(*read));
}

}  // namespace

Read<std::string> CommandCall::text(std::string_view key) const {
    return required<std::string>(*this, key, read_string);
}

Read<std::optional<std::string>> CommandCall::optional_text(std::string_view key) const {
    return optional<std::string>(*this, key, read_string);
}

Read<std::int64_t> CommandCall::integer(std::string_view key) const {
    return required<std::int64_t>(*this, key, read_int64);
}

Read<std::optional<std::int64_t>> CommandCall::optional_integer(std::string_view key) const {
    return optional<std::int64_t>(*this, key, read_int64);
}

Read<bool> CommandCall::boolean(std::string_view key) const { return required<bool>(*this, key, read_bool); }

Read<std::optional<bool>> CommandCall::optional_boolean(std::string_view key) const {
    return optional<bool>(*this, key, read_bool);
}

std::optional<Rejection> CommandCall::repeated_argument() const {
    // Only the one key that repeated_key answers is named, even if several are repeated.
    const auto key = repeated_key(args_);
    if (!key) return std::nullopt;
    return invalid(*key, duplicate_field(*key));
}

std::optional<Rejection> CommandCall::argument_with_nul() const {
    const auto key = argument_holding_nul(args_);
    if (!key) return std::nullopt;
    return invalid(*key, "invalid value: a string holding U+0000, expected a string without NUL characters");
}

std::optional<Rejection> CommandCall::repeated_within(std::string_view key, const Json& value) const {
    const auto repeated = repeated_key_within(value);
    if (!repeated) return std::nullopt;
    // The refusal names the argument, while its detail names the repeated key inside it.
    return invalid(key, duplicate_field(*repeated));
}

}  // namespace tarvel
