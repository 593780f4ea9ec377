// Folder expansion, the local and server subfolder rescans and the folder's own event after
// them, on real folders with the real event database and event manager: what is queued, in
// which order, and that nothing is derived from a folder that could not be read.
#include "walk_fixture.h"

#include "detect/extension_lists.h"
#include "detect/file_list.h"
#include "sync/dir_walk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Strings = std::vector<std::string>;

class ExpandTest : public WalkFixture {
protected:
    Event expandEvent(const std::string& path) {
        return ev(Event::EV_CREATE, Event::F_DIR | Event::F_EXPAND, path);
    }
    // A socket file at rel (bound, then left behind when the descriptor closes).
    void makeSocket(const std::string& rel) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string p = at(rel);
        ASSERT_LT(p.size(), sizeof(a.sun_path));
        std::memcpy(a.sun_path, p.c_str(), p.size());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        ::close(fd);
    }
    static size_t indexOf(const Strings& v, const std::string& s) {
        return static_cast<size_t>(std::find(v.begin(), v.end(), s) - v.begin());
    }
};

TEST_F(ExpandTest, MovedInTreeQueuesEverythingBelowItFoldersFirst) {
    put("/a/x", "x");
    put("/a/b/y", "y");
    hold(expandEvent("/a"));
    ASSERT_EQ(w->Expand(), 0);
    const Strings got = drain();
    EXPECT_EQ(asSet(got), asSet({"upload /a/x", "upload /a/b dir", "upload /a/b/y"}));
    EXPECT_LT(indexOf(got, "upload /a/b dir"), indexOf(got, "upload /a/b/y"));
}

// A folder the daemon made for a download is walked when the detector reports its creation,
// usually once the downloads into it are done: a file whose row the weak check (and the execute
// bit) finds it to be is what the daemon put there and gets no event; any other file does, as
// does everything in a folder that was not made here (the user's, moved in).
TEST_F(ExpandTest, AFolderMadeHereQueuesOnlyFilesThatDifferFromTheirRows) {
    shared_pointer<ForceHashCheckListCpp> force{new ForceHashCheckListCpp()};
    const std::string rules = dir.file("force.filter");
    writeFile(rules, "[Version]\nmajor = 1\nminor = 0\n[File]\nforce_hash_ext = \"doc\"\n");
    ASSERT_EQ(force->Load(rules), 0);
    // Each file on disk as "abc" at kTime (executable as the case says); its row as the case
    // says.
    const struct {
        const char* path;
        bool executable;
        bool row;
        uint64_t size;
        uint32_t mtime;
        uint32_t exec_bit;
        bool signature; // a row with no signature was written in the file's last second
        bool queued_when_made_here;
    } cases[] = {
        {"/d/as-downloaded", false, true, 3, kTime, 0, true, false},
        {"/d/sub/as-downloaded", false, true, 3, kTime, 0, true, false},
        {"/d/executable-as-downloaded", true, true, 3, kTime, 1, true, false},
        {"/d/grown", false, true, 2, kTime, 0, true, true},
        {"/d/touched", false, true, 3, kTime - 60, 0, true, true},
        {"/d/made-executable", true, true, 3, kTime, 0, true, true},
        {"/d/no-row", false, false, 0, 0, 0, false, true},
        {"/d/racy-row", false, true, 3, kTime, 0, false, true},
        {"/d/listed.doc", false, true, 3, kTime, 0, true, true}, // its content always decides
    };
    for (const auto& c : cases) {
        put(c.path, "abc");
        ASSERT_EQ(::chmod(at(c.path).c_str(), c.executable ? 0755 : 0644), 0);
        if (!c.row) {
            continue;
        }
        DBFileInfo r;
        r.path = c.path;
        r.fileSize = c.size;
        r.fileModTime = c.mtime;
        r.execBit = c.exec_bit;
        r.syncID = 10;
        r.maxSyncID = 10;
        r.fileCheckSum = "0123456789abcdef0123456789abcdef";
        if (c.signature) {
            r.signaturePath = dir.file("signature");
            writeFile(r.signaturePath.str(), "made at the download, long after the file's time");
        }
        ASSERT_EQ(event_db->setEventInfo(r), 0) << c.path;
    }
    syncedDir("/d/sub");

    for (const bool made_here : {true, false}) {
        SCOPED_TRACE(made_here ? "made here" : "made by the user");
        std::multiset<std::string> want{"upload /d/sub dir"};
        for (const auto& c : cases) {
            if (!made_here || c.queued_when_made_here) {
                want.insert("upload " + std::string(c.path));
            }
        }
        Event e = expandEvent("/d");
        if (made_here) {
            e.setMadeHere();
        }
        hold(e);
        w->context.root_entry.force_hash_check_list = force;
        ASSERT_EQ(w->Expand(), 0);
        EXPECT_EQ(asSet(drain()), want);
    }
}

