#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/child_process.hpp"
#include "support/temp_dir.hpp"

namespace tarvel::testing {

// An HTTPS server (Python's) on 127.0.0.1 with a port the system chose and a certificate made for
// 127.0.0.1 only, signed by nobody the system trusts: requests must name `certificate()` as their bundle.
// Each path answers what its route says (404 when none is set).
class HttpsTestServer {
  public:
    struct Route {
        int status = 200;
        std::string body;
        std::optional<std::filesystem::path> file;  // the body's bytes, in place of `body`
        std::optional<std::string> location;
        std::optional<std::size_t> stall_after;  // send this many bytes of the body, then nothing
    };

    HttpsTestServer();

    // 0 when openssl or python3 could not start the server.
    int port() const { return port_; }
    std::string url(std::string_view path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    const std::filesystem::path& certificate() const { return certificate_; }
    // A private folder for the files that routes serve.
    const std::filesystem::path& folder() const { return folder_.path(); }

    void route(const std::string& path, Route route);

  private:
    void write_routes();

    TempDir folder_;
    std::filesystem::path certificate_;
    std::filesystem::path routes_file_;
    std::map<std::string, Route> routes_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

}  // namespace tarvel::testing
