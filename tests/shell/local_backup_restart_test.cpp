// A restore through the real program in browser mode: the program restarts itself and the page's
// address and token keep working, now on the restored data; the file to restore may be a path on this
// computer, or a file the browser sends.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "presentation/json.hpp"
#include "raw_connection.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;

constexpr const char* ADMIN_PASSWORD = "clave-de-prueba-1";
constexpr const char* CASHIER_PASSWORD = "clave-de-prueba-2";

struct Address {
    int port = 0;
    std::string token;
};

std::optional<Address> read_address(testing::ChildProcess& server) {
    const auto line = server.read_line(60s);
    const std::string prefix = "TARVEL_URL=http://127.0.0.1:";
    if (!line || !line->starts_with(prefix)) return std::nullopt;
    const auto query = line->find("/?t=");
    if (query == std::string::npos) return std::nullopt;
    return Address{std::stoi(line->substr(prefix.size(), query - prefix.size())), line->substr(query + 4)};
}

// The envelope an upload cut short is answered with.
const Json kArrivedCut = {{"ok", false},
                          {"error",
                           {{"code", "validation"},
                            {"message",
                             "El archivo no llegó completo: el envío se cortó o se detuvo antes de terminar. "
                             "Vuelve a enviarlo."}}}};

// The body of a whole HTTP answer, as JSON; null when it is none.
Json body_of(const std::string& answer) {
    const auto head_end = answer.find("\r\n\r\n");
    if (head_end == std::string::npos) return nullptr;
    return Json::parse(answer.substr(head_end + 4), nullptr, false);
}

class LocalBackupRestartTest : public ::testing::Test {
  protected:
    // The reply envelope, or a null value when no answer came.
    Json call(const std::string& name, const Json& args) {
        httplib::Client client("127.0.0.1", address.port);
        client.set_read_timeout(60, 0);
        const auto response = client.Post(("/__ipc/" + name).c_str(), {{"X-Tarvel-Token", address.token}},
                                          args.dump(), "application/json");
        if (!response) return nullptr;
        return Json::parse(response->body);
    }

    Json value_of(const std::string& name, const Json& args) {
        const Json envelope = call(name, args);
        EXPECT_TRUE(envelope.is_object() && envelope["ok"] == true) << name << ": " << envelope.dump();
        return envelope.is_object() ? envelope["value"] : Json();
    }

    std::vector<std::string> customer_names() {
        std::vector<std::string> names;
        for (const auto& customer : value_of("customer_list", {{"query", Json::object()}})) {
            names.push_back(customer["name"].get<std::string>());
        }
        return names;
    }

    void sign_in(const std::string& username = "admin", const char* password = ADMIN_PASSWORD) {
        value_of("auth_login", {{"username", username}, {"password", password}, {"remember", false}});
    }

