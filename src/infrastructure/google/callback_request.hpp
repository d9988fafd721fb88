#pragma once

#include <string>
#include <string_view>

namespace tarvel {

// What a request to the loopback listener means for the sign-in under way.
struct CallbackRequest {
    enum class Kind {
        Other,     // anything but Google's redirect: the browser is asked to wait
        Refusal,   // Google's redirect with an "error"
        Callback,  // Google's redirect with a code and a state
    };
    Kind kind = Kind::Other;
    std::string code;
    std::string state;
};

// The path Google sends the browser back to.
inline constexpr std::string_view CALLBACK_PATH = "/callback";

// Reads the bytes of one read of a connection: only the request line's target counts. A query value is
// decoded ("+" as a space, then "%XX" escapes); a value whose bytes are not UTF-8 makes the request Other.
CallbackRequest classify_callback_request(std::string_view bytes);

// "+" as a space, then each "%" with two hex digits (either case) as that byte; any other "%" stays.
std::string decode_query_value(std::string_view raw);

}  // namespace tarvel
