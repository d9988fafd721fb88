#pragma once

#include <cstdint>
#include <string>

#include "application/ports/incoming_file.hpp"

namespace tarvel {

// A file sent in pieces of `piece_size` bytes, whose transfer may stop after `cut_after` bytes, as a
// dropped connection stops it; or may declare another length than it sends.
class FakeIncomingFile final : public IncomingFile {
  public:
    explicit FakeIncomingFile(std::string bytes) : bytes_(std::move(bytes)), declared_(bytes_.size()) {}

    std::uint64_t length() const override { return declared_; }

    bool read(const std::function<bool(std::string_view piece)>& take) override {
        if (reads++ > 0) return false;
        const std::size_t end = std::min(bytes_.size(), cut_after);
        for (std::size_t at = 0; at < end; at += piece_size) {
            if (!take(std::string_view(bytes_).substr(at, std::min(piece_size, end - at)))) return false;
        }
        return end == bytes_.size();
    }

    FakeIncomingFile& declaring(std::uint64_t length) {
        declared_ = length;
        return *this;
    }

    std::size_t piece_size = 4096;
    std::size_t cut_after = std::string::npos;
    int reads = 0;

  private:
    std::string bytes_;
    std::uint64_t declared_;
};

}  // namespace tarvel
