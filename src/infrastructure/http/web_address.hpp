#pragma once

#include <string_view>

namespace tarvel {

// Whether an address may carry passwords and tokens: "https://" to any host, "http://" only to this
// computer (127.0.0.0/8, "localhost", ::1). An address that does not parse is not.
bool is_https_or_loopback(std::string_view url);

// Whether an address is "https://" to some host, whatever host: what the updater downloads from.
bool is_https_address(std::string_view url);

// Whether a text is an absolute address (a scheme and a host).
bool is_absolute_address(std::string_view url);

}  // namespace tarvel
