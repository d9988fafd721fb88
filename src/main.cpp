/*
 * Makes new files private and reaps inherited child processes, records how to restart this same
 * process, then reads the command line into run options and hands them to run.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/data_folder.hpp"
#include "app/run.hpp"
#include "infrastructure/platform/inherited_children.hpp"

namespace {

// Prints the detail and usage line to standard error and exits with status 2, so callers need no
// check after it.
[[noreturn]] void usage_error(std::string_view detail) {
    std::fprintf(stderr, "tarvel-nova: %.*s\nuso: tarvel-nova [--serve [--port N]]\n", static_cast<int>(detail.size()),
                 detail.data());
    std::exit(2);
}

// Accepts only 1 to 5 ASCII digits, so the value is at most 99999 and cannot overflow before the
// range check; "65536" passes the length and digit checks but is refused, while "0" is accepted.
unsigned short parse_port(std::string_view text) {
    if (text.empty() || text.size() > 5) usage_error("puerto inválido");
    unsigned value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') usage_error("puerto inválido");
        value = value * 10 + static_cast<unsigned>(digit - '0');
    }
    if (value > 65535) usage_error("puerto inválido");
    return static_cast<unsigned short>(value);
}

}  // namespace

int main(int argc, char** argv) {
    tarvel::make_new_files_private();
    tarvel::reap_inherited_children();
    tarvel::RunOptions options;
    options.restart_plan = tarvel::RestartPlan::of_this_process(argc, argv);
    bool port_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--serve") {
            options.mode = tarvel::ShellMode::Browser;
        } else if (argument == "--port") {
            if (i + 1 >= argc) usage_error("falta el número de puerto");
            options.browser.port = parse_port(argv[++i]);
            port_given = true;
        } else {
            usage_error("argumento desconocido: " + std::string(argument));
        }
    }
    // Checked after the loop, so --port may come before or after --serve; a repeated --port keeps
    // the last value.
    if (port_given && options.mode != tarvel::ShellMode::Browser) usage_error("--port solo sirve con --serve");
    tarvel::run(options);
}
