# The desktop shell: the embedded web interface, the GTK/WebKitGTK window, browser mode and the program.

pkg_check_modules(TARVEL_SHELL_PKGS REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 cpp-httplib)
pkg_check_modules(TARVEL_BROTLI_ENCODER REQUIRED IMPORTED_TARGET libbrotlienc)
find_program(TARVEL_NPM npm REQUIRED)

set(TARVEL_UPDATE_ENDPOINT "" CACHE STRING "HTTPS address of the update manifest (ends in /latest.json); empty: no updater")
set(TARVEL_UPDATE_PUBKEY "" CACHE STRING "Base64 minisign public key that release signatures are checked against")

# Build-time tool: compresses a built web folder into a C++ table.
add_executable(tarvel_embed_web_files tools/embed_web_files.cpp)
target_compile_options(tarvel_embed_web_files PRIVATE ${TARVEL_WARNINGS})
target_link_libraries(tarvel_embed_web_files PRIVATE PkgConfig::TARVEL_BROTLI_ENCODER)

# Generates <output> from the built web folder <web_dir> (its stamp file is <stamp>) as <function>().
function(tarvel_embed_web_folder output web_dir stamp function)
    add_custom_command(OUTPUT ${output}
        COMMAND tarvel_embed_web_files ${web_dir} ${output} ${function}
        DEPENDS tarvel_embed_web_files ${stamp}
        COMMENT "Embedding the web files of ${web_dir}"
        VERBATIM)
endfunction()

# The web interface is built in a copy inside the build folder, so parallel build folders never share
# node_modules or build output with each other or with the sources.
set(TARVEL_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(TARVEL_UI_WORK ${CMAKE_BINARY_DIR}/ui-work)
if(NOT EXISTS ${TARVEL_UI_DIR}/package.json OR NOT EXISTS ${TARVEL_UI_DIR}/package-lock.json)
    message(FATAL_ERROR "The web interface (ui/package.json and ui/package-lock.json) is required to build the program")
endif()
file(GLOB_RECURSE TARVEL_UI_SOURCES CONFIGURE_DEPENDS ${TARVEL_UI_DIR}/src/* ${TARVEL_UI_DIR}/static/*)
file(GLOB TARVEL_UI_CONFIG CONFIGURE_DEPENDS ${TARVEL_UI_DIR}/*.js ${TARVEL_UI_DIR}/*.ts ${TARVEL_UI_DIR}/*.json)

add_custom_command(OUTPUT ${TARVEL_UI_WORK}/npm-ci.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVEL_UI_WORK}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TARVEL_UI_DIR}/package.json ${TARVEL_UI_DIR}/package-lock.json
            ${TARVEL_UI_WORK}/
    COMMAND ${TARVEL_NPM} ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${TARVEL_UI_WORK}/npm-ci.stamp
    DEPENDS ${TARVEL_UI_DIR}/package.json ${TARVEL_UI_DIR}/package-lock.json
    WORKING_DIRECTORY ${TARVEL_UI_WORK}
    COMMENT "Installing the web interface's packages (npm ci)"
    VERBATIM)

add_custom_command(OUTPUT ${TARVEL_UI_WORK}/build.stamp
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${TARVEL_UI_DIR} -DWORK=${TARVEL_UI_WORK} -P ${CMAKE_SOURCE_DIR}/cmake/stage_ui.cmake
    COMMAND ${TARVEL_NPM} run build --silent
    COMMAND ${CMAKE_COMMAND} -E touch ${TARVEL_UI_WORK}/build.stamp
    DEPENDS ${TARVEL_UI_WORK}/npm-ci.stamp ${TARVEL_UI_SOURCES} ${TARVEL_UI_CONFIG} ${CMAKE_SOURCE_DIR}/cmake/stage_ui.cmake
    WORKING_DIRECTORY ${TARVEL_UI_WORK}
    COMMENT "Building the web interface (npm run build)"
    VERBATIM)

set(TARVEL_WEB_BUILD_DIR ${TARVEL_UI_WORK}/build)
set(TARVEL_WEB_FILES_CPP ${CMAKE_BINARY_DIR}/generated/embedded_web_files.cpp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
tarvel_embed_web_folder(${TARVEL_WEB_FILES_CPP} ${TARVEL_WEB_BUILD_DIR} ${TARVEL_UI_WORK}/build.stamp embedded_web_files)

add_library(tarvel_web_files STATIC ${TARVEL_WEB_FILES_CPP})
target_include_directories(tarvel_web_files PUBLIC ${CMAKE_SOURCE_DIR}/src)

# The shell's code; GTK and WebKitGTK stay out of tarvel_core so its tests link without them.
file(GLOB TARVEL_SHELL_SOURCES CONFIGURE_DEPENDS src/shell/*.cpp)
add_library(tarvel_shell STATIC ${TARVEL_SHELL_SOURCES})
target_include_directories(tarvel_shell PUBLIC src)
target_compile_options(tarvel_shell PRIVATE ${TARVEL_WARNINGS})
target_compile_definitions(tarvel_shell PRIVATE
    TARVEL_UPDATE_ENDPOINT="${TARVEL_UPDATE_ENDPOINT}" TARVEL_UPDATE_PUBKEY="${TARVEL_UPDATE_PUBKEY}")
target_link_libraries(tarvel_shell PUBLIC tarvel_core PkgConfig::TARVEL_SHELL_PKGS)

add_executable(tarvel-nova src/main.cpp)
target_compile_options(tarvel-nova PRIVATE ${TARVEL_WARNINGS})
# tarvel_core holds run(), which needs the shell and the web files: list it again after them.
target_link_libraries(tarvel-nova PRIVATE tarvel_core tarvel_shell tarvel_web_files tarvel_core)
