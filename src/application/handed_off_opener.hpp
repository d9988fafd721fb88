#pragma once

#include <memory>

#include "application/desktop_hand_off.hpp"
#include "application/ports/opener.hpp"

namespace tarvel {

// Shows a folder through the desktop's hand-off: the desktop's opener runs on the desktop's lane, and the
// answer comes within the hand-off's limit, the desktop's silence being its Spanish reason.
class HandedOffOpener final : public Opener {
  public:
    HandedOffOpener(std::shared_ptr<Opener> desktop_opener, std::shared_ptr<DesktopHandOff> hand_off)
        : opener_(std::move(desktop_opener)), hand_off_(std::move(hand_off)) {}

    std::expected<void, std::string> open_folder(const std::string& path) override {
        auto answer = hand_off_->run([opener = opener_, path] { return opener->open_folder(path); });
        if (!answer) return std::unexpected(std::string(DESKTOP_NO_ANSWER));
        return std::move(*answer);
    }

  private:
    const std::shared_ptr<Opener> opener_;
    const std::shared_ptr<DesktopHandOff> hand_off_;
};

}  // namespace tarvel
