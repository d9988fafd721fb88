/*
 * Tests UpdateService against a fake clock and a fake updater. Each test sets the fake's next
 * check, download and install results, and can hook code into the check through before_check. The
 * fixture builds the service at version "0.5.1" with the clock at 1000 and sends every log line
 * into logged_. Tests call check_now and install one after another and read the returned
 * UpdateStatus and the fake's download and install counters, so each step depends on the state the
 * previous call left behind.
 */
#include "application/update_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "domain/log.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_updater.hpp"

namespace tarvel {
namespace {

// kRelease is the release most tests make the updater find. kCheckFailed is the text status
// carries after a failed check, whether the check itself or the download failed.
const AvailableUpdate kRelease{"0.6.0", "Mejoras"};
const std::string kCheckFailed = "No se pudo buscar actualizaciones. Revisa la conexión a internet.";

class UpdateServiceTest : public ::testing::Test {
protected:
    UpdateServiceTest() {
        // Captures log lines so tests can assert what a failed check logs. The destructor clears
        // the sink so later tests do not append to a destroyed vector.
        set_log_sink([this](std::string_view line) { logged_.emplace_back(line); });
    }
    ~UpdateServiceTest() override { set_log_sink(nullptr); }

    // Starts at 1000 ms. Tests advance it from before_check to show when the check time is read.
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(1000);
    std::shared_ptr<FakeUpdater> updater_ = std::make_shared<FakeUpdater>();
    // Declared after clock_ and updater_ so both shared pointers exist when the service is built
    // from them.
    UpdateService service_{clock_, updater_, "0.5.1"};
    std::vector<std::string> logged_;
};

TEST(UpdateServiceWithoutUpdater, ReportsDisabledAndRefusesToInstall) {
    // A null updater disables updates: the status still reports the current version but has no
    // ready release, no check time and no error.
    UpdateService service(std::make_shared<FakeClock>(), nullptr, "0.5.1");
    const UpdateStatus status = service.check_now();
    EXPECT_FALSE(status.enabled);
    EXPECT_EQ(status.current_version, "0.5.1");
    EXPECT_FALSE(status.ready || status.last_check_ms || status.last_error);
    EXPECT_EQ(service.install().error(),
              AppError::validation("Las actualizaciones no están disponibles en esta instalación."));
}

TEST_F(UpdateServiceTest, AFoundReleaseIsDownloadedOnceAndBecomesReady) {
    updater_->next_check = std::optional(kRelease);
    // Advancing 500 inside the check makes last_check_ms 1500 rather than the starting 1000.
    updater_->before_check = [this] { clock_->advance(500); };  // the time is read when the check ends
    UpdateStatus status = service_.check_now();
    EXPECT_EQ(status.ready, kRelease);
    EXPECT_EQ(status.last_check_ms, 1500);
    EXPECT_EQ(updater_->downloads, 1);

    status = service_.check_now();
    EXPECT_EQ(updater_->downloads, 1);  // the same release is ready already
    // before_check runs again and adds another 500, so this check ends at 2000.
    EXPECT_EQ(status.last_check_ms, 2000);

    updater_->next_check = std::optional(AvailableUpdate{"0.6.0", "Otras notas"});
    status = service_.check_now();
    EXPECT_EQ(updater_->downloads, 2);  // other notes count as another release
    EXPECT_EQ(status.ready->notes, "Otras notas");
}

TEST_F(UpdateServiceTest, AFailedCheckKeepsTheReadyReleaseAndTheNextGoodCheckClearsTheError) {
    updater_->next_check = std::optional(kRelease);
    service_.check_now();

    // The logged line holds the error's debug_string, while the status shows only the generic
    // text.
    updater_->next_check = std::unexpected(AppError::internal("updater: timeout"));
    UpdateStatus status = service_.check_now();
    EXPECT_EQ(status.ready, kRelease);
    EXPECT_EQ(status.last_error, kCheckFailed);
    EXPECT_EQ(logged_, std::vector<std::string>{"no se pudo actualizar la app: Internal(\"updater: timeout\")"});

    // An empty optional means no release was found, which both drops the ready release and clears
    // last_error.
    updater_->next_check = std::optional<AvailableUpdate>{};
    status = service_.check_now();
    EXPECT_FALSE(status.ready);
    EXPECT_FALSE(status.last_error);
}

TEST_F(UpdateServiceTest, AFailedDownloadIsAFailedCheckThatClearsTheReadyRelease) {
    updater_->next_check = std::optional(kRelease);
    service_.check_now();

    // 0.7.0 without notes differs from the ready 0.6.0, so a download is attempted, and here it
    // fails.
    updater_->next_check = std::optional(AvailableUpdate{"0.7.0", std::nullopt});
    updater_->next_download = std::unexpected(AppError::internal("updater: bad signature"));
    UpdateStatus status = service_.check_now();
    EXPECT_FALSE(status.ready);  // the updater dropped 0.6.0's bytes when it found 0.7.0
    EXPECT_EQ(status.last_error, kCheckFailed);

    updater_->next_download = {};
    status = service_.check_now();
    // Three downloads: 0.6.0, the failed 0.7.0, and this retry of 0.7.0.
    EXPECT_EQ(updater_->downloads, 3);
    EXPECT_EQ(status.ready, (AvailableUpdate{"0.7.0", std::nullopt}));
}

TEST_F(UpdateServiceTest, ASecondCheckDuringACheckAnswersAtOnceWithoutChecking) {
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    updater_->next_check = std::optional(kRelease);
    std::atomic<bool> first_call{true};
    // Only the first call blocks. It signals entered and waits on released, which holds the first
    // thread inside the check while the main thread calls check_now.
    updater_->before_check = [&] {
        if (!first_call.exchange(false)) return;
        entered.set_value();
        released.wait();
    };
    std::thread first([this] { service_.check_now(); });
    entered.get_future().wait();
    // This call arrives while the first check is still running, so it returns without a check time
    // and never reaches the updater; downloads stays at 1.
    const UpdateStatus during = service_.check_now();
    EXPECT_FALSE(during.last_check_ms);
    // The first thread can finish only after the second call has returned, so the two calls are
    // sure to overlap.
    release.set_value();
    first.join();
    EXPECT_EQ(updater_->downloads, 1);
}

TEST_F(UpdateServiceTest, InstallNeedsAReadyReleaseAndAFailedInstallClearsIt) {
    // Without a ready release, install fails validation before touching the updater, so installs
    // stays 0.
    EXPECT_EQ(service_.install().error(),
              AppError::validation("No hay ninguna actualización lista para instalar."));
    EXPECT_EQ(updater_->installs, 0);
    updater_->next_check = std::optional(kRelease);
    service_.check_now();
    updater_->next_install =
        std::unexpected(AppError::internal("updater: no se pudo reemplazar /opt/tarvel"));
    // A failed install surfaces the updater's own error text, and the ready release is cleared
    // afterwards.
    EXPECT_EQ(service_.install().error().text(), "updater: no se pudo reemplazar /opt/tarvel");
    EXPECT_EQ(updater_->installs, 1);
    EXPECT_FALSE(service_.current_status().ready);

    // The updater let go of the release, so finding it again downloads it again.
    service_.check_now();
    EXPECT_EQ(updater_->downloads, 2);
    EXPECT_EQ(service_.current_status().ready, kRelease);
}

}  // namespace
}  // namespace tarvel
