// The storage server stops after it stored an upload and before it answered, killed as a
// restart or a crash leaves it: before its saved state held the upload (it finds the stored file
// again when it indexes its share at start), or after. The server's version is the daemon's own
// upload whose answer was lost: once the server is back, the daemon takes it as synced. No
// conflict copy is made, on any side, and the person's latest edit (made while the server was
// away) is what every side holds.
#include "e2e_fixture.h"

#include <set>
#include <string>
#include <vector>

namespace e2e {
namespace {

// The parameter is the stand-in's way to die: --die (state not saved) or --die-saved.
class UploadAnswerLostTest : public ::testing::TestWithParam<const char*> {
protected:
    std::vector<std::string> serverArgs() const {
        return {"--account", "alice:secret",
                "--share",   "1:docs",
                "--grant",   "1:alice:read-write",
                "--session", "login-daemon-a:alice",
                "--watch",   "1"};
    }

    void TearDown() override {
        if (HasFailure() && m_daemon) {
            std::printf("---- daemon log, last lines:\n%s\n", m_daemon->logTail().c_str());
        }
        m_daemon.reset();
        m_server.reset();
    }

    TempDir m_dir;
    std::unique_ptr<testsupport::KexholdLite> m_server;
    std::unique_ptr<SyncDaemon> m_daemon;
};

bool HasConflictName(const Tree& tree) {
    for (const auto& [path, entry] : tree) {
        if (path.find("Conflict") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST_P(UploadAnswerLostTest, TheServersVersionIsTakenAsTheDaemonsOwnUpload) {
    const std::string root = m_dir.file("server");
    const std::string share = root + "/shares/docs";
    WriteText(share + "/x/x.txt", "the server's first x\n");
    // The first upload the server is asked for is carried out, then the server ends.
    std::vector<std::string> args = serverArgs();
    args.insert(args.end(), {GetParam(), "upload:1"});
    m_server = std::make_unique<testsupport::KexholdLite>(root, args);
    const int port = m_server->port();
    m_daemon = std::make_unique<SyncDaemon>(m_dir.file("home"), "login-daemon-a");
    ASSERT_NO_FATAL_FAILURE(m_daemon->start());
    ASSERT_NO_FATAL_FAILURE(m_daemon->attach(port));
    const std::string sync = m_daemon->sync();
    ASSERT_TRUE(WaitUntil([&] { return ReadTree(sync) == ReadTree(share) && m_daemon->uptodate(); },
                          kSettle))
        << TreeDiff(ReadTree(share), ReadTree(sync));

    // Only this daemon edits it.
    WriteText(sync + "/x/x.txt", "edited by the daemon's person, a longer text\n");
    ASSERT_TRUE(m_server->waitForLine("die after upload", kSettle)) << m_server->log();
    m_server.reset(); // reaped
    // And edits it again while the server is away: the send that follows is of other content
    // than the version the server holds.
    WriteText(sync + "/x/x.txt", "edited again while the server was away\n");
    args = serverArgs();
    args.insert(args.end(), {"--port", std::to_string(port)});
    m_server = std::make_unique<testsupport::KexholdLite>(root, args);

    Tree want;
    want["/x"] = TreeEntry{'d', "", false};
    want["/x/x.txt"] = TreeEntry{'f', "edited again while the server was away\n", false};
    std::string last;
    const auto settled = [&] {
        const Tree local = ReadTree(sync);
        const Tree remote = ReadTree(share);
        last = "folder:\n" + TreeDiff(want, local) + "share:\n" + TreeDiff(want, remote);
        return local == want && remote == want && m_daemon->uptodate();
    };
    const auto conflict = [&] {
        return HasConflictName(ReadTree(sync)) || HasConflictName(ReadTree(share));
    };
    ASSERT_TRUE(WaitUntil([&] { return settled() || conflict(); }, kSettle)) << last;
    EXPECT_FALSE(conflict()) << last;
    const size_t pulls = m_daemon->emptyPulls();
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->emptyPulls() > pulls; }, kEmptyPull));
    EXPECT_TRUE(settled()) << last;
}

// The same story with a server that, once back, drops the connection at every list of
// versions: whether its version is the daemon's upload cannot be known. The daemon asks again
// after a pause that grows (3 s, then 6 s), not every 3 s for as long as it lasts; the third cut
// in a row leaves the question open, and an open question is not ours: the conflict rule keeps
// both contents, on every side.
using ListVersionCutTest = UploadAnswerLostTest;

TEST_F(ListVersionCutTest, AnOpenQuestionKeepsBothAndIsNotAskedForEver) {
    const std::string root = m_dir.file("server");
    const std::string share = root + "/shares/docs";
    WriteText(share + "/x/x.txt", "the server's first x\n");
    std::vector<std::string> args = serverArgs();
    args.insert(args.end(), {"--die", "upload:1"});
    m_server = std::make_unique<testsupport::KexholdLite>(root, args);
    const int port = m_server->port();
    m_daemon = std::make_unique<SyncDaemon>(m_dir.file("home"), "login-daemon-a");
    ASSERT_NO_FATAL_FAILURE(m_daemon->start());
    ASSERT_NO_FATAL_FAILURE(m_daemon->attach(port));
    const std::string sync = m_daemon->sync();
    ASSERT_TRUE(WaitUntil([&] { return ReadTree(sync) == ReadTree(share) && m_daemon->uptodate(); },
                          kSettle))
        << TreeDiff(ReadTree(share), ReadTree(sync));

    const std::string sent = "edited by the daemon's person, a longer text\n";
    const std::string newer = "edited again while the server was away\n";
    WriteText(sync + "/x/x.txt", sent);
    ASSERT_TRUE(m_server->waitForLine("die after upload", kSettle)) << m_server->log();
    m_server.reset();
    WriteText(sync + "/x/x.txt", newer);
    args = serverArgs();
    args.insert(args.end(), {"--port", std::to_string(port), "--cut", "list_version:0"});
    m_server = std::make_unique<testsupport::KexholdLite>(root, args);

    // Both contents, each once, in x on both sides: one at x.txt, the other under a conflict
    // name.
    std::string last;
    const auto bothKept = [&](const std::string& top) {
        const Tree tree = ReadTree(top);
        std::multiset<std::string> contents;
        bool at_path = false;
        for (const auto& [path, entry] : tree) {
            if (entry.type == 'f') {
                contents.insert(entry.bytes);
                at_path = at_path || path == "/x/x.txt";
            }
        }
        last += top + ":\n" + TreeDiff(Tree(), tree);
        return at_path && contents == std::multiset<std::string>{sent, newer};
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            last.clear();
            return bothKept(sync) && bothKept(share) && m_daemon->uptodate();
        },
        kSettle))
        << last;
    // (The person's upload may have met the server away once before.)
    EXPECT_GE(m_daemon->logged("'/x/x.txt' failed for the connection (I/O error), 1 time(s) in a "
                               "row; next try in 3 s"),
              1u);
    EXPECT_EQ(m_daemon->logged("'/x/x.txt' failed for the connection (I/O error), 2 time(s) in a "
                               "row; next try in 6 s"),
              1u);
    EXPECT_EQ(m_daemon->logged("the question stays open"), 1u);
    // Settled: no list is asked for any more.
    const size_t cuts = m_daemon->logged("cannot list the server's versions of");
    const size_t pulls = m_daemon->emptyPulls();
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->emptyPulls() > pulls + 1; }, kEmptyPull));
    EXPECT_EQ(m_daemon->logged("cannot list the server's versions of"), cuts);
}

INSTANTIATE_TEST_SUITE_P(Dies, UploadAnswerLostTest, ::testing::Values("--die", "--die-saved"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "--die" ? "Unsaved" : "Saved";
                         });

} // namespace
} // namespace e2e
