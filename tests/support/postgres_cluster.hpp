#pragma once

// The throwaway PostgreSQL 15 cluster of the cloud tests, and one database per test in it.
//
// How to use it:
//  - Put the test file in tests/postgres/ (its own test program). CTest then starts one cluster before
//    those tests and stops it after them (the fixture `postgres_cluster` of tests/CMakeLists.txt): initdb
//    as the `postgres` user into a temporary folder, listening only on 127.0.0.1 on a free port, with a
//    random superuser password. The tests find it through TARVEL_POSTGRES_CLUSTER, the folder where the
//    fixture wrote its port and password. A test program run by hand, without that variable, starts a
//    cluster of its own for the process and stops it at exit.
//  - In a test, `testing::PostgresTestDatabase database;` makes an empty database of its own (dropped at
//    the end), so the tests run in parallel. `database.url()` is a connection string to it for the code
//    under test (URL form, password included, sslmode=disable, which the TLS rule allows on loopback);
//    `exec`, `rows` and `value` run set-up statements and checks as the superuser. A harness failure
//    throws std::runtime_error, which fails the test: nothing is ever skipped.

#include <filesystem>
#include <memory>
#include <optional>
#include <pqxx/connection>
#include <string>
#include <vector>

namespace tarvel::testing {

// Where a running cluster listens and how to sign in to it.
struct PostgresCluster {
    int port = 0;
    std::string password;  // of the superuser `postgres`

    // Creates and starts a cluster, recording it in `state_folder` (created when missing).
    static PostgresCluster start(const std::filesystem::path& state_folder);
    // Stops the cluster recorded in `state_folder` and removes its files; nothing recorded is no error.
    static void stop(const std::filesystem::path& state_folder);
    // The cluster of this test run: the one named by TARVEL_POSTGRES_CLUSTER, else one of this process.
    static const PostgresCluster& shared();
};

class PostgresTestDatabase {
  public:
    PostgresTestDatabase();
    PostgresTestDatabase(const PostgresTestDatabase&) = delete;
    PostgresTestDatabase& operator=(const PostgresTestDatabase&) = delete;
    ~PostgresTestDatabase();

    const std::string& name() const { return name_; }
    std::string url() const;

    // Runs statements (a script is fine) as the superuser in this database.
    void exec(const std::string& sql) const;
    // Every row of a query, each column as text or none for NULL.
    std::vector<std::vector<std::optional<std::string>>> rows(const std::string& sql) const;
    // The first column of the first row, "NULL" for NULL; throws when there is no row.
    std::string value(const std::string& sql) const;

  private:
    pqxx::connection& superuser() const;

    std::string name_;
    mutable std::unique_ptr<pqxx::connection> superuser_;  // opened at the first statement
};

}  // namespace tarvel::testing