TEST_F(ExpandTest, LinksPipesSocketsAndDevicesGetNoEvent) {
    put("/a/real", "r");
    fs::create_directories(at("/a/sub"));
    fs::create_symlink(at("/a/real"), at("/a/link-to-file"));
    fs::create_directory_symlink(at("/a/sub"), at("/a/link-to-folder"));
    fs::create_symlink("/etc", at("/a/link-outside"));
    ASSERT_EQ(::mkfifo(at("/a/pipe").c_str(), 0600), 0);
    makeSocket("/a/sock");
    // Devices need root; where they cannot be made the other kinds still count.
    (void)::mknod(at("/a/null").c_str(), S_IFCHR | 0600, makedev(1, 3));
    hold(expandEvent("/a"));
    ASSERT_EQ(w->Expand(), 0);
    EXPECT_EQ(asSet(drain()), asSet({"upload /a/real", "upload /a/sub dir"}));
}

TEST_F(ExpandTest, LinkInTheMiddleOfThePathListsNothingOutside) {
    const std::string outside = dir.file("outside");
    fs::create_directories(outside + "/sub/deeper");
    writeFile(outside + "/sub/secret", "s");
    writeFile(outside + "/sub/deeper/more", "m");
    fs::create_directory_symlink(outside, at("/l"));
    record("/l/sub/secret", false, 1);

    hold(expandEvent("/l/sub"));
    EXPECT_EQ(w->Expand(), 0);
    hold(ev(Event::EV_MODIFY, Event::F_DIR | Event::F_LOCAL_SUBDIR_RESCAN, "/l/sub"));
    EXPECT_EQ(w->ExpandDeleteEvent(), 0);
    hold(ev(Event::EV_MODIFY, Event::F_DIR | Event::F_EXPAND | Event::F_RESCAN, "/l/sub"));
    EXPECT_EQ(w->Rescan(), -1);
    EXPECT_EQ(drain(), Strings{});
}

// A tree deeper than any walk goes: the levels past the limit are not entered, and a record
// down there is not taken for gone.
TEST_F(ExpandTest, TreeDeeperThanTheWalkLimitIsCutNotCrashedOrRemoved) {
    constexpr int kLevels = kMaxWalkDepth + 40;
    mkdirs("/deep");
    std::string rel = "/deep";
    int fd = ::open(at(rel).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 1; level <= kLevels; ++level) {
        ASSERT_EQ(::mkdirat(fd, "c", 0755), 0) << level;
        const int next = ::openat(fd, "c", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0) << level;
        fd = next;
        rel += "/c";
    }
    ::close(fd);

    hold(expandEvent("/deep"));
    EXPECT_EQ(w->Expand(), 0);
    const Strings expanded = drain();
    EXPECT_EQ(expanded.size(), static_cast<size_t>(kMaxWalkDepth));

    record(rel + "/gone", false, 1); // below the cut: never seen, never removed
    hold(ev(Event::EV_MODIFY, Event::F_DIR | Event::F_EXPAND | Event::F_RESCAN, "/deep"));
    EXPECT_EQ(w->Rescan(), 0);
    for (const std::string& line : drain()) {
        EXPECT_EQ(line.rfind("remove", 0), std::string::npos) << line.substr(0, 40);
    }
}

TEST_F(ExpandTest, AbortedExpansionStopsAndSaysSo) {
    for (int i = 0; i < 5; ++i) {
        put("/a/f" + std::to_string(i), "x");
    }
    hold(expandEvent("/a"));
    w->SetAbort(true);
    EXPECT_EQ(w->Expand(), -1);
    EXPECT_EQ(drain(), Strings{});
}

