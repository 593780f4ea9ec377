// The per-session event tree: the merge table, the order of work, finishing and redo, the
// pruning a folder removal causes, and a randomized model run that checks the tree's own
// invariants after every step.
#include "events/event_list_tree.h"

#include "support/test_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t DIR = Event::F_DIR;
constexpr uint32_t SRV = Event::F_SERVER;

Event ev(Event::Type type, uint32_t mode, const std::string& path, uint64_t sync_id = 0) {
    Event e;
    e.m_type = type;
    e.m_mode = mode;
    e.m_path = path;
    e.m_sync_id = sync_id;
    e.m_sess_id = 1;
    return e;
}

std::optional<EventList2::NodeInfo> node(const EventList2& tree, const std::string& path,
                                         bool is_dir) {
    for (const auto& n : tree.Snapshot()) {
        if (n.path.str() == path && n.isDir == is_dir) {
            return n;
        }
    }
    return std::nullopt;
}

void expectSound(const EventList2& tree) {
    std::string why;
    EXPECT_TRUE(tree.CheckInvariants(&why)) << why;
}

// ---- the merge table ----------------------------------------------------------------------

TEST(EventListMergeTest, EveryRuleOfTheTable) {
    const uint64_t MAX = MAX_SYNC_ID;
    const struct {
        const char* name;
        Event queued;
        bool handed_out; // the queued event is with a worker when the new one arrives
        Event pushed;
        Event::Type type; // what the node holds afterwards
        uint32_t mode;
        uint64_t sync_id;
        EventList2::Status status;
        int local, server; // the counters afterwards
    } cases[] = {
        // Files, both local: the newer one.
        {"local then local", ev(Event::EV_MODIFY, 0, "/f"), false, ev(Event::EV_CREATE, 0, "/f"),
         Event::EV_CREATE, 0, 0, EventList2::WAITING, 1, 0},
        // Files, both server: the higher sync id; a forced download always gives way.
        {"server 7 then 5", ev(Event::EV_CREATE, SRV, "/f", 7), false,
         ev(Event::EV_CREATE, SRV, "/f", 5), Event::EV_CREATE, SRV, 7, EventList2::WAITING, 0, 1},
        {"server 7 then 7", ev(Event::EV_CREATE, SRV, "/f", 7), false,
         ev(Event::EV_REMOVE, SRV, "/f", 7), Event::EV_CREATE, SRV, 7, EventList2::WAITING, 0, 1},
        {"server 7 then 9", ev(Event::EV_CREATE, SRV, "/f", 7), false,
         ev(Event::EV_REMOVE, SRV, "/f", 9), Event::EV_REMOVE, SRV, 9, EventList2::WAITING, 0, 1},
        {"forced download then server 5", ev(Event::EV_MODIFY, SRV, "/f", MAX), false,
         ev(Event::EV_CREATE, SRV, "/f", 5), Event::EV_CREATE, SRV, 5, EventList2::WAITING, 0, 1},
        // ... nor takes the place of a server record already queued (it would fetch only the
        // recorded version, or nothing, and the record's change would never come down).
        {"server 5 then forced download", ev(Event::EV_MODIFY, SRV, "/f", 5), false,
         ev(Event::EV_MODIFY, SRV, "/f", MAX), Event::EV_MODIFY, SRV, 5, EventList2::WAITING, 0,
         1},
        {"server removal 5 then forced download", ev(Event::EV_REMOVE, SRV, "/f", 5), false,
         ev(Event::EV_MODIFY, SRV, "/f", MAX), Event::EV_REMOVE, SRV, 5, EventList2::WAITING, 0,
         1},
        {"forced download then forced download", ev(Event::EV_MODIFY, SRV, "/f", MAX), false,
         ev(Event::EV_MODIFY, SRV, "/f", MAX), Event::EV_MODIFY, SRV, MAX, EventList2::WAITING, 0,
         1},
        // Files, one of each side: the type rule.
        {"local removal then server change", ev(Event::EV_REMOVE, 0, "/f"), false,
         ev(Event::EV_MODIFY, SRV, "/f", 3), Event::EV_MODIFY, SRV, 3, EventList2::WAITING, 0, 1},
        {"local change then server change", ev(Event::EV_MODIFY, 0, "/f"), false,
         ev(Event::EV_MODIFY, SRV, "/f", 3), Event::EV_MODIFY, SRV | Event::F_CONFLICT, 3,
         EventList2::WAITING, 0, 1},
        // A local change wins over a server removal and keeps its mark (a change that turns
        // out to be none carries the removal out); a later local change keeps the mark too.
        {"server removal then local change", ev(Event::EV_REMOVE, SRV, "/f", 3), false,
         ev(Event::EV_MODIFY, 0, "/f"), Event::EV_MODIFY, Event::F_SERVER_REMOVED, 0,
         EventList2::WAITING, 1, 0},
        {"local change then server removal", ev(Event::EV_MODIFY, 0, "/f"), false,
         ev(Event::EV_REMOVE, SRV, "/f", 4), Event::EV_MODIFY, Event::F_SERVER_REMOVED, 0,
         EventList2::WAITING, 1, 0},
        {"marked local change then local change",
         ev(Event::EV_MODIFY, Event::F_SERVER_REMOVED, "/f"), false, ev(Event::EV_CREATE, 0, "/f"),
         Event::EV_CREATE, Event::F_SERVER_REMOVED, 0, EventList2::WAITING, 1, 0},
        {"marked local change then server change",
         ev(Event::EV_MODIFY, Event::F_SERVER_REMOVED, "/f"), false,
         ev(Event::EV_CREATE, SRV, "/f", 6), Event::EV_CREATE, SRV | Event::F_CONFLICT, 6,
         EventList2::WAITING, 0, 1},
        {"server change then local removal", ev(Event::EV_CREATE, SRV, "/f", 4), false,
         ev(Event::EV_REMOVE, 0, "/f"), Event::EV_CREATE, SRV, 4, EventList2::WAITING, 0, 1},
        {"both removals: the server's", ev(Event::EV_REMOVE, SRV, "/f", 4), false,
         ev(Event::EV_REMOVE, 0, "/f"), Event::EV_REMOVE, SRV, 4, EventList2::WAITING, 0, 1},
        // Folders: the newer one, except an older or equal server sync id; a removal that is
        // overtaken leaves its side's sub-folder rescan mark.
        {"local folder removal then local creation", ev(Event::EV_REMOVE, DIR, "/d"), false,
         ev(Event::EV_CREATE, DIR, "/d"), Event::EV_CREATE, DIR | Event::F_LOCAL_SUBDIR_RESCAN, 0,
         EventList2::WAITING, 1, 0},
        {"server folder removal then local creation", ev(Event::EV_REMOVE, DIR | SRV, "/d", 5),
         false, ev(Event::EV_CREATE, DIR, "/d"), Event::EV_CREATE,
         DIR | Event::F_SERVER_SUBDIR_RESCAN, 0, EventList2::WAITING, 1, 0},
        {"server folder 7 then 5", ev(Event::EV_CREATE, DIR | SRV, "/d", 7), false,
         ev(Event::EV_REMOVE, DIR | SRV, "/d", 5), Event::EV_CREATE, DIR | SRV, 7,
         EventList2::WAITING, 0, 1},
        {"server folder removal 9 then creation 5", ev(Event::EV_REMOVE, DIR | SRV, "/d", 9), false,
         ev(Event::EV_CREATE, DIR | SRV, "/d", 5), Event::EV_REMOVE, DIR | SRV, 9,
         EventList2::WAITING, 0, 1},
        {"server folder then local folder", ev(Event::EV_CREATE, DIR | SRV, "/d", 3), false,
         ev(Event::EV_MODIFY, DIR, "/d"), Event::EV_MODIFY, DIR, 0, EventList2::WAITING, 1, 0},
        // ... but a pulled folder version holds against the folder's local removal, as for files.
        {"server folder then local folder removal", ev(Event::EV_CREATE, DIR | SRV, "/d", 3),
         false, ev(Event::EV_REMOVE, DIR, "/d"), Event::EV_CREATE, DIR | SRV, 3,
         EventList2::WAITING, 0, 1},
        {"forced folder download then local folder removal",
         ev(Event::EV_MODIFY, DIR | SRV, "/d", MAX), false, ev(Event::EV_REMOVE, DIR, "/d"),
         Event::EV_REMOVE, DIR, 0, EventList2::WAITING, 1, 0},
        {"forced folder download then server 2", ev(Event::EV_MODIFY, DIR | SRV, "/d", MAX), false,
         ev(Event::EV_CREATE, DIR | SRV, "/d", 2), Event::EV_CREATE, DIR | SRV, 2,
         EventList2::WAITING, 0, 1},
        {"server folder 2 then forced folder download", ev(Event::EV_CREATE, DIR | SRV, "/d", 2),
         false, ev(Event::EV_MODIFY, DIR | SRV, "/d", MAX), Event::EV_CREATE, DIR | SRV, 2,
         EventList2::WAITING, 0, 1},
        {"session folder: the newer", ev(Event::EV_MODIFY, DIR, "/"), false,
         ev(Event::EV_CREATE, DIR | SRV, "/", 8), Event::EV_CREATE, DIR | SRV, 8,
         EventList2::WAITING, 0, 1},
        // An empty event changes nothing.
        {"empty pushed", ev(Event::EV_MODIFY, 0, "/f"), false, ev(Event::EV_EMPTY, SRV, "/f", 9),
         Event::EV_MODIFY, 0, 0, EventList2::WAITING, 1, 0},
        // A node a worker holds turns RETRY; the counters follow the side of the new event.
        {"push onto a handed-out file", ev(Event::EV_MODIFY, 0, "/f"), true,
         ev(Event::EV_CREATE, SRV, "/f", 6), Event::EV_CREATE, SRV | Event::F_CONFLICT, 6,
         EventList2::RETRY, 0, 1},
        // A forced download meeting the server record a worker holds: the record is tried
        // again, not replaced.
        {"forced download onto a handed-out server change", ev(Event::EV_MODIFY, SRV, "/f", 6),
         true, ev(Event::EV_MODIFY, SRV, "/f", MAX), Event::EV_MODIFY, SRV, 6, EventList2::RETRY,
         0, 1},
        {"push onto the handed-out session folder", ev(Event::EV_MODIFY, DIR, "/"), true,
         ev(Event::EV_MODIFY, DIR, "/"), Event::EV_MODIFY, DIR, 0, EventList2::RETRY, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventList2 tree;
        ASSERT_EQ(tree.Push(c.queued), 0);
        if (c.handed_out) {
            Event out;
            ASSERT_EQ(tree.Pop(out), 0);
        }
        Event old;
        ASSERT_EQ(tree.Push(c.pushed, old), 0);
        EXPECT_EQ(old.m_type, c.queued.m_type);
        const std::string path = c.queued.m_path.str();
        auto n = node(tree, path, c.queued.isDir());
        ASSERT_TRUE(n.has_value());
        EXPECT_EQ(n->event.m_type, c.type);
        EXPECT_EQ(n->event.m_mode, c.mode);
        EXPECT_EQ(n->event.m_sync_id, c.sync_id);
        EXPECT_EQ(n->event.m_path.str(), path);
        EXPECT_EQ(n->status, c.status);
        EXPECT_EQ(tree.GetLocalEventCount(), c.local);
        EXPECT_EQ(tree.GetServerEventCount(), c.server);
        if (c.handed_out) {
            // The worker still holds the older copy: its hold stays on the side it came from.
            const auto root = node(tree, "/", true);
            const bool server = c.queued.isServerEvent();
            EXPECT_EQ(root->refLocalCount, server ? 0 : 1);
            EXPECT_EQ(root->refServerCount, server ? 1 : 0);
        }
        expectSound(tree);
    }
}

TEST(EventListPushTest, DeepPathMakesContainersAndFileAndDirAreSeparateNodes) {
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_CREATE, SRV, "/a/b/c", 1)), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_CREATE, DIR, "/a/b/c")), 0);
    EXPECT_EQ(node(tree, "/a", true)->status, EventList2::DONE);
    EXPECT_EQ(node(tree, "/a/b", true)->status, EventList2::DONE);
    EXPECT_EQ(node(tree, "/a/b/c", false)->status, EventList2::WAITING);
    EXPECT_EQ(node(tree, "/a/b/c", true)->status, EventList2::WAITING);
    EXPECT_EQ(tree.GetServerEventCount(), 1);
    EXPECT_EQ(tree.GetLocalEventCount(), 1);
    expectSound(tree);
}

