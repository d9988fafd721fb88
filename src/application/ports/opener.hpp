#pragma once

#include <expected>
#include <string>

namespace tarvel {

// Shows a folder of this computer with the system's default handler (its file manager).
class Opener {
  public:
    virtual ~Opener() = default;
    // Answers the reason in Spanish when the folder could not be shown.
    virtual std::expected<void, std::string> open_folder(const std::string& path) = 0;
};

}  // namespace tarvel
