// The server event generator against a real event database and a real session folder: echoes
// are dropped, real changes and forced transfers are queued, hostile paths are refused.
#include "detect/server_event_generator.h"

#include "detect/file_event_db.h"
#include "detect/filter_db.h"
#include "wire/pobject.h"

#include "event_manager_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

class ServerEventGeneratorTest : public EventManagerFixture {
protected:
    Registry::Entry entry;

    void SetUp() override {
        EventManagerFixture::SetUp();
        mgr.SetFileStatusEnabled(false);
        std::filesystem::create_directories(folder(1));
        ASSERT_EQ(reg.Find(1, entry), 1);
        entry.event_db = shared_pointer<FileEventDB>(new FileEventDB());
        ASSERT_EQ(entry.event_db->initialize(dir.file("event-db.sqlite")), 0);
        reg.Set(entry);
    }

    void row(const std::string& path, uint64_t sync_id, int file_type = 0) {
        DBFileInfo info;
        info.path = path;
        info.syncID = sync_id;
        info.maxSyncID = sync_id;
        info.fileType = file_type;
        info.fileSize = 321;
        info.fileCheckSum = "cafe";
        info.fileModTime = 1700000000;
        info.execBit = 1;
        info.macHash = "mac";
        ASSERT_EQ(entry.event_db->setEventInfo(info), 0);
    }
    void localFile(const std::string& path) { std::ofstream(folder(1) + path) << "x"; }
    static PObject change(const std::string& path, uint64_t sync_id, bool removed = false,
                          bool is_dir = false) {
        PObject c;
        c["path"] = path.c_str();
        c["sync_id"] = static_cast<PObject::integer_type>(sync_id);
        c["max_id"] = static_cast<PObject::integer_type>(sync_id + 100);
        if (removed)
            c["is_removed"] = static_cast<PObject::integer_type>(1);
        if (is_dir)
            c["is_dir"] = static_cast<PObject::integer_type>(1);
        return c;
    }
    // The one queued event (the test pulls it).
    Event pullOne() {
        RecordingTask t;
        Event e;
        EXPECT_EQ(mgr.PullEvent(&t, e), 0);
        Event out;
        EXPECT_EQ(mgr.DoneEvent(&t, out), 0);
        return e;
    }
};

TEST_F(ServerEventGeneratorTest, EchoesAreDroppedAndRealChangesPushed) {
    row("/same.txt", 7);
    localFile("/same.txt");
    row("/gone.txt", 9); // in the database, missing on disk
    row("/gone2.txt", 9);
    row("/gone3.txt", 9);

    const struct {
        const char* name;
        PObject change;
        int result;
    } cases[] = {
        {"same sync id, file present: echo", change("/same.txt", 7), 0},
        {"older sync id, file present: echo", change("/same.txt", 3), 0},
        {"newer sync id: pushed", change("/same.txt", 8), 1},
        // Recorded and missing here: whether the person removed it is the worker's to judge.
        {"older sync id, missing locally: pushed", change("/gone.txt", 2), 1},
        {"same sync id, missing locally: pushed", change("/gone2.txt", 9), 1},
        {"newer sync id, missing locally: pushed", change("/gone3.txt", 10), 1},
        {"removal without a row: echo of our own removal", change("/never", 5, true), 0},
        {"creation without a row: pushed", change("/new", 5), 1},
        {"the session folder itself, present: echo", change("/", 0, false, true), 0},
    };
    row("/", 0, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = mgr.GetPendingServerEvent(1);
        EXPECT_EQ(PushEvent(entry, c.change, &mgr), c.result);
        EXPECT_EQ(mgr.GetPendingServerEvent(1), before + static_cast<size_t>(c.result));
    }
}