// The file counter counts what the tray calls files: file nodes with an event on either side,
// never the folders above or among them, through merging, finishing and a folder's pruning.
TEST(EventListPushTest, TheFileCounterCountsFilesOnly) {
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_CREATE, DIR | SRV, "/d", 1)), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_CREATE, SRV, "/d/a", 2)), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_CREATE, SRV, "/d/b", 3)), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/d/b")), 0);     // merged: still one file
    ASSERT_EQ(tree.Push(ev(Event::EV_CREATE, DIR, "/e")), 0);     // a folder of its own
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/e/f/c")), 0);   // below a container
    EXPECT_EQ(tree.GetFileEventCount(), 3);
    EXPECT_EQ(tree.GetLocalEventCount() + tree.GetServerEventCount(), 5);
    expectSound(tree);

    Event out;
    ASSERT_EQ(tree.Pop(out), 0);
    ASSERT_EQ(out.m_path.str(), "/d"); // a folder's finish changes no file count
    ASSERT_EQ(tree.DoneEvent(out), 0);
    EXPECT_EQ(tree.GetFileEventCount(), 3);
    ASSERT_EQ(tree.Pop(out), 0);
    ASSERT_FALSE(out.isDir());
    ASSERT_EQ(tree.DoneEvent(out), 0);
    EXPECT_EQ(tree.GetFileEventCount(), 2);
    expectSound(tree);

    // A local removal of /e prunes its waiting file below.
    ASSERT_EQ(tree.Push(ev(Event::EV_REMOVE, DIR, "/e")), 0);
    EXPECT_EQ(tree.GetFileEventCount(), 1);
    expectSound(tree);
    tree.Clear();
    EXPECT_EQ(tree.GetFileEventCount(), 0);
}

