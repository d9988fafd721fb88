#include "app/setup_app.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <future>
#include <map>

#include "app/cloud_mode.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "application/auth_service.hpp"
#include "application/connection_state.hpp"
#include "fakes/fake_opener.hpp"
#include "fakes/fake_restarter.hpp"
#include "fakes/fake_updater.hpp"
#include "application/management_state.hpp"
#include "application/registration_state.hpp"
#include "domain/log.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "presentation/repeated_keys.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

using Environment = std::map<std::string, std::string>;

Configuration configuration_of(Environment environment) {
    return Configuration([environment](const std::string& name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    });
}

class SetupAppTest : public ::testing::Test {
protected:
    std::filesystem::path data_folder() const { return temp_.path() / "share" / "com.kelmorat.tarvel"; }

    Result<void> start(StateRegistry& states, Environment environment = {},
                       std::shared_ptr<Updater> updater = {}) {
        return setup_app_with(StartupInputs{.data_folder = data_folder(),
                                            .configuration = configuration_of(std::move(environment)),
                                            .updater_configured = updater != nullptr,
                                            .package_version = "0.5.1",
                                            .start_loop = [this](std::string_view name, LoopSchedule schedule,
                                                                 std::string prefix, LoopTurn turn) -> Result<void> {
                                                started_loops_.emplace_back(name);
                                                loop_schedules_.push_back(schedule);
                                                loop_prefixes_.push_back(std::move(prefix));
                                                loop_turns_.push_back(std::move(turn));
                                                return {};
                                            },
                                            .make_restarter = [this](std::function<void()>) -> std::shared_ptr<Restarter> {
                                                return restarter_;
                                            },
                                            .opener = std::make_shared<FakeOpener>(),
                                            .make_updater = [this, updater](std::shared_ptr<Restarter> restarter) {
                                                updater_restarter_ = std::move(restarter);
                                                return updater;
                                            },
                                            .lanes = {.web_api = web_api_lane_, .keyring = keyring_lane_}},
                              states);
    }

    std::vector<std::string> terminal_ids() {
        testing::RawDatabase raw(data_folder());
        return raw.column("SELECT terminal_id FROM terminal");
    }

    // Stores an administrator (or a cashier) with a password of its own in the started program's database
    // and signs it in.
    void sign_in_admin(StateRegistry& states, Role role = Role::Admin) {
        auto database = open_local_database(data_folder());
        ASSERT_TRUE(database.has_value());
        SqliteUserRepository users(*database);
        const std::int64_t id = role == Role::Admin ? 41 : 42;
        const std::string name = role == Role::Admin ? "ana" : "beto";
        ASSERT_TRUE(
            users.save_user(User{id, std::nullopt, name, name, role, "$argon2id$x", true, std::nullopt}));
        states.find<AuthService>()->lock_current_user().id() = id;
    }

    Json call(StateRegistry& states, const std::string& command, Json args = Json::object()) {
        WorkerPool workers(1);
        Dispatcher dispatcher(command_table(), states, workers);
        auto answer = std::make_shared<std::promise<Json>>();
        Invocation invocation(
            command, std::move(args), [answer](std::string text) { answer->set_value(Json::parse(text)); },
            [answer](Json rejection) { answer->set_value(Json{{"rejected", std::move(rejection)}}); });
        EXPECT_TRUE(dispatcher.dispatch_command(invocation));
        return answer->get_future().get();
    }

    // A call whose arguments arrive as the page's text, read as the window and browser mode read them.
    Json call_with_text(StateRegistry& states, const std::string& command, std::string_view args_text) {
        return call(states, command, parse_call_arguments(args_text).value());
    }

    TempDir temp_;
    std::shared_ptr<FakeRestarter> restarter_ = std::make_shared<FakeRestarter>();
    std::shared_ptr<Restarter> updater_restarter_;
    std::shared_ptr<WorkerPool> web_api_lane_ = std::make_shared<WorkerPool>(1);
    std::shared_ptr<WorkerPool> keyring_lane_ = std::make_shared<WorkerPool>(1);
    std::vector<std::string> started_loops_;
    std::vector<LoopSchedule> loop_schedules_;
    std::vector<std::string> loop_prefixes_;
    std::vector<LoopTurn> loop_turns_;
};