// A folder on the way swapped for a link to a folder outside: the echo check looks below the
// session folder without following it, so nothing behind the link decides. The path is
// judged as one missing from the session, whatever the outside folder holds there.
TEST_F(ServerEventGeneratorTest, EchoCheckNeverLooksThroughALinkOnTheWay) {
    const std::string outside = dir.file("outside");
    std::filesystem::create_directories(outside);
    ASSERT_EQ(::symlink(outside.c_str(), (folder(1) + "/up").c_str()), 0);
    row("/up", 4, 1);
    // Each change on a name of its own: a second queued change of one path would merge.
    for (const bool outsideFile : {false, true}) {
        const std::string name = outsideFile ? "/u2.txt" : "/u1.txt";
        const std::string other = outsideFile ? "/v2.txt" : "/v1.txt";
        for (const std::string& n : {name, other}) {
            row("/up" + n, 7);
            if (outsideFile) {
                std::ofstream(outside + n) << "outside";
            }
        }
        const struct {
            const char* name;
            PObject change;
            int result; // as for a path missing from the session
        } cases[] = {
            {"same sync id: pushed, the worker judges the absence", change("/up" + name, 7), 1},
            {"removal at the same sync id: pushed", change("/up" + other, 7, true), 1},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (outsideFile ? ", a file behind the link" : ""));
            const size_t before = mgr.GetPendingServerEvent(1);
            EXPECT_EQ(PushEvent(entry, c.change, &mgr), c.result);
            EXPECT_EQ(mgr.GetPendingServerEvent(1), before + static_cast<size_t>(c.result));
        }
    }
}

TEST_F(ServerEventGeneratorTest, ChangeFieldsBecomeEventFields) {
    PObject c = change("/dir", 12, false, true);
    ASSERT_EQ(PushEvent(entry, c, &mgr), 1);
    Event e = pullOne();
    EXPECT_EQ(e.m_type, Event::EV_CREATE);
    EXPECT_EQ(e.m_mode, Event::F_DIR | Event::F_SERVER);
    EXPECT_EQ(e.m_sync_id, 12u);
    EXPECT_EQ(e.m_max_id, 112u);
    EXPECT_EQ(e.m_data_size, 0u); // no "file", "mtime", "mac_attribute" or "exec_bit"
    EXPECT_TRUE(e.m_data_hash.empty());
    EXPECT_EQ(e.m_exec_bit, 0u);
    EXPECT_EQ(e.m_sess_id, 1u);

    PObject f = change("/f.bin", 13);
    f["file"]["hash"] = "h1";
    f["file"]["size"] = static_cast<PObject::integer_type>(4096);
    f["mtime"]["mtime"] = static_cast<PObject::integer_type>(1234);
    f["mac_attribute"]["hash"] = "m1";
    f["mac_attribute"]["size"] = static_cast<PObject::integer_type>(9);
    f["exec_bit"]["exec_bit"] = static_cast<PObject::integer_type>(1);
    ASSERT_EQ(PushEvent(entry, f, &mgr), 1);
    e = pullOne();
    EXPECT_EQ(e.m_data_hash.str(), "h1");
    EXPECT_EQ(e.m_data_size, 4096u);
    EXPECT_EQ(e.m_time, 1234u);
    EXPECT_EQ(e.m_mac_attr_hash.str(), "m1");
    EXPECT_EQ(e.m_mac_attr_size, 9u);
    EXPECT_EQ(e.m_exec_bit, 1u);
}

TEST_F(ServerEventGeneratorTest, HostileServerPathsAreRefused) {
    const char* hostile[] = {
        "/../x", "x", "/a/../../b", "/a/./b", "/a//b", "/a/", "", "/..", "/.",
    };
    for (const char* p : hostile) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(IsSafeEventPath(p));
        EXPECT_EQ(PushEvent(entry, change(p, 50), &mgr), -1);
        EXPECT_EQ(PushServerRemoveEvent(entry, p, false, 1, 1, &mgr), -1);
        EXPECT_EQ(PushDownloadEvent(entry, p, false, &mgr), -1);
        EXPECT_EQ(PushUploadEvent(entry, p, false, &mgr), -1);
        EXPECT_EQ(PushLocalRemoveEvent(entry, p, true, &mgr), -1);
    }
    EXPECT_FALSE(IsSafeEventPath(std::string("/a\0b", 4)));
    EXPECT_EQ(mgr.GetAllPendingEventCount(1), 0u);
    for (const char* fine : {"/", "/a", "/a/b.c", "/..a", "/a/.hidden"}) {
        EXPECT_TRUE(IsSafeEventPath(fine)) << fine;
    }
}