TEST(EventListPushTest, RefusedPathsChangeNothing) {
    const std::string name1023(1023, 'n');
    const std::string name1024(1024, 'n');
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/d/" + name1023)), 0);
    const auto before = tree.Snapshot();

    const struct {
        const char* name;
        std::string path;
    } refused[] = {
        {"ends in a slash", "/x/"},
        {"empty", ""},
        {"name over the limit (cutting would land on the queued node)", "/d/" + name1024},
        {"folder name over the limit", "/" + name1024 + "/f"},
        {"path over the limit", repeated("/", 4095, 'p')},
        {"NUL inside", std::string("/a\0b", 4)},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        Event old;
        old.m_type = Event::EV_MODIFY;
        EXPECT_EQ(tree.Push(ev(Event::EV_CREATE, SRV, r.path, 1), old), -1);
        EXPECT_FALSE(old.isValid());
        EXPECT_EQ(tree.Snapshot().size(), before.size());
        EXPECT_EQ(tree.GetServerEventCount(), 0);
        EXPECT_EQ(node(tree, "/d/" + name1023, false)->event.m_type, Event::EV_MODIFY);
    }
    // The longest accepted path: 4095 bytes.
    std::string longest;
    while (longest.size() < 4095) {
        longest += repeated("/", std::min<size_t>(1000, 4094 - longest.size()), 'q');
    }
    ASSERT_EQ(longest.size(), 4095u);
    EXPECT_EQ(tree.Push(ev(Event::EV_CREATE, 0, longest)), 0);
    // Runs of "/" are one separator; the tree hands out the canonical form.
    EventList2 other;
    ASSERT_EQ(other.Push(ev(Event::EV_MODIFY, 0, "//a///b")), 0);
    Event out;
    ASSERT_EQ(other.Pop(out), 0);
    EXPECT_EQ(out.m_path.str(), "/a/b");
}

