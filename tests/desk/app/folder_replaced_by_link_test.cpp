// A link in place of a share's local folder, with the real orvanta-syncd and the storage-server
// stand-in: the folder swapped for a link to another folder while it syncs, the link already in
// place at start, and a link to the moved folder itself. The link is never followed: the share
// is held and its folder named with what to do, the link's target stays byte for byte as it was
// and nothing of it reaches the share; once the folder is put back the share syncs again by
// itself.
#include "daemon_fixture.h"

#include "desk/app/choose_folder_steps.h"

#include "desk/widgets/str_table.h"
#include "support/kexhold_lite.h"
#include "support/tree_snapshot.h"

namespace {

using namespace std::chrono_literals;

class FolderReplacedByLink : public DaemonFixture {
public:
    void SetUp() override {
        DaemonFixture::SetUp();
        fs::remove_all(m_dir.path() + "/server");
        fs::remove_all(other());
        ::setenv("ORVANTA_KEXHOLD_BIN", ORVANTA_KEXHOLD_PROGRAM, 0);
        useProgram(ORVANTA_SYNCD_PATH);
        StrTable::InitStrTable();
        IPC::Limits limits;
        limits.deadline = std::chrono::seconds(3);
        IPC::setLimits(limits);
        m_server = std::make_unique<testsupport::KexholdLite>(
            m_dir.path() + "/server",
            std::vector<std::string>{"--account", "alice:secret", "--share", "1:docs", "--grant",
                                     "1:alice:read-write", "--session", "S-ALICE-0001:alice"});
    }
    void TearDown() override {
        DaemonFixture::TearDown();
        m_server.reset();
    }

    std::string share() const { return m_dir.path() + "/server/shares/docs"; }
    std::string other() const { return m_dir.path() + "/other"; }
    // A folder outside every share, with a private file in a subfolder.
    void makeOther() {
        testsupport::WriteBytes(other() + "/other-top.txt", "not for the share\n");
        testsupport::WriteBytes(other() + "/secret/s.txt", "private\n");
    }
    bool onShare(const std::string& name, const std::string& bytes) const {
        return testsupport::ReadBytes(share() + "/" + name) == bytes;
    }
    // Nothing of the other folder on the share, in any form.
    std::string otherOnShare() const {
        for (const char* name : {"other-top.txt", "secret"}) {
            std::error_code ec;
            if (fs::exists(fs::symlink_status(share() + "/" + name, ec))) {
                return name;
            }
        }
        return "";
    }
    std::string daemonLog() const {
        return testsupport::ReadBytes(data() + "/log/daemon.log").substr(0, 6000);
    }

