// Browser mode against the real program: `tarvel-nova --serve` on a free port.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.hpp"
#include "raw_connection.hpp"
#include "presentation/json.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;

// Fixture for one served program per test. `data` is declared before `server`, so it is destroyed
// after it: the child's process group is killed before its temporary folder is removed.
class BrowserModeTest : public ::testing::Test {
protected:
    // The same folder that `serve` hands to the program as XDG_DATA_HOME (home / "data"), so tests
    // can look at what the program wrote there.
    std::filesystem::path data_home() const { return data.path() / "data"; }

    // Must run before any request. Entries in `extra_environment` replace inherited variables of
    // the same name. Port and token come from the program's first output line as parsed by
    // `serve`, and the port stays 0 when that line was not the address line.
    void start(std::vector<std::string> extra_environment = {}) {
        auto served = testing::serve(TARVEL_NOVA_EXE, data.path(), std::move(extra_environment));
        server = std::move(served.process);
        port = served.port;
        token = std::move(served.token);
        ASSERT_GT(port, 0) << "no address line";
    }

    // Opens a fresh client for each call and posts to /__ipc/<name> as JSON. The result is false
    // only when no HTTP answer came back. Rows that pass their own Host header rely on it being
    // the one sent.
    httplib::Result post(const std::string& name, const std::string& body, httplib::Headers headers) {
        httplib::Client client("127.0.0.1", port);
        return client.Post(("/__ipc/" + name).c_str(), headers, body, "application/json");
    }

    // The Host value for the printed address; raw requests use it to look like a call from the
    // program's own page.
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }

    testing::TemporaryFolder data;
    std::unique_ptr<testing::ChildProcess> server;
    // 0 until `start` has read the address line.
    int port = 0;
    // Read back from the address line: generated (64 characters in the tests below) or taken from
    // TARVEL_SERVE_TOKEN.
    std::string token;
};

// Every row calls the unknown command "x". A request that passes the checks therefore gets 200
// with the "not found" envelope, which separates passing the checks from the command's own
// outcome. Missing or wrong credentials give 401, and a Host or Origin other than this loopback
// address and port gives 403, even with a valid token.
TEST_F(BrowserModeTest, CallsNeedTheTokenALoopbackHostAndNoForeignOrigin) {
    start();
    // The generated token is 64 characters.
    ASSERT_EQ(token.size(), 64u);
    const std::string port_text = std::to_string(port);
    struct Case {
        std::string_view name;
        httplib::Headers headers;
        int status;
        std::string body;
    };
    // "wrong token" has the right length, so only its value can refuse it. "localhost" on the same
    // port is accepted as loopback. "null" is the literal Origin that browsers send for opaque
    // origins. The last row carries the session cookie name with another value and no token
    // header.
    const Case cases[] = {
        {"no token", {}, 401, ""},
        {"wrong token", {{"X-Tarvel-Token", std::string(64, '0')}}, 401, ""},
        {"token header", {{"X-Tarvel-Token", token}}, 200, R"({"ok":false,"error":"Command x not found"})"},
        {"token header, localhost", {{"X-Tarvel-Token", token}, {"Host", "localhost:" + port_text}}, 200,
         R"({"ok":false,"error":"Command x not found"})"},
        {"own origin", {{"X-Tarvel-Token", token}, {"Origin", "http://127.0.0.1:" + port_text}}, 200,
         R"({"ok":false,"error":"Command x not found"})"},
        {"foreign host", {{"X-Tarvel-Token", token}, {"Host", "evil.example:" + port_text}}, 403, ""},
        {"loopback host, other port", {{"X-Tarvel-Token", token}, {"Host", "127.0.0.1:1"}}, 403, ""},
        {"foreign origin", {{"X-Tarvel-Token", token}, {"Origin", "http://evil.example"}}, 403, ""},
        {"null origin", {{"X-Tarvel-Token", token}, {"Origin", "null"}}, 403, ""},
        {"cookie of another value", {{"Cookie", "tarvel_session=nope"}}, 401, ""},
    };
    for (const auto& c : cases) {
        // Labels any failure below with the row's name.
        SCOPED_TRACE(c.name);
        const auto response = post("x", "{}", c.headers);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        // Only accepted calls have their body checked; refusals are judged by status alone.
        if (c.status == 200) {
            EXPECT_EQ(response->body, c.body);
        }
    }
}

