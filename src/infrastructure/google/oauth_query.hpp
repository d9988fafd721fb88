#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvel {

using QueryPairs = std::vector<std::pair<std::string_view, std::string_view>>;

// Every byte but ASCII letters, digits, "-", ".", "_" and "~" as "%" and two upper-case hex digits.
std::string percent_encode(std::string_view value);

// "key=value" pairs in the given order joined by "&"; keys as written, values percent-encoded. Serves
// both the authorization address's query and the token request's form body.
std::string encode_query(const QueryPairs& pairs);

// The PKCE challenge of a code verifier: base64url without padding of its SHA-256, 43 characters.
std::string code_challenge(std::string_view code_verifier);

}  // namespace tarvel