TEST_F(SetupAppTest, AFirstStartMakesAPrivateFolderTheDatabaseAndTheTerminalWhichLaterStartsKeep) {
    StateRegistry first;
    ASSERT_TRUE(start(first));
    struct stat folder {};
    ASSERT_EQ(::stat(data_folder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    testing::RawDatabase raw(data_folder());
    EXPECT_EQ(raw.column("PRAGMA user_version"), std::vector<std::string>{"10"});
    const auto terminal = terminal_ids();
    ASSERT_EQ(terminal.size(), 1u);

    StateRegistry second;
    ASSERT_TRUE(start(second));
    EXPECT_EQ(terminal_ids(), terminal);
}

TEST_F(SetupAppTest, ADataFolderThatCannotBeCreatedEndsTheStartWithTheSystemsReason) {
    // The folder's parent is a file, so the folder can never be made there.
    std::ofstream(temp_.path() / "share") << "not a folder";
    StateRegistry states;
    const auto started = start(states);
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().user_message().find(std::strerror(ENOTDIR)), std::string::npos)
        << started.error().user_message();
    EXPECT_EQ(states.find<ConnectionState>(), nullptr);
}

TEST_F(SetupAppTest, AFailedStartWritesItsReasonToStandardError) {
    std::filesystem::create_directories(data_folder());
    std::ofstream(data_folder() / "pos.db")
        << "esto no es una base de datos, solo texto suficiente para parecerlo";
    std::vector<std::string> logged;
    set_log_sink([&logged](std::string_view line) { logged.emplace_back(line); });
    StateRegistry states;
    const auto started = start(states);
    set_log_sink(nullptr);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind(), AppError::Kind::Validation);
    EXPECT_TRUE(std::ranges::any_of(logged, [](const std::string& line) {
        return line.starts_with("no se pudo iniciar: ") && line.find("not a database") != std::string::npos;
    })) << ::testing::PrintToString(logged);
}

TEST_F(SetupAppTest, WhenTheProgramCannotStartOnARestoredFileItGoesBackToTheSafetyCopyAndSaysSo) {
    const std::string safety = "pos-before-restore-20240310-110000.db";
    {
        StateRegistry first;
        ASSERT_TRUE(start(first));
        sign_in_admin(first);
        std::filesystem::create_directories(data_folder() / "backups");
        testing::RawDatabase raw(data_folder());
        raw.exec("VACUUM INTO '" + (data_folder() / "backups" / safety).string() + "'");
        loop_turns_.clear();  // they hold the database open
    }
    // As a restore leaves things: its marker, and a restored file the program cannot open.
    for (const char* log : {"pos.db-wal", "pos.db-shm"}) std::filesystem::remove(data_folder() / log);
    std::ofstream(data_folder() / "pos.db", std::ios::trunc) << "esto no es una base de datos, solo texto";
    std::ofstream(data_folder() / "pos.db.restored") << safety;

    std::vector<std::string> logged;
    set_log_sink([&logged](std::string_view line) { logged.emplace_back(line); });
    StateRegistry second;
    const auto started = start(second);
    set_log_sink(nullptr);
    ASSERT_TRUE(started) << started.error().debug_string();
    EXPECT_TRUE(std::ranges::any_of(logged, [](const std::string& line) {
        return line.starts_with("no se pudo iniciar con la base restaurada: ") &&
               line.find("not a database") != std::string::npos;
    })) << ::testing::PrintToString(logged);
    EXPECT_FALSE(std::filesystem::exists(data_folder() / "pos.db.restored"));
    {
        testing::RawDatabase raw(data_folder());
        EXPECT_EQ(raw.column("SELECT username FROM users"), std::vector<std::string>{"ana"});
    }
    loop_turns_.clear();

    // Closed before anyone was told: the next start still has the notice, which a cashier is not shown
    // and an administrator is shown once.
    StateRegistry third;
    ASSERT_TRUE(start(third));
    sign_in_admin(third, Role::Cashier);
    EXPECT_EQ(call(third, "local_backup_restore_notice")["rejected"]["code"], "forbidden");
    sign_in_admin(third);
    EXPECT_EQ(
        call(third, "local_backup_restore_notice"),
        Json(
            "La base restaurada no se pudo abrir, así que se volvió a la base de antes de la restauración."));
    EXPECT_EQ(call(third, "local_backup_restore_notice"), Json(nullptr));
    loop_turns_.clear();

    StateRegistry fourth;
    ASSERT_TRUE(start(fourth));
    sign_in_admin(fourth);
    EXPECT_EQ(call(fourth, "local_backup_restore_notice"), Json(nullptr));
}

