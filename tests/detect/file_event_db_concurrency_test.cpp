// FileEventDB shared by writer and reader threads, as the workers, syncers and cleaner share a
// session's database: every commit lands, and readers see whole records (run under TSan too).
#include "detect/file_event_db.h"

#include "support/sqlite_shell.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(FileEventDBConcurrencyTest, WritersAndReadersShareOneObject) {
    TempDir dir;
    const std::string path = dir.file("event-db.sqlite");
    FileEventDB db;
    ASSERT_EQ(db.initialize(path), 0);
    constexpr int kWriters = 4;
    constexpr int kPerWriter = 150;
    std::atomic<int> failures{0};
    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        // w is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i) {
                DBFileInfo info;
                // Each writer has its own folder, so no two write the same file, yet all of them
                // share the root's row.
                info.path = "/w" + std::to_string(w) + "/f" + std::to_string(i);
                info.syncID = info.maxSyncID = static_cast<uint64_t>(i + 1);
                info.fileCheckSum = "sum" + std::to_string(i);
                // The sync id is written on every tenth file as well, mixing a second kind of
                // write into the commits.
                if (db.setEventInfo(info) != 0 || (i % 10 == 0 && db.setSyncId(i) != 0)) {
                    ++failures;
                }
            }
        });
    }
    std::thread reader([&] {
        while (writing) {
            StringBuffer buf;
            FileList list(buf);
            DBFileInfo info;
            // 0 only means that writer 0 has not committed the file yet, and leaves info.path
            // empty; only a negative answer is a failure.
            if (db.getFileList(&list, "/") != 0 || db.getEventInfo("/w0/f0", info) < 0) {
                ++failures;
            } else if (!info.path.empty() && info.fileCheckSum != "sum0") {
                ++failures; // a torn record
            }
        }
    });
    for (std::thread& t : threads) {
        t.join();
    }
    // Cleared only after the writers are joined, so the reader overlaps all their work; joining
    // the reader before this would never return.
    writing = false;
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    // Folder rows are left out of the count, so 4 writers with 150 files each must give exactly
    // 600.
    EXPECT_EQ(
        testsupport::sqliteShell(path, "SELECT count(*) FROM event_table WHERE fileType = 0;"),
        std::to_string(kWriters * kPerWriter) + "\n");
}

} // namespace
