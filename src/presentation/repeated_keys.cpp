#include "presentation/repeated_keys.hpp"

#include <limits>
#include <unordered_map>
#include <vector>

namespace tarvel {

namespace {

// A key that no page sends on purpose; a page that does is treated as having repeated a key.
const std::string REPEATED_KEY_MARK = std::string("\0repeated-key", 13);

using Members = Json::object_t;

// The members in order, by position (the object's own [] looks a key up).
Members::Container& by_position(Json& object) { return object.get_ref<Members&>(); }

// Builds the parsed value from the parser's events. The library's own builder looks every key up in
// the ordered object before adding it, which makes an object of n keys cost n² comparisons; here each
// object keeps a hash index of its keys while it is open, and members are appended in constant time.
class ArgumentsBuilder final : public nlohmann::json_sax<Json> {
public:
    Json take() { return std::move(root_); }
    const std::string& failure() const { return failure_; }

    bool null() override { return place(Json(nullptr)); }
    bool boolean(bool value) override { return place(Json(value)); }
    bool number_integer(number_integer_t value) override { return place(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return place(Json(value)); }

    bool number_float(number_float_t value, const string_t& written) override {
        // The parser reads an integer that fits no 64-bit type as a float; it is still an integer.
        if (is_positive_integer(written)) return place(Json(std::numeric_limits<number_unsigned_t>::max()));
        return place(Json(value));
    }

    bool string(string_t& value) override { return place(Json(std::move(value))); }
    bool binary(binary_t& value) override { return place(Json::binary(std::move(value))); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }

    bool key(string_t& key) override {
        Open& object = open_.back();
        Members::Container& members = by_position(*object.value);
        const auto [found, added] = object.index.try_emplace(key, members.size());
        if (!added || key == REPEATED_KEY_MARK) {
            if (!object.repeated) object.repeated = key;
        }
        if (added) members.emplace_back(std::move(key), Json());
        object.member = &members[found->second].second;
        return true;
    }

    bool end_object() override {
        Open& object = open_.back();
        if (object.repeated) {
            Members::Container& members = by_position(*object.value);
            const auto mark = object.index.find(REPEATED_KEY_MARK);
            if (mark != object.index.end()) {
                members[mark->second].second = *object.repeated;
            } else {
                members.emplace_back(REPEATED_KEY_MARK, *object.repeated);
            }
        }
        open_.pop_back();
        return true;
    }

    bool end_array() override {
        open_.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        failure_ = error.what();
        return false;
    }

private:
    struct Open {
        Json* value;
        Json* member = nullptr;  // where the next value of an object goes
        std::unordered_map<std::string, std::size_t> index;
        std::optional<std::string> repeated;
    };

    static bool is_positive_integer(const string_t& written) {
        if (written.empty()) return false;
        for (const char c : written) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    }

    // Puts a value where the innermost open container wants it; answers where it went.
    Json* put(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Open& container = open_.back();
        if (container.value->is_array()) {
            container.value->get_ref<Json::array_t&>().push_back(std::move(value));
            return &container.value->get_ref<Json::array_t&>().back();
        }
        *container.member = std::move(value);
        return container.member;
    }

    bool place(Json value) {
        put(std::move(value));
        return true;
    }

    bool open(Json empty) {
        if (open_.size() == kMaxArgumentDepth) {
            failure_ = "recursion limit exceeded";
            return false;
        }
        // The container's slot stays put while it is open: its parent grows only after it is closed.
        open_.push_back(Open{put(std::move(empty))});
        return true;
    }

    Json root_;
    std::vector<Open> open_;
    std::string failure_;
};

}  // namespace

std::expected<Json, std::string> parse_call_arguments(std::string_view text) {
    ArgumentsBuilder builder;
    if (!Json::sax_parse(text, &builder)) return std::unexpected(builder.failure());
    return builder.take();
}

std::optional<std::string> repeated_key(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto mark = object.find(REPEATED_KEY_MARK);
    if (mark == object.end() || !mark->is_string()) return std::nullopt;
    return mark->get<std::string>();
}

bool is_repeated_key_mark(std::string_view key) { return key == REPEATED_KEY_MARK; }

std::optional<std::string> repeated_key_within(const Json& value) {
    std::vector<const Json*> pending{&value};
    while (!pending.empty()) {
        const Json* next = pending.back();
        pending.pop_back();
        if (auto key = repeated_key(*next)) return key;
        if (!next->is_structured()) continue;
        // Reversed, so that the first member is looked at first.
        for (auto member = next->rbegin(); member != next->rend(); ++member) {
            if (member->is_structured()) pending.push_back(&*member);
        }
    }
    return std::nullopt;
}

}  // namespace tarvel
