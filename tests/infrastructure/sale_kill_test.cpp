// Sales killed at random moments: a child completes sales through the real code and is killed with
// SIGKILL; after each kill the file must hold every answered sale whole, nothing partial, receipt numbers
// without gaps and stock that adds up. TARVEL_SALE_KILLS sets the number of kills (200 by default) and
// TARVEL_SALE_KILL_SEED the seed (printed, to replay a failure).

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace tarvel {
namespace {

using testing::RawDatabase;

struct PrintedSale {
    std::string id;
    std::string lines;
    std::string payments;
};

std::int64_t env_or(const char* name, std::int64_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::stoll(value) : fallback;
}

// Runs the child program with its output on a pipe; answers its pid and the pipe's reading end.
std::pair<pid_t, int> spawn(const std::vector<std::string>& arguments) {
    int ends[2];
    if (::pipe(ends) != 0) return {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    return {pid, ends[0]};
}

// Reads what is there (or waits up to `wait_ms`) and moves every whole line into `lines`. False at the end.
bool read_some(int fd, std::string& buffer, std::vector<std::string>& lines, int wait_ms) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, wait_ms) <= 0) return true;
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
        lines.push_back(buffer.substr(0, end));
        buffer.erase(0, end + 1);
    }
    return true;
}

void check_file(const TempDir& dir, const std::map<std::string, PrintedSale>& printed) {
    RawDatabase db(dir.path());
    ASSERT_EQ(db.value("PRAGMA integrity_check"), "ok");

    // Every answered sale is there with all its lines and payments.
    for (const auto& [receipt, sale] : printed) {
        ASSERT_EQ(db.value("SELECT receipt_no || ' ' || (SELECT COUNT(*) FROM sale_lines WHERE sale_id = s.id) || ' ' "
                           "|| (SELECT COUNT(*) FROM sale_payments WHERE sale_id = s.id) FROM sales s WHERE id = '" +
                           sale.id + "'"),
                  receipt + " " + sale.lines + " " + sale.payments);
    }

    // No sale is partial, and no row belongs to a sale that is not there.
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"a sale without lines or payments",
         "SELECT COUNT(*) FROM sales s WHERE NOT EXISTS (SELECT 1 FROM sale_lines l WHERE l.sale_id = s.id) "
         "OR NOT EXISTS (SELECT 1 FROM sale_payments p WHERE p.sale_id = s.id)"},
        {"lines that do not add up to the total",
         "SELECT COUNT(*) FROM sales s WHERE s.total <> (SELECT SUM(total) FROM sale_lines l WHERE l.sale_id = s.id)"},
        {"payments that do not settle the total",
         "SELECT COUNT(*) FROM sales s WHERE s.total <> (SELECT SUM(amount) FROM sale_payments p WHERE p.sale_id = s.id)"},
        {"a tracked line without its movement",
         "SELECT COUNT(*) FROM sales s WHERE (SELECT COUNT(*) FROM sale_lines l JOIN products p ON p.id = l.product_id "
         "WHERE l.sale_id = s.id AND p.track_stock = 1) <> (SELECT COUNT(*) FROM stock_movements m WHERE m.ref_type = "
         "'sale' AND m.ref_id = s.id AND m.kind = 'sale')"},
        {"a credit payment without its charge",
         "SELECT COUNT(*) FROM sales s WHERE (SELECT COALESCE(SUM(amount), 0) FROM sale_payments p WHERE p.sale_id = "
         "s.id AND p.method = 'credit') <> (SELECT COALESCE(SUM(amount), 0) FROM credit_entries c WHERE c.sale_id = "
         "s.id AND c.kind = 'charge')"},
        {"orphan rows",
         "SELECT (SELECT COUNT(*) FROM sale_lines WHERE sale_id NOT IN (SELECT id FROM sales)) + (SELECT COUNT(*) "
         "FROM sale_payments WHERE sale_id NOT IN (SELECT id FROM sales)) + (SELECT COUNT(*) FROM stock_movements "
         "WHERE ref_type = 'sale' AND ref_id NOT IN (SELECT id FROM sales)) + (SELECT COUNT(*) FROM credit_entries "
         "WHERE sale_id IS NOT NULL AND sale_id NOT IN (SELECT id FROM sales))"},
        {"stock that is not the start minus what was sold",
         "SELECT COUNT(*) FROM products p WHERE p.track_stock = 1 AND (SELECT SUM(quantity_milli) FROM stock_movements "
         "m WHERE m.product_id = p.id) <> 1000000 - (SELECT COALESCE(SUM(quantity_milli), 0) FROM sale_lines l WHERE "
         "l.product_id = p.id)"},
    };
    for (const auto& [what, sql] : broken) EXPECT_EQ(db.value(sql), "0") << what;

    // Numbers 1 to N, each once, N being the counter.
    EXPECT_EQ(db.value("SELECT COUNT(*) = MAX(number) AND MIN(number) = 1 AND COUNT(DISTINCT number) = COUNT(*) AND "
                       "MAX(number) = (SELECT last_number FROM receipt_counters) FROM sales"),
              "1");
}

TEST(SaleKill, sales_killed_at_random_moments_are_stored_whole_or_not_at_all) {
    const std::int64_t kills = env_or("TARVEL_SALE_KILLS", 200);
    const auto seed = static_cast<std::uint64_t>(env_or("TARVEL_SALE_KILL_SEED", std::random_device{}()));
    std::cout << "TARVEL_SALE_KILLS=" << kills << " TARVEL_SALE_KILL_SEED=" << seed << "\n";
    std::mt19937_64 random(seed);

    TempDir dir;
    const std::string exe = TARVEL_SALE_LOOP_EXE;
    {
        auto [pid, output] = spawn({exe, dir.path().string(), "setup"});
        ASSERT_GT(pid, 0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(output);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::map<std::string, PrintedSale> printed;
    for (std::int64_t round = 0; round < kills; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round + 1));
        auto [pid, output] = spawn({exe, dir.path().string(), std::to_string(random())});
        ASSERT_GT(pid, 0);
        std::string buffer;
        std::vector<std::string> lines;
        // Wait for the first answered sale, then let it run on for a random while before the kill.
        const auto first_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (lines.empty() && std::chrono::steady_clock::now() < first_deadline) {
            if (!read_some(output, buffer, lines, 100)) break;
        }
        const auto kill_at = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 30'000);
        while (std::chrono::steady_clock::now() < kill_at) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kill_at - std::chrono::steady_clock::now());
            if (!read_some(output, buffer, lines, static_cast<int>(left.count()))) break;
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        while (read_some(output, buffer, lines, 1000)) {
        }
        ::close(output);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own";
        ASSERT_FALSE(lines.empty()) << "the child answered no sale";

        for (const auto& line : lines) {
            std::istringstream fields(line);
            std::string receipt;
            PrintedSale sale;
            fields >> receipt >> sale.id >> sale.lines >> sale.payments;
            ASSERT_FALSE(sale.payments.empty()) << line;
            ASSERT_TRUE(printed.emplace(receipt, sale).second) << "receipt printed twice: " << receipt;
        }
        check_file(dir, printed);
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
    }
    std::cout << printed.size() << " sales answered across " << kills << " kills\n";
}

}  // namespace
}  // namespace tarvel
