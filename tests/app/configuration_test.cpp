/*
 * Tests the env-file parser on its own, and Configuration's merging of an injected environment
 * lookup with a neon.env file in a temporary folder. ConfigurationTest builds each Configuration
 * from a fixed map, so the real environment never leaks in. It writes the file in binary, so a
 * byte-order mark or CR reaches the parser as written. The cases cover precedence, values that are
 * not text, unreadable files and blank values.
 */
#include "app/configuration.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/env_file.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

TEST(EnvFile, ReadsAssignmentsUntilTheFirstBadLine) {
    struct Case {
        std::string_view name;
        std::string content;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // Each case expects only the assignments read before the first bad line. A bad line ends
    // loading instead of being skipped, so a later B or C never appears.
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" "DATABASE_URL=postgres://x\n", {{"DATABASE_URL", "postgres://x"}}},
        {"comments and blanks", "# cloud\n\n  A = 1  # trailing\nB=two words\n", {{"A", "1"}, {"B", "two words"}}},
        {"quotes", "A='x # y'\nB=\"line\\nnext\"\nC=\"\"\nexport D=4\n",
         {{"A", "x # y"}, {"B", "line\nnext"}, {"C", ""}, {"D", "4"}}},
        {"windows line ends", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
        {"bad line stops loading", "A=1\nnot an assignment\nB=2\n", {{"A", "1"}}},
        {"unclosed quote stops loading", "A=1\nB=\"open\nC=3\n", {{"A", "1"}}},
        {"bad name stops loading", "A=1\n9X=2\nC=3\n", {{"A", "1"}}},
        {"empty value", "A=\n", {{"A", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> read;
        for (const auto& assignment : parse_env_file(c.content)) read.emplace_back(assignment.name, assignment.value);
        EXPECT_EQ(read, c.expected);
    }
}

class ConfigurationTest : public ::testing::Test {
protected:
    Configuration configuration_with(std::map<std::string, std::string> environment) {
        // The lambda holds its own copy of the map, so the Configuration can outlive this call and
        // its argument.
        return Configuration([environment](const std::string& name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            if (found == environment.end()) return std::nullopt;
            return found->second;
        });
    }
    void write_env_file(const std::string& content) {
        std::ofstream(folder_.path() / "neon.env", std::ios::binary) << content;
    }

    TempDir folder_;
};

TEST_F(ConfigurationTest, WithoutAFileOnlyTheEnvironmentCounts) {
    auto configuration = configuration_with({{"DATABASE_URL", "postgres://env"}});
    configuration.load_env_file(folder_.path() / "neon.env");
    EXPECT_EQ(configuration.value("DATABASE_URL"), "postgres://env");
    EXPECT_EQ(configuration.value("NEON_BRANCH"), std::nullopt);
}

TEST_F(ConfigurationTest, TheEnvironmentWinsOverTheFileAndTheFileFillsTheRest) {
    // NEON_BRANCH appears twice in the file and the first value, main, is kept. The environment's
    // DATABASE_URL beats the file's.
    write_env_file("\xEF\xBB\xBF" "NEON_BRANCH=main\nDATABASE_URL=postgres://file\nNEON_BRANCH=second\n");
    // With no file line to stand in for it, the invalid POS_API_URL from the environment leaves
    // the key absent.
    auto configuration = configuration_with({{"DATABASE_URL", "postgres://env"}, {"POS_API_URL", "\xFF\xFE"}});
    configuration.load_env_file(folder_.path() / "neon.env");
    EXPECT_EQ(configuration.value("DATABASE_URL"), "postgres://env");
    EXPECT_EQ(configuration.value("NEON_BRANCH"), "main");
    EXPECT_EQ(configuration.value("POS_API_URL"), std::nullopt);  // not valid text
}

TEST_F(ConfigurationTest, AnEnvironmentValueThatIsNotTextIsReplacedByTheFile) {
    write_env_file("POS_API_URL=https://api.example\n");
    // A lone \xC3 is an unfinished UTF-8 sequence, so the file's value takes its place.
    auto configuration = configuration_with({{"POS_API_URL", "\xC3"}});
    configuration.load_env_file(folder_.path() / "neon.env");
    EXPECT_EQ(configuration.value("POS_API_URL"), "https://api.example");
}

TEST_F(ConfigurationTest, ANeonEnvThatCannotBeReadIsSkippedWithoutAMessage) {
    const auto file = folder_.path() / "neon.env";
    struct Case {
        std::string_view name;
        std::function<void()> make;
    };
    // Each case makes neon.env something that exists but yields no lines. Loading must keep the
    // environment's values and add nothing from the file.
    const Case cases[] = {
        {"a folder", [&] { std::filesystem::create_directory(file); }},
        // Opens like any file, and every read of it fails.
        {"a file whose reading fails", [&] { std::filesystem::create_symlink("/proc/self/mem", file); }},
        {"a pipe nobody writes to", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a file without read permission (for a user other than root)",
         [&] {
             write_env_file("DATABASE_URL=postgres://file\n");
             std::filesystem::permissions(file, std::filesystem::perms::none);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's folder, pipe, link or file before the next one is made.
        std::filesystem::remove_all(file);
        c.make();
        auto configuration = configuration_with({{"NEON_BRANCH", "main"}});
        configuration.load_env_file(file);
        EXPECT_EQ(configuration.value("NEON_BRANCH"), "main");
        // root can read a file even with perms::none, so the file value's absence is checked only
        // for other users.
        if (::geteuid() != 0) {
            EXPECT_EQ(configuration.value("DATABASE_URL"), std::nullopt);
        }
    }
}

TEST_F(ConfigurationTest, NonBlankValuesAreUsedAsSetAndBlankOnesAreAbsent) {
    // C holds a no-break space and an ideographic space, which count as blank along with ASCII
    // space and tab. A's own padding is kept, not trimmed.
    auto configuration = configuration_with({{"A", "  padded  "}, {"B", " \t "}, {"C", "\u00a0\u3000"}, {"D", ""}});
    EXPECT_EQ(configuration.non_blank_env("A"), "  padded  ");
    EXPECT_EQ(configuration.non_blank_env("B"), std::nullopt);
    EXPECT_EQ(configuration.non_blank_env("C"), std::nullopt);
    EXPECT_EQ(configuration.non_blank_env("D"), std::nullopt);
    EXPECT_EQ(configuration.non_blank_env("E"), std::nullopt);
}

}  // namespace
}  // namespace tarvel
