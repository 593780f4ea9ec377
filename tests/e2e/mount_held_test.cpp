// A folder held while its medium is missing, and what the person does around it, end to end: one
// orvanta-syncd process against the storage-server stand-in, with real mounts.
//   - The folder above a held one removed: the rest of it goes from the share, the medium's
//     files stay there, and the folder stays held.
//   - A held folder released as the README says (its note set to be compared as what it shows,
//     the daemon stopped): the share's content comes down into it, nothing on the share is
//     replaced, a copy underneath the share had is replaced without a conflict copy, and what the
//     person put there meanwhile is kept (beside the share's file under a conflict name).
// Each mount is undone when its test ends (also after a failed check); a test skips where this
// process cannot mount.
#include "mount_reveal_fixture.h"

#include <sqlite3.h>

#include <map>
#include <string>

namespace e2e {
namespace {

using namespace std::chrono_literals;

class MountHeldTest : public MountRevealFixture {
protected:
    // A medium mounted on `folder` (a folder of the share) gets small.txt from the share; then
    // it is unmounted, and the folder is held.
    void holdMedium(const std::string& folder) {
        const std::string medium = m_dir.file("medium");
        if (!mountMedium(medium, local(folder))) {
            GTEST_SKIP() << "cannot mount a medium: " << m_mount_error;
        }
        WriteText(m_share + "/" + folder + "/small.txt", "small\n");
        ASSERT_NO_FATAL_FAILURE(reindex());
        ASSERT_TRUE(WaitUntil([&] { return hasFile(medium + "/small.txt", "small\n"); }, kSettle))
            << m_daemon->statusText();
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_NO_FATAL_FAILURE(unmountMedium(local(folder)));
        ASSERT_TRUE(WaitUntil([&] { return heldNamed("/" + folder); }, kSettle))
            << m_daemon->statusText();
        ASSERT_NO_FATAL_FAILURE(settle());
    }
};

// rm -r Sync/par while par/med is held: par's other files go from the share; par/med and its
// file stay there, and par/med stays held.
TEST_F(MountHeldTest, TheParentOfAHeldFolderRemovedKeepsTheMediumsFilesOnTheShare) {
    WriteText(m_share + "/par/other.txt", "other\n");
    WriteText(m_share + "/par/sub/deep.txt", "deep\n");
    fs::create_directories(m_share + "/par/med");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return fs::is_directory(local("par/med")) &&
                                       hasFile(local("par/sub/deep.txt"), "deep\n"); },
                          kSettle));
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(holdMedium("par/med"));
    if (IsSkipped()) {
        return;
    }

    fs::remove_all(local("par"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !fs::exists(m_share + "/par/other.txt") && !fs::exists(m_share + "/par/sub") &&
                   m_daemon->uptodate();
        },
        kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    std::this_thread::sleep_for(5s); // long enough for a removal of the rest to be sent
    EXPECT_TRUE(hasFile(m_share + "/par/med/small.txt", "small\n"))
        << "the medium's file went from the share";
    EXPECT_TRUE(heldNamed("/par/med")) << m_daemon->statusText();
}

// The README's release: the daemon stopped, each session database's note of the folder set to
// 0 with the sqlite3 shell (here through SQLite itself), the daemon started again.
TEST_F(MountHeldTest, AReleasedFolderGetsTheSharesContentAndReplacesNothingThere) {
    WriteText(m_share + "/mnt/edited.txt", "edited v1\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(WaitUntil([&] { return hasFile(local("mnt/edited.txt"), "edited v1\n"); },
                          kSettle));
    ASSERT_NO_FATAL_FAILURE(settle());
    const std::string medium = m_dir.file("medium");
    if (!mountMedium(medium, local("mnt"))) {
        GTEST_SKIP() << "cannot mount a medium: " << m_mount_error;
    }
    WriteText(m_share + "/mnt/small.txt", "small\n");
    WriteText(m_share + "/mnt/more.txt", "more\n"); // missing underneath until the release
    ASSERT_NO_FATAL_FAILURE(reindex());
    ASSERT_TRUE(WaitUntil(
        [&] {
            return hasFile(medium + "/small.txt", "small\n") &&
                   hasFile(medium + "/more.txt", "more\n") &&
                   hasFile(medium + "/edited.txt", "edited v1\n");
        },
        kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    WriteText(local("mnt/edited.txt"), "edited v2 on the medium\n");
    ASSERT_TRUE(WaitUntil(
        [&] { return hasFile(m_share + "/mnt/edited.txt", "edited v2 on the medium\n"); },
        kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(unmountMedium(local("mnt")));
    ASSERT_TRUE(WaitUntil([&] { return heldNamed("/mnt"); }, kSettle)) << m_daemon->statusText();
    // Put underneath while held: under a name the share holds, and a new name.
    WriteText(local("mnt/small.txt"), "underneath\n");
    WriteText(local("mnt/new.txt"), "new underneath\n");
    ASSERT_NO_FATAL_FAILURE(settle());

    ASSERT_NO_FATAL_FAILURE(m_daemon->stop());
    size_t released = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_dir.file("home"))) {
        if (entry.path().filename() != "event-db.sqlite") {
            continue;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(entry.path().c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, "UPDATE mount_change_table SET state = 0 WHERE path = '/mnt';",
                               nullptr, nullptr, &error),
                  SQLITE_OK)
            << (error != nullptr ? error : "");
        released += static_cast<size_t>(sqlite3_changes(db));
        sqlite3_free(error);
        sqlite3_close(db);
    }
    ASSERT_EQ(released, 1u);
    m_rescans_before = rootRescans();
    ASSERT_NO_FATAL_FAILURE(m_daemon->start());
    ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !heldNamed("/mnt") && hasFile(local("mnt/small.txt"), "small\n") &&
                   hasFile(local("mnt/more.txt"), "more\n") &&
                   hasFile(local("mnt/edited.txt"), "edited v2 on the medium\n") &&
                   m_daemon->uptodate();
        },
        kSettle))
        << m_daemon->statusText();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(hasFile(m_share + "/mnt/small.txt", "small\n"));
    EXPECT_TRUE(hasFile(m_share + "/mnt/edited.txt", "edited v2 on the medium\n"));
    EXPECT_TRUE(keptBeside(local("mnt"), "small.txt", "underneath\n"));
    EXPECT_TRUE(keptBeside(m_share + "/mnt", "small.txt", "underneath\n"));
    EXPECT_TRUE(hasFile(m_share + "/mnt/new.txt", "new underneath\n"));
    EXPECT_EQ(conflictCopies(local("mnt")), 1u) << "the share had the copy of edited.txt underneath";
}

} // namespace
} // namespace e2e
