/*
 * Runs a private cupsd for tests and drives it with the stock CUPS command-line tools. The
 * constructor writes a configuration rooted in the member temp folder, starts cupsd in the
 * foreground and polls its Unix socket until it accepts. Only then does it save and redirect the
 * environment the CUPS clients read; the destructor stops the process and puts every saved
 * variable back. Queue helpers shell out to lpadmin, cupsreject, cupsdisable and cancel through
 * run(), which throws with the tool's output on a non-zero status. Jobs are observed through the
 * capture files the backend writes or through a direct Get-Jobs request on the socket.
 */
#include "support/cups_server.hpp"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/logged_process.hpp"

namespace tarvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every wait here polls at this interval against a steady clock, so changes to the wall clock
// cannot stretch or cut short a deadline.
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// How long start_scheduler gives cupsd to accept a connection on its socket before terminating it.
constexpr auto kStartDeadline = std::chrono::seconds(20);
// How long wait_for_job waits for a capture file; a job that never reaches the backend makes it
// throw after this.
constexpr auto kJobDeadline = std::chrono::seconds(30);

// Copies each job to the path of its device URI; the rename makes the whole file appear at once.
constexpr std::string_view kCaptureBackend = R"(#!/bin/sh
# Asked without arguments which devices it can see: none to report.
[ $# -eq 0 ] && exit 0
out="${DEVICE_URI#capture:}"
printf '%s' "$3" > "$out.title"
if [ $# -ge 6 ]; then cat "$6"; else cat; fi > "$out.part" && mv "$out.part" "$out"
)";

// Binary mode writes the text byte for byte; a file that cannot be opened or written throws
// instead of leaving an empty configuration behind.
void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Ends every entry with a newline, so {"Browsing Off", "LogLevel info"} becomes "Browsing
// Off\nLogLevel info\n", one directive per line.
std::string lines(std::initializer_list<std::string> each) {
    std::string text;
    for (const auto& line : each) text += line + "\n";
    return text;
}

// A missing or unreadable file gives an empty string instead of throwing, so error messages built
// from logs that were never written still form.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// cupsd and lpadmin live in sbin, which a test runner's PATH may lack.
std::string find_program(std::string_view name) {
    // Folders from PATH come first and keep their order, so a copy earlier in PATH wins over the
    // fixed system folders appended after them.
    std::vector<std::string> folders;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream list(path);
        for (std::string folder; std::getline(list, folder, ':');) folders.push_back(folder);
    }
    for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) folders.emplace_back(folder);
    for (const auto& folder : folders) {
        const fs::path candidate = fs::path(folder) / name;
        // The first folder holding a file this process may execute is the answer, even if a later
        // folder also holds one.
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    throw std::runtime_error("program not found: " + std::string(name));
}

