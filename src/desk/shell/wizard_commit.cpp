// The wizard's commit: the settings database, the session folders with their rule files, the
// hand-over to the owner, and taking back what a failed commit wrote.
#include "clientdb/system_db.h"
#include "core/logger.h"
#include "desk/app/shell_api.h"
#include "desk/app/system_settings.h"
#include "desk/shell/wizard.h"
#include "desk/shell/wizard_owner.h"
#include "desk/widgets/str_table.h"
#include "desk/widgets/warning_msg.h"

#include <QDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* kLogComponent = "wizard_debug";
constexpr const char* kHomeShare = "home";

// uint64_t is unsigned long on some platforms and unsigned long long on others; the cast makes the
// argument match %llu on both.
unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// Creates one folder level. true when this call made it (false also when it already stood).
bool makeFolder(const std::string& path, mode_t mode) {
    // Only the last component is created, so callers must go from the outermost level inwards. The
    // result says who made the folder, not whether it is usable: undoCommit() removes what was
    // recorded on true, so a folder that already stood must give false.
    if (::mkdir(path.c_str(), mode) == 0) {
        return true;
    }
    // An existing path is an ordinary case and stays silent; any other error is logged and the
    // caller carries on.
    if (errno != EEXIST) {
        ORV_LOG(Logger::L_WARNING, kLogComponent, "[WARNING] wizard(%d): mkdir '%s': %s\n",
                path.c_str(), std::strerror(errno));
    }
    return false;
}

} // namespace

// Runs the steps that can fail first, database and then rule files, and calls undoCommit() if
// either does. Only after both succeed does it touch the desktop shell and tell the owner, so the
// owner never hears of a link that was taken back.
int Wizard::finalized() {
    m_written = Written();
    if (commitSytemDB() < 0) {
        ORV_LOG(Logger::L_ERR, kLogComponent, "[ERROR] wizard(%d): Failed to commitSytemDB\n");
        undoCommit();
        return -1;
    }
    if (m_mode != MODE_SIMPLE) {
        if (prepareFilterFile() < 0) {
            ORV_LOG(Logger::L_ERR, kLogComponent,
                    "[ERROR] wizard(%d): Failed to prepare filter file.\n");
            undoCommit();
            return -1;
        }
        // These calls come after the last step that can fail, because undoCommit() has no
        // counterpart for them. The paths are the resolved ones that commitSytemDB() put back into
        // the list.
        for (const ShareInfo& share : m_enable_share_list) {
            const QString folder = QString::fromUtf8(share.sess_info.sync_folder.c_str());
            SHAPIChangeFolderIcon(folder);
            SHAPILinkMyFavor(folder);
        }
    }
    // From here the result stands, so the record of things to take back is dropped.
    m_written = Written();
    switch (m_mode) {
    case MODE_WIZARD:
        // Set before the service starts; reject() asks the owner the same question to tell closing
        // the window from giving up the set-up.
        m_client_mgr->setWizardDone(true);
        m_client_mgr->startService(true);
        return 0;
    case MODE_SIMPLE:
        emit sigRelinkKX(m_connection);
        return 0;
    // Only the session records travel with the signal, already holding their new ids and resolved
    // folders. The exclusion rules stay behind, since prepareFilterFile() has written them to
    // disk.
    case MODE_NEW_KX: {
        QVector<SessionInfo> sessions;
        for (const ShareInfo& share : m_enable_share_list) {
            sessions.push_back(share.sess_info);
        }
        emit sigLinkNewKX(m_connection, sessions);
        return 0;
    }
    }
    return -1;
}

// On failure the user gets a warning and the wizard returns to its start page. A new attempt can
// then commit again, because undoCommit() has cleared the ids of the failed one.
bool Wizard::finalizeFromPage() {
    if (finalized() >= 0) {
        return true;
    }
    ORV_LOG(Logger::L_ERR, kLogComponent, "[ERROR] wizard(%d): Failed to finalized\n");
    showWarningMsg(StrTable::LoadStr(StrTable::app_name), StrTable::LoadStr(StrTable::err_database),
                   this);
    restart();
    return false;
}

