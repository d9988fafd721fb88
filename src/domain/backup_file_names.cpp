#include "domain/backup_file_names.hpp"

#include <algorithm>
#include <ctime>
#include <optional>
#include <utility>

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

namespace {

// A numbered safety copy's second, as its plain name, and its number; nothing for any other name. The
// stamp must be one this program writes, so that "-<digits>" is never read out of a stamp itself.
std::optional<std::pair<std::string, std::uint64_t>> numbered_safety_copy(std::string_view name) {
    if (!name.starts_with(SAFETY_COPY_PREFIX) || !name.ends_with(BACKUP_SUFFIX)) return std::nullopt;
    const std::string_view middle = name.substr(
        SAFETY_COPY_PREFIX.size(), name.size() - SAFETY_COPY_PREFIX.size() - BACKUP_SUFFIX.size());
    const auto dash = middle.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view stamp = middle.substr(0, dash);
    const std::string_view digits = middle.substr(dash + 1);
    // From 2, without a leading zero: the plain name is the first of its second.
    if (digits.empty() || digits.size() > 18 || digits.front() == '0') return std::nullopt;
    std::uint64_t number = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    if (number < 2) return std::nullopt;
    const std::string plain_dated =
        std::string(BACKUP_PREFIX) + std::string(stamp) + std::string(BACKUP_SUFFIX);
    if (!carries_copy_stamp(plain_dated)) return std::nullopt;
    return std::pair(std::string(SAFETY_COPY_PREFIX) + std::string(stamp) + std::string(BACKUP_SUFFIX),
                     number);
}

// Where a name stands in the listing: its second's plain name and its number there, 1 for the plain name
// and for any name that is no numbered safety copy.
std::pair<std::string, std::uint64_t> listing_place(std::string_view name) {
    if (auto numbered = numbered_safety_copy(name)) return std::move(*numbered);
    return {std::string(name), 1};
}

}  // namespace

std::string safety_copy_name(std::int64_t epoch_ms, const std::vector<std::string>& taken) {
    const std::string plain =
        std::string(SAFETY_COPY_PREFIX) + backup_stamp(epoch_ms) + std::string(BACKUP_SUFFIX);
    std::uint64_t highest = 0;
    for (const auto& name : taken) {
        const auto [second, number] = listing_place(name);
        if (second == plain) highest = std::max(highest, number);
    }
    const auto numbered = [&](std::uint64_t number) {
        return number == 1 ? plain
                           : plain.substr(0, plain.size() - BACKUP_SUFFIX.size()) + "-" +
                                 std::to_string(number) + std::string(BACKUP_SUFFIX);
    };
    // Past any name already there too: a stamp of a clock beyond the years the stamp can write is not
    // read back as a second's plain name.
    std::uint64_t number = highest + 1;
    while (std::find(taken.begin(), taken.end(), numbered(number)) != taken.end()) ++number;
    return numbered(number);
}

std::string pending_safety_copy_name(std::string_view safety_copy_name) {
    return std::string(PENDING_SAFETY_COPY_PREFIX) + std::string(safety_copy_name);
}

bool listed_before(std::string_view a, std::string_view b) {
    return listing_place(a) > listing_place(b);
}

bool counts_as_backup(std::string_view name) {
    return name.starts_with(BACKUP_PREFIX) && name.ends_with(BACKUP_SUFFIX) && is_well_formed_utf8(name);
}

bool is_safety_copy(std::string_view name) {
    return counts_as_backup(name) && name.starts_with(SAFETY_COPY_PREFIX);
}

bool names_a_safety_copy(std::string_view name) {
    return is_safety_copy(name) && name.find('/') == std::string_view::npos;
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
