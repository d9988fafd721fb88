#pragma once

#include <span>
#include <string_view>

namespace tarvel {

// One built web file as the build stored it: its URL path and its bytes as one Brotli stream.
struct StoredWebFile {
    std::string_view path;
    std::string_view stored;
};

// The built web interface, sorted by path; the table is generated when the program is built.
std::span<const StoredWebFile> embedded_web_files();

}  // namespace tarvel
