// A session folder restored from an older backup, end to end: two orvanta-syncd processes on
// one share of the stand-in. Daemon a's folder is copied aside once all sides agree; then the
// other client (b) changes d1 and removes d2, the person edits d3 in a's folder, and all sides
// agree again. The copy then takes the place of a's folder, with a stopped, or with a running
// and its session removed and added again (as the tray application does). Nothing the copy
// shows was an edit anyone made: the share, and b, keep d1 and d3 as they were, the copy's
// differing bytes stay beside them under conflict names, and d2 does not come back under its
// name.
//
// And the control: the same folder (same device and inode), edited while its daemon was
// stopped, sends the edit up as an edit, with no conflict copy.
#include "e2e_fixture.h"

#include "support/child_process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace e2e {
namespace {

constexpr const char* kD1Old = "d1 v1\n";
constexpr const char* kD2Old = "d2 v1\n";
constexpr const char* kD3Old = "d3 v1\n";
constexpr const char* kD1New = "d1 v2 by another client, newer\n";
constexpr const char* kD3New = "d3 v2 by the person\n";

// `cp -a from to`: times, modes and all, as a person's copy keeps them.
void CopyAll(const std::string& from, const std::string& to) {
    ASSERT_EQ(testsupport::runCommand({"cp", "-a", from, to}), 0) << from << " -> " << to;
}

class SessionFolderRestoredTest : public TwoFoldersFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TwoFoldersFixture::SetUp());
        WriteText(m_share + "/d/d1.txt", kD1Old);
        WriteText(m_share + "/d/d2.txt", kD2Old);
        WriteText(m_share + "/d/d3.txt", kD3Old);
        reindex();
        ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_share), "the share's first files"));
    }

    // cp -a Sync backup; rm -rf backup/<working folder>
    void backUp() {
        m_backup = m_dir.file("backup");
        ASSERT_NO_FATAL_FAILURE(CopyAll(m_a->sync(), m_backup));
        std::error_code ec;
        fs::remove_all(m_backup + "/" + kWorkingFolder, ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    // rm -rf Sync; cp -a backup Sync. On ext4 the copy is given the removed folder's inode
    // number again: only its birth time tells it apart.
    void restoreInPlace() {
        const std::string sync = m_a->sync();
        std::error_code ec;
        fs::remove_all(sync, ec);
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_NO_FATAL_FAILURE(CopyAll(m_backup, sync));
    }

    std::string m_backup;
};

// What all three sides hold after the restore: "" when right, else what is wrong.
std::string judgeRestored(const Tree& t) {
    std::string wrong;
    const auto has = [&t](const std::string& path, const char* bytes) {
        const auto it = t.find(path);
        return it != t.end() && it->second.type == 'f' && it->second.bytes == bytes;
    };
    if (!has("/d/d1.txt", kD1New)) {
        wrong += "d/d1.txt is not the other client's newer version\n";
    }
    if (!has("/d/d3.txt", kD3New)) {
        wrong += "d/d3.txt is not the person's edit\n";
    }
    bool d1_kept = false;
    bool d3_kept = false;
    for (const auto& [path, entry] : t) {
        if (path == "/d" || path == "/d/d1.txt" || path == "/d/d3.txt") {
            continue;
        }
        const bool copy = path.rfind("/d/", 0) == 0 && entry.type == 'f' &&
                          path.find("_Conflict") != std::string::npos;
        if (!copy || (entry.bytes != kD1Old && entry.bytes != kD2Old && entry.bytes != kD3Old)) {
            wrong += "unexpected: " + path + " (" + entry.bytes + ")\n"; // d/d2.txt among them
            continue;
        }
        d1_kept = d1_kept || entry.bytes == kD1Old;
        d3_kept = d3_kept || entry.bytes == kD3Old;
    }
    if (!d1_kept) {
        wrong += "the backup's d1 is kept under no conflict name\n";
    }
    if (!d3_kept) {
        wrong += "the backup's d3 is kept under no conflict name\n";
    }
    return wrong;
}

struct RestoreCase {
    const char* name;
    bool daemon_running;
};

void PrintTo(const RestoreCase& c, std::ostream* os) {
    *os << c.name;
}

class RestoredFromABackup : public SessionFolderRestoredTest,
                            public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoredFromABackup, NothingOnTheShareIsReplacedAndTheBackupsBytesAreKept) {
    ASSERT_NO_FATAL_FAILURE(backUp());
    WriteText(m_b->sync() + "/d/d1.txt", kD1New);
    ASSERT_TRUE(fs::remove(m_b->sync() + "/d/d2.txt"));
    WriteText(m_a->sync() + "/d/d3.txt", kD3New);
    const Tree changed = {{"/d", {'d', "", false}},
                          {"/d/d1.txt", {'f', kD1New, false}},
                          {"/d/d3.txt", {'f', kD3New, false}}};
    ASSERT_NO_FATAL_FAILURE(expectConverged(changed, "the changes on both sides"));

    const std::string sync = m_a->sync();
    if (GetParam().daemon_running) {
        // mv Sync elsewhere; cp -a backup Sync; then what the tray application does.
        ASSERT_EQ(::rename(sync.c_str(), m_dir.file("sync_moved").c_str()), 0)
            << std::strerror(errno);
        ASSERT_NO_FATAL_FAILURE(CopyAll(m_backup, sync));
        ASSERT_NO_FATAL_FAILURE(m_a->addSessionAgain());
    } else {
        ASSERT_NO_FATAL_FAILURE(m_a->stop());
        ASSERT_NO_FATAL_FAILURE(restoreInPlace());
        ASSERT_NO_FATAL_FAILURE(m_a->start());
        ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    }
    ASSERT_NO_FATAL_FAILURE(expectSettled(judgeRestored, "after the restore"));

    // And so it stays after a restart.
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    const Tree settled = ReadTree(m_share);
    ASSERT_NO_FATAL_FAILURE(expectConverged(settled, "after a restart"));
}

INSTANTIATE_TEST_SUITE_P(Daemon, RestoredFromABackup,
                         testing::Values(RestoreCase{"Stopped", false},
                                         RestoreCase{"Running", true}),
                         [](const testing::TestParamInfo<RestoreCase>& i) {
                             return std::string(i.param.name);
                         });

// The same folder, edited while its daemon was stopped: the edit goes up, no conflict copy.
TEST_F(SessionFolderRestoredTest, TheSameFolderEditedWhileStoppedSendsTheEdit) {
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    WriteText(m_a->sync() + "/d/d3.txt", kD3New);
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    const Tree want = {{"/d", {'d', "", false}},
                       {"/d/d1.txt", {'f', kD1Old, false}},
                       {"/d/d2.txt", {'f', kD2Old, false}},
                       {"/d/d3.txt", {'f', kD3New, false}}};
    ASSERT_NO_FATAL_FAILURE(expectConverged(want, "the edit made while stopped"));
}

} // namespace
} // namespace e2e
