#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/embedded_web_files.hpp"

namespace tarvel {

// The web interface compiled into the program: files looked up by exact, case-sensitive path and
// decompressed on every request (nothing decompressed is kept).
class EmbeddedAssets {
public:
    // The table must be sorted by path, as the build writes it.
    explicit EmbeddedAssets(std::span<const StoredWebFile> files) : files_(files) {}

    // The file's bytes, or nothing when the path is unknown or its stream is damaged.
    std::optional<std::string> get(std::string_view path) const;

    std::span<const StoredWebFile> iter() const { return files_; }

private:
    std::span<const StoredWebFile> files_;
};

// One Brotli stream decompressed whole, or nothing when the stream is damaged, cut short or followed
// by stray bytes.
std::optional<std::string> decompress_stream(std::string_view stored);

struct ServedFile {
    std::string path;
    std::string body;
    std::string_view media_type;
};

// What the page's origin answers for a request path: the file itself, else the path with ".html",
// else the path's "/index.html", else "index.html", so every route address of the page gets the page.
std::optional<ServedFile> serve_web_file(const EmbeddedAssets& assets, std::string_view request_path);

// The media type by the file name's ending.
std::string_view media_type_for(std::string_view path);

}  // namespace tarvel
