// A restore or an undo killed (SIGKILL) at each moment of its swap, then the program started in browser mode
// on the same data folder: it runs on the data of the side of the swap the kill left, with the safety copies
// of the restores that happened and no other, and an undo right after puts back the newest of them.
#include <gtest/gtest.h>
#include <httplib.h>

#include <set>

#include "child_process.hpp"
#include "served_program_test.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

std::set<std::string> entries_of(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class RestoreCutShortTest : public testing::ServedProgramTest {
  protected:
    std::vector<std::string> customer_names() const {
        std::vector<std::string> names;
        for (const auto& customer : value_of("customer_list", {{"query", Json::object()}}))
            names.push_back(customer["name"].get<std::string>());
        return names;
    }

    void save_customer(const std::string& name) const {
        value_of("customer_save", {{"customer", {{"name", name}}}});
    }

    std::vector<std::string> listed_copies() const {
        const Json info = value_of("local_backup_info");
        std::vector<std::string> names;
        for (const auto& file : info["files"]) names.push_back(file["name"].get<std::string>());
        return names;
    }

    // A restore or an undo, which answers nothing once it is made; false when the program did not come back
    // after it on its address.
    bool restarted_by(const std::string& command, const Json& arguments = Json::object()) const {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(std::chrono::seconds(180));
        const auto response = client.Post(("/__ipc/" + command).c_str(), {{"X-Tarvel-Token", token}},
                                          arguments.dump(), "application/json");
        EXPECT_FALSE(response) << command << " answered " << response->body;
        const auto line = server->read_line(60s);
        return line && line->starts_with("TARVEL_URL=http://127.0.0.1:" + std::to_string(port) + "/");
    }
};

TEST_F(RestoreCutShortTest, ARestoreOrUndoKilledAtAnyMomentStartsOnItsSideOfTheSwapWithItsSafetyCopiesOnly) {
    // The till as the kills find it: Ana in a copy, Beto after it, the copy restored (its safety copy
    // holds Ana and Beto), Carla sold to since.
    seed_bound_terminal("T1", "Tienda");
    ASSERT_NO_FATAL_FAILURE(serve({}));
    ASSERT_EQ(sign_in("ana").envelope["ok"], true);
    save_customer("Ana");
    value_of("local_backup_create");
    const std::vector<std::string> first_listing = listed_copies();
    ASSERT_EQ(first_listing.size(), 1u);
    const std::string copy = first_listing.front();
    save_customer("Beto");
    ASSERT_TRUE(
        restarted_by("local_backup_restore", {{"source", (data_folder() / "backups" / copy).string()}}));
    ASSERT_EQ(sign_in("ana").envelope["ok"], true);
    save_customer("Carla");
    const std::vector<std::string> copies_before = listed_copies();
    ASSERT_EQ(copies_before.size(), 2u);
    const std::string first_safety_copy = copies_before.front();
    ASSERT_TRUE(first_safety_copy.starts_with("pos-before-restore-"));
    server.reset();  // killed too
    testing::TemporaryFolder kept;
    std::filesystem::copy(data_folder(), kept.path(), std::filesystem::copy_options::recursive);

    const std::vector<std::string> running{"Ana", "Carla"};
    const std::vector<std::string> first_safety_copy_data{"Ana", "Beto"};
    struct Case {
        std::string_view name;
        bool undo;  // or a restore of the copy
        std::string_view stop_at;
        bool swapped;
        std::vector<std::string> after_start;
        std::vector<std::string> after_undo;
    };
    const Case cases[] = {
        {"an undo killed with its marker in place", true, "copying", false, running, first_safety_copy_data},
        {"an undo killed with its safety copy in the folder", true, "swapping", false, running,
         first_safety_copy_data},
        {"an undo killed right after its swap", true, "swapped", true, first_safety_copy_data, running},
        {"a restore killed with its marker in place", false, "copying", false, running,
         first_safety_copy_data},
        {"a restore killed with its safety copy in the folder", false, "swapping", false, running,
         first_safety_copy_data},
        {"a restore killed right after its swap", false, "swapped", true, {"Ana"}, running},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data_folder());
        std::filesystem::copy(kept.path(), data_folder(), std::filesystem::copy_options::recursive);
        const auto copy_folder_before = entries_of(data_folder() / "backups");
        {
            std::vector<std::string> command{TARVEL_RESTORE_STOP_EXE, data_folder().string(),
                                             std::string(c.stop_at)};
            if (c.undo) {
                command.push_back("undo");
            } else {
                command.insert(command.end(), {"restore", (data_folder() / "backups" / copy).string()});
            }
            testing::ChildProcess attempt(command, {});
            ASSERT_EQ(attempt.read_line(120s), "stopped") << "the attempt never came to the moment";
            // The moment it stopped at: its marker is always in place; its safety copy from the copy on.
            EXPECT_TRUE(std::filesystem::exists(data_folder() / "pos.db.restored"));
            EXPECT_EQ(entries_of(data_folder() / "backups").size(),
                      copy_folder_before.size() + (c.stop_at == "copying" ? 0 : 1));
        }  // killed here, with SIGKILL

        ASSERT_NO_FATAL_FAILURE(serve({}));
        ASSERT_EQ(sign_in("ana").envelope["ok"], true);
        EXPECT_EQ(customer_names(), c.after_start);
        const std::vector<std::string> listed = listed_copies();
        if (c.swapped) {
            ASSERT_EQ(listed.size(), 3u) << ::testing::PrintToString(listed);
            EXPECT_TRUE(listed[0].starts_with("pos-before-restore-")) << listed[0];
            EXPECT_EQ(std::vector(listed.begin() + 1, listed.end()), copies_before);
        } else {
            EXPECT_EQ(listed, copies_before) << "no copy of the attempt";
        }
        EXPECT_EQ(entries_of(data_folder() / "backups"), std::set<std::string>(listed.begin(), listed.end()))
            << "nothing of the attempt left in the copy folder";
        for (const auto& name : entries_of(data_folder())) {
            EXPECT_FALSE(name.starts_with("pos.db.restored") || name.starts_with("pos.db.importing")) << name;
        }
        EXPECT_EQ(value_of("local_backup_restore_notice"), Json()) << "nothing to tell";

        ASSERT_TRUE(restarted_by("local_backup_rollback"));
        ASSERT_EQ(sign_in("ana").envelope["ok"], true);
        EXPECT_EQ(customer_names(), c.after_undo) << "the newest safety copy of a restore that happened";
        server.reset();
    }
}

}  // namespace
}  // namespace tarvel
