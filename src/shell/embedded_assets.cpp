/*
 * Looks up web files in a table sorted by path, decompresses each file's single Brotli stream on
 * request, and picks a media type from the file ending. serve_web_file tries a fixed series of
 * candidate paths through EmbeddedAssets::get. That call binary-searches the table and hands the
 * stored bytes to decompress_stream. The first candidate that decompresses is returned with the
 * media type for its path. Nothing is cached, so every request decompresses again.
 */
#include "shell/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace tarvel {

namespace {

// Input goes to the decoder in slices of this size, and output is drained through a buffer of the
// same size.
constexpr std::size_t kPiece = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> decompress_stream(std::string_view stored) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    std::string output;
    // The compressed size is only a first guess at the output size; append grows the string as
    // needed.
    output.reserve(stored.size());
    std::array<uint8_t, kPiece> buffer;
    std::size_t offset = 0;
    std::size_t available_in = 0;
    const uint8_t* next_in = nullptr;

    for (;;) {
        // A new slice is taken only after the decoder has consumed the previous one; once all
        // input is handed over, available_in stays at zero.
        if (available_in == 0 && offset < stored.size()) {
            const std::size_t piece = std::min(kPiece, stored.size() - offset);
            next_in = reinterpret_cast<const uint8_t*>(stored.data()) + offset;
            available_in = piece;
            offset += piece;
        }
        std::size_t available_out = buffer.size();
        uint8_t* next_out = buffer.data();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Whatever the result, this round's output is kept: the buffer size minus the space left
        // free.
        output.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);

        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // A stream that ends while input remains, for example with 10 of 4100 bytes still
                // unread, has stray trailing bytes and is refused.
                if (available_in != 0 || offset != stored.size()) return std::nullopt;
                return output;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // The decoder wants more input but every byte has been given, so the stream is cut
                // short.
                if (offset == stored.size() && available_in == 0) return std::nullopt;
                break;
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

std::optional<std::string> EmbeddedAssets::get(std::string_view path) const {
    // The binary search depends on files_ being sorted by path; the comparison is bytewise, so
    // lookup is case-sensitive.
    const auto found = std::lower_bound(files_.begin(), files_.end(), path,
                                        [](const StoredWebFile& file, std::string_view key) { return file.path < key; });
    if (found == files_.end() || found->path != path) return std::nullopt;
    return decompress_stream(found->stored);
}

std::optional<ServedFile> serve_web_file(const EmbeddedAssets& assets, std::string_view request_path) {
    std::string_view relative = request_path;
    if (relative.starts_with('/')) relative.remove_prefix(1);
    // An empty path, as for "/", asks for index.html.
    const std::string base = relative.empty() ? std::string("index.html") : std::string(relative);

    // For "/orders" the tries are "/orders", "/orders.html", "/orders/index.html", then
    // "/index.html"; the last means an unknown route still gets the page.
    const std::string candidates[] = {"/" + base, "/" + base + ".html", "/" + base + "/index.html", "/index.html"};
    for (const auto& candidate : candidates) {
        if (auto body = assets.get(candidate)) {
            return ServedFile{candidate, std::move(*body), media_type_for(candidate)};
        }
    }
    return std::nullopt;
}

std::string_view media_type_for(std::string_view path) {
    struct Ending {
        std::string_view suffix;
        std::string_view media_type;
    };
    static constexpr Ending kEndings[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& ending : kEndings) {
        if (path.ends_with(ending.suffix)) return ending.media_type;
    }
    // Any ending not in the table, including a name with no ending, gets this type.
    return "application/octet-stream";
}

}  // namespace tarvel
