#pragma once

#include "application/ports/opener.hpp"

namespace tarvel {

// Opens the folder's file:// address with GIO's default handler for it (the desktop's file manager).
// GIO's reasons for a failure go to the log; the answer names the cause in Spanish.
class GioOpener final : public Opener {
  public:
    std::expected<void, std::string> open_folder(const std::string& path) override;
};

}  // namespace tarvel
