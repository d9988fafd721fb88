/*
 * Tests the bridge between a page and the shell: each call names a command or a double-underscore
 * shell operation and gets back one JSON envelope text, `ok` with a `value` or not `ok` with an
 * `error`. The fixture's bridge passes plain commands to a lambda that answers at once, and shell
 * operations to a recording host. It grants only the opener and dialog facilities, so other window
 * operations are refused. The file tests show that saving and reading need a dialog choice just
 * made for that path, and that each choice allows one use.
 */
#include "shell/page_bridge.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>

#include "child_process.hpp"
#include "support/catalog_fixtures.hpp"

namespace tarvel {
namespace {

// A host that records what it was asked and answers dialogs from a queue.
class RecordingHost final : public ShellHost {
public:
    // Window operations only record their name, so a test can check which refused or failed calls
    // never reached the host.
    void minimize() override { calls.push_back("minimize"); }
    void toggle_maximize() override { calls.push_back("toggle_maximize"); }
    void close() override { calls.push_back("close"); }
    void start_dragging() override { calls.push_back("start_dragging"); }
    // Answers from the front of the queue; an empty queue answers no path, which the bridge
    // reports as a null value, as a cancelled dialog.
    void choose_file(FileDialogKind, FileDialogRequest request, DialogAnswer answer) override {
        requests.push_back(std::move(request));
        std::optional<std::string> path;
        if (!answers.empty()) {
            path = answers.front();
            answers.pop_front();
        }
        answer(std::move(path));
    }
    // Records the address and answers with no error, which the bridge turns into an `ok` envelope
    // with a null value.
    void open_with_system(const std::string& address, OpenAnswer answer) override {
        calls.push_back("open " + address);
        answer(std::nullopt);
    }

    // Names of host operations in the order the bridge reached them.
    std::vector<std::string> calls;
    std::vector<FileDialogRequest> requests;
    // Paths the next dialogs answer, oldest first.
    std::deque<std::optional<std::string>> answers;
};

class PageBridgeTest : public ::testing::Test {
protected:
    // Commands answer at once here: "echo" resolves with its arguments, "fails" rejects.
    PageBridge bridge{[](const Invocation& invocation) {
                          if (invocation.name() == "echo") {
                              invocation.resolve(invocation.args().dump());
                              return true;
                          }
                          if (invocation.name() == "fails") {
                              invocation.reject(Json{{"code", "VALIDATION"}, {"message", "No."}});
                              return true;
                          }
                          // Not handled: the bridge answers "Command <name> not found".
                          return false;
                      },
                      host, {Facility::Opener, Facility::Dialogs}};

    // Every command here answers synchronously, so the callback has run by the time `bridge.call`
    // returns; the count checks it ran exactly once, and an envelope that never came would stay
    // empty.
    std::string call(const std::string& name, Json args, PageOrigin origin = PageOrigin::Local) {
        std::string envelope;
        int answers = 0;
        bridge.call(PageCaller{"main", origin}, name, std::move(args), [&](std::string text) {
            envelope = std::move(text);
            ++answers;
        });
        EXPECT_EQ(answers, 1) << name;
        return envelope;
    }

    RecordingHost host;
};

TEST_F(PageBridgeTest, AnswersEveryCallWithOneEnvelope) {
    struct Case {
        std::string_view name;
        std::string call;
        Json args;
        PageOrigin origin;
        std::string envelope;
    };
    // Each case gives the exact envelope text, so the order of keys and the wording of errors are
    // checked too.
    const Case cases[] = {
        {"command result keeps its key order", "echo", Json{{"z", 1}, {"a", 2}}, PageOrigin::Local,
         R"({"ok":true,"value":{"z":1,"a":2}})"},
        {"command error", "fails", Json::object(), PageOrigin::Local,
         R"({"ok":false,"error":{"code":"VALIDATION","message":"No."}})"},
        {"unknown command", "x", Json::object(), PageOrigin::Local, R"({"ok":false,"error":"Command x not found"})"},
        {"unknown shell operation", "__nope", Json::object(), PageOrigin::Local,
         R"({"ok":false,"error":"Command __nope not found"})"},
        {"refused shell operation", "__window_set_size", Json::object(), PageOrigin::Local,
         R"({"ok":false,"error":"__window_set_size not allowed"})"},
        {"window operation from a remote page", "__window_close", Json::object(), PageOrigin::Remote,
         R"({"ok":false,"error":"__window_close not allowed"})"},
        {"address outside the opener scope", "__open_url", Json{{"url", "file:///etc/passwd"}}, PageOrigin::Local,
         R"({"ok":false,"error":"__open_url not allowed"})"},
        {"address in the opener scope", "__open_url", Json{{"url", "https://example.com"}}, PageOrigin::Local,
         R"({"ok":true,"value":null})"},
        {"address holding a NUL", "__open_url", Json{{"url", std::string("https://example.com") + '\0' + "/x"}},
         PageOrigin::Local,
         R"({"ok":false,"error":"invalid args `url` for command `__open_url`: expected a string without NUL )"
         R"(characters"})"},
        {"granted window operation", "__window_minimize", Json::object(), PageOrigin::Local,
         R"({"ok":true,"value":null})"},
        {"cancelled dialog", "__dialog_open", Json{{"title", "Abrir"}}, PageOrigin::Local,
         R"({"ok":true,"value":null})"},
        {"dialog with a mistyped filter list", "__dialog_open", Json{{"filters", "db"}}, PageOrigin::Local,
         R"({"ok":false,"error":"invalid args `filters` for command `__dialog_open`: expected a sequence"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.call, c.args, c.origin), c.envelope);
    }
    // Of all the cases, only the opener call in scope and the granted minimize reach the host's
    // recorded calls; refused or invalid ones stop in the bridge.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"open https://example.com", "minimize"}));
}

TEST_F(PageBridgeTest, OpenDialogGetsTheFiltersAndAnswersThePath) {
    // Queued before the call, so the dialog receives it.
    host.answers.push_back("/home/caja/copia.db");
    const Json args = Json::parse(
        R"({"title":"Restaurar","filters":[{"name":"Base de datos TARVEL NOVA","extensions":["db"]}],"defaultPath":null})");
    EXPECT_EQ(call("__dialog_open", args), R"({"ok":true,"value":"/home/caja/copia.db"})");
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].title, "Restaurar");
    ASSERT_EQ(host.requests[0].filters.size(), 1u);
    EXPECT_EQ(host.requests[0].filters[0].name, "Base de datos TARVEL NOVA");
    EXPECT_EQ(host.requests[0].filters[0].extensions, std::vector<std::string>{"db"});
    EXPECT_FALSE(host.requests[0].default_path.has_value());
}

