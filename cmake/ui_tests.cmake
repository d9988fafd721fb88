# The web interface's own checks and the browser tests, as CTest tests.
#
# Both run on copies inside the build folder, each with node_modules installed from its committed lock
# file, so a clean clone needs nothing installed by hand and parallel build folders never share them:
# - the interface's checks run in ${TARVEL_UI_WORK}, the staged copy the program's web files are built from
#   (cmake/shell.cmake);
# - the browser tests are staged in <build>/e2e-work and drive Debian's Chromium against the built
#   tarvel-nova in browser mode, on data folders seeded by tarvel-seed.

find_program(TARVEL_NODE node REQUIRED)
if(NOT EXISTS /usr/bin/chromium)
    message(WARNING "Debian's chromium is not installed: the browser tests will fail (package chromium)")
endif()

# The interface's type and template checks and its unit tests. Both write SvelteKit's generated files in
# the staged copy, so they take turns.
add_test(NAME WebUi.svelte_check COMMAND ${TARVEL_NPM} run --silent check WORKING_DIRECTORY ${TARVEL_UI_WORK})
add_test(NAME WebUi.unit_tests COMMAND ${TARVEL_NPM} test --silent WORKING_DIRECTORY ${TARVEL_UI_WORK})
set_tests_properties(WebUi.svelte_check WebUi.unit_tests PROPERTIES
    RESOURCE_LOCK tarvel_ui_work TIMEOUT 300 LABELS "ui" ENVIRONMENT "TZ=UTC;CI=1")

# The browser tests' copy: the package files with their own npm ci, then the test sources, copied again
# whenever one changes.
set(TARVEL_E2E_DIR ${CMAKE_SOURCE_DIR}/tests/e2e)
set(TARVEL_E2E_WORK ${CMAKE_BINARY_DIR}/e2e-work)
file(GLOB TARVEL_E2E_TOP_SOURCES CONFIGURE_DEPENDS ${TARVEL_E2E_DIR}/*.mjs)
file(GLOB_RECURSE TARVEL_E2E_TEST_SOURCES CONFIGURE_DEPENDS ${TARVEL_E2E_DIR}/tests/*)

add_custom_command(OUTPUT ${TARVEL_E2E_WORK}/npm-ci.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVEL_E2E_WORK}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TARVEL_E2E_DIR}/package.json ${TARVEL_E2E_DIR}/package-lock.json
            ${TARVEL_E2E_WORK}/
    COMMAND ${TARVEL_NPM} ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${TARVEL_E2E_WORK}/npm-ci.stamp
    DEPENDS ${TARVEL_E2E_DIR}/package.json ${TARVEL_E2E_DIR}/package-lock.json
    WORKING_DIRECTORY ${TARVEL_E2E_WORK}
    COMMENT "Installing the browser tests' packages (npm ci)"
    VERBATIM)

add_custom_command(OUTPUT ${TARVEL_E2E_WORK}/sources.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${TARVEL_E2E_WORK}/tests
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${TARVEL_E2E_DIR}/tests ${TARVEL_E2E_WORK}/tests
    COMMAND ${CMAKE_COMMAND} -E copy ${TARVEL_E2E_TOP_SOURCES} ${TARVEL_E2E_WORK}/
    COMMAND ${CMAKE_COMMAND} -E touch ${TARVEL_E2E_WORK}/sources.stamp
    DEPENDS ${TARVEL_E2E_WORK}/npm-ci.stamp ${TARVEL_E2E_TOP_SOURCES} ${TARVEL_E2E_TEST_SOURCES}
    COMMENT "Staging the browser tests"
    VERBATIM)

add_custom_target(tarvel_e2e_stage ALL DEPENDS ${TARVEL_E2E_WORK}/sources.stamp)

set(TARVEL_E2E_ENVIRONMENT
    "TARVEL_NOVA_EXE=$<TARGET_FILE:tarvel-nova>"
    "TARVEL_SEED_EXE=$<TARGET_FILE:tarvel-seed>"
    "TARVEL_WEB_BUILD_DIR=${TARVEL_WEB_BUILD_DIR}"
    "TARVEL_FIXTURES_DIR=${CMAKE_SOURCE_DIR}/tests/fixtures"
    "TZ=UTC")

# One CTest test per test file. The files that sign in against the real program run inside a throwaway
# Secret Service: the remembered session is written there, and never to the keyring of whoever runs them.
function(tarvel_browser_test name file)
    cmake_parse_arguments(PARSE_ARGV 2 ARG "SECRET_SERVICE" "" "")
    set(command ${TARVEL_NODE} --test tests/${file})
    if(ARG_SECRET_SERVICE)
        list(PREPEND command sh ${CMAKE_SOURCE_DIR}/tests/support/with-secret-service.sh)
    endif()
    add_test(NAME BrowserTests.${name} COMMAND ${command} WORKING_DIRECTORY ${TARVEL_E2E_WORK})
    set_tests_properties(BrowserTests.${name} PROPERTIES
        ENVIRONMENT "${TARVEL_E2E_ENVIRONMENT}" TIMEOUT 600 LABELS "browser")
endfunction()

tarvel_browser_test(sign_in sign-in.test.mjs SECRET_SERVICE)
tarvel_browser_test(remembered_session remembered-session.test.mjs SECRET_SERVICE)
tarvel_browser_test(theme theme.test.mjs SECRET_SERVICE)
tarvel_browser_test(till till.test.mjs SECRET_SERVICE)
tarvel_browser_test(sell_page sell-page.test.mjs SECRET_SERVICE)
tarvel_browser_test(scanner scanner.test.mjs SECRET_SERVICE)
tarvel_browser_test(customers customers.test.mjs SECRET_SERVICE)
tarvel_browser_test(documents documents.test.mjs SECRET_SERVICE)
tarvel_browser_test(google google.test.mjs)
tarvel_browser_test(settings settings.test.mjs SECRET_SERVICE)
tarvel_browser_test(reports reports.test.mjs SECRET_SERVICE)
tarvel_browser_test(users users.test.mjs SECRET_SERVICE)
tarvel_browser_test(home home.test.mjs SECRET_SERVICE)
tarvel_browser_test(products products.test.mjs SECRET_SERVICE)
tarvel_browser_test(inventory inventory.test.mjs SECRET_SERVICE)
tarvel_browser_test(purchases purchases.test.mjs SECRET_SERVICE)
tarvel_browser_test(dialog_escape dialog-escape.test.mjs SECRET_SERVICE)
tarvel_browser_test(dialog_presses dialog-presses.test.mjs SECRET_SERVICE)
tarvel_browser_test(sales sales.test.mjs SECRET_SERVICE)
tarvel_browser_test(restarted_program restarted-program.test.mjs SECRET_SERVICE)
tarvel_browser_test(shell_with_fake_backend shell.test.mjs)