TEST_F(SetupAppTest, ANeonEnvFolderIsSkippedAndTheStartGoesOn) {
    std::filesystem::create_directories(data_folder() / "neon.env");
    StateRegistry states;
    ASSERT_TRUE(start(states));
    EXPECT_NE(states.find<AuthService>(), nullptr);
}

TEST_F(SetupAppTest, AReadOnlyDatabaseWithoutTheExtraIndexesStartsAndSaysWhichIndexesAreMissing) {
    {
        StateRegistry first;
        ASSERT_TRUE(start(first));
        loop_turns_.clear();  // they hold the database open
    }
    {
        // As an older build left it: the schema only, in rollback-journal mode.
        testing::RawDatabase raw(data_folder());
        for (const char* index :
             {"idx_sales_created", "idx_products_search_page", "idx_product_barcodes_code_nocase"}) {
            raw.exec(std::string("DROP INDEX ") + index);
        }
        raw.exec("PRAGMA journal_mode = DELETE");
    }
    {
        // A write version above 2 in the file header makes SQLite open the file read-only for anyone,
        // which a test run by root cannot get from file permissions.
        std::fstream file(data_folder() / "pos.db", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(18);
        file.put('\x03');
    }
    std::vector<std::string> logged;
    set_log_sink([&logged](std::string_view line) { logged.emplace_back(line); });
    StateRegistry states;
    const auto started = start(states);
    set_log_sink(nullptr);
    ASSERT_TRUE(started) << started.error().debug_string();
    EXPECT_NE(states.find<AuthService>(), nullptr);
    const auto mentions = [&logged](std::string_view prefix) {
        return std::ranges::any_of(logged,
                                   [prefix](const std::string& line) { return line.starts_with(prefix); });
    };
    EXPECT_TRUE(mentions("índices de ventas: ")) << ::testing::PrintToString(logged);
    EXPECT_TRUE(mentions("índices de búsqueda de productos: ")) << ::testing::PrintToString(logged);
}

TEST_F(SetupAppTest, EveryCommandRefusesAKeyGivenTwiceBeforeItsHandlerRuns) {
    StateRegistry states;
    ASSERT_TRUE(start(states));
    sign_in_admin(states);
    for (const CommandEntry& command : command_table()) {
        SCOPED_TRACE(command.name);
        const std::string name(command.name);
        EXPECT_EQ(call_with_text(states, name, R"({"a":1,"b":2,"a":3})"),
                  Json({{"rejected", "invalid args `a` for command `" + name + "`: duplicate field `a`"}}));
    }
    // Neither of the two floats opens the drawer.
    EXPECT_EQ(
        call_with_text(states, "cash_open", R"({"openingFloat":-1,"openingFloat":5})"),
        Json({{"rejected",
               "invalid args `openingFloat` for command `cash_open`: duplicate field `openingFloat`"}}));
    EXPECT_EQ(call(states, "cash_status"), Json(nullptr));
}

TEST_F(SetupAppTest, EveryStrictRecordRefusesAKeyGivenTwiceBeforeItsBodyRuns) {
    StateRegistry states;
    ASSERT_TRUE(start(states));
    sign_in_admin(states);
    struct Case {
        std::string_view command;
        std::string_view args;
        std::string_view argument;
        std::string_view key;
    };
    const Case cases[] = {
        {"customer_save", R"({"customer":{"name":"Ana","name":"Eva"}})", "customer", "name"},
        {"customer_save", R"({"customer":{"id":"","name":"Ana","id":"c-1"}})", "customer", "id"},
        {"sale_quote", R"({"lines":[{"productId":"a","productId":"b","quantityMilli":1000}]})", "lines",
         "productId"},
        {"sale_quote",
         R"({"lines":[{"productId":"a","quantityMilli":1,"discount":{"kind":"amount","value":1,"value":2}}]})",
         "lines", "value"},
        {"sale_complete", R"({"request":{"lines":[],"payments":[],"customerId":"a","customerId":"b"}})",
         "request", "customerId"},
        {"sale_complete",
         R"({"request":{"lines":[{"productId":"a","quantityMilli":1,"quantityMilli":2}],"payments":[]}})",
         "request", "quantityMilli"},
        {"sale_complete", R"({"request":{"lines":[],"payments":[{"method":"cash","amount":1,"amount":2}]}})",
         "request", "amount"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(call_with_text(states, std::string(c.command), c.args),
                  Json({{"rejected", "invalid args `" + std::string(c.argument) + "` for command `" +
                                         std::string(c.command) + "`: duplicate field `" +
                                         std::string(c.key) + "`"}}));
    }
    EXPECT_EQ(call_with_text(states, "customer_list", R"({"query":{}})"), Json::array());
}

TEST_F(SetupAppTest, EveryListFilteredByTypedTextRefusesATextOverTwoHundredCharactersOnceTrimmed) {
    StateRegistry states;
    ASSERT_TRUE(start(states));
    sign_in_admin(states);
    // Each list under its own argument; the search reaches the trigram index, LIKE or a scan of the rows.
    const std::string_view lists[] = {"catalog_products", "customer_list", "inventory_levels"};
    const auto repeated = [](std::string_view piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) text += piece;
        return text;
    };
    struct Case {
        std::string_view name;
        std::string text;
        bool refused;
    };
    const Case cases[] = {
        {"two hundred letters", repeated("a", 200), false},
        // Characters are counted, not bytes.
        {"two hundred two-byte letters", repeated("ñ", 200), false},
        {"two hundred and one letters", repeated("a", 201), true},
        {"two hundred and one two-byte letters", repeated("ñ", 201), true},
        // The search trims the blanks around the text, so the bound counts what is left.
        {"two hundred letters between blanks", " \t\u00a0" + repeated("a", 200) + "\u3000\n ", false},
        {"two hundred and one letters between blanks", "  " + repeated("ñ", 201) + "\u00a0", true},
        {"blanks inside count", repeated("a", 100) + " " + repeated("a", 100), true},
        // Past SQLite's LIKE-pattern limit, which answered an unexpected error.
        {"fifty thousand letters", repeated("x", 50'000), true},
        // A search this long held the database for minutes.
        {"ten million letters", repeated("x", 10'000'000), true},
    };
    const Json refusal = {{"rejected",
                           {{"code", "validation"},
                            {"message", "El texto de búsqueda no puede pasar de 200 caracteres."}}}};
    for (const auto list : lists) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(list) + ", " + std::string(c.name));
            const Json answer = call(states, std::string(list), {{"query", {{"text", c.text}}}});
            if (c.refused) {
                EXPECT_EQ(answer, refusal);
            } else {
                EXPECT_FALSE(answer.contains("rejected")) << answer.dump();
            }
        }
    }
}

