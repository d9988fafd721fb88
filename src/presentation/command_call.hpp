#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "application/ports/incoming_file.hpp"
#include "domain/result.hpp"
#include "presentation/command_body.hpp"
#include "presentation/json.hpp"
#include "presentation/state_registry.hpp"

namespace tarvel {

// A refusal of the call before its body runs; the page receives it as a plain JSON string.
using Rejection = std::string;
template <class T>
using Read = std::expected<T, Rejection>;

// What a record reader answers: the record, or the detail of why the JSON value does not fit.
template <class T>
using RecordRead = std::expected<T, std::string>;

// The detail text of a value of the wrong JSON type, e.g. `invalid type: string "2", expected i64`.
std::string invalid_type_detail(const Json& found, std::string_view expected);

// One call as a handler sees it: its states by kind, its arguments by camelCase key, and the file the
// page sent with it, when it sent one.
class CommandCall {
public:
    CommandCall(std::string_view command, const Json& args, const StateRegistry& states,
                std::shared_ptr<IncomingFile> file = nullptr)
        : command_(command), args_(args), states_(states), file_(std::move(file)) {}

    std::string_view command() const { return command_; }

    template <class T>
    Read<std::shared_ptr<T>> state(std::string_view parameter) const {
        auto state = states_.find<T>();
        if (!state) {
            return std::unexpected("state not managed for field `" + std::string(parameter) +
                                   "` on command `" + std::string(command_) + "`");
        }
        return state;
    }

    Read<std::string> text(std::string_view key) const;
    Read<std::optional<std::string>> optional_text(std::string_view key) const;
    Read<std::int64_t> integer(std::string_view key) const;
    Read<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
    Read<bool> boolean(std::string_view key) const;
    Read<std::optional<bool>> optional_boolean(std::string_view key) const;

    // A record or list read by its own reader; an absent key is refused like any required argument, and
    // so is a key given twice in any object of the record, before the reader sees it.
    template <class T>
    Read<T> record(std::string_view key, const std::function<RecordRead<T>(const Json&)>& reader) const {
        const Json* value = find(key);
        if (value == nullptr) return std::unexpected(missing(key));
        if (auto refused = repeated_within(key, *value)) return std::unexpected(std::move(*refused));
        auto read = reader(*value);
        if (!read) return std::unexpected(invalid(key, read.error()));
        return std::move(*read);
    }

    // The file sent with the call; a call without one is refused.
    Read<std::shared_ptr<IncomingFile>> file() const;

    // The raw value under a key, or nullptr when the key is absent (or the arguments are no object).
    const Json* find(std::string_view key) const;

    Rejection missing(std::string_view key) const;
    Rejection invalid(std::string_view key, std::string_view detail) const;

    // The refusal of arguments whose object held a key twice, naming that key. The dispatcher asks it
    // of every call before the handler reads anything, so no command takes one of two values silently.
    std::optional<Rejection> repeated_argument() const;

    // The refusal of arguments holding U+0000 in a text, naming the argument; asked likewise.
    std::optional<Rejection> argument_with_nul() const;

private:
    std::optional<Rejection> repeated_within(std::string_view key, const Json& value) const;

    std::string_view command_;
    const Json& args_;
    const StateRegistry& states_;
    std::shared_ptr<IncomingFile> file_;
};

// JSON value checks shared by the argument readers and the record readers.
RecordRead<std::int64_t> read_int64(const Json& value);
// A count of 0 or more (an unsigned JSON integer); values past the signed 64-bit range become its
// largest value, so a huge offset is past the last row rather than back at the first.
RecordRead<std::int64_t> read_clamped_count(const Json& value);
RecordRead<bool> read_bool(const Json& value);
RecordRead<std::string> read_string(const Json& value);

}  // namespace tarvel
