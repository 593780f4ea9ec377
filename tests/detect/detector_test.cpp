// The detector on real inotify with the real event manager: two session folders in a temporary
// folder, a stand-in for the tray application's UI socket, and the events read back the way a
// worker pulls them. Nothing sleeps to order events: every check waits for its condition.
#include "core/own_moves.h"
#include "core/rooted_copy.h"
#include "core/folder_state.h"
#include "core/working_folder.h"
#include "daemon/object_peer.h"
#include "daemon/registry.h"
#include "daemon/session_health.h"
#include "daemon/settings.h"
#include "daemon/task.h"
#include "detect/detector.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "recorded_rows.h"

#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class PullTask : public Task {
public:
    PullTask() : Task(nullptr, nullptr) {}
};

void writeFile(const std::string& path, const std::string& text = "x") {
    std::ofstream(path, std::ios::trunc) << text;
}

} // namespace

class DetectorTest : public testing::Test {
protected:
    TempDir dir;
    Registry reg;
    EventManager mgr{reg};
    Settings settings;
    std::unique_ptr<LoopbackListener> ui;
    std::unique_ptr<Detector> det;
    PullTask puller;

    std::string s(uint64_t id) const { return dir.path() + "/s" + std::to_string(id); }

    void SetUp() override {
        mgr.SetFileStatusEnabled(false);
        ui = std::make_unique<LoopbackListener>(dir.file("ui.sock"));
        ASSERT_TRUE(ui->ok());
        const std::string conf = dir.file("client.conf");
        std::ofstream(conf) << "ui_socket_path = " << dir.file("ui.sock") << "\n";
        ASSERT_EQ(settings.loadConfigSettings(conf), 0);
        for (uint64_t id : {1u, 2u}) {
            fs::create_directory(s(id));
            Registry::Entry e;
            e.sess_id = id;
            e.local_path = s(id);
            reg.Set(e);
        }
        det = std::make_unique<Detector>(nullptr, mgr, settings);
        det->SetReadTimeout(timeval{0, 200000});
    }
    void start(bool both = true) {
        ASSERT_EQ(det->Run(), 0);
        ASSERT_GE(det->AddWatch(s(1), 1), 0);
        if (both) {
            ASSERT_GE(det->AddWatch(s(2), 2), 0);
        }
    }
    void TearDown() override { det.reset(); }

    static int countOf(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    // "sess TYPE path" plus ",dir", ",expand", ",rescan" for the mode bits that matter here.
    static std::string describe(const Event& e) {
        static const char* names[] = {"EMPTY", "CREATE", "REMOVE", "MODIFY", "RENAME"};
        std::string out = std::to_string(e.m_sess_id) + " " + names[e.m_type] + " " + e.m_path.str();
        if (e.isDir()) out += ",dir";
        if (e.isExpand()) out += ",expand";
        if (e.isRescan()) out += ",rescan";
        return out;
    }
    // Pulls (and finishes) whatever is queued.
    void drain(std::vector<std::string>& seen) {
        Event e;
        while (mgr.PullEvent(&puller, e) == 0) {
            seen.push_back(describe(e));
            Event newer;
            while (mgr.DoneEvent(&puller, newer) != 0) {
                seen.push_back(describe(newer));
            }
        }
    }
    // Waits until every expected line was pulled; returns everything pulled.
    std::vector<std::string> await(const std::set<std::string>& expected, int seconds = 30) {
        std::vector<std::string> seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            drain(seen);
            std::set<std::string> have(seen.begin(), seen.end());
            bool all = true;
            for (const auto& x : expected) all = all && have.count(x) != 0;
            if (all || std::chrono::steady_clock::now() > deadline) return seen;
            std::this_thread::yield();
        }
    }
    // A marker change in session 2 whose event arrives after everything the detector read
    // before it (one kernel queue, one batch in order, and a quiet read in between flushes the
    // move cache): what has not arrived by then never will.
    std::vector<std::string> settle() {
        static int n = 0;
        const std::string name = "/marker" + std::to_string(++n);
        writeFile(s(2) + name);
        return await({"2 MODIFY " + name});
    }
};

