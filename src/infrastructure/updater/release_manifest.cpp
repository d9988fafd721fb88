/*
 * Decodes a release manifest from strict JSON. version, or name in its place but never both, must
 * be a semantic version; notes and pub_date are optional strings, and pub_date must be an RFC 3339
 * date-time. The installer is either a top-level url and signature, or a platforms object whose
 * entries each hold such a pair. installer_for then picks one: the top-level installer when
 * platforms is absent, otherwise the entry for the first of the caller's keys that platforms
 * holds.
 */
#include "infrastructure/updater/release_manifest.hpp"

#include "infrastructure/http/strict_json.hpp"
#include "infrastructure/http/web_address.hpp"

namespace tarvel {
namespace {

using nlohmann::json;
using Failure = std::unexpected<std::string>;

// Answers false when the text is too short, so callers can test positions near or past its end
// without a separate bounds check.
bool digits_at(std::string_view text, std::size_t at, std::size_t count) {
    if (text.size() < at + count) return false;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// Callers check the same span with digits_at first. Spans are at most four digits, so the value
// cannot overflow.
int number_at(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

// month must be 1 to 12, which is_rfc3339_date_time checks before calling. Under the Gregorian
// rule, a year divisible by 400 is a leap year and another century year is not.
int days_in_month(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// "2026-01-31T12:00:00Z", "2026-01-31t12:00:00.25+02:00": RFC 3339's date-time.
bool is_rfc3339_date_time(std::string_view text) {
    // The size of at least 20 makes index 19, read next for a fraction or the zone, always exist.
    if (!digits_at(text, 0, 4) || text.size() < 20 || text[4] != '-' || !digits_at(text, 5, 2) ||
        text[7] != '-' || !digits_at(text, 8, 2) || (text[10] != 'T' && text[10] != 't') ||
        !digits_at(text, 11, 2) || text[13] != ':' || !digits_at(text, 14, 2) || text[16] != ':' ||
        !digits_at(text, 17, 2)) {
        return false;
    }
    const int year = number_at(text, 0, 4);
    const int month = number_at(text, 5, 2);
    const int day = number_at(text, 8, 2);
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) ||
        number_at(text, 11, 2) > 23 || number_at(text, 14, 2) > 59 || number_at(text, 17, 2) > 60) {
        return false;
    }
    std::size_t at = 19;
    // An optional fraction needs at least one digit after the dot, so "12:00:00.Z" fails. With
    // "12:00:00.25+02:00" after the date, at moves from 19 to 22.
    if (text[at] == '.') {
        const std::size_t first_digit = ++at;
        while (digits_at(text, at, 1)) ++at;
        if (at == first_digit) return false;
    }
    // Whatever follows the time is the zone, either "Z"/"z" or ±hh:mm with hours up to 23 and
    // minutes up to 59. Anything else, including an empty zone, fails.
    const std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z") return true;
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits_at(zone, 1, 2) &&
           zone[3] == ':' && digits_at(zone, 4, 2) && number_at(zone, 1, 2) <= 23 &&
           number_at(zone, 4, 2) <= 59;
}

// A key that is missing or null reads as absent; any other type than a string is a fault.
std::expected<std::optional<std::string>, std::string> optional_text(const json& object,
                                                                     const std::string& key,
                                                                     std::string_view where) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string())
        return Failure(std::string(where) + ": \"" + key + "\" " + invalid_type(*found, "a string"));
    return found->get<std::string>();
}

std::expected<ReleaseInstaller, std::string> read_installer(const json& object, std::string_view where) {
    // Both url and signature must be present as strings, and url must pass is_absolute_address.
    // The signature text is not examined here.
    if (!object.is_object()) return Failure(std::string(where) + ": " + invalid_type(object, "an object"));
    const auto url = optional_text(object, "url", where);
    if (!url) return Failure(url.error());
    const auto signature = optional_text(object, "signature", where);
    if (!signature) return Failure(signature.error());
    if (!*url || !*signature) return Failure(std::string(where) + ": faltan \"url\" y \"signature\"");
    if (!is_absolute_address(**url))
        return Failure(std::string(where) + ": \"url\" no es una dirección absoluta");
    return ReleaseInstaller{std::move(**url), std::move(**signature)};
}

}  // namespace

std::expected<ReleaseManifest, std::string> decode_release_manifest(std::string_view body) {
    const auto parsed = parse_strict_json(body);
    if (!parsed) return Failure("el manifiesto no es JSON válido: " + parsed.error());
    const json& object = *parsed;
    if (!object.is_object()) return Failure("el manifiesto: " + invalid_type(object, "an object"));

    ReleaseManifest manifest;
    const auto version = optional_text(object, "version", "el manifiesto");
    if (!version) return Failure(version.error());
    const auto name = optional_text(object, "name", "el manifiesto");
    if (!name) return Failure(name.error());
    // version and name stand for the same field. Having both is refused, and having neither is
    // reported as a missing version.
    if (*version && *name) return Failure("el manifiesto trae \"version\" y \"name\"");
    const std::optional<std::string>& version_text = *version ? *version : *name;
    if (!version_text) return Failure("al manifiesto le falta \"version\"");
    const auto parsed_version = parse_semantic_version(*version_text);
    if (!parsed_version) return Failure("la \"version\" del manifiesto no es una versión semántica");
    manifest.version = *parsed_version;

    auto notes = optional_text(object, "notes", "el manifiesto");
    if (!notes) return Failure(notes.error());
    manifest.notes = std::move(*notes);
    const auto published = optional_text(object, "pub_date", "el manifiesto");
    if (!published) return Failure(published.error());
    // pub_date is only validated; the manifest does not store it.
    if (*published && !is_rfc3339_date_time(**published)) {
        return Failure("la \"pub_date\" del manifiesto no es una fecha RFC 3339");
    }

    // A platforms key that is present but null counts as absent, so the top-level installer is
    // read. Any other value that is not an object is an error.
    if (const auto platforms = object.find("platforms"); platforms != object.end() && !platforms->is_null()) {
        if (!platforms->is_object()) {
            return Failure("el manifiesto: \"platforms\" " + invalid_type(*platforms, "an object"));
        }
        // platforms is engaged even when the object is empty, so installer_for then finds nothing
        // rather than using top-level fields, which this branch ignores.
        manifest.platforms.emplace();
        for (const auto& [key, entry] : platforms->items()) {
            // One invalid entry fails the whole manifest.
            auto installer = read_installer(entry, "una plataforma del manifiesto");
            if (!installer) return Failure(installer.error());
            manifest.platforms->emplace(key, std::move(*installer));
        }
    } else {
        auto installer = read_installer(object, "el manifiesto");
        if (!installer) return Failure(installer.error());
        manifest.installer = std::move(*installer);
    }
    return manifest;
}

std::optional<ReleaseInstaller> installer_for(const ReleaseManifest& manifest,
                                              std::span<const std::string> platform_keys) {
    // The keys are tried in the caller's order, and the first one present wins. With keys {"a",
    // "b"} and only "b" in platforms, "b" is returned; with neither present, nothing is.
    if (!manifest.platforms) return manifest.installer;
    for (const std::string& key : platform_keys) {
        if (const auto found = manifest.platforms->find(key); found != manifest.platforms->end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

}  // namespace tarvel