TEST_F(PageBridgeTest, SavesOnlyTheFileTheUserJustChose) {
    testing::TemporaryFolder folder;
    const std::string chosen = (folder.path() / "ventas.csv").string();
    const std::string other = (folder.path() / "otro.csv").string();

    // Before any save dialog, no path may be written.
    EXPECT_EQ(call("__save_file", Json{{"path", chosen}, {"text", "a,b"}}),
              R"({"ok":false,"error":"__save_file not allowed"})");

    host.answers.push_back(chosen);
    // The dialog answers the path as a JSON string; `Json(chosen).dump()` gives the quoted,
    // escaped form the envelope holds.
    EXPECT_EQ(call("__dialog_save", Json{{"title", "Guardar"}}), R"({"ok":true,"value":)" + Json(chosen).dump() + "}");
    // The choice is bound to its exact path; another file in the same folder is still refused and
    // is never created.
    EXPECT_EQ(call("__save_file", Json{{"path", other}, {"text", "a,b"}}),
              R"({"ok":false,"error":"__save_file not allowed"})");
    // A `bytes` array is written byte for byte, NUL and 255 included.
    EXPECT_EQ(call("__save_file", Json{{"path", chosen}, {"bytes", {37, 80, 68, 70, 0, 255}}}),
              R"({"ok":true,"value":null})");
    // The choice is used up by the write.
    EXPECT_EQ(call("__save_file", Json{{"path", chosen}, {"text", "again"}}),
              R"({"ok":false,"error":"__save_file not allowed"})");

    std::ifstream written(chosen, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
    // Built with a length of 6 so that the embedded NUL does not end the expected string.
    EXPECT_EQ(bytes, std::string("%PDF\0\xff", 6));
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(PageBridgeTest, ReadsOnlyTheFileTheUserJustChose) {
    testing::TemporaryFolder folder;
    const std::string chosen = (folder.path() / "productos.csv").string();
    const std::string other = (folder.path() / "otro.csv").string();
    // Both files hold byte 0xFF, which is not valid UTF-8, so the reader takes its Windows-1252
    // path.
    for (const auto& path : {chosen, other}) std::ofstream(path, std::ios::binary) << "nombre;precio\nPan \xff;500\n";

    EXPECT_EQ(call("__read_file", Json{{"path", chosen}}), R"({"ok":false,"error":"__read_file not allowed"})");
    // A file chosen for saving is not one the page may read.
    host.answers.push_back(chosen);
    call("__dialog_save", Json::object());
    EXPECT_EQ(call("__read_file", Json{{"path", chosen}}), R"({"ok":false,"error":"__read_file not allowed"})");

    // An open dialog grants reading only for the path it answered.
    host.answers.push_back(chosen);
    call("__dialog_open", Json::object());
    EXPECT_EQ(call("__read_file", Json{{"path", other}}), R"({"ok":false,"error":"__read_file not allowed"})");
    // A file that is not UTF-8 is read as Windows-1252.
    EXPECT_EQ(call("__read_file", Json{{"path", chosen}}), R"({"ok":true,"value":"nombre;precio\nPan ÿ;500\n"})");
    // The successful read above used up the choice.
    EXPECT_EQ(call("__read_file", Json{{"path", chosen}}), R"({"ok":false,"error":"__read_file not allowed"})");

    // A chosen path that does not exist is granted but fails to read, with a message naming the
    // path.
    const std::string gone = (folder.path() / "borrado.csv").string();
    host.answers.push_back(gone);
    call("__dialog_open", Json::object());
    EXPECT_EQ(call("__read_file", Json{{"path", gone}}),
              R"({"ok":false,"error":"No se pudo leer el archivo )" + gone + R"(."})");
}

// The same fallback, checked on a catalogue fixture whose accented letters, guillemets and euro
// sign must all come through.
TEST_F(PageBridgeTest, ReadsASpreadsheetsWindows1252CatalogueWithItsAccents) {
    const std::string chosen = testing::catalog_fixture("catalogo-windows-1252.csv").string();
    host.answers.push_back(chosen);
    call("__dialog_open", Json::object());
    const Json envelope = Json::parse(call("__read_file", Json{{"path", chosen}}));
    ASSERT_TRUE(envelope["ok"]) << envelope.dump();
    const std::string text = envelope["value"].get<std::string>();
    for (const char* name : {"Piña golden", "Café de Nariño", "Limón Tahití", "Jamón «Selección» 500 g", "Bono regalo 10 €"}) {
        EXPECT_NE(text.find(name), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace tarvel
