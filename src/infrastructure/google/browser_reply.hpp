#pragma once

#include <string>
#include <string_view>

namespace tarvel {

// What the browser is shown at each turn of the sign-in.
inline constexpr std::string_view WAITING_MESSAGE = "TARVEL NOVA está esperando tu acceso con Google.";
inline constexpr std::string_view REFUSED_MESSAGE = "No se completó el acceso con Google.";
inline constexpr std::string_view IDENTIFIED_MESSAGE = "Listo, ya identificamos tu cuenta de Google.";

// The whole HTTP reply to the browser: a small Spanish page with the message (a fixed text, inserted
// as it is), its length counted in bytes.
std::string browser_reply(std::string_view message);

}  // namespace tarvel