// An unreadable subfolder: the expansion still uploads the rest (only uploads come from it);
// the local subfolder rescan of that folder removes nothing of what it could not see.
TEST_F(ExpandTest, UnreadableSubfolderIsSkippedAndNeverTurnsIntoRemovals) {
    put("/a/x", "x");
    put("/a/locked/y", "y");
    put("/a/open/z", "z");
    record("/a/locked/y", false, 1);
    record("/a/locked/old", false, 1);

    hold(expandEvent("/a"));
    const Unprivileged expanded =
        runAsNobody({"/a/locked"}, [](Worker& wk) { return wk.Expand(); });
    EXPECT_EQ(expanded.result, 0);
    EXPECT_EQ(asSet(expanded.events), asSet({"upload /a/x", "upload /a/locked dir",
                                             "upload /a/open dir", "upload /a/open/z"}));

    // Not listed at all (0700), or listed by name with nothing examinable in it (0744).
    hold(ev(Event::EV_REMOVE, Event::F_DIR | Event::F_LOCAL_SUBDIR_RESCAN, "/a/locked"));
    for (const mode_t mode : {0700, 0744}) {
        SCOPED_TRACE(mode);
        const Unprivileged rescanned = runAsNobody(
            {"/a/locked"}, [](Worker& wk) { return wk.ExpandDeleteEvent(); }, mode);
        EXPECT_EQ(rescanned.result, 0);
        EXPECT_EQ(rescanned.events, Strings{});
    }

    // The same folder readable: the recorded child that is gone is removed on the server.
    ASSERT_EQ(::chmod(at("/a/locked").c_str(), 0755), 0);
    const Unprivileged readable =
        runAsNobody({}, [](Worker& wk) { return wk.ExpandDeleteEvent(); });
    EXPECT_EQ(readable.result, 0);
    EXPECT_EQ(readable.events, Strings{"remove /a/locked/old"});
}

struct LocalRescanCase {
    const char* name;
    std::function<void(const DiskTree&)> prepare;
    Strings expected;
};

class LocalSubfolderRescanTest : public ExpandTest,
                                 public testing::WithParamInterface<LocalRescanCase> {};

// One-level comparison of /d with its records (every case starts from /d/keep and /d/sub synced).
TEST_P(LocalSubfolderRescanTest, QueuesWhatTheListingShows) {
    synced("/d/keep");
    syncedDir("/d/sub");
    GetParam().prepare(disk);
    hold(ev(Event::EV_REMOVE, Event::F_DIR | Event::F_LOCAL_SUBDIR_RESCAN, "/d"));
    EXPECT_EQ(w->ExpandDeleteEvent(), 0);
    EXPECT_EQ(asSet(drain()), asSet(GetParam().expected));
}

const LocalRescanCase kLocalRescan[] = {
    {"NothingChanged", [](const DiskTree&) {}, {}},
    {"RecordedChildGoneIsRemoved",
     [](const DiskTree& f) { fs::remove(f.root + "/d/keep"); },
     {"remove /d/keep"}},
    {"RecordedFolderGoneIsRemoved",
     [](const DiskTree& f) { fs::remove(f.root + "/d/sub"); },
     {"remove /d/sub dir"}},
    {"NewChildIsUploaded",
     [](const DiskTree& f) { writeFile(f.root + "/d/new", "n"); },
     {"upload /d/new"}},
    {"ChangedChildIsUploaded",
     [](const DiskTree& f) { writeFile(f.root + "/d/keep", "longer"); },
     {"upload /d/keep"}},
    // Removed here: no listing is made of it; its removal is settled from its records with
    // the server (see the server-side removal's tests), and the folder itself never had a
    // record of its own here, so nothing is sent or queued.
    {"MissingFolderQueuesNothing", [](const DiskTree& f) { fs::remove_all(f.root + "/d"); }, {}},
    {"FolderReplacedByALinkQueuesNothing",
     [](const DiskTree& f) {
         fs::rename(f.root + "/d", (f.scratch + "/elsewhere"));
         fs::create_directory_symlink((f.scratch + "/elsewhere"), f.root + "/d");
         fs::remove((f.scratch + "/elsewhere") + "/keep");
     },
     {}},
};

INSTANTIATE_TEST_SUITE_P(Table, LocalSubfolderRescanTest, testing::ValuesIn(kLocalRescan),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExpandTest, ServerSubfolderRescanRemovesOnlyChildrenTheRemovalCovers) {
    record("/d/old", false, 1, kTime, 40);
    record("/d/equal", false, 1, kTime, 50);
    record("/d/newer", false, 1, kTime, 60);
    record("/d/sub", true, 0, kTime, 30);
    record("/d/sub/deep", false, 1, kTime,
           20); // not a direct child: the folder's removal covers it
    record("/other", false, 1, kTime, 10);
    Event e =
        ev(Event::EV_REMOVE, Event::F_DIR | Event::F_SERVER | Event::F_SERVER_SUBDIR_RESCAN, "/d");
    e.m_sync_id = 50;
    e.m_max_id = 50;
    hold(e);
    EXPECT_EQ(w->ExpandDeleteEvent(), 0);
    EXPECT_EQ(asSet(drain()),
              asSet({"server-remove /d/old sync=50 max=50", "server-remove /d/equal sync=50 max=50",
                     "server-remove /d/sub dir sync=50 max=50"}));
}

