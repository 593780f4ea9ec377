// What the tray's status line and the icon's tooltip say of a share that does not sync, on the
// client manager's real members (offscreen): every reason a share is held for reads as the
// control centre words it, never "Status abnormal"; a notice of a file set aside goes once the
// daemon's status poll no longer lists it.
#include "manager_fixture.h"

#include "core/error_codes.h"
#include "desk/app/daemon_manager.h"
#include "desk/main/ui_tray_notify.h"

namespace {

using Int = PObject::integer_type;

} // namespace

class HeldShareLine : public ManagerFixture {
protected:
    // One linked server with one share, reached, and the client manager over them; its
    // notifier is ticked by the test.
    void SetUp() override {
        ManagerFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ConnectionEntry conn = storedConnection();
        m_conn = conn.connection_info.conn_id;
        m_kx->addConnectionMember(conn);
        m_share = storedSession(m_conn, "Docs", 1);
        m_kx->addSessionMember(m_share);
        m_kx->setConnectionStatus(m_conn, ConnectionObj::CONN_STAT_CONNECTED);
        m_kx->setSessionStatus(m_share.session_id, SessionObj::SESSION_STAT_UPTODATE);
        SystemInfoManager::getErrorFileList().clear();
        makeManager();
    }
    void TearDown() override {
        SystemInfoManager::getErrorFileList().clear();
        SystemInfoManager::getInstance().resetSysStatus();
        ManagerFixture::TearDown();
    }

    QString folder() const { return QString::fromUtf8(m_share.sync_folder.c_str()); }

    // The overall status from the registry, then one pass of the notifier, and its queued call
    // to the tray carried out.
    void showStatus() {
        SystemInfoManager::getInstance().setSysStatus(m_kx->getSystemStatus());
        m_mgr->trayNotifier()->tick();
        QCoreApplication::processEvents();
    }
    QString line() const { return m_mgr->tray()->trayStatusStatement(); }
    QString tooltip() const { return m_mgr->tray()->toolTip(); }
    QString app() const { return StrTable::LoadStr(StrTable::app_name); }

    // A set-aside entry as the daemon's status poll lists it.
    static PObject setAside(const char* path, const std::string& reason) {
        PObject item;
        item["path"] = path;
        item["is_dir"] = static_cast<Int>(1);
        item["error_type"] = static_cast<Int>(ERR_SYS);
        item["reason"] = ustring(reason);
        return item;
    }
    // One status poll's reply for the share: up to date, with these entries set aside.
    void poll(const std::vector<PObject>& set_aside) {
        PObject reply;
        PObject element;
        element["connection_id"] = static_cast<Int>(m_conn);
        element["session_id"] = static_cast<Int>(m_share.session_id);
        element["status"] = "uptodate";
        element["unfinished_files"] = static_cast<Int>(0);
        for (const PObject& item : set_aside) {
            element["set_aside"].asArray().push_back(item);
        }
        reply["session_list"].asArray().push_back(element);
        m_mgr->daemonManager()->handleDaemonStatus(reply);
    }

    uint64_t m_conn = 0;
    SessionInfo m_share;
};

// A share held because of its local folder reads as the control centre's detail says, on the
// line and in the tooltip; so does a folder inside it that the daemon names.
TEST_F(HeldShareLine, EveryReasonAShareIsHeldForIsNamed) {
    struct Case {
        const char* name;
        SessionObj::SessionError error; // SESSION_ERR_OK: a folder set aside instead
        std::string reason;             // the daemon's reason of that folder
        QString want;
    };
    const QString docs = folder();
    const auto text = [](int id) { return StrTable::LoadStr(id); };
    const std::vector<Case> cases = {
        {"replaced by a link or a file", SessionObj::SESSION_ERR_SYNCFOLDER_REPLACED, "",
         text(StrTable::status_desc_folder_replaced).arg(docs)},
        {"moved away or missing", SessionObj::SESSION_ERR_SYNCFOLDER_MISS, "",
         text(StrTable::status_desc_folder_missing).arg(docs)},
        {"cannot be written", SessionObj::SESSION_ERR_READ_ONLY, "",
         text(StrTable::status_desc_folder_read_only).arg(docs)},
        {"refused by the daemon", SessionObj::SESSION_ERR_UNKNOWN, "",
         text(StrTable::status_desc_share_refused).arg("Docs", docs)},
        {"a medium not mounted", SessionObj::SESSION_ERR_OK,
         "the medium of folder '/usb' is not mounted",
         text(StrTable::status_desc_medium_not_mounted).arg(docs + "/usb")},
        {"no space left", SessionObj::SESSION_ERR_OK, "no space left in the folder '/big'",
         text(StrTable::status_desc_folder_no_space).arg(docs + "/big")},
        {"a folder inside that cannot be written", SessionObj::SESSION_ERR_OK,
         "the folder '/ro' cannot be written",
         text(StrTable::status_desc_folder_not_writable).arg(docs + "/ro")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error != SessionObj::SESSION_ERR_OK) {
            m_kx->setSessionError(m_share.session_id, c.error);
        } else {
            poll({setAside("/x", c.reason)});
        }
        showStatus();
        EXPECT_EQ(SystemInfoManager::getInstance().getSysStatus(),
                  SystemInfoManager::SYS_ERR_ABNORMAL);
        EXPECT_EQ(line(), c.want);
        EXPECT_EQ(tooltip(), app() + "\n" + c.want);
        EXPECT_EQ(m_mgr->tray()->iconType(), SysTray::ICON_ABNORMAL);
        // The cause goes: up to date again.
        m_kx->setSessionError(m_share.session_id, SessionObj::SESSION_ERR_OK);
        poll({});
        showStatus();
        EXPECT_EQ(line(), text(StrTable::tray_uptodate));
    }
}

// "The folder … has no space left." goes with its cause: once the status poll no longer lists
// what was set aside (placed, or gone from the server), neither the line nor the tooltip names
// it, while another folder still listed stays named.
TEST_F(HeldShareLine, ANoticeGoesOnceThePollNoLongerListsItsCause) {
    const QString full =
        StrTable::LoadStr(StrTable::status_desc_folder_no_space).arg(folder() + "/big");
    const QString locked =
        StrTable::LoadStr(StrTable::status_desc_folder_not_writable).arg(folder() + "/ro");
    const PObject no_space = setAside("/big/film.bin", "no space left in the folder '/big'");
    const PObject unwritable = setAside("/ro/new.txt", "the folder '/ro' cannot be written");

    poll({no_space, unwritable});
    showStatus();
    EXPECT_EQ(line(), full);
    EXPECT_EQ(tooltip(), app() + "\n" + full);

    // Room made: only the other folder is left.
    poll({unwritable});
    showStatus();
    EXPECT_EQ(line(), locked);
    EXPECT_EQ(tooltip(), app() + "\n" + locked);

    // Nothing left: up to date, and nothing named while the share syncs either.
    poll({});
    showStatus();
    EXPECT_EQ(line(), StrTable::LoadStr(StrTable::tray_uptodate));
    EXPECT_TRUE(SystemInfoManager::getErrorFileList().isEmpty());
}
