// Accessors racing with close and reopen: the open check and the statement run under the same
// mutex, so no thread ever uses a connection that another thread is closing.
#include "client_db_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(ClientDBConcurrency, AccessorsRacingWithDestroyAndInitializeNeverUseAClosedConnection) {
    TempDir dir;
    const std::string sys = dir.file("sys.sqlite");
    const std::string history = dir.file("history.sqlite");
    ASSERT_EQ(SystemDB::initialize(sys), 0);
    ASSERT_EQ(HistoryDB::initialize(history), 0);
    SessionInfo s;
    s.sync_folder = "/home/u/Docs";
    s.attribute = SessionInfo::kEnabled;
    ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            while (!stop.load()) {
                int ok = 0;
                SessionInfo read;
                ok += SystemDB::getSessionInfoBySessionID(s.session_id, read) == 0;
                ok += SystemDB::setSessionStatus(s.session_id, t) == 0;
                PathInfo info;
                ok += SystemDB::getPathInfoByPath("/home/u/Docs/a", info) == 0;
                HistoryDB::HistoryFileEntry e;
                e.path = "/home/u/Docs/t" + std::to_string(t);
                ok += HistoryDB::updateFileEntry(e) == 0;
                successes += ok;
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        SystemDB::destroy();
        HistoryDB::destroy();
        std::this_thread::yield();
        ASSERT_EQ(SystemDB::initialize(sys), 0);
        ASSERT_EQ(HistoryDB::initialize(history), 0);
    }
    // Let the callers see the open database at least once more before stopping them.
    const int seen = successes.load();
    while (successes.load() == seen) {
        std::this_thread::yield();
    }
    stop = true;
    for (std::thread& th : threads) {
        th.join();
    }
    SystemDB::destroy();
    HistoryDB::destroy();
    EXPECT_EQ(clientdbtest::shell(sys, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(clientdbtest::shell(history, "PRAGMA integrity_check;"), "ok\n");
}

} // namespace
