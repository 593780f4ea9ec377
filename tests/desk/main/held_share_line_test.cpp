// What the tray's status line and the icon's tooltip say of a share that does not sync, on the
// client manager's real members (offscreen): every reason a share is held for reads as the
// control centre words it, never "Status abnormal"; an item set aside is named with the daemon's
// own reason; a notice of a file set aside goes once the daemon's status poll no longer lists it,
// and only that share's.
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
        // A screen wide enough for every text here: the tooltip shows each whole.
        m_mgr->tray()->setScreenWidth(3840);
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
    // A share's element of a status poll's reply: up to date, with these entries set aside.
    PObject element(const SessionInfo& share, const std::vector<PObject>& set_aside) const {
        PObject element;
        element["connection_id"] = static_cast<Int>(m_conn);
        element["session_id"] = static_cast<Int>(share.session_id);
        element["status"] = "uptodate";
        element["unfinished_files"] = static_cast<Int>(0);
        for (const PObject& item : set_aside) {
            element["set_aside"].asArray().push_back(item);
        }
        return element;
    }
    // One status poll's reply listing these shares' elements, in this order.
    void pollShares(const std::vector<PObject>& elements) {
        PObject reply;
        for (const PObject& e : elements) {
            reply["session_list"].asArray().push_back(e);
        }
        m_mgr->daemonManager()->handleDaemonStatus(reply);
    }
    void poll(const std::vector<PObject>& set_aside) {
        pollShares({element(m_share, set_aside)});
    }
    // What the control centre's overview says of the server.
    QString detail() {
        KXManager::KXStatus status = KXManager::KX_STAUTS_MAX;
        bool all_error = false;
        EXPECT_EQ(m_kx->getKXStatusByConnId(m_conn, status, all_error), 0);
        return m_kx->KXStatusToDetailString(status, m_conn);
    }

    uint64_t m_conn = 0;
    SessionInfo m_share;
};

