// What a start does with what went missing while daemon a was stopped, by the person's choice
// of sync_mode (false: "Locally deleted files will be re-fetched from your NAS", the default;
// true: "Locally deleted files will be removed from your NAS"), end to end with two daemons on
// one share:
//   - an event database of an older release (no mount points kept) with a folder emptied, as
//     a disk not plugged in leaves its mount point: fetched back in either mode;
//   - a backup restored into the folder itself (its identity kept), without the other client's
//     newer files: they are fetched back (the default);
//   - another, empty folder chosen for the share, the old folder's records holding a removal
//     seen but not carried out: nothing is removed on the share, in either mode;
//   - an upload the server took just before a kill, its file removed while a was down: fetched
//     back or removed, as the choice says.
#include "e2e_fixture.h"

#include "core/working_folder.h"
#include "support/child_process.h"
#include "support/sqlite_shell.h"

#include <sys/wait.h>

#include <string>

namespace e2e {
namespace {

const char* ModeName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Removed" : "ReFetched";
}

class StartModeTest : public TwoFoldersFixture, public ::testing::WithParamInterface<bool> {
protected:
    // Written on a and the model alike.
    void both(const std::string& rel, const std::string& bytes) {
        for (const std::string& root : {m_a->sync(), m_model}) {
            WriteText(root + rel, bytes);
        }
    }
    // SQL on a's event database while a is stopped.
    void sql(const std::string& text) {
        int status = -1;
        testsupport::sqliteShell(m_a->eventDb(), text, &status);
        ASSERT_EQ(status, 0) << text;
    }
    void startA(std::optional<bool> sync_mode) {
        ASSERT_NO_FATAL_FAILURE(m_a->start());
        ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), sync_mode));
    }
    // a edits doc.txt to text and is killed once its upload is sent (its crash point set); the
    // server took the upload; then the person removes the file while a is down.
    void uploadKilledThenRemoved(const std::string& text) {
        WriteText(m_a->sync() + "/doc.txt", text);
        int status = 0;
        ASSERT_TRUE(WaitUntil([&] { return m_a->ended(status); }, kSettle)) << "never sent doc.txt";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_TRUE(WaitUntil([&] { return testsupport::ReadBytes(m_share + "/doc.txt") == text; },
                              kSettle))
            << "the server never took the upload";
        fs::remove(m_a->sync() + "/doc.txt");
    }
};

// Item: a disk mounted at photos, not plugged in at the first start after an upgrade from a
// release that kept no mount points. The daemon cannot tell that from a removal: the share and
// b keep every photo, and a gets them back.
TEST_P(StartModeTest, AFolderEmptiedOnAnOlderDatabaseIsFetchedBack) {
    for (int i = 0; i < 5; ++i) {
        both("/photos/p" + std::to_string(i) + ".jpg", "photo " + std::to_string(i) + "\n");
    }
    both("/notes.txt", "notes\n");
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "before the stop"));
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    ASSERT_NO_FATAL_FAILURE(sql("DELETE FROM mount_point_table; DELETE FROM config_table WHERE "
                                "key IN ('mount_points_kept', 'fetch_back');"));
    for (const auto& entry : fs::directory_iterator(m_a->sync() + "/photos")) {
        fs::remove(entry.path());
    }
    ASSERT_NO_FATAL_FAILURE(startA(GetParam()));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the start"));
}

// Another, new, empty folder chosen for the share (the control centre's steps: the session
// removed, then added with the new folder). The records of the folder before hold a removal
// seen and not carried out (as a kill, or the daemon's own rename taken for one, leaves it):
// it is not the person's act in the new folder, and nothing goes from the share.
TEST_P(StartModeTest, ChoosingAnotherFolderRemovesNothingOnTheShare) {
    both("/conf.txt", "the version that won\n");
    both("/keep.txt", "keep\n");
    both("/sub/x.txt", "x\n");
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "before the stop"));
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    ASSERT_NO_FATAL_FAILURE(
        sql("INSERT INTO removal_seen_table (path) VALUES ('/conf.txt'), ('/sub');"));
    const std::string chosen = m_a->home() + "/chosen";
    fs::create_directories(chosen);
    m_a->chooseFolderForNextStart(chosen);
    ASSERT_NO_FATAL_FAILURE(startA(GetParam()));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the first start"));
}

