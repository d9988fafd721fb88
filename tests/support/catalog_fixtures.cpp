/*
 * Resolves a catalogue fixture's path from the source tree; a missing file adds a non-fatal
 * failure yet still returns the path.
 */
#include "support/catalog_fixtures.hpp"

#include <gtest/gtest.h>

namespace tarvel::testing {

std::filesystem::path catalog_fixture(std::string_view name) {
    const auto file = std::filesystem::path(TARVEL_TEST_SOURCE_DIR) / "fixtures" / "catalog" / name;
    if (!std::filesystem::is_regular_file(file)) ADD_FAILURE() << "no fixture " << file;
    return file;
}

}  // namespace tarvel::testing