TEST_F(SetupAppTest, TheCloudModeFollowsTheConfiguration) {
    const std::string good_url = "postgres://pos:secret@db.example:5432/pos?sslmode=require";
    struct Case {
        std::string_view name;
        Environment environment;
        std::optional<CloudMode> mode;  // none: the start fails
    };
    const Case cases[] = {
        {"nothing configured", {}, CloudMode::LocalOnly},
        {"web api wins over the database", {{"POS_API_URL", "https://api.example/"}, {"DATABASE_URL", good_url}},
         CloudMode::WebApi},
        {"web api does not look at a bad url", {{"POS_API_URL", "https://api.example"}, {"DATABASE_URL", "postgres://["}},
         CloudMode::WebApi},
        {"blank api url leaves the database", {{"POS_API_URL", "   "}, {"DATABASE_URL", good_url}},
         CloudMode::CloudDatabase},
        {"key=value form", {{"DATABASE_URL", "host=db.example dbname=pos user=pos"}}, CloudMode::CloudDatabase},
        {"blanks around the urls", {{"DATABASE_URL", " \t" + good_url + "\n"}, {"DATABASE_URL_UNPOOLED", " " + good_url + " "}},
         CloudMode::CloudDatabase},
        {"malformed database url", {{"DATABASE_URL", "host=db.example dbname"}}, std::nullopt},
        {"malformed unpooled url", {{"DATABASE_URL", good_url}, {"DATABASE_URL_UNPOOLED", "postgres://x?bad=1"}},
         std::nullopt},
        {"unpooled url alone is ignored", {{"DATABASE_URL_UNPOOLED", "host=db dbname"}}, CloudMode::LocalOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Configuration configuration = configuration_of(c.environment);
        const CloudSettings cloud{configuration.non_blank_env("DATABASE_URL"),
                                  configuration.non_blank_env("DATABASE_URL_UNPOOLED")};
        const auto mode = decide_cloud_mode(configuration, cloud);
        EXPECT_EQ(mode.has_value(), c.mode.has_value());
        if (mode && c.mode) {
            EXPECT_EQ(*mode, *c.mode);
        }
        if (!mode) {
            EXPECT_EQ(mode.error().text().find("secret"), std::string::npos);
        }
    }
}

TEST_F(SetupAppTest, AMalformedDatabaseUrlFailsTheStartWithTheGenericTextAndRegistersOnlyTheConnection) {
    StateRegistry states;
    const auto started = start(states, {{"DATABASE_URL", "host=db dbname"}});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().user_message(), "Ocurrió un error inesperado. Inténtalo de nuevo.");
    EXPECT_NE(states.find<ConnectionState>(), nullptr);
    EXPECT_EQ(states.find<AuthService>(), nullptr);
    EXPECT_TRUE(started_loops_.empty());
}

