/*
 * Reads JSON through nlohmann's SAX interface, with a builder that forwards each event to the
 * library's own tree builder. The builder tracks the keys of each open object and how many arrays
 * are open. A repeated key stops the parse, and a parse error becomes a kind and a byte position
 * instead of the library's message. The member helpers work on the parsed tree and word their
 * faults the same way, naming JSON types and keys but never values.
 */
#include "infrastructure/http/strict_json.hpp"

#include <set>
#include <vector>

namespace tarvel {

namespace {

using nlohmann::json;

// The library's own tree builder, with every event passed through so that repeated keys stop the
// reading and a fault is described without quoting the text.
class StrictBuilder : public nlohmann::json_sax<json> {
  public:
    // The false argument turns off the builder's exceptions, so errors arrive through parse_error.
    // text_size_ lets parse_error tell a text that ran out from a bad byte.
    StrictBuilder(json& result, std::size_t text_size) : builder_(result, false), text_size_(text_size) {}

    bool null() override { return value_done(builder_.null()); }
    bool boolean(bool value) override { return value_done(builder_.boolean(value)); }
    bool number_integer(number_integer_t value) override {
        return value_done(builder_.number_integer(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        return value_done(builder_.number_unsigned(value));
    }
    bool number_float(number_float_t value, const string_t& text) override {
        return value_done(builder_.number_float(value, text));
    }
    bool string(string_t& value) override { return value_done(builder_.string(value)); }
    bool binary(binary_t& value) override { return value_done(builder_.binary(value)); }
    bool start_object(std::size_t size) override {
        // Each object opens its own key set, so a key may repeat across sibling or nested objects.
        // {"a":{"a":1}} reads fine, while {"a":1,"a":2} stops at the second "a".
        keys_.emplace_back();
        return builder_.start_object(size);
    }
    bool key(string_t& name) override {
        if (!keys_.back().insert(name).second) {
            fault_ = "duplicate key";
            return false;
        }
        return builder_.key(name);
    }
    bool end_object() override {
        // The set is popped before value_done, so closing the outermost object leaves keys_ empty
        // and marks the value complete.
        keys_.pop_back();
        return value_done(builder_.end_object());
    }
    bool start_array(std::size_t size) override {
        ++open_arrays_;
        return builder_.start_array(size);
    }
    bool end_array() override {
        --open_arrays_;
        return value_done(builder_.end_array());
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) override {
        const std::string at = " at byte " + std::to_string(position);
        // 406 is the library's id for a number too large for its number types.
        if (error.id == 406) {
            fault_ = "number out of range" + at;
        } else if (position > text_size_) {
            fault_ = "unexpected end of input" + at;
        } else if (complete_) {
            fault_ = "trailing characters" + at;
        } else {
            fault_ = "syntax error" + at;
        }
        return false;
    }

    const std::string& fault() const { return fault_; }

  private:
    bool value_done(bool accepted) {
        // Complete once no object or array is open; after a top-level scalar such as "3", that is
        // its first event.
        if (keys_.empty() && open_arrays_ == 0) complete_ = true;
        return accepted;
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    std::size_t text_size_;
    std::vector<std::set<std::string>> keys_;
    int open_arrays_ = 0;
    bool complete_ = false;
    std::string fault_;
};

}  // namespace

std::expected<json, std::string> parse_strict_json(std::string_view text) {
    json result;
    StrictBuilder builder(result, text.size());
    // Either sign of failure is enough. When the parse stopped without a fault recorded by this
    // builder, the text is only called invalid JSON.
    if (!json::sax_parse(text, &builder) || !builder.fault().empty()) {
        return std::unexpected(builder.fault().empty() ? std::string("invalid JSON") : builder.fault());
    }
    return result;
}

std::string invalid_type(const json& found, std::string_view expected) {
    // Floats are tested first because is_number is true for them too. 3.5 reports "floating
    // point", 3 and -3 report "integer", and other values report the library's type name, such as
    // "null" or "array".
    const std::string kind = found.is_number_float() ? "floating point"
                             : found.is_number()     ? "integer"
                                                     : found.type_name();
    return "invalid type: " + kind + ", expected " + std::string(expected);
}

std::expected<const json*, std::string> required_member(const json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::unexpected("missing field `" + std::string(key) + "`");
    // The pointer points into `object`, so it is only good while that object lives unchanged.
    return &*found;
}

std::string at_member(std::string_view key, const std::string& fault) {
    return fault + " at `" + std::string(key) + "`";
}

std::expected<std::string, std::string> string_member(const json& object, std::string_view key) {
    const auto value = required_member(object, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) return std::unexpected(at_member(key, invalid_type(**value, "a string")));
    return (*value)->get<std::string>();
}

}  // namespace tarvel
