// Mounts below a session folder: the mount table read as the detector reads it, and the
// detector on real inotify noticing a tmpfs mounted on and unmounted from a watched folder
// (the folder rescanned, and what is written there reported). The real test skips where this
// process cannot mount.
#include "daemon/registry.h"
#include "daemon/settings.h"
#include "daemon/task.h"
#include "detect/detector.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "detect/folder_medium.h"
#include "detect/mount_table.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Two lines per mount as mountinfo writes them (fields: id, parent, dev, root, point, options,
// optional fields, "-", type, source, super options).
const char* const kTable =
    "22 1 0:21 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "40 22 0:35 / /home/u/Sync/mnt rw,relatime shared:9 - tmpfs tmpfs rw,size=1024k\n"
    "41 22 0:36 / /home/u/Sync/with\\040space ro,relatime - tmpfs tmpfs ro\n"
    "42 22 8:1 /data /home/u/Sync/a/b rw - ext4 /dev/sda1 rw\n"
    "43 22 0:37 / /home/u/Sync2/x rw - tmpfs tmpfs rw\n"
    "44 22 0:38 / /home/u/Sync rw - tmpfs tmpfs rw\n"
    "45 40 0:39 / /home/u/Sync/mnt rw - tmpfs tmpfs rw\n"
    "garbage\n";

TEST(MountTableTest, MountPointsBelowAFolder) {
    const std::map<std::string, std::string> want = {
        {"/mnt", "45 / rw"}, // covered twice: the top mount
        {"/with space", "41 / ro,relatime"},
        {"/a/b", "42 /data rw"},
    };
    EXPECT_EQ(MountPointsBelow(kTable, "/home/u/Sync"), want);
    EXPECT_TRUE(MountPointsBelow(kTable, "/home/u/Sync/a/b").empty());
}

// What a mount shows across runs: its device and root, not its id or options (a mount made
// again with the same file system, or remounted read-only, shows the same).
TEST(MountTableTest, DevicesBelowAFolder) {
    const std::map<std::string, std::string> want = {
        {"/mnt", "0:39 /"},
        {"/with space", "0:36 /"},
        {"/a/b", "8:1 /data"},
    };
    EXPECT_EQ(MountDevicesBelow(kTable, "/home/u/Sync"), want);
    EXPECT_TRUE(MountDevicesBelow(kTable, "/home/u/Sync/a/b").empty());
}

TEST(MountTableTest, ChangesAreMountsUnmountsAndOtherOptions) {
    const std::map<std::string, std::string> before = {
        {"/gone", "40 / rw"}, {"/same", "41 / rw"}, {"/ro", "42 / ro"}, {"/again", "43 / rw"}};
    const std::map<std::string, std::string> after = {
        {"/new", "50 / rw"}, {"/same", "41 / rw"}, {"/ro", "42 / rw"}, {"/again", "51 / rw"}};
    EXPECT_EQ(ChangedMountPoints(before, after),
              (std::vector<std::string>{"/again", "/gone", "/new", "/ro"}));
    EXPECT_TRUE(ChangedMountPoints(before, before).empty());
}