TEST_F(DetectorTest, LocalChangesBecomeTheirEvents) {
    start();
    writeFile(s(1) + "/old", "1");
    writeFile(s(1) + "/keep", "1");
    fs::create_directory(s(1) + "/gone");
    auto seen = settle();
    struct Case {
        const char* name;
        std::function<void()> act;
        std::set<std::string> expected;
        std::set<std::string> absent;
    };
    const std::vector<Case> cases = {
        // A new file is reported once, when it is closed after writing; creating it says nothing.
        {"write and close", [&] { writeFile(s(1) + "/new.txt", "hello"); },
         {"1 MODIFY /new.txt"}, {"1 CREATE /new.txt"}},
        {"touch a new file",
         [&] { ::close(::open((s(1) + "/t").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)); },
         {"1 MODIFY /t"}, {"1 CREATE /t"}},
        // A file's attributes change: looked into like a write (the execute bit is synced);
        // a folder's are not synced at all.
        {"chmod +x a file",
         [&] { fs::permissions(s(1) + "/keep", fs::perms::owner_exec, fs::perm_options::add); },
         {"1 MODIFY /keep"}, {}},
        // As touch(1) does: both times set, reported at once (the mtime alone is an
        // IN_MODIFY, held back like a write).
        {"touch an existing file",
         [&] { ASSERT_EQ(::utimensat(AT_FDCWD, (s(1) + "/old").c_str(), nullptr, 0), 0); },
         {"1 MODIFY /old"}, {}},
        {"chmod a folder",
         [&] { fs::permissions(s(1) + "/gone", fs::perms::group_write, fs::perm_options::add); },
         {}, {"1 MODIFY /gone", "1 MODIFY /gone,dir", "1 CREATE /gone,dir"}},
        // A new folder is created, expanded, and watched: a file written in it right away is seen.
        {"mkdir",
         [&] {
             fs::create_directory(s(1) + "/d");
             EXPECT_EQ(countOf(await({"1 CREATE /d,dir", "1 CREATE /d,dir,expand"}),
                               "1 CREATE /d,dir,expand"), 1);
             writeFile(s(1) + "/d/inner");
         },
         {"1 MODIFY /d/inner"}, {}},
        {"rename inside", [&] { fs::rename(s(1) + "/old", s(1) + "/new"); },
         {"1 REMOVE /old", "1 CREATE /new"}, {}},
        {"remove folder", [&] { fs::remove(s(1) + "/gone"); }, {"1 REMOVE /gone,dir"}, {}},
        // Moved out of every session folder: a removal once the move's other half fails to come.
        {"move out", [&] { fs::rename(s(1) + "/new", dir.file("outside")); },
         {"1 REMOVE /new"}, {}},
        {"move between sessions", [&] { fs::rename(s(1) + "/keep", s(2) + "/keep"); },
         {"2 CREATE /keep", "1 REMOVE /keep"}, {"1 CREATE /keep"}},
        {"move a folder in", [&] {
             fs::create_directory(dir.file("in"));
             writeFile(dir.file("in/f"));
             fs::rename(dir.file("in"), s(1) + "/in");
             EXPECT_EQ(countOf(await({"1 CREATE /in,dir", "1 CREATE /in,dir,expand"}),
                               "1 CREATE /in,dir,expand"), 1);
             writeFile(s(1) + "/in/later");
         },
         {"1 MODIFY /in/later"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        auto got = await(c.expected);
        auto rest = settle();
        got.insert(got.end(), rest.begin(), rest.end());
        std::set<std::string> have(got.begin(), got.end());
        for (const auto& x : c.expected) EXPECT_EQ(have.count(x), 1u) << x;
        for (const auto& x : c.absent) EXPECT_EQ(have.count(x), 0u) << x;
    }
}

// The daemon's own copies (a download placed by copying it into another file system) are never
// the person's files: no event names one, whether it is written, given its mode and times
// (fchmod and futimens), renamed into place, or removed when its placing was refused. The file
// placed is reported at its own name. A file of the person's named like a copy is reported as
// any file: written, given another mode and time, moved away and back, removed.
TEST_F(DetectorTest, TheDaemonsCopiesAreNeverReported) {
    start();
    fs::create_directory(s(1) + "/m");
    const std::string source = dir.file("source.bin");
    writeFile(source, std::string(2u << 20, 'c'));
    ASSERT_EQ(::chmod(source.c_str(), 0755), 0);
    const std::string mine = std::string(kPartFilePrefix) + "Left0_-9";
    const std::string left = s(1) + "/m/" + mine;
    (void)settle();
    const auto place = [&](const char* to, int answer) {
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(
            RootedPlaceCopy(s(1), fd, ustring(to), false, nullptr, [answer] { return answer; }),
            answer);
        ::close(fd);
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        std::string reported; // a path some event names, whatever its type ("" for none)
        bool copies_only;     // no event names a file named like a copy
    };
    const std::vector<Case> cases = {
        {"a copy placed", [&] { place("/m/placed.bin", 0); }, "/m/placed.bin", true},
        {"a copy removed as its placing was refused", [&] { place("/m/refused.bin", -EAGAIN); }, "",
         true},
        {"the person's file named like a copy, written", [&] { writeFile(left, "part"); },
         "/m/" + mine, false},
        {"... given another mode and time",
         [&] {
             ASSERT_EQ(::chmod(left.c_str(), 0700), 0);
             ASSERT_EQ(::utimensat(AT_FDCWD, left.c_str(), nullptr, 0), 0);
         },
         "/m/" + mine, false},
        {"... moved to another name", [&] { fs::rename(left, s(1) + "/m/kept"); }, "/m/kept",
         false},
        {"... moved back", [&] { fs::rename(s(1) + "/m/kept", left); }, "/m/" + mine, false},
        {"... removed", [&] { fs::remove(left); }, "/m/" + mine, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        const auto reported = [&](const std::vector<std::string>& lines) {
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.size() > c.reported.size() &&
                       line.compare(line.size() - c.reported.size(), std::string::npos,
                                    c.reported) == 0;
            });
        };
        auto got = settle();
        // A move's first half whose other half is dropped is reported only when the move window
        // ends, which a loaded machine may put after the marker: look a few markers on.
        for (int more = 0; !c.reported.empty() && !reported(got) && more < 10; ++more) {
            auto rest = settle();
            got.insert(got.end(), rest.begin(), rest.end());
        }
        if (!c.reported.empty()) {
            EXPECT_TRUE(reported(got)) << c.reported;
        }
        for (const auto& line : got) {
            if (c.copies_only || line.find(mine) == std::string::npos) {
                EXPECT_EQ(line.find(kPartFilePrefix), std::string::npos) << line;
            }
        }
    }
}

// A removal is noted in the session's event database before it is queued, so that a kill
// before it is carried out cannot pass it off as one made while the daemon was down; an item
// there again loses its note. The order is seen at the push itself: the queue's syncing notice
// comes from inside PushLocalEvent on the detector's thread (nobody else drains the notices
// while they are awaited), and it reads the notes as they stand then.
TEST_F(DetectorTest, RemovalsAreNotedBeforeTheyAreQueued) {
    auto db = std::make_shared<FileEventDB>();
    ASSERT_EQ(db->initialize(dir.file("event.sqlite")), 0);
    ASSERT_NO_FATAL_FAILURE(RecordRows(*db, {"/a", "/b", "/c", "/d", "/d/in"}, "/d"));
    Registry::Entry e;
    ASSERT_EQ(reg.Find(1, e), 1);
    e.event_db = db;
    reg.Set(e);
    fs::create_directory(s(1) + "/d");
    for (const char* name : {"/a", "/b", "/c", "/new", "/d/in"}) {
        writeFile(s(1) + name);
    }
    const auto notes = [&] {
        std::set<std::string> out;
        EXPECT_EQ(db->getRemovalsSeen(out), 0);
        return out;
    };
    // path -> whether its note was there when its first event was queued
    std::mutex lock;
    std::map<std::string, bool> at_push;
    mgr.SetIconNotices(
        [&](const ustring& full, const ustring&) {
            const std::string rel = full.str().substr(s(1).size());
            std::set<std::string> now;
            const bool read = db->getRemovalsSeen(now) == 0;
            std::lock_guard<std::mutex> hold(lock);
            if (at_push.count(rel) == 0) {
                at_push[rel] = read && now.count(rel) != 0;
            }
        },
        nullptr);
    start();
    fs::remove(s(1) + "/a");
    fs::rename(s(1) + "/b", s(1) + "/b2");
    fs::rename(s(1) + "/c", dir.file("c-away"));
    fs::rename(s(1) + "/d", s(1) + "/d2"); // a folder moved: its old name is noted
    fs::remove(s(1) + "/new"); // never recorded: nothing a merge could bring back
    const std::vector<std::string> removed = {"/a", "/b", "/c", "/d"};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (bool all = false; !all && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::yield();
        std::lock_guard<std::mutex> hold(lock);
        all = std::all_of(removed.begin(), removed.end(),
                          [&](const std::string& p) { return at_push.count(p) != 0; });
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string& p : removed) {
            ASSERT_EQ(at_push.count(p), 1u) << p << " was never queued";
            EXPECT_TRUE(at_push[p]) << p << " was queued before its removal was noted";
        }
    }
    await({"1 REMOVE /a", "1 REMOVE /b", "1 REMOVE /c", "1 REMOVE /d,dir", "1 REMOVE /new"});
    // A folder moved away notes its recorded items too.
    EXPECT_EQ(notes(), (std::set<std::string>{"/a", "/b", "/c", "/d", "/d/in"}));

    writeFile(s(1) + "/a", "back");
    await({"1 MODIFY /a"});
    EXPECT_EQ(notes(), (std::set<std::string>{"/b", "/c", "/d", "/d/in"}));
    det.reset();
    db->destroy();
}