// Raw requests put NUL bytes inside header values. A comparison that stopped at the first NUL
// would see just the token and accept; the server must compare the whole value and answer 401.
TEST_F(BrowserModeTest, ATokenIsComparedWholeSoNothingMayFollowItAfterANul) {
    start();
    const std::string nul(1, '\0');
    struct Case {
        std::string_view name;
        std::string header;
        std::string_view status_line;
    };
    // The first row is the control: the same raw request with the bare token gets 200. The 401s of
    // the other rows therefore come from the bytes after the NUL.
    const Case cases[] = {
        {"the token alone", "X-Tarvel-Token: " + token, "HTTP/1.1 200"},
        {"header, then a NUL and more", "X-Tarvel-Token: " + token + nul + "junk", "HTTP/1.1 401"},
        {"header, then a NUL", "X-Tarvel-Token: " + token + nul, "HTTP/1.1 401"},
        {"cookie, then a NUL and more", "Cookie: tarvel_session=" + token + nul + "junk", "HTTP/1.1 401"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new connection per row; "Connection: close" makes the server end it, so reading to the
        // end finishes.
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        // Content-Length 2 matches the "{}" body exactly.
        ASSERT_TRUE(connection.send("POST /__ipc/x HTTP/1.1\r\nHost: " + host() + "\r\n" + c.header +
                                    "\r\nConnection: close\r\nContent-Type: application/json\r\n"
                                    "Content-Length: 2\r\n\r\n{}"));
        const auto answer = connection.read_to_end(30s);
        ASSERT_TRUE(answer.has_value()) << "no answer and no close";
        EXPECT_TRUE(answer->starts_with(c.status_line)) << *answer;
    }
}

TEST_F(BrowserModeTest, StartAddressSetsTheSessionCookie) {
    // The shortest token the program takes from outside.
    const std::string fixed = "fixed-test-token-of-32-character";
    // Guards the literal: the test is about exactly 32 characters.
    ASSERT_EQ(fixed.size(), 32u);
    // The fixed token replaces the generated one and is still printed in the address line, which
    // `start` reads back.
    start({"TARVEL_SERVE_TOKEN=" + fixed});
    EXPECT_EQ(token, fixed);

    httplib::Client client("127.0.0.1", port);
    // A wrong `t` is refused with 401.
    const auto wrong = client.Get("/?t=other");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);

    // The matching `t` is answered with a 303 to "/", so the page the browser lands on has no
    // token in its address, and the token moves into the cookie.
    const auto opened = client.Get(("/?t=" + token).c_str());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, 303);
    EXPECT_EQ(opened->get_header_value("Location"), "/");
    const std::string cookie = opened->get_header_value("Set-Cookie");
    // The exact cookie, attributes and their order included.
    EXPECT_EQ(cookie, "tarvel_session=" + fixed + "; Path=/; HttpOnly; SameSite=Strict");

    // The session cookie is found by name among other cookies. A window operation then succeeds
    // without any token header.
    const auto called = post("__window_minimize", "{}", {{"Cookie", "theme=dark; tarvel_session=" + token}});
    ASSERT_TRUE(called);
    EXPECT_EQ(called->status, 200);
    EXPECT_EQ(called->body, R"({"ok":true,"value":null})");
}

TEST_F(BrowserModeTest, ServesThePageForEveryRouteAndRunsShellOperations) {
    // TARVEL_TEST_OPEN_PATH gives the open dialog a fixed answer, since no real dialog can be
    // shown here.
    start({"TARVEL_TEST_OPEN_PATH=/tmp/copia.db"});

    httplib::Client client("127.0.0.1", port);
    // A route with no file of its own still gets the page, served as UTF-8 HTML.
    const auto page = client.Get("/ajustes");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<title>TARVEL NOVA</title>"), std::string::npos);
    EXPECT_FALSE(page->has_header("Content-Security-Policy"));

    const httplib::Headers authorised{{"X-Tarvel-Token", token}};
    struct Case {
        std::string_view name;
        std::string call;
        std::string body;
        std::string envelope;
    };
    const Case cases[] = {
        {"open dialog answers the test's file", "__dialog_open", R"({"title":"Restaurar","filters":[]})",
         R"({"ok":true,"value":"/tmp/copia.db"})"},
        {"and again", "__dialog_open", "{}", R"({"ok":true,"value":"/tmp/copia.db"})"},
        {"save dialog chooses nothing", "__dialog_save", "{}", R"({"ok":true,"value":null})"},
        {"window close does nothing here", "__window_close", "{}", R"({"ok":true,"value":null})"},
        {"refused operation", "__window_set_title", "{}", R"({"ok":false,"error":"__window_set_title not allowed"})"},
        {"address outside the opener scope", "__open_url", R"({"url":"file:///etc/passwd"})",
         R"({"ok":false,"error":"__open_url not allowed"})"},
        {"empty body is no arguments", "x", "", R"({"ok":false,"error":"Command x not found"})"},
    };
    // Every row, refusals included, is a 200 whose outcome lives only in the envelope.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = post(c.call, c.body, authorised);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, c.envelope);
    }
}

