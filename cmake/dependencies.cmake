# The system libraries, all from Debian packages, gathered in one interface target.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(TARVEL_PKGS REQUIRED IMPORTED_TARGET
    sqlite3 libsodium libargon2 libbrotlidec icu-uc icu-i18n libsecret-1 libpq libpqxx gio-2.0)

add_library(tarvel_deps INTERFACE)
target_link_libraries(tarvel_deps INTERFACE
    PkgConfig::TARVEL_PKGS nlohmann_json::nlohmann_json Threads::Threads)

# libcups ships no pkg-config file on Debian 12; CMake's own module finds it.
find_package(Cups REQUIRED)
target_link_libraries(tarvel_deps INTERFACE Cups::Cups)

# The HTTP client of the web API, Google sign-in and the updater.
pkg_check_modules(TARVEL_CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(tarvel_deps INTERFACE PkgConfig::TARVEL_CURL)
