// The stores the engine's tests run on: the .DAT files of a temporary
// directory, or a schema of its own in the test database server.
#pragma once

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "record/record.h"
#include "gtest/gtest.h"

namespace brinmore::testing {

enum class Backend { kSqlite, kPostgres };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "Sqlite" : "Postgres";
}

// The connection string of the server the tests may use: BRINMORE_TEST_DATABASE,
// else the one the test run's own server wrote down; empty without either.
inline std::string TestDatabase() {
  if (const char* env = std::getenv("BRINMORE_TEST_DATABASE"); env != nullptr && *env != '\0') return env;
#ifdef BRINMORE_TEST_DATABASE_FILE
  std::ifstream in(BRINMORE_TEST_DATABASE_FILE);
  std::string line;
  if (std::getline(in, line)) return line;
#endif
  return {};
}

inline constexpr const char* kNoServer =
    "no PostgreSQL server for the tests: install PostgreSQL (the test run then starts its own) or set "
    "BRINMORE_TEST_DATABASE";

// Runs one statement on the test database; false when it fails.
inline bool RunOnTestDatabase(const std::string& sql) {
  const char* keys[] = {"dbname", nullptr};
  const std::string conninfo = TestDatabase();
  const char* values[] = {conninfo.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  bool ok = PQstatus(conn) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(conn, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
  }
  PQfinish(conn);
  return ok;
}

// A store for one test: on the database, a fresh schema, dropped at the end.
class TestStore {
 public:
  TestStore(Backend backend, std::filesystem::path directory) {
    store_.directory = std::move(directory);
    if (backend != Backend::kPostgres) return;
    store_.database = TestDatabase();
    if (store_.database.empty()) return;
    static std::atomic<int> serial{0};
    std::random_device random;
    store_.schema = "test_" + std::to_string(getpid()) + "_" + std::to_string(++serial) + "_" +
                    std::to_string(random() % 100000);
  }
  ~TestStore() {
    if (!store_.schema.empty()) RunOnTestDatabase("DROP SCHEMA IF EXISTS \"" + store_.schema + "\" CASCADE");
  }
  TestStore(const TestStore&) = delete;
  TestStore& operator=(const TestStore&) = delete;

  // False for a database store without a server to run on.
  bool usable(Backend backend) const { return backend == Backend::kSqlite || store_.is_database(); }
  const record::Store& store() const { return store_; }

 private:
  record::Store store_;
};

}  // namespace brinmore::testing
