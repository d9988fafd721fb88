/*
 * Implements the updater over HTTPS. check_update fetches and decodes the release manifest and,
 * when its version is newer than the running one, keeps that release and its installer in held_.
 * download_update fetches that installer and stores its bytes only after the minisign check
 * passes. install_update takes the held release out, checks the bytes again, requires an ELF
 * program, replaces the program file and restarts. The calls must come in that order; held_ is
 * their only shared state, touched under mutex_ while network work runs without it.
 */
#include "infrastructure/updater/release_updater.hpp"

#include "infrastructure/http/web_address.hpp"
#include "infrastructure/updater/executable_replacement.hpp"
#include "infrastructure/updater/minisign_signature.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;

AppError updater_error(std::string_view text) {
    return AppError::internal("updater: " + std::string(text));
}

// Any 2xx counts as success; a 204 passes here and check_update reads it as no release.
bool is_success(int status) {
    return status >= 200 && status < 300;
}

// Every Linux program starts with ELF's magic bytes, an AppImage as well; anything else would leave the
// shop with a program that cannot start.
bool is_linux_program(std::string_view bytes) {
    return bytes.starts_with(
        "\x7f"
        "ELF");
}

const char* processor_name() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#else
    return "unknown";
#endif
}

}  // namespace

// Only an AppImage gets two keys, with the AppImage key first so installer_for prefers it; any
// other packaging asks for the plain key alone, e.g. "linux-aarch64" on a 64-bit ARM build, and an
// unrecognized processor gives "linux-unknown".
std::vector<std::string> release_platform_keys(Packaging packaging) {
    const std::string platform = std::string("linux-") + processor_name();
    if (packaging == Packaging::AppImage) return {platform + "-appimage", platform};
    return {platform};
}

// The manifest is small: a reply over 1024 * 1024 = 1,048,576 bytes, or one taking over 60 s in
// all, fails the check.
HttpLimits ReleaseUpdaterSettings::default_manifest_limits() {
    return HttpLimits{.connect_timeout = 10s,
                      .total_timeout = 60s,
                      .max_reply_bytes = 1024 * 1024,
                      .low_speed_bytes = 1024,
                      .low_speed_time = 30s};
}

// The installer gets up to 512 * 1024 * 1024 = 536,870,912 bytes and two hours in all, with a 60 s
// low-speed window instead of the manifest's 30 s.
HttpLimits ReleaseUpdaterSettings::default_installer_limits() {
    return HttpLimits{.connect_timeout = 10s,
                      .total_timeout = 2h,
                      .max_reply_bytes = 512 * 1024 * 1024,
                      .low_speed_bytes = 1024,
                      .low_speed_time = 60s};
}

ReleaseUpdater::ReleaseUpdater(ReleaseUpdaterSettings settings, std::shared_ptr<HttpClient> http,
                               std::shared_ptr<Restarter> restarter)
    : settings_(std::move(settings)), http_(std::move(http)), restarter_(std::move(restarter)) {}

// Refuses any non-https address before sending and lets the client follow only https redirects;
// transport failures and non-2xx statuses both become errors that name the address.
Result<HttpResponse> ReleaseUpdater::fetch(const std::string& url, const char* accept,
                                           const HttpLimits& limits) const {
    if (!is_https_address(url)) return std::unexpected(updater_error("solo se descarga por https: " + url));
    auto reply = http_->send(HttpRequest{.method = "GET",
                                         .url = url,
                                         .headers = {{"Accept", accept}},
                                         .limits = limits,
                                         .ca_bundle = settings_.ca_bundle,
                                         .redirects = Redirects::FollowHttps});
    if (!reply)
        return std::unexpected(
            updater_error("no se pudo descargar " + url + ": " + reply.error().description));
    if (!is_success(reply->status)) {
        return std::unexpected(updater_error(url + " respondió " + std::to_string(reply->status)));
    }
    return std::move(*reply);
}

Result<void> ReleaseUpdater::verify(const HeldRelease& release, std::string_view bytes) const {
    const auto verified = verify_signed_release({bytes, release.installer.signature, release.update.version},
                                                settings_.public_key);
    if (!verified) return std::unexpected(updater_error(verified.error()));
    return {};
}

Result<std::optional<AvailableUpdate>> ReleaseUpdater::check_update() {
    const auto running = parse_semantic_version(settings_.current_version);
    if (!running) return std::unexpected(updater_error("la versión en uso no es una versión semántica"));
    const HttpResponse reply = TRY(fetch(settings_.endpoint, "application/json", settings_.manifest_limits));

    // A 204 reply means no manifest; any other 2xx body must decode, and a decode failure is an
    // error rather than no update.
    const auto manifest =
        reply.status == 204 ? std::nullopt : std::optional(decode_release_manifest(reply.body));
    if (manifest && !*manifest) return std::unexpected(updater_error(manifest->error()));
    // No release, or one not newer than the running version (manifest 1.4.0 while running 1.4.0),
    // clears what was held, so a later download or install finds nothing.
    if (!manifest || (*manifest)->version <= *running) {
        std::lock_guard lock(mutex_);
        held_.reset();
        return std::nullopt;
    }

    const auto installer = installer_for(**manifest, settings_.platform_keys);
    if (!installer) {
        return std::unexpected(
            updater_error("el manifiesto no trae la plataforma " + settings_.platform_keys.front()));
    }
    AvailableUpdate found{(*manifest)->version.text(), (*manifest)->notes};
    std::lock_guard lock(mutex_);
    // Seeing the same version again keeps the held release, so bytes already downloaded and
    // verified survive a repeated check; a different version replaces it and drops the bytes.
    if (!held_ || held_->update.version != found.version)
        held_ = HeldRelease{found, *installer, std::nullopt};
    return found;
}

Result<void> ReleaseUpdater::download_update() {
    HeldRelease release;
    {
        std::lock_guard lock(mutex_);
        if (!held_) return std::unexpected(updater_error("no hay una versión consultada"));
        if (held_->bytes) return {};
        release = *held_;
    }
    HttpResponse reply =
        TRY(fetch(release.installer.url, "application/octet-stream", settings_.installer_limits));
    TRY_VOID(verify(release, reply.body));

    std::lock_guard lock(mutex_);
    // A check during the download may have replaced or cleared held_; the bytes are stored only if
    // that same version is still held, otherwise they are dropped.
    if (held_ && held_->update.version == release.update.version) held_->bytes = std::move(reply.body);
    return {};
}

Result<void> ReleaseUpdater::install_update() {
    // Taking the release out under the lock leaves held_ empty whatever follows, so a failed
    // install needs a new check and download.
    std::optional<HeldRelease> release;
    {
        std::lock_guard lock(mutex_);
        release.swap(held_);
    }
    if (!release || !release->bytes) return std::unexpected(updater_error("no hay una versión descargada"));
    TRY_VOID(verify(*release, *release->bytes));
    if (!is_linux_program(*release->bytes)) {
        return std::unexpected(updater_error("lo descargado no es un programa de Linux"));
    }
    if (const auto replaced = replace_executable(settings_.install_target, *release->bytes); !replaced) {
        return std::unexpected(updater_error(replaced.error()));
    }
    restarter_->restart();
    return {};
}

}  // namespace tarvel
