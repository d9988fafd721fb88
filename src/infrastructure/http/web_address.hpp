#pragma once

#include <string_view>

namespace tarvel {

// Whether an address may carry passwords and tokens: "https://" to any host, "http://" only to this
// computer (127.0.0.0/8, "localhost", ::1). An address that does not parse is not.
bool is_https_or_loopback(std::string_view url);

}  // namespace tarvel
