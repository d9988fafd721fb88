/*
 * Routes each page call by its access verdict: program commands become an Invocation handed to the
 * dispatcher, whose answer and rejection are wrapped in JSON envelopes, while allowed shell
 * operations run here through the host. The file dialogs record the path the user chose, and
 * saving or reading a file is then allowed only for that exact path, once; the record is guarded
 * by a mutex shared by the dialog answers and the file calls. Every branch answers through the
 * EnvelopeAnswer it was given, with either a success or a failure envelope.
 */
#include "shell/page_bridge.hpp"

#include <exception>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/dispatcher.hpp"
#include "domain/text_file_encoding.hpp"
#include "presentation/error_json.hpp"

namespace tarvel {

namespace {

// Compact output, with non-ASCII characters left as they are, and invalid UTF-8 replaced rather
// than thrown on, so a bad byte in a path or message cannot stop an answer being made.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string not_allowed(std::string_view name) { return std::string(name) + " not allowed"; }

// Reads {title, filters: [{name, extensions}], defaultPath}; title and defaultPath may be absent or null.
std::expected<FileDialogRequest, std::string> read_dialog_request(std::string_view name, const Json& args) {
    // An absent or null title or default path leaves the request's defaults; the first malformed
    // field ends reading with its refusal, and nothing read so far is kept.
    FileDialogRequest request;
    if (!args.is_object()) return std::unexpected(invalid_args(name, "args", "expected a map"));
    if (const auto title = args.find("title"); title != args.end() && !title->is_null()) {
        if (!title->is_string()) return std::unexpected(invalid_args(name, "title", "expected a string"));
        request.title = title->get<std::string>();
    }
    if (const auto path = args.find("defaultPath"); path != args.end() && !path->is_null()) {
        if (!path->is_string()) return std::unexpected(invalid_args(name, "defaultPath", "expected a string"));
        request.default_path = path->get<std::string>();
    }
    if (const auto filters = args.find("filters"); filters != args.end() && !filters->is_null()) {
        if (!filters->is_array()) return std::unexpected(invalid_args(name, "filters", "expected a sequence"));
        for (const auto& entry : *filters) {
            // Each filter must be an object with a string name and an array of extensions, and
            // every extension must be a string.
            const bool well_formed = entry.is_object() && entry.contains("name") && entry["name"].is_string() &&
                                     entry.contains("extensions") && entry["extensions"].is_array();
            if (!well_formed) return std::unexpected(invalid_args(name, "filters", "expected {name, extensions}"));
            DialogFilter filter{entry["name"].get<std::string>(), {}};
            for (const auto& extension : entry["extensions"]) {
                if (!extension.is_string()) return std::unexpected(invalid_args(name, "filters", "expected a string"));
                filter.extensions.push_back(extension.get<std::string>());
            }
            request.filters.push_back(std::move(filter));
        }
    }
    return request;
}

// Args that are not an object, a missing key and a value that is not a string all give nothing, so
// callers treat the three alike as a missing argument.
std::optional<std::string> text_arg(const Json& args, std::string_view key) {
    if (!args.is_object()) return std::nullopt;
    const auto found = args.find(key);
    if (found == args.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

// For name "x", key "path" and detail "expected a string" this gives: invalid args `path` for
// command `x`: expected a string.
std::string invalid_args(std::string_view name, std::string_view key, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(name) +
           "`: " + std::string(detail);
}

std::string success_envelope(std::string_view value_json_text) {
    std::string envelope = R"({"ok":true,"value":)";
    // The value text is pasted in unchanged, so it must already be JSON; an empty one becomes
    // null, giving {"ok":true,"value":null} instead of an envelope that is not JSON.
    envelope += value_json_text.empty() ? std::string_view("null") : value_json_text;
    envelope += '}';
    return envelope;
}

std::string failure_envelope(const Json& rejection) { return R"({"ok":false,"error":)" + dump(rejection) + "}"; }

PageBridge::PageBridge(CommandDispatch dispatch, ShellHost& host, std::vector<Facility> facilities)
    : dispatch_(std::move(dispatch)), host_(host), facilities_(std::move(facilities)) {}

void PageBridge::call(const PageCaller& caller, const std::string& name, Json args, EnvelopeAnswer answer,
                      std::shared_ptr<IncomingFile> file) {
    // Only ProgramCommand falls through to the dispatch below; every other verdict answers and
    // returns here.
    switch (decide_page_call(name, caller, facilities_)) {
        case PageCallVerdict::ProgramCommand:
            break;
        case PageCallVerdict::UnknownOperation:
            answer(failure_envelope(Json(command_not_found(name))));
            return;
        case PageCallVerdict::Refused:
            answer(failure_envelope(Json(not_allowed(name))));
            return;
        case PageCallVerdict::Allowed:
            // Shell operations take no file, so an allowed operation sent with one is refused as
            // not allowed.
            if (file) return answer(failure_envelope(Json(not_allowed(name))));
            run_operation(name, args, answer);
            return;
    }

    // Both callbacks hold a copy of the answer, since the invocation may answer after call has
    // returned, on a worker.
    Invocation invocation(
        name, std::move(args), [answer](std::string text) { answer(success_envelope(text)); },
        [answer](Json rejection) { answer(failure_envelope(rejection)); }, std::move(file));
    try {
        // A false dispatch means no command has this name; an exception thrown while dispatching
        // becomes an internal-error rejection instead of leaving call.
        if (!dispatch_(invocation)) invocation.reject(Json(command_not_found(name)));
    } catch (const std::exception& failure) {
        invocation.reject(to_json(to_error_response(AppError::internal(failure.what()))));
    }
}

void PageBridge::run_operation(const std::string& name, const Json& args, const EnvelopeAnswer& answer) {
    // Holds the answer by reference, which is sound because it is only called before run_operation
    // returns.
    const auto done = [&] { answer(success_envelope("null")); };
    if (name == "__window_minimize") {
        host_.minimize();
        done();
    } else if (name == "__window_toggle_maximize") {
        host_.toggle_maximize();
        done();
    } else if (name == "__window_close") {
        // Answered first: closing the window may end the process.
        done();
        host_.close();
    } else if (name == "__window_start_dragging") {
        host_.start_dragging();
        done();
    } else if (name == "__dialog_open") {
        choose_file(FileDialogKind::Open, name, args, answer);
    } else if (name == "__dialog_save") {
        choose_file(FileDialogKind::Save, name, args, answer);
    } else if (name == "__save_file") {
        save_file(name, args, answer);
    } else if (name == "__read_file") {
        read_file(name, args, answer);
    } else if (name == "__open_url") {
        open_url(name, args, answer);
    } else {
        // A name the verdict allowed that has no operation here is answered as an unknown command.
        answer(failure_envelope(Json(command_not_found(name))));
    }
}

void PageBridge::choose_file(FileDialogKind kind, const std::string& name, const Json& args,
                             const EnvelopeAnswer& answer) {
    auto request = read_dialog_request(name, args);
    if (!request) {
        answer(failure_envelope(Json(request.error())));
        return;
    }
    // The chosen path, or nothing on cancel, replaces the last choice of its kind before the page
    // hears of it, so a cancel also withdraws an earlier choice and a following save or read can
    // only match the newest.
    host_.choose_file(kind, std::move(*request), [this, kind, answer](std::optional<std::string> path) {
        {
            std::lock_guard lock(chosen_mutex_);
            (kind == FileDialogKind::Save ? chosen_save_path_ : chosen_open_path_) = path;
        }
        // A chosen path goes to the page as a JSON string, a cancel as null.
        answer(success_envelope(path ? dump(Json(*path)) : std::string("null")));
    });
}

std::optional<std::string> PageBridge::take_chosen_path(std::optional<std::string>& chosen, const std::string& name,
                                                       const Json& args, const EnvelopeAnswer& answer) {
    // The argument is checked before taking the lock; every refusal is answered here, so callers
    // only need to return on nothing.
    const auto path = text_arg(args, "path");
    if (!path) {
        answer(failure_envelope(Json(invalid_args(name, "path", "expected a string"))));
        return std::nullopt;
    }
    std::lock_guard lock(chosen_mutex_);
    // Only an exact match with the last choice of this kind passes, and the choice is then reset:
    // a second save or read of the same path is refused until the dialog chooses it again.
    if (!chosen || *chosen != *path) {
        answer(failure_envelope(Json(not_allowed(name))));
        return std::nullopt;
    }
    chosen.reset();
    return path;
}

void PageBridge::save_file(const std::string& name, const Json& args, const EnvelopeAnswer& answer) {
    const auto path = take_chosen_path(chosen_save_path_, name, args, answer);
    if (!path) return;

    std::string bytes;
    // Text wins when both are given. Args is an object here, as the path was found in it. Bytes
    // must be integers from 0 to 255, each kept as one char: [72, 105] writes "Hi".
    if (const auto text = text_arg(args, "text")) {
        bytes = *text;
    } else if (args.contains("bytes") && args["bytes"].is_array()) {
        for (const auto& value : args["bytes"]) {
            if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 255) {
                answer(failure_envelope(Json(invalid_args(name, "bytes", "expected bytes from 0 to 255"))));
                return;
            }
            bytes.push_back(static_cast<char>(value.get<std::int64_t>()));
        }
    } else {
        answer(failure_envelope(Json(invalid_args(name, "text", "expected a string or bytes"))));
        return;
    }

    // An existing file is truncated; the stream's state after close shows whether opening, writing
    // or closing failed.
    std::ofstream file(*path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        answer(failure_envelope(Json("No se pudo guardar el archivo " + *path + ".")));
        return;
    }
    answer(success_envelope("null"));
}

void PageBridge::read_file(const std::string& name, const Json& args, const EnvelopeAnswer& answer) {
    // The choice is used up even when the file then cannot be opened, so a retry needs the dialog
    // again.
    const auto path = take_chosen_path(chosen_open_path_, name, args, answer);
    if (!path) return;
    std::ifstream file(*path, std::ios::binary);
    if (!file) {
        answer(failure_envelope(Json("No se pudo leer el archivo " + *path + ".")));
        return;
    }
    // Reads the whole file as raw bytes before it is turned into text and sent as a JSON string.
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The page reads a file from the browser's picker the same way (ui/src/lib/api/text-file.ts).
    answer(success_envelope(dump(Json(text_file_as_utf8(bytes)))));
}

void PageBridge::open_url(const std::string& name, const Json& args, const EnvelopeAnswer& answer) {
    const auto url = text_arg(args, "url");
    if (!url) {
        answer(failure_envelope(Json(invalid_args(name, "url", "expected a string"))));
        return;
    }
    // The opener's argument is a C string: it would open the address cut short at a NUL.
    if (url->find('\0') != std::string::npos) {
        answer(failure_envelope(Json(invalid_args(name, "url", "expected a string without NUL characters"))));
        return;
    }
    // Checked only after the NUL test, so the scope judges the whole address the opener would
    // receive.
    if (!opener_scope_allows(*url)) {
        answer(failure_envelope(Json(not_allowed(name))));
        return;
    }
    // The host may answer later on another thread, so the answer is held by copy; a failure reason
    // reaches the page as a JSON string.
    host_.open_with_system(*url, [answer](std::optional<std::string> failure) {
        answer(failure ? failure_envelope(Json(*failure)) : success_envelope("null"));
    });
}

}  // namespace tarvel
