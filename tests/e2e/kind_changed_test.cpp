// An item of the other kind where daemon a recorded m/dd, found at a's start, end to end with
// two daemons on one share, in both choices of sync_mode (false: "Locally deleted files will be
// re-fetched from your NAS", the default; true: "... removed from your NAS"), the kind changed
// both ways (a folder where a file was synced, a file where a folder was):
//   - Replaced: the person replaced m/dd in a's folder while a was stopped. The default choice
//     fetches the share's m/dd back and keeps the person's item beside it under a conflict
//     name; "removed from your NAS" takes the person's item for m/dd on every side, a file the
//     person put in the new folder under its own name.
//   - Revealed: a's m/dd as it was when a copy was taken (a stick bind-mounted over m, a backup
//     put in the session folder's place, or the restored copy chosen as the share's folder at
//     another path), after the other client (b) has made m/dd the other kind. In either choice
//     b's m/dd and what it holds stay on every side, and what the copy showed is kept beside it
//     under a conflict name (a folder with its files under their own names).
// Nothing is removed from b's m/dd, and no name carries the conflict suffix twice.
#include "e2e_fixture.h"

#include "support/child_process.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace e2e {
namespace {

enum class Way { kReplaced, kStick, kBackupInPlace, kRestoredElsewhere };

struct KindCase {
    std::string name;
    Way way;
    bool now_dir; // a's m/dd is a folder where a file is recorded; else the reverse
    bool remove_mode;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

// The two kinds of m/dd: a file, or a folder with files (names relative to the folder).
struct Shape {
    bool dir = false;
    std::string bytes;                                     // a file's
    std::vector<std::pair<std::string, std::string>> kids; // a folder's files
};

void Write(const std::string& path, const Shape& s) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (!s.dir) {
        WriteText(path, s.bytes);
        return;
    }
    fs::create_directories(path);
    for (const auto& [name, bytes] : s.kids) {
        WriteText(path + "/" + name, bytes);
    }
}

// Whether the tree holds s at path, and nothing else at or below it. renamed_inside: a file of
// the folder may stand under a conflict name of its own (one suffix), its bytes kept.
std::string Holds(const Tree& t, const std::string& path, const Shape& s,
                  bool renamed_inside = false) {
    std::string wrong;
    const auto it = t.find(path);
    if (it == t.end() || it->second.type != (s.dir ? 'd' : 'f') ||
        (!s.dir && it->second.bytes != s.bytes)) {
        return path + " is not the " + (s.dir ? "folder" : "file") + " expected\n";
    }
    size_t below = 0;
    for (const auto& [p, e] : t) {
        below += p.rfind(path + "/", 0) == 0 ? 1 : 0;
    }
    if (below != s.kids.size()) {
        wrong += path + " holds " + std::to_string(below) + " items, not " +
                 std::to_string(s.kids.size()) + "\n";
    }
    for (const auto& [name, bytes] : s.kids) {
        const auto k = t.find(path + "/" + name);
        if (k != t.end() && k->second.type == 'f' && k->second.bytes == bytes) {
            continue;
        }
        const std::string stem = path + "/" + name.substr(0, name.rfind('.')) + "_";
        bool kept = false;
        for (const auto& [p, e] : t) {
            kept = kept || (renamed_inside && p.rfind(stem, 0) == 0 && e.type == 'f' &&
                            e.bytes == bytes && p.find("_Conflict") != std::string::npos);
        }
        if (!kept) {
            wrong += path + "/" + name + " is not as expected (under its own name)\n";
        }
    }
    return wrong;
}

class KindChangedTest : public TwoFoldersFixture, public ::testing::WithParamInterface<KindCase> {
protected:
    void TearDown() override {
        TwoFoldersFixture::TearDown();
        m_a.reset(); // nothing of the daemon holds the mounts any more
        for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it) {
            (void)::umount2(it->c_str(), MNT_DETACH);
        }
    }

    bool mountAt(const char* source, const std::string& target, const char* type,
                 unsigned long flags, const char* data) {
        if (::mount(source, target.c_str(), type, flags, data) != 0) {
            m_mount_error = std::strerror(errno);
            return false;
        }
        m_mounts.push_back(target);
        return true;
    }

