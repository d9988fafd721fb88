/*
 * Reads cloud users and businesses, and registers a new business together with its admin user.
 * Each read builds one statement, runs it with one parameter on a connection borrowed from the
 * CloudDatabase for that call, and turns rows into User or Business values through CloudRow's
 * typed getters. A lookup by username, id or business accepts at most one row. Registration runs
 * the duplicate check and both inserts in one transaction on one borrowed connection.
 */
#include "infrastructure/postgres/postgres_user_repository.hpp"

#include <pqxx/nontransaction>
#include <pqxx/transaction>

#include "infrastructure/postgres/cloud_call.hpp"

namespace tarvel {
namespace {

// The condition is appended as SQL text; only fixed literals are passed here, and values travel as
// $1 parameters.
std::string user_query(std::string_view condition) {
    return "SELECT " + std::string(CLOUD_USER_COLUMNS) + " FROM users " + std::string(condition);
}

// One statement with its one parameter on a connection of its own.
template <class Parameter>
Result<pqxx::result> read_cloud(CloudDatabase& database, const std::string& statement,
                                const Parameter& parameter) {
    // Failing to borrow a connection fails the call before any statement is sent.
    auto cloud = TRY(database.cloud_connection());
    return cloud_call(
        [&] {
            pqxx::nontransaction reading(cloud.connection());
            return reading.exec_params(statement, parameter);
        },
        &cloud);
}

Result<std::optional<User>> optional_user(const pqxx::result& rows) {
    // Zero rows give an empty optional and one row a User; an error from at_most_one_row or from
    // reading the row is passed on.
    const auto row = TRY(at_most_one_row(rows));
    if (!row) return std::optional<User>{};
    return TRY(user_from_row(*row));
}

}  // namespace

Result<User> user_from_row(const CloudRow& row) {
    // The role is read and checked first, so an unknown role fails before other columns are read;
    // the indexes follow CLOUD_USER_COLUMNS.
    const std::string role = TRY(row.text(4));
    const auto parsed = parse_role(role);
    if (!parsed) return std::unexpected(AppError::internal("rol desconocido: " + role));
    User user;
    user.id = TRY(row.int64(0));
    // business_id and google_sub may be NULL and come back as empty optionals.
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
    // The first row that fails to read ends the whole list with its error.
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

Result<User> PostgresUserRepository::register_google_account(const BusinessRegistration& registration,
                                                             EpochMillis now) {
    auto cloud = TRY(database_->cloud_connection());
    // The inner TRY passes on what cloud_call reports; the outer one passes on the lambda's own
    // error (duplicate account or wrong row count).
    const pqxx::result stored = TRY(TRY(cloud_call([&]() -> Result<pqxx::result> {
        // Anything that ends this before the commit, an exception included, rolls back both inserts.
        pqxx::work transaction(cloud.connection());
        // A match on either the username or the Google subject counts as an existing account.
        const auto existing = TRY(at_most_one_row(
            transaction.exec_params("SELECT 1 FROM users WHERE username = $1 OR google_sub = $2",
                                    registration.username, registration.google_sub)));
        if (existing) {
            return std::unexpected(
                AppError::validation("Ya existe una cuenta con este correo. Inicia sesión con Google."));
        }
        // $8 fills both created_at and updated_at with `now`.
        transaction.exec_params(
            "INSERT INTO businesses (id, name, tax_id, address, phone, receipt_footer, tax_enabled, created_at, "
            "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $8)",
            registration.business_id, registration.business_name, registration.tax_id, registration.address,
            registration.phone, registration.receipt_footer, registration.tax_enabled, now);
        // RETURNING lists CLOUD_USER_COLUMNS so that `user_from_row` can read the inserted row.
        pqxx::result user = transaction.exec_params(
            "INSERT INTO users (business_id, username, display_name, role, password_hash, google_sub) "
            "VALUES ($1, $2, $3, 'admin', '', $4) RETURNING " +
                std::string(CLOUD_USER_COLUMNS),
            registration.business_id, registration.username, registration.display_name,
            registration.google_sub);
        (void)TRY(exactly_one_row(user));
        // Committed only after the user insert returned exactly one row.
        transaction.commit();
        return user;
    }, &cloud)));
    // The row count is checked again on the committed result, outside the transaction.
    return user_from_row(TRY(exactly_one_row(stored)));
}

}  // namespace tarvel
