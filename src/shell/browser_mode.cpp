#include <httplib.h>
#include <sodium.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>

#include "domain/log.hpp"
#include "presentation/repeated_keys.hpp"
#include "shell/shell_setup.hpp"

namespace tarvel {

namespace {

constexpr std::string_view kCookieName = "tarvel_session";
constexpr std::string_view kTokenHeader = "X-Tarvel-Token";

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

    std::optional<std::string> open_with_system(const std::string&) override { return std::nullopt; }

private:
    std::optional<std::string> open_answer_;
};

std::string session_token() {
    if (const char* fixed = std::getenv("TARVEL_SERVE_TOKEN"); fixed != nullptr && fixed[0] != '\0') return fixed;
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

std::string cookie_value(const httplib::Request& request) {
    const std::string header = request.get_header_value("Cookie");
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

void answer_text(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace

void run_browser_mode(ShellSetup setup, BrowserModeOptions options) {
    // A client that goes away mid-answer must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    if (sodium_init() < 0) {
        log_line("error fatal: no se pudo iniciar libsodium");
        std::_Exit(1);
    }

    if (auto started = setup.startup_hook(); !started) fail_startup(started.error());

    BrowserHost host;
    PageBridge bridge(setup.dispatch, host, setup.facilities);
    // Page calls reach the dispatcher one at a time, as they do from the window's event loop.
    std::mutex dispatch_mutex;
    const std::string token = session_token();
    const EmbeddedAssets& assets = setup.context.assets;

    httplib::Server server;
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

    // A foreign Host is a page of another site reaching us by a rebound name: refuse it everywhere.
    server.set_pre_routing_handler([&](const httplib::Request& request, httplib::Response& response) {
        const std::string host_header = request.get_header_value("Host");
        if (host_header != hosts[0] && host_header != hosts[1]) {
            answer_text(response, 403, "Forbidden");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Post(R"(/__ipc/(.+))", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.has_header("Origin")) {
            const std::string origin = request.get_header_value("Origin");
            if (origin != origins[0] && origin != origins[1]) {
                answer_text(response, 403, "Forbidden");
                return;
            }
        }
        const bool authorised = same_token(request.get_header_value(std::string(kTokenHeader)), token) ||
                                same_token(cookie_value(request), token);
        if (!authorised) {
            answer_text(response, 401, "Unauthorized");
            return;
        }
        Json args = request.body.empty() ? Json::object() : parse_call_arguments(request.body);
        if (args.is_discarded()) {
            answer_text(response, 400, "Bad Request");
            return;
        }

        auto reply = std::make_shared<std::promise<std::string>>();
        std::future<std::string> envelope = reply->get_future();
        {
            std::lock_guard lock(dispatch_mutex);
            bridge.call(PageCaller{"main", PageOrigin::Local}, request.matches[1].str(), std::move(args),
                        [reply](std::string text) { reply->set_value(std::move(text)); });
        }
        response.set_content(envelope.get(), "application/json; charset=utf-8");
    });

    server.Get(R"(/.*)", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/" && request.has_param("t")) {
            if (!same_token(request.get_param_value("t"), token)) {
                answer_text(response, 401, "Unauthorized");
                return;
            }
            response.set_header("Set-Cookie",
                                std::string(kCookieName) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
            response.set_redirect("/", 303);
            return;
        }
        auto served = serve_web_file(assets, request.path);
        if (!served) {
            answer_text(response, 404, "Not Found");
            return;
        }
        response.set_content(std::move(served->body), std::string(served->media_type));
    });

    if (setup.serving_at) setup.serving_at(static_cast<unsigned short>(port), token);
    std::printf("TARVEL_URL=http://127.0.0.1:%d/?t=%s\n", port, token.c_str());
    std::fflush(stdout);

    const bool listened = server.listen_after_bind();
    std::fflush(nullptr);
    std::_Exit(listened ? 0 : 1);
}

}  // namespace tarvel