// ---- pruning ------------------------------------------------------------------------------

TEST(EventListPruneTest, LocalFolderRemovalDropsWaitingLocalEventsBelowIt) {
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_CREATE, DIR, "/d")), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/d/w1")), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/d/e/w2")), 0);   // container e empties
    ASSERT_EQ(tree.Push(ev(Event::EV_CREATE, SRV, "/d/s", 4)), 0); // other side: stays
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, DIR, "/d/k")), 0);    // folder with event
    ASSERT_EQ(tree.Push(ev(Event::EV_CREATE, SRV, "/d/k/s2", 5)), 0);
    ASSERT_EQ(tree.GetLocalEventCount(), 4);

    Event old;
    std::vector<ustring> pruned;
    ASSERT_EQ(tree.Push(ev(Event::EV_REMOVE, DIR, "/d"), old, &pruned), 0);
    std::vector<std::string> got;
    for (const auto& p : pruned)
        got.push_back(p.str());
    std::sort(got.begin(), got.end());
    // Only paths that held an event are reported; the empty container e is not, nor is "/".
    EXPECT_EQ(got, (std::vector<std::string>{"/d/e/w2", "/d/k", "/d/w1"}));
    EXPECT_FALSE(node(tree, "/d/w1", false));
    EXPECT_FALSE(node(tree, "/d/e", true));
    EXPECT_TRUE(node(tree, "/d/s", false));
    EXPECT_EQ(node(tree, "/d/k", true)->status, EventList2::DONE); // keeps its server child
    EXPECT_EQ(tree.GetLocalEventCount(), 1);                       // the removal itself
    EXPECT_EQ(tree.GetServerEventCount(), 2);
    expectSound(tree);
}

TEST(EventListPruneTest, HandedOutNodesSurviveAndServerRemovalComparesSyncIds) {
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_CREATE, DIR | SRV, "/d", 2)), 0);
    Event held;
    ASSERT_EQ(tree.Pop(held), 0); // the folder's own event is with a worker
    ASSERT_EQ(tree.DoneEvent(held), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_CREATE, SRV, "/d/old", 8)), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_CREATE, SRV, "/d/new", 12)), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/d/run")), 0);
    ASSERT_EQ(tree.Pop(held), 0);
    ASSERT_EQ(held.m_path.str(), "/d/old"); // handed out: must survive
    ASSERT_EQ(tree.Push(ev(Event::EV_CREATE, SRV, "/d/x/older", 3)), 0);

    std::vector<ustring> pruned;
    Event old;
    ASSERT_EQ(tree.Push(ev(Event::EV_REMOVE, DIR | SRV, "/d", 10), old, &pruned), 0);
    ASSERT_EQ(pruned.size(), 1u);
    EXPECT_EQ(pruned[0].str(), "/d/x/older");
    EXPECT_TRUE(node(tree, "/d/old", false));
    EXPECT_TRUE(node(tree, "/d/new", false));
    EXPECT_TRUE(node(tree, "/d/run", false));
    expectSound(tree);
}