TEST_F(SetupAppTest, ConnectionSyncAndBackupCommandsAnswerForEachConfiguration) {
    struct Case {
        std::string_view name;
        Environment environment;
        std::string neon_env;
        Json connection;
        bool cloud_pull;  // the cloud database mode: the pull and copy loops run and the commands work
    };
    const Case cases[] = {
        {"local only", {}, "", Json::parse(R"({"configured":false,"branch":null,"development":false,"blocked":false})"),
         false},
        {"web api and database url", {{"POS_API_URL", "https://api.example"}, {"DATABASE_URL", "host=db dbname=pos"}},
         "", Json::parse(R"({"configured":true,"branch":null,"development":false,"blocked":false})"), false},
        {"from neon.env, branch with blanks", {}, "DATABASE_URL=host=db dbname=pos\nNEON_BRANCH=' main '\n",
         Json::parse(R"({"configured":true,"branch":" main ","development":false,"blocked":false})"), true},
        {"blank branch", {{"NEON_BRANCH", "  "}}, "",
         Json::parse(R"({"configured":false,"branch":null,"development":false,"blocked":false})"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        started_loops_.clear();
        std::filesystem::remove_all(data_folder());
        std::filesystem::create_directories(data_folder());
        if (!c.neon_env.empty()) std::ofstream(data_folder() / "neon.env") << c.neon_env;
        StateRegistry states;
        ASSERT_TRUE(start(states, c.environment));
        EXPECT_EQ(call(states, "connection_info")["rejected"]["code"], "not_authenticated");
        EXPECT_EQ(call(states, "backup_status")["rejected"]["code"], "not_authenticated");
        sign_in_admin(states);
        EXPECT_EQ(call(states, "connection_info").dump(), c.connection.dump());
        EXPECT_EQ(call(states, "sync_status").dump(),
                  c.cloud_pull ? R"({"configured":true,"lastPullMs":null,"lastError":null})"
                               : R"({"configured":false,"lastPullMs":null,"lastError":null})");
        EXPECT_EQ(started_loops_,
                  (c.cloud_pull ? std::vector<std::string>{"cloud pull", "cloud copy", "local copy"}
                                : std::vector<std::string>{"local copy"}));
        const Json pulled = call(states, "sync_pull_now");
        if (c.cloud_pull) {
            // The terminal is bound to no business yet, so the pull asks the cloud nothing and succeeds.
            EXPECT_EQ(pulled["configured"], true);
            EXPECT_TRUE(pulled["lastPullMs"].is_number()) << pulled.dump();
            EXPECT_EQ(pulled["lastError"], nullptr);
        } else {
            EXPECT_EQ(pulled["rejected"]["message"], "Este equipo no está configurado para sincronizar con la web.");
        }
        EXPECT_EQ(call(states, "backup_status").dump(),
                  std::string(R"({"configured":)") + (c.cloud_pull ? "true" : "false") +
                      R"(,"lastAttemptMs":null,"lastSuccessMs":null,"lastError":null,"rowsUploaded":0})");
        const Json copied = call(states, "backup_run_now");
        if (c.cloud_pull) {
            // No business yet: the pass fails before the cloud, and says why in the status.
            EXPECT_EQ(copied["lastError"],
                      "Esta caja aún no tiene negocio: inicia sesión una vez para asignarlo.");
            EXPECT_TRUE(copied["lastAttemptMs"].is_number()) << copied.dump();
            EXPECT_EQ(copied["lastSuccessMs"], nullptr);
        } else {
            EXPECT_EQ(copied["rejected"]["message"],
                      "Este equipo no está configurado para respaldar en la nube.");
        }
    }
}

TEST_F(SetupAppTest, TheCloudDatabaseModeStartsThePullAndTheCopyOnTheirSchedulesWithoutConnecting) {
    StateRegistry states;
    ASSERT_TRUE(start(states, {{"DATABASE_URL", "postgres://pos:secret@db.invalid/pos"}}));
    ASSERT_EQ(started_loops_, (std::vector<std::string>{"cloud pull", "cloud copy", "local copy"}));
    EXPECT_EQ(loop_schedules_[0].first_delay, std::chrono::seconds(10));
    EXPECT_EQ(loop_schedules_[0].period, std::chrono::seconds(14'400));
    EXPECT_EQ(loop_prefixes_[0], "no se pudo bajar la configuración de la web: ");
    EXPECT_EQ(loop_schedules_[1].first_delay, std::chrono::seconds(30));
    EXPECT_EQ(loop_schedules_[1].period, std::chrono::seconds(900));
    EXPECT_EQ(loop_prefixes_[1], "no se pudo subir el respaldo: ");
}

TEST_F(SetupAppTest, WithoutUpdaterSettingsNoUpdateCheckRunsAndUpdatesAreDisabled) {
    StateRegistry states;
    ASSERT_TRUE(start(states));
    sign_in_admin(states);
    EXPECT_EQ(started_loops_, std::vector<std::string>{"local copy"});
    EXPECT_EQ(call(states, "update_status").dump(),
              R"({"enabled":false,"currentVersion":"0.5.1","ready":null,"lastCheckMs":null,"lastError":null})");
    EXPECT_EQ(call(states, "update_install")["rejected"]["message"],
              "Las actualizaciones no están disponibles en esta instalación.");
}

TEST_F(SetupAppTest, WithAnUpdaterTheCheckRunsFortyFiveSecondsInAndTheCommandsReachIt) {
    StateRegistry states;
    auto updater = std::make_shared<FakeUpdater>();
    updater->next_check = std::optional(AvailableUpdate{"0.6.0", "Mejoras"});
    ASSERT_TRUE(start(states, {}, updater));
    sign_in_admin(states);
    ASSERT_EQ(started_loops_, (std::vector<std::string>{"local copy", "update check"}));
    EXPECT_EQ(loop_schedules_[1].first_delay, std::chrono::seconds(45));
    EXPECT_EQ(loop_schedules_[1].period, std::chrono::seconds(21'600));
    // An install restarts as a restore does, with the database closed first.
    EXPECT_EQ(updater_restarter_, restarter_);

    ASSERT_TRUE(loop_turns_[1]());
    EXPECT_EQ(updater->downloads, 1);
    const Json status = call(states, "update_status");
    EXPECT_EQ(status["enabled"], true);
    EXPECT_EQ(status["ready"].dump(), R"({"version":"0.6.0","notes":"Mejoras"})");
    EXPECT_TRUE(status["lastCheckMs"].is_number_integer());
    EXPECT_EQ(call(states, "update_install"), Json(nullptr));
    EXPECT_EQ(updater->installs, 1);
}

TEST_F(SetupAppTest, TheLocalCopyRunsInEveryModeAndItsCommandsShareTheBackupsFolder) {
    StateRegistry states;
    ASSERT_TRUE(start(states));
    ASSERT_EQ(started_loops_, std::vector<std::string>{"local copy"});
    EXPECT_EQ(loop_schedules_[0].first_delay, std::chrono::seconds(20));
    EXPECT_EQ(loop_schedules_[0].period, std::chrono::seconds(21'600));
    EXPECT_EQ(loop_prefixes_[0], "no se pudo hacer la copia local: ");

    ASSERT_TRUE(loop_turns_[0]());
    sign_in_admin(states);
    const Json info = call(states, "local_backup_info");
    EXPECT_EQ(info["folder"], (data_folder() / "backups").string());
    ASSERT_EQ(info["files"].size(), 1u) << info.dump();
    EXPECT_TRUE(info["files"][0]["name"].get<std::string>().starts_with("pos-"));
}

TEST_F(SetupAppTest, UserAdministrationExistsOnlyWithAWebApiThatKeepsPasswordsOffTheWire) {
    struct Case {
        std::string_view name;
        Environment environment;
        bool started;
        bool administration;
    };
    const Case cases[] = {
        {"local only", {}, true, false},
        {"https web api", {{"POS_API_URL", "https://api.example/"}}, true, true},
        {"plain http to this computer", {{"POS_API_URL", "http://127.0.0.1:8080"}}, true, true},
        {"blanks around the address", {{"POS_API_URL", " \thttps://api.example/ \n"}}, true, true},
        {"plain http to another computer", {{"POS_API_URL", "http://api.example"}}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateRegistry states;
        const auto started = start(states, c.environment);
        ASSERT_EQ(started.has_value(), c.started);
        if (!started) {
            EXPECT_EQ(started.error().user_message(),
                      "La dirección de la API de la web (POS_API_URL) debe empezar con https:// (http:// solo se "
                      "admite para este mismo equipo).");
            EXPECT_EQ(states.find<AuthService>(), nullptr);
            continue;
        }
        ASSERT_NE(states.find<ManagementState>(), nullptr);
        EXPECT_EQ(states.find<ManagementState>()->users != nullptr, c.administration);
    }
}

TEST_F(SetupAppTest, GoogleSignInNeedsBothCredentialsAndRegistrationTheCloudDatabase) {
    const std::string not_configured = "El acceso con Google no está configurado en este equipo.";
    const std::string no_cloud = "Para crear una cuenta necesitas conexión con el servidor de TARVEL NOVA.";
    struct Case {
        std::string_view name;
        Environment environment;
        bool accounts;
    };
    const Case cases[] = {
        {"nothing configured", {}, false},
        {"a client id alone", {{"GOOGLE_CLIENT_ID", "id-1"}}, false},
        {"a blank secret", {{"GOOGLE_CLIENT_ID", "id-1"}, {"GOOGLE_CLIENT_SECRET", " \t"}}, false},
        {"a secret alone, the cloud database",
         {{"GOOGLE_CLIENT_SECRET", "s"}, {"DATABASE_URL", "host=db dbname=pos"}},
         true},
        {"the web api and a database url",
         {{"POS_API_URL", "https://api.example"}, {"DATABASE_URL", "host=db"}},
         false},
    };
    const Json form{{"businessName", "Tienda"}, {"taxId", "1"},         {"phone", "1"},     {"address", "1"},
                    {"receiptFooter", ""},      {"taxEnabled", false}, {"remember", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateRegistry states;
        ASSERT_TRUE(start(states, c.environment));
        const auto registration = states.find<RegistrationState>();
        ASSERT_NE(registration, nullptr);
        EXPECT_EQ(registration->auth, states.find<AuthService>());
        EXPECT_EQ(registration->accounts != nullptr, c.accounts);
        EXPECT_EQ(call(states, "auth_google_login", Json{{"remember", false}})["rejected"]["message"],
                  not_configured);
        EXPECT_EQ(call(states, "auth_google_register", form)["rejected"]["message"],
                  c.accounts ? not_configured : no_cloud);
    }
}

}  // namespace
}  // namespace tarvel
