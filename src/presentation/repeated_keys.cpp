#include "presentation/repeated_keys.hpp"

#include <set>
#include <vector>

namespace tarvel {

namespace {

// A key that no page sends on purpose; a page that does is treated as having repeated a key.
const std::string REPEATED_KEY_MARK = std::string("\0repeated-key", 13);

}  // namespace

Json parse_call_arguments(std::string_view text) {
    struct Open {
        std::set<std::string> keys;
        std::optional<std::string> repeated;
    };
    std::vector<Open> open_objects;
    const Json::parser_callback_t mark_repeated = [&open_objects](int, Json::parse_event_t event,
                                                                  Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case Json::parse_event_t::key:
                if (!open_objects.empty()) {
                    Open& current = open_objects.back();
                    auto key = parsed.get<std::string>();
                    if (!current.keys.insert(key).second && !current.repeated)
                        current.repeated = std::move(key);
                }
                break;
            case Json::parse_event_t::object_end:
                if (!open_objects.empty()) {
                    if (open_objects.back().repeated)
                        parsed[REPEATED_KEY_MARK] = *open_objects.back().repeated;
                    open_objects.pop_back();
                }
                break;
            default:
                break;
        }
        return true;
    };
    return Json::parse(text, mark_repeated, false);
}

std::optional<std::string> repeated_key(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto mark = object.find(REPEATED_KEY_MARK);
    if (mark == object.end() || !mark->is_string()) return std::nullopt;
    return mark->get<std::string>();
}

}  // namespace tarvel
