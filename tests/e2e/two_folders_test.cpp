// Two folders kept in sync end to end: two orvanta-syncd processes on one share of the
// storage-server stand-in, and the share edited directly. Every change is made on one side and
// on a model folder alike; after each, all three sides must hold what the model holds.
#include "e2e_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace e2e {
namespace {

// Deterministic bytes that no two blocks repeat, so a delta cannot cheat on them.
std::string Noise(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : out) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// Text lines, numbered, so a small edit stays small.
std::string Lines(size_t size) {
    std::string out;
    for (int n = 0; out.size() < size; ++n) {
        out += "line " + std::to_string(n) + " of the shared notes, written once\n";
    }
    out.resize(size);
    return out;
}

void Write(const std::string& root, const std::string& rel, const std::string& bytes) {
    WriteText(root + "/" + rel, bytes);
}

// Overwrites bytes at offset in place (same size: the edit a delta carries in a few bytes).
void Patch(const std::string& root, const std::string& rel, size_t offset,
           const std::string& bytes) {
    std::fstream f(root + "/" + rel, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f << bytes;
    if (!f) {
        throw std::runtime_error("cannot patch " + rel);
    }
}

// Writes an executable file beside root and moves it in, so that it arrives whole with its
// mode (a mode change alone raises no event).
void WriteExec(const std::string& root, const std::string& rel, const std::string& bytes) {
    const std::string staging = fs::path(root).parent_path().string() + "/staging";
    WriteText(staging + "/file", bytes);
    fs::permissions(staging + "/file", fs::perms::owner_exec | fs::perms::group_exec,
                    fs::perm_options::add);
    fs::create_directories(fs::path(root + "/" + rel).parent_path());
    fs::rename(staging + "/file", root + "/" + rel);
}

void Rename(const std::string& root, const std::string& from, const std::string& to) {
    fs::rename(root + "/" + from, root + "/" + to);
}

void Remove(const std::string& root, const std::string& rel) {
    fs::remove_all(root + "/" + rel);
}

void SetExec(const std::string& root, const std::string& rel, bool on) {
    fs::permissions(root + "/" + rel,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    on ? fs::perm_options::add : fs::perm_options::remove);
}

// Bytes of file content that went over the wire since offset of the stand-in's trace: uploads
// and downloads in both directions of each such request.
uint64_t TransferBytes(const std::string& trace, size_t offset) {
    std::istringstream in(trace.substr(std::min(offset, trace.size())));
    std::string line;
    uint64_t total = 0;
    while (std::getline(in, line)) {
        const std::string action = line.substr(0, line.find(' '));
        if (action != "upload" && action != "resume_upload" && action != "download" &&
            action != "resume_download") {
            continue;
        }
        for (const char* key : {" in=", " out="}) {
            const size_t at = line.find(key);
            if (at != std::string::npos) {
                total += std::stoull(line.substr(at + std::string(key).size()));
            }
        }
    }
    return total;
}

enum class Side { kA, kB, kShare };

// One change on one side. Changes of one round are made together (on either side, each on
// paths of its own), then the round waits until all three sides match the model.
struct Step {
    int round;
    const char* name;
    Side side;
    std::function<void(const std::string& root)> change;
    // When set: at most this many bytes of content may go over the wire in the round.
    uint64_t max_transfer = 0;
    // When set: a request the stand-in must have served in the round (its trace's action).
    const char* expect_request = nullptr;
};

constexpr size_t kNotesSize = 200000;
constexpr size_t kBigSize = 700001; // above 524288 bytes: uploaded resumably

class TwoFoldersTest : public TwoFoldersFixture {
protected:
    SyncDaemon& daemon(Side side) { return side == Side::kA ? *m_a : *m_b; }

    // Makes the round's changes on their sides and on the model, then waits for the trees.
    void run(const Step* first, const Step* last) {
        std::string what = "round " + std::to_string(first->round) + ":";
        uint64_t max_transfer = 0;
        std::vector<std::string> expect_requests;
        const size_t trace_at = testsupport::ReadBytes(m_trace).size();
        bool share_changed = false;
        for (const Step* step = first; step != last; ++step) {
            what += std::string(" [") + step->name + "]";
            max_transfer = std::max(max_transfer, step->max_transfer);
            if (step->expect_request != nullptr) {
                expect_requests.emplace_back(step->expect_request);
            }
            step->change(m_model);
            if (step->side == Side::kShare) {
                step->change(m_share);
                share_changed = true;
            } else {
                step->change(daemon(step->side).sync());
            }
        }
        SCOPED_TRACE(what);
        if (share_changed) {
            ASSERT_NO_FATAL_FAILURE(reindex());
        }
        ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), what));
        if (max_transfer != 0) {
            EXPECT_LE(TransferBytes(testsupport::ReadBytes(m_trace), trace_at), max_transfer)
                << "a small edit went as whole files";
        }
        const std::string trace = "\n" + testsupport::ReadBytes(m_trace).substr(trace_at);
        for (const std::string& request : expect_requests) {
            EXPECT_NE(trace.find("\n" + request + " "), std::string::npos)
                << request << " never served in this round";
        }
    }
};

