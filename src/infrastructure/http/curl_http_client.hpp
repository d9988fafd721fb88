#pragma once

#include "application/ports/http_client.hpp"

namespace tarvel {

// Makes libcurl ready for use. Must run once before the program starts threads; later calls do nothing.
void init_curl_once();

// HTTP over libcurl: one easy handle per request, HTTP and HTTPS only, no signals, redirects followed
// only when the request asks (and then only to https), TLS peer and host verification on, and none of
// curl's own headers ("Accept: */*", "Expect:", a default "Content-Type") added to the caller's list.
class CurlHttpClient : public HttpClient {
  public:
    CurlHttpClient();
    std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request) override;
};

}  // namespace tarvel
