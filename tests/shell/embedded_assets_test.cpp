/*
 * Checks the table of compressed web files the program carries and how a request path is turned
 * into one of them. An `EmbeddedAssets` built over a fixture table is queried through
 * `serve_web_file`, which tries the path as given and a few derived paths, then falls back to
 * `/index.html`. A stream that fails to decompress counts as a missing file, so it too falls back.
 * The last case holds the program's own table against the build folder byte for byte.
 */
#include "shell/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace tarvel {

// Generated at build time from tests/shell/web_fixture by the same tool as the program's table.
std::span<const StoredWebFile> fixture_web_files();

namespace {

// Reads a whole file as raw bytes, with no line-ending changes, so it compares exactly with
// decompressed bodies; a file that cannot be opened yields an empty string.
std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The cases show the lookup: an exact path, else the path plus ".html" or plus "/index.html", else
// the page file; "" and "/" both end on /index.html, and matching is case-sensitive.
TEST(EmbeddedAssets, RequestPathsFallBackToThePageFile) {
    const EmbeddedAssets assets(fixture_web_files());
    struct Case {
        std::string_view name;
        std::string_view request;
        std::string_view served_path;
        std::string_view media_type;
    };
    const Case cases[] = {
        {"root", "/", "/index.html", "text/html; charset=utf-8"},
        {"empty path", "", "/index.html", "text/html; charset=utf-8"},
        {"exact file", "/_app/immutable/entry/app.js", "/_app/immutable/entry/app.js", "text/javascript; charset=utf-8"},
        {"json file", "/_app/version.json", "/_app/version.json", "application/json"},
        {"path plus .html", "/about", "/about.html", "text/html; charset=utf-8"},
        {"path plus /index.html", "/docs", "/docs/index.html", "text/html; charset=utf-8"},
        {"route of the page", "/ajustes", "/index.html", "text/html; charset=utf-8"},
        {"nested unknown route", "/ventas/123", "/index.html", "text/html; charset=utf-8"},
        {"letter case differs", "/About.html", "/index.html", "text/html; charset=utf-8"},
        {"letter case of a script differs", "/_app/immutable/entry/App.js", "/index.html", "text/html; charset=utf-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto served = serve_web_file(assets, c.request);
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(served->path, c.served_path);
        EXPECT_EQ(served->media_type, c.media_type);
        // The leading slash is dropped so the path joins under the fixture folder instead of
        // replacing it: "/about" serves "/about.html", read from
        // TARVEL_WEB_FIXTURE_DIR/about.html.
        EXPECT_EQ(served->body, file_bytes(std::filesystem::path(TARVEL_WEB_FIXTURE_DIR) / served->path.substr(1)));
    }
}

TEST(EmbeddedAssets, DamagedStreamsAreMissingFiles) {
    const EmbeddedAssets fixture(fixture_web_files());
    const auto index = std::find_if(fixture.iter().begin(), fixture.iter().end(),
                                    [](const StoredWebFile& file) { return file.path == "/index.html"; });
    ASSERT_NE(index, fixture.iter().end());
    const auto about = std::find_if(fixture.iter().begin(), fixture.iter().end(),
                                    [](const StoredWebFile& file) { return file.path == "/about.html"; });
    ASSERT_NE(about, fixture.iter().end());

    struct Case {
        std::string_view name;
        std::string stored;
    };
    // The good stream of about.html is the raw material for each damaged variant, while index.html
    // keeps its own stream so the fallback has a readable page to serve.
    const std::string whole(about->stored);
    const Case cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"stray bytes after the stream", whole + "xyz"},
        {"not brotli at all", "<!doctype html>"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only about.html is damaged in this two-entry table, so `get` fails for it while
        // `serve_web_file` can still answer with the intact index.html.
        const StoredWebFile table[] = {{"/about.html", c.stored}, {"/index.html", index->stored}};
        const EmbeddedAssets assets(table);
        EXPECT_FALSE(assets.get("/about.html").has_value());
        // The page's origin then answers the page file, as for any unknown address.
        const auto served = serve_web_file(assets, "/about.html");
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(served->path, "/index.html");
    }
}

// Both directions are checked: each stored stream must decompress to its built file, and comparing
// the two path sets catches a file that exists on only one side.
TEST(EmbeddedAssets, EveryStoredStreamOfTheProgramIsItsBuiltFile) {
    const std::filesystem::path root = TARVEL_WEB_BUILD_DIR;
    std::set<std::string> built;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Built files are keyed like stored paths, "/" plus the generic relative path:
        // root/_app/version.json becomes "/_app/version.json".
        if (entry.is_regular_file()) built.insert("/" + entry.path().lexically_relative(root).generic_string());
    }

    const EmbeddedAssets assets(embedded_web_files());
    std::set<std::string> stored;
    for (const auto& file : assets.iter()) {
        SCOPED_TRACE(std::string(file.path));
        stored.insert(std::string(file.path));
        const auto bytes = decompress_stream(file.stored);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, file_bytes(root / std::string(file.path.substr(1))));
    }
    EXPECT_EQ(stored, built);
    EXPECT_TRUE(built.contains("/index.html"));
}

}  // namespace
}  // namespace tarvel
