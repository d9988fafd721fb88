/*
 * Sends one HTTP request through a fresh libcurl easy handle and returns the status and body, or a
 * failure with curl's reason and any status seen. send builds the header list and sets the
 * protocol, redirect, TLS, timeout and size options from the request. It streams the reply into a
 * capped buffer through append_reply, then maps the outcome. The header list, the reply buffer and
 * the error text all live on send's stack for the whole transfer.
 */
#include "infrastructure/http/curl_http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string_view>

namespace tarvel {

namespace {

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Headers curl adds by itself unless the list names them: "Accept: */*", the form "Content-Type" of a
// body, "Expect: 100-continue" before a large body. A bare "Name:" line suppresses one.
constexpr std::array<std::string_view, 3> CURL_OWN_HEADERS = {"Accept", "Content-Type", "Expect"};

// Compares names case-insensitively in ASCII, as HTTP header names are compared. ranges::equal
// also needs equal lengths, so "Accept" does not match "Accept-Encoding".
bool same_header_name(std::string_view left, std::string_view right) {
    return std::ranges::equal(left, right, [](char a, char b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

bool lists_header(const std::vector<HttpHeader>& headers, std::string_view name) {
    return std::ranges::any_of(headers,
                               [&](const HttpHeader& header) { return same_header_name(header.name, name); });
}

class HeaderList {
  public:
    // Returns false when curl could not take the line.
    bool add(const std::string& line) {
        // The head of the grown list replaces the old pointer without freeing it, since the old
        // nodes are still part of the list. On failure the old list stays owned.
        curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
        if (grown == nullptr) return false;
        (void)list_.release();
        list_.reset(grown);
        return true;
    }
    curl_slist* get() const { return list_.get(); }

  private:
    std::unique_ptr<curl_slist, ListCleanup> list_;
};

// The reply body, cut off when it would grow past the caller's limit.
struct ReplyBody {
    std::string bytes;
    std::size_t max_bytes = 0;
    bool too_large = false;
};

std::size_t append_reply(char* data, std::size_t size, std::size_t count, void* target) {
    auto* reply = static_cast<ReplyBody*>(target);
    const std::size_t length = size * count;
    // With 900 bytes held and max_bytes 1000, a chunk of 200 makes 1100, so the reply is flagged
    // and cut off. A reply of exactly max_bytes is accepted.
    if (reply->bytes.size() + length > reply->max_bytes) {
        reply->too_large = true;
        return 0;  // anything but `length` ends the transfer
    }
    reply->bytes.append(data, length);
    return length;
}

HttpFailure failure(std::string description) {
    return HttpFailure{std::move(description), std::nullopt};
}

}  // namespace

// call_once runs the global setup at most once, even when several constructors race; later calls
// return at once.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHttpClient::CurlHttpClient() {
    init_curl_once();
}

std::expected<HttpResponse, HttpFailure> CurlHttpClient::send(const HttpRequest& request) {
    const std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    if (!easy) return std::unexpected(failure("curl could not make a request handle"));
    CURL* handle = easy.get();

    HeaderList headers;
    // listed turns false at the first line curl refuses, and the && then skips every later add.
    // The request is refused rather than sent with only part of its headers.
    bool listed = true;
    for (const HttpHeader& header : request.headers) {
        // "Name;" is how curl sends a header whose value is empty.
        listed = listed &&
                 headers.add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    for (const std::string_view own : CURL_OWN_HEADERS) {
        // Only the headers the caller did not name get the suppressing line, so a caller's
        // "Content-Type: application/json" is sent and curl's form type is not.
        if (!lists_header(request.headers, own)) listed = listed && headers.add(std::string(own) + ":");
    }
    if (!listed) return std::unexpected(failure("curl could not take the request headers"));

    char error_text[CURL_ERROR_SIZE] = {};
    // A max_bytes of 0 refuses any reply with a non-empty body.
    ReplyBody reply{.max_bytes = request.limits.max_reply_bytes};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    if (request.redirects == Redirects::FollowHttps) {
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
        // Redirects are capped at five hops and may only go to https, so a redirect to http fails
        // the transfer.
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    } else {
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    }
    // Keeps curl from using signals for its timeouts, which matters in a program with threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.limits.connect_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limits.total_timeout.count()));
    if (request.limits.low_speed_bytes > 0) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.limits.low_speed_bytes));
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(request.limits.low_speed_time.count()));
    }
    // The cap is also handed to curl, which can refuse a reply from its stated length before
    // reading it. append_reply still catches replies that state none.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(request.limits.max_reply_bytes));
    if (request.ca_bundle) curl_easy_setopt(handle, CURLOPT_CAINFO, request.ca_bundle->c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_reply);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);

    if (request.body) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
        // POSTFIELDS makes curl send a POST. Any other method with a body, such as PUT or PATCH,
        // is named through CUSTOMREQUEST and keeps the body.
        if (request.method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode outcome = curl_easy_perform(handle);
    long status = 0;
    // The status is read even on failure, so a transfer cut off after the headers still reports,
    // for example, 200 alongside the size fault. It stays 0 when no reply arrived.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (outcome != CURLE_OK) {
        HttpFailure failed;
        // A cut made by append_reply reaches here as a curl write error, so the too_large flag,
        // not the code, tells why.
        if (reply.too_large || outcome == CURLE_FILESIZE_EXCEEDED) {
            failed.description =
                "reply larger than " + std::to_string(request.limits.max_reply_bytes) + " bytes";
        } else {
            failed.description = curl_easy_strerror(outcome);
            if (error_text[0] != '\0') failed.description += std::string(" (") + error_text + ")";
        }
        if (status > 0) failed.status = static_cast<int>(status);
        return std::unexpected(std::move(failed));
    }
    // Any status, 404 or 500 included, counts as a response here; judging it is left to the
    // caller.
    return HttpResponse{static_cast<int>(status), std::move(reply.bytes)};
}

}  // namespace tarvel
