// One call of the page in browser mode, end to end on a kept-alive connection: the program serving on
// loopback answers a barcode look-up, beside a bare HTTP server of the same library answering the same
// bytes with no-delay on ("bare") and with the library's default, Nagle's algorithm ("nagle"). The calls
// come as a page makes them, one at a time and 2 ms apart.
//
// TARVEL_BENCH_PROGRAM names another build of the program to measure (an earlier one, for a before and
// after in the same conditions).

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bench_support.hpp"
#include "child_process.hpp"
#include "presentation/json.hpp"

namespace tarvel {
namespace {

using bench::fail;

constexpr const char* ADMIN_PASSWORD = "clave-de-medida-1";
constexpr const char* LOOKUP_CODE = "7701234567890";
constexpr auto PAUSE = std::chrono::microseconds(2000);

std::string program_path() {
    const char* other = std::getenv("TARVEL_BENCH_PROGRAM");
    return other && *other ? other : TARVEL_NOVA_EXE;
}

// A client that keeps its connection, with no-delay on as browsers have it, so only the server's side
// of the exchange is measured.
std::unique_ptr<httplib::Client> kept_alive_client(int port) {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    client->set_read_timeout(60, 0);
    return client;
}

std::string post(httplib::Client& client, const std::string& name, const Json& args, const std::string& token) {
    const auto response =
        client.Post(("/__ipc/" + name).c_str(), {{"X-Tarvel-Token", token}}, args.dump(), "application/json");
    if (!response || response->status != 200) fail(name + ": no answer");
    return response->body;
}

// The program in browser mode over a seeded data folder, signed in, with one product of a known barcode.
class Program {
  public:
    Program() {
        {
            testing::ChildProcess seed({TARVEL_SEED_EXE, "--data-dir", (home_.path() / "data" / "com.kelmorat.tarvel").string(),
                                        "--business", "Tienda", "--user",
                                        std::string("admin:admin:") + ADMIN_PASSWORD + ":Administración"},
                                       {});
            if (seed.wait_exit() != 0) fail("tarvel-seed");
        }
        served_ = testing::serve(program_path(), home_.path(), {});
        if (served_.port == 0) fail("the program did not say where it serves");
        client_ = kept_alive_client(served_.port);
        value_of("auth_login", {{"username", "admin"}, {"password", ADMIN_PASSWORD}, {"remember", false}});
        const Json taxes = value_of("catalog_tax_categories", Json::object());
        if (!taxes.is_array() || taxes.empty()) fail("no tax categories");
        value_of("catalog_save_product", {{"product",
                                           {{"id", ""},
                                            {"sku", nullptr},
                                            {"name", "Leche entera 1 L"},
                                            {"barcodes", {LOOKUP_CODE}},
                                            {"unit", "und"},
                                            {"categoryId", nullptr},
                                            {"price", 4200},
                                            {"cost", 3100},
                                            {"taxCategoryId", taxes[0]["id"]},
                                            {"trackStock", false},
                                            {"minStockMilli", 0},
                                            {"active", true}}}});
    }

    // The answer's whole text.
    std::string call(const std::string& name, const Json& args) { return post(*client_, name, args, served_.token); }

  private:
    Json value_of(const std::string& name, const Json& args) {
        const Json envelope = Json::parse(call(name, args));
        if (envelope["ok"] != true) fail(name + ": " + envelope.dump());
        return envelope["value"];
    }

    testing::TemporaryFolder home_;
    testing::ServedProgram served_;
    std::unique_ptr<httplib::Client> client_;
};

// An HTTP server of the same library on its own thread, answering every call with the same text.
class BareServer {
  public:
    BareServer(std::string answer, bool no_delay) {
        server_.set_tcp_nodelay(no_delay);
        server_.Post(R"(/__ipc/(.+))", [answer = std::move(answer)](const httplib::Request&, httplib::Response& response) {
            response.set_content(answer, "application/json; charset=utf-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) fail("bare server: no port");
        // Already listening: a call made before the thread accepts waits in the socket's queue.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        client_ = kept_alive_client(port_);
    }
    ~BareServer() {
        client_.reset();
        server_.stop();
        thread_.join();
    }
    BareServer(const BareServer&) = delete;
    BareServer& operator=(const BareServer&) = delete;

    std::string call(const std::string& name, const Json& args) { return post(*client_, name, args, "-"); }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::unique_ptr<httplib::Client> client_;
};

struct World {
    Program program;
    std::string answer = program.call("catalog_product_by_barcode", {{"barcode", LOOKUP_CODE}});
    BareServer bare{answer, true};
    BareServer nagle{answer, false};
};

World& world() {
    static World instance;
    return instance;
}

const Json LOOKUP_ARGS = {{"barcode", LOOKUP_CODE}};

// The program beside the bare server with no-delay, in turns.
void kept_alive_call(benchmark::State& state) {
    auto& w = world();
    bench::paced_in_turns(
        state, PAUSE, "command/kept_alive_call",
        [&] {
            const std::string answer = w.program.call("catalog_product_by_barcode", LOOKUP_ARGS);
            if (answer != w.answer) fail("the look-up answered otherwise: " + answer);
        },
        "bare/kept_alive_call",
        [&] { benchmark::DoNotOptimize(w.bare.call("catalog_product_by_barcode", LOOKUP_ARGS)); });
}

// The bare server as the program had it, beside the one with no-delay.
void nagle_call(benchmark::State& state) {
    auto& w = world();
    bench::paced_in_turns(
        state, PAUSE, "nagle/kept_alive_call",
        [&] { benchmark::DoNotOptimize(w.nagle.call("catalog_product_by_barcode", LOOKUP_ARGS)); },
        "bare/kept_alive_call",
        [&] { benchmark::DoNotOptimize(w.bare.call("catalog_product_by_barcode", LOOKUP_ARGS)); });
}

}  // namespace
}  // namespace tarvel

int main(int argc, char** argv) {
    using namespace tarvel;
    benchmark::RegisterBenchmark("kept_alive_call", kept_alive_call)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(500);
    // Each call of this one waits for the client's delayed acknowledgement: fewer turns.
    benchmark::RegisterBenchmark("nagle_call", nagle_call)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(100);
    benchmark::Initialize(&argc, argv);
    world();  // started, signed in and stocked before any timing
    benchmark::RunSpecifiedBenchmarks();
    bench::print_percentiles({"bare", "nagle"});
    benchmark::Shutdown();
    return 0;
}
