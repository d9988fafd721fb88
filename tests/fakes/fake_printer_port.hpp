/*
 * An in-memory print system for tests: setters fix the printers, the default printer and a failure
 * per operation, and the three port methods answer from them under one mutex. Each successful
 * print_raw appends a Job, which jobs() hands back as a copy. default_printer counts every call,
 * failed ones included, so a test can check how often the default was asked for. A failure set
 * through a fail_*_with method stays in force until it is set back to std::nullopt.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "application/ports/printer_port.hpp"

namespace tarvel {

// A print system in memory: the printers and the default a test sets, and every job it was sent.
class FakePrinterPort : public PrinterPort {
  public:
    // One print_raw call as received; the defaulted equality lets a test compare a whole expected
    // job list at once.
    struct Job {
        std::string printer_name;
        std::string document_name;
        Bytes bytes;

        bool operator==(const Job&) const = default;
    };

    Result<std::vector<std::string>> list_printers() override {
        std::lock_guard lock(mutex_);
        if (list_failure_) return std::unexpected(*list_failure_);
        return printers_;
    }

    Result<std::optional<std::string>> default_printer() override {
        std::lock_guard lock(mutex_);
        // Counted before the failure check, so a call that fails still counts.
        ++default_printer_calls_;
        if (default_failure_) return std::unexpected(*default_failure_);
        return default_printer_;
    }

    Result<void> print_raw(std::string_view printer_name, std::string_view document_name,
                           const Bytes& bytes) override {
        std::lock_guard lock(mutex_);
        // A refused job is not recorded, so jobs() holds only successful prints.
        if (print_failure_) return std::unexpected(*print_failure_);
        jobs_.push_back(Job{std::string(printer_name), std::string(document_name), bytes});
        return {};
    }

    // Answered by list_printers as given: the sorting is the real adapter's business.
    void set_printers(std::vector<std::string> printers) {
        std::lock_guard lock(mutex_);
        printers_ = std::move(printers);
    }
    void set_default_printer(std::optional<std::string> name) {
        std::lock_guard lock(mutex_);
        default_printer_ = std::move(name);
    }
    void fail_default_with(std::optional<AppError> failure) {
        std::lock_guard lock(mutex_);
        default_failure_ = std::move(failure);
    }
    void fail_listing_with(std::optional<AppError> failure) {
        std::lock_guard lock(mutex_);
        list_failure_ = std::move(failure);
    }
    void fail_printing_with(std::optional<AppError> failure) {
        std::lock_guard lock(mutex_);
        print_failure_ = std::move(failure);
    }

    // Returns a copy taken under the lock, so a test can inspect it while other threads keep
    // printing.
    std::vector<Job> jobs() const {
        std::lock_guard lock(mutex_);
        return jobs_;
    }
    int default_printer_calls() const {
        std::lock_guard lock(mutex_);
        return default_printer_calls_;
    }

  private:
    // mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> printers_;
    std::optional<std::string> default_printer_;
    std::optional<AppError> default_failure_;
    std::optional<AppError> list_failure_;
    std::optional<AppError> print_failure_;
    std::vector<Job> jobs_;
    int default_printer_calls_ = 0;
};

}  // namespace tarvel
