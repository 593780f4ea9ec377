// The session folder itself swapped for a symbolic link while the daemon runs, end to end: one
// orvanta-syncd process against the storage-server stand-in. The folder is moved away and a
// link takes its name, pointing back to the moved folder, to another sync folder (with a
// working folder of its own) or to a plain folder outside. The session stays held: a file
// added on the server, a server removal and a rescan asked for with reload_session reach
// nothing the link points to, nothing of it reaches the share, and the daemon stays up.
//
// And a session whose only synced folder was swapped for a link while the daemon was stopped:
// the folder still holds an entry, so it is no unmounted medium's empty mount point; the swap
// is handled as any other (the folder comes down again, the link is set aside by name).
//
// And a session folder replaced by a copy of itself (or removed and restored from a copy)
// while the daemon runs: held, its server events wait; the share changes meanwhile; the
// session added again (as the tray application does) is compared with the share in full, so
// the share's changes of the meantime arrive.
#include "e2e_fixture.h"

#include "support/child_process.h"
#include "support/tree_snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace e2e {
namespace {

using testsupport::TreeSnapshot;

// Written by the worker each time it finds the session folder replaced.
constexpr const char* kReplacedLine = "is no longer the folder the session was added with";

class SessionFolderSwappedTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = m_dir.file("server");
        m_share = m_root + "/shares/docs";
        for (int i = 1; i <= 3; ++i) {
            const std::string n = std::to_string(i);
            WriteText(m_share + "/d/d" + n + ".txt", "server d" + n + "\n");
        }
        m_server = std::make_unique<testsupport::KexholdLite>(
            m_root,
            std::vector<std::string>{"--account", "alice:secret", "--share", "1:docs", "--grant",
                                     "1:alice:read-write", "--session", "login-daemon-a:alice",
                                     "--session", "login-test:alice"});
        m_daemon = std::make_unique<SyncDaemon>(m_dir.file("home"), "login-daemon-a");
        ASSERT_NO_FATAL_FAILURE(m_daemon->start());
        ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
        ASSERT_NO_FATAL_FAILURE(waitSynced(ReadTree(m_share)));
    }

    void TearDown() override {
        if (HasFailure() && m_daemon) {
            std::printf("---- daemon log, last lines:\n%s\n", m_daemon->logTail().c_str());
            std::printf("---- standard error:\n%s\n", m_daemon->standardError().c_str());
        }
        m_daemon.reset();
        m_server.reset();
    }

    // Until the folder and the share hold want, the session is up to date and a pull since
    // came back empty (the first sync's rescan is over).
    void waitSynced(const Tree& want) {
        std::string last;
        const auto synced = [&] {
            last = "share:\n" + TreeDiff(want, ReadTree(m_share)) + "folder:\n" +
                   TreeDiff(want, ReadTree(m_daemon->sync()));
            return ReadTree(m_share) == want && ReadTree(m_daemon->sync()) == want &&
                   m_daemon->uptodate();
        };
        ASSERT_TRUE(WaitUntil(synced, kSettle)) << last;
        const size_t pulls = m_daemon->emptyPulls();
        ASSERT_TRUE(WaitUntil([&] { return m_daemon->emptyPulls() > pulls; }, kEmptyPull));
        ASSERT_TRUE(WaitUntil(synced, kSettle)) << last;
    }

    bool alive() {
        int status = 0;
        return !m_daemon->ended(status);
    }

    TempDir m_dir;
    std::string m_root;
    std::string m_share;
    std::unique_ptr<testsupport::KexholdLite> m_server;
    std::unique_ptr<SyncDaemon> m_daemon;
};

struct SwapCase {
    const char* name;
    // Makes the folder the link will point to; `away` is where the session folder was moved.
    // Its path.
    std::string (*make)(TempDir& dir, const std::string& away);
};

void PrintTo(const SwapCase& c, std::ostream* os) {
    *os << c.name;
}

std::string movedFolder(TempDir&, const std::string& away) {
    return away;
}

// Another sync folder: its own working folder, and names the share holds too.
std::string otherSyncFolder(TempDir& dir, const std::string&) {
    const std::string other = dir.file("other");
    WriteText(other + "/d/d1.txt", "other d1\n");
    WriteText(other + "/d/d2.txt", "other d2\n");
    WriteText(other + std::string("/") + kWorkingFolder + "/#MarvRecycle/kept.bin", "kept\n");
    WriteText(other + "/top.txt", "other top\n");
    return other;
}