// Works on m_connection and the share list in place, so the ids and paths found here reach the
// later steps. It returns at the first failure and leaves the cleaning up to finalized().
int Wizard::commitSytemDB() {
    ConnectionInfo& conn = m_connection.connection_info;
    if (m_mode == MODE_SIMPLE) {
        // The relinked row only: its sessions, folders and the options stay as they are.
        if (SystemDB::updateConnectionEntry(conn, m_connection.proxy_info,
                                            m_connection.tunnel_info) < 0) {
            ORV_LOG(Logger::L_ERR, kLogComponent,
                    "[ERROR] wizard(%d): Fail to updateConnectionInfo.\n");
            return -1;
        }
        return 0;
    }

    // Zero means "no row of ours". undoCommit() deletes whatever connection a nonzero id names, so
    // an id left from earlier must not survive into this attempt.
    conn.conn_id = 0;
    if (SystemDB::setConnectionEntry(conn, m_connection.proxy_info, m_connection.tunnel_info) !=
        0) {
        ORV_LOG(Logger::L_ERR, kLogComponent, "[ERROR] wizard(%d): Fail to setConnectionInfo.\n");
        conn.conn_id = 0;
        return -1;
    }
    ORV_LOG(Logger::L_INFO, kLogComponent, "[INFO] wizard(%d): build= %d, major = %d, mionr = %d\n",
            conn.version_info.build_number, conn.version_info.major, conn.version_info.minor);
    if (conn.conn_id == 0) {
        ORV_LOG(Logger::L_ERR, kLogComponent, "[ERROR] wizard(%d): Invalid connection id %llu.\n",
                ull(conn.conn_id));
        return -1;
    }

    ustring open_folder;
    for (ShareInfo& share : m_enable_share_list) {
        SessionInfo& info = share.sess_info;
        // One level: a folder whose parent is gone is not made, and its session still is.
        if (makeFolder(info.sync_folder.c_str(), 0755)) {
            // Recorded under the path that was created, before the resolved path replaces it
            // below.
            m_written.folders.push_back(info.sync_folder.c_str());
        }
        // A folder that cannot be resolved keeps the path the user chose.
        ustring real = info.sync_folder;
        // Resolving works on a copy, so a failure or an empty result leaves the chosen path
        // untouched.
        if (SHAPIGetRealPath(real) == 0 && !real.empty()) {
            info.sync_folder = real;
        }
        info.conn_id = conn.conn_id;
        // Cleared so that the check after the insert can detect a call that reported success
        // without assigning an id. The id must be real, as prepareFilterFile() names the session's
        // folder after it.
        info.session_id = 0;
        if (SystemDB::addNewSessionInfo(info) != 0) {
            ORV_LOG(Logger::L_ERR, kLogComponent,
                    "[ERROR] wizard(%d): Fail to addNewSessionInfo for connection %llu and view "
                    "%llu.\n",
                    ull(conn.conn_id), ull(info.view_id));
            return -1;
        }
        if (info.session_id == 0) {
            ORV_LOG(Logger::L_ERR, kLogComponent,
                    "[ERROR] wizard(%d): Invalid session id 0 for connection %llu.\n",
                    ull(conn.conn_id));
            return -1;
        }
        if (info.share_name == kHomeShare) {
            open_folder = info.sync_folder;
        }
        ORV_LOG(Logger::L_INFO, kLogComponent,
                "[INFO] wizard(%d): Add session %llu, share '%s', attribute %x, view_id %llu, "
                "syncfolder '%s' for connection %llu\n",
                ull(info.session_id), info.share_name.c_str(), info.attribute, ull(info.view_id),
                info.sync_folder.c_str(), ull(conn.conn_id));
    }
    // A share named "home" wins wherever it stands in the list, otherwise the first share does:
    // photo, home, music gives home's folder, while photo, music gives photo's. With no shares the
    // path stays empty.
    if (open_folder.empty() && !m_enable_share_list.empty()) {
        open_folder = m_enable_share_list.front().sess_info.sync_folder;
    }
    if (SystemDB::setLinkByConnection(conn.conn_id, 1) != 0) {
        ORV_LOG(Logger::L_ERR, kLogComponent, "[ERROR] wizard(%d): Fail to setLink.\n");
        return -1;
    }
    if (SystemDB::setComputername(conn.computer_name) != 0) {
        ORV_LOG(Logger::L_ERR, kLogComponent, "[ERROR] wizard(%d): Fail to setComputername.\n");
        return -1;
    }
    GeneralOptions options = SystemSettings::getGeneralOption();
    if (options.enable_startup) {
        SHAPILinkStartUp();
    }
    if (m_mode == MODE_WIZARD) {
        // The copy is taken before open_folder changes and before the write is tried, so even a
        // failed write is followed by putting the old options back. Linking a further server
        // leaves the stored options alone.
        m_written.options_before = options;
        options.open_folder = open_folder;
        if (SystemSettings::setGeneralOption(options) != 0) {
            ORV_LOG(Logger::L_ERR, kLogComponent,
                    "[ERROR] wizard(%d): Fail to setGeneralOptions.\n");
            return -1;
        }
    }
    return 0;
}

