// The server's echo of our own removal of an item the person replaced by one of the other kind,
// end to end with two daemons on one share: daemon a's synced d/x (a file, or a folder with a
// file) is replaced by the other kind, which a sends up; the share's pulls are held meanwhile, so
// that a has not read the echo of d/x's removal when it is killed (at once, 0.1 s or 0.3 s after
// the share shows the new d/x); the person then moves the new d/x to d/y, or removes it, while
// a is down. At a's start the pull hands over the echo: it names an older item than the one
// recorded at d/x, of the other kind, and leaves the new item's records alone, so the new d/x
// is judged by its own record as the start judges any item missing: fetched back with the
// default choice, its removal sent with "removed from your NAS". Either way a's folder, the share
// and b's folder end alike, and nothing is left on the share that a's folder lacks.
#include "e2e_fixture.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

struct EchoCase {
    std::string name;
    bool now_dir;     // d/x became a folder (else a file where a folder was)
    bool moved;       // moved to d/y (else removed)
    bool remove_mode; // "sync_mode" true
    int kill_after_ms;
};

void PrintTo(const EchoCase& c, std::ostream* os) {
    *os << c.name;
}

class OlderRemovalEchoTest : public TwoFoldersFixture,
                             public ::testing::WithParamInterface<EchoCase> {};

TEST_P(OlderRemovalEchoTest, TheNewItemIsJudgedByItsOwnRecordAndAllSidesAgree) {
    const EchoCase& c = GetParam();
    WriteText(m_share + "/d/keep.txt", "keep\n");
    if (c.now_dir) {
        WriteText(m_share + "/d/x", "x as a file\n");
    } else {
        WriteText(m_share + "/d/x/old.txt", "in the folder x\n");
    }
    reindex();
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_share), "the share's first items"));

    // The echo of d/x's removal is not read by a before its kill.
    HoldPulls(m_server->port(), 3600);
    const std::string x = m_a->sync() + "/d/x";
    fs::remove_all(x);
    if (c.now_dir) {
        WriteText(x + "/k.txt", "k in the new folder\n");
    } else {
        WriteText(x, "x, now a file\n");
    }
    const std::string on_share = m_share + (c.now_dir ? "/d/x/k.txt" : "/d/x");
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code ec;
            return fs::is_regular_file(on_share, ec);
        },
        kSettle))
        << "the new d/x never reached the share\n"
        << m_a->logTail();
    std::this_thread::sleep_for(std::chrono::milliseconds(c.kill_after_ms));
    ASSERT_NO_FATAL_FAILURE(m_a->killHard());
    if (c.moved) {
        fs::rename(x, m_a->sync() + "/d/y");
    } else {
        fs::remove_all(x);
    }
    HoldPulls(m_server->port(), 0);
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), c.remove_mode));

    const auto judge = [&](const Tree& t) {
        std::string wrong;
        if (t.count("/d/keep.txt") == 0) {
            wrong += "d/keep.txt is gone\n";
        }
        const char kind = c.now_dir ? 'd' : 'f';
        for (const std::string& path : {std::string("/d/x"), std::string("/d/y")}) {
            const bool want = path == "/d/x" ? !c.remove_mode : c.moved;
            const auto it = t.find(path);
            if (want && (it == t.end() || it->second.type != kind)) {
                wrong += path + " is not the new item\n";
            }
            if (!want && it != t.end()) {
                wrong += path + " stands\n";
            }
        }
        for (const auto& [path, entry] : t) {
            if (path.find("_Conflict") != std::string::npos) {
                wrong += "a conflict copy: " + path + "\n";
            }
        }
        return wrong;
    };
    ASSERT_NO_FATAL_FAILURE(expectSettled(judge, "after a's start"));
}

std::string CaseName(const ::testing::TestParamInfo<EchoCase>& info) {
    return info.param.name;
}

std::vector<EchoCase> AllCases() {
    std::vector<EchoCase> cases;
    const int delays[] = {0, 100, 300};
    size_t n = 0;
    for (const bool now_dir : {true, false}) {
        for (const bool moved : {true, false}) {
            for (const bool remove_mode : {false, true}) {
                const int delay = delays[n++ % 3];
                cases.push_back(EchoCase{std::string(now_dir ? "FolderForAFile" : "FileForAFolder") +
                                             (moved ? "Moved" : "Removed") +
                                             (remove_mode ? "RemovedFromTheShare" : "ReFetched") +
                                             "KilledAfter" + std::to_string(delay) + "ms",
                                         now_dir, moved, remove_mode, delay});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Kill, OlderRemovalEchoTest, ::testing::ValuesIn(AllCases()), CaseName);

} // namespace
} // namespace e2e
