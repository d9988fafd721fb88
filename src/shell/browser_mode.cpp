#include <httplib.h>
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "app/awaited_answer.hpp"
#include "domain/log.hpp"
#include "domain/unicode_text.hpp"
#include "presentation/error_json.hpp"
#include "presentation/repeated_keys.hpp"
#include "shell/guarded_http_server.hpp"
#include "shell/http_incoming_file.hpp"
#include "shell/open_file_limit.hpp"
#include "shell/shell_setup.hpp"

namespace tarvel {

namespace {

constexpr std::string_view kCookieName = "tarvel_session";
constexpr std::string_view kTokenHeader = "X-Tarvel-Token";
constexpr std::string_view kCallPath = "/__ipc/";
// A call whose body is a file the user picked in the browser, sent as it is: a database copy to restore.
constexpr std::string_view kUploadPath = "/__upload/";

// The largest body of a call: room for the largest catalogue import.
constexpr std::size_t kMaxCallBodyBytes = 64 * 1024 * 1024;
// The largest file: a shop's database of many years is some hundreds of megabytes. The file is written
// to disk as it arrives, so only the disk bounds it below this.
constexpr std::uint64_t kMaxUploadBytes = std::uint64_t{4} << 30;
// What the page shows for a file over that bound.
constexpr std::string_view kUploadTooLarge =
    "El archivo es demasiado grande: una copia para restaurar puede tener como mucho 4 GiB.";
// How long one read of a request's headers or body may wait for the client.
constexpr std::chrono::seconds kReadTimeout{5};

// Browser mode has no window: its operations do nothing and its dialogs answer that no file was
// chosen. Only tests set TARVEL_TEST_OPEN_PATH: the open dialog then answers that path, so the page's
// flows that start from a chosen file (a restore) can run end to end.
class BrowserHost final : public ShellHost {
public:
    BrowserHost() {
        if (const char* path = std::getenv("TARVEL_TEST_OPEN_PATH"); path != nullptr && path[0] != '\0') {
            open_answer_ = path;
        }
    }

    void minimize() override {}
    void toggle_maximize() override {}
    void close() override {}
    void start_dragging() override {}

    void choose_file(FileDialogKind kind, FileDialogRequest, DialogAnswer answer) override {
        answer(kind == FileDialogKind::Open ? open_answer_ : std::nullopt);
    }

