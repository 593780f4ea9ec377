// A synced folder swapped for a symbolic link while the daemon is stopped, end to end: one
// orvanta-syncd process against the storage-server stand-in. The folder is moved out of the
// session folder and a link takes its name, pointing to a folder outside, to a file outside, or
// back to another synced folder inside. A link is never synced nor followed: the folder is gone
// from the session, so it goes from the share, and the link, its target, the moved folder and
// everything else stay as they are. The daemon stays up and comes to rest "uptodate", and the
// tray application hears once that the folder went, since links are not synced.
#include "e2e_fixture.h"

#include "sync/lasting_failure.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace e2e {
namespace {

struct LinkCase {
    const char* name;
    // Where the link points, below the test's folder ("sync/keep" is the synced folder keep).
    const char* target;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class FolderSwappedForLinkTest : public ::testing::TestWithParam<LinkCase> {
protected:
    void TearDown() override {
        if (HasFailure() && m_daemon) {
            std::printf("---- daemon log, last lines:\n%s\n", m_daemon->logTail().c_str());
            std::printf("---- standard error:\n%s\n", m_daemon->standardError().c_str());
        }
        m_daemon.reset();
        m_server.reset();
    }

    TempDir m_dir;
    std::unique_ptr<testsupport::KexholdLite> m_server;
    std::unique_ptr<SyncDaemon> m_daemon;
};

TEST_P(FolderSwappedForLinkTest, FolderGoesFromTheShareAndTheLinkStaysUnfollowed) {
    const std::string root = m_dir.file("server");
    const std::string share = root + "/shares/docs";
    fs::create_directories(share);
    m_server = std::make_unique<testsupport::KexholdLite>(
        root, std::vector<std::string>{"--account", "alice:secret", "--share", "1:docs", "--grant",
                                       "1:alice:read-write", "--session", "login-daemon-a:alice"});
    m_daemon = std::make_unique<SyncDaemon>(m_dir.file("home"), "login-daemon-a");
    const std::string sync = m_daemon->sync();

    // The folders made before the session is resumed, and what lies outside it.
    for (int i = 1; i <= 3; ++i) {
        WriteText(sync + "/sub/f" + std::to_string(i) + ".txt", "f" + std::to_string(i) + "\n");
    }
    WriteText(sync + "/keep/k.txt", "kept\n");
    const std::string outside = m_dir.file("outside");
    WriteText(outside + "/s.txt", "x\n");
    ASSERT_NO_FATAL_FAILURE(m_daemon->start());
    ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));

    // Synced, and at rest: the first sync's rescan is over once a pull after it came back empty.
    const Tree synced = ReadTree(sync);
    const auto first_sync = [&] { return ReadTree(share) == synced && m_daemon->uptodate(); };
    ASSERT_TRUE(WaitUntil(first_sync, kSettle)) << TreeDiff(synced, ReadTree(share));
    const size_t first_pulls = m_daemon->emptyPulls();
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->emptyPulls() > first_pulls; }, kEmptyPull));
    ASSERT_TRUE(WaitUntil(first_sync, kSettle)) << TreeDiff(synced, ReadTree(share));

    // Stopped while its folder is swapped, so that the removal and the link meet the worker
    // together.
    const std::string away = m_dir.file("sub_away");
    const std::string target = m_dir.file(GetParam().target);
    const std::string link = sync + "/sub";
    ASSERT_TRUE(m_daemon->signal(SIGSTOP));
    fs::rename(link, away);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const Tree away_before = ReadTree(away);
    const Tree outside_before = ReadTree(outside);
    ASSERT_TRUE(m_daemon->signal(SIGCONT));

    Tree want_share = synced;
    for (const char* gone : {"/sub", "/sub/f1.txt", "/sub/f2.txt", "/sub/f3.txt"}) {
        want_share.erase(gone);
    }
    Tree want_folder = want_share;
    want_folder["/sub"] = TreeEntry{'l', "", false};
    int status = 0;
    bool ended = false;
    std::string last;
    const auto settled = [&] {
        ended = ended || m_daemon->ended(status);
        if (ended) {
            last = "the daemon ended with status " + std::to_string(status);
            return true; // judged below
        }
        last = "share:\n" + TreeDiff(want_share, ReadTree(share)) + "folder:\n" +
               TreeDiff(want_folder, ReadTree(sync));
        return ReadTree(share) == want_share && ReadTree(sync) == want_folder &&
               m_daemon->uptodate();
    };
    ASSERT_TRUE(WaitUntil(settled, kSettle)) << last;
    ASSERT_FALSE(ended) << last;
    // One more pull with nothing new: nothing of the link comes back up or goes down later.
    const size_t pulls = m_daemon->emptyPulls();
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->emptyPulls() > pulls; }, kEmptyPull));
    ASSERT_TRUE(WaitUntil(settled, kSettle)) << "after an empty pull:\n" << last;
    ASSERT_FALSE(ended) << last;

    // The link is as it was made, and nothing it leads to, nor the moved folder, changed.
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(link, ec).string(), target) << ec.message();
    EXPECT_EQ(ReadTree(away), away_before);
    EXPECT_EQ(ReadTree(outside), outside_before);
    EXPECT_EQ(testsupport::ReadBytes(outside + "/s.txt"), "x\n");

    // The tray heard of it once, as of a path set aside: the folder, and that links are not
    // synced (the share lost the folder; nothing of the link's target went up).
    std::vector<PObject> reports;
    for (const PObject& o : m_daemon->uiObjects()) {
        if (o["notify"].asString().str() == "error" && o.hasMember("path")) {
            reports.push_back(o);
        }
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["path"].asString().str(), "/sub");
    EXPECT_EQ(reports[0]["reason"].asString().str(), kLinkInPlaceOfFolder);
    EXPECT_EQ(reports[0]["session_id"].asUInt64(), kSess);
}

INSTANTIATE_TEST_SUITE_P(Targets, FolderSwappedForLinkTest,
                         testing::Values(LinkCase{"FolderOutside", "outside"},
                                         LinkCase{"FileOutside", "outside/s.txt"},
                                         LinkCase{"SyncedFolderInside", "home/sync/keep"}),
                         [](const testing::TestParamInfo<LinkCase>& i) {
                             return std::string(i.param.name);
                         });

} // namespace
} // namespace e2e