// What the start compares with the points kept at the last run: the medium shown at each. A
// file system known by its fsid, its UUID or its traits (the strongest both sides carry) is the
// same disk at another device number, and another disk at the same one; where the two share
// none (kept by an earlier release, or a file system without any) the device decides, as it
// always did.
TEST(MountTableTest, TheMediaKeptAreKnownByTheirFileSystemWhereTheyHaveOne) {
    const struct {
        const char* name;
        const char* kept;
        const char* now;
        bool changed;
    } cases[] = {
        // Known by their file systems
        {"the same disk at another device", "7:0 / fs:ce1ab097dbc6e585",
         "7:1 / fs:ce1ab097dbc6e585", false},
        {"another disk at the same device", "7:0 / fs:ce1ab097dbc6e585",
         "7:0 / fs:0b1ab097dbc6e585", true},
        {"the same disk, another root of it shown", "7:0 / fs:ce1ab097dbc6e585",
         "7:1 /sub fs:ce1ab097dbc6e585", true},
        // Known by their devices
        {"kept by an earlier release, the same device", "7:0 /", "7:0 / fs:ce1ab097dbc6e585",
         false},
        {"kept by an earlier release, another device", "7:0 /", "7:1 / fs:ce1ab097dbc6e585", true},
        {"no identity now, the same device", "7:0 / fs:ce1ab097dbc6e585", "7:0 /", false},
        {"no identity on either side, another device", "0:35 /", "0:36 /", true},
        {"no identity on either side, the same", "8:1 /data", "8:1 /data", false},
        // Known by their UUIDs or traits (xfs, vfat: no fsid of their own)
        {"two disks of one kind and size at one device",
         "7:0 / fs:traits=58465342.60416.1797526905.781994000",
         "7:0 / fs:traits=58465342.60416.1797526905.836062000", true},
        {"the same disk at another device, by its traits",
         "7:0 / fs:traits=58465342.60416.1797526905.781994000",
         "7:1 / fs:traits=58465342.60416.1797526905.781994000", false},
        {"the same disk, other blocks", "7:0 / fs:traits=58465342.60416.1797526905.781994000",
         "7:0 / fs:traits=58465342.60417.1797526905.781994000", true},
        {"the same UUID, grown since", "7:0 / fs:uuid=f6f47e82,traits=58465342.60416.1797526905.78",
         "7:1 / fs:uuid=f6f47e82,traits=58465342.90000.1797526905.78", false},
        {"another UUID, the same traits (a copy of the image)",
         "7:0 / fs:uuid=f6f47e82,traits=58465342.60416.1797526905.78",
         "7:0 / fs:uuid=b2c1a45b,traits=58465342.60416.1797526905.78", true},
        {"listed by UUID once, not now",
         "7:0 / fs:uuid=f6f47e82,traits=58465342.60416.1797526905.78",
         "7:1 / fs:traits=58465342.60416.1797526905.78", false},
        {"listed by UUID once, other traits now",
         "7:0 / fs:uuid=f6f47e82,traits=58465342.60416.1797526905.78",
         "7:0 / fs:traits=58465342.60416.1797526905.99", true},
        {"a UUID on one side only, no traits", "7:0 / fs:uuid=f6f47e82",
         "7:1 / fs:traits=58465342.60416.1797526905.78", true},
        {"a part of a later release is not compared",
         "7:0 / fs:traits=58465342.60416.1797526905.78,later=1",
         "7:1 / fs:later=2,traits=58465342.60416.1797526905.78", false},
        {"kept by an earlier release, traits now, the same device", "7:0 /",
         "7:0 / fs:traits=58465342.60416.1797526905.78", false},
        {"kept by an earlier release, traits now, another device", "7:0 /",
         "7:1 / fs:traits=58465342.60416.1797526905.78", true},
        {"an fsid kept, traits now, the same device", "7:0 / fs:ce1ab097dbc6e585",
         "7:0 / fs:traits=58465342.60416.1797526905.78", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<std::string, std::string> kept = {{"/med", c.kept}, {"/gone", "0:40 /"}};
        const std::map<std::string, std::string> now = {{"/med", c.now}, {"/new", "0:41 /"}};
        std::vector<std::string> want = {"/gone", "/new"};
        if (c.changed) {
            want.insert(want.begin() + 1, "/med");
        }
        EXPECT_EQ(ChangedMedia(kept, now), want);
    }
}

// Whether a folder is a medium of its own: another device than its parent's, or a mount point
// in the table (a bind mount of the same file system shows no other device).
TEST(MountTableTest, AFolderIsItsOwnMediumByItsDeviceOrTheTable) {
    TempDir dir;
    const std::string folder = dir.file("Sync");
    fs::create_directories(folder + "/sub");
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath(folder.c_str(), resolved), nullptr);
    const std::string real(resolved);
    const std::string listed = std::string(kTable) + "46 22 0:40 / " + real + " rw - tmpfs x rw\n";
    const std::string below = std::string(kTable) + "46 22 0:40 / " + real + "/sub rw - t x rw\n";
    EXPECT_EQ(OwnMedium(kTable, folder), 0) << "on its parent's device, not listed";
    EXPECT_EQ(OwnMedium(below, folder), 0) << "a mount below it is not its own";
    EXPECT_EQ(OwnMedium(listed, folder), 1);
    EXPECT_EQ(OwnMedium(listed, folder + "/../Sync"), 1) << "the path resolved";
    EXPECT_EQ(OwnMedium("", folder), -1) << "no table";
    EXPECT_EQ(OwnMedium(kTable, dir.file("missing")), -1);
    EXPECT_EQ(OwnMedium(kTable, "/"), -1);
}

