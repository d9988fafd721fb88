#pragma once

#include <string>
#include <string_view>

namespace tarvel {

// The text of a file a person picked, as UTF-8. Well-formed UTF-8 (with or without a byte-order mark)
// is answered unchanged. Anything else is read as Windows-1252, the encoding in which spreadsheets on
// Spanish Windows computers save plain CSV: "Pi\xF1a" becomes "Piña", 0x80 becomes "€". The five bytes
// that encoding leaves unassigned map to the control characters of the same number, as browsers read them.
std::string text_file_as_utf8(std::string_view bytes);

}  // namespace tarvel