// ---- order of work ------------------------------------------------------------------------

TEST(EventListOrderTest, SessionFolderGoesFirstAndBlocksEverything) {
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/a/x")), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/a/y")), 0);
    Event x;
    ASSERT_EQ(tree.Pop(x), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, DIR, "/")), 0);
    Event root;
    ASSERT_EQ(tree.Pop(root), 0);
    EXPECT_EQ(root.m_path.str(), "/");
    Event none;
    EXPECT_EQ(tree.Pop(none), -1);
    ASSERT_EQ(tree.DoneEvent(x), 0);
    EXPECT_EQ(tree.Pop(none), -1);
    ASSERT_EQ(tree.DoneEvent(root), 0);
    ASSERT_EQ(tree.Pop(none), 0);
    EXPECT_EQ(none.m_path.str(), "/a/y");
    expectSound(tree);
}

TEST(EventListOrderTest, FilesOfAFolderGoOutTogetherAndCountOnTheirFolders) {
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, SRV, "/a/x", 1)), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, SRV, "/a/y", 2)), 0);
    Event x, y;
    ASSERT_EQ(tree.Pop(x), 0);
    ASSERT_EQ(tree.Pop(y), 0);
    EXPECT_EQ(x.m_path.str(), "/a/x");
    EXPECT_EQ(y.m_path.str(), "/a/y");
    EXPECT_EQ(node(tree, "/a", true)->refServerCount, 2);
    EXPECT_EQ(node(tree, "/", true)->refServerCount, 2);
    expectSound(tree);
}

TEST(EventListOrderTest, FolderEventWaitsForItsChildrenAndThenBlocksThem) {
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/a/x")), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/a/y")), 0);
    Event x;
    ASSERT_EQ(tree.Pop(x), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, DIR, "/a")), 0);
    Event e;
    EXPECT_EQ(tree.Pop(e), -1); // /a waits for x; y lies below /a
    ASSERT_EQ(tree.DoneEvent(x), 0);
    ASSERT_EQ(tree.Pop(e), 0);
    EXPECT_EQ(e.m_path.str(), "/a");
    EXPECT_TRUE(e.isDir());
    Event none;
    EXPECT_EQ(tree.Pop(none), -1);
    ASSERT_EQ(tree.DoneEvent(e), 0);
    ASSERT_EQ(tree.Pop(e), 0);
    EXPECT_EQ(e.m_path.str(), "/a/y");
    expectSound(tree);
}

// A folder replaced by a file of the same name (or the reverse) queues two nodes for one
// entry on disk: they go out one at a time, the one that must act first first.
TEST(EventListOrderTest, AFilesAndAFoldersEventsAtOnePathNeverRunTogether) {
    const struct {
        const char* name;
        Event first_pushed, second_pushed;
        bool dir_first; // which of the two is handed out first
    } cases[] = {
        {"server folder removed, then a file made", ev(Event::EV_REMOVE, SRV | DIR, "/tools", 37),
         ev(Event::EV_CREATE, SRV, "/tools", 38), true},
        {"server file removed, then a folder made", ev(Event::EV_REMOVE, SRV, "/tools", 37),
         ev(Event::EV_CREATE, SRV | DIR, "/tools", 38), false},
        {"local folder removed, then a file made", ev(Event::EV_REMOVE, DIR, "/tools"),
         ev(Event::EV_CREATE, 0, "/tools"), true},
        {"server records out of order", ev(Event::EV_MODIFY, SRV, "/tools", 9),
         ev(Event::EV_CREATE, SRV | DIR, "/tools", 4), true},
        {"local file made, server folder removed", ev(Event::EV_CREATE, 0, "/tools"),
         ev(Event::EV_REMOVE, SRV | DIR, "/tools", 3), true},
        {"two local changes: the file first", ev(Event::EV_CREATE, DIR, "/tools"),
         ev(Event::EV_MODIFY, 0, "/tools"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventList2 tree;
        ASSERT_EQ(tree.Push(c.first_pushed), 0);
        ASSERT_EQ(tree.Push(c.second_pushed), 0);
        ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/other")), 0);
        Event a, b;
        ASSERT_EQ(tree.Pop(a), 0);
        ASSERT_EQ(tree.Pop(b), 0); // unrelated work still goes out
        const Event& first = a.m_path.str() == "/tools" ? a : b;
        EXPECT_EQ((a.m_path.str() == "/other") + (b.m_path.str() == "/other"), 1);
        EXPECT_EQ(first.m_path.str(), "/tools");
        EXPECT_EQ(first.isDir(), c.dir_first);
        Event none;
        EXPECT_EQ(tree.Pop(none), -1) << "the twin went out beside " << first.toString().str();
        expectSound(tree);
        ASSERT_EQ(tree.DoneEvent(first), 0);
        Event second;
        ASSERT_EQ(tree.Pop(second), 0);
        EXPECT_EQ(second.m_path.str(), "/tools");
        EXPECT_EQ(second.isDir(), !c.dir_first);
        expectSound(tree);
    }
}

// A file waits while anything below the folder of its name runs, and a folder's contents wait
// while the file of its name runs.
TEST(EventListOrderTest, AFileWaitsForWorkBelowTheFolderOfItsName) {
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_REMOVE, SRV, "/d/x", 5)), 0);
    Event x;
    ASSERT_EQ(tree.Pop(x), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_CREATE, SRV, "/d", 6)), 0);
    Event e;
    EXPECT_EQ(tree.Pop(e), -1);
    ASSERT_EQ(tree.DoneEvent(x), 0);
    ASSERT_EQ(tree.Pop(e), 0);
    EXPECT_EQ(e.m_path.str(), "/d");
    EXPECT_FALSE(e.isDir());
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, SRV, "/d/y", 7)), 0);
    Event none;
    EXPECT_EQ(tree.Pop(none), -1);
    expectSound(tree);
    ASSERT_EQ(tree.DoneEvent(e), 0);
    ASSERT_EQ(tree.Pop(e), 0);
    EXPECT_EQ(e.m_path.str(), "/d/y");
}

