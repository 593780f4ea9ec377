// What the control centre's and the settings dialogs' tests share: the English string table, a
// display scaler over the staged images at a factor of the test's choosing, a settings
// database of the test's own and a linked-server registry whose monitors are scripted (they
// reach no server); and two stored shares of a server.
// Owned by one test; main thread only.
#pragma once

#include "clientdb/system_db.h"
#include "desk/app/kx_manager.h"
#include "desk/app/scripted_monitor.h"
#include "desk/app/system_info_manager.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"
#include "support/desk_scaler.h"
#include "support/temp_dir.h"

#include <QString>
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

class CentreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fillStringTable();
        SystemDB::destroy();
        ASSERT_EQ(SystemDB::initialize(m_dir.file("sys.sqlite")), 0);
        m_kx = std::make_unique<KXManager>(m_monitors.deps());
    }
    void TearDown() override {
        m_kx.reset();
        SystemDB::destroy();
    }

    // A server stored in the settings database and known to the registry.
    ConnectionEntry linkedServer(const std::string& server_name, const std::string& kx_id,
                                 bool register_it = true) {
        ConnectionEntry e;
        ConnectionInfo& c = e.connection_info;
        c.c_mode = CM_IP;
        c.server_name = server_name;
        c.kx_id = kx_id;
        c.username = "alice";
        c.computer_name = "desk-1";
        c.reachlet_mode = "WAN";
        c.use_ssl = false;
        c.linked = 1;
        EXPECT_EQ(SystemDB::setConnectionEntry(c, e.proxy_info, e.tunnel_info), 0);
        if (register_it) {
            m_kx->addConnectionMember(e);
        }
        return e;
    }

    // Two shares of a server, stored: "home" enabled and up to date, "photo" enabled and paused.
    void storedShares(uint64_t conn_id) {
        struct Share {
            const char* name;
            uint64_t view_id;
            int status;
        };
        for (const Share& share : {Share{"home", 3, 1}, Share{"photo", 7, 3}}) {
            SessionInfo s;
            s.conn_id = conn_id;
            s.share_name = share.name;
            s.view_id = share.view_id;
            s.sync_folder = std::string("/home/u/") + share.name;
            s.setUsed();
            s.setEnabled();
            ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
            ASSERT_EQ(SystemDB::setSessionStatus(s.session_id, share.status), 0);
        }
    }

    // The share "home" of conn_id (stored by storedShares) synced all but a file for a folder
    // inside it that the daemon cannot write into: the server needs attention, and its detail
    // names the folder. Undone by folderWritableAgain.
    uint64_t folderCannotBeWritten(uint64_t conn_id) {
        return folderHeld(conn_id, "/Reports/2026/read-only/summary.ods",
                          "the folder '/Reports/2026/read-only' cannot be written");
    }
    // The same for a folder whose medium is not mounted (the daemon lists the folder itself).
    uint64_t mediumNotMounted(uint64_t conn_id) {
        return folderHeld(conn_id, "/Media/Backup disk 2026",
                          "the medium of folder '/Media/Backup disk 2026' is not mounted");
    }
    // An item of "home" the daemon set aside with its own reason (named as the daemon names it).
    uint64_t itemSetAside(uint64_t conn_id, const std::string& path, const char* reason) {
        return folderHeld(conn_id, path, reason, true);
    }
    uint64_t folderHeld(uint64_t conn_id, const std::string& path, const char* reason,
                        bool set_aside = false) {
        std::list<SessionInfo> shares;
        EXPECT_EQ(SystemDB::getEnabledSession(shares), 0);
        for (const SessionInfo& share : shares) {
            if (share.conn_id != conn_id || share.share_name != "home") {
                continue;
            }
            m_kx->addSessionMember(share);
            m_kx->setSessionStatus(share.session_id, SessionObj::SESSION_STAT_UPTODATE);
            FileEvent failed;
            failed.m_session_id = share.session_id;
            failed.m_path = path;
            failed.m_error_reason = reason;
            failed.m_set_aside = set_aside;
            SystemInfoManager::getErrorFileList().push(failed);
            m_kx->markFilesSetAside(share.session_id, true);
            return share.session_id;
        }
        ADD_FAILURE() << "no share \"home\" of connection " << conn_id;
        return 0;
    }
    void folderWritableAgain(uint64_t session_id) {
        SystemInfoManager::getErrorFileList().clear();
        m_kx->markFilesSetAside(session_id, false);
    }

    KXManager& kx() { return *m_kx; }

    TempDir m_dir;
    ScriptedMonitors m_monitors;
    std::unique_ptr<KXManager> m_kx;
};