    // cp -a Sync copy; rm -rf copy/<working folder>
    void copyOfA(const std::string& copy) {
        ASSERT_EQ(testsupport::runCommand({"cp", "-a", m_a->sync(), copy}), 0);
        std::error_code ec;
        fs::remove_all(copy + "/" + kWorkingFolder, ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    std::vector<std::string> m_mounts;
    std::string m_mount_error;
};

TEST_P(KindChangedTest, TheSharesItemGoesOnlyWhereThePersonReplacedIt) {
    const KindCase& c = GetParam();
    const std::string dd = "/m/dd";
    // What a's m/dd shows at the start (the person's new item, or the copy's), and the kind the
    // records hold (the share's before, or b's since).
    const Shape folder{true, "", {{"in1.txt", "first inside\n"}, {"in2.txt", "second inside\n"}}};
    const Shape file{false, "dd as a file\n", {}};
    const Shape shown = c.now_dir ? folder : file;
    Shape recorded = c.now_dir ? file : folder;
    if (c.way != Way::kReplaced) {
        recorded.bytes = recorded.dir ? "" : "dd as a file, by b\n";
        for (auto& [name, bytes] : recorded.kids) {
            bytes = name + " by b\n";
        }
    }
    WriteText(m_share + "/m/keep.txt", "keep\n");
    Write(m_share + dd, c.way == Way::kReplaced ? recorded : shown);
    reindex();
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_share), "the share's first items"));

    const std::string copy = m_dir.file("copy");
    if (c.way != Way::kReplaced) {
        ASSERT_NO_FATAL_FAILURE(copyOfA(copy));
        // b makes m/dd the other kind since.
        Write(m_b->sync() + dd, recorded);
        Tree since = ReadTree(m_b->sync());
        ASSERT_NO_FATAL_FAILURE(expectConverged(since, "b's m/dd of the other kind"));
    }
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    switch (c.way) {
    case Way::kReplaced:
        Write(m_a->sync() + dd, shown);
        break;
    case Way::kStick: {
        const std::string stick = m_dir.file("stick");
        fs::create_directories(stick);
        if (!mountAt("tmpfs", stick, "tmpfs", 0, "size=8m,mode=0755")) {
            GTEST_SKIP() << "cannot mount a tmpfs: " << m_mount_error;
        }
        ASSERT_EQ(testsupport::runCommand({"cp", "-a", copy + "/m/.", stick}), 0);
        ASSERT_TRUE(mountAt(stick.c_str(), m_a->sync() + "/m", nullptr, MS_BIND, nullptr))
            << m_mount_error;
        break;
    }
    case Way::kBackupInPlace: {
        std::error_code ec;
        fs::remove_all(m_a->sync(), ec);
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_EQ(testsupport::runCommand({"cp", "-a", copy, m_a->sync()}), 0);
        break;
    }
    case Way::kRestoredElsewhere:
        m_a->chooseFolderForNextStart(copy);
        break;
    }
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), c.remove_mode));

    const bool replaced_here = c.way == Way::kReplaced && c.remove_mode;
    const auto judge = [&](const Tree& t) {
        std::string wrong;
        if (t.count("/m/keep.txt") == 0) {
            wrong += "m/keep.txt is gone\n";
        }
        wrong += Holds(t, dd, replaced_here ? shown : recorded);
        std::vector<std::string> copies;
        for (const auto& [path, entry] : t) {
            const std::string name = path.substr(path.rfind('/') + 1);
            const size_t first = path.find("_Conflict");
            const size_t in_name = name.find("_Conflict");
            if (in_name != std::string::npos &&
                name.find("_Conflict", in_name + 1) != std::string::npos) {
                wrong += "a conflict suffix twice in one name: " + path + "\n";
            }
            if (path.rfind("/m/", 0) == 0 && path.find('/', 3) == std::string::npos &&
                first != std::string::npos) {
                copies.push_back(path);
            }
        }
        if (replaced_here) {
            if (!copies.empty()) {
                wrong += "a conflict copy with nothing to conflict with: " + copies[0] + "\n";
            }
        } else if (copies.size() != 1) {
            wrong += std::to_string(copies.size()) + " conflict copies of m/dd, not one\n";
        } else {
            // A copy of the whole folder (another folder or path) is compared with the share's
            // history from its beginning: a removal pulled for a file it still holds keeps that
            // file beside under a conflict name of its own before the folder is judged.
            wrong += Holds(t, copies[0], shown,
                           c.way == Way::kBackupInPlace || c.way == Way::kRestoredElsewhere);
        }
        // m and keep.txt, dd and what it holds, and the copy beside it with what it holds.
        const size_t expected =
            replaced_here ? 3 + shown.kids.size() : 4 + recorded.kids.size() + shown.kids.size();
        if (t.size() != expected) {
            wrong += std::to_string(t.size()) + " items, not " + std::to_string(expected) + "\n";
        }
        return wrong;
    };
    ASSERT_NO_FATAL_FAILURE(expectSettled(judge, "after a's start"));
}

std::string CaseName(const ::testing::TestParamInfo<KindCase>& info) {
    return info.param.name;
}

// Every way, each kind change, each choice.
std::vector<KindCase> AllCases() {
    struct WayName {
        Way way;
        const char* name;
    };
    static const WayName ways[] = {{Way::kReplaced, "Replaced"},
                                   {Way::kStick, "Stick"},
                                   {Way::kBackupInPlace, "BackupInPlace"},
                                   {Way::kRestoredElsewhere, "RestoredElsewhere"}};
    std::vector<KindCase> cases;
    for (const WayName& w : ways) {
        for (const bool now_dir : {true, false}) {
            for (const bool remove_mode : {false, true}) {
                cases.push_back(KindCase{std::string(w.name) +
                                             (now_dir ? "FolderForAFile" : "FileForAFolder") +
                                             (remove_mode ? "Removed" : "ReFetched"),
                                         w.way, now_dir, remove_mode});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ways, KindChangedTest, ::testing::ValuesIn(AllCases()), CaseName);

} // namespace
} // namespace e2e