std::string plainFolder(TempDir& dir, const std::string&) {
    const std::string plain = dir.file("plain");
    WriteText(plain + "/d/d2.txt", "plain d2\n");
    WriteText(plain + "/top.txt", "SECRET\n");
    WriteText(plain + "/secret/s.txt", "SECRET s\n");
    return plain;
}

class SessionFolderSwappedForLinkTest : public SessionFolderSwappedTest,
                                        public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SessionFolderSwappedForLinkTest, NothingWhereTheLinkPointsIsReadOrWritten) {
    const std::string sync = m_daemon->sync();
    const std::string away = m_dir.file("sync_away");
    ASSERT_EQ(::rename(sync.c_str(), away.c_str()), 0);
    const std::string target = GetParam().make(m_dir, away);
    ASSERT_EQ(::symlink(target.c_str(), sync.c_str()), 0);
    const auto target_before = TreeSnapshot(target);
    const auto away_before = TreeSnapshot(away);

    // A file added and one removed on the server: a download and a local removal are due.
    WriteText(m_share + "/d/d4.txt", "server d4\n");
    ASSERT_EQ(::unlink((m_share + "/d/d2.txt").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(ReindexShare(m_server->port()));
    const Tree share_want = ReadTree(m_share);
    // Held, the session's events are tried again every few seconds (nothing is pulled while
    // they wait): until the worker has met them a few times, finding the folder replaced each
    // time, or something where the link points or on the share changed since the step began.
    const auto waitHeld = [&](const char* what) {
        const auto target_now = TreeSnapshot(target);
        const auto away_now = TreeSnapshot(away);
        const Tree share_now = ReadTree(m_share);
        const auto changed = [&] {
            return TreeSnapshot(target) != target_now || TreeSnapshot(away) != away_now ||
                   ReadTree(m_share) != share_now;
        };
        const size_t lost = m_daemon->logged(kReplacedLine);
        ASSERT_TRUE(WaitUntil(
            [&] { return changed() || !alive() || m_daemon->logged(kReplacedLine) >= lost + 6; },
            kSettle))
            << what;
        EXPECT_EQ(TreeSnapshot(target), target_before) << what;
        EXPECT_EQ(TreeSnapshot(away), away_before) << what;
        EXPECT_EQ(ReadTree(m_share), share_want) << what << TreeDiff(share_want, ReadTree(m_share));
        ASSERT_TRUE(alive()) << what;
    };
    ASSERT_NO_FATAL_FAILURE(waitHeld("server changes"));

    // A merging rescan of the whole session asked for: it walks nothing where the link points
    // (a held session's rescan goes with its other local events).
    PObject reload;
    reload["recursive"] = true;
    ASSERT_NO_FATAL_FAILURE(m_daemon->askSession("reload_session", reload));
    ASSERT_NO_FATAL_FAILURE(waitHeld("rescan"));
    // The link is as it was made, and the session reads as held.
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(sync, ec).string(), target) << ec.message();
    EXPECT_FALSE(m_daemon->uptodate());
}

INSTANTIATE_TEST_SUITE_P(Targets, SessionFolderSwappedForLinkTest,
                         testing::Values(SwapCase{"MovedSessionFolder", movedFolder},
                                         SwapCase{"OtherSyncFolder", otherSyncFolder},
                                         SwapCase{"PlainFolder", plainFolder}),
                         [](const testing::TestParamInfo<SwapCase>& i) {
                             return std::string(i.param.name);
                         });

// The only synced folder swapped for a link while the daemon was stopped: the start reads no
// "missing" session folder; the folder comes down again beside the link, which is kept under
// another name, and the share keeps what it had.
TEST_F(SessionFolderSwappedTest, OnlySyncedFolderSwappedForLinkIsNoMissingMedium) {
    const std::string sync = m_daemon->sync();
    const Tree share_want = ReadTree(m_share);
    ASSERT_NO_FATAL_FAILURE(m_daemon->stop());
    const std::string outside = m_dir.file("outside");
    WriteText(outside + "/o.txt", "outside\n");
    const auto outside_before = TreeSnapshot(outside);
    ASSERT_EQ(::rename((sync + "/d").c_str(), m_dir.file("d_away").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (sync + "/d").c_str()), 0);

    const size_t missing = m_daemon->logged("is empty while its records list items");
    ASSERT_NO_FATAL_FAILURE(m_daemon->start());
    ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));

    std::string last;
    const auto settled = [&] {
        const Tree local = ReadTree(sync);
        Tree rest;
        int links = 0;
        for (const auto& [path, entry] : local) {
            if (entry.type == 'l' && path.find('/', 1) == std::string::npos) {
                ++links;
            } else {
                rest[path] = entry;
            }
        }
        last = "links at the top: " + std::to_string(links) + "\nfolder:\n" +
               TreeDiff(share_want, rest) + "share:\n" + TreeDiff(share_want, ReadTree(m_share)) +
               "status: " + m_daemon->statusText();
        return links == 1 && rest == share_want && ReadTree(m_share) == share_want &&
               m_daemon->uptodate();
    };
    ASSERT_TRUE(WaitUntil([&] { return settled() || !alive(); }, kSettle)) << last;
    ASSERT_TRUE(alive());
    const size_t pulls = m_daemon->emptyPulls();
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->emptyPulls() > pulls; }, kEmptyPull));
    ASSERT_TRUE(WaitUntil(settled, kSettle)) << "after an empty pull:\n" << last;
    EXPECT_EQ(m_daemon->logged("is empty while its records list items"), missing);
    EXPECT_EQ(TreeSnapshot(outside), outside_before);
}