const char* const kFolderWithBlanks = "Stra\xc3\x9f"
                                      "e mit Leerzeichen";

TEST_F(TwoFoldersTest, ScriptOfChangesOnEitherSideConverges) {
    const Step steps[] = {
        {1, "files created on a", Side::kA,
         [](const std::string& r) {
             Write(r, "notes.txt", Lines(kNotesSize));
             Write(r, "run.sh", "#!/bin/sh\necho synced\n");
             Write(r, "docs/readme.md", "# read me\n");
             Write(r, "empty.txt", "");
         }},
        {1, "nested tree on b", Side::kB,
         [](const std::string& r) {
             Write(r, "deep/a/b/c/leaf.txt", "leaf\n");
             Write(r, "deep/a/x.txt", "x\n");
             Write(r, "deep/a/b/y.bin", Noise(4096, 7));
             fs::create_directories(r + "/deep/empty");
         }},
        {1, "files created in the share", Side::kShare,
         [](const std::string& r) {
             Write(r, "from server/remote \xc3\xa9.txt", "from another client\n");
         }},
        // Only a few bytes of content move: b uploads a delta, a downloads one.
        {2, "small edit on b", Side::kB,
         [](const std::string& r) { Patch(r, "notes.txt", kNotesSize / 2, "EDITED ON B"); },
         kNotesSize / 4},
        {2, "names with blanks and non-ASCII on a", Side::kA,
         [](const std::string& r) {
             Write(r, std::string(kFolderWithBlanks) + "/na\xc3\xafve caf\xc3\xa9.txt", "caf\n");
             Write(r, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe3\x83\x95\xe3\x82\xa1.txt",
                   "nihongo\n");
         }},
        {3, "file renamed on a", Side::kA,
         [](const std::string& r) { Rename(r, "notes.txt", "notes renamed.txt"); }},
        {3, "executable file arrives on b", Side::kB,
         [](const std::string& r) { WriteExec(r, "tools/build.sh", "#!/bin/sh\nmake\n"); }},
        {3, "file edited in the share", Side::kShare,
         [](const std::string& r) {
             Write(r, "docs/readme.md", "# read me, edited on the server\n");
         }},
        {4, "large file on a", Side::kA,
         [](const std::string& r) { Write(r, "big.bin", Noise(kBigSize, 1)); }, 0, "resume_upload"},
        {4, "folder tree deleted on b", Side::kB, [](const std::string& r) { Remove(r, "deep"); }},
        {4, "folder tree deleted in the share", Side::kShare,
         [](const std::string& r) { Remove(r, "from server"); }},
        {5, "edited file turned executable on a", Side::kA,
         [](const std::string& r) { WriteExec(r, "run.sh", "#!/bin/sh\necho synced twice\n"); }},
        {5, "folder renamed on b", Side::kB,
         [](const std::string& r) { Rename(r, kFolderWithBlanks, "renamed folder"); }},
        // The stand-in keeps no earlier version of a file edited in place on its disk, so this
        // one comes whole.
        {5, "large file edited and an execute bit cleared in the share", Side::kShare,
         [](const std::string& r) {
             Patch(r, "big.bin", 300000, "SERVER EDIT");
             SetExec(r, "tools/build.sh", false);
         }},
        {6, "file deleted on a", Side::kA,
         [](const std::string& r) { Remove(r, "docs/readme.md"); }},
        {6, "file deleted on b", Side::kB, [](const std::string& r) { Remove(r, "empty.txt"); }},
        {7, "folder replaced by a file of the same name in the share", Side::kShare,
         [](const std::string& r) {
             Remove(r, "tools");
             Write(r, "tools", "now a file\n");
         }},
    };
    for (const Step* first = std::begin(steps); first != std::end(steps);) {
        const Step* last = first;
        while (last != std::end(steps) && last->round == first->round) {
            ++last;
        }
        ASSERT_NO_FATAL_FAILURE(run(first, last));
        first = last;
    }
}

