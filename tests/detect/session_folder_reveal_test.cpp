// FileEventDB::takeSessionFolder and the session folder's note: another folder in the place of
// the one the rows were written for is noted as revealed ("/" in the mount notes) together with
// the pulled position going back, in one transaction; the same folder, or a first identity,
// notes nothing. A folder is told by its device, inode and (where kept) birth time.
#include "detect/file_event_db.h"

#include "support/sqlite_shell.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <ostream>
#include <string>

namespace {

using State = FileEventDB::MountState;
using Notes = std::map<std::string, State>;

class SessionFolderRevealTest : public testing::Test {
protected:
    TempDir dir;
    std::string dbdir = dir.file("db");
    std::string path = dbdir + "/event-db.sqlite";
    FileEventDB db;

    void SetUp() override {
        ASSERT_EQ(::mkdir(dbdir.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((dbdir + "/sign").c_str(), 0700), 0);
        ASSERT_EQ(db.initialize(path), 0);
        ASSERT_EQ(db.setSyncId(500), 0);
    }

    Notes notes() {
        Notes out;
        EXPECT_EQ(db.getMountChanges(out), 0);
        return out;
    }
    uint64_t place() {
        uint64_t id = 0;
        EXPECT_EQ(db.getSyncId(id), 0);
        return id;
    }
};

TEST_F(SessionFolderRevealTest, OnlyAnotherFolderIsNotedAsRevealed) {
    // The first identity (a new session, or a file of an earlier release): the rows are its.
    EXPECT_EQ(db.takeSessionFolder("64769:100"), 0);
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(db.takeSessionFolder("64769:100"), 0);
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(place(), 500u);

    EXPECT_EQ(db.takeSessionFolder("64769:200"), 1);
    EXPECT_EQ(notes(), (Notes{{"/", State::kMounted}}));
    EXPECT_EQ(place(), 0u);

    // Judged by the rescan, the note goes; the same folder again brings none back.
    ASSERT_EQ(db.forgetMountChange("/", State::kMounted), 0);
    EXPECT_EQ(db.takeSessionFolder("64769:200"), 0);
    EXPECT_TRUE(notes().empty());
}

TEST_F(SessionFolderRevealTest, ANoteThatCannotBeWrittenLeavesTheOldFolderAndPlace) {
    EXPECT_EQ(db.takeSessionFolder("64769:100"), 0);
    int status = -1;
    testsupport::sqliteShell(path,
                             "CREATE TRIGGER refuse_notes BEFORE INSERT ON mount_change_table "
                             "BEGIN SELECT RAISE(FAIL, 'refused'); END;",
                             &status);
    ASSERT_EQ(status, 0);

    EXPECT_EQ(db.takeSessionFolder("64769:200"), -1);
    EXPECT_EQ(place(), 500u);
    EXPECT_TRUE(notes().empty());

    // Once the note can be written, the other folder is still found other.
    testsupport::sqliteShell(path, "DROP TRIGGER refuse_notes;", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(db.takeSessionFolder("64769:200"), 1);
    EXPECT_EQ(notes(), (Notes{{"/", State::kMounted}}));
    EXPECT_EQ(place(), 0u);
}

// Identities with the folder's birth time: the same device and inode born at another time is
// another folder (an inode number freed by a removal and given to the copy put in its place);
// an identity without a birth time (an earlier release's record, or a file system keeping none)
// matches its device and inode whatever the birth time.
struct IdentityCase {
    const char* name;
    const char* recorded;
    const char* now;
    int answer;
    const char* kept; // the identity recorded afterwards
};

void PrintTo(const IdentityCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionFolderIdentityTest : public SessionFolderRevealTest,
                                  public testing::WithParamInterface<IdentityCase> {};

TEST_P(SessionFolderIdentityTest, TheBirthTimeTellsAFolderGivenAFreedInode) {
    const IdentityCase& c = GetParam();
    ASSERT_EQ(db.takeSessionFolder(c.recorded), 0);
    EXPECT_EQ(db.takeSessionFolder(c.now), c.answer);
    EXPECT_EQ(notes().empty(), c.answer == 0);
    int status = -1;
    EXPECT_EQ(testsupport::sqliteShell(path,
                                       "SELECT value FROM config_table WHERE key = 'folder_id';",
                                       &status),
              std::string(c.kept) + "\n");
}

const IdentityCase kIdentities[] = {
    {"SameBirth", "64769:100:1797526905.334755344", "64769:100:1797526905.334755344", 0,
     "64769:100:1797526905.334755344"},
    {"InodeGivenAgain", "64769:100:1797526905.334755344", "64769:100:1797526905.342755344", 1,
     "64769:100:1797526905.342755344"},
    {"OtherInode", "64769:100:1797526905.334755344", "64769:101:1797526905.334755344", 1,
     "64769:101:1797526905.334755344"},
    {"RecordedWithoutBirth", "64769:100", "64769:100:1797526905.334755344", 0,
     "64769:100:1797526905.334755344"},
    {"ReadWithoutBirth", "64769:100:1797526905.334755344", "64769:100", 0,
     "64769:100:1797526905.334755344"},
    {"OtherDeviceWithoutBirth", "64769:100", "64770:100:1797526905.334755344", 1,
     "64770:100:1797526905.334755344"},
    // A file system with an identity of its own: the disk attached at another device number
    // holds the same folder; another disk at the recorded number does not.
    {"SameDiskAtAnotherDevice", "1792:2:1797526905.334755344 fs:ce1ab097dbc6e585",
     "1793:2:1797526905.334755344 fs:ce1ab097dbc6e585", 0,
     "1793:2:1797526905.334755344 fs:ce1ab097dbc6e585"},
    {"OtherDiskAtTheSameDevice", "1792:2:1797526905.334755344 fs:ce1ab097dbc6e585",
     "1792:2:1797526905.334755344 fs:0b1ab097dbc6e585", 1,
     "1792:2:1797526905.334755344 fs:0b1ab097dbc6e585"},
    {"SameDiskOtherInode", "1792:2:1797526905.334755344 fs:ce1ab097dbc6e585",
     "1793:12:1797526905.334755344 fs:ce1ab097dbc6e585", 1,
     "1793:12:1797526905.334755344 fs:ce1ab097dbc6e585"},
    // Known by its traits (an xfs disk, no fsid of its own, no UUID listed): the same.
    {"SameDiskAtAnotherDeviceByItsTraits",
     "1792:128:1797526905.334755344 fs:traits=58465342.60416.1797526905.334755344",
     "1793:128:1797526905.334755344 fs:traits=58465342.60416.1797526905.334755344", 0,
     "1793:128:1797526905.334755344 fs:traits=58465342.60416.1797526905.334755344"},
    {"OtherDiskAtTheSameDeviceByItsTraits",
     "1792:128:1797526905.334755344 fs:traits=58465342.60416.1797526905.334755344",
     "1792:128:1797526905.334755344 fs:traits=58465342.60416.1797526905.336062000", 1,
     "1792:128:1797526905.334755344 fs:traits=58465342.60416.1797526905.336062000"},
    // Recorded by an earlier release (no file system identity): the device decides, as then.
    {"RecordedWithoutFileSystem", "1792:2:1797526905.334755344",
     "1792:2:1797526905.334755344 fs:ce1ab097dbc6e585", 0,
     "1792:2:1797526905.334755344 fs:ce1ab097dbc6e585"},
    {"RecordedWithoutFileSystemOtherDevice", "1792:2:1797526905.334755344",
     "1793:2:1797526905.334755344 fs:ce1ab097dbc6e585", 1,
     "1793:2:1797526905.334755344 fs:ce1ab097dbc6e585"},
    {"ReadWithoutFileSystemOrBirth", "1792:2:1797526905.334755344 fs:ce1ab097dbc6e585", "1792:2", 0,
     "1792:2:1797526905.334755344 fs:ce1ab097dbc6e585"},
};

INSTANTIATE_TEST_SUITE_P(Table, SessionFolderIdentityTest, testing::ValuesIn(kIdentities),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

ustring recordedPath(FileEventDB& db) {
    ustring out;
    EXPECT_EQ(db.getSessionFolderPath(out), 0);
    return out;
}

// The path is recorded only for the folder the rows describe: another folder at another path
// leaves the recorded one until it is taken as the rows' folder (its next add finds it the
// same), which then records its path.
TEST_F(SessionFolderRevealTest, ThePathIsRecordedOnlyForTheFolderTheRowsDescribe) {
    EXPECT_EQ(db.takeSessionFolder("64769:100", "/home/u/Sync"), 0);
    EXPECT_EQ(recordedPath(db).str(), "/home/u/Sync");
    EXPECT_EQ(db.takeSessionFolder("64769:200", "/home/u/Chosen"), 1);
    EXPECT_EQ(recordedPath(db).str(), "/home/u/Sync") << "another folder at another path";
    EXPECT_EQ(db.takeSessionFolder("64769:200", "/home/u/Chosen"), 0);
    EXPECT_EQ(recordedPath(db).str(), "/home/u/Chosen") << "the same folder added again";
}

// The session folder's own medium is a fact of the path it was recorded for; none recorded,
// or one of another path, reads as unknown. It outlives the daemon.
TEST_F(SessionFolderRevealTest, TheFolderMediumIsAFactOfItsPath) {
    FolderMedium medium = FolderMedium::kOwn;
    EXPECT_EQ(db.getFolderMedium("/home/u/Sync", medium), 0);
    EXPECT_EQ(medium, FolderMedium::kUnknown) << "nothing recorded";
    for (const FolderMedium fact :
         {FolderMedium::kOwn, FolderMedium::kParent, FolderMedium::kParentOnce}) {
        ASSERT_EQ(db.setFolderMedium("/home/u/Sync", fact), 0);
        EXPECT_EQ(db.getFolderMedium("/home/u/Sync", medium), 0);
        EXPECT_EQ(medium, fact);
        EXPECT_EQ(db.getFolderMedium("/home/u/Sync2", medium), 0);
        EXPECT_EQ(medium, FolderMedium::kUnknown) << "recorded for another path";
        EXPECT_EQ(db.getFolderMedium("/home/u", medium), 0);
        EXPECT_EQ(medium, FolderMedium::kUnknown) << "recorded for another path";
    }
    ASSERT_EQ(db.setFolderMedium("/home/u/with space", FolderMedium::kOwn), 0);
    FileEventDB again;
    ASSERT_EQ(again.initialize(path), 0);
    EXPECT_EQ(again.getFolderMedium("/home/u/with space", medium), 0);
    EXPECT_EQ(medium, FolderMedium::kOwn);
}

} // namespace