// An item whose row is written after its removal's record was read (the daemon's own download
// committed meanwhile) is noted when its batch is handed over, before it is queued: the note
// exists at its push. The row is written at the push of another change, on the detector's
// thread through the queue's syncing notice, while the item's moved-from half still waits for
// its other half (each change is handed over alone, the batch holding one). A loaded machine
// may let the quiet read come before that change: the round is then made again.
TEST_F(DetectorTest, ARowWrittenBeforeTheFlushIsNotedBeforeThePush) {
    auto db = std::make_shared<FileEventDB>();
    ASSERT_EQ(db->initialize(dir.file("event.sqlite")), 0);
    Registry::Entry e;
    ASSERT_EQ(reg.Find(1, e), 1);
    e.event_db = db;
    reg.Set(e);
    std::mutex lock;
    std::map<std::string, bool> at_push; // path -> whether its note was there at its first push
    std::string placed;                  // the round's item whose row comes late
    std::string later;                   // the change at whose push the row is written
    bool in_window = false;              // the row was written before the item's push
    mgr.SetIconNotices(
        [&](const ustring& full, const ustring&) {
            const std::string rel = full.str().substr(s(1).size());
            std::unique_lock<std::mutex> hold(lock);
            if (rel == later && at_push.count(later) == 0) {
                in_window = at_push.count(placed) == 0;
                const std::string path = placed;
                hold.unlock();
                DBFileInfo row;
                row.path = path;
                row.syncID = 5;
                row.maxSyncID = 5;
                EXPECT_EQ(db->setEventInfo(row), 0);
                hold.lock();
            }
            hold.unlock();
            std::set<std::string> now;
            const bool read = db->getRemovalsSeen(now) == 0;
            hold.lock();
            at_push.emplace(rel, read && now.count(rel) != 0);
        },
        nullptr);
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        const std::string n = std::to_string(round);
        writeFile(s(1) + "/placed" + n);
        writeFile(s(1) + "/witness" + n);
        DBFileInfo row;
        row.path = "/witness" + n;
        row.syncID = 5;
        row.maxSyncID = 5;
        ASSERT_EQ(db->setEventInfo(row), 0);
    }
    det->SetBatchLimit(1);
    det->SetReadTimeout(timeval{2, 0}); // the quiet read: 2 s after the last record
    start();
    bool hit = false;
    for (int round = 0; round < kRounds && !hit; ++round) {
        const std::string n = std::to_string(round);
        const std::string witness = "/witness" + n;
        {
            std::lock_guard<std::mutex> hold(lock);
            placed = "/placed" + n;
            later = "/later" + n;
        }
        fs::rename(s(1) + "/placed" + n, dir.file("placed-away" + n));
        fs::rename(s(1) + witness, dir.file("witness-away" + n));
        // The witness has a row: its note shows both records were read and noted (nothing for
        // the other, which has none) before the next change comes.
        std::set<std::string> notes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (notes.count(witness) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(db->getRemovalsSeen(notes), 0);
        }
        ASSERT_EQ(notes.count(witness), 1u) << "never noted";
        writeFile(s(1) + "/later" + n);
        (void)await({"1 REMOVE /placed" + n, "1 REMOVE " + witness, "1 MODIFY /later" + n});
        std::lock_guard<std::mutex> hold(lock);
        ASSERT_EQ(at_push.count("/placed" + n), 1u) << "never queued";
        ASSERT_EQ(at_push.count("/later" + n), 1u) << "never queued";
        // A round counts when the row came in the window and the witness, noted before the
        // next change, was seen noted at its push (a loaded machine may fail that look-up).
        hit = in_window && at_push[witness];
        if (hit) {
            EXPECT_TRUE(at_push["/placed" + n]) << "queued before its removal was noted";
        }
    }
    EXPECT_TRUE(hit) << "in no round did the row come in the window with the witness noted";
    det.reset();
    db->destroy();
}

// The notes are written as the records are read, not when the batch is handed on: while the
// batch waits for a quiet read that does not come (a first sync keeps the folder busy), a
// removal, a rename's old name and a folder moved away are noted all the same.
TEST_F(DetectorTest, RemovalsAreNotedWhileTheirBatchWaits) {
    auto db = std::make_shared<FileEventDB>();
    ASSERT_EQ(db->initialize(dir.file("event.sqlite")), 0);
    ASSERT_NO_FATAL_FAILURE(RecordRows(*db, {"/a", "/b", "/g", "/g/f"}, "/g"));
    Registry::Entry e;
    ASSERT_EQ(reg.Find(1, e), 1);
    e.event_db = db;
    reg.Set(e);
    fs::create_directory(s(1) + "/g");
    for (const char* name : {"/a", "/b", "/g/f"}) {
        writeFile(s(1) + name);
    }
    // A quiet read never comes: the batch is handed on only when it is full.
    det->SetReadTimeout(timeval{3600, 0});
    start();
    fs::remove(s(1) + "/a");
    fs::rename(s(1) + "/b", s(1) + "/b2");
    fs::rename(s(1) + "/g", s(1) + "/g2");
    const std::set<std::string> want = {"/a", "/b", "/g", "/g/f"};
    std::set<std::string> have;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (have != want && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(db->getRemovalsSeen(have), 0);
    }
    EXPECT_EQ(have, want);
    std::vector<std::string> queued;
    drain(queued);
    EXPECT_TRUE(queued.empty()) << "the batch was handed on: " << queued.front();
    det.reset();
    db->destroy();
}

// The daemon's own moves (a file or folder renamed to a conflict name, a file removed once its
// recycle copy is made) are never the person's removals: their old names are neither noted nor
// queued, while the person's rename beside them is; the new names come as new items. An own move
// is taken once: the person removing the name the download puts back is noted as any removal.
TEST_F(DetectorTest, TheDaemonsOwnMovesAreNeitherNotedNorQueued) {
    auto db = std::make_shared<FileEventDB>();
    ASSERT_EQ(db->initialize(dir.file("event.sqlite")), 0);
    ASSERT_NO_FATAL_FAILURE(RecordRows(*db, {"/conf.txt", "/r", "/b", "/w", "/d", "/d/in"}, "/d"));
    Registry::Entry e;
    ASSERT_EQ(reg.Find(1, e), 1);
    e.event_db = db;
    reg.Set(e);
    fs::create_directory(s(1) + "/d");
    fs::create_directories(s(1) + kRecycleFolderPath);
    for (const char* name : {"/conf.txt", "/r", "/b", "/w", "/d/in"}) {
        writeFile(s(1) + name);
    }
    start();
    const auto ownRename = [&](const std::string& from, const std::string& to) {
        ownmoves::Expect(s(1), from);
        fs::rename(s(1) + from, s(1) + to);
    };
    ownRename("/conf.txt", "/conf_pc1_Conflict.txt");
    ownRename("/d", "/d_pc1_Conflict");
    ownmoves::Expect(s(1) + "/", "/r"); // a copied recycle removes the file at its place
    fs::remove(s(1) + "/r");
    fs::rename(s(1) + "/b", s(1) + "/b2"); // the person's
    // A recycle by a move: its other half lies in the working folder, never reported.
    ownmoves::Expect(s(1), "/w");
    fs::rename(s(1) + "/w", s(1) + kRecycleFolderPath + "/w0000000");
    const std::set<std::string> reported = {"1 CREATE /conf_pc1_Conflict.txt",
                                            "1 CREATE /d_pc1_Conflict,dir", "1 REMOVE /b"};
    std::vector<std::string> seen = await(reported);
    std::vector<std::string> later = settle();
    seen.insert(seen.end(), later.begin(), later.end());
    for (const std::string& report : reported) {
        EXPECT_NE(countOf(seen, report), 0) << report << " never arrived";
    }
    for (const char* own :
         {"1 REMOVE /conf.txt", "1 REMOVE /d,dir", "1 REMOVE /r", "1 REMOVE /w"}) {
        EXPECT_EQ(countOf(seen, own), 0) << own << " queued";
    }
    std::set<std::string> notes;
    ASSERT_EQ(db->getRemovalsSeen(notes), 0);
    EXPECT_EQ(notes, std::set<std::string>{"/b"});
    EXPECT_FALSE(ownmoves::Expected(s(1), "/conf.txt")) << "taken when its record was read";
    EXPECT_FALSE(ownmoves::Expected(s(1), "/w")) << "taken by its move into the working folder";

    writeFile(s(1) + "/conf.txt", "placed");
    await({"1 MODIFY /conf.txt"});
    fs::remove(s(1) + "/conf.txt");
    await({"1 REMOVE /conf.txt"});
    ASSERT_EQ(db->getRemovalsSeen(notes), 0);
    EXPECT_EQ(notes, (std::set<std::string>{"/b", "/conf.txt"}));
    det.reset();
    db->destroy();
}