    void open_with_system(const std::string&, OpenAnswer answer) override { answer(std::nullopt); }

private:
    std::optional<std::string> open_answer_;
};

// A token set from outside must be as hard to guess as the generated one (64 hexadecimal digits).
constexpr std::size_t kMinimumTokenLength = 32;

std::string session_token() {
    if (const char* fixed = std::getenv("TARVEL_SERVE_TOKEN"); fixed != nullptr && fixed[0] != '\0') {
        if (char_count(fixed) < kMinimumTokenLength) {
            log_line("error fatal: TARVEL_SERVE_TOKEN debe tener al menos " +
                     std::to_string(kMinimumTokenLength) + " caracteres");
            std::_Exit(1);
        }
        return fixed;
    }
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

bool same_token(std::string_view offered, std::string_view token) {
    if (offered.size() != token.size() || token.empty()) return false;
    return sodium_memcmp(offered.data(), token.data(), token.size()) == 0;
}

// The library's own reader hands a header's value over as C text, which ends at a NUL: "<token>\0junk"
// would read as the token. The token headers are read whole instead.
std::string whole_header_value(const httplib::Request& request, const std::string& name) {
    const auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string() : found->second;
}

std::string cookie_value(const httplib::Request& request) {
    const std::string header = whole_header_value(request, "Cookie");
    std::string_view rest = header;
    while (!rest.empty()) {
        const auto end = rest.find(';');
        std::string_view pair = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        if (pair.starts_with(kCookieName) && pair.substr(kCookieName.size()).starts_with('=')) {
            return std::string(pair.substr(kCookieName.size() + 1));
        }
    }
    return {};
}

constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";

// What becomes of the connection once the answer is out.
enum class Afterwards { keep_open, close };

// A request refused before its body was read closes its connection, so that the rest of the body is
// never taken for a next request. The library ends a connection whose answer's writer fails, so this
// writer fails once the whole answer is out.
void answer(httplib::Response& response, int status, std::string body, const char* type,
            Afterwards afterwards = Afterwards::keep_open) {
    response.status = status;
    if (afterwards == Afterwards::keep_open) {
        response.set_content(std::move(body), type);
        return;
    }
    response.set_header("Connection", "close");
    const std::size_t length = body.size();
    response.set_content_provider(
        length, type, [body = std::move(body)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            sink.write(body.data() + offset, body.size() - offset);
            return false;
        });
}

bool has_body(const httplib::Request& request) {
    return declared_body_length(request) > 0 || request.has_header("Transfer-Encoding");
}

// Only tests set TARVEL_TEST_BODY_PACE_WINDOW_MS: a shorter window, so that a body that crawls is cut
// in seconds rather than in the program's own window.
ConnectionLimits connection_limits() {
    ConnectionLimits limits;
    if (const char* window = std::getenv("TARVEL_TEST_BODY_PACE_WINDOW_MS"); window != nullptr) {
        limits.body_pace.window = std::chrono::milliseconds(std::strtoll(window, nullptr, 10));
    }
    return limits;
}

}  // namespace

void run_browser_mode(ShellSetup setup, BrowserModeOptions options) {
    // A client that goes away mid-answer must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    raise_open_file_limit();
    if (sodium_init() < 0) {
        log_line("error fatal: no se pudo iniciar libsodium");
        std::_Exit(1);
    }
    const std::string token = session_token();

    if (auto started = setup.startup_hook(); !started) fail_startup(started.error());

    BrowserHost host;
    PageBridge bridge(setup.dispatch, host, setup.facilities);
    // Page calls reach the dispatcher one at a time, as they do from the window's event loop.
    std::mutex dispatch_mutex;
    const EmbeddedAssets& assets = setup.context.assets;

    // The page shows the token in every request: the start address in its query, then the cookie or the
    // header. A connection that has not, may be closed to make room.
    const auto shows_token = [&token](const httplib::Request& request) {
        return same_token(whole_header_value(request, std::string(kTokenHeader)), token) ||
               same_token(cookie_value(request), token) ||
               (request.has_param("t") && same_token(request.get_param_value("t"), token));
    };
    const auto is_upload = [](const httplib::Request& request) {
        return request.method == "POST" && request.path.starts_with(kUploadPath);
    };
    GuardedHttpServer server(connection_limits(), shows_token);
    // A client that opens connections and never finishes them holds its own threads only, until their
    // deadlines or the cap on such connections end them, and never delays the page's calls.
    server.serve_each_connection_on_own_thread();
    server.set_read_timeout(kReadTimeout);
    server.set_keep_alive_timeout(kReadTimeout.count());
    // The library's limit lets a file through; a call's own is kept by the call's road.
    server.set_payload_max_length(kMaxUploadBytes);
    server.set_largest_body([is_upload](const httplib::Request& request) {
        return is_upload(request) ? kMaxUploadBytes : kMaxCallBodyBytes;
    });
    // An answer leaves as headers, then body: with Nagle's algorithm the body would wait for the client's
    // delayed acknowledgement of the headers, about 40 ms on every kept-alive call. Set before the socket
    // is made, which the accepted connections take it from.
    server.set_tcp_nodelay(true);
    int port = 0;
    if (options.port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (server.bind_to_port("127.0.0.1", options.port)) {
        port = options.port;
    }
    if (port <= 0) {
        log_line("error fatal: no se pudo escuchar en 127.0.0.1:" + std::to_string(options.port));
        std::_Exit(1);
    }
    const std::string authority = std::to_string(port);
    const std::string hosts[] = {"127.0.0.1:" + authority, "localhost:" + authority};
    const std::string origins[] = {"http://" + hosts[0], "http://" + hosts[1]};
    const auto is_call = [](const httplib::Request& request) {
        return request.method == "POST" && request.path.starts_with(kCallPath);
    };

    // Runs once the headers are in and before any body is read.
    server.set_pre_routing_handler([&](const httplib::Request& request, httplib::Response& response) {
        // A foreign Host is a page of another site reaching us by a rebound name: refuse it everywhere.
        const std::string host_header = request.get_header_value("Host");
        if (host_header != hosts[0] && host_header != hosts[1]) {
            answer(response, 403, "Forbidden", kText, Afterwards::close);
            return httplib::Server::HandlerResponse::Handled;
        }
        // Only calls carry a body; anything else would be read whole into memory before its answer.
        if (has_body(request) && !is_call(request) && !is_upload(request)) {
            answer(response, 400, "Bad Request", kText, Afterwards::close);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Why a call's headers keep its caller out, if they do: a foreign origin, then a missing token.
    const auto refusal = [&](const httplib::Request& request) -> std::optional<std::pair<int, const char*>> {
        if (request.has_header("Origin")) {
            const std::string origin = request.get_header_value("Origin");
            if (origin != origins[0] && origin != origins[1]) return std::pair(403, "Forbidden");
        }
        const bool authorised = same_token(whole_header_value(request, std::string(kTokenHeader)), token) ||
                                same_token(cookie_value(request), token);
        if (!authorised) return std::pair(401, "Unauthorized");
        return std::nullopt;
    };
    // The answer is awaited outside the dispatcher's turn.
    const auto dispatch = [&](const std::string& name, Json args, std::shared_ptr<IncomingFile> file) {
        auto envelope = std::make_shared<AwaitedAnswer>();
        {
            std::lock_guard lock(dispatch_mutex);
            bridge.call(PageCaller{"main", PageOrigin::Local}, name, std::move(args),
                        [envelope](std::string text) { envelope->give(std::move(text)); }, std::move(file));
        }
        return envelope->take();
    };

    // The whole road of a call; its body is read only once the headers have let the caller in.
    const auto serve_call = [&](const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader* content) {
        const std::string name = request.matches[1].str();
        const Afterwards unread = content != nullptr ? Afterwards::close : Afterwards::keep_open;
        if (const auto refused = refusal(request))
            return answer(response, refused->first, refused->second, kText, unread);

        const std::string too_large = failure_envelope(Json(invalid_args(
            name, "args", "the body is larger than " + std::to_string(kMaxCallBodyBytes) + " bytes")));
        std::string body;
        if (content != nullptr) {
            if (declared_body_length(request) > kMaxCallBodyBytes)
                return answer(response, 413, too_large, kJson, unread);
            bool over_limit = false;
            const bool read = (*content)([&](const char* data, std::size_t length) {
                over_limit = body.size() + length > kMaxCallBodyBytes;
                if (!over_limit) body.append(data, length);
                return !over_limit;
            });
            if (over_limit) return answer(response, 413, too_large, kJson, Afterwards::close);
            if (!read) return answer(response, 400, "Bad Request", kText, Afterwards::close);
        }
        auto args =
            body.empty() ? std::expected<Json, std::string>(Json::object()) : parse_call_arguments(body);
        if (!args)
            return answer(response, 200, failure_envelope(Json(invalid_args(name, "args", args.error()))),
                          kJson);

        answer(response, 200, dispatch(name, std::move(*args), nullptr), kJson);
    };
    const std::string call_pattern = std::string(kCallPath) + "(.+)";
    server.Post(call_pattern, [&](const httplib::Request& request, httplib::Response& response) {
        serve_call(request, response, nullptr);
    });
    server.Post(call_pattern,
                [&](const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& content) { serve_call(request, response, &content); });

    // A call whose file is its body, taken by the command as it arrives, and with no arguments besides.
    // Its length must be declared, so that the disk can be weighed against it before the first byte.
    server.Post(std::string(kUploadPath) + "(.+)", [&](const httplib::Request& request,
                                                       httplib::Response& response,
                                                       const httplib::ContentReader& content) {
        const std::string name = request.matches[1].str();
        if (const auto refused = refusal(request))
            return answer(response, refused->first, refused->second, kText, Afterwards::close);
        // Without a declared length the library would read until the sender closes, or until a read
        // waits too long, and the page always declares one.
        if (request.has_header("Transfer-Encoding") || !request.has_header("Content-Length"))
            return answer(response, 411, "Length Required", kText, Afterwards::close);
        // The library would parse such a body into parts instead of handing over its bytes.
        if (request.is_multipart_form_data())
            return answer(response, 415, "Unsupported Media Type", kText, Afterwards::close);
        if (declared_body_length(request) > kMaxUploadBytes) {
            const AppError too_large = AppError::validation(std::string(kUploadTooLarge));
            return answer(response, 413, failure_envelope(to_json(to_error_response(too_large))), kJson,
                          Afterwards::close);
        }
        auto file = std::make_shared<HttpIncomingFile>(content, declared_body_length(request));
        const std::string envelope = dispatch(name, Json::object(), file);
        answer(response, 200, envelope, kJson, file->finish() ? Afterwards::keep_open : Afterwards::close);
    });

    server.Get(R"(/.*)", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/" && request.has_param("t")) {
            if (!same_token(request.get_param_value("t"), token))
                return answer(response, 401, "Unauthorized", kText);
            response.set_header("Set-Cookie",
                                std::string(kCookieName) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
            response.set_redirect("/", 303);
            return;
        }
        auto served = serve_web_file(assets, request.path);
        if (!served) return answer(response, 404, "Not Found", kText);
        response.set_content(std::move(served->body), std::string(served->media_type));
    });

    // A restart replaces the process from the thread of the call that asked for it. It first stops the
    // listener, so that no connection is taken and no thread made for one meanwhile; the listener then
    // waits for the process to be replaced rather than end it.
    std::atomic<bool> restarting = false;
    const auto stop_serving = [&] {
        restarting = true;
        server.stop_taking_connections();
    };
    if (setup.serving_at) setup.serving_at(static_cast<unsigned short>(port), token, stop_serving);
    std::printf("TARVEL_URL=http://127.0.0.1:%d/?t=%s\n", port, token.c_str());
    std::fflush(stdout);

    const bool listened = server.listen_after_bind();
    while (restarting) ::pause();
    std::fflush(nullptr);
    std::_Exit(listened ? 0 : 1);
}

}  // namespace tarvel