    // Seeds an administrator and a cashier, starts the program in browser mode and reads its address.
    void start(std::vector<std::string> environment = {}) {
        testing::ChildProcess seed({TARVEL_SEED_EXE, "--data-dir", data_folder.string(), "--business", "Tienda",
                                    "--user", std::string("admin:admin:") + ADMIN_PASSWORD + ":Administración",
                                    "--user", std::string("cajero:cashier:") + CASHIER_PASSWORD},
                                   {});
        ASSERT_EQ(seed.wait_exit(), 0);
        environment.push_back("XDG_DATA_HOME=" + (home.path() / "data").string());
        environment.push_back("XDG_CACHE_HOME=" + (home.path() / "cache").string());
        server = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{TARVEL_NOVA_EXE, "--serve", "--port", "0"}, std::move(environment));
        ASSERT_TRUE(server->started());
        const auto first = read_address(*server);
        ASSERT_TRUE(first);
        address = *first;
    }

    // Ana in a copy, Beto added after it: answers the copy's bytes.
    std::string copy_with_ana() {
        value_of("customer_save", {{"customer", {{"name", "Ana"}}}});
        const Json copies = value_of("local_backup_create", Json::object());
        std::ostringstream bytes;
        bytes << std::ifstream(data_folder / "backups" / copies["files"][0]["name"].get<std::string>(),
                               std::ios::binary)
                     .rdbuf();
        value_of("customer_save", {{"customer", {{"name", "Beto"}}}});
        return bytes.str();
    }

    // The head of an upload of `length` bytes, authorised by the token unless other headers are given.
    std::string upload_head(std::uint64_t length, const std::string& headers = "") const {
        return "POST /__upload/local_backup_restore_upload HTTP/1.1\r\nHost: 127.0.0.1:" +
               std::to_string(address.port) + "\r\n" +
               (headers.empty() ? "X-Tarvel-Token: " + address.token + "\r\n" : headers) +
               "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    }

    // Sends the copy whole and waits for the program to restart on it; false when it did not.
    bool restored_from(const std::string& copy) {
        testing::RawConnection upload(address.port);
        if (!upload.send(upload_head(copy.size()) + copy)) return false;
        const auto answer = upload.read_to_end(std::chrono::seconds(60));
        EXPECT_EQ(answer, std::optional<std::string>("")) << "a restore answers nothing";
        const auto again = read_address(*server);
        return again && again->port == address.port;
    }

    // What a restore leaves beside the database while it receives or stages a file.
    std::vector<std::string> restore_leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(data_folder)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("pos.db.importing")) names.push_back(name);
        }
        return names;
    }

    // Waits, a little at a time, until the leftovers are as wanted; false when they never are.
    bool leftovers_become(bool present) const {
        for (int wait = 0; wait < 600; ++wait) {
            if (restore_leftovers().empty() != present) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    testing::TemporaryFolder home;
    std::filesystem::path data_folder = home.path() / "data" / "com.kelmorat.tarvel";
    std::unique_ptr<testing::ChildProcess> server;
    Address address;
};

TEST_F(LocalBackupRestartTest, ARestoreRestartsTheProgramOnTheSameAddressWithTheRestoredData) {
    start();
    const Address first = address;
    sign_in();
    value_of("customer_save", {{"customer", {{"name", "Ana"}}}});
    const Json copies = value_of("local_backup_create", Json::object());
    ASSERT_EQ(copies["files"].size(), 1u) << copies.dump();
    const std::string copy = copies["files"][0]["name"].get<std::string>();
    value_of("customer_save", {{"customer", {{"name", "Beto"}}}});
    ASSERT_EQ(customer_names(), (std::vector<std::string>{"Ana", "Beto"}));

    EXPECT_EQ(call("local_backup_restore", {{"source", (data_folder / "backups" / copy).string()}}), Json())
        << "a restore answers nothing";
    const auto again = read_address(*server);
    ASSERT_TRUE(again) << "the program did not come back";
    EXPECT_EQ(again->port, first.port);
    EXPECT_EQ(again->token, first.token);

    // A new process: nobody is signed in until the page signs in again.
    EXPECT_EQ(call("customer_list", {{"query", Json::object()}})["error"]["code"], "not_authenticated");
    sign_in();
    EXPECT_EQ(customer_names(), std::vector<std::string>{"Ana"});
    const Json after = value_of("local_backup_info", Json::object());
    ASSERT_EQ(after["files"].size(), 2u) << after.dump();
    EXPECT_TRUE(after["files"][0]["name"].get<std::string>().starts_with("pos-before-restore-"));
    EXPECT_FALSE(std::filesystem::exists(data_folder / "pos.db.restored"))
        << "the start on the restored file succeeded, so the marker of the restore is gone";
    EXPECT_EQ(value_of("local_backup_restore_notice", Json::object()), Json()) << "nothing to tell";
}

TEST_F(LocalBackupRestartTest, AnUndoThatPassedOverACopyCutShortSaysAfterTheRestartWhichCopyItPutBack) {
    start();
    sign_in();
    copy_with_ana();
    const std::string copy = value_of("local_backup_info", Json::object())["files"][0]["name"].get<std::string>();
    EXPECT_EQ(call("local_backup_restore", {{"source", (data_folder / "backups" / copy).string()}}), Json());
    ASSERT_TRUE(read_address(*server)) << "the program did not come back";
    sign_in();
    const std::string safety = value_of("local_backup_info", Json::object())["files"][0]["name"].get<std::string>();
    // A newer safety copy that a crash cut short.
    const std::string broken = "pos-before-restore-29990101-000000.db";
    std::filesystem::copy_file(data_folder / "backups" / safety, data_folder / "backups" / broken);
    std::filesystem::resize_file(data_folder / "backups" / broken,
                                 std::filesystem::file_size(data_folder / "backups" / broken) / 3);

    EXPECT_EQ(call("local_backup_rollback", Json::object()), Json()) << "an undo answers nothing";
    ASSERT_TRUE(read_address(*server)) << "the program did not come back";
    sign_in();
    EXPECT_EQ(customer_names(), (std::vector<std::string>{"Ana", "Beto"}));
    EXPECT_EQ(value_of("local_backup_restore_notice", Json::object()),
              Json("Al devolver el cambio se puso la copia «" + safety + "», porque la copia más reciente «" +
                   broken + "» no se pudo usar."));
    EXPECT_EQ(value_of("local_backup_restore_notice", Json::object()), Json()) << "told once";
}

TEST_F(LocalBackupRestartTest, RestoresAmidAStreamOfCallsEachComeBackAsTheRunningTill) {
    start();
    sign_in();
    value_of("customer_save", {{"customer", {{"name", "Ana"}}}});
    const Json copies = value_of("local_backup_create", Json::object());
    const std::string source =
        (data_folder / "backups" / copies["files"][0]["name"].get<std::string>()).string();

    // Callers that open a connection for each call, as a page and its other tabs may, all through the
    // restores: each connection is a thread of the program's, made while a restore replaces the process.
    std::atomic<int> answered = 0;
    std::vector<std::jthread> callers;  // stopped and joined however the test ends
    for (int caller = 0; caller < 4; ++caller) {
        callers.emplace_back([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                httplib::Client client("127.0.0.1", address.port);
                client.set_connection_timeout(1, 0);
                client.set_read_timeout(10, 0);
                if (client.Post("/__ipc/customer_list", {{"X-Tarvel-Token", address.token}},
                                R"({"query":{}})", "application/json"))
                    ++answered;
            }
        });
    }
    const auto answers_come = [&] {
        const int before = answered;
        for (int wait = 0; wait < 600 && answered == before; ++wait) std::this_thread::sleep_for(50ms);
        return answered > before;
    };
    constexpr int kRestores = 6;
    for (int restore = 0; restore < kRestores; ++restore) {
        SCOPED_TRACE("restore " + std::to_string(restore));
        ASSERT_TRUE(answers_come()) << "the callers got no answer";
        sign_in();
        value_of("customer_save", {{"customer", {{"name", "Beto " + std::to_string(restore)}}}});
        EXPECT_EQ(call("local_backup_restore", {{"source", source}}), Json()) << "a restore answers nothing";
        const auto again = read_address(*server);
        ASSERT_TRUE(again) << "the program did not come back";
        ASSERT_EQ(again->port, address.port);
    }
    EXPECT_TRUE(answers_come()) << "the callers got no answer after the last restore";
    sign_in();
    EXPECT_EQ(customer_names(), std::vector<std::string>{"Ana"});
}