// A folder a download made is recorded as the server's version: the report of its creation
// queues only its expansion. Queued as a local creation it would take the place of the server's
// removal of the folder pulled meanwhile, and the folder would stay here while the share has
// none. A folder the person makes is reported as before.
TEST_F(DetectorTest, AFolderADownloadMadeQueuesOnlyItsExpansion) {
    start();
    Event removal;
    removal.m_type = Event::EV_REMOVE;
    removal.m_mode = Event::F_DIR;
    removal.m_path = "/made";
    removal.m_sess_id = 1;
    removal.m_sync_id = 81;
    removal.m_max_id = 81;
    mgr.PushServerEvent(removal);
    mgr.NoteFolderMade(1, "/made");
    fs::create_directory(s(1) + "/made");
    fs::create_directory(s(1) + "/person");
    // Nothing is pulled before the detector handed its reports over (session 2's marker after
    // them), so a local creation would meet the queued removal.
    writeFile(s(2) + "/marker-made");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (mgr.GetAllPendingEventCount(2) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> seen;
    drain(seen);
    const std::vector<std::string> later = settle();
    seen.insert(seen.end(), later.begin(), later.end());
    EXPECT_EQ(countOf(seen, "1 REMOVE /made,dir"), 1) << "the server's removal holds its place";
    EXPECT_EQ(countOf(seen, "1 CREATE /made,dir"), 0);
    EXPECT_EQ(countOf(seen, "1 CREATE /person,dir"), 1);
    EXPECT_EQ(countOf(seen, "1 CREATE /person,dir,expand"), 1);
}

TEST_F(DetectorTest, RenamedFolderReportsFromItsNewPlace) {
    start();
    fs::create_directories(s(1) + "/a/b");
    settle();
    fs::rename(s(1) + "/a", s(1) + "/z");
    await({"1 REMOVE /a,dir", "1 CREATE /z,dir"});
    writeFile(s(1) + "/z/b/f");
    auto seen = await({"1 MODIFY /z/b/f"});
    std::set<std::string> have(seen.begin(), seen.end());
    EXPECT_EQ(have.count("1 MODIFY /z/b/f"), 1u);
    EXPECT_EQ(have.count("1 MODIFY /a/b/f"), 0u);
}

TEST_F(DetectorTest, WorkingFolderIsPrivateRecreatedAndSilent) {
    start();
    const std::string wd = s(1) + kWorkingFolderPath;
    const std::string recycle = s(1) + kRecycleFolderPath;
    struct stat st{};
    ASSERT_EQ(::stat(wd.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(recycle.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    writeFile(recycle + "/f"); // the daemon's own files there are not local changes
    fs::remove_all(wd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(recycle) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(fs::is_directory(recycle));
    for (const auto& line : settle()) {
        EXPECT_EQ(line.find("Marvessa"), std::string::npos) << line;
    }
}

// The working folder is watched for its moves and entries only; what the daemon stages in it
// stays silent. Renamed by the user, it is an ordinary folder, watched in full at its new name.
TEST_F(DetectorTest, AWorkingFolderRenamedAwayReportsWritesInItsNewPlace) {
    start();
    const std::string wd = s(1) + kWorkingFolderPath;
    writeFile(wd + "/staged");
    fs::permissions(wd + "/staged", fs::perms::owner_all);
    fs::rename(wd + "/staged", s(1) + "/placed"); // a download put in place
    for (const auto& line : settle()) {
        EXPECT_EQ(line.find("s1"), std::string::npos) << line;
        EXPECT_EQ(line.rfind("1 ", 0), std::string::npos) << line;
    }

    fs::rename(wd, s(1) + "/kept");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(wd) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(fs::is_directory(wd)); // made again
    writeFile(s(1) + "/kept/f");
    const auto seen = await({"1 MODIFY /kept/f"});
    EXPECT_EQ(countOf(seen, "1 MODIFY /kept/f"), 1);
}

// The session folder itself goes: the files' removals (reported first by a recursive delete)
// never reach the queue, and the tray application hears "Sync Folder is miss" at once, with what
// was found. A session folder that is a disk of its own (a file system mounted there, or a bind
// mount of another folder, whose unmount no watch reports: the mount table tells) is named for
// its missing medium, in the report and in what get_status reads.
TEST_F(DetectorTest, VanishedRootIsAnErrorNeverRemovals) {
    const bool can_mount = ::geteuid() == 0;
    struct Case {
        const char* name;
        std::function<bool(const std::string& root)> prepare; // false: skip the case
        std::function<void(const std::string& root)> lose;
        bool medium; // named for its missing medium
    };
    const std::vector<Case> cases = {
        {"deleted", [](const std::string&) { return true; },
         [](const std::string& root) { fs::remove_all(root); }, false},
        {"moved away", [](const std::string&) { return true; },
         [&](const std::string& root) {
             fs::rename(root, dir.file("moved"));
             fs::remove(dir.file("moved") + "/f0"); // changes in its new place are not ours
         },
         false},
        {"unmounted",
         [&](const std::string& root) {
             return can_mount && ::mount("none", root.c_str(), "tmpfs", 0, "mode=0700") == 0;
         },
         [](const std::string& root) { ASSERT_EQ(::umount2(root.c_str(), MNT_DETACH), 0); },
         true},
        {"a bind mount unmounted",
         [&](const std::string& root) {
             const std::string bound = root + ".bound";
             fs::create_directory(bound);
             return can_mount &&
                    ::mount(bound.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) == 0;
         },
         [](const std::string& root) { ASSERT_EQ(::umount2(root.c_str(), 0), 0); }, true},
    };
    ASSERT_EQ(det->Run(), 0);
    ASSERT_GE(det->AddWatch(s(2), 2), 0);
    uint64_t sess = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = dir.file("root" + std::to_string(sess));
        fs::create_directory(root);
        if (!c.prepare(root)) {
            continue;
        }
        Registry::Entry e;
        e.sess_id = sess;
        e.local_path = root;
        // The watch records whether the folder is a disk of its own here.
        e.event_db = shared_pointer<FileEventDB>(new FileEventDB());
        ASSERT_EQ(e.event_db->initialize(dir.file("event" + std::to_string(sess) + ".sqlite")), 0);
        reg.Set(e);
        SessionHealth::getInstance().Added(sess);
        fs::create_directory(root + "/sub");
        for (int i = 0; i < 50; ++i) writeFile(root + "/f" + std::to_string(i));
        writeFile(root + "/sub/g");
        ASSERT_GE(det->AddWatch(root, sess), 0);
        writeFile(root + "/queued"); // a change queued before the loss stays harmless
        await({std::to_string(sess) + " MODIFY /queued"});

        c.lose(root);
        const FolderLoss loss = c.medium ? FolderLoss::kMediumMissing : FolderLoss::kGone;
        PObject msg;
        ASSERT_TRUE(ui->receive(msg, 10000)) << "the loss was not reported";
        EXPECT_EQ(msg["notify"].asString(), "error");
        EXPECT_EQ(msg["session_id"].asInteger(), sess);
        EXPECT_EQ(msg["sess_id"].asInteger(), sess);
        EXPECT_EQ(msg["conn_id"].asInteger(), 0u);
        EXPECT_EQ(msg["error_type"].asInt32(), -17);
        EXPECT_EQ(msg[kFolderStateKey].asString().str(), FolderStateOf(loss));
        EXPECT_EQ(msg["reason"].asString().str(), FolderLossReason(loss, ustring(root)).str());
        const SessionHealth::View health = SessionHealth::getInstance().Get(sess);
        EXPECT_TRUE(health.folder_lost);
        EXPECT_EQ(health.folder_loss, loss);
        for (const auto& line : settle()) {
            EXPECT_NE(line.rfind(std::to_string(sess) + " REMOVE", 0), 0u) << line;
        }
        det->RemoveWatch(sess);
        SessionHealth::getInstance().Removed(sess);
        ++sess;
    }
}

// A folder's attributes are not synced, but a folder made writable again (any change of its
// mode, owner or access list) wakes what was set aside below it at once: the set-aside pause
// may be minutes long.
TEST_F(DetectorTest, AFoldersAttributeChangeWakesWhatIsSetAsideBelowIt) {
    // A clock that never moves: the set-aside event never comes due by itself.
    mgr.SetSetAsideClock([t = std::chrono::steady_clock::time_point{}] { return t; });
    start();
    fs::create_directory(s(1) + "/sub");
    fs::create_directory(s(1) + "/quiet");
    (void)settle();

    // With nothing set aside below it, the change is no news: nothing is queued, and an idle
    // task sleeps on. (A wake is sent within a read of the detector; 3 s leave room for a slow
    // machine to send it.)
    puller.SetState(Task::RUN);
    mgr.WakeOnChange(&puller);
    ASSERT_EQ(::chmod((s(1) + "/quiet").c_str(), 0700), 0);
    const auto start_sleep = std::chrono::steady_clock::now();
    (void)puller.WaitForWakeFor(std::chrono::milliseconds(3000));
    const bool woken =
        std::chrono::steady_clock::now() - start_sleep < std::chrono::milliseconds(2900);
    mgr.ForgetSleeper(&puller);
    // Only a change queued meanwhile may have woken it (on a loaded machine, a late report of
    // the folders' creation can be).
    EXPECT_TRUE(!woken || mgr.GetAllPendingEventCount(1) != 0)
        << "an idle task was woken by a folder's attribute change";
    (void)settle();

    Event record;
    record.m_type = Event::EV_CREATE;
    record.m_path = "/sub/x";
    record.m_sess_id = 1;
    record.m_sync_id = 4;
    mgr.PushServerEvent(record);
    Event got;
    ASSERT_EQ(mgr.PullEvent(&puller, got), 0);
    ASSERT_EQ(got.m_path.str(), "/sub/x");
    Event newer;
    EventManager::Millis pause{0};
    bool first = false;
    ASSERT_EQ(mgr.SetAside(&puller, -3, ustring("the folder '/sub' cannot be written"), newer,
                           pause, first),
              0);
    ASSERT_EQ(mgr.GetSetAsideEvents(1).size(), 1u);

    ASSERT_EQ(::chmod((s(1) + "/sub").c_str(), 0555), 0);
    const std::vector<std::string> seen = await({"1 CREATE /sub/x"});
    EXPECT_EQ(countOf(seen, "1 CREATE /sub/x"), 1);
    EXPECT_TRUE(mgr.GetSetAsideEvents(1).empty());
    for (const std::string& line : seen) {
        EXPECT_EQ(line.find("/sub,dir"), std::string::npos) << "the folder itself is not queued";
    }
}

// A folder that could not be read when the watch began has no watch: made readable, it is
// watched with what lies below it and expanded (what it held was never seen), so the files it
// held and a file written in it afterwards are reported. Run as user 65534 in a child process,
// since the mode stops no root.
TEST_F(DetectorTest, AFolderMadeReadableIsWatchedAndExpanded) {
    const std::string locked = s(1) + "/locked";
    fs::create_directories(locked + "/sub");
    writeFile(locked + "/a.txt", "there before");
    for (auto it = fs::recursive_directory_iterator(dir.path());
         it != fs::recursive_directory_iterator(); ++it) {
        ASSERT_EQ(::lchown(it->path().c_str(), 65534, 65534), 0) << it->path();
    }
    ASSERT_EQ(::lchown(dir.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    // Each failed step sets its bit in the child's exit code.
    enum : int { kStart = 1, kChmod = 2, kExpand = 4, kNew = 8, kBelow = 16 };
    const int failed = runUnprivileged([&]() -> int {
        if (det->Run() != 0 || det->AddWatch(s(1), 1) < 0 || det->AddWatch(s(2), 2) < 0) {
            return kStart;
        }
        (void)settle();
        if (::chmod(locked.c_str(), 0755) != 0) {
            return kChmod;
        }
        int out = 0;
        if (countOf(await({"1 CREATE /locked,dir,expand"}), "1 CREATE /locked,dir,expand") != 1) {
            out |= kExpand;
        }
        writeFile(locked + "/b.txt", "written once readable");
        writeFile(locked + "/sub/c.txt", "below it");
        const std::vector<std::string> seen =
            await({"1 MODIFY /locked/b.txt", "1 MODIFY /locked/sub/c.txt"});
        if (countOf(seen, "1 MODIFY /locked/b.txt") != 1) {
            out |= kNew;
        }
        if (countOf(seen, "1 MODIFY /locked/sub/c.txt") != 1) {
            out |= kBelow;
        }
        det.reset();
        return out;
    });
    ASSERT_NE(failed, -1) << "the child could not run as user 65534";
    EXPECT_EQ(failed & kStart, 0) << "the watch did not start";
    EXPECT_EQ(failed & kChmod, 0) << "the folder could not be made readable";
    EXPECT_EQ(failed & kExpand, 0) << "the folder made readable was not expanded once";
    EXPECT_EQ(failed & kNew, 0) << "a file written in it was not reported";
    EXPECT_EQ(failed & kBelow, 0) << "a file written below it was not reported";
}

TEST_F(DetectorTest, RemovalsQueuedBeforeTheLossAreDropped) {
    // Removals that reached the queue before the folder was found missing (the batch was full)
    // leave it when the loss is seen.
    det->SetBatchLimit(1);
    start();
    for (int i = 0; i < 20; ++i) writeFile(s(1) + "/f" + std::to_string(i));
    settle();
    for (int i = 0; i < 20; ++i) fs::remove(s(1) + "/f" + std::to_string(i));
    // Wait until the removals are queued, without pulling them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (mgr.GetAllPendingEventCount(1) < 20 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(mgr.GetAllPendingEventCount(1), 20u);
    fs::remove_all(s(1));
    PObject msg;
    ASSERT_TRUE(ui->receive(msg, 30000));
    EXPECT_EQ(msg["error_type"].asInt32(), -17);
    for (const auto& line : settle()) {
        EXPECT_NE(line.rfind("1 ", 0), 0u) << line;
    }
}

TEST_F(DetectorTest, OverflowRescansPresentRootsAndReportsMissingOnes) {
    start();
    // Stop reading, overflow the kernel's queue, lose session 2's folder meanwhile.
    ASSERT_EQ(det->Pause(), 0);
    std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
    int max_queued = 16384;
    limit >> max_queued;
    const int files = std::max(20000, max_queued + 1000);
    for (int i = 0; i < files; ++i) {
        const int fd = ::open((s(1) + "/o" + std::to_string(i)).c_str(),
                              O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    fs::remove_all(s(2));
    ASSERT_EQ(det->Resume(), 0);

    PObject msg;
    ASSERT_TRUE(ui->receive(msg, 60000));
    EXPECT_EQ(msg["session_id"].asInteger(), 2u);
    EXPECT_EQ(msg["error_type"].asInt32(), -17);
    auto seen = await({"1 CREATE /,dir,expand,rescan"}, 60);
    bool rescan1 = false, rescan2 = false;
    for (const auto& line : seen) {
        rescan1 = rescan1 || (line.rfind("1 ", 0) == 0 && line.find(",rescan") != std::string::npos);
        rescan2 = rescan2 || (line.rfind("2 ", 0) == 0 && line.find(",rescan") != std::string::npos);
    }
    EXPECT_TRUE(rescan1);
    EXPECT_FALSE(rescan2);
}

TEST_F(DetectorTest, AddWatchRefusesWhatCannotBeWatched) {
    ASSERT_EQ(det->Run(), 0);
    fs::create_directory(dir.file("real"));
    fs::create_directory_symlink(dir.file("real"), dir.file("link"));
    writeFile(dir.file("file"));
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", dir.file("nothing")},
        {"link to a folder", dir.file("link")},
        {"a file", dir.file("file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(det->AddWatch(c.path, 7), -1);
    }
}

TEST_F(DetectorTest, WatchRequestsWaitForNoStoppedDetector) {
    EXPECT_EQ(det->AddWatch(s(1), 1), -1); // no thread: refused at once, not hung
    start(false);
    det->RemoveWatch(1);
    ASSERT_GE(det->AddWatch(s(1), 1), 0); // added again after removal
    ASSERT_EQ(det->Pause(), 0);
    EXPECT_GE(det->AddWatch(s(2), 2), 0); // carried out while paused
}

// With nothing pending the detector's read has no time-out (a long one here, which the old
// timed read would have had to sit out): a pause, a resume and a stop each end its wait at once.
TEST_F(DetectorTest, IdleDetectorIsWokenByStateChangesNotByTime) {
    det->SetReadTimeout(timeval{120, 0});
    start(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // in its idle read by now
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(det->Pause(), 0);
    EXPECT_GE(det->AddWatch(s(2), 2), 0); // carried out by the paused loop
    ASSERT_EQ(det->Resume(), 0);
    det->RemoveWatch(2); // the running loop answers too
    det.reset(); // stop and join
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
}

// A watch added in the background reports its result once, in the order requests were made: a
// removal queued behind it finds it in place; a change made once it is reported is seen; a
// request the detector could not carry out (stopped, or never running) is answered -1, so its
// caller is never left waiting and its callback never outlives the detector's thread.
TEST_F(DetectorTest, BackgroundWatchReportsOnceInRequestOrder) {
    std::mutex lock;
    std::vector<int> results;
    const auto record = [&](int result) {
        std::lock_guard<std::mutex> guard(lock);
        results.push_back(result);
    };
    const auto reported = [&](size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (results.size() >= n) return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };

    det->AddWatchInBackground(s(1), 1, record); // no thread yet
    ASSERT_TRUE(reported(1));
    EXPECT_EQ(results[0], -1);

    for (int i = 0; i < 200; ++i) fs::create_directories(s(1) + "/d" + std::to_string(i) + "/e");
    ASSERT_EQ(det->Run(), 0);
    det->AddWatchInBackground(s(1), 1, record);
    det->AddWatchInBackground(dir.file("missing"), 3, record);
    ASSERT_TRUE(reported(3));
    EXPECT_GE(results[1], 0);
    EXPECT_EQ(results[2], -1);
    writeFile(s(1) + "/d199/e/late.txt");
    const auto seen = await({"1 MODIFY /d199/e/late.txt"});
    EXPECT_EQ(countOf(seen, "1 MODIFY /d199/e/late.txt"), 1);

    // Removed right behind its add: nothing of the session is reported afterwards.
    det->AddWatchInBackground(s(2), 2, record);
    det->RemoveWatch(2);
    ASSERT_TRUE(reported(4));
    EXPECT_GE(results[3], 0);
    writeFile(s(2) + "/after-removal.txt");
    writeFile(s(1) + "/marker.txt");
    const auto later = await({"1 MODIFY /marker.txt"});
    EXPECT_EQ(countOf(later, "2 MODIFY /after-removal.txt"), 0);

    // Stopped with requests still queued: each is answered before the thread ends.
    ASSERT_EQ(det->Pause(), 0);
    for (uint64_t id = 10; id < 20; ++id) det->AddWatchInBackground(s(1), id, record);
    det.reset();
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(results.size(), 14u);
}

// A watch limit is reported to the tray application, and one met while adding the session
// makes the add fail.
TEST_F(DetectorTest, WatchLimitIsReportedToTheTrayApplication) {
    for (int i = 0; i < 5; ++i) fs::create_directories(s(1) + "/d" + std::to_string(i) + "/x");
    struct Case {
        const char* name;
        std::function<void(Detector&)> limit;
        int add_result_sign; // -1: AddWatch fails; 1: it succeeds and a later folder fails
        int error_code;
    };
    const std::vector<Case> cases = {
        {"watch cap while adding", [](Detector& d) { d.SetMaxWatch(4); }, -1, -3},
        {"ENOSPC while adding", [](Detector& d) { d.FailAddWatchAt(3, ENOSPC, true); }, -1, -3},
        // 13 watches at add: the root, 5 + 5 folders, the working and recycle folders.
        {"ENOMEM for a new folder", [](Detector& d) { d.FailAddWatchAt(14, ENOMEM, false); }, 1, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        det = std::make_unique<Detector>(nullptr, mgr, settings);
        det->SetReadTimeout(timeval{0, 200000});
        c.limit(*det);
        ASSERT_EQ(det->Run(), 0);
        const int wd = det->AddWatch(s(1), 1);
        if (c.add_result_sign < 0) {
            EXPECT_EQ(wd, -1);
        } else {
            ASSERT_GE(wd, 0);
            fs::create_directory(s(1) + "/late");
        }
        PObject msg;
        ASSERT_TRUE(ui->receive(msg, 30000));
        EXPECT_EQ(msg["notify"].asString(), "error");
        EXPECT_EQ(msg["session_id"].asInteger(), 1u);
        EXPECT_EQ(msg["error_type"].asInt32(), c.error_code);
        fs::remove_all(s(1) + "/late");
    }
}

// Writes without a close (IN_MODIFY): each file is reported once it has been quiet for the
// quiet period, never for a path that is gone, and never a second time after a close. After
// each case a probe file in session 2 is truncated; its report comes a quiet period later, so
// whatever the case would report has come by then.
TEST_F(DetectorTest, WritesWithoutACloseAreReportedOnceQuiet) {
    det->SetModifyTiming(std::chrono::milliseconds(400), std::chrono::milliseconds(5000));
    start();
    for (const char* name : {"/t", "/c", "/r", "/p", "/m", "/k"}) writeFile(s(1) + name, "12345");
    fs::create_directory(s(1) + "/dd");
    writeFile(s(1) + "/dd/f");
    writeFile(s(1) + kWorkingFolderPath + "/part");
    settle();

    std::vector<int> open_fds;
    const auto openKept = [&](const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        open_fds.push_back(fd);
        return fd;
    };
    const auto append = [](int fd, const std::string& text) {
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        std::set<std::string> expected;
        std::set<std::string> absent;
        std::map<std::string, int> counts; // exact counts of some lines
    };
    const std::vector<Case> cases = {
        {"truncate(2) on its path",
         [&] { ASSERT_EQ(::truncate((s(1) + "/t").c_str(), 2), 0); },
         {"1 MODIFY /t"}, {}, {{"1 MODIFY /t", 1}}},
        {"written and kept open",
         [&] {
             const int fd = openKept(s(1) + "/k");
             for (int i = 0; i < 5; ++i) append(fd, "more");
         },
         {"1 MODIFY /k"}, {}, {{"1 MODIFY /k", 1}}},
        // The mapping's own writes raise nothing; the grown size does, and what is reported a
        // quiet period later is read with the mapped bytes in it.
        {"grown and written through a mapping, kept open",
         [&] {
             const int fd = openKept(s(1) + "/m");
             ASSERT_EQ(::ftruncate(fd, 4096), 0);
             void* map = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
             ASSERT_NE(map, MAP_FAILED);
             std::memcpy(map, "mapped", 6);
             ASSERT_EQ(::msync(map, 4096, MS_SYNC), 0);
             ASSERT_EQ(::munmap(map, 4096), 0);
         },
         {"1 MODIFY /m"}, {}, {{"1 MODIFY /m", 1}}},
        {"written, then closed: one report",
         [&] {
             const int fd = ::open((s(1) + "/c").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             for (int i = 0; i < 5; ++i) append(fd, "more");
             ::close(fd);
         },
         {"1 MODIFY /c"}, {}, {{"1 MODIFY /c", 1}}},
        {"removed while held back",
         [&] {
             append(openKept(s(1) + "/r"), "more");
             fs::remove(s(1) + "/r");
         },
         {"1 REMOVE /r"}, {"1 MODIFY /r"}, {}},
        // Written on after the rename: reported at its new name only.
        {"renamed while held back",
         [&] {
             const int fd = openKept(s(1) + "/p");
             append(fd, "before");
             fs::rename(s(1) + "/p", s(1) + "/q");
             append(fd, "after");
         },
         {"1 REMOVE /p", "1 CREATE /q", "1 MODIFY /q"}, {"1 MODIFY /p"}, {}},
        {"its folder moved out while held back",
         [&] {
             const int fd = openKept(s(1) + "/dd/f");
             append(fd, "before");
             fs::rename(s(1) + "/dd", dir.file("dd-outside"));
             append(fd, "after");
         },
         {"1 REMOVE /dd,dir"}, {"1 MODIFY /dd/f"}, {}},
        {"in the working folder",
         [&] { ASSERT_EQ(::truncate((s(1) + kWorkingFolderPath + "/part").c_str(), 1), 0); },
         {}, {"1 MODIFY " + std::string(kWorkingFolderPath) + "/part"}, {}},
    };
    int probe = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string probe_name = "/probe" + std::to_string(++probe);
        writeFile(s(2) + probe_name);
        settle();
        c.act();
        ASSERT_EQ(::truncate((s(2) + probe_name).c_str(), 0), 0);
        std::set<std::string> wanted = c.expected;
        wanted.insert("2 MODIFY " + probe_name);
        const auto got = await(wanted);
        std::set<std::string> have(got.begin(), got.end());
        for (const auto& x : wanted) EXPECT_EQ(have.count(x), 1u) << x;
        for (const auto& x : c.absent) EXPECT_EQ(have.count(x), 0u) << x;
        for (const auto& [line, n] : c.counts) EXPECT_EQ(countOf(got, line), n) << line;
    }
    for (int fd : open_fds) ::close(fd);
}

// While a write without a close is held back, the queue knows a report of the file is still to
// come (a worker that caught it changing under its upload leaves the next upload to that report).
// The mark goes only once what ends the hold is queued: whenever the file reads as not held, its
// report can be pulled.
TEST_F(DetectorTest, AHeldWriteIsMarkedInTheQueueUntilWhatEndsItIsQueued) {
    using namespace std::chrono;
    det->SetModifyTiming(milliseconds(3000), milliseconds(60000));
    start();
    for (const char* name : {"/k", "/c", "/r"}) writeFile(s(1) + name, "12345");
    settle();
    struct Case {
        const char* name;
        const char* path;
        std::function<void(int& fd)> end; // what ends the hold
        std::string report;
    };
    const std::vector<Case> cases = {
        {"quiet at last", "/k", [](int&) {}, "1 MODIFY /k"},
        {"closed", "/c",
         [](int& fd) {
             ::close(fd);
             fd = -1;
         },
         "1 MODIFY /c"},
        {"removed", "/r", [&](int&) { fs::remove(s(1) + "/r"); }, "1 REMOVE /r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ustring path(c.path);
        int fd = ::open((s(1) + c.path).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "more", 4), 4);
        const auto deadline = steady_clock::now() + seconds(30);
        while (!mgr.IsWriteHeld(1, path) && steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        EXPECT_TRUE(mgr.IsWriteHeld(1, path)) << "never marked";
        EXPECT_FALSE(mgr.IsWriteHeld(2, path)) << "marked in another session";
        c.end(fd);
        while (mgr.IsWriteHeld(1, path) && steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        ASSERT_FALSE(mgr.IsWriteHeld(1, path)) << "never released";
        std::vector<std::string> seen;
        drain(seen);
        EXPECT_EQ(countOf(seen, c.report), 1) << "released before its report was queued";
        if (fd >= 0) ::close(fd);
    }
}

// A file appended every 200 ms without a close costs a few reports (one per longest wait and a
// last one), and the stream of writes holds nothing else back: a write elsewhere and a move out
// (whose other half never comes) are reported while it goes on. The read time-out is longer
// than the pause between writes, so no read is ever quiet while the file is written.
TEST_F(DetectorTest, AFileWrittenWithoutPauseCostsFewReportsAndHoldsNothingBack) {
    using namespace std::chrono;
    det->SetReadTimeout(timeval{0, 500000});
    det->SetModifyTiming(milliseconds(1000), milliseconds(3000));
    start();
    writeFile(s(1) + "/leaving");
    settle();
    const int fd = ::open((s(1) + "/log").c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);

    std::atomic<bool> others_seen{false};
    std::atomic<int> appends{0};
    const auto began = steady_clock::now();
    std::thread writer([&] {
        // 10 s at least, on until the other changes were seen (60 s at most).
        const auto deadline = began + seconds(60);
        while (steady_clock::now() < deadline &&
               (steady_clock::now() - began < seconds(10) || !others_seen.load())) {
            const std::string line = "line " + std::to_string(appends.load()) + "\n";
            if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
            ++appends;
            std::this_thread::sleep_for(milliseconds(200));
        }
    });
    // Wait for the writes to be under way.
    while (appends.load() < 3 && steady_clock::now() - began < seconds(30)) {
        std::this_thread::yield();
    }
    writeFile(s(2) + "/elsewhere");
    fs::rename(s(1) + "/leaving", dir.file("gone-out"));
    auto seen = await({"2 MODIFY /elsewhere", "1 REMOVE /leaving"}, 50);
    const bool writer_busy = steady_clock::now() - began < seconds(60);
    others_seen = true;
    writer.join();
    const double written_s = duration<double>(steady_clock::now() - began).count();
    EXPECT_TRUE(writer_busy);
    std::set<std::string> have(seen.begin(), seen.end());
    EXPECT_EQ(have.count("2 MODIFY /elsewhere"), 1u);
    EXPECT_EQ(have.count("1 REMOVE /leaving"), 1u);

    // The last report comes a quiet period after the last write, before the probe's.
    ASSERT_EQ(::truncate((s(2) + "/elsewhere").c_str(), 0), 0);
    const auto rest = await({"2 MODIFY /elsewhere"});
    seen.insert(seen.end(), rest.begin(), rest.end());
    ::close(fd);
    const int reports = countOf(seen, "1 MODIFY /log");
    EXPECT_GE(reports, 2) << appends.load() << " writes in " << written_s << " s";
    EXPECT_LE(reports, static_cast<int>(written_s / 3.0) + 2)
        << appends.load() << " writes in " << written_s << " s";
}

// The two halves of a move pair when the second comes within the move window of the first,
// however short the quiet read that hands batches over: nothing of the move (nor what came
// before it) is handed over while its first half waits. A half left alone past the window is
// a removal. The kernel queues both halves of a rename together, so the records come from a
// pipe the test writes (the watches stay on the real instance).
// Records of the session's root folder written to a pipe the detector reads in place of the
// kernel's queue.
class MoveHalvesTest : public DetectorTest {
protected:
    struct Rec {
        uint32_t mask;
        uint32_t cookie;
        std::string name;
        int wd = 0; // 0: the root's watch
    };

    void SetUp() override {
        DetectorTest::SetUp();
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        det->SetReadTimeout(timeval{0, static_cast<suseconds_t>(Detector::kQuietReadMs * 1000)});
        det->SetRecordSourceForTest(fds[0]);
        ASSERT_EQ(det->Run(), 0);
        root = det->AddWatch(s(1), 1);
        ASSERT_GE(root, 0);
    }
    void TearDown() override {
        det.reset();
        ::close(fds[0]);
        ::close(fds[1]);
    }

    // Written in one go, so read together.
    void send(const std::vector<Rec>& recs) {
        std::string bytes;
        for (const Rec& r : recs) {
            char buf[sizeof(inotify_event) + 32] = {};
            inotify_event head{};
            head.wd = r.wd == 0 ? root : r.wd;
            head.mask = r.mask;
            head.cookie = r.cookie;
            head.len = 32;
            std::memcpy(buf, &head, sizeof(head));
            std::memcpy(buf + sizeof(head), r.name.c_str(), r.name.size());
            bytes.append(buf, sizeof(buf));
        }
        ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Halves 0.3 s apart pair as one move, handed over after what came before them, and
    // nothing is handed over while the first half waits; `between` is read in the gap. A lone
    // half is a removal once the window has passed, and a late half a new file.
    void expectHalvesPair(const std::vector<Rec>& between) {
        using namespace std::chrono;
        static_assert(Detector::kMoveWindowMs == 500);
        // A loaded machine may hold this thread past the window between the two writes; such a
        // try proves nothing and is made again.
        bool tried = false;
        for (int attempt = 1; attempt <= 5 && !tried; ++attempt) {
            SCOPED_TRACE(attempt);
            const std::string from = "/a" + std::to_string(attempt);
            const std::string to = "/b" + std::to_string(attempt);
            writeFile(s(1) + to);
            send({{IN_CLOSE_WRITE, 0, "before" + std::to_string(attempt)},
                  {IN_MOVED_FROM, 100u + attempt, from.substr(1)}});
            const auto first = steady_clock::now();
            std::this_thread::sleep_for(milliseconds(150));
            if (!between.empty()) {
                send(between);
            }
            std::this_thread::sleep_for(milliseconds(150)); // the gap under test, not a wait
            std::vector<std::string> early;
            drain(early);
            send({{IN_MOVED_TO, 100u + attempt, to.substr(1)}});
            if (steady_clock::now() - first > milliseconds(450)) {
                (void)await({"1 CREATE " + to}); // leave nothing of this try for the next
                continue;
            }
            tried = true;
            EXPECT_EQ(early, std::vector<std::string>{})
                << "nothing is handed over while the move's first half waits";
            const auto seen = await({"1 MODIFY /before" + std::to_string(attempt),
                                     "1 REMOVE " + from, "1 CREATE " + to});
            EXPECT_EQ(seen, (std::vector<std::string>{"1 MODIFY /before" + std::to_string(attempt),
                                                      "1 REMOVE " + from, "1 CREATE " + to}))
                << "one move, handed over after what came before it";
        }
        EXPECT_TRUE(tried) << "the two halves never came within 0.45 s of each other";

        send({{IN_MOVED_FROM, 900, "lonely"}});
        auto seen = await({"1 REMOVE /lonely"});
        EXPECT_EQ(countOf(seen, "1 REMOVE /lonely"), 1);
        writeFile(s(1) + "/late");
        send({{IN_MOVED_TO, 900, "late"}});
        seen = await({"1 CREATE /late"});
        EXPECT_EQ(countOf(seen, "1 CREATE /late"), 1);
    }

    int fds[2] = {-1, -1};
    int root = -1;
};

TEST_F(MoveHalvesTest, UpToTheMoveWindowApartPairAsAMove) { expectHalvesPair({}); }

// Neither a record of a watch already gone (the IN_IGNORED after a folder's removal) nor a
// change of the machine's mount table outside every session is a quiet read: the move still
// pairs and nothing is handed over early. Mounts made without pause elsewhere do not hold a
// lone half back either.
TEST_F(MoveHalvesTest, NeitherAStaleRecordNorMountsElsewhereEndTheWait) {
    std::atomic<bool> stop{false};
    std::thread churn;
    if (::geteuid() == 0) {
        const std::string point = dir.file("elsewhere");
        fs::create_directory(point);
        churn = std::thread([&stop, point] {
            while (!stop) {
                if (::mount("none", point.c_str(), "tmpfs", 0, "size=64k") == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    (void)::umount2(point.c_str(), MNT_DETACH);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    expectHalvesPair({{IN_IGNORED, 0, "", 4242}});
    stop = true;
    if (churn.joinable()) {
        churn.join();
    }
}