// Probes with a fresh socket each time and closes it at once; the connect succeeds only once cupsd
// has created the socket file and listens on it.
bool accepts_connections(const fs::path& socket_path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and at most size - 1 bytes are copied, so sun_path always ends in a
    // zero; the constructor has already refused paths that would not fit.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

// socket_ is built from folder_, which works only because folder_ is declared first and so
// constructed first.
CupsServer::CupsServer() : socket_(folder_ / "cups.sock") {
    // sun_path must hold the path plus its terminating zero, so any path as long as the array or
    // longer is refused before anything is written.
    if (socket_.string().size() >= sizeof(sockaddr_un{}.sun_path))
        throw std::runtime_error("socket path too long");
    // Both files must exist before the scheduler starts, since cupsd reads them at launch.
    write_configuration();
    // If this throws, no destructor runs; start_scheduler has already reaped cupsd, and the
    // environment is untouched because it is only changed below.
    start_scheduler();

    // The clients of this process: this scheduler only, no default from the machine's or the user's
    // lpoptions, no environment default, and messages untranslated so tests can compare them.
    const fs::path client_root = folder_ / "client";
    fs::create_directories(client_root);
    // Each value, or its absence, is saved before anything changes, so the destructor can remove
    // variables that were unset instead of leaving them empty.
    for (const char* name : {"CUPS_SERVER", "CUPS_SERVERROOT", "HOME", "LC_ALL", "LPDEST", "PRINTER"}) {
        const char* value = std::getenv(name);
        saved_environment_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
    ::setenv("CUPS_SERVERROOT", client_root.c_str(), 1);
    ::setenv("HOME", folder_.path().c_str(), 1);
    ::setenv("LC_ALL", "C", 1);
    ::unsetenv("LPDEST");
    ::unsetenv("PRINTER");
    // libcups remembers the server per thread; forget one an earlier scheduler of this process left.
    cupsSetServer(nullptr);
}

void CupsServer::stop() {
    // After a failed start or an earlier stop scheduler_ is -1, so calling this again does
    // nothing.
    if (scheduler_ <= 0) return;
    ::kill(scheduler_, SIGCONT);  // a paused scheduler would never see the end
    ::kill(scheduler_, SIGTERM);
    // waitpid blocks until cupsd has ended and reaps it; the status itself is not used.
    int status = 0;
    ::waitpid(scheduler_, &status, 0);
    // From here pause, resume and further calls of stop do nothing.
    scheduler_ = -1;
}

// SIGSTOP cannot be caught, so the scheduler halts mid-work until resume sends SIGCONT.
void CupsServer::pause() {
    if (scheduler_ > 0) ::kill(scheduler_, SIGSTOP);
}

void CupsServer::resume() {
    if (scheduler_ > 0) ::kill(scheduler_, SIGCONT);
}

std::vector<CupsServer::Job> CupsServer::jobs() const {
    // Straight to the scheduler, whatever the clients of this process are pointed at.
    http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    // httpConnect2 takes the socket path as its host with port 0 and waits up to 5000 ms; a null
    // answer means nothing listens there, e.g. after stop().
    if (http == nullptr) throw std::runtime_error("cannot reach the scheduler to list the jobs");
    cups_job_t* listed = nullptr;
    // A null destination with myjobs 0 lists the jobs of every queue and user, and
    // CUPS_WHICHJOBS_ALL includes completed and cancelled ones.
    const int count = cupsGetJobs2(http, &listed, nullptr, 0, CUPS_WHICHJOBS_ALL);
    std::vector<const cups_job_t*> by_id;
    for (int i = 0; i < count; ++i) by_id.push_back(&listed[i]);
    // Sorting pointers by ascending id gives oldest first whatever order Get-Jobs used, without
    // copying the cups_job_t records.
    std::ranges::sort(by_id, {}, &cups_job_t::id);
    std::vector<Job> jobs;
    // Titles are copied out before cupsFreeJobs releases the array; a job without a title becomes
    // an empty string.
    for (const cups_job_t* job : by_id) jobs.push_back({job->title ? job->title : "", job->state});
    // The list and the connection are released before the error check, so a failed listing throws
    // without holding either.
    cupsFreeJobs(count, listed);
    httpClose(http);
    if (count < 0) throw std::runtime_error(std::string("cannot list the jobs: ") + cupsLastErrorString());
    return jobs;
}

// Each call makes a full Get-Jobs round trip through jobs() and throws when it does.
int CupsServer::job_count() const {
    return static_cast<int>(jobs().size());
}

CupsServer::~CupsServer() {
    stop();
    // A variable that was unset at construction is removed again rather than set to an empty
    // value.
    for (const auto& variable : saved_environment_) {
        if (variable.value) {
            ::setenv(variable.name.c_str(), variable.value->c_str(), 1);
        } else {
            ::unsetenv(variable.name.c_str());
        }
    }
    // Clears the server libcups remembers so the next client reads the restored CUPS_SERVER.
    cupsSetServer(nullptr);
}

void CupsServer::write_configuration() {
    const fs::path root = folder_.path();
    // The scheduler runs its children as "lp" where it may; they must be able to reach the folder.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // Every folder that cups-files.conf names must exist before cupsd starts; create_directories
    // makes bin before bin/backend.
    for (const char* name : {"etc", "spool", "cache", "state", "log", "bin", "bin/backend"}) {
        fs::create_directories(root / name);
    }
    // Filters and helper daemons come from the system install, but the backend folder is fresh, so
    // capture is the only backend this scheduler has.
    fs::create_symlink("/usr/lib/cups/daemon", root / "bin/daemon");
    fs::create_symlink("/usr/lib/cups/filter", root / "bin/filter");
    const fs::path backend = root / "bin/backend/capture";
    write_file(backend, kCaptureBackend);
    // Mode 0700 is how a backend asks to run as root, which it needs to write into this folder.
    fs::permissions(backend, fs::perms::owner_all);

    // Every path in cups-files.conf is absolute under the temp folder; only DataDir points at the
    // system's shared data.
    const std::string r = root.string();
    // FileDevice No keeps cupsd from accepting file: device URIs for queues.
    write_file(root / "cups-files.conf", lines({
                                             "ServerRoot " + r + "/etc",
                                             "RequestRoot " + r + "/spool",
                                             "CacheDir " + r + "/cache",
                                             "StateDir " + r + "/state",
                                             "ServerBin " + r + "/bin",
                                             "DataDir /usr/share/cups",
                                             "AccessLog " + r + "/log/access_log",
                                             "ErrorLog " + r + "/log/error_log",
                                             "PageLog " + r + "/log/page_log",
                                             "FileDevice No",
                                         }));
    // Listening only on the socket path, with no authentication and every operation allowed, lets
    // lpadmin and cancel run as this user against the scheduler.
    write_file(root / "cupsd.conf", lines({
                                        "Listen " + socket_.string(),
                                        "LogLevel info",
                                        "Browsing Off",
                                        "WebInterface No",
                                        "DefaultAuthType None",
                                        "<Location />",
                                        "  Order allow,deny",
                                        "  Allow all",
                                        "</Location>",
                                        "<Policy default>",
                                        "  <Limit All>",
                                        "    Order allow,deny",
                                        "    Allow all",
                                        "  </Limit>",
                                        "</Policy>",
                                    }));
}

void CupsServer::start_scheduler() {
    const fs::path root = folder_.path();
    // -f keeps cupsd in the foreground as the spawned process itself, so scheduler_ is the pid
    // waitpid watches and signals reach; -c and -s name the two files written above.
    scheduler_ = testing::spawn_logged({find_program("cupsd"), "-f", "-c", (root / "cupsd.conf").string(), "-s",
                        (root / "cups-files.conf").string()},
                       root / "log/cupsd.out");
    const auto deadline = Clock::now() + kStartDeadline;
    while (!accepts_connections(socket_)) {
        int status = 0;
        // Checked on every pass before the deadline, so a cupsd that exits at once, say on a bad
        // directive, is reported with its own output within one 10 ms poll rather than after 20 s.
        if (::waitpid(scheduler_, &status, WNOHANG) == scheduler_) {
            scheduler_ = -1;
            throw std::runtime_error("cupsd ended at start:\n" + read_file(root / "log/cupsd.out") +
                                     read_file(root / "log/error_log"));
        }
        // On timeout cupsd is terminated and reaped before throwing, because a throwing
        // constructor leaves no destructor to stop it.
        if (Clock::now() > deadline) {
            ::kill(scheduler_, SIGTERM);
            ::waitpid(scheduler_, &status, 0);
            scheduler_ = -1;
            throw std::runtime_error("cupsd did not start listening:\n" + read_file(root / "log/error_log"));
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

void CupsServer::run(const std::vector<std::string>& arguments) const {
    const fs::path output = folder_ / "log/commands.out";
    // Any non-zero status throws with the arguments joined by spaces, e.g. "failed: <lpadmin path>
    // -d main " followed by the tool's output.
    if (testing::run_logged(arguments, output) != 0) {
        std::string line;
        for (const auto& argument : arguments) line += argument + " ";
        throw std::runtime_error("failed: " + line + "\n" + read_file(output));
    }
}

// queue_count_ is pre-incremented, so the first queue writes to capture-1 and the second to
// capture-2, whatever their names.
fs::path CupsServer::add_queue(std::string_view name) {
    // Numbered, since a device URI takes only ASCII and queue names need not be.
    const fs::path capture = folder_ / ("capture-" + std::to_string(++queue_count_));
    // "-m raw" makes a queue without a driver, which CUPS 2.4 still allows (with a warning).
    run({find_program("lpadmin"), "-p", std::string(name), "-E", "-v", "capture:" + capture.string(), "-m",
         "raw"});
    // The file does not exist yet; the backend creates it only when it has copied a job.
    return capture;
}

// lpadmin reaches this scheduler because the constructor pointed CUPS_SERVER at its socket.
void CupsServer::set_default(std::string_view name) {
    run({find_program("lpadmin"), "-d", std::string(name)});
}

void CupsServer::reject_jobs(std::string_view name) {
    run({find_program("cupsreject"), std::string(name)});
}

void CupsServer::disable_queue(std::string_view name) {
    run({find_program("cupsdisable"), std::string(name)});
}

void CupsServer::cancel_jobs() {
    // Straight to the scheduler, whatever the clients of this process are pointed at.
    run({find_program("cancel"), "-h", socket_.string(), "-a"});
}

CupsServer::CapturedJob CupsServer::wait_for_job(const fs::path& capture) const {
    const auto deadline = Clock::now() + kJobDeadline;
    // Only existence is checked: the path appears with the backend's final mv, and nothing here
    // checks which job wrote it.
    while (!fs::exists(capture)) {
        if (Clock::now() > deadline) {
            throw std::runtime_error("no job reached " + capture.string() + "\n" +
                                     read_file(folder_ / "log/error_log"));
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // The backend writes the .title file before copying the bytes, so it is already complete when
    // the capture file appears.
    fs::path title = capture;
    title += ".title";
    return CapturedJob{read_file(title), read_file(capture)};
}

}  // namespace tarvel
