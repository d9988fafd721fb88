/*
 * Checks ReceivedFile::receive, which copies an IncomingFile into a folder under a name with the
 * given prefix after weighing its declared length plus a headroom against free disk space. A
 * received file has mode 0600 and disappears when its ReceivedFile is destroyed. A failed receipt
 * leaves nothing of its own behind. The fake source counts its reads, which shows whether space is
 * checked before any byte is taken.
 */
#include "infrastructure/platform/received_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <utility>

#include "fakes/fake_incoming_file.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

std::string content_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool holds_nothing(const std::filesystem::path& folder) {
    // A default directory_iterator is the end iterator, so equality means the folder has no
    // entries.
    return std::filesystem::directory_iterator(folder) == std::filesystem::directory_iterator();
}

TEST(ReceivedFileTest, AWholeFileIsWrittenPrivatelyAndRemovedWhenDone) {
    TempDir folder;
    std::string bytes(100'000, '\0');
    // i * 31 truncated to char gives a varied pattern, so a misplaced or dropped chunk would
    // change the content.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
    FakeIncomingFile file(bytes);
    {
        const auto received = ReceivedFile::receive(file, folder.path(), "recibido-", 0);
        ASSERT_TRUE(received) << received.error().debug_string();
        EXPECT_TRUE(received->path().filename().string().starts_with("recibido-"));
        EXPECT_EQ(content_of(received->path()), bytes);
        struct stat found {};
        ASSERT_EQ(::stat(received->path().c_str(), &found), 0);
        EXPECT_EQ(found.st_mode & 0777, 0600u);
    }
    // received went out of scope at the closing brace above, and the file it held went with it.
    EXPECT_TRUE(holds_nothing(folder.path()));
}

TEST(ReceivedFileTest, AFileThatDoesNotArriveAsDeclaredLeavesNothing) {
    const std::string bytes(50'000, 'x');
    const AppError no_room =
        AppError::disk_full("No hay espacio suficiente en el disco para recibir el archivo.");
    const AppError cut = AppError::validation(
        "El archivo no llegó completo: el envío se cortó o se detuvo antes de terminar. Vuelve a enviarlo.");
    struct Case {
        std::string_view name;
        std::size_t cut_after;
        std::uint64_t declared;
        std::uint64_t headroom;
        std::optional<AppError> error;  // none: Internal
        bool read;
    };
    // A source with more bytes than declared fails as Internal, not as a cut transfer. Half of the
    // maximum in either field keeps any sum of the two within std::uint64_t.
    const Case cases[] = {
        {"the connection drops halfway", 20'000, bytes.size(), 0, cut, true},
        {"more bytes than declared", std::string::npos, 10'000, 0, std::nullopt, true},
        {"fewer bytes than declared", std::string::npos, 60'000, 0, cut, true},
        {"a length no disk holds", std::string::npos, std::numeric_limits<std::uint64_t>::max() / 2, 0, no_room,
         false},
        {"room for the file but not for the headroom", std::string::npos, bytes.size(),
         std::numeric_limits<std::uint64_t>::max() / 2, no_room, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        FakeIncomingFile file(bytes);
        file.cut_after = c.cut_after;
        file.declaring(c.declared);
        const auto received = ReceivedFile::receive(file, folder.path(), "recibido-", c.headroom);
        ASSERT_FALSE(received);
        if (c.error) {
            EXPECT_EQ(received.error(), *c.error);
        } else {
            EXPECT_EQ(received.error().kind(), AppError::Kind::Internal) << received.error().debug_string();
        }
        EXPECT_EQ(file.reads, c.read ? 1 : 0) << "the disk is weighed before a byte is taken";
        EXPECT_TRUE(holds_nothing(folder.path()));
    }
}

// A file sent while another writer fills the disk, once the first piece is taken.
class FileSentAsTheDiskFills final : public IncomingFile {
  public:
    FileSentAsTheDiskFills(std::string bytes, const testing::SmallDisk& disk)
        : sent_(std::move(bytes)), disk_(disk) {}

    std::uint64_t length() const override { return sent_.length(); }

    // std::exchange returns true only for the first piece, so the disk is filled once, right after
    // that piece has been taken.
    bool read(const std::function<bool(std::string_view piece)>& take) override {
        bool first = true;
        return sent_.read([&](std::string_view piece) {
            const bool taken = take(piece);
            if (std::exchange(first, false)) disk_.fill_leaving(0);
            return taken;
        });
    }

  private:
    FakeIncomingFile sent_;
    // Held by reference, so the SmallDisk must outlive this file.
    const testing::SmallDisk& disk_;
};

TEST(ReceivedFileTest, ADiskThatFillsWhileTheFileArrivesIsToldAsADiskWithoutRoomAndKeepsNothing) {
    // A 4 MiB disk (4 << 20 bytes) has room for the 1 MiB file when it is weighed, so the failure
    // must come from a write after the disk fills.
    testing::SmallDisk disk(4 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no disk of its own can be mounted here (root may mount one)";
    FileSentAsTheDiskFills file(std::string(1 << 20, 'x'), disk);
    const auto received = ReceivedFile::receive(file, disk.path(), "recibido-", 0);
    ASSERT_FALSE(received);
    EXPECT_EQ(received.error(),
              AppError::disk_full("No hay espacio suficiente en el disco para recibir el archivo."))
        << received.error().debug_string();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(disk.path()))
        left.push_back(entry.path().filename().string());
    // The one expected entry belongs to the writer that filled the disk; nothing of the received
    // file may remain beside it.
    EXPECT_EQ(left, std::vector<std::string>{"lastre"}) << "only the other writer's file";
}

}  // namespace
}  // namespace tarvel
