// The checkpointer on real WAL database files: checkpoints come from its thread while commits
// go on, a commit checkpoints itself once the log passes the inline bound (whether the thread
// works or cannot open the file; with the bounds given and the default ones), and stop() gives
// the connection SQLite's own checkpoints back. Every row
// committed is there for a fresh connection whatever ran the checkpoints.
#include "core/wal_checkpointer.h"

#include "core/sql_db.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <memory>
#include <string>

namespace {

constexpr int kPage = 4096;
constexpr int kFrameBytes = kPage + 24; // a log frame: its header and one page
constexpr int kWalHeader = 32;

class WalCheckpointerTest : public ::testing::Test {
protected:
    void SetUp() override { db = open(path()); }
    void TearDown() override {
        if (db != nullptr) {
            sqlite3_close(db);
        }
    }

    std::string path() const { return dir.file("t.sqlite"); }

    static sqlite3* open(const std::string& file) {
        sqlite3* handle = nullptr;
        std::string message;
        EXPECT_EQ(sqldb::openPrivateDatabase(file, 5000, &handle, message), SQLITE_OK) << message;
        EXPECT_EQ(sqldb::execScript(handle,
                                    "PRAGMA page_size = 4096; PRAGMA journal_mode = WAL; "
                                    "PRAGMA synchronous = NORMAL; CREATE TABLE IF NOT EXISTS t "
                                    "(n INTEGER PRIMARY KEY, pad BLOB NOT NULL);",
                                    message),
                  SQLITE_OK)
            << message;
        return handle;
    }

    // Commits rows one by one, each with a page of its own (a new leaf page per row).
    void commitRows(int from, int count) {
        for (int n = from; n < from + count; ++n) {
            sqldb::SqlStatement st(db, "INSERT INTO t (n, pad) VALUES (?1, zeroblob(3000));",
                                   {static_cast<int64_t>(n)});
            ASSERT_EQ(st.step(), SQLITE_DONE) << st.message();
        }
    }

    // The frames the log holds (while a reader pins it, every frame written since it began).
    int64_t walFrames() const {
        const int64_t bytes = walBytes();
        return bytes > kWalHeader ? (bytes - kWalHeader) / kFrameBytes : 0;
    }

