// tarvel-seed: fills a data folder's "pos.db" with a business and its users, for browser tests and
// demonstrations. It goes through the program's own database code, so the file has the same schema.
//
//   tarvel-seed --data-dir DIR --business NAME --user USERNAME:ROLE:PASSWORD[:DISPLAY] ...
//
// A second run over the same folder updates the same business and users.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/data_folder.hpp"
#include "domain/user.hpp"
#include "infrastructure/argon2/argon2_password_hasher.hpp"
#include "infrastructure/platform/system_clock.hpp"
#include "infrastructure/platform/uuid_v7_id_generator.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/sqlite_business_repository.hpp"
#include "infrastructure/sqlite/sqlite_terminal_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"

namespace tarvel {
namespace {

// One --user argument after parsing: the username is already normalized, the password is still
// plain text, and display_name is never empty.
struct SeedUser {
    std::string username;
    Role role;
    std::string password;
    std::string display_name;
};

// Everything one run needs; users may be empty, in which case only the business and terminal are
// written.
struct SeedRequest {
    std::filesystem::path data_dir;
    std::string business_name;
    std::vector<SeedUser> users;
};

constexpr std::string_view USAGE =
    "uso: tarvel-seed --data-dir DIR --business NOMBRE --user USUARIO:ROL:CLAVE[:NOMBRE_VISIBLE] ...";

// Splits only the first three fields, so "ana:admin:pw:Ana: caja" gives username "ana", role
// "admin", password "pw" and display "Ana: caja"; "ana:admin" has two parts and is rejected.
std::optional<SeedUser> parse_user(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The display name may hold colons of its own, so only the first three separate fields.
    for (int field = 0; field < 3; ++field) {
        const std::size_t colon = text.find(':', start);
        if (colon == std::string::npos) {
            parts.push_back(text.substr(start));
            start = std::string::npos;
            break;
        }
        parts.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    if (parts.size() < 3) return std::nullopt;
    // With exactly three fields, start is npos and the display falls back to the username as
    // typed, before normalize_username; an empty fourth field, as in "ana:admin:pw:", falls back
    // the same way in the return.
    const std::string display = start == std::string::npos ? parts[0] : text.substr(start);
    const auto role = parse_role(parts[1]);
    const std::string username = normalize_username(parts[0]);
    // Rejects an unknown role, a username that normalizes to empty, and an empty password.
    if (!role || username.empty() || parts[2].empty()) return std::nullopt;
    return SeedUser{username, *role, parts[2], display.empty() ? parts[0] : display};
}

std::optional<SeedRequest> parse_arguments(int argc, char** argv) {
    SeedRequest request;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Every flag takes exactly one value, so a trailing flag with no value, or any unknown
        // flag, makes the whole command line invalid.
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (flag == "--data-dir") {
            // Repeating --data-dir or --business keeps the last value, while each --user adds
            // another user.
            request.data_dir = value;
        } else if (flag == "--business") {
            request.business_name = value;
        } else if (flag == "--user") {
            auto user = parse_user(value);
            if (!user) {
                std::cerr << "usuario inválido: " << value << "\n";
                return std::nullopt;
            }
            request.users.push_back(std::move(*user));
        } else {
            return std::nullopt;
        }
    }
    if (request.data_dir.empty() || request.business_name.empty()) return std::nullopt;
    return request;
}

Result<void> seed(const SeedRequest& request) {
    std::error_code error;
    // Succeeds when the folder already exists; only a real failure to create it stops the run.
    std::filesystem::create_directories(request.data_dir, error);
    if (error) return std::unexpected(AppError::internal("no se pudo crear la carpeta: " + error.message()));

    auto database = TRY(open_local_database(request.data_dir));
    SystemClock clock;
    UuidV7IdGenerator ids;
    SqliteTerminalRepository terminals(database);
    SqliteBusinessRepository businesses(database);
    SqliteUserRepository users(database);

    const Terminal terminal = TRY(terminals.ensure_terminal(ids.new_id(), clock.now_ms()));
    const auto stored = TRY(businesses.get_business());
    Business business;
    // A stored business keeps its id and other settings, so a second run only renames it; a first
    // run takes the id the terminal is already bound to, or a fresh one.
    if (stored) {
        business = *stored;
    } else {
        business.id = terminal.business_id.value_or(ids.new_id());
        business.tax_enabled = false;
        business.active = true;
    }
    business.name = request.business_name;
    TRY_VOID(businesses.save_business(business, clock.now_ms()));
    // Binding happens after the save, so the business row exists; a terminal already bound to a
    // different id ends the run with an error.
    const auto bound_to = TRY(terminals.assign_business(business.id, clock.now_ms()));
    if (bound_to && *bound_to != business.id) {
        return std::unexpected(AppError::internal("el equipo ya pertenece a otro negocio: " + *bound_to));
    }

    const auto hasher = TRY(Argon2PasswordHasher::create());
    for (const SeedUser& seed_user : request.users) {
        const auto existing = TRY(users.find_user_by_username(seed_user.username));
        std::int64_t id = 0;
        // A known username keeps its id, so reruns overwrite that user; otherwise the new id is
        // one past the last listed id, e.g. ids 1, 2, 5 give 6, and an empty list gives 1.
        if (existing) {
            id = existing->id;
        } else {
            const auto taken = TRY(users.list_user_ids());
            id = taken.empty() ? 1 : taken.back() + 1;
        }
        // The password is hashed again on every run, while google_sub is carried over from an
        // existing user so a rerun keeps that link.
        User user{id,
                  business.id,
                  seed_user.username,
                  seed_user.display_name,
                  seed_user.role,
                  TRY(hasher->hash_password(seed_user.password)),
                  true,
                  existing ? existing->google_sub : std::nullopt};
        TRY_VOID(users.save_user(user));
        std::cout << "usuario " << user.username << " (" << role_text(user.role) << ") id " << user.id << "\n";
    }
    std::cout << "negocio " << business.name << " id " << business.id << ", equipo " << terminal.terminal_id << "\n";
    return {};
}

}  // namespace
}  // namespace tarvel

int main(int argc, char** argv) {
    // Called before anything is created, so the folder and database made below are covered by it.
    tarvel::make_new_files_private();
    const auto request = tarvel::parse_arguments(argc, argv);
    if (!request) {
        std::cerr << tarvel::USAGE << "\n";
        // Status 2 means the command line was unusable; status 1 below means seeding itself
        // failed.
        return 2;
    }
    if (auto seeded = tarvel::seed(*request); !seeded) {
        std::cerr << "tarvel-seed: " << seeded.error().debug_string() << "\n";
        return 1;
    }
    return 0;
}