// A file edited on a, whose upload the server took while a was killed before its reply was
// recorded, then removed while a was down. The next start's pull offers that upload back as a's
// own: its absence is judged as the start judges a recorded file gone (its removal was not
// seen), so with the default choice the upload is fetched back and stays on the share and on b;
// with "removed from your NAS" it goes from every side.
TEST_P(StartModeTest, AnUploadTakenBeforeAKillThenRemovedWhileDownFollowsTheChoice) {
    both("/doc.txt", "doc v1\n");
    both("/keep.txt", "keep\n");
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "before the kill"));
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    m_a->env["ORVANTA_CRASH_AT"] = "upload-sent:1";
    ASSERT_NO_FATAL_FAILURE(startA(GetParam()));
    ASSERT_TRUE(WaitUntil([&] { return m_a->uptodate(); }, kSettle)) << m_a->statusText();
    const std::string v2 = "doc v2, sent before the kill\n";
    ASSERT_NO_FATAL_FAILURE(uploadKilledThenRemoved(v2));
    fs::remove(m_model + "/doc.txt");
    if (!GetParam()) {
        WriteText(m_model + "/doc.txt", v2); // fetched back: the share keeps the upload
    }
    m_a->env.erase("ORVANTA_CRASH_AT");
    ASSERT_NO_FATAL_FAILURE(startA(GetParam()));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the start"));
}

INSTANTIATE_TEST_SUITE_P(SyncMode, StartModeTest, ::testing::Bool(), ModeName);

// The same with a tree large enough that watching it takes seconds: the start's pull meets the
// missing upload before the watch is in place and the start's rescan is asked for. The choice
// given at the start judges it already: with the default it is fetched back.
class StartBeforeTheWatchTest : public StartModeTest {};

TEST_P(StartBeforeTheWatchTest, ThePullBeforeTheWatchFetchesBackByDefault) {
    both("/doc.txt", "doc v1\n");
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "before the kill"));
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    // Below an excluded name: watched like any folder, never uploaded.
    const std::string big = m_a->sync() + "/" + kExcludedName;
    for (int i = 0; i < 150; ++i) {
        for (int j = 0; j < 150; ++j) {
            fs::create_directories(big + "/o" + std::to_string(i) + "/i" + std::to_string(j));
        }
    }
    m_a->env["ORVANTA_CRASH_AT"] = "upload-sent:1";
    ASSERT_NO_FATAL_FAILURE(startA(GetParam()));
    ASSERT_TRUE(WaitUntil([&] { return m_a->uptodate(); }, std::chrono::minutes(3)))
        << m_a->statusText();
    const std::string v2 = "doc v2, sent before the kill\n";
    ASSERT_NO_FATAL_FAILURE(uploadKilledThenRemoved(v2));
    m_a->env.erase("ORVANTA_CRASH_AT");
    ASSERT_NO_FATAL_FAILURE(startA(GetParam()));
    // The excluded tree is a's alone: the three sides are compared at the file.
    const auto everywhere = [&](const std::string& want) {
        for (const std::string& root : {m_a->sync(), m_b->sync(), m_share}) {
            if (testsupport::ReadBytes(root + "/doc.txt") != want) {
                return false;
            }
        }
        return m_a->uptodate() && m_b->uptodate();
    };
    EXPECT_TRUE(WaitUntil([&] { return everywhere(v2); }, std::chrono::minutes(3)))
        << "fetched back: the share and b keep the upload\n"
        << m_a->logTail();
}

INSTANTIATE_TEST_SUITE_P(DefaultChoice, StartBeforeTheWatchTest, ::testing::Values(false),
                         ModeName);

// Item: a backup restored into the folder itself while a is stopped (rsync -a --delete
// backup/ Sync/: the folder keeps its identity), lacking five files b made after the backup.
// With the default choice they are fetched back: they stay on the share and on b.
class RestoreInPlaceTest : public TwoFoldersFixture {};

TEST_F(RestoreInPlaceTest, TheOtherClientsNewerFilesAreFetchedBackByDefault) {
    for (const std::string& root : {m_a->sync(), m_model}) {
        WriteText(root + "/d1.txt", "d1\n");
        WriteText(root + "/sub/d2.txt", "d2\n");
    }
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "before the backup"));
    const std::string backup = m_dir.file("backup");
    {
        testsupport::ChildProcess cp({"cp", "-a", m_a->sync(), backup});
        cp.closeInput();
        ASSERT_EQ(cp.wait(), 0);
    }
    fs::remove_all(backup + "/" + kWorkingFolderName); // the daemon's, not the person's
    for (int i = 0; i < 5; ++i) {
        const std::string rel = "/new/n" + std::to_string(i) + ".txt";
        WriteText(m_b->sync() + rel, "made on b after the backup\n");
        WriteText(m_model + rel, "made on b after the backup\n");
    }
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after b's files"));
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    // As rsync --delete does: what the backup lacks goes, the rest is copied over in place.
    fs::remove_all(m_a->sync() + "/new");
    {
        testsupport::ChildProcess cp({"cp", "-a", backup + "/.", m_a->sync()});
        cp.closeInput();
        ASSERT_EQ(cp.wait(), 0);
    }
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the start"));
}

} // namespace
} // namespace e2e
