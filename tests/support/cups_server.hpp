#pragma once

#include <cups/cups.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace tarvel {

// A private CUPS scheduler for one test, in a temporary folder, listening on a Unix socket there.
// Starting it points this process's CUPS clients (and the lpadmin it runs) at it through CUPS_SERVER,
// with no user or system default printer of the machine leaking in. Its queues are raw and hand each
// job to a "capture" backend that writes the job's bytes to a file, so tests read exactly what a
// printer would have received. Failures of the harness itself throw std::runtime_error.
class CupsServer {
  public:
    CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;
    ~CupsServer();

    // Adds an enabled raw queue that accepts jobs; answers where its jobs will be written.
    std::filesystem::path add_queue(std::string_view name);
    void set_default(std::string_view name);
    // The queue stays but refuses new jobs.
    void reject_jobs(std::string_view name);
    // The queue takes jobs but prints none of them: they wait.
    void disable_queue(std::string_view name);
    // Cancels every job not yet printed.
    void cancel_jobs();
    // Ends the scheduler early; the clients stay pointed at its socket, where nobody answers now.
    void stop();
    // Stops the scheduler where it is: connections still complete (the system queues them), but nothing
    // is read or answered until it resumes.
    void pause();
    void resume();
    // Every job the scheduler holds or held, as Get-Jobs answers them, oldest first.
    struct Job {
        std::string title;
        ipp_jstate_t state;
        bool operator==(const Job&) const = default;
    };
    std::vector<Job> jobs() const;
    int job_count() const;

    // The bytes of the first job of the queue that writes to `capture`, once the backend has written
    // them all, and the job's name as the scheduler passed it.
    struct CapturedJob {
        std::string title;
        std::string bytes;
    };
    CapturedJob wait_for_job(const std::filesystem::path& capture) const;

    const std::filesystem::path& socket_path() const { return socket_; }

  private:
    void write_configuration();
    void start_scheduler();
    void run(const std::vector<std::string>& arguments) const;

    struct SavedVariable {
        std::string name;
        std::optional<std::string> value;
    };

    TempDir folder_;
    std::filesystem::path socket_;
    pid_t scheduler_ = -1;
    int queue_count_ = 0;
    std::vector<SavedVariable> saved_environment_;
};

}  // namespace tarvel
