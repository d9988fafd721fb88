/*
 * Builds the complete HTTP response for the browser: a fixed Spanish page wrapped around the
 * message, sent with its length and with the connection closed.
 */
#include "infrastructure/google/browser_reply.hpp"

namespace tarvel {

std::string browser_reply(std::string_view message) {
    std::string page =
        "<!doctype html><html lang=\"es\"><meta charset=\"utf-8\"><title>TARVEL NOVA</title>"
        "<body "
        "style=\"font-family:system-ui,sans-serif;text-align:center;margin-top:20vh;color:#121c3f\"><h2>";
    page += message;
    page += "</h2><p>Ya puedes cerrar esta pestaña y volver a TARVEL NOVA.</p></body></html>";
    // Content-Length is page.size(), so every accented letter counts as its UTF-8 bytes.
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(page.size()) +
           "\r\n"
           "Connection: close\r\n"
           "\r\n" +
           page;
}

}  // namespace tarvel
