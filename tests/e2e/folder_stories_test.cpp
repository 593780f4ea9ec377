// Concurrent folder changes end to end: two orvanta-syncd processes on one share of the
// storage-server stand-in. In every story one daemon (the mover) is paused while the other side
// (the other daemon, or the share edited on disk and indexed again) changes a folder and its
// change reaches the server; then the mover deletes, renames or moves that folder and goes on.
// Each story must end with folder A, folder B and the share alike, both daemons "uptodate", and
// every version the story wrote still present on every side, at its name or a conflict name:
// an edit wins over a deletion, file by file, and what was not edited follows the deletion.
#include "e2e_fixture.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace e2e {
namespace {

using Files = std::map<std::string, std::string>; // "d/a.txt" -> bytes; "d/" an empty folder

// Who makes a change: the paused mover, or the side that changes the folder meanwhile.
enum class Other { kDaemon, kShare };

// The tree a set of files makes, with every folder on the way.
Tree TreeOf(const Files& files) {
    Tree tree;
    for (const auto& [rel, bytes] : files) {
        const bool folder = !rel.empty() && rel.back() == '/';
        const std::string path = "/" + (folder ? rel.substr(0, rel.size() - 1) : rel);
        for (size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            tree[path.substr(0, slash)] = TreeEntry{'d', "", false};
        }
        tree[path] = folder ? TreeEntry{'d', "", false} : TreeEntry{'f', bytes, false};
    }
    return tree;
}

class Scene;

struct Story {
    const char* name;
    Files base; // synced on every side before the story
    // The other side's change, made while the mover is paused.
    std::function<void(Scene&)> other;
    // The mover's change, made once the other side's change is on the server.
    std::function<void(Scene&)> mover;
    // The end state on every side; empty: judged by the versions alone (conflict names).
    Files want;
    // Base contents that must still be held somewhere at the end (moved, not deleted).
    std::vector<std::string> base_kept = {};
};

// The two sides of a story as its steps see them: paths relative to the side's folder.
class Scene {
public:
    Scene(std::string mover_root, std::string other_root) : m_mover(std::move(mover_root)),
                                                             m_other(std::move(other_root)) {}

    // The other side's steps.
    void write(const std::string& rel, const std::string& bytes) { put(m_other, rel, bytes); }
    void remove(const std::string& rel) { fs::remove_all(m_other + "/" + rel); }
    void rename(const std::string& from, const std::string& to) {
        fs::rename(m_other + "/" + from, m_other + "/" + to);
    }
    // The mover's steps.
    void moverWrite(const std::string& rel, const std::string& bytes) { put(m_mover, rel, bytes); }
    void moverAppend(const std::string& rel, const std::string& bytes) {
        std::ofstream out(m_mover + "/" + rel, std::ios::binary | std::ios::app);
        out << bytes;
        out.close(); // the whole file is read back below
        if (!out) {
            throw std::runtime_error("cannot append to " + rel);
        }
        m_versions.insert(testsupport::ReadBytes(m_mover + "/" + rel));
    }
    void moverRemove(const std::string& rel) { fs::remove_all(m_mover + "/" + rel); }
    void moverRename(const std::string& from, const std::string& to) {
        fs::create_directories(fs::path(m_mover + "/" + to).parent_path());
        fs::rename(m_mover + "/" + from, m_mover + "/" + to);
    }

    // Every content the story's steps wrote: each is an edit, and an edit always survives.
    std::set<std::string>& versions() { return m_versions; }

private:
    void put(const std::string& root, const std::string& rel, const std::string& bytes) {
        WriteText(root + "/" + rel, bytes);
        m_versions.insert(bytes);
    }