// `cp -a from to`: times, modes and all, as a person's copy keeps them.
void CopyAll(const std::string& from, const std::string& to) {
    ASSERT_EQ(testsupport::runCommand({"cp", "-a", from, to}), 0) << from << " -> " << to;
}

struct ReplaceCase {
    const char* name;
    // Puts another folder, a copy of the session folder, in its place; `dir` for scratch.
    void (*replace)(TempDir& dir, const std::string& sync);
};

void PrintTo(const ReplaceCase& c, std::ostream* os) {
    *os << c.name;
}

// cp -a Sync Sync_copy; mv Sync Sync_old; mv Sync_copy Sync
void copiedInPlace(TempDir& dir, const std::string& sync) {
    const std::string copy = dir.file("sync_copy");
    ASSERT_NO_FATAL_FAILURE(CopyAll(sync, copy));
    ASSERT_EQ(::rename(sync.c_str(), dir.file("sync_old").c_str()), 0);
    ASSERT_EQ(::rename(copy.c_str(), sync.c_str()), 0);
}

// cp -a Sync backup; rm -rf Sync; cp -a backup Sync
// The removed folder is held open until the copy stands, so that the copy never takes its freed
// inode number: a folder given the same device and inode is the same folder to anyone looking.
void restoredFromACopy(TempDir& dir, const std::string& sync) {
    const std::string backup = dir.file("backup");
    ASSERT_NO_FATAL_FAILURE(CopyAll(sync, backup));
    const int removed = ::open(sync.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(removed, 0) << std::strerror(errno);
    std::error_code ec;
    fs::remove_all(sync, ec);
    EXPECT_FALSE(ec) << ec.message();
    if (!ec) {
        CopyAll(backup, sync);
    }
    ::close(removed);
}

class SessionFolderReplacedTest : public SessionFolderSwappedTest,
                                  public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(SessionFolderReplacedTest, AddedAgainTheSharesChangesOfTheMeantimeArrive) {
    const std::string sync = m_daemon->sync();
    ASSERT_NO_FATAL_FAILURE(GetParam().replace(m_dir, sync));
    // The share changes while the session is held: its events wait.
    const size_t held = m_daemon->logged(kReplacedLine);
    WriteText(m_share + "/d/d1.txt", "server d1, changed meanwhile\n");
    ASSERT_EQ(::unlink((m_share + "/d/d2.txt").c_str()), 0);
    WriteText(m_share + "/srv1.txt", "server srv1\n");
    ASSERT_NO_FATAL_FAILURE(ReindexShare(m_server->port()));
    const Tree want = ReadTree(m_share);
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->logged(kReplacedLine) >= held + 3; }, kSettle))
        << "the session was never found held";
    ASSERT_FALSE(m_daemon->uptodate());

    // What the tray application does once the folder is back.
    ASSERT_NO_FATAL_FAILURE(m_daemon->addSessionAgain());
    ASSERT_NO_FATAL_FAILURE(waitSynced(want));
    EXPECT_FALSE(fs::exists(sync + "/d/d2.txt"));

    // And so it stays after a restart.
    ASSERT_NO_FATAL_FAILURE(m_daemon->stop());
    ASSERT_NO_FATAL_FAILURE(m_daemon->start());
    ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    ASSERT_NO_FATAL_FAILURE(waitSynced(want));
}

INSTANTIATE_TEST_SUITE_P(Replacements, SessionFolderReplacedTest,
                         testing::Values(ReplaceCase{"CopiedInPlace", copiedInPlace},
                                         ReplaceCase{"RestoredFromACopy", restoredFromACopy}),
                         [](const testing::TestParamInfo<ReplaceCase>& i) {
                             return std::string(i.param.name);
                         });

} // namespace
} // namespace e2e
