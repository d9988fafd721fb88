#include "infrastructure/postgres/postgres_user_repository.hpp"

#include <pqxx/nontransaction>

#include "infrastructure/postgres/cloud_call.hpp"

namespace tarvel {
namespace {

std::string user_query(std::string_view condition) {
    return "SELECT " + std::string(CLOUD_USER_COLUMNS) + " FROM users " + std::string(condition);
}

// One statement with its one parameter on a connection of its own.
template <class Parameter>
Result<pqxx::result> read_cloud(CloudDatabase& database, const std::string& statement,
                                const Parameter& parameter) {
    auto cloud = TRY(database.cloud_connection());
    return cloud_call([&] {
        pqxx::nontransaction reading(cloud.connection());
        return reading.exec_params(statement, parameter);
    });
}

Result<std::optional<User>> optional_user(const pqxx::result& rows) {
    const auto row = TRY(at_most_one_row(rows));
    if (!row) return std::optional<User>{};
    return TRY(user_from_row(*row));
}

}  // namespace

Result<User> user_from_row(const CloudRow& row) {
    const std::string role = TRY(row.text(4));
    const auto parsed = parse_role(role);
    if (!parsed) return std::unexpected(AppError::internal("rol desconocido: " + role));
    User user;
    user.id = TRY(row.int64(0));
    user.business_id = TRY(row.optional_text(1));
    user.username = TRY(row.text(2));
    user.display_name = TRY(row.text(3));
    user.role = *parsed;
    user.password_hash = TRY(row.text(5));
    user.active = TRY(row.boolean(6));
    user.google_sub = TRY(row.optional_text(7));
    return user;
}

Result<std::optional<User>> PostgresUserRepository::find_cloud_user_by_username(std::string_view username) {
    return optional_user(
        TRY(read_cloud(*database_, user_query("WHERE username = $1"), std::string(username))));
}

Result<std::optional<User>> PostgresUserRepository::find_cloud_user_by_id(std::int64_t id) {
    return optional_user(TRY(read_cloud(*database_, user_query("WHERE id = $1"), id)));
}

Result<std::vector<User>> PostgresUserRepository::list_cloud_users_by_business(std::string_view business_id) {
    const auto rows = TRY(read_cloud(*database_, user_query("WHERE business_id = $1 ORDER BY username"),
                                     std::string(business_id)));
    std::vector<User> users;
    users.reserve(rows.size());
    for (const auto& row : rows) users.push_back(TRY(user_from_row(CloudRow(row))));
    return users;
}

Result<std::optional<Business>> PostgresUserRepository::get_cloud_business(std::string_view business_id) {
    const auto rows =
        TRY(read_cloud(*database_,
                       "SELECT id, name, tax_id, address, phone, receipt_footer, tax_enabled, active "
                       "FROM businesses WHERE id = $1",
                       std::string(business_id)));
    const auto row = TRY(at_most_one_row(rows));
    if (!row) return std::optional<Business>{};
    Business business;
    business.id = TRY(row->text(0));
    business.name = TRY(row->text(1));
    business.tax_id = TRY(row->text(2));
    business.address = TRY(row->text(3));
    business.phone = TRY(row->text(4));
    business.receipt_footer = TRY(row->text(5));
    business.tax_enabled = TRY(row->boolean(6));
    business.active = TRY(row->boolean(7));
    return business;
}

}  // namespace tarvel