TEST_F(ExpandTest, BothSubfolderRescansRunLocalFirst) {
    synced("/d/keep");
    record("/d/gone", false, 1, kTime, 40);
    Event e = ev(Event::EV_REMOVE,
                 Event::F_DIR | Event::F_LOCAL_SUBDIR_RESCAN | Event::F_SERVER_SUBDIR_RESCAN, "/d");
    e.m_sync_id = 50;
    hold(e);
    EXPECT_EQ(w->ExpandDeleteEvent(), 0);
    // Both reach /d/gone; the queue keeps one event per path.
    const Strings got = drain();
    EXPECT_EQ(got.size(), 2u) << testing::PrintToString(got);
    EXPECT_EQ(
        std::count_if(got.begin(), got.end(),
                      [](const std::string& s) { return s.find("/d/gone") != std::string::npos; }),
        1);
}

struct SelfEventCase {
    const char* name;
    uint32_t mode;
    bool folder_exists;
    const char* expected;
    bool recorded = true; // /d still has its record (the server keeps it)
};

class CreateDirSelfEventTest : public ExpandTest,
                               public testing::WithParamInterface<SelfEventCase> {};

TEST_P(CreateDirSelfEventTest, QueuesWhatTheFolderItselfStillNeeds) {
    const SelfEventCase& c = GetParam();
    if (c.folder_exists) {
        mkdirs("/d");
    }
    if (c.recorded) {
        record("/d", true);
    }
    Event e = ev(Event::EV_REMOVE, Event::F_DIR | c.mode, "/d");
    e.m_sync_id = 50;
    e.m_max_id = 50;
    hold(e);
    w->CreateDirSelfEvent();
    const Strings expected = *c.expected ? Strings{c.expected} : Strings{};
    EXPECT_EQ(drain(), expected);
}

const SelfEventCase kSelfEvents[] = {
    // Plain: the completed event again, reduced to a folder event.
    {"LocalPlain", Event::F_LOCAL_SUBDIR_RESCAN, true, "remove /d dir"},
    {"ServerPlain", Event::F_SERVER | Event::F_SERVER_SUBDIR_RESCAN, true,
     "server-remove /d dir sync=50 max=50"},
    // _STAT: decided by the disk.
    {"StatFolderThereIsUploaded", Event::F_LOCAL_SUBDIR_RESCAN_STAT, true, "upload /d dir"},
    {"StatFolderMissingIsDownloaded", Event::F_LOCAL_SUBDIR_RESCAN_STAT, false, "download /d dir"},
    // The user's removal of it went through on the server (its record went with it): nothing
    // comes back.
    {"StatFolderRemovedEverywhereStaysRemoved", Event::F_LOCAL_SUBDIR_RESCAN_STAT, false, "",
     false},
    {"ServerStatFolderMissingIsDownloaded", Event::F_SERVER | Event::F_SERVER_SUBDIR_RESCAN_STAT,
     false, "download /d dir"},
};

INSTANTIATE_TEST_SUITE_P(Table, CreateDirSelfEventTest, testing::ValuesIn(kSelfEvents),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExpandTest, SelfEventWithStatQueuesNothingWhenTheSessionFolderIsGone) {
    hold(ev(Event::EV_REMOVE, Event::F_DIR | Event::F_LOCAL_SUBDIR_RESCAN_STAT, "/d"));
    fs::remove_all(root);
    w->CreateDirSelfEvent();
    EXPECT_EQ(drain(), Strings{});
}

TEST_F(ExpandTest, ExpansionOfTheRootLeavesTheWorkingFolderOut) {
    put("/.MarvessaWorkingDirectory/#MarvRecycle/old", "r");
    put("/top", "t");
    hold(expandEvent("/"));
    ASSERT_EQ(w->Expand(), 0);
    EXPECT_EQ(drain(), Strings{"upload /top"});
}

} // namespace