// A body that is not one valid JSON value is still answered 200, with an ok:false envelope naming
// `args`. Each row checks a distinctive part of the parser's reason.
TEST_F(BrowserModeTest, ABodyThatIsNoJsonValueIsAnsweredWithTheInvalidArgsEnvelope) {
    start();
    const httplib::Headers authorised{{"X-Tarvel-Token", token}};
    struct Case {
        std::string_view name;
        std::string body;
        std::string_view reason;
    };
    const Case cases[] = {
        {"broken object", "{not json", "parse error"},
        {"text after the value", R"({"a":1} x)", "expected end of input"},
        {"number beyond any double", R"({"a":1e400})", "number overflow"},
        {"lone surrogate", R"({"a":"\udc00"})", "surrogate"},
        {"nested too deeply", "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}",
         "recursion limit exceeded"},
    };
    const std::string prefix = "invalid args `args` for command `cash_open`: ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = post("cash_open", c.body, authorised);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        // The envelope itself must parse as JSON, which also checks that the reason text is
        // escaped.
        const Json envelope = Json::parse(response->body);
        EXPECT_EQ(envelope["ok"], false);
        const std::string error = envelope["error"].get<std::string>();
        EXPECT_TRUE(error.starts_with(prefix)) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // A key given twice at the top level is refused like inside a record.
    const auto repeated = post("cash_open", R"({"openingFloat":-1,"openingFloat":5})", authorised);
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->body, R"({"ok":false,"error":"invalid args `openingFloat` for command `cash_open`: )"
                              R"(duplicate field `openingFloat`"})");
}

