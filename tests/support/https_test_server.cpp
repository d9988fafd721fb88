/*
 * Starts a local HTTPS server for tests. The constructor makes a certificate and key with openssl
 * in a temporary folder, then runs a Python script with the certificate, the key and a JSON file
 * of routes, and reads the port from the script's first output line. route() rewrites that file
 * whenever a path's answer changes.
 */
#include "support/https_test_server.hpp"

#include <fstream>
#include <nlohmann/json.hpp>

namespace tarvel::testing {

HttpsTestServer::HttpsTestServer() {
    certificate_ = folder_ / "cert.pem";
    const auto key = folder_ / "key.pem";
    routes_file_ = folder_ / "routes.json";
    // The routes file is written, as an empty JSON object, before the server is started with its
    // path.
    write_routes();
    ChildProcess make_certificate(
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
         "-keyout", key.string(), "-out", certificate_.string()},
        {});
    // If openssl cannot start or fails, no server starts and port_ stays 0, which port() reports.
    if (!make_certificate.started() || make_certificate.wait_exit() != 0) return;
    const auto script = std::filesystem::path(TARVEL_TEST_SOURCE_DIR) / "support" / "https_test_server.py";
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", script.string(), certificate_.string(), key.string(),
                                 routes_file_.string()},
        std::vector<std::string>{});
    // Waits up to 30 seconds for the first line; with no line port_ stays 0, and a line that is
    // not a number makes std::stoi throw.
    if (const auto line = process_->read_line(std::chrono::seconds(30))) port_ = std::stoi(*line);
}

void HttpsTestServer::route(const std::string& path, Route route) {
    // A second route for the same path replaces the first.
    routes_.insert_or_assign(path, std::move(route));
    write_routes();
}

// Written whole under another name and renamed, so the server never reads half a file.
void HttpsTestServer::write_routes() {
    nlohmann::json routes = nlohmann::json::object();
    for (const auto& [path, route] : routes_) {
        nlohmann::json entry = {{"status", route.status}, {"body", route.body}};
        // Optional fields enter the entry only when set; a route with stall_after 10 gets
        // "stall_after": 10 beside status and body.
        if (route.file) entry["file"] = route.file->string();
        if (route.location) entry["location"] = *route.location;
        if (route.stall_after) entry["stall_after"] = *route.stall_after;
        routes[path] = std::move(entry);
    }
    const auto staging = folder_ / "routes.json.new";
    std::ofstream(staging) << routes.dump();
    std::filesystem::rename(staging, routes_file_);
}

}  // namespace tarvel::testing
