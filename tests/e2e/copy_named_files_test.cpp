// Files of the person's named like the daemon's copies (".orvanta-part-" and eight symbols), two
// daemons on one share: the daemon knows its copies by their records, so such a file syncs as
// any file, made or renamed to that name on one side or coming from the share, and stays where
// it is across restarts (it is neither removed nor fetched again).
#include "e2e_fixture.h"

#include <sys/stat.h>

#include <string>

namespace e2e {
namespace {

using CopyNamedFilesTest = TwoFoldersFixture;

void put(const std::string& root, const std::string& rel, const std::string& bytes) {
    fs::create_directories(fs::path(root + "/" + rel).parent_path());
    WriteText(root + "/" + rel, bytes);
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Stops and starts both daemons, one after the other.
void restartBoth(SyncDaemon& a, SyncDaemon& b, int port) {
    for (SyncDaemon* d : {&a, &b}) {
        ASSERT_NO_FATAL_FAILURE(d->stop());
        ASSERT_NO_FATAL_FAILURE(d->start());
        ASSERT_NO_FATAL_FAILURE(d->attach(port));
    }
}

TEST_F(CopyNamedFilesTest, APersonsFilesNamedLikeCopiesSyncAndOutliveRestarts) {
    for (const std::string& root : {m_a->sync(), m_model}) {
        put(root, "d/report.txt", "the report\n");
    }
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "before"));
    for (const std::string& root : {m_a->sync(), m_model}) {
        put(root, "d/.orvanta-part-notes123", "my notes\n");
        fs::rename(root + "/d/report.txt", root + "/d/.orvanta-part-report01");
    }
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "named like copies"));
    for (int run = 1; run <= 2; ++run) {
        ASSERT_NO_FATAL_FAILURE(restartBoth(*m_a, *m_b, m_server->port()));
        ASSERT_NO_FATAL_FAILURE(
            expectConverged(ReadTree(m_model), "after restart " + std::to_string(run)));
    }
}

// Placed once: after two restarts each client holds the very file it placed first.
TEST_F(CopyNamedFilesTest, AFileNamedLikeACopyFromTheShareIsPlacedOnceAndKept) {
    const std::string rel = "d/.orvanta-part-fromshr1";
    for (const std::string& root : {m_share, m_model}) {
        put(root, rel, "from the share\n");
    }
    ASSERT_NO_FATAL_FAILURE(reindex());
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "placed"));
    const ino_t on_a = inodeOf(m_a->sync() + "/" + rel);
    const ino_t on_b = inodeOf(m_b->sync() + "/" + rel);
    for (int run = 1; run <= 2; ++run) {
        ASSERT_NO_FATAL_FAILURE(restartBoth(*m_a, *m_b, m_server->port()));
        ASSERT_NO_FATAL_FAILURE(
            expectConverged(ReadTree(m_model), "after restart " + std::to_string(run)));
    }
    EXPECT_EQ(inodeOf(m_a->sync() + "/" + rel), on_a) << "removed and fetched again on a";
    EXPECT_EQ(inodeOf(m_b->sync() + "/" + rel), on_b) << "removed and fetched again on b";
}

} // namespace
} // namespace e2e
