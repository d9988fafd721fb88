/*
 * Reads and writes golden files of document rows, each line a two-character mark ("B|" bold, " |"
 * plain) followed by the row's text, and checks a test's rows against them. expect_golden_rows
 * either rewrites the file or reads it back through read_golden_rows and compares row by row.
 */
#include "support/golden_rows.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tarvel::testing {

std::filesystem::path golden_file(std::string_view name) {
    // TARVEL_TEST_SOURCE_DIR must be defined when this file is compiled, so the path does not
    // depend on the working directory.
    return std::filesystem::path(TARVEL_TEST_SOURCE_DIR) / "golden" / name;
}

DocumentLines read_golden_rows(std::string_view name) {
    DocumentLines rows;
    std::ifstream in(golden_file(name), std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "no golden file " << golden_file(name);
        return rows;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A malformed line fails the test but is skipped, so the lines after it still become rows;
        // "X|text" or a one-character line adds no row.
        if (line.size() < 2 || line[1] != '|' || (line[0] != 'B' && line[0] != ' ')) {
            ADD_FAILURE() << name << ":" << number << ": a row starts with \"B|\" or \" |\"";
            continue;
        }
        rows.push_back(DocumentLine{line.substr(2), line[0] == 'B'});
    }
    return rows;
}

void expect_golden_rows(const DocumentLines& rows, std::string_view name) {
    const char* write = std::getenv("TARVEL_WRITE_GOLDEN");
    // Only the exact value "1" rewrites; any other value compares. A rewrite returns without
    // comparing, so the test passes whatever the rows are.
    if (write != nullptr && std::string_view(write) == "1") {
        std::filesystem::create_directories(golden_file(name).parent_path());
        std::ofstream out(golden_file(name), std::ios::binary);
        for (const DocumentLine& row : rows) out << (row.bold ? "B|" : " |") << row.text << '\n';
        return;
    }
    const DocumentLines golden = read_golden_rows(name);
    SCOPED_TRACE(std::string(name));
    // Runs to the longer of the two lists, so a missing or extra row shows as "(no row)" against
    // the other side, reported by its 1-based number.
    for (std::size_t i = 0; i < std::max(rows.size(), golden.size()); ++i) {
        const std::string expected =
            i < golden.size() ? (golden[i].bold ? "B|" : " |") + golden[i].text : "(no row)";
        const std::string actual = i < rows.size() ? (rows[i].bold ? "B|" : " |") + rows[i].text : "(no row)";
        EXPECT_EQ(actual, expected) << "row " << i + 1;
    }
}

}  // namespace tarvel::testing