// Every request declares a 200 MiB body (209715200 = 200 × 1024 × 1024) but sends only about 1 KB.
// Only an answer given from the headers alone can arrive before the 30 s limit.
TEST_F(BrowserModeTest, TheHeadersDecideARequestBeforeItsBodyIsRead) {
    start();
    const std::string host = "Host: " + this->host() + "\r\n";
    const std::string huge = "Content-Length: 209715200\r\n";  // 200 MiB that never come
    const std::string token_header = "X-Tarvel-Token: " + token + "\r\n";
    // 67108864 = 64 × 1024 × 1024, the largest body a call may have.
    const std::string too_large = R"({"ok":false,"error":"invalid args `args` for command `x`: )"
                                  R"(the body is larger than 67108864 bytes"})";
    struct Case {
        std::string_view name;
        std::string head;
        std::string_view status_line;
        std::string body;
    };
    // Missing token gives 401 and foreign Origin or Host gives 403, each with a plain text body.
    // An oversized call gets 413 with an envelope for command "x". A page request that carries a
    // body gets 400.
    const Case cases[] = {
        {"no token", "POST /__ipc/x HTTP/1.1\r\n" + host + huge, "HTTP/1.1 401", "Unauthorized"},
        {"foreign origin",
         "POST /__ipc/x HTTP/1.1\r\n" + host + token_header + "Origin: http://evil.example\r\n" + huge,
         "HTTP/1.1 403", "Forbidden"},
        {"foreign host", "POST /__ipc/x HTTP/1.1\r\nHost: evil.example\r\n" + token_header + huge,
         "HTTP/1.1 403", "Forbidden"},
        {"a body larger than any call", "POST /__ipc/x HTTP/1.1\r\n" + host + token_header + huge,
         "HTTP/1.1 413", too_large},
        {"a body on a page request", "GET / HTTP/1.1\r\n" + host + huge, "HTTP/1.1 400", "Bad Request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(
            c.head + "Content-Type: application/json\r\n\r\n{\"a\":" + std::string(1000, '1')));
        // Answered at once, without waiting for the rest of the body, and the connection is closed so
        // that the rest is never read as a next request.
        const auto answer = connection.read_to_end(30s);
        ASSERT_TRUE(answer.has_value()) << "no answer and no close";
        EXPECT_TRUE(answer->starts_with(c.status_line)) << *answer;
        // The whole answer ends with its body, so nothing followed it on the closed connection.
        EXPECT_TRUE(answer->ends_with("\r\n\r\n" + c.body)) << *answer;
    }

    // Without a declared length the running count stops a body at the limit.
    RawConnection chunked(port);
    ASSERT_TRUE(chunked.connected());
    ASSERT_TRUE(chunked.send("POST /__ipc/x HTTP/1.1\r\n" + host + token_header +
                             "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string mebibyte(1024 * 1024, ' ');
    char size_line[32];
    // "%zx" writes the chunk size in hexadecimal: 1048576 becomes "100000\r\n".
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", mebibyte.size());
    // At most 65 chunks (sent 0 to 64), one MiB past the limit. The loop stops early when a send
    // fails because the server has answered and closed.
    for (int sent = 0; sent <= 64 && chunked.send(size_line + mebibyte + "\r\n"); ++sent) {
    }
    const auto answer = chunked.read_to_end(30s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->starts_with("HTTP/1.1 413")) << answer->substr(0, 200);
    EXPECT_TRUE(answer->ends_with(too_large)) << answer->substr(0, 200);
}

TEST_F(BrowserModeTest, ConnectionsThatNeverFinishTheirHeadersDoNotHoldUpACall) {
    start();
    // Four times as many as a fixed pool of connection threads would have, each waiting out the read
    // time limit (5 s) before the next could start: a call behind them would wait 20 s.
    const unsigned count = 4 * std::max(8u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (unsigned i = 0; i < count; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(stalled.back()->connected());
        // Only the request line and Host are sent, never the blank line, so each connection's
        // headers stay unfinished.
        ASSERT_TRUE(stalled.back()->send("POST /__ipc/x HTTP/1.1\r\nHost: " + host() + "\r\n"));
    }
    httplib::Client client("127.0.0.1", port);
    // 10 s: well under the 20 s the call would wait behind such a pool, so a queued call fails
    // this read.
    client.set_read_timeout(10, 0);
    const auto answer =
        client.Post("/__ipc/cash_status", {{"X-Tarvel-Token", token}}, "{}", "application/json");
    ASSERT_TRUE(answer) << "the call waited behind the stalled connections";
    EXPECT_EQ(answer->status, 200);
}

// Starts the program directly rather than through `serve`. Tokens of 1 and 31 characters, the
// shortest and the longest below 32, must both be refused.
TEST(BrowserModeToken, ATokenFromOutsideShorterThan32CharactersRefusesTheStart) {
    for (const std::string fixed : {"x", "0123456789abcdef0123456789abcde"}) {
        SCOPED_TRACE(fixed);
        testing::TemporaryFolder data;
        testing::ChildProcess server({TARVEL_NOVA_EXE, "--serve"}, {"XDG_DATA_HOME=" + data.path().string(),
                                                                    "TARVEL_SERVE_TOKEN=" + fixed});
        ASSERT_TRUE(server.started());
        // No address line within 60 s, or output ended without one.
        const auto address = server.read_line(60s);
        ASSERT_EQ(address, std::nullopt) << "it served";
        // Refusal is exit status 1, not a signal.
        EXPECT_EQ(server.wait_exit(), std::optional<int>(1));
        // Refused before start-up touched the data folder.
        EXPECT_FALSE(std::filesystem::exists(data.path() / "com.kelmorat.tarvel"));
    }
}

// Without TARVEL_TEST_OPEN_PATH the open dialog answers null, as a cancelled choice.
TEST_F(BrowserModeTest, WithoutATestFileTheOpenDialogChoosesNothing) {
    start();
    const auto response = post("__dialog_open", "{}", {{"X-Tarvel-Token", token}});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, R"({"ok":true,"value":null})");
}

// Each entry below the folder whose mode is not private: 0700 for folders, 0600 for anything else.
std::vector<std::string> entries_open_to_others(const std::filesystem::path& folder) {
    // Collects each entry below `folder`, not `folder` itself, as "relative/path 755". Its three
    // permission digits must equal 0700 for folders and 0600 for everything else.
    std::vector<std::string> open;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat status {};
        // lstat judges a link by itself, not by its target. An entry that vanished during the walk
        // is skipped.
        if (::lstat(entry.path().c_str(), &status) != 0) continue;
        const unsigned wanted = S_ISDIR(status.st_mode) ? 0700 : 0600;
        if ((status.st_mode & 0777) != wanted) {
            char mode[8];
            // Three octal digits plus the terminator fit the eight-byte buffer.
            std::snprintf(mode, sizeof mode, "%03o", status.st_mode & 0777);
            open.push_back(entry.path().lexically_relative(folder).string() + " " + mode);
        }
    }
    return open;
}