// A share held because of its local folder reads as the control centre's detail says, on the
// line and in the tooltip; so does a folder inside it that the daemon names.
TEST_F(HeldShareLine, EveryReasonAShareIsHeldForIsNamed) {
    struct Case {
        const char* name;
        SessionObj::SessionError error; // SESSION_ERR_OK: an item set aside instead
        std::string reason;             // the daemon's reason of that item
        QString want;
        const char* path = "/x"; // the item as the daemon names it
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
        {"its disk not mounted", SessionObj::SESSION_ERR_MEDIUM_MISSING, "",
         text(StrTable::status_desc_folder_medium_missing).arg(docs)},
        {"empty where files were synced", SessionObj::SESSION_ERR_SYNCFOLDER_EMPTY, "",
         text(StrTable::status_desc_folder_empty).arg(docs)},
        {"a medium not mounted", SessionObj::SESSION_ERR_OK,
         "the medium of folder '/usb' is not mounted",
         text(StrTable::status_desc_medium_not_mounted).arg(docs + "/usb")},
        {"no space left", SessionObj::SESSION_ERR_OK, "no space left in the folder '/big'",
         text(StrTable::status_desc_folder_no_space).arg(docs + "/big")},
        {"a folder inside that cannot be written", SessionObj::SESSION_ERR_OK,
         "the folder '/ro' cannot be written",
         text(StrTable::status_desc_folder_not_writable).arg(docs + "/ro")},
        // Any other reason of the daemon's, in its words, the item named as it names it.
        {"a name that is not valid UTF-8", SessionObj::SESSION_ERR_OK,
         "the name is not valid UTF-8; rename it to have it synced",
         docs + "/bad\\xff\\xfename.txt cannot be synced: the name is not valid UTF-8; rename "
                "it to have it synced.",
         "/bad\\xff\\xfename.txt"},
        {"one that failed every try", SessionObj::SESSION_ERR_OK,
         "it failed every try (Input/output error)",
         text(StrTable::status_desc_item_set_aside)
             .arg(docs + "/d/%1 report.txt", "it failed every try (Input/output error)"),
         "/d/%1 report.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error != SessionObj::SESSION_ERR_OK) {
            m_kx->setSessionError(m_share.session_id, c.error);
        } else {
            poll({setAside(c.path, c.reason)});
        }
        showStatus();
        EXPECT_EQ(SystemInfoManager::getInstance().getSysStatus(),
                  SystemInfoManager::SYS_ERR_ABNORMAL);
        EXPECT_EQ(line(), c.want);
        EXPECT_EQ(tooltip(), app() + "\n" + c.want);
        EXPECT_EQ(m_mgr->tray()->iconType(), SysTray::ICON_ABNORMAL);
        // The control centre says it too (a held share's text followed by the steps to
        // another folder).
        EXPECT_TRUE(detail().startsWith(c.want)) << detail().toStdString();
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

// Two shares, each with an item set aside, and a poll that lists the second share first: the
// notice of each stays, since what a share's element no longer lists goes only for that share.
TEST_F(HeldShareLine, EachSharesNoticeStaysWhateverOrderThePollListsThemIn) {
    const SessionInfo other = storedSession(m_conn, "Photos", 2);
    m_kx->addSessionMember(other);
    m_kx->setSessionStatus(other.session_id, SessionObj::SESSION_STAT_UPTODATE);
    const std::string reason = "the name is not valid UTF-8; rename it to have it synced";
    const PObject docs_item = setAside("/bad\\xffdoc.txt", reason);
    const PObject photos_item = setAside("/bad\\xffpic.jpg", reason);
    const auto listed = [](const SessionInfo& share, const char* path) {
        FileEvent event;
        event.m_session_id = share.session_id;
        event.m_path = path;
        return SystemInfoManager::getErrorFileList().contains(event);
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        pollShares({element(other, {photos_item}), element(m_share, {docs_item})});
        EXPECT_TRUE(listed(m_share, "/bad\\xffdoc.txt"));
        EXPECT_TRUE(listed(other, "/bad\\xffpic.jpg"));
        EXPECT_EQ(SystemInfoManager::getErrorFileList().numOfItem(), 2u);
    }
    showStatus();
    EXPECT_NE(line(), StrTable::LoadStr(StrTable::notify_abnormal_short));
    // Renamed in one share: only its notice goes.
    pollShares({element(other, {photos_item}), element(m_share, {})});
    EXPECT_FALSE(listed(m_share, "/bad\\xffdoc.txt"));
    EXPECT_TRUE(listed(other, "/bad\\xffpic.jpg"));
    showStatus();
    EXPECT_EQ(line(), StrTable::LoadStr(StrTable::status_desc_item_set_aside)
                          .arg(QString::fromUtf8(other.sync_folder.c_str()) + "/bad\\xffpic.jpg",
                               QString::fromStdString(reason)));
}

// The daemon's report of a share's folder it lost names what it found: the share is held for
// that reason and the line, the tooltip and the control centre name it, never "Processing...".
TEST_F(HeldShareLine, EachReasonTheDaemonLosesAFolderForIsNamed) {
    namespace fs = std::filesystem;
    const std::string docs = m_share.sync_folder.str();
    const struct {
        const char* folder_state;
        bool folder_there;
        int want;
    } cases[] = {
        {"medium_missing", true, StrTable::status_desc_folder_medium_missing},
        {"empty", true, StrTable::status_desc_folder_empty},
        {"gone", false, StrTable::status_desc_folder_missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder_state);
        fs::remove_all(docs);
        if (c.folder_there) {
            fs::create_directories(docs);
        }
        if (c.want == StrTable::status_desc_folder_medium_missing) {
            std::ofstream(docs + "/a.txt") << "an older copy underneath\n";
        }
        PObject notify;
        notify["notify"] = "error";
        notify["error_type"] = static_cast<Int>(ERR_SYNCFOLDER_MISS);
        notify["session_id"] = static_cast<Int>(m_share.session_id);
        notify["folder_state"] = c.folder_state;
        m_mgr->daemonManager()->handleDaemonNotify(notify);
        showStatus();
        const QString want = StrTable::LoadStr(c.want).arg(folder());
        EXPECT_EQ(line(), want);
        EXPECT_EQ(tooltip(), app() + "\n" + want);
        EXPECT_EQ(m_mgr->tray()->iconType(), SysTray::ICON_ABNORMAL);
        EXPECT_TRUE(detail().startsWith(want)) << detail().toStdString();
        // The cause goes: up to date again.
        m_kx->setSessionError(m_share.session_id, SessionObj::SESSION_ERR_OK);
        m_kx->setSessionStatus(m_share.session_id, SessionObj::SESSION_STAT_UPTODATE);
        poll({});
        showStatus();
        EXPECT_EQ(line(), StrTable::LoadStr(StrTable::tray_uptodate));
    }
    fs::create_directories(docs);
}