    int64_t walBytes() const {
        struct stat st {};
        return ::stat((path() + "-wal").c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    }

    // The rows a fresh connection sees.
    int64_t rowsSeenAfresh() const {
        sqlite3* other = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        int64_t n = -1;
        {
            sqldb::SqlStatement st(other, "SELECT COUNT(*) FROM t;");
            EXPECT_EQ(st.step(), SQLITE_ROW) << st.message();
            n = st.int64(0);
        }
        sqlite3_close(other);
        return n;
    }

    TempDir dir;
    sqlite3* db = nullptr;
};

} // namespace

// Past the background bound the thread checkpoints; the committing connection never does, and
// after each pause in the commits the log is reused from its start instead of growing.
TEST_F(WalCheckpointerTest, CheckpointsComeFromTheThreadWhileCommitsGoOn) {
    WalCheckpointer checkpointer(50, 100000);
    ASSERT_EQ(checkpointer.attach(db, path(), "wal_test"), 0);
    for (int round = 0; round < 10; ++round) {
        ASSERT_NO_FATAL_FAILURE(commitRows(round * 100, 100));
        // A pause in the commits: the checkpoint after the last one copies all of the log.
        checkpointer.drain();
    }
    EXPECT_GT(checkpointer.backgroundRuns(), 0u);
    EXPECT_EQ(checkpointer.inlineRuns(), 0u);
    // A thousand rows, each at least a frame, never made the log a thousand frames long.
    EXPECT_LT(walBytes(), kWalHeader + 600 * kFrameBytes) << walBytes();
    EXPECT_EQ(rowsSeenAfresh(), 1000);
    checkpointer.stop();
    checkpointer.stop(); // idempotent
}

// The thread cannot open the file (it names nothing): commits past the inline bound checkpoint
// themselves, so the log stays bounded and nothing is lost.
TEST_F(WalCheckpointerTest, ACommitPastTheInlineBoundCheckpointsItself) {
    WalCheckpointer checkpointer(20, 200);
    ASSERT_EQ(checkpointer.attach(db, dir.file("missing.sqlite"), "wal_test"), 0);
    ASSERT_NO_FATAL_FAILURE(commitRows(0, 1000));
    EXPECT_GT(checkpointer.inlineRuns(), 0u);
    EXPECT_EQ(checkpointer.backgroundRuns(), 0u);
    EXPECT_LT(walBytes(), kWalHeader + 300 * kFrameBytes) << walBytes();
    EXPECT_EQ(rowsSeenAfresh(), 1000);
}

// Stopped, the connection checkpoints as SQLite does by itself (the thread is gone and the
// hook with it); attached again, the thread takes over once more.
TEST_F(WalCheckpointerTest, StopGivesTheConnectionItsOwnCheckpointsBack) {
    WalCheckpointer checkpointer(50, 100000);
    ASSERT_EQ(checkpointer.attach(db, path(), "wal_test"), 0);
    EXPECT_EQ(checkpointer.attach(db, path(), "wal_test"), -1) << "attached twice";
    checkpointer.stop();
    const uint64_t runs = checkpointer.backgroundRuns();
    ASSERT_NO_FATAL_FAILURE(commitRows(0, 3000));
    EXPECT_EQ(checkpointer.backgroundRuns(), runs);
    EXPECT_EQ(checkpointer.inlineRuns(), 0u);
    // SQLite's own bound is the one given: the log was reused long before 3000 frames.
    EXPECT_LT(walBytes(), kWalHeader + 1500 * kFrameBytes) << walBytes();

    ASSERT_EQ(checkpointer.attach(db, path(), "wal_test"), 0);
    ASSERT_NO_FATAL_FAILURE(commitRows(3000, 200));
    checkpointer.drain();
    EXPECT_GT(checkpointer.backgroundRuns(), runs);
    checkpointer.stop();
    EXPECT_EQ(rowsSeenAfresh(), 3200);
}

// A reader's snapshot pins the log (no checkpoint can copy past it, so the log is never reused)
// and the working thread cannot shorten it: past the inline bound a commit checkpoints itself
// all the same, as SQLite would. With every frame kept, the log's length after each commit is
// known: no commit below the bound checkpoints itself and every one from the bound on does; the
// thread is woken only from the background bound on. With the bounds given and the defaults.
TEST_F(WalCheckpointerTest, ACommitPastTheInlineBoundCheckpointsItselfBesideAWorkingThread) {
    struct Case {
        const char* name;
        bool defaults; // made without bounds: the two below are the defaults
        int background;
        int inline_frames;
    };
    const Case cases[] = {
        {"bounds given", false, 20, 200},
        {"default bounds", true, 1000, 4000},
    };
    int next = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log empty, as a case begins; the first commit starts it again from its header.
        ASSERT_EQ(sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                            nullptr),
                  SQLITE_OK);
        ASSERT_NO_FATAL_FAILURE(commitRows(next++, 1));
        std::unique_ptr<WalCheckpointer> made =
            c.defaults ? std::make_unique<WalCheckpointer>()
                       : std::make_unique<WalCheckpointer>(c.background, c.inline_frames);
        WalCheckpointer& checkpointer = *made;
        ASSERT_EQ(checkpointer.attach(db, path(), "wal_test"), 0);
        sqlite3* reader = open(path());
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM t;", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);

        uint64_t inline_runs = 0;
        int64_t past_bound = 0; // commits that ended at or past the inline bound
        while (past_bound < 5) {
            ASSERT_NO_FATAL_FAILURE(commitRows(next++, 1));
            const int64_t frames = walFrames();
            if (frames < c.background) {
                checkpointer.drain();
                ASSERT_EQ(checkpointer.backgroundRuns(), 0u) << "woken at " << frames;
            }
            if (frames < c.inline_frames) {
                ASSERT_EQ(checkpointer.inlineRuns(), inline_runs) << "inline at " << frames;
            } else {
                ASSERT_EQ(checkpointer.inlineRuns(), ++inline_runs) << "none at " << frames;
                ++past_bound;
            }
            ASSERT_LT(frames, int64_t{3} * c.inline_frames) << "the bound was never reached";
        }
        checkpointer.drain();
        EXPECT_GT(checkpointer.backgroundRuns(), 0u);
        ASSERT_EQ(sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(reader);
        checkpointer.stop();
        EXPECT_EQ(rowsSeenAfresh(), next);
    }
}