    std::string m_mover;
    std::string m_other;
    std::set<std::string> m_versions;
};

// Which daemon moves, and whether the other change is made on the other daemon or in the share.
struct Variant {
    bool mover_is_a;
    Other other;
    // Live: the mover is not paused and the two changes race; else the other change is on the
    // server before the mover's.
    bool live = false;
    // The other daemon is killed once its change is on the server and started again once the
    // mover goes on.
    bool restart_other = false;
};

struct StoryCase {
    Story story;
    Variant variant;
};

std::string CaseName(const StoryCase& c) {
    return std::string(c.story.name) + (c.variant.mover_is_a ? "_MoverA" : "_MoverB") +
           (c.variant.other == Other::kShare ? "_EditInShare" : "") +
           (c.variant.live ? "_Live" : "") + (c.variant.restart_other ? "_OtherRestarted" : "");
}

void PrintTo(const StoryCase& c, std::ostream* os) {
    *os << CaseName(c);
}

class FolderStoriesTest : public TwoFoldersFixture,
                          public testing::WithParamInterface<StoryCase> {
protected:
    // What is wrong with a tree that all three sides share: a version the story wrote that no
    // file holds, and (with a wanted state) any difference from it.
    static std::string Judge(const Tree& t, const std::set<std::string>& versions,
                             const Files& want) {
        std::set<std::string> held;
        for (const auto& [path, e] : t) {
            if (e.type == 'f') {
                held.insert(e.bytes);
            }
        }
        std::string wrong;
        for (const std::string& v : versions) {
            if (held.count(v) == 0) {
                wrong += "  lost version: \"" + v.substr(0, 40) + "\"\n";
            }
        }
        if (!want.empty()) {
            wrong += TreeDiff(TreeOf(want), t);
        }
        return wrong;
    }
};

TEST_P(FolderStoriesTest, EndsAlikeEverywhereWithEveryVersionKept) {
    const Story& story = GetParam().story;
    const Variant& v = GetParam().variant;
    SyncDaemon& mover = v.mover_is_a ? *m_a : *m_b;
    SyncDaemon& other_daemon = v.mover_is_a ? *m_b : *m_a;
    const std::string other_root = v.other == Other::kShare ? m_share : other_daemon.sync();
    Scene scene(mover.sync(), other_root);

    for (const auto& [rel, bytes] : story.base) {
        if (rel.back() == '/') {
            fs::create_directories(m_a->sync() + "/" + rel);
        } else {
            WriteText(m_a->sync() + "/" + rel, bytes);
        }
    }
    ASSERT_NO_FATAL_FAILURE(expectConverged(TreeOf(story.base), "the base"));

    if (!v.live) {
        mover.pause();
    }
    story.other(scene);
    if (v.other == Other::kShare) {
        ASSERT_NO_FATAL_FAILURE(reindex());
    } else if (!v.live) {
        // The other daemon's change is on the server before the mover makes its own.
        std::string last;
        ASSERT_TRUE(WaitUntil(
            [&] {
                const Tree share = ReadTree(m_share);
                last = TreeDiff(ReadTree(other_daemon.sync()), share);
                return last.empty() && other_daemon.uptodate();
            },
            kSettle))
            << "the other side's change never reached the share:\n"
            << last;
    }
    if (v.restart_other) {
        ASSERT_NO_FATAL_FAILURE(other_daemon.killHard());
    }
    story.mover(scene);
    if (!v.live) {
        mover.resume();
    }
    if (v.restart_other) {
        ASSERT_NO_FATAL_FAILURE(other_daemon.start());
        ASSERT_NO_FATAL_FAILURE(other_daemon.attach(m_server->port()));
    }

    std::set<std::string> versions = scene.versions();
    versions.insert(story.base_kept.begin(), story.base_kept.end());
    // Raced live, the edit may meet the removal on either side first and stay under a conflict
    // name: only the versions are judged then.
    const Files want = v.live ? Files{} : story.want;
    ASSERT_NO_FATAL_FAILURE(expectSettled([&](const Tree& t) { return Judge(t, versions, want); },
                                          "after the mover resumed"));
}

const std::string kOld20 = "file twenty, as first written\n";
const std::string kNew20 = "file twenty, edited on the other side while the folder went\n";
const std::string kOther = "another file in the folder, never edited\n";
const std::string kF2 = "f2 first lines\n";
const std::string kF2More = "f2 appended by the mover\n";

const Story kStories[] = {
    // The first story: the edit survives, the untouched file follows the deletion.
    {"DeletedFolderWithAFileEditedElsewhere",
     {{"d/file20.txt", kOld20}, {"d/other.txt", kOther}, {"keep.txt", "keep\n"}},
     [](Scene& s) { s.write("d/file20.txt", kNew20); },
     [](Scene& s) { s.moverRemove("d"); },
     {{"d/file20.txt", kNew20}, {"keep.txt", "keep\n"}}},
    // The second story: d4/f0 created elsewhere while d4 is renamed to d0 here.
    {"RenamedFolderWhileAFileIsAddedElsewhere",
     {{"d4/d0/f2", kF2}},
     [](Scene& s) { s.write("d4/f0", "f0 created on the other side\n"); },
     [](Scene& s) {
         s.moverAppend("d4/d0/f2", kF2More);
         s.moverRename("d4", "d0");
     },
     {{"d0/d0/f2", kF2 + kF2More}, {"d4/f0", "f0 created on the other side\n"}}},
    {"DeletedFolderWhileANewFileIsAddedInIt",
     {{"d/a.txt", "a\n"}, {"d/b.txt", "b\n"}},
     [](Scene& s) { s.write("d/new.txt", "new on the other side\n"); },
     [](Scene& s) { s.moverRemove("d"); },
     {{"d/new.txt", "new on the other side\n"}}},
    {"DeletedFolderWhileASubfolderWithFilesIsAddedInIt",
     {{"d/a.txt", "a\n"}, {"d/old/o.txt", "o\n"}},
     [](Scene& s) {
         s.write("d/sub/x.txt", "x from the other side\n");
         s.write("d/sub/deeper/y.txt", "y from the other side\n");
     },
     [](Scene& s) { s.moverRemove("d"); },
     {{"d/sub/x.txt", "x from the other side\n"},
      {"d/sub/deeper/y.txt", "y from the other side\n"}}},
    // The renamed file is new to the mover's records: it stays, its old name goes.
    {"DeletedFolderWhileAFileInItIsRenamed",
     {{"d/a.txt", "renamed elsewhere\n"}, {"d/b.txt", "b\n"}},
     [](Scene& s) { s.rename("d/a.txt", "d/c.txt"); },
     [](Scene& s) { s.moverRemove("d"); },
     {{"d/c.txt", "renamed elsewhere\n"}}},
    // The renamed folder keeps what the mover had; the old name keeps what changed elsewhere.
    {"RenamedFolderWhileFilesInItAreEditedAddedAndDeleted",
     {{"r/e.txt", "e before\n"}, {"r/del.txt", "deleted elsewhere\n"}, {"r/keep.txt", "k\n"}},
     [](Scene& s) {
         s.write("r/e.txt", "e edited elsewhere\n");
         s.write("r/new.txt", "new elsewhere\n");
         s.remove("r/del.txt");
     },
     [](Scene& s) { s.moverRename("r", "s"); },
     {{"s/e.txt", "e before\n"},
      {"s/del.txt", "deleted elsewhere\n"},
      {"s/keep.txt", "k\n"},
      {"r/e.txt", "e edited elsewhere\n"},
      {"r/new.txt", "new elsewhere\n"}}},
    {"FolderRenamedToTwoDifferentNames",
     {{"r/x.txt", "x\n"}, {"r/sub/y.txt", "y\n"}},
     [](Scene& s) { s.rename("r", "p"); },
     [](Scene& s) { s.moverRename("r", "q"); },
     {{"p/x.txt", "x\n"}, {"p/sub/y.txt", "y\n"}, {"q/x.txt", "x\n"}, {"q/sub/y.txt", "y\n"}}},
    // What was moved in is new to the server: it stays, and the deleted folder's own file goes.
    {"FolderMovedIntoAFolderDeletedElsewhere",
     {{"m/x.txt", "moved\n"}, {"t/y.txt", "in the deleted folder\n"}},
     [](Scene& s) { s.remove("t"); },
     [](Scene& s) { s.moverRename("m", "t/m"); },
     {{"t/m/x.txt", "moved\n"}}},
    // Three folders' names rotated here while a file in each is edited elsewhere: every
    // version stays somewhere, under its name or a conflict name.
    {"ChainOfRenamesWhileAFileInEachIsEdited",
     {{"a/f.txt", "alpha\n"}, {"b/f.txt", "bravo b\n"}, {"c/f.txt", "charlie cc\n"}},
     [](Scene& s) {
         s.write("a/f.txt", "alpha edited elsewhere\n");
         s.write("b/f.txt", "bravo edited elsewhere, b\n");
         s.write("c/f.txt", "charlie edited elsewhere, cc\n");
     },
     [](Scene& s) {
         s.moverRename("c", "tmp");
         s.moverRename("b", "c");
         s.moverRename("a", "b");
         s.moverRename("tmp", "a");
     },
     {},
     {"alpha\n", "bravo b\n", "charlie cc\n"}},
};

std::vector<StoryCase> AllCases() {
    std::vector<StoryCase> out;
    for (const Story& s : kStories) {
        const bool both_ways = std::string(s.name).rfind("DeletedFolderWithAFile", 0) == 0 ||
                               std::string(s.name).rfind("RenamedFolderWhileAFile", 0) == 0;
        out.push_back({s, {true, Other::kDaemon}});
        if (both_ways) {
            out.push_back({s, {false, Other::kDaemon}});
            out.push_back({s, {true, Other::kDaemon, true}});
            out.push_back({s, {true, Other::kDaemon, false, true}});
        }
        out.push_back({s, {true, Other::kShare}});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Stories, FolderStoriesTest, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<StoryCase>& i) {
                             return CaseName(i.param);
                         });

} // namespace
} // namespace e2e