// The working folder at the session root is the client's own: no function queues an event
// for it or anything below it, while the same name deeper down, or a longer name, is a user's.
TEST_F(ServerEventGeneratorTest, WorkingFolderPathsAreRefusedAndLookalikesPushed) {
    const struct {
        const char* path;
        bool refused;
    } cases[] = {
        {"/.MarvessaWorkingDirectory", true},
        {"/.MarvessaWorkingDirectory/x", true},
        {"/.MarvessaWorkingDirectory/#MarvRecycle", true},
        {"/.MarvessaWorkingDirectory/#MarvRecycle/y", true},
        {"/d/.MarvessaWorkingDirectory", false},
        {"/d/.MarvessaWorkingDirectory/z", false},
        {"/.MarvessaWorkingDirectoryX", false},
        {"/.MarvessaWorkingDirector", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int want = c.refused ? -1 : 1;
        EXPECT_EQ(PushEvent(entry, change(c.path, 50), &mgr), want);
        EXPECT_EQ(PushEvent(entry, change(c.path, 51, false, true), &mgr), want);
        row(c.path, 1); // so that a removal is no echo
        EXPECT_EQ(PushEvent(entry, change(c.path, 52, true), &mgr), want);
        EXPECT_EQ(PushServerRemoveEvent(entry, c.path, true, 53, 53, &mgr), want);
        EXPECT_EQ(PushDownloadEvent(entry, c.path, false, &mgr), want);
        EXPECT_EQ(PushUploadEvent(entry, c.path, false, &mgr), want);
        EXPECT_EQ(PushLocalRemoveEvent(entry, c.path, true, &mgr), want);
        EXPECT_EQ(PushEvents(entry, {change(c.path, 54)}, &mgr), c.refused ? 0u : 1u);
        if (c.refused) {
            EXPECT_EQ(mgr.GetAllPendingEventCount(1), 0u);
        }
        mgr.RemoveSession(1); // the next case counts from an empty queue
    }
}

// A page of records through PushEvents queues what PushEvent queues record by record, in the
// same order: echoes, unsafe paths and real changes anywhere in the page, at the edges of the
// runs its look-ups are made in too, are told apart alike.
TEST_F(ServerEventGeneratorTest, PageQueuesWhatSingleRecordsQueue) {
    row("/", 0, 1);
    row("/same.txt", 7);
    localFile("/same.txt");
    row("/gone.txt", 9);
    const std::map<size_t, PObject> special = {
        {0, change("/same.txt", 7)},         // echo
        {1, change("/a/../b", 30)},          // refused
        {1022, change("/never", 31, true)},  // echo of our own removal
        {1023, change("/same.txt", 8)},      // newer: pushed
        {1024, change("x", 32)},             // refused, first of a run
        {1025, change("/same.txt", 6)},      // echo right after it
        {2047, change("/gone.txt", 2)},      // missing here at that version: pushed
        {2049, change("/", 0, false, true)}, // the folder itself: echo
    };
    PObject::array_type page;
    for (size_t i = 0; i < 2050; ++i) {
        const auto it = special.find(i);
        page.push_back(it != special.end()
                           ? it->second
                           : change("/d" + std::to_string(i % 7) + "/n" + std::to_string(i % 900),
                                    100 + i, i % 11 == 0, i % 13 == 0));
    }

    EventManager single(reg);
    single.SetFileStatusEnabled(false);
    size_t pushed = 0;
    for (const PObject& c : page) {
        pushed += PushEvent(entry, c, &single) == 1 ? 1 : 0;
    }
    ASSERT_GT(pushed, 1000u);
    EXPECT_EQ(PushEvents(entry, page, &mgr), pushed);

    const auto queued = [](EventManager& m) {
        std::vector<std::string> out;
        RecordingTask t;
        Event e;
        Event newer;
        while (m.PullEvent(&t, e) == 0) {
            out.push_back(e.toString().str());
            EXPECT_EQ(m.DoneEvent(&t, newer), 0);
        }
        return out;
    };
    const std::vector<std::string> expected = queued(single);
    EXPECT_EQ(queued(mgr), expected);
    EXPECT_GT(expected.size(), 500u);
}

// A page may carry the echo of our own upload and then the path's removal: when a local removal
// dropped the row before the page was read, the creation is no echo any more, and the removal
// without a row must not be taken for one either, or the creation alone would bring the item
// back. The queue keeps the removal alone. A removal alone without a row stays an echo.
TEST_F(ServerEventGeneratorTest, ARemovalAfterAChangeOfItsPathInThePageIsQueued) {
    const struct {
        const char* name;
        bool is_dir;
    } cases[] = {{"file", false}, {"folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PObject::array_type page = {
            change("/other", 1068, true), // an echo of our own removal
            change("/n7.bin", 1069, false, c.is_dir),
            change("/n7.bin.r10", 1070),
            change("/n7.bin", 1071, true, c.is_dir),
        };
        EXPECT_EQ(PushEvents(entry, page, &mgr), 3u);
        std::map<std::string, Event> left;
        RecordingTask t;
        Event e;
        Event newer;
        while (mgr.PullEvent(&t, e) == 0) {
            left[e.m_path.str()] = e;
            EXPECT_EQ(mgr.DoneEvent(&t, newer), 0);
        }
        ASSERT_EQ(left.size(), 2u);
        ASSERT_EQ(left.count("/n7.bin"), 1u);
        EXPECT_EQ(left["/n7.bin"].m_type, Event::EV_REMOVE);
        EXPECT_EQ(left["/n7.bin"].m_sync_id, 1071u);
        EXPECT_EQ(left.count("/n7.bin.r10"), 1u);
        mgr.RemoveSession(1);
    }
}

// A server change set aside before it was placed has no row: the share's removal of its path
// (or of a folder above it), pulled later, is no echo of ours. Queued, it drops the change, or
// the change would be placed once its cause went. Single records and pages alike.
TEST_F(ServerEventGeneratorTest, ARemovalOfAChangeSetAsideIsQueuedAndDropsIt) {
    const struct {
        const char* name;
        PObject removal;
        bool page;
    } cases[] = {
        {"the file, alone", change("/full/big.bin", 40, true), false},
        {"the file, in a page", change("/full/big.bin", 40, true), true},
        {"its folder, in a page", change("/full", 40, true, true), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mgr.RemoveSession(1);
        EXPECT_EQ(PushEvent(entry, change("/full/big.bin", 30), &mgr), 1);
        RecordingTask t;
        Event held;
        ASSERT_EQ(mgr.PullEvent(&t, held), 0);
        Event newer;
        EventManager::Millis pause{0};
        bool first = false;
        ASSERT_EQ(mgr.SetAside(&t, -22, ustring("no space left in the folder '/full'"), newer,
                               pause, first),
                  0);
        if (c.page) {
            EXPECT_EQ(PushEvents(entry, PObject::array_type{c.removal}, &mgr), 1u);
        } else {
            EXPECT_EQ(PushEvent(entry, c.removal, &mgr), 1);
        }
        EXPECT_TRUE(mgr.GetSetAsideEvents(1).empty());
        const Event e = pullOne();
        EXPECT_EQ(e.m_type, Event::EV_REMOVE);
        EXPECT_EQ(e.m_sync_id, 40u);
        EXPECT_EQ(mgr.GetAllPendingEventCount(1), 0u);
    }
    // Nothing set aside there: the removal without a row is our own removal's echo, as before.
    EXPECT_EQ(PushEvent(entry, change("/full/big.bin", 41, true), &mgr), 0);
}

// The same for a folder whose removal follows records below it (a page pulled again after a
// restart, from before records that the folder's removal, our own, superseded): the removal is
// queued and drops what it held, rather than leaving those records to be placed where the folder
// no longer is. A record beside the folder whose name merely starts the same does not count.
TEST_F(ServerEventGeneratorTest, AFolderRemovalAfterRecordsBelowItInThePageIsQueued) {
    const struct {
        const char* name;
        std::vector<std::string> before; // records queued before the removal of /big
        std::vector<std::string> left;   // what the queue hands out
    } cases[] = {
        {"below", {"/big/large.bin", "/big/deep/small.txt"}, {"/big REMOVE"}},
        {"beside", {"/big-x", "/big.txt"}, {"/big-x CREATE", "/big.txt CREATE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PObject::array_type page;
        uint64_t id = 2000;
        for (const std::string& path : c.before) {
            page.push_back(change(path, ++id));
        }
        page.push_back(change("/big", ++id, true, true));
        PushEvents(entry, page, &mgr);
        std::vector<std::string> left;
        RecordingTask t;
        Event e;
        Event newer;
        while (mgr.PullEvent(&t, e) == 0) {
            left.push_back(e.m_path.str() +
                           (e.m_type == Event::EV_REMOVE ? " REMOVE" : " CREATE"));
            EXPECT_EQ(mgr.DoneEvent(&t, newer), 0);
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
        mgr.RemoveSession(1);
    }
}

TEST_F(ServerEventGeneratorTest, ForcedTransfersAndHeldBackItems) {
    row("/known.txt", 4);
    ASSERT_EQ(PushDownloadEvent(entry, "/known.txt", false, &mgr), 1);
    Event e = pullOne();
    EXPECT_EQ(e.m_type, Event::EV_MODIFY);
    EXPECT_EQ(e.m_mode, Event::F_SERVER);
    EXPECT_EQ(e.m_sync_id, MAX_SYNC_ID);
    EXPECT_EQ(e.m_max_id, MAX_SYNC_ID);
    EXPECT_EQ(e.m_data_size, 321u);
    EXPECT_EQ(e.m_data_hash.str(), "cafe");
    EXPECT_EQ(e.m_time, 1700000000u);
    EXPECT_EQ(e.m_mac_attr_hash.str(), "mac");
    EXPECT_EQ(e.m_exec_bit, 1u);

    ASSERT_EQ(PushDownloadEvent(entry, "/unknown", true, &mgr), 1); // still pushed, warned
    e = pullOne();
    EXPECT_EQ(e.m_mode, Event::F_SERVER | Event::F_DIR);
    EXPECT_EQ(e.m_data_size, 0u);

    FilterLocalEvent held;
    held.path = "/kept";
    held.is_exist = 1;
    ASSERT_EQ(PushEvent(entry, held, &mgr), 1);
    e = pullOne();
    EXPECT_EQ(e.m_type, Event::EV_MODIFY);
    EXPECT_TRUE(e.isLocalEvent());
    held.is_exist = 0;
    held.file_type = 1;
    ASSERT_EQ(PushEvent(entry, held, &mgr), 1);
    e = pullOne();
    EXPECT_TRUE(e.isServerEvent());
    EXPECT_TRUE(e.isDir());
    EXPECT_EQ(e.m_sync_id, MAX_SYNC_ID);

    ASSERT_EQ(PushServerRemoveEvent(entry, "/r", true, 7, 8, &mgr), 1);
    e = pullOne();
    EXPECT_EQ(e.m_type, Event::EV_REMOVE);
    EXPECT_EQ(e.m_mode, Event::F_SERVER | Event::F_DIR);
    EXPECT_EQ(e.m_sync_id, 7u);
    EXPECT_EQ(e.m_max_id, 8u);
    ASSERT_EQ(PushLocalRemoveEvent(entry, "/l", false, &mgr), 1);
    e = pullOne();
    EXPECT_EQ(e.m_type, Event::EV_REMOVE);
    EXPECT_EQ(e.m_mode, 0u);
}

} // namespace