// With umask 0, nothing masks permissions away, so any private mode seen below must come from the
// programs themselves.
TEST_F(BrowserModeTest, TheFilesAndFoldersThatTheProgramsMakeAreForTheUserAlone) {
    // Whatever mask the programs are started with; restored for the other tests of this process.
    const mode_t previous = ::umask(0);
    testing::ChildProcess seed({TARVEL_SEED_EXE, "--data-dir", (data_home() / "com.kelmorat.tarvel").string(),
                                "--business", "Tienda", "--user", "ana:admin:Clave-Larga-1"},
                               {});
    ASSERT_TRUE(seed.started());
    // The seeding program must finish successfully before its files are judged.
    EXPECT_EQ(seed.wait_exit(), std::optional<int>(0));
    EXPECT_EQ(entries_open_to_others(data_home()), std::vector<std::string>{});

    // The served program inherits umask 0 at spawn; the mask is restored right after.
    start();
    ::umask(previous);
    // Serving: the database is open in write-ahead-log mode, with its two companion files.
    const auto folder = data_home() / "com.kelmorat.tarvel";
    // These two companion files exist only while the database is open in write-ahead-log mode, and
    // they must be private as well.
    EXPECT_TRUE(std::filesystem::exists(folder / "pos.db-wal"));
    EXPECT_TRUE(std::filesystem::exists(folder / "pos.db-shm"));
    EXPECT_EQ(entries_open_to_others(data_home()), std::vector<std::string>{});

    // A data folder the program makes itself, parents included.
    const auto fresh = data.path() / "fresh";
    ::umask(0);
    // The mask is 0 only around this spawn, which the child inherits. The program must create
    // "fresh", "share" and everything below them itself.
    testing::ChildProcess server({TARVEL_NOVA_EXE, "--serve"},
                                 {"XDG_DATA_HOME=" + (fresh / "share").string()});
    ::umask(previous);
    ASSERT_TRUE(server.started());
    // Waiting for the address line means start-up has made its folders before they are checked.
    ASSERT_TRUE(server.read_line(60s).has_value());
    EXPECT_EQ(entries_open_to_others(fresh), std::vector<std::string>{});
}

// A duplicate key inside an array element is refused, and the error names the array field `lines`.
TEST_F(BrowserModeTest, AKeyGivenTwiceInsideASaleLineIsRefusedBeforeTheCommandRuns) {
    start();
    const httplib::Headers headers{{"X-Tarvel-Token", token}};
    const auto response =
        post("sale_quote", R"({"lines":[{"productId":"a","productId":"b","quantityMilli":1000}]})", headers);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body,
              R"({"ok":false,"error":"invalid args `lines` for command `sale_quote`: duplicate field `productId`"})");

    // The same line without the repeated key reaches the command, which wants someone signed in.
    const auto single = post("sale_quote", R"({"lines":[{"productId":"a","quantityMilli":1000}]})", headers);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->body, R"({"ok":false,"error":{"code":"not_authenticated","message":"Inicia sesión para continuar."}})");
}