// Both sides edit one file while b is paused: when b goes on, neither edit is lost; both
// versions end on both sides and in the share, under the file's name and a conflict name.
TEST_F(TwoFoldersTest, BothSidesEditOneFileWhileOnePausedKeepsBothVersions) {
    Write(m_a->sync(), "shared.txt", "base version\n");
    Write(m_model, "shared.txt", "base version\n");
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "base"));

    m_b->pause();
    const std::string from_a = "edited on a while b was paused\n";
    const std::string from_b = "edited on b while paused\n";
    Write(m_a->sync(), "shared.txt", from_a);
    ASSERT_TRUE(WaitUntil([&] { return testsupport::ReadBytes(m_share + "/shared.txt") == from_a; },
                          kSettle))
        << "a's edit never reached the share";
    Write(m_b->sync(), "shared.txt", from_b);
    m_b->resume();

    ASSERT_NO_FATAL_FAILURE(expectSettled(
        [&](const Tree& t) -> std::string {
            std::multiset<std::string> contents;
            for (const auto& [path, e] : t) {
                if (e.type != 'f' || path.find('/', 1) != std::string::npos) {
                    return "unexpected entry " + path;
                }
                contents.insert(e.bytes);
            }
            if (t.count("/shared.txt") == 0) {
                return "shared.txt is gone";
            }
            if (contents != std::multiset<std::string>{from_a, from_b}) {
                return "not exactly the two edits, in " + std::to_string(t.size()) + " files";
            }
            return "";
        },
        "after b resumed"));
}

// A session folder moved away is a lost folder, not a folder emptied: nothing is removed on
// the server or on the other side, and the moved folder keeps everything.
TEST_F(TwoFoldersTest, SessionFolderRenamedAwayRemovesNothing) {
    Write(m_model, "keep.txt", "keep\n");
    Write(m_model, "nested/deeper/keep too.txt", "keep too\n");
    for (const char* rel : {"keep.txt", "nested/deeper/keep too.txt"}) {
        Write(m_a->sync(), rel, testsupport::ReadBytes(m_model + "/" + rel));
    }
    const Tree before = ReadTree(m_model);
    ASSERT_NO_FATAL_FAILURE(expectConverged(before, "before the move"));

    const std::string away = m_a->home() + "/sync moved away";
    fs::rename(m_a->sync(), away);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return m_a->log().find("its local changes are dropped until the session is added "
                                   "again") != std::string::npos;
        },
        kSettle))
        << "the daemon never noticed its folder went";
    // Two empty pulls each: whatever a could have sent has reached the server and b.
    ASSERT_NO_FATAL_FAILURE(waitEmptyPulls());
    ASSERT_NO_FATAL_FAILURE(waitEmptyPulls());
    EXPECT_EQ(ReadTree(m_share), before) << TreeDiff(before, ReadTree(m_share));
    EXPECT_EQ(ReadTree(m_b->sync()), before) << TreeDiff(before, ReadTree(m_b->sync()));
    EXPECT_EQ(ReadTree(away), before) << TreeDiff(before, ReadTree(away));
    EXPECT_FALSE(fs::exists(m_a->sync())) << "the daemon made a new empty session folder";
}

// Every resumable upload waits at the stand-in, so a daemon can be killed while one is open.
class KilledDuringUploadTest : public TwoFoldersTest {
protected:
    // Long enough that the kill lands within it however loaded the machine: the server then
    // holds the whole upload and has not answered.
    static constexpr int kStallSeconds = 20;
    KilledDuringUploadTest() {
        m_server_faults = {"--stall", "resume_upload:" + std::to_string(kStallSeconds)};
    }
};

// kill -9 while a large upload waits for its answer; started again on the same home, the
// daemon finishes the job and all three sides converge, with nothing else uploaded or lost.
TEST_F(KilledDuringUploadTest, DaemonKilledDuringLargeUploadConvergesAfterRestart) {
    const std::string big = Noise(3 * 1024 * 1024 + 17, 3);
    Write(m_model, "small.txt", "small\n");
    Write(m_a->sync(), "small.txt", "small\n");
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "before"));

    Write(m_model, "large/big.bin", big);
    Write(m_a->sync(), "large/big.bin", big);
    ASSERT_TRUE(m_server->waitForLine("stall resume_upload", kSettle)) << "no upload came";
    ASSERT_NO_FATAL_FAILURE(m_a->killHard());
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the restart"));
}

// A synced file deleted on a while its daemon was down: a started again with sync_mode false
// ("Locally deleted files will be re-fetched from your NAS") merges, so the file comes back
// from the server, and the share and b keep it.
TEST_F(TwoFoldersTest, FileDeletedWhileTheDaemonWasDownComesBackWithSyncModeOff) {
    for (const std::string& root : {m_a->sync(), m_model}) {
        Write(root, "kept.txt", "kept\n");
        Write(root, "docs/deleted while down.txt", "still on the server\n");
    }
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "before the stop"));
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    Remove(m_a->sync(), "docs/deleted while down.txt");
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), false));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the restart"));
}

