#include "domain/backup_file_names.hpp"

#include <ctime>

#include "domain/unicode_text.hpp"

namespace tarvel {

std::string backup_stamp(std::int64_t epoch_ms) {
    // Floor, so the last millisecond before a second still belongs to that second.
    std::int64_t seconds = epoch_ms / 1000;
    if (epoch_ms % 1000 < 0) --seconds;
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&time, &local) != nullptr) {
        const long long year = static_cast<long long>(local.tm_year) + 1900;
        char text[32];
        if (year >= 0 && year <= 9999)
            return std::string(text, std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local));
    }
    return std::to_string(epoch_ms);
}

std::string dated_copy_name(std::int64_t epoch_ms) {
    return std::string(BACKUP_PREFIX) + backup_stamp(epoch_ms) + std::string(BACKUP_SUFFIX);
}

std::string safety_copy_name(std::int64_t epoch_ms) {
    return std::string(SAFETY_COPY_PREFIX) + backup_stamp(epoch_ms) + std::string(BACKUP_SUFFIX);
}

bool counts_as_backup(std::string_view name) {
    return name.starts_with(BACKUP_PREFIX) && name.ends_with(BACKUP_SUFFIX) && is_well_formed_utf8(name);
}

bool is_safety_copy(std::string_view name) {
    return counts_as_backup(name) && name.starts_with(SAFETY_COPY_PREFIX);
}

bool carries_copy_stamp(std::string_view name) {
    if (!name.starts_with(BACKUP_PREFIX) || !name.ends_with(BACKUP_SUFFIX)) return false;
    const std::string_view stamp =
        name.substr(BACKUP_PREFIX.size(), name.size() - BACKUP_PREFIX.size() - BACKUP_SUFFIX.size());
    constexpr std::string_view PATTERN = "00000000-000000";
    if (stamp.size() != PATTERN.size()) return false;
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
        if (PATTERN[i] == '0' ? !digit : stamp[i] != '-') return false;
    }
    return true;
}

}  // namespace tarvel
