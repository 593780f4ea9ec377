// Fixtures for the client database tests: a settings database and a history database opened on
// fresh files in a private folder, the sqlite3 shell on those files, and a child process that
// runs as the unprivileged user.
// Each fixture belongs to one test; it closes the process-wide wrappers when the test ends.
// Not thread-safe; used on the test's main thread.
#pragma once

#include "clientdb/history_db.h"
#include "clientdb/system_db.h"

#include "support/sqlite_shell.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <functional>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace clientdbtest {

// Output of the sqlite3 shell on db; the shell must succeed.
inline std::string shell(const std::string& db, const std::string& sql) {
    int status = -1;
    std::string out = testsupport::sqliteShell(db, sql, &status);
    EXPECT_EQ(status, 0) << "sqlite3 failed on: " << sql;
    return out;
}

// A settings database on a fresh file, open for the whole test.
class SystemDBTest : public testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("sys.sqlite");

    void SetUp() override { ASSERT_EQ(SystemDB::initialize(path), 0); }
    void TearDown() override { SystemDB::destroy(); }

    std::string query(const std::string& sql) { return shell(path, sql); }
};

// A history database on a fresh file, open for the whole test.
class HistoryDBTest : public testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("history.sqlite");

    void SetUp() override { ASSERT_EQ(HistoryDB::initialize(path), 0); }
    void TearDown() override { HistoryDB::destroy(); }

    std::string query(const std::string& sql) { return shell(path, sql); }
};

} // namespace clientdbtest