// The same with sync_mode true ("Locally deleted files will be removed from your NAS"): the
// person's removal is carried out, and the share and b lose the file too.
TEST_F(TwoFoldersTest, FileDeletedWhileTheDaemonWasDownStaysDeletedWithSyncModeOn) {
    for (const std::string& root : {m_a->sync(), m_model}) {
        Write(root, "kept.txt", "kept\n");
        Write(root, "docs/deleted while down.txt", "removed while the daemon was down\n");
    }
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "before the stop"));
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    for (const std::string& root : {m_a->sync(), m_model}) {
        Remove(root, "docs/deleted while down.txt");
    }
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), true));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the restart"));
}

// A mode change alone: the execute bit set on b, then cleared on a, reaches the other sides.
TEST_F(TwoFoldersTest, ExecuteBitChangedAloneReachesTheOtherSide) {
    Write(m_a->sync(), "tool.sh", "#!/bin/sh\n");
    Write(m_model, "tool.sh", "#!/bin/sh\n");
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "created"));
    SetExec(m_b->sync(), "tool.sh", true);
    SetExec(m_model, "tool.sh", true);
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "execute bit set on b"));
    SetExec(m_a->sync(), "tool.sh", false);
    SetExec(m_model, "tool.sh", false);
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "execute bit cleared on a"));
}

// A file replaced by a folder of the same name on a, then that folder replaced by a file on b
// (no change anywhere else): each ends as the new item, under its own name, on every side.
TEST_F(TwoFoldersTest, FileAndFolderSwappedOnEitherSideKeepTheirNames) {
    Write(m_a->sync(), "notes.txt", "a file first\n");
    Write(m_model, "notes.txt", "a file first\n");
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "created"));
    for (const std::string& root : {m_a->sync(), m_model}) {
        Remove(root, "notes.txt");
        Write(root, "notes.txt/inner.txt", "now a folder\n");
    }
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "file became a folder on a"));
    for (const std::string& root : {m_b->sync(), m_model}) {
        Remove(root, "notes.txt");
        Write(root, "notes.txt", "a file again\n");
    }
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "folder became a file on b"));
}

// A file deleted on a while the share has a newer version of it: the edit wins, and the file
// comes back on a with the server's bytes.
TEST_F(TwoFoldersTest, LocalDeletionRacingAServerEditEndsWithTheServerVersion) {
    Write(m_a->sync(), "report.txt", "first draft\n");
    Write(m_model, "report.txt", "first draft\n");
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "created"));

    m_a->pause();
    Remove(m_a->sync(), "report.txt");
    for (const std::string& root : {m_share, m_model}) {
        Write(root, "report.txt", "second draft, from another client\n");
    }
    ASSERT_NO_FATAL_FAILURE(reindex());
    m_a->resume();
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after a resumed"));
}

// An excluded name stays where it was made: neither uploaded from a folder nor downloaded from
// the share; what is around it syncs.
TEST_F(TwoFoldersTest, ExcludedNameStaysWhereItWasMade) {
    Write(m_a->sync(), kExcludedName, "local scratch\n");
    Write(m_a->sync(), "kept.txt", "kept\n");
    Write(m_share, std::string("sub/") + kExcludedName, "server scratch\n");
    Write(m_share, "sub/kept too.txt", "kept too\n");
    ASSERT_NO_FATAL_FAILURE(reindex());

    const auto holds = [](const std::string& root, const std::string& rel) {
        return fs::exists(root + "/" + rel);
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            return holds(m_share, "kept.txt") && holds(m_b->sync(), "kept.txt") &&
                   holds(m_a->sync(), "sub/kept too.txt") &&
                   holds(m_b->sync(), "sub/kept too.txt") && m_a->uptodate() && m_b->uptodate();
        },
        kSettle))
        << "what is around the excluded name did not sync";
    // Whatever the server had by then has been pulled and carried out: an excluded name that
    // went anyway would be in place now.
    ASSERT_NO_FATAL_FAILURE(waitEmptyPulls());
    ASSERT_NO_FATAL_FAILURE(waitUptodate());
    EXPECT_FALSE(holds(m_share, kExcludedName));
    EXPECT_FALSE(holds(m_b->sync(), kExcludedName));
    EXPECT_FALSE(holds(m_a->sync(), std::string("sub/") + kExcludedName));
    EXPECT_FALSE(holds(m_b->sync(), std::string("sub/") + kExcludedName));
    EXPECT_EQ(testsupport::ReadBytes(m_a->sync() + "/" + kExcludedName), "local scratch\n");
    EXPECT_EQ(testsupport::ReadBytes(m_share + "/sub/" + kExcludedName), "server scratch\n");
}

} // namespace
} // namespace e2e
