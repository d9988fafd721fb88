#pragma once

#include <filesystem>
#include <string_view>

namespace tarvel::testing {

// A catalogue file under tests/fixtures/catalog, found from the source tree whatever folder a test runs in.
std::filesystem::path catalog_fixture(std::string_view name);

}  // namespace tarvel::testing