// A folder directly below / (a disk mounted at /data): its parent is / itself. Listed in the
// table, or a mount of another device there, it is its own medium; otherwise it lies on /'s
// device. Runs as root where / can be written; the real mount skips where mounting is refused.
TEST(MountTableTest, AFolderDirectlyBelowTheTopIsJudgedAsAnyOther) {
    char made[] = "/orvanta-test-XXXXXX";
    if (::mkdtemp(made) == nullptr) {
        GTEST_SKIP() << "cannot make a folder directly below /: " << std::strerror(errno);
    }
    struct Gone {
        std::string path;
        bool mounted = false;
        ~Gone() {
            if (mounted) {
                (void)::umount2(path.c_str(), MNT_DETACH);
            }
            (void)::rmdir(path.c_str());
        }
    } folder{made};
    const std::string listed =
        std::string(kTable) + "46 22 0:40 / " + folder.path + " rw - t x rw\n";
    EXPECT_EQ(OwnMedium(kTable, folder.path), 0) << "on the device of /, not listed";
    EXPECT_EQ(OwnMedium(listed, folder.path), 1);
    EXPECT_EQ(FolderMediumAtWatch(FolderMedium::kUnknown, OwnMedium(listed, folder.path)),
              FolderMedium::kOwn);

    if (::mount("tmpfs", folder.path.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    folder.mounted = true;
    const auto table = [] {
        std::ifstream in("/proc/self/mountinfo");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(OwnMedium(table(), folder.path), 1) << "a medium of its own";
    ASSERT_EQ(::umount2(folder.path.c_str(), 0), 0) << std::strerror(errno);
    folder.mounted = false;
    EXPECT_EQ(OwnMedium(table(), folder.path), 0) << "its bare mount folder";
}

// What each watch records and what the rescan of the session folder makes of it.
TEST(FolderMediumTest, TheFactAtEachWatch) {
    using M = FolderMedium;
    struct Case {
        M recorded;
        int own_now;
        M recorded_now;
    };
    const Case cases[] = {
        {M::kUnknown, 1, M::kOwn},
        {M::kUnknown, 0, M::kParentOnce},
        {M::kUnknown, -1, M::kUnknown},
        {M::kOwn, 1, M::kOwn},
        {M::kOwn, 0, M::kOwn},
        {M::kOwn, -1, M::kOwn},
        {M::kParent, 1, M::kOwn},
        {M::kParent, 0, M::kParent},
        {M::kParentOnce, 0, M::kParentOnce},
        {M::kParentOnce, 1, M::kOwn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.recorded)) + " own " +
                     std::to_string(c.own_now));
        EXPECT_EQ(FolderMediumAtWatch(c.recorded, c.own_now), c.recorded_now);
    }
    EXPECT_EQ(FolderMediumConfirmed(M::kParentOnce, 0), M::kParent);
    EXPECT_EQ(FolderMediumConfirmed(M::kParentOnce, 1), M::kParentOnce);
    EXPECT_EQ(FolderMediumConfirmed(M::kParentOnce, -1), M::kParentOnce);
    EXPECT_EQ(FolderMediumConfirmed(M::kUnknown, 0), M::kUnknown);
    EXPECT_EQ(FolderMediumConfirmed(M::kOwn, 0), M::kOwn);
}

TEST(FolderMediumTest, TheSessionFolderJudged) {
    using M = FolderMedium;
    using V = SessionFolderVerdict;
    struct Case {
        const char* name;
        SessionFolderFacts facts; // recorded, own now, empty, chosen elsewhere
        V verdict;
    };
    const Case cases[] = {
        // A medium of its own.
        {"its medium there", {M::kOwn, 1, false, false}, V::kCompare},
        {"its medium missing", {M::kOwn, 0, false, false}, V::kMediumMissing},
        {"its medium missing, empty", {M::kOwn, 0, true, false}, V::kMediumMissing},
        {"its medium missing, chosen elsewhere", {M::kOwn, 0, false, true}, V::kMediumMissing},
        {"its medium there, empty", {M::kOwn, 1, true, false}, V::kEmptyHeld},
        {"its medium unknown now, empty", {M::kOwn, -1, true, false}, V::kEmptyHeld},
        // Never a medium of its own.
        {"made again", {M::kParent, 0, true, false}, V::kMadeAgain},
        {"holding items", {M::kParent, 0, false, false}, V::kCompare},
        {"a medium now, empty", {M::kParent, 1, true, false}, V::kEmptyHeld},
        {"unknown now, empty", {M::kParent, -1, true, false}, V::kEmptyHeld},
        // Nothing recorded before this watch, or nothing at all.
        {"first recorded, empty", {M::kParentOnce, 0, true, false}, V::kEmptyHeld},
        {"nothing recorded, empty", {M::kUnknown, 0, true, false}, V::kEmptyHeld},
        {"nothing recorded, holding items", {M::kUnknown, 0, false, false}, V::kCompare},
        {"chosen elsewhere, empty", {M::kUnknown, 0, true, true}, V::kCompare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JudgeSessionFolder(c.facts), c.verdict);
    }
}

class PullTask : public Task {
public:
    PullTask() : Task(nullptr, nullptr) {}
};

class DetectorMountTest : public testing::Test {
protected:
    void SetUp() override {
        mgr.SetFileStatusEnabled(false);
        fs::create_directories(root + "/sub");
        Registry::Entry e;
        e.sess_id = 1;
        e.local_path = root;
        reg.Set(e);
        det = std::make_unique<Detector>(nullptr, mgr, settings);
        det->SetReadTimeout(timeval{0, 200000});
        ASSERT_EQ(det->Run(), 0);
        ASSERT_GE(det->AddWatch(root, 1), 0);
    }
    void TearDown() override {
        det.reset();
        if (mounted) {
            (void)::umount2((root + "/sub").c_str(), MNT_DETACH);
        }
    }

    // Pulls events until every expected one came (or the deadline passed); what came.
    std::set<std::string> await(const std::set<std::string>& expected) {
        std::set<std::string> seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            Event e;
            while (mgr.PullEvent(&puller, e) == 0) {
                static const char* names[] = {"EMPTY", "CREATE", "REMOVE", "MODIFY", "RENAME"};
                std::string line = std::string(names[e.m_type]) + " " + e.m_path.str();
                if (e.isRescan()) {
                    line += ",rescan";
                }
                seen.insert(line);
                Event newer;
                while (mgr.DoneEvent(&puller, newer) != 0) {
                }
            }
            bool all = true;
            for (const std::string& x : expected) {
                all = all && seen.count(x) != 0;
            }
            if (all) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return seen;
    }

    TempDir dir;
    std::string root = dir.file("s1");
    Registry reg;
    EventManager mgr{reg};
    Settings settings;
    std::unique_ptr<Detector> det;
    PullTask puller;
    bool mounted = false;
};

TEST_F(DetectorMountTest, AFolderMountedOrUnmountedIsRescannedAndWatched) {
    if (::mount("tmpfs", (root + "/sub").c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    mounted = true;
    std::set<std::string> seen = await({"CREATE /sub,rescan"});
    ASSERT_EQ(seen.count("CREATE /sub,rescan"), 1u) << "the mount went unnoticed";
    std::ofstream(root + "/sub/in.txt") << "in the tmpfs";
    seen = await({"MODIFY /sub/in.txt"});
    EXPECT_EQ(seen.count("MODIFY /sub/in.txt"), 1u) << "the mounted file system is not watched";

    ASSERT_EQ(::umount2((root + "/sub").c_str(), 0), 0) << std::strerror(errno);
    mounted = false;
    seen = await({"CREATE /sub,rescan"});
    ASSERT_EQ(seen.count("CREATE /sub,rescan"), 1u) << "the unmount went unnoticed";
    std::ofstream(root + "/sub/under.txt") << "in the folder seen again";
    seen = await({"MODIFY /sub/under.txt"});
    EXPECT_EQ(seen.count("MODIFY /sub/under.txt"), 1u) << "the folder seen again is not watched";
}

// A file system that already holds folders, mounted on a watched folder: the folder is watched
// afresh with everything below it, so a file written in a folder the medium brought is reported.
TEST_F(DetectorMountTest, FoldersAMountBringsAreWatchedToo) {
    const std::string stick = dir.file("stick");
    fs::create_directories(stick);
    if (::mount("tmpfs", stick.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        ~Unmount() { (void)::umount2(path.c_str(), MNT_DETACH); }
    } staged{stick};
    fs::create_directories(stick + "/inner/deeper");
    ASSERT_EQ(::mount(stick.c_str(), (root + "/sub").c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    mounted = true;
    std::set<std::string> seen = await({"CREATE /sub,rescan"});
    ASSERT_EQ(seen.count("CREATE /sub,rescan"), 1u) << "the mount went unnoticed";
    std::ofstream(root + "/sub/inner/new.txt") << "in a folder of the medium";
    std::ofstream(root + "/sub/inner/deeper/low.txt") << "further down";
    seen = await({"MODIFY /sub/inner/new.txt", "MODIFY /sub/inner/deeper/low.txt"});
    EXPECT_EQ(seen.count("MODIFY /sub/inner/new.txt"), 1u) << "the medium's folder is not watched";
    EXPECT_EQ(seen.count("MODIFY /sub/inner/deeper/low.txt"), 1u);
}

// A session watched again (the daemon started, the session added again) finds each mount point
// that changed while nobody watched by its kept device, and notes it as the mount change it is;
// the content its rows recorded below is kept as what the change hid. Watched again with every
// mount as it was, nothing is noted. A session watched for the first time since it kept none
// (a new one, or a file of an earlier release) notes nothing either.
TEST_F(DetectorMountTest, AMountChangedWhileUnwatchedIsNotedWhenWatchedAgain) {
    using State = FileEventDB::MountState;
    auto db = std::make_shared<FileEventDB>();
    ASSERT_EQ(db->initialize(dir.file("event.sqlite")), 0);
    DBFileInfo row;
    row.path = "/sub/f";
    row.syncID = 5;
    row.maxSyncID = 5;
    row.fileCheckSum = "0123456789abcdef0123456789abcdef";
    ASSERT_EQ(db->setEventInfo(row), 0);
    Registry::Entry e;
    ASSERT_EQ(reg.Find(1, e), 1);
    e.event_db = db;
    reg.Set(e);
    // Every change below is made while the session is not watched.
    const auto whileUnwatched = [&](const std::function<void()>& change) {
        det->RemoveWatch(1);
        change();
        ASSERT_GE(det->AddWatch(root, 1), 0);
    };
    const auto mountSub = [&] {
        ASSERT_EQ(::mount("tmpfs", (root + "/sub").c_str(), "tmpfs", 0, "size=1m,mode=0755"), 0)
            << std::strerror(errno);
        mounted = true;
    };
    const auto unmountSub = [&] {
        ASSERT_EQ(::umount2((root + "/sub").c_str(), 0), 0) << std::strerror(errno);
        mounted = false;
    };
    const auto notes = [&] {
        std::map<std::string, State> out;
        EXPECT_EQ(db->getMountChanges(out), 0);
        return out;
    };

    det->RemoveWatch(1);
    if (::mount("tmpfs", (root + "/sub").c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    mounted = true;
    ASSERT_GE(det->AddWatch(root, 1), 0);
    EXPECT_TRUE(notes().empty()) << "nothing kept yet: nothing to compare with";
    ASSERT_NO_FATAL_FAILURE(whileUnwatched([] {}));
    EXPECT_TRUE(notes().empty()) << "watched again with every mount as it was";

    ASSERT_NO_FATAL_FAILURE(whileUnwatched(unmountSub));
    EXPECT_EQ(notes(), (std::map<std::string, State>{{"/sub", State::kUnmounted}}));
    ASSERT_EQ(db->forgetMountChange("/sub", State::kUnmounted), 0);
    ASSERT_NO_FATAL_FAILURE(whileUnwatched([] {}));
    EXPECT_TRUE(notes().empty()) << "watched again with every mount as it was";

    ASSERT_NO_FATAL_FAILURE(whileUnwatched(mountSub));
    EXPECT_EQ(notes(), (std::map<std::string, State>{{"/sub", State::kMounted}}));
    EXPECT_EQ(db->hiddenByMount("/sub/f", row.fileCheckSum), 1) << "what the mount hid";
    EXPECT_EQ(db->hiddenByMount("/sub/f", "another content"), 0);
    ASSERT_EQ(db->forgetMountChange("/sub", State::kMounted), 0);
    ASSERT_NO_FATAL_FAILURE(whileUnwatched([] {}));
    EXPECT_TRUE(notes().empty()) << "watched again with every mount as it was";
    det.reset();
    db->destroy();
}

// Each watch records whether the session folder is itself a medium of its own. A fact first
// recorded is confirmed by a rescan only; a medium recorded stays recorded while the folder
// lies on its parent's device (unmounted while nobody watched): its rescan holds it.
TEST_F(DetectorMountTest, EachWatchRecordsWhetherTheSessionFolderIsItsOwnMedium) {
    auto db = std::make_shared<FileEventDB>();
    ASSERT_EQ(db->initialize(dir.file("event.sqlite")), 0);
    Registry::Entry e;
    ASSERT_EQ(reg.Find(1, e), 1);
    e.event_db = db;
    reg.Set(e);
    const auto watchedAgainAfter = [&](const std::function<void()>& change) {
        det->RemoveWatch(1);
        change();
        ASSERT_GE(det->AddWatch(root, 1), 0);
    };
    const auto fact = [&] {
        FolderMedium m = FolderMedium::kUnknown;
        EXPECT_EQ(db->getFolderMedium(ustring(root), m), 0);
        return m;
    };
    struct Unmount {
        std::string path;
        bool mounted = false;
        ~Unmount() {
            if (mounted) {
                (void)::umount2(path.c_str(), MNT_DETACH);
            }
        }
    } medium{root};

    ASSERT_NO_FATAL_FAILURE(watchedAgainAfter([] {}));
    EXPECT_EQ(fact(), FolderMedium::kParentOnce) << "nothing recorded before";
    ASSERT_NO_FATAL_FAILURE(watchedAgainAfter([] {}));
    EXPECT_EQ(fact(), FolderMedium::kParentOnce) << "only a rescan confirms it";
    ASSERT_EQ(db->setFolderMedium(ustring(root), FolderMedium::kParent), 0);
    ASSERT_NO_FATAL_FAILURE(watchedAgainAfter([] {}));
    EXPECT_EQ(fact(), FolderMedium::kParent);

    det->RemoveWatch(1);
    if (::mount("tmpfs", root.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    medium.mounted = true;
    ASSERT_GE(det->AddWatch(root, 1), 0);
    EXPECT_EQ(fact(), FolderMedium::kOwn);
    ASSERT_NO_FATAL_FAILURE(watchedAgainAfter([&] {
        ASSERT_EQ(::umount2(root.c_str(), 0), 0) << std::strerror(errno);
        medium.mounted = false;
    }));
    EXPECT_EQ(fact(), FolderMedium::kOwn) << "its medium is missing, not gone for good";
    det.reset();
    db->destroy();
}

} // namespace
