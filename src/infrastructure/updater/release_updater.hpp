#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "application/ports/http_client.hpp"
#include "application/ports/restarter.hpp"
#include "application/ports/updater.hpp"
#include "infrastructure/platform/program_file.hpp"
#include "infrastructure/updater/release_manifest.hpp"

namespace tarvel {

// The manifest's platform keys for this machine, preferred first: "linux-x86_64-appimage" (for an
// AppImage only), then "linux-x86_64".
std::vector<std::string> release_platform_keys(Packaging packaging);

struct ReleaseUpdaterSettings {
    std::string endpoint;    // the https address of the manifest, ending in "/latest.json"
    std::string public_key;  // Base64 of the minisign public-key file that signs releases
    std::string current_version;
    std::vector<std::string> platform_keys;
    std::filesystem::path install_target;            // the program file that an install replaces
    std::optional<std::filesystem::path> ca_bundle;  // none: the system's certificate authorities
    // A stalled server gives up on these instead of holding the update check for ever.
    HttpLimits manifest_limits = default_manifest_limits();
    HttpLimits installer_limits = default_installer_limits();

    static HttpLimits default_manifest_limits();
    static HttpLimits default_installer_limits();
};

// Finds the newest release in the update endpoint's manifest, downloads its program and checks the
// signature, and installs it by replacing the program file and restarting. It keeps the release found
// last, and its verified bytes, between calls. Every error is Internal with a detail "updater: …".
class ReleaseUpdater final : public Updater {
  public:
    ReleaseUpdater(ReleaseUpdaterSettings settings, std::shared_ptr<HttpClient> http,
                   std::shared_ptr<Restarter> restarter);

    Result<std::optional<AvailableUpdate>> check_update() override;
    Result<void> download_update() override;
    Result<void> install_update() override;

  private:
    struct HeldRelease {
        AvailableUpdate update;
        ReleaseInstaller installer;
        std::optional<std::string> bytes;  // downloaded and verified for exactly `update.version`
    };

    Result<HttpResponse> fetch(const std::string& url, const char* accept, const HttpLimits& limits) const;
    Result<void> verify(const HeldRelease& release, std::string_view bytes) const;

    ReleaseUpdaterSettings settings_;
    std::shared_ptr<HttpClient> http_;
    std::shared_ptr<Restarter> restarter_;
    std::mutex mutex_;  // guards held_ only; never held across network work, checks or the install
    std::optional<HeldRelease> held_;
};

}  // namespace tarvel
