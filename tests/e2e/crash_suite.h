// CrashSuite: two daemons on one share, a fixture tree, a script of edits on every side, kills of
// daemon a (by a named crash point, or kill -9 at random), and the four checks of what a kill
// may leave: all sides equal, nothing lost, nothing outside the session folders changed, and the
// records agreeing with the disk.
//
// Sizes: ORVANTA_CRASH_FULL=1 gives the full tree (1,000 files in 50 folders, 20 above the
// resumable size, three of several MiB); without it a small one of 40 files in 8 folders (two
// above the resumable size), so that each case of scripts/test stays short.
// Owned by one test; the test thread alone uses it.
#pragma once

#include "core/legacy_crypto.h"
#include "e2e_fixture.h"
#include "support/sqlite_shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace e2e {

// The content a delta cannot guess: a seeded generator's bytes.
inline std::string CrashNoise(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (char& c : out) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// A write and a close alternate on scratch, so that no two queued changes in a row are alike
// (those would be merged into one): 20,000 of them, above the change queue's 16,384.
inline void FillChangeQueue(const std::string& scratch) {
    for (int k = 0; k < 10000; ++k) {
        const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << scratch;
        const bool written = ::write(fd, "x", 1) == 1;
        ::close(fd);
        ASSERT_TRUE(written) << scratch;
    }
}

inline bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != 0 && std::string(v) != "0";
}