TEST(EventListOrderTest, SearchEndsInTheFirstContainer) {
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/a/x")), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/b/y")), 0);
    Event x, e;
    ASSERT_EQ(tree.Pop(x), 0);
    EXPECT_EQ(tree.Pop(e), -1);
    ASSERT_EQ(tree.DoneEvent(x), 0); // /a goes with its last file
    EXPECT_FALSE(node(tree, "/a", true));
    ASSERT_EQ(tree.Pop(e), 0);
    EXPECT_EQ(e.m_path.str(), "/b/y");
}

TEST(EventListOrderTest, RemovalOverNonRemovalsIsMarkedForSubFolderRescan) {
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/d/f")), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_REMOVE, DIR | SRV, "/d", 9)), 0);
    Event e;
    ASSERT_EQ(tree.Pop(e), 0);
    EXPECT_EQ(e.m_path.str(), "/d");
    EXPECT_TRUE(e.isServerSubDirRescanWithStat());

    // A local removal whose subtree holds a server change in process gets the local mark.
    EventList2 t2;
    ASSERT_EQ(t2.Push(ev(Event::EV_CREATE, SRV, "/d/f", 3)), 0);
    Event f;
    ASSERT_EQ(t2.Pop(f), 0);
    ASSERT_EQ(t2.Push(ev(Event::EV_REMOVE, DIR, "/d")), 0);
    EXPECT_EQ(t2.Pop(e), -1);
    EXPECT_TRUE(node(t2, "/d", true)->event.isLocalSubDirRescanWithStat());
}

TEST(EventListOrderTest, ChangedWhileHeldIsHandedBackToTheSameWorker) {
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/a/f")), 0);
    Event held;
    ASSERT_EQ(tree.Pop(held), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_REMOVE, 0, "/a/f")), 0);
    EXPECT_EQ(tree.DoneEvent(held), -1);
    EXPECT_EQ(node(tree, "/a/f", false)->status, EventList2::RETRY);
    Event newer;
    ASSERT_EQ(tree.Pop(ustring("/a/f"), newer), 0);
    EXPECT_EQ(newer.m_type, Event::EV_REMOVE);
    EXPECT_EQ(node(tree, "/a/f", false)->status, EventList2::PROCESSING);
    ASSERT_EQ(tree.DoneEvent(newer), 0);
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_EQ(tree.Snapshot().size(), 1u); // the root alone
}