TEST_F(LocalBackupRestartTest, AFileTheBrowserSendsIsRestoredAndTheProgramRestartsOnIt) {
    start();
    sign_in();
    const std::string copy = copy_with_ana();

    ASSERT_TRUE(restored_from(copy)) << "the program did not come back";

    sign_in();
    EXPECT_EQ(customer_names(), std::vector<std::string>{"Ana"});
    EXPECT_EQ(restore_leftovers(), std::vector<std::string>{});
}

TEST_F(LocalBackupRestartTest, AnUploadIsRefusedBeforeItsBodyIsReadWithoutTheTokenOrOverItsBound) {
    start();
    sign_in();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(address.port) + "\r\n";
    const std::string token = "X-Tarvel-Token: " + address.token + "\r\n";
    struct Case {
        std::string_view name;
        std::string head;
        std::string_view status_line;
        Json envelope = nullptr;  // none: not looked at
    };
    const Json too_large = {
        {"ok", false},
        {"error",
         {{"code", "validation"},
          {"message",
           "El archivo es demasiado grande: una copia para restaurar puede tener como mucho 4 GiB."}}}};
    const Case cases[] = {
        {"no token", upload_head(100'000'000, "X-Otro: 1\r\n"), "HTTP/1.1 401"},
        {"another token", upload_head(100'000'000, "X-Tarvel-Token: " + std::string(64, '0') + "\r\n"),
         "HTTP/1.1 401"},
        {"a foreign origin", upload_head(100'000'000, token + "Origin: http://evil.example\r\n"),
         "HTTP/1.1 403"},
        {"a foreign host",
         "POST /__upload/local_backup_restore_upload HTTP/1.1\r\nHost: evil.example\r\n" + token +
             "Content-Length: 100000000\r\n\r\n",
         "HTTP/1.1 403"},
        {"no declared length",
         "POST /__upload/local_backup_restore_upload HTTP/1.1\r\n" + host + token +
             "Transfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 411"},
        // The page always declares one; without it the body would be read until the sender gives up.
        {"no length at all",
         "POST /__upload/local_backup_restore_upload HTTP/1.1\r\n" + host + token +
             "Content-Type: application/octet-stream\r\n\r\n",
         "HTTP/1.1 411"},
        {"larger than any copy", upload_head(std::uint64_t{5} << 30), "HTTP/1.1 413", too_large},
        {"a form in parts",
         "POST /__upload/local_backup_restore_upload HTTP/1.1\r\n" + host + token +
             "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 100000000\r\n\r\n",
         "HTTP/1.1 415"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RawConnection connection(address.port);
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(c.head + std::string(4096, 'x')));
        // Answered at once and closed, without waiting for the body.
        const auto answer = connection.read_to_end(std::chrono::seconds(30));
        ASSERT_TRUE(answer.has_value()) << "no answer and no close";
        EXPECT_TRUE(answer->starts_with(c.status_line)) << *answer;
        if (!c.envelope.is_null()) {
            EXPECT_EQ(body_of(*answer), c.envelope) << *answer;
        }
        EXPECT_EQ(restore_leftovers(), std::vector<std::string>{});
    }
    EXPECT_EQ(customer_names(), std::vector<std::string>{}) << "the program goes on, unrestarted";
}

