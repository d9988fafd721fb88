/*
 * Exercises the shell's startup helpers. One group covers which facilities the shell registers and
 * which updater endpoint and key it reads, both from the "updater" entry of the plugin settings.
 * Another covers how a serve restart's arguments are rebuilt around the port in use. The last
 * group checks that the app context is built on its own thread with a large stack, and that a
 * throw there ends the process with status 101.
 */
#include "app/run.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvel {
namespace {

// Every case starts from the context built over empty embedded assets and differs only in the
// plugin settings put in here.
AppContext context_with(std::map<std::string, Json> plugin_settings) {
    AppContext context = build_app_context(EmbeddedAssets({}));
    context.plugin_settings = std::move(plugin_settings);
    return context;
}

TEST(Run, UpdaterFacilityComesLastAndOnlyWithUpdaterSettings) {
    struct Case {
        std::string_view name;
        std::map<std::string, Json> settings;
        bool configured;
        std::vector<Facility> facilities;
    };
    // The key is matched exactly: "Updater" counts for nothing, while "updater" counts even with a
    // null value, and Updater then comes after Opener and Dialogs.
    const Case cases[] = {
        {"no settings", {}, false, {Facility::Opener, Facility::Dialogs}},
        {"another facility only", {{"Updater", Json::object()}}, false, {Facility::Opener, Facility::Dialogs}},
        {"updater entry of any value", {{"updater", Json()}}, true,
         {Facility::Opener, Facility::Dialogs, Facility::Updater}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AppContext context = context_with(c.settings);
        EXPECT_EQ(updater_configured(context), c.configured);
        // shell_facilities takes only the flag, so it is fed the same answer that was just
        // checked.
        EXPECT_EQ(shell_facilities(updater_configured(context)), c.facilities);
    }
}

TEST(Run, TheUpdaterSettingsAreTheFirstEndpointAndThePublicKey) {
    const Json updater = {{"endpoints", {"https://a.example/latest.json", "https://b.example/latest.json"}},
                          {"pubkey", "dW50cnVzdGVk"}};
    const auto settings = updater_settings(context_with({{"updater", updater}}));
    ASSERT_TRUE(settings);
    // Of the two endpoints given, only the first is kept.
    EXPECT_EQ(settings->endpoint, "https://a.example/latest.json");
    EXPECT_EQ(settings->public_key, "dW50cnVzdGVk");

    // A null updater entry still yields settings, with an empty endpoint; no entry at all yields
    // none.
    const auto empty = updater_settings(context_with({{"updater", Json()}}));
    ASSERT_TRUE(empty);  // configured, but every check will fail for want of an endpoint
    EXPECT_EQ(empty->endpoint, "");
    EXPECT_FALSE(updater_settings(context_with({})));
}

TEST(Run, ARestartServesOnThePortInUseWhateverTheFirstStartAsked) {
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
        std::vector<std::string> restart;
    };
    // Each case keeps "--serve" and ends with one "--port 41234", whatever ports came before:
    // "--port 1 --serve --port 2" gives "--serve --port 41234".
    const Case cases[] = {
        {"port chosen by the system", {"tarvel-nova", "--serve", "--port", "0"},
         {"tarvel-nova", "--serve", "--port", "41234"}},
        {"no port given", {"tarvel-nova", "--serve"}, {"tarvel-nova", "--serve", "--port", "41234"}},
        {"port given twice", {"tarvel-nova", "--port", "1", "--serve", "--port", "2"},
         {"tarvel-nova", "--serve", "--port", "41234"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(arguments_serving_on(c.arguments, 41234), c.restart);
    }
}

TEST(Run, ContextIsBuiltOnAThreadWithALargeStack) {
    const AppContext context = build_context_on_own_thread([] {
        // Deeper than a 1 MiB stack allows; the context thread has 8 MiB.
        volatile char deep[4 * 1024 * 1024];
        // Writing through volatile at both ends keeps the whole frame in use, so a small stack
        // would overflow here.
        deep[0] = 1;
        deep[sizeof deep - 1] = deep[0];
        return build_app_context(EmbeddedAssets({}));
    });
    // With empty assets, these are the values build_app_context gives without any asset of its
    // own.
    EXPECT_EQ(context.product_name, "TARVEL NOVA");
    EXPECT_EQ(context.version, "0.5.1");
    EXPECT_EQ(context.identifier, "com.kelmorat.tarvel");
    EXPECT_EQ(context.main_window.label, "main");
    EXPECT_EQ(context.main_window.width, 1100);
    EXPECT_EQ(context.main_window.height, 720);
    EXPECT_EQ(context.main_window.min_width, 800);
    EXPECT_EQ(context.main_window.min_height, 520);
    EXPECT_TRUE(context.main_window.maximized);
    EXPECT_TRUE(context.main_window.centered);
    EXPECT_FALSE(context.main_window.decorated);
}

TEST(RunDeathTest, FailedContextBuildEndsWithStatus101) {
    // The threadsafe style runs the death test in a fresh process, as the code under test starts a
    // thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The text is a pattern that the dying process's standard error must contain.
    EXPECT_EXIT(build_context_on_own_thread([]() -> AppContext { throw std::runtime_error("broken"); }),
                ::testing::ExitedWithCode(101), "contexto");
}

}  // namespace
}  // namespace tarvel