// The program's descriptor of the loopback socket with this local and remote port (0: listening), as
// /proc shows it; nothing while the program has no such socket.
std::optional<int> program_socket(pid_t program, int port, int remote_port) {
    char wanted[64];
    if (remote_port == 0) {
        std::snprintf(wanted, sizeof wanted, "0100007F:%04X 00000000:0000 0A", port);
    } else {
        std::snprintf(wanted, sizeof wanted, "0100007F:%04X 0100007F:%04X 01", port, remote_port);
    }
    std::ifstream table("/proc/" + std::to_string(program) + "/net/tcp");
    std::string inode;
    for (std::string line; std::getline(table, line);) {
        if (line.find(wanted) == std::string::npos) continue;
        std::istringstream fields(line);
        std::string field;
        // Reads up to ten fields and keeps the last, which is the inode column.
        for (int column = 0; column < 10 && fields >> field; ++column) inode = field;
    }
    if (inode.empty()) return std::nullopt;
    const std::string target = "socket:[" + inode + "]";
    const std::filesystem::path folder = "/proc/" + std::to_string(program) + "/fd";
    std::error_code ignored;
    // An unreadable descriptor folder iterates as empty and gives nothing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        if (std::filesystem::read_symlink(entry.path(), ignored) == target) {
            // The entry's name is the descriptor number.
            return std::stoi(entry.path().filename().string());
        }
    }
    return std::nullopt;
}

// The program's end of an established loopback connection from `client_port` to `port`, lent to this
// process; nothing while the program has not accepted it yet, or when the system lends no sockets.
std::optional<int> server_end(pid_t program, int port, int client_port) {
    const auto descriptor = program_socket(program, port, client_port);
    if (!descriptor) return std::nullopt;
    // pidfd_getfd copies a descriptor out of another process and may be refused by the system's
    // permissions. Every failure gives nothing.
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
    if (handle < 0) return std::nullopt;
    const int lent = static_cast<int>(::syscall(SYS_pidfd_getfd, handle, *descriptor, 0));
    ::close(handle);
    if (lent >= 0) return lent;
    return std::nullopt;
}

// Whether the program's descriptor is closed on exec, from the flags /proc shows for it (octal).
bool closed_on_exec(pid_t program, int descriptor) {
    // Descriptors whose information has no "flags:" line count as not closed on exec.
    std::ifstream info("/proc/" + std::to_string(program) + "/fdinfo/" + std::to_string(descriptor));
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("flags:", 0) == 0) return (std::stoul(line.substr(6), nullptr, 8) & O_CLOEXEC) != 0;
    }
    return false;
}

// An answer leaves as headers, then body: with Nagle's algorithm the body waits for the client's delayed
// acknowledgement of the headers, about 40 ms on every kept-alive call.
TEST_F(BrowserModeTest, TheConnectionsOfCallsSendAtOnceAndStayOutOfChildren) {
    start();
    // SOCK_CLOEXEC keeps this end out of programs the test starts.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    sockaddr_in local{};
    socklen_t local_size = sizeof local;
    ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&local), &local_size), 0);
    // A whole call answered on this connection: the program has accepted it.
    const std::string request = "POST /__ipc/x HTTP/1.1\r\nHost: " + host() + "\r\nX-Tarvel-Token: " + token +
                                "\r\nContent-Length: 2\r\n\r\n{}";
    ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The connection stays open (keep-alive), so reading stops once the answer's text has arrived
    // or the deadline passes.
    while (received.find("not found") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{client, POLLIN, 0};
        // The one-second poll lets the deadline be checked while waiting.
        if (::poll(&ready, 1, 1000) <= 0) continue;
        char chunk[4096];
        const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        received.append(chunk, static_cast<std::size_t>(got));
    }
    ASSERT_NE(received.find("Command x not found"), std::string::npos) << received;

    // A program started meanwhile (the browser for a sign-in) inherits neither the call's connection
    // nor the listening socket.
    const auto accepted = program_socket(server->pid(), port, ntohs(local.sin_port));
    const auto listening = program_socket(server->pid(), port, 0);
    ASSERT_TRUE(accepted && listening);
    EXPECT_TRUE(closed_on_exec(server->pid(), *accepted));
    EXPECT_TRUE(closed_on_exec(server->pid(), *listening));

    // Taken before closing the client: once closed, the connection leaves the established state
    // and the lookup would find nothing.
    const auto lent = server_end(server->pid(), port, ntohs(local.sin_port));
    ::close(client);
    if (!lent) GTEST_SKIP() << "the system does not lend another process's sockets (pidfd_getfd)";
    int no_delay = 0;
    socklen_t size = sizeof no_delay;
    // A nonzero TCP_NODELAY means Nagle's algorithm is off on the accepted socket.
    const int read = ::getsockopt(*lent, IPPROTO_TCP, TCP_NODELAY, &no_delay, &size);
    ::close(*lent);
    ASSERT_EQ(read, 0);
    EXPECT_NE(no_delay, 0);
}

}  // namespace
}  // namespace tarvel