// Must follow commitSytemDB(), which supplies the session ids. Session 7, for example, gets its
// rules in session/7/conf/blacklist.filter under the data folder.
int Wizard::prepareFilterFile() {
    const std::string sessions = QDir::homePath().toStdString() + "/.Orvanta/Orvanta-data/session";
    int row = 0;
    for (ShareInfo& share : m_enable_share_list) {
        const std::string session = sessions + "/" + std::to_string(share.sess_info.session_id);
        const std::string conf = session + "/conf";
        const std::string filter = conf + "/blacklist.filter";
        ORV_LOG(Logger::L_INFO, kLogComponent,
                "[INFO] wizard(%d): prepareFilter to row %d with session_id %llu, filter path = "
                "'%s'\n",
                row++, ull(share.sess_info.session_id), filter.c_str());
        // Outermost first, because makeFolder() creates one level at a time. A level that could
        // not be made shows up as a failed Write() below.
        for (const std::string& folder : {sessions, session, conf}) {
            if (makeFolder(folder, 0700)) {
                m_written.folders.push_back(folder);
            }
        }
        if (share.black_list.Write(ustring(filter)) != 0) {
            ORV_LOG(Logger::L_ERR, kLogComponent,
                    "[ERROR] wizard(%d): Failed to prepare new filter file '%s'\n", filter.c_str());
            return -1;
        }
        m_written.files.push_back(filter);
    }
    return 0;
}

// Takes things back by what was recorded, so it works from any point of failure. Each failed step
// is only logged and the rest still runs. A second call would find a zero id and empty lists and
// change nothing.
void Wizard::undoCommit() {
    ConnectionInfo& conn = m_connection.connection_info;
    if (m_mode == MODE_SIMPLE) {
        return; // the one update is a single transaction: it changed nothing when it failed
    }
    if (conn.conn_id != 0) {
        if (SystemDB::deleteConnection(conn.conn_id) != 0) {
            ORV_LOG(Logger::L_ERR, kLogComponent,
                    "[ERROR] wizard(%d): the half-written connection %llu could not be deleted\n",
                    ull(conn.conn_id));
        } else {
            ORV_LOG(Logger::L_INFO, kLogComponent,
                    "[INFO] wizard(%d): the half-written connection %llu was deleted with its "
                    "sessions\n",
                    ull(conn.conn_id));
        }
        // Cleared even when the deletion failed, so the next attempt starts with a new row.
        conn.conn_id = 0;
    }
    // Empty unless the first-run commit got as far as the options.
    if (m_written.options_before &&
        SystemSettings::setGeneralOption(*m_written.options_before) != 0) {
        ORV_LOG(Logger::L_ERR, kLogComponent,
                "[ERROR] wizard(%d): the general options could not be put back\n");
    }
    // Files go before folders, since rmdir removes only empty ones.
    for (const std::string& file : m_written.files) {
        if (::unlink(file.c_str()) != 0) {
            ORV_LOG(Logger::L_WARNING, kLogComponent, "[WARNING] wizard(%d): unlink '%s': %s\n",
                    file.c_str(), std::strerror(errno));
        }
    }
    // Folders this commit made, deepest first; one that holds anything stays.
    for (auto it = m_written.folders.rbegin(); it != m_written.folders.rend(); ++it) {
        // Reverse order of creation: session, session/7 and session/7/conf are removed as conf, 7,
        // session. The sync folders were recorded earlier and so come last.
        if (::rmdir(it->c_str()) != 0) {
            ORV_LOG(Logger::L_WARNING, kLogComponent, "[WARNING] wizard(%d): rmdir '%s': %s\n",
                    it->c_str(), std::strerror(errno));
        }
    }
    // The share list itself is kept, but its ids named rows of the abandoned commit.
    for (ShareInfo& share : m_enable_share_list) {
        share.sess_info.session_id = 0;
        share.sess_info.conn_id = 0;
    }
    m_written = Written();
}
