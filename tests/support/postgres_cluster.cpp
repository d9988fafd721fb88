/*
 * Creates, starts, finds and stops a throwaway PostgreSQL cluster for tests, and makes one
 * database per test in it. start runs initdb and pg_ctl, through runuser as the postgres user when
 * running as root, and records the home folder, port and password as files in a state folder. stop
 * reads those records back, so it can run in another process. shared resolves the cluster once per
 * process, from TARVEL_POSTGRES_CLUSTER or from a ProcessCluster it starts itself.
 * PostgresTestDatabase creates and drops its database through one shared maintenance connection,
 * and opens its own superuser connection on first use for exec, rows and value.
 */
#include "support/postgres_cluster.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <pqxx/connection>
#include <pqxx/nontransaction>
#include <pqxx/result>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/logged_process.hpp"

namespace tarvel::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kServerPrograms = "/usr/lib/postgresql/15/bin";
constexpr int kStartAttempts = 5;

// Reads the whole file as raw bytes, so the records come back exactly as written, with no newline
// added or removed.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates by default; start passes std::ios::app to add lines to postgresql.conf. A failed open
// or write throws with the path.
void write_file(const fs::path& path, const std::string& text, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream out(path, std::ios::binary | mode);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Each character is one of 16 hex digits drawn from std::random_device; length 32 gives the
// superuser password, length 6 the suffix of database names.
std::string random_hex(std::size_t length) {
    std::random_device random;
    std::string text;
    while (text.size() < length) text += "0123456789abcdef"[random() % 16];
    return text;
}

// A port nobody listens on right now; the start tries another when the server loses the race for it.
int free_port() {
    // Binding port 0 on loopback lets the kernel pick a free port, which is read back and then
    // released by closing the socket, so the server can take it.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (probe >= 0) ::close(probe);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    ::close(probe);
    return ntohs(address.sin_port);
}

// initdb refuses to run as root, so as root the server programs run as the `postgres` user.
bool running_as_root() {
    return ::geteuid() == 0;
}

void hand_to_server_user(const fs::path& path) {
    if (!running_as_root()) return;
    const passwd* user = ::getpwnam("postgres");
    if (user == nullptr)
        throw std::runtime_error("the postgres user is missing (is the postgresql package installed?)");
    if (::chown(path.c_str(), user->pw_uid, user->pw_gid) != 0)
        throw std::runtime_error("cannot chown " + path.string());
}

// Runs a server program to its end with its output appended to `log`; answers its exit status.
int run_server_program(const std::string& program, const std::vector<std::string>& arguments,
                       const fs::path& log) {
    std::vector<std::string> command;
    // As root the command becomes runuser -u postgres -- followed by the program path and its
    // arguments; otherwise the program runs as the current user.
    if (running_as_root()) command = {"/usr/sbin/runuser", "-u", "postgres", "--"};
    command.push_back((kServerPrograms / program).string());
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_logged(command, log);
}

std::string admin_settings(const PostgresCluster& cluster, const std::string& database) {
    // libpq key=value form as the postgres superuser over loopback TCP; the password is hex, so it
    // needs no quoting.
    return "host=127.0.0.1 port=" + std::to_string(cluster.port) + " user=postgres dbname=" + database +
           " password=" + cluster.password + " sslmode=disable";
}

// The server's own database, where test databases are made and dropped; one connection per process.
template <class Work>
auto in_maintenance_database(Work&& work) {
    // Function-local statics: one connection shared by every caller in the process, guarded by the
    // mutex and reopened when it is missing or closed.
    static std::mutex mutex;
    static std::unique_ptr<pqxx::connection> connection;
    std::lock_guard lock(mutex);
    if (!connection || !connection->is_open()) {
        connection =
            std::make_unique<pqxx::connection>(admin_settings(PostgresCluster::shared(), "postgres"));
    }
    // A nontransaction runs each statement outside a transaction block, which CREATE DATABASE and
    // DROP DATABASE require.
    pqxx::nontransaction session(*connection);
    return work(session);
}

// The cluster started for this process when the test run gave none; stopped when the process ends.
class ProcessCluster {
  public:
    ProcessCluster() {
        // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder, which
        // becomes the state folder this process's cluster is recorded in.
        std::string pattern = (fs::temp_directory_path() / "tarvel-pg-state-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        state_ = pattern;
        cluster_ = PostgresCluster::start(state_);
    }
    ~ProcessCluster() {
        // Stop errors are swallowed because a destructor must not throw; the state folder is
        // removed either way.
        try {
            PostgresCluster::stop(state_);
        } catch (const std::exception&) {
        }
        std::error_code ignored;
        fs::remove_all(state_, ignored);
    }
    const PostgresCluster& cluster() const { return cluster_; }

  private:
    fs::path state_;
    PostgresCluster cluster_;
};

}  // namespace

PostgresCluster PostgresCluster::start(const fs::path& state_folder) {
    // The cluster's home is a second temporary folder, recorded in the state folder before
    // anything else runs, so stop can find and remove it even when a later step throws.
    fs::create_directories(state_folder);
    std::string pattern = (fs::temp_directory_path() / "tarvel-pg-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const fs::path home = pattern;
    write_file(state_folder / "home", home.string());
    // Handed to postgres so that initdb, running as that user, can create the data folder inside
    // it.
    hand_to_server_user(home);

    PostgresCluster cluster;
    cluster.password = random_hex(32);
    const fs::path password_file = home / "password";
    // initdb reads the superuser password from this file, which is deleted right after initdb
    // succeeds.
    write_file(password_file, cluster.password + "\n");
    hand_to_server_user(password_file);
    // The programs' own output; the server writes its log apart, in a file it creates as its own user.
    const fs::path log = home / "setup.log";
    const fs::path server_log = home / "server.log";
    const fs::path data = home / "data";

    if (run_server_program("initdb",
                           {"-D", data.string(), "-U", "postgres", "--pwfile=" + password_file.string(), "-A",
                            "scram-sha-256", "-E", "UTF8", "--locale=C.UTF-8", "-N"},
                           log) != 0) {
        throw std::runtime_error("initdb failed:\n" + read_file(log));
    }
    fs::remove(password_file);
    // Loopback only, no socket file, and no durability: the cluster lives for one test run.
    write_file(data / "postgresql.conf",
               "listen_addresses = '127.0.0.1'\nunix_socket_directories = ''\nfsync = off\n"
               "synchronous_commit = off\nfull_page_writes = off\nmax_connections = 200\n",
               std::ios::app);
    // Each attempt picks a fresh port and appends another port line; the server uses the last
    // setting in the file, so lines from failed attempts are overridden. After kStartAttempts
    // failures it throws with both logs.
    for (int attempt = 1;; ++attempt) {
        cluster.port = free_port();
        write_file(data / "postgresql.conf", "port = " + std::to_string(cluster.port) + "\n", std::ios::app);
        // -w makes pg_ctl wait, up to 60 seconds with -t 60, until the server accepts connections
        // before it returns.
        if (run_server_program("pg_ctl",
                               {"-D", data.string(), "-l", server_log.string(), "-w", "-t", "60", "start"},
                               log) == 0) {
            break;
        }
        if (attempt == kStartAttempts) {
            throw std::runtime_error("the cluster did not start:\n" + read_file(log) + read_file(server_log));
        }
    }
    // Recorded only after a successful start; shared reads these two files, possibly from other
    // processes.
    write_file(state_folder / "port", std::to_string(cluster.port));
    write_file(state_folder / "password", cluster.password);
    return cluster;
}

void PostgresCluster::stop(const fs::path& state_folder) {
    const fs::path home_record = state_folder / "home";
    // No home record means nothing was started here or it was already stopped, which is not an
    // error.
    if (!fs::exists(home_record)) return;
    const fs::path home = read_file(home_record);
    // postmaster.pid marks a running server, so pg_ctl is skipped for a cluster that never
    // started; immediate mode stops it without a clean shutdown, which a throwaway cluster does
    // not need.
    if (fs::exists(home / "data" / "postmaster.pid")) {
        run_server_program("pg_ctl", {"-D", (home / "data").string(), "-m", "immediate", "-w", "stop"},
                           home / "setup.log");
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    for (const char* record : {"home", "port", "password"}) fs::remove(state_folder / record, ignored);
}

const PostgresCluster& PostgresCluster::shared() {
    // The lambda runs once per process; if it throws, the static stays uninitialised and the next
    // call tries again.
    static const PostgresCluster cluster = [] {
        const char* state = std::getenv("TARVEL_POSTGRES_CLUSTER");
        if (state == nullptr || *state == '\0') {
            // With the variable unset or empty, a ProcessCluster starts a cluster for this
            // process, and its static lifetime stops it at exit.
            static ProcessCluster own;
            return own.cluster();
        }
        const fs::path folder = state;
        if (!fs::exists(folder / "port")) {
            throw std::runtime_error("no cluster recorded in " + folder.string() +
                                     " (did postgres_cluster.start run?)");
        }
        // Port and password come from the files that start wrote in the fixture's state folder.
        return PostgresCluster{std::stoi(read_file(folder / "port")), read_file(folder / "password")};
    }();
    return cluster;
}

PostgresTestDatabase::PostgresTestDatabase() {
    static std::atomic<int> counter{0};
    // Example: in process 4242, the third database made gives tarvel_4242_2_ followed by six hex
    // digits; pid, counter and random suffix keep names apart across parallel processes and within
    // one.
    name_ = "tarvel_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + random_hex(6);
    in_maintenance_database([&](pqxx::nontransaction& session) { session.exec("CREATE DATABASE " + name_); });
}

PostgresTestDatabase::~PostgresTestDatabase() {
    try {
        // The test's own connection is closed first, before DROP DATABASE WITH (FORCE) ends any
        // that remain.
        superuser_.reset();
        in_maintenance_database(
            [&](pqxx::nontransaction& session) { session.exec("DROP DATABASE " + name_ + " WITH (FORCE)"); });
    } catch (const std::exception&) {
        // The cluster goes at the end of the run, and the database with it.
    }
}

std::string PostgresTestDatabase::url() const {
    const auto& cluster = PostgresCluster::shared();
    // The password is hex, so it needs no escaping in the URL.
    return "postgresql://postgres:" + cluster.password + "@127.0.0.1:" + std::to_string(cluster.port) + "/" +
           name_ + "?sslmode=disable";
}

pqxx::connection& PostgresTestDatabase::superuser() const {
    // Opened when absent or closed, so the first statement of the test opens it.
    if (!superuser_ || !superuser_->is_open()) {
        superuser_ = std::make_unique<pqxx::connection>(admin_settings(PostgresCluster::shared(), name_));
    }
    return *superuser_;
}

void PostgresTestDatabase::exec(const std::string& sql) const {
    pqxx::nontransaction session(superuser());
    session.exec(sql);
}

std::vector<std::vector<std::optional<std::string>>> PostgresTestDatabase::rows(
    const std::string& sql) const {
    pqxx::nontransaction session(superuser());
    std::vector<std::vector<std::optional<std::string>>> table;
    for (const auto& row : session.exec(sql)) {
        auto& values = table.emplace_back();
        for (const auto& field : row) {
            // NULL becomes std::nullopt, which keeps it apart from an empty string.
            values.push_back(field.is_null() ? std::nullopt : std::optional<std::string>(field.c_str()));
        }
    }
    return table;
}

std::string PostgresTestDatabase::value(const std::string& sql) const {
    const auto table = rows(sql);
    if (table.empty() || table.front().empty()) throw std::runtime_error("no row: " + sql);
    // A NULL first value comes back as the text NULL.
    return table.front().front().value_or("NULL");
}

}  // namespace tarvel::testing