// Lower-case hexadecimal MD4 of bytes: the content hash the event database keeps.
inline std::string Md4Hex(const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    const std::string digest = Md4Digest(bytes);
    std::string out;
    for (unsigned char c : digest) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// Whether rel names a conflict copy.
inline bool IsConflictName(const std::string& rel) {
    return rel.find("_Conflict") != std::string::npos;
}

// Whether copy (a path) is a conflict copy of rel: the same folder, the name's stem followed
// by "_", and the conflict reason.
inline bool IsConflictCopyOf(const std::string& copy, const std::string& rel) {
    const size_t slash = rel.rfind('/');
    const std::string folder = rel.substr(0, slash + 1);
    const std::string name = rel.substr(slash + 1);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return copy.compare(0, folder.size(), folder) == 0 &&
           copy.find('/', folder.size()) == std::string::npos &&
           copy.compare(folder.size(), stem.size() + 1, stem + "_") == 0 && IsConflictName(copy);
}

// What one check found: "" when it passed.
struct CrashChecks {
    std::string equal;
    std::string lost;
    std::string outside;
    std::string records;
    size_t conflict_copies = 0;
    std::string conflict_names; // one a line
    bool passed() const {
        return equal.empty() && lost.empty() && outside.empty() && records.empty();
    }
};

class CrashSuite : public TwoFoldersFixture {
protected:
    struct Sizes {
        int files;
        int folders;
        int large; // above the resumable size
        int huge;  // several MiB
    };
    static Sizes SuiteSizes() {
        return EnvSet("ORVANTA_CRASH_FULL") ? Sizes{1000, 50, 20, 3} : Sizes{40, 8, 2, 0};
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TwoFoldersFixture::SetUp());
        // Beside each session folder: a folder no daemon may touch.
        for (SyncDaemon* d : {m_a.get(), m_b.get()}) {
            const std::string outside = d->home() + "/outside";
            WriteText(outside + "/note.txt", "beside the session folder\n");
            WriteText(outside + "/sub/more.bin", CrashNoise(3000, 5));
            m_outside_before[outside] = ReadTree(outside);
        }
    }

    // Writes bytes at rel below root whole: made beside the root, given its mode, renamed in,
    // so that the daemon sees one finished file. Remembered as the content last written there.
    // With keep_earlier, the content written before stays wanted too (the other side of a
    // conflicting edit).
    void put(const std::string& root, const std::string& rel, const std::string& bytes,
             bool exec = false, bool keep_earlier = false) {
        const std::string staging =
            fs::path(root).parent_path().string() + "/staging-" + std::to_string(++m_staged);
        WriteText(staging, bytes);
        if (exec) {
            fs::permissions(staging, fs::perms::owner_exec | fs::perms::group_exec,
                            fs::perm_options::add);
        }
        fs::create_directories(fs::path(root + rel).parent_path());
        fs::rename(staging, root + rel);
        if (!keep_earlier) {
            m_want[rel].clear();
        }
        m_want[rel].insert(bytes);
        m_history[rel].insert(bytes);
        m_deleted.erase(rel);
    }
    void removeOn(const std::string& root, const std::string& rel) {
        fs::remove_all(root + rel);
        for (auto it = m_want.lower_bound(rel); it != m_want.end();) {
            if (it->first == rel || it->first.compare(0, rel.size() + 1, rel + "/") == 0) {
                m_deleted.insert(it->first);
                it = m_want.erase(it);
            } else if (it->first.compare(0, rel.size(), rel) != 0) {
                break;
            } else {
                ++it;
            }
        }
    }
    void renameOn(const std::string& root, const std::string& from, const std::string& to) {
        fs::rename(root + from, root + to);
        m_want[to] = m_want[from];
        m_want.erase(from);
        m_history[to].insert(m_history[from].begin(), m_history[from].end());
        m_deleted.insert(from);
        m_deleted.erase(to);
    }
    // A folder moved: every file the script wrote below it goes with it, and its old names
    // must not come back.
    void moveFolderOn(const std::string& root, const std::string& from, const std::string& to) {
        fs::rename(root + from, root + to);
        std::vector<std::string> moved;
        for (auto it = m_want.lower_bound(from + "/");
             it != m_want.end() && it->first.compare(0, from.size() + 1, from + "/") == 0; ++it) {
            moved.push_back(it->first);
        }
        for (const std::string& rel : moved) {
            const std::string now = to + rel.substr(from.size());
            m_want[now] = m_want[rel];
            m_want.erase(rel);
            m_history[now].insert(m_history[rel].begin(), m_history[rel].end());
            m_deleted.insert(rel);
            m_deleted.erase(now);
        }
        m_deleted.insert(from);
    }
    // Whether the script wants some file below folder rel.
    bool wantedBelow(const std::string& rel) const {
        auto it = m_want.lower_bound(rel + "/");
        return it != m_want.end() && it->first.compare(0, rel.size() + 1, rel + "/") == 0;
    }

    static std::string fileName(int i, int folders) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "/d%02d/f%04d.bin", i % folders, i);
        return buf;
    }

    // The fixture: half made in folder a, half in the share, then the first two-way sync.
    void buildFixture() {
        const Sizes s = SuiteSizes();
        std::mt19937 rng(12345);
        for (int i = 0; i < s.files; ++i) {
            size_t size = 1024 + rng() % (64 * 1024 - 1024);
            if (i < s.large) {
                size = 524288 + 1 + static_cast<size_t>(i) * 4099;
            } else if (i < s.large + s.huge) {
                size = (3u << 20) + static_cast<size_t>(i);
            }
            const bool exec = i % 11 == 5;
            put(i % 2 == 0 ? m_a->sync() : m_share, fileName(i, s.folders),
                CrashNoise(size, static_cast<uint32_t>(i)), exec);
        }
        ASSERT_NO_FATAL_FAILURE(reindex());
        ASSERT_NO_FATAL_FAILURE(settle("the first two-way sync"));
    }

    // The files round r of the script works on: each round its own, so that a round finds
    // every file it edits as the fixture made it, whatever the rounds before did.
    int roundShift(int r) const {
        const Sizes s = SuiteSizes();
        return r * s.folders * std::max(1, s.files / s.folders / 4);
    }
    // Whether round r's files all lie within the tree: the highest is a conflicting edit's or,
    // on the full tree, a share removal's; the large files it changes lie outside the folders
    // the rounds up to r remove.
    bool roundFits(int r) const {
        const Sizes s = SuiteSizes();
        const bool full = s.files >= 1000;
        const int highest = roundShift(r) + std::max(2 * s.folders + 10 + (full ? 11 : 1),
                                                     full ? 3 * s.folders + 25 + 2 * 9 : 0);
        return highest < s.files && 2 * r + 1 < s.folders - 1 - r;
    }

    // Round r of edits: on a (sizes and times changed, renames, a file and a folder removed, a
    // type jump, a new large file) and in the share (edits, a large one among them, removals,
    // new files). Another daemon's kill may come at any moment meanwhile.
    void editRound(int r = 0) {
        ASSERT_TRUE(roundFits(r)) << "the tree is too small for edit round " << r;
        const Sizes s = SuiteSizes();
        const std::string a = m_a->sync();
        const int f = s.folders;
        const int o = roundShift(r); // a multiple of f: every file stays in its folder
        const std::string tag = r == 0 ? "" : "-" + std::to_string(r);
        const uint32_t seed = 900 + 100 * static_cast<uint32_t>(r);
        // a's own files are the even ones, the share's the odd ones.
        put(a, fileName(o + 2 * f + 0, f), CrashNoise(70000, seed));           // grown
        put(a, fileName(o + 2 * f + 2, f), CrashNoise(20000, seed + 1), true); // new time, exec
        put(a, fileName(2 * r, f), CrashNoise(524288 + 9000, seed + 2)); // a large one, changed
        renameOn(a, fileName(o + 2 * f + 4, f), "/d00/renamed-on-a" + tag + ".bin");
        removeOn(a, fileName(o + 2 * f + 6, f));
        // The type jump: a file becomes a folder of the same name.
        removeOn(a, fileName(o + 2 * f + 8, f));
        put(a, fileName(o + 2 * f + 8, f) + "/inside.txt", "a file where a file was\n");
        put(a, "/new-on-a" + tag + "/big.bin", CrashNoise(524288 + 70000, seed + 3));
        put(a, "/new-on-a" + tag + "/small.txt", "new on a" + tag + "\n");
        // A whole folder removed on a (its files came from both sides).
        const int gone = f - 1 - r;
        removeOn(a, "/d" + std::string(gone < 10 ? "0" : "") + std::to_string(gone));

        put(m_share, fileName(o + 2 * f + 1, f), CrashNoise(33000, seed + 4));
        put(m_share, fileName(2 * r + 1, f),
            CrashNoise(524288 + 11000, seed + 5)); // a large download
        removeOn(m_share, fileName(o + 2 * f + 3, f));
        removeOn(m_share, fileName(o + 2 * f + 5, f));
        // The full tree removes and edits more in the share, so that a's recycle renames and
        // downloads pass ten times.
        for (int k = 0; s.files >= 1000 && k < 12; ++k) {
            removeOn(m_share, fileName(o + 3 * f + 1 + 2 * k, f));
        }
        for (int k = 0; s.files >= 1000 && k < 10; ++k) {
            put(m_share, fileName(o + 3 * f + 25 + 2 * k, f),
                CrashNoise(2000 + 100 * static_cast<size_t>(k),
                           seed + 6 + static_cast<uint32_t>(k)));
        }
        put(m_share, "/new-on-share" + tag + "/x.txt", "new in the share" + tag + "\n");
        ASSERT_NO_FATAL_FAILURE(reindex());
    }

    // Conflicting edits of the same files while daemon a is paused: b's version reaches the
    // share first, so a finds its own edit in the way of a download. Each leaves one conflict
    // copy, a user's own doing.
    void conflictRound(int r = 0) {
        const Sizes s = SuiteSizes();
        // Files no other edit of the round touches; on the full tree enough of them that a's
        // conflict renames pass ten times.
        std::vector<std::string> names;
        for (int k = 0; k < (s.files >= 1000 ? 12 : 2); ++k) {
            names.push_back(fileName(roundShift(r) + 2 * s.folders + 10 + k, s.folders));
        }
        // Contents of this round alone: a content the folder holds already is copied from
        // there, and such a download would pass none of the download's crash points.
        const std::string which = " of round " + std::to_string(r) + "\n";
        // A kill can come between the look and the request: then a is started again and the
        // pause asked once more. Refused while it runs on is a fault.
        bool paused = false;
        for (int attempt = 0; attempt < 3 && !paused; ++attempt) {
            ASSERT_NO_FATAL_FAILURE(reviveIfKilled());
            paused = m_a->tryPause();
            if (!paused) {
                int status = 0;
                ASSERT_TRUE(WaitUntil([&] { return m_a->ended(status); }, kSettle))
                    << "a refused the pause and runs on";
            }
        }
        ASSERT_TRUE(paused) << "a could not be paused";
        for (size_t i = 0; i < names.size(); ++i) {
            put(m_a->sync(), names[i], "edited on a while paused " + std::to_string(i) + which);
            put(m_b->sync(), names[i],
                "edited on b, first to the share " + std::to_string(i) + which, false, true);
        }
        m_expected_conflicts += names.size();
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (size_t i = 0; i < names.size(); ++i) {
                    if (testsupport::ReadBytes(m_share + names[i]) !=
                        "edited on b, first to the share " + std::to_string(i) + which) {
                        return false;
                    }
                }
                return true;
            },
            kSettle))
            << "b's edits never reached the share";
        // Paused, a made no pass; it is alive unless a kill came before the pause.
        ASSERT_NO_FATAL_FAILURE(reviveIfKilled());
        ASSERT_NO_FATAL_FAILURE(m_a->resume());
    }

    // Overflows a's change-notification queue `times` times, so that a rescans its whole folder
    // each time: the one way a running daemon rescans again after its start. Each time, a is
    // stopped (SIGSTOP) while more changes than the queue holds are made on the excluded name,
    // which is gone again afterwards. Stops early when a was killed meanwhile.
    void overflowRescans(int times) {
        const std::string scratch = m_a->sync() + "/" + kExcludedName;
        const std::string note = "Event queue overflow, rescan watch";
        for (int i = 0; i < times; ++i) {
            int status = 0;
            if (m_a->ended(status)) {
                break;
            }
            const size_t before = m_a->logged(note);
            ASSERT_TRUE(m_a->signal(SIGSTOP));
            ASSERT_NO_FATAL_FAILURE(FillChangeQueue(scratch));
            ASSERT_TRUE(m_a->signal(SIGCONT));
            ASSERT_TRUE(WaitUntil(
                [&] { return m_a->ended(status) || m_a->logged(note) > before; }, kSettle))
                << "a never noticed its queue overflow (its note logged " << m_a->logged(note)
                << " times, as before)";
        }
        ASSERT_TRUE(::unlink(scratch.c_str()) == 0 || errno == ENOENT) << scratch;
    }

    // Adds a file to the share `times` times, each once a holds the one before, so that a's
    // pulls bring changes (and store a new sync id) as many times. Stops early when a was
    // killed meanwhile.
    void spacedShareChanges(int times, int r) {
        for (int i = 0; i < times; ++i) {
            int status = 0;
            if (m_a->ended(status)) {
                break;
            }
            const std::string rel =
                "/pulled-" + std::to_string(r) + "/p" + std::to_string(i) + ".txt";
            const std::string bytes =
                "pulled one at a time " + std::to_string(r) + "." + std::to_string(i) + "\n";
            put(m_share, rel, bytes);
            ASSERT_NO_FATAL_FAILURE(reindex());
            ASSERT_TRUE(WaitUntil(
                [&] {
                    return m_a->ended(status) || testsupport::ReadBytes(m_a->sync() + rel) == bytes;
                },
                kSettle))
                << "a never took " << rel;
        }
    }

    // Daemon a ended (killed): counts the kill, notes what it left, and starts it again at once
    // with nothing armed. Nothing when it still runs.
    void reviveIfKilled() {
        int status = 0;
        if (!m_a->ended(status)) {
            return;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "daemon a ended without a kill: " << status << "\n"
            << m_a->standardError();
        ++m_kills;
        m_reached += CountOf(m_a->standardError(), "orvanta: crash point ");
        m_stale_pid = m_stale_pid && fs::exists(m_a->home() + "/daemon.pid");
        m_wal_left =
            m_wal_left && fs::exists(m_a->home() + "/session-config/db/event-db.sqlite-wal");
        m_a->env.clear();
        ASSERT_NO_FATAL_FAILURE(m_a->start());
        ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), m_restart_sync_mode));
    }

    // Waits until all sides are equal and both daemons rest, starting a again whenever it was
    // killed meanwhile.
    void settle(const std::string& what) {
        std::string last;
        const auto equal_and_idle = [&] {
            reviveIfKilled();
            if (::testing::Test::HasFatalFailure()) {
                return true; // reported already
            }
            const Tree a = ReadTree(m_a->sync());
            const Tree b = ReadTree(m_b->sync());
            const Tree s = ReadTree(m_share);
            if (a != b || a != s) {
                last = "folder a against b:\n" + TreeDiff(b, a) + "share against b:\n" +
                       TreeDiff(b, s);
                return false;
            }
            last = "trees equal, not uptodate";
            return m_a->uptodate() && m_b->uptodate();
        };
        // The full tree's first sync moves some 60 MiB through sanitizer builds.
        const std::chrono::seconds deadline =
            EnvSet("ORVANTA_CRASH_FULL") ? std::chrono::seconds(1200) : kSettle;
        ASSERT_TRUE(WaitUntil(equal_and_idle, deadline)) << what << ":\n" << last;
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // Each daemon has pulled once more and found nothing new; then the trees hold again.
        // An armed point may still be passed meanwhile: a is started again then too.
        const size_t pulls_a = m_a->emptyPulls();
        const size_t pulls_b = m_b->emptyPulls();
        ASSERT_TRUE(WaitUntil(
            [&] {
                reviveIfKilled();
                return ::testing::Test::HasFatalFailure() ||
                       (m_a->emptyPulls() > pulls_a && m_b->emptyPulls() > pulls_b);
            },
            kEmptyPull))
            << what << ": no empty pull: a " << m_a->emptyPulls() << " (was " << pulls_a << "), b "
            << m_b->emptyPulls() << " (was " << pulls_b << ")";
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(WaitUntil(equal_and_idle, kSettle)) << what << ", after an empty pull:\n"
                                                        << last;
    }

    // The four checks on the settled sides.
    CrashChecks check() {
        CrashChecks c;
        const Tree a = ReadTree(m_a->sync());
        const Tree b = ReadTree(m_b->sync());
        const Tree s = ReadTree(m_share);
        // 1. all sides equal, execute bits and conflict copies included
        if (a != b || a != s) {
            c.equal =
                "folder a against b:\n" + TreeDiff(b, a) + "share against b:\n" + TreeDiff(b, s);
        }
        for (const auto& [rel, e] : a) {
            if (e.type == 'f' && IsConflictName(rel)) {
                ++c.conflict_copies;
                c.conflict_names += "  " + rel + "\n";
            }
        }
        // 2. nothing lost: every content the script last wrote at a name is there or in a
        // conflict copy of it; nothing the script removed came back.
        for (const auto& [rel, contents] : m_want) {
            for (const std::string& bytes : contents) {
                bool found = false;
                for (const auto& [path, e] : a) {
                    if (e.type == 'f' && e.bytes == bytes &&
                        (path == rel || IsConflictCopyOf(path, rel))) {
                        found = true;
                        break;
                    }
                }
                if (!found) {
                    c.lost += "  lost: " + rel + " (" + std::to_string(bytes.size()) + " bytes)\n";
                }
            }
        }
        // A removal the daemon could not see (made while it was down, with sync_mode 0): the
        // item is fetched back from the share, with a content it held at some time.
        for (const auto& [rel, contents] : m_back) {
            auto it = a.find(rel);
            if (it == a.end() || it->second.type != 'f' || contents.count(it->second.bytes) == 0) {
                c.lost += "  not fetched back after a removal its daemon did not see: " + rel +
                          "\n";
            }
        }
        for (const std::string& rel : m_deleted) {
            auto it = a.find(rel);
            // A removed name that is a folder holding what the script wrote since (the type
            // jump, a file another side changed in a folder moved away) is not a resurrection.
            if (it != a.end() && !(it->second.type == 'd' && wantedBelow(rel))) {
                c.lost += "  came back after its removal: " + rel + "\n";
            }
        }
        // 3. nothing outside the session folders changed; the working folders hold only the
        // recycle folder.
        for (const auto& [folder, before] : m_outside_before) {
            const Tree now = ReadTree(folder);
            if (now != before) {
                c.outside += "  " + folder + " changed:\n" + TreeDiff(before, now);
            }
        }
        for (SyncDaemon* d : {m_a.get(), m_b.get()}) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(d->sync() + "/" + kWorkingFolder, ec)) {
                if (entry.path().filename() != "#MarvRecycle") {
                    c.outside += "  left in the working folder: " + entry.path().string() + "\n";
                }
            }
        }
        // 4. the records agree with the disk: each row of an existing item matches it in type,
        // size, time, hash and execute bit (so a full rescan finds nothing to queue), and every
        // item has its row.
        for (SyncDaemon* d : {m_a.get(), m_b.get()}) {
            c.records += recordsAgainstDisk(*d);
        }
        return c;
    }

    // Where the event database of d and its session folder disagree; "" when nowhere.
    static std::string recordsAgainstDisk(SyncDaemon& d) {
        const std::string db = d.home() + "/session-config/db/event-db.sqlite";
        int status = -1;
        const std::string rows = testsupport::sqliteShell(
            db,
            "SELECT fileType, fileSize, fileModTime, execBit, fileCheckSum, path FROM event_table "
            "WHERE isExist = 1 ORDER BY path;",
            &status);
        if (status != 0) {
            return "  " + db + ": the sqlite3 shell failed (" + std::to_string(status) + ")\n";
        }
        std::string out;
        std::set<std::string> recorded;
        std::istringstream in(rows);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> f;
            size_t at = 0;
            for (int i = 0; i < 5; ++i) {
                const size_t bar = line.find('|', at);
                f.push_back(line.substr(at, bar - at));
                at = bar + 1;
            }
            const std::string rel = line.substr(at);
            recorded.insert(rel);
            const std::string full = d.sync() + rel;
            struct stat st {};
            if (::lstat(full.c_str(), &st) != 0) {
                out += "  recorded, not on disk: " + rel + "\n";
                continue;
            }
            const bool dir = f[0] == "1";
            if (dir != S_ISDIR(st.st_mode)) {
                out += "  recorded as another type: " + rel + "\n";
                continue;
            }
            if (dir) {
                continue;
            }
            const std::string bytes = testsupport::ReadBytes(full);
            const bool exec = (st.st_mode & 0111) != 0;
            if (std::to_string(bytes.size()) != f[1] || Md4Hex(bytes) != f[4] ||
                std::to_string(st.st_mtime) != f[2] || (f[3] == "1") != exec) {
                out += "  row differs from the file (size " + f[1] + ", time " + f[2] + ", exec " +
                       f[3] + " against " + std::to_string(bytes.size()) + ", " +
                       std::to_string(st.st_mtime) + ", " + (exec ? "1" : "0") + "): " + rel + "\n";
            }
        }
        for (const auto& [rel, e] : ReadTree(d.sync())) {
            if ((e.type == 'f' || e.type == 'd') && recorded.count(rel) == 0) {
                out += "  on disk, not recorded: " + rel + "\n";
            }
        }
        return out.empty() ? out : "  " + d.home() + ":\n" + out;
    }

    // One line per check, for the suite's report.
    static std::string Report(const CrashChecks& c) {
        const auto one = [](const char* what, const std::string& found) {
            return std::string("  ") + what + ": " + (found.empty() ? "pass" : "FAIL\n" + found) +
                   "\n";
        };
        return one("sides equal", c.equal) + one("nothing lost", c.lost) +
               one("nothing outside changed", c.outside) + one("records agree", c.records);
    }

    std::map<std::string, std::set<std::string>> m_want; // name -> contents the script wrote
    std::set<std::string> m_deleted;                     // names the script removed
    // name -> every content written there or carried there by a rename or a move
    std::map<std::string, std::set<std::string>> m_history;
    // name -> the contents one of which it must hold again: removed where its daemon did not see
    std::map<std::string, std::set<std::string>> m_back;
    std::map<std::string, Tree> m_outside_before;
    size_t m_expected_conflicts = 0; // conflict copies the script's own edits cause
    int m_kills = 0;                 // kills of daemon a seen
    size_t m_reached = 0;            // of them, by the armed crash point
    bool m_stale_pid = true;         // every kill left the pid file behind
    bool m_wal_left = true;          // every kill left the event database's -wal behind
    int m_staged = 0;
    // The sync_mode a killed daemon is added again with: true (no merge: what the person removed
    // while the daemon was down is removed on the share) by default; none, as the tray
    // application adds it with its default options (a merge: what went missing while the
    // daemon was down is fetched back, what it saw removed stays removed).
    std::optional<bool> m_restart_sync_mode = true;
};

} // namespace e2e