TEST(EventListOrderTest, OvertakenNodeStillBlocksItsFolder) {
    // A worker uploads /a/f; a newer change of /a/f and a removal of /a arrive. The removal
    // must not run while the upload does.
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/a/f")), 0);
    Event held;
    ASSERT_EQ(tree.Pop(held), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/a/f")), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_REMOVE, DIR | SRV, "/a", 4)), 0);
    Event e;
    EXPECT_EQ(tree.Pop(e), -1);
    ASSERT_EQ(tree.DoneEvent(held), -1);
    ASSERT_EQ(tree.PopRetry(held, e), 0);
    EXPECT_EQ(tree.Pop(held), -1);
    ASSERT_EQ(tree.DoneEvent(e), 0);
    ASSERT_EQ(tree.Pop(e), 0);
    EXPECT_EQ(e.m_path.str(), "/a");
    expectSound(tree);
}

TEST(EventListOrderTest, NewerEventUnderARunningSessionFolderWaitsInstead) {
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/f")), 0);
    Event f;
    ASSERT_EQ(tree.Pop(f), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/f")), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, DIR, "/")), 0);
    Event root;
    ASSERT_EQ(tree.Pop(root), 0);
    ASSERT_EQ(tree.DoneEvent(f), -1);
    Event e;
    EXPECT_EQ(tree.PopRetry(f, e), -1); // the session folder runs: /f waits
    EXPECT_EQ(node(tree, "/f", false)->status, EventList2::WAITING);
    expectSound(tree);
    ASSERT_EQ(tree.DoneEvent(root), 0);
    ASSERT_EQ(tree.Pop(e), 0);
    EXPECT_EQ(e.m_path.str(), "/f");
}

TEST(EventListDoneTest, FinishingRemovesTheEmptyContainerChainButNotTheRoot) {
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, SRV, "/a/b/c", 1)), 0);
    Event e;
    ASSERT_EQ(tree.Pop(e), 0);
    Event wrong_side = e;
    wrong_side.m_mode &= ~SRV;
    EXPECT_EQ(tree.DoneEvent(wrong_side), -1);
    ASSERT_EQ(tree.DoneEvent(e), 0);
    EXPECT_EQ(tree.Snapshot().size(), 1u);
    EXPECT_EQ(tree.DoneEvent(e), -1); // finished once only
    expectSound(tree);
}

// ---- redo ---------------------------------------------------------------------------------

TEST(EventListRedoTest, RedoneEventGoesBehindItsSiblings) {
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/a/x")), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/a/y")), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/b/z")), 0);
    Event x;
    ASSERT_EQ(tree.Pop(x), 0);
    ASSERT_EQ(tree.Redo(x), 0);
    Event e;
    ASSERT_EQ(tree.Pop(e), 0);
    EXPECT_EQ(e.m_path.str(), "/b/z"); // /a itself went behind /b
    EXPECT_EQ(node(tree, "/", true)->refLocalCount, 1);
    expectSound(tree);
}

TEST(EventListRedoTest, FailedRedoLeavesTheTreeAsItWas) {
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/a/x")), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/b/y")), 0);
    const auto before = tree.Snapshot();
    const struct {
        const char* name;
        Event event;
    } cases[] = {
        {"missing file below an existing folder", ev(Event::EV_MODIFY, 0, "/a/missing")},
        {"missing folder", ev(Event::EV_MODIFY, 0, "/zz/x")},
        {"container without an event", ev(Event::EV_MODIFY, DIR, "/a")},
        {"session folder without an event", ev(Event::EV_MODIFY, DIR, "/")},
        {"refused path", ev(Event::EV_MODIFY, 0, "/a/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tree.Redo(c.event), -1);
        const auto after = tree.Snapshot();
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].path.str(), before[i].path.str());
            EXPECT_EQ(after[i].status, before[i].status);
        }
    }
    Event e;
    ASSERT_EQ(tree.Pop(e), 0);
    EXPECT_EQ(e.m_path.str(), "/a/x");
}

TEST(EventListClearTest, ClearLocalEventKeepsServerEventsAndWhatWorkersHold) {
    EventList2 tree;
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/held")), 0);
    Event held;
    ASSERT_EQ(tree.Pop(held), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, 0, "/a/b/local")), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_CREATE, SRV, "/a/server", 3)), 0);
    ASSERT_EQ(tree.Push(ev(Event::EV_MODIFY, DIR, "/a")), 0);
    tree.ClearLocalEvent();
    EXPECT_FALSE(node(tree, "/a/b", true)); // emptied container gone
    EXPECT_EQ(node(tree, "/a", true)->status, EventList2::DONE);
    EXPECT_TRUE(node(tree, "/a/server", false));
    EXPECT_EQ(tree.GetLocalEventCount(), 1); // the held one, still finishable
    expectSound(tree);
    ASSERT_EQ(tree.DoneEvent(held), 0);
    EXPECT_EQ(tree.GetLocalEventCount(), 0);
    tree.Clear();
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_EQ(tree.Snapshot().size(), 1u);
}

// ---- randomized model run -----------------------------------------------------------------