    std::unique_ptr<testsupport::KexholdLite> m_server;
};

TEST_F(FolderReplacedByLink, TheShareIsHeldUntilTheFolderIsBackAndTheLinkIsNeverFollowed) {
    enum Swap { kWhileSyncing, kAtStart, kLinkToTheMovedFolder };
    struct Case {
        const char* name;
        Swap swap;
    };
    const Case cases[] = {
        {"swapped while syncing", kWhileSyncing},
        {"link in place at start", kAtStart},
        {"link to the moved folder itself", kLinkToTheMovedFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const uint64_t conn = storedConnection(1, m_server->port(), "KX-1").connection_info.conn_id;
        const SessionInfo docs = storedSession(conn, "docs", 1);
        std::string folder = docs.sync_folder.str();
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        const std::string away = folder + "-away";
        testsupport::WriteBytes(folder + "/base.txt", "synced before the swap\n");
        makeOther();
        const std::string link_target = c.swap == kLinkToTheMovedFolder ? away : other();
        const auto swapIn = [&] {
            fs::rename(folder, away);
            fs::create_directory_symlink(link_target, folder);
        };
        if (c.swap == kAtStart) {
            swapIn();
        }
        makeManager();
        ASSERT_NO_FATAL_FAILURE(startAndLink());
        if (c.swap != kAtStart) {
            ASSERT_TRUE(waitFor([&] { return onShare("base.txt", "synced before the swap\n"); },
                                90s))
                << daemonLog();
            swapIn();
        }
        const auto before = testsupport::TreeSnapshot(other());
        const auto held_away = testsupport::TreeSnapshot(away);

        // Held and named, with what to do.
        const auto heldAsReplaced = [&] {
            SessionInfo known;
            return sessionError(docs.session_id) == SessionObj::SESSION_ERR_SYNCFOLDER_REPLACED &&
                   m_kx->getSessionInfoBySessId(docs.session_id, known) == 0;
        };
        ASSERT_TRUE(waitFor(heldAsReplaced, 60s)) << sessionError(docs.session_id) << daemonLog();
        SessionInfo known;
        ASSERT_EQ(m_kx->getSessionInfoBySessId(docs.session_id, known), 0);
        KXManager::KXStatus status = KXManager::KX_STAUTS_MAX;
        bool all_error = false;
        ASSERT_EQ(m_kx->getKXStatusByConnId(conn, status, all_error), 0);
        EXPECT_EQ(status, KXManager::KX_STATUS_ABNORMAL_ERR);
        EXPECT_EQ(m_kx->KXStatusToDetailString(status, conn).toStdString(),
                  WithChooseFolderSteps(StrTable::LoadStr(StrTable::status_desc_folder_replaced)
                                            .arg(QString::fromUtf8(known.sync_folder.c_str())))
                      .toStdString());
        EXPECT_TRUE(fs::is_symlink(folder)) << "what stands there is left as it is";

        // A file written through the link meanwhile goes nowhere; many polls pass.
        if (c.swap == kLinkToTheMovedFolder) {
            testsupport::WriteBytes(away + "/while-linked.txt", "written through the link\n");
        }
        std::this_thread::sleep_for(4s);
        EXPECT_EQ(sessionError(docs.session_id), SessionObj::SESSION_ERR_SYNCFOLDER_REPLACED);
        EXPECT_EQ(testsupport::TreeSnapshot(other()), before)
            << "the link's target was written into";
        EXPECT_EQ(otherOnShare(), "") << "the link's target reached the share";
        if (c.swap == kLinkToTheMovedFolder) {
            EXPECT_FALSE(fs::exists(share() + "/while-linked.txt"))
                << "a file reached the share through the link";
            auto now = testsupport::TreeSnapshot(away);
            now.erase("while-linked.txt");
            EXPECT_EQ(now, held_away) << "the moved folder was written into through the link";
        }
        if (c.swap != kAtStart) {
            EXPECT_TRUE(onShare("base.txt", "synced before the swap\n"))
                << "the share's file was touched";
        }

        // Put back: syncing resumes by itself, and a file written now reaches the share.
        fs::remove(folder);
        fs::rename(away, folder);
        testsupport::WriteBytes(folder + "/after.txt", "written after the folder came back\n");
        EXPECT_TRUE(waitFor([&] { return onShare("after.txt", "written after the folder came back\n"); },
                            90s))
            << daemonLog();
        EXPECT_TRUE(waitFor([&] { return onShare("base.txt", "synced before the swap\n"); }, 90s));
        EXPECT_TRUE(waitFor([&] {
            return sessionError(docs.session_id) == SessionObj::SESSION_ERR_OK;
        })) << sessionError(docs.session_id);
        if (c.swap == kLinkToTheMovedFolder) {
            EXPECT_TRUE(waitFor([&] { return onShare("while-linked.txt", "written through the link\n"); },
                                90s))
                << "the folder's own file syncs once it is back";
        }
        EXPECT_EQ(testsupport::TreeSnapshot(other()), before);
        EXPECT_EQ(otherOnShare(), "");
        EXPECT_EQ(crashes(), 0);
    }
}

} // namespace
