#pragma once

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "domain/semantic_version.hpp"

namespace tarvel {

// Where a release's installer is and the Base64 of its minisign signature file.
struct ReleaseInstaller {
    std::string url;
    std::string signature;
};

// The JSON object that the update endpoint answers: "version" (or "name"), optional "notes" and
// "pub_date", and either "platforms" (platform key → installer) or one top-level "url" and "signature".
struct ReleaseManifest {
    SemanticVersion version;
    std::optional<std::string> notes;
    std::optional<std::map<std::string, ReleaseInstaller>> platforms;
    std::optional<ReleaseInstaller> installer;  // the top-level one, read only when there are no platforms
};

// Reads a manifest strictly; the error text names the fault, never bytes of the reply.
std::expected<ReleaseManifest, std::string> decode_release_manifest(std::string_view body);

// The installer of the first platform key that the manifest lists, or its top-level installer when it
// lists no platforms; nothing when none of the keys is there.
std::optional<ReleaseInstaller> installer_for(const ReleaseManifest& manifest,
                                              std::span<const std::string> platform_keys);

}  // namespace tarvel