// Workers hold events; the run checks after every step that the tree agrees with them and
// with its own invariants.
TEST(EventListModelTest, TenThousandRandomStepsKeepEveryInvariant) {
    std::mt19937 rng(20261213);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* names[] = {"a", "b", "c"};
    auto randomPath = [&]() {
        const int depth = 1 + pick(3);
        std::string p;
        for (int i = 0; i < depth; ++i) {
            p += "/";
            p += names[pick(3)];
        }
        return pick(8) == 0 ? std::string("/") : p;
    };
    const Event::Type types[] = {Event::EV_CREATE, Event::EV_MODIFY, Event::EV_REMOVE};

    EventList2 tree;
    std::vector<Event> held; // one per busy worker
    uint64_t sync_id = 0;
    auto heldIn = [](const std::vector<EventList2::NodeInfo>& snap, const std::string& path,
                     bool dir) -> const EventList2::NodeInfo* {
        for (const auto& n : snap) {
            if (n.path.str() == path && n.isDir == dir)
                return &n;
        }
        return nullptr;
    };
    auto ancestorsFree = [&](const std::vector<EventList2::NodeInfo>& snap, const Event& e) {
        std::string p = e.m_path.str();
        while (p != "/") {
            const size_t cut = p.rfind('/');
            p = cut == 0 ? "/" : p.substr(0, cut);
            const auto* n = heldIn(snap, p, true);
            if (n != nullptr &&
                (n->status == EventList2::PROCESSING || n->status == EventList2::RETRY)) {
                return false;
            }
        }
        return true;
    };

    for (int step = 0; step < 10000; ++step) {
        const int op = pick(10);
        if (op < 4) { // push a local or server file or folder
            const bool server = pick(2) == 0;
            const bool dir = pick(3) == 0;
            std::string path = randomPath();
            Event e = ev(types[pick(3)], (server ? SRV : 0) | (dir ? DIR : 0), path,
                         server ? ++sync_id - static_cast<uint64_t>(pick(3)) : 0);
            if (path == "/")
                e.m_mode |= DIR;
            ASSERT_EQ(tree.Push(e), 0);
        } else if (op < 6) { // a worker asks for work
            const auto before = tree.Snapshot();
            Event e;
            if (tree.Pop(e) == 0) {
                ASSERT_TRUE(ancestorsFree(before, e))
                    << "step " << step << " " << e.toString().str();
                held.push_back(e);
            }
        } else if (!held.empty()) { // done (with the hand-back of a newer event) or redo
            const size_t w = static_cast<size_t>(pick(static_cast<int>(held.size())));
            Event e = held[w];
            if (op < 9) {
                if (tree.DoneEvent(e) == 0) {
                    held.erase(held.begin() + static_cast<long>(w));
                } else {
                    const auto snap = tree.Snapshot();
                    const auto* n = heldIn(snap, e.m_path.str(), e.isDir());
                    ASSERT_TRUE(n != nullptr && n->status == EventList2::RETRY)
                        << "step " << step << ": finish refused for " << e.toString().str();
                    Event newer;
                    if (tree.PopRetry(e, newer) == 0) {
                        ASSERT_TRUE(ancestorsFree(snap, newer)) << "step " << step;
                        held[w] = newer;
                    } else {
                        held.erase(held.begin() + static_cast<long>(w));
                    }
                }
            } else {
                ASSERT_EQ(tree.Redo(e), 0) << "step " << step;
                held.erase(held.begin() + static_cast<long>(w));
            }
        }

        std::string why;
        ASSERT_TRUE(tree.CheckInvariants(&why)) << "step " << step << ": " << why;
        // The tree's handed-out nodes are exactly the workers' events.
        const auto snap = tree.Snapshot();
        int handed_out = 0;
        for (const auto& n : snap) {
            if (n.status == EventList2::PROCESSING || n.status == EventList2::RETRY)
                ++handed_out;
        }
        ASSERT_EQ(handed_out, static_cast<int>(held.size())) << "step " << step;
        for (const Event& h : held) {
            const auto* n = heldIn(snap, h.m_path.str(), h.isDir());
            ASSERT_TRUE(n != nullptr &&
                        (n->status == EventList2::PROCESSING || n->status == EventList2::RETRY))
                << "step " << step << ": worker's event lost " << h.toString().str();
        }
        // Progress: while no worker holds anything, queued work is always handed out (else it
        // would wait for ever with the session showing it unfinished).
        if (held.empty() && !tree.IsEmpty()) {
            Event e;
            ASSERT_EQ(tree.Pop(e), 0) << "step " << step << ": queued work no worker can take";
            held.push_back(e);
        }
    }
    // Drain: every worker finishes, then everything left runs; the tree ends empty.
    for (int guard = 0; guard < 100000 && (!held.empty() || !tree.IsEmpty()); ++guard) {
        if (!held.empty()) {
            Event e = held.back();
            held.pop_back();
            if (tree.DoneEvent(e) != 0) {
                Event newer;
                if (tree.PopRetry(e, newer) == 0)
                    held.push_back(newer);
            }
        } else {
            Event e;
            ASSERT_EQ(tree.Pop(e), 0) << "queued work that can never run";
            held.push_back(e);
        }
    }
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_EQ(tree.Snapshot().size(), 1u);
    std::string why;
    EXPECT_TRUE(tree.CheckInvariants(&why)) << why;
}

} // namespace
