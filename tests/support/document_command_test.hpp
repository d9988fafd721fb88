#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "domain/document_line.hpp"
#include "presentation/command.hpp"
#include "presentation/json.hpp"
#include "support/receipts_test_store.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "support/test_auth.hpp"

namespace tarvel::testing {

// The receipts state over real repositories and a signed-in user, for the document command tests.
class DocumentCommandTest : public ::testing::Test {
  protected:
    DocumentCommandTest() {
        states.manage(auth.service());
        states.manage(receipts.state);
    }

    // Runs the command as the page would: the handler reads its states and arguments, then the body runs.
    Result<Json> call(const CommandList& commands, std::string_view name, const Json& args) {
        return run_command(commands, name, args, states);
    }

    // "action entity entity-id detail" of every audit entry, in order.
    std::vector<std::string> audits() const {
        std::vector<std::string> found;
        for (const auto& entry : receipts.store.audit_entries->entries()) {
            found.push_back(entry.action + " " + entry.entity + " " + entry.entity_id.value_or("-") + " " +
                            entry.detail.value_or("-") + " by " +
                            (entry.user_id ? std::to_string(*entry.user_id) : "-"));
        }
        return found;
    }

    static DocumentLines rows_of(const Json& preview) {
        DocumentLines rows;
        for (const Json& row : preview.at("rows")) rows.push_back({row.at("text"), row.at("bold")});
        return rows;
    }

    static Bytes bytes_of(const Json& pdf_file) {
        Bytes bytes;
        for (const Json& byte : pdf_file.at("bytes")) bytes.push_back(byte.get<std::uint8_t>());
        return bytes;
    }

    // The words of a row joined by one blank: pdftotext places text by its own estimate of the glyph
    // widths, so it may read a run of blanks one longer or shorter than drawn.
    static std::string words_of(std::string_view row) {
        std::string words;
        std::istringstream in{std::string(row)};
        for (std::string word; in >> word;) words += (words.empty() ? "" : " ") + word;
        return words;
    }

    // What `pdftotext -layout` reads from the file: the words of each non-empty line.
    static std::vector<std::string> pdf_text_lines(const Bytes& pdf) {
        TempDir folder;
        const std::string path = (folder / "document.pdf").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
        std::string output;
        FILE* pipe = ::popen(("pdftotext -layout '" + path + "' -").c_str(), "r");
        if (pipe == nullptr) return {};
        char buffer[4096];
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
            output.append(buffer, read);
        EXPECT_EQ(::pclose(pipe), 0);
        std::vector<std::string> lines;
        std::istringstream text(output);
        for (std::string line; std::getline(text, line);) {
            std::string words = words_of(line);
            if (!words.empty()) lines.push_back(std::move(words));
        }
        return lines;
    }

    // The "/MediaBox" numbers of a rendered PDF.
    static std::string media_box_of(const Bytes& pdf) {
        const std::string text(pdf.begin(), pdf.end());
        const auto start = text.find("/MediaBox [");
        if (start == std::string::npos) return {};
        const auto from = start + 11;
        return text.substr(from, text.find(']', from) - from);
    }

    ScopedTimeZone zone{BOGOTA};
    ReceiptsTestStore receipts;
    TestAuth auth;
    StateRegistry states;
};

}  // namespace tarvel::testing