TEST_F(LocalBackupRestartTest, AnUploadNeedsAnAdministratorAndNoOtherRestoreAndLeavesNothingWhenCut) {
    start();
    sign_in();
    const std::string copy = copy_with_ana();
    const auto refusal_of = [&](const std::string& bytes) -> Json {
        httplib::Client client("127.0.0.1", address.port);
        client.set_read_timeout(60, 0);
        const auto response = client.Post("/__upload/local_backup_restore_upload",
                                          {{"X-Tarvel-Token", address.token}}, bytes, "application/octet-stream");
        if (!response) return nullptr;
        EXPECT_EQ(response->status, 200);
        const Json envelope = Json::parse(response->body);
        return envelope["ok"] == false ? envelope["error"] : Json(nullptr);
    };

    // A cashier is refused without a byte written; the rest of the body is read and dropped, so that
    // the refusal reaches a browser that is still sending.
    sign_in("cajero", CASHIER_PASSWORD);
    EXPECT_EQ(refusal_of(copy)["code"], "forbidden");
    value_of("auth_logout", Json::object());
    EXPECT_EQ(refusal_of(copy)["code"], "not_authenticated");
    EXPECT_EQ(restore_leftovers(), std::vector<std::string>{});
    sign_in();

    // An upload whose bytes stop coming holds the one restore's turn while it waits for them, until its
    // sender gives up.
    auto cut = std::make_unique<testing::RawConnection>(address.port);
    ASSERT_TRUE(cut->connected());
    ASSERT_TRUE(cut->send(upload_head(copy.size()) + copy.substr(0, copy.size() / 2)));
    ASSERT_TRUE(leftovers_become(true)) << "the half sent was never received";
    const Json under_way = {{"code", "validation"}, {"message", "Ya hay una restauración en curso."}};
    EXPECT_EQ(refusal_of(copy), under_way);
    EXPECT_EQ(call("local_backup_rollback", Json::object())["error"], under_way);
    // Dropped halfway: what was received goes, and the program goes on on its own data.
    EXPECT_EQ(restore_leftovers().size(), 1u);
    cut->stop_sending();
    const auto answer = cut->read_to_end(30s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(body_of(*answer), kArrivedCut) << *answer;
    EXPECT_TRUE(leftovers_become(false)) << ::testing::PrintToString(restore_leftovers());
    EXPECT_EQ(customer_names(), (std::vector<std::string>{"Ana", "Beto"}));
}

TEST_F(LocalBackupRestartTest, AnUploadThatCrawlsIsCutAndARealRestoreGoesAheadAtOnce) {
    // The program's window is 30 s; two keep the test short.
    start({"TARVEL_TEST_BODY_PACE_WINDOW_MS=2000"});
    sign_in();
    const std::string copy = copy_with_ana();

    // A byte every 200 ms of a body far longer than it will ever send: its deadline is minutes away.
    testing::RawConnection crawl(address.port);
    ASSERT_TRUE(crawl.send(upload_head(10'000'000)));
    const auto began = std::chrono::steady_clock::now();
    while (!crawl.readable_within(200ms)) {
        ASSERT_LT(std::chrono::steady_clock::now() - began, 60s) << "the crawl was never cut";
        ASSERT_TRUE(crawl.send("x"));
    }
    const auto answer = crawl.read_to_end(30s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(body_of(*answer), kArrivedCut) << *answer;
    EXPECT_TRUE(leftovers_become(false)) << ::testing::PrintToString(restore_leftovers());

    ASSERT_TRUE(restored_from(copy)) << "the program did not come back";
    sign_in();
    EXPECT_EQ(customer_names(), std::vector<std::string>{"Ana"});
}

}  // namespace
}  // namespace tarvel
