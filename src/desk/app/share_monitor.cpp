// The share check: the listing, then a merge of the sorted views with the sorted stored sessions.
#include "desk/app/share_monitor.h"

#include "clientdb/system_db.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "desk/app/kx_connection.h"
#include "desk/app/ui_server_requests.h"
#include "wire/channel.h"

#include <QString>

#include <list>
#include <set>

namespace {

// Compares the shares listed by the server with the sessions stored for the same connection and
// brings the stored ones into line. Each pass of doTask fetches both lists, sorts them by view id
// and walks them side by side: a view alone becomes a new session, a session alone is marked
// deleted, and a pair has its deleted mark and permission adjusted. What changed is collected
// during the walk and handed on after it, through the connection's share notice and the signals.
// If either list cannot be fetched, nothing is reconciled.
constexpr const char* kTag = "proto_ui_debug";
constexpr const char* kHomeShare = "home";
constexpr const char* kHomeFolderName = "Orvanta";

const char* permText(bool read_only) {
    return read_only ? "read-only" : "read-write";
}

} // namespace

// Must order by the same key as cmpView, since the walk in doTask compares the view ids of both
// lists.
bool cmpSessionByViewID(const SessionInfo& a, const SessionInfo& b) {
    return a.view_id < b.view_id;
}

bool cmpView(const View& a, const View& b) {
    return a.view_id < b.view_id;
}

// Turns a share name into a single path component below the home folder: "a/b" becomes "a_b", and
// ".." becomes "_..". Different names can give the same result, as "a_b" stays "a_b" too.
std::string SafeShareFolderName(const std::string& share_name) {
    if (share_name.empty() || share_name == "." || share_name == "..") {
        return "_" + share_name; // still told apart from one another
    }
    // Control and format characters (a newline, a terminal escape, a right-to-left override)
    // would make a folder name that shows as something else or breaks a line that lists it.
    QString safe;
    // Walking whole code points and not UTF-16 units lets a character outside the basic plane be
    // classified and copied in one piece. Bytes that are not valid UTF-8 have become replacement
    // characters by then.
    for (const char32_t c :
         QString::fromUtf8(share_name.data(), static_cast<qsizetype>(share_name.size())).toUcs4()) {
        const QChar::Category kind = QChar::category(c);
        const bool control = kind == QChar::Other_Control || kind == QChar::Other_Format ||
                             kind == QChar::Separator_Line || kind == QChar::Separator_Paragraph;
        if (c == U'/' || c == 0 || control) {
            safe += QLatin1Char('_');
        } else {
            safe += QString::fromUcs4(&c, 1);
        }
    }
    return safe.toStdString();
}

// The base is initialised before m_env, so env.timing is read while env is still whole; only then
// is env moved from.
ShareMonitorThread::ShareMonitorThread(ConnectionObj* connection, MonitorEnv env)
    : MonitorThread(connection, "ShareMonitor", 60, env.timing), m_env(std::move(env)) {}

ShareMonitorThread::~ShareMonitorThread() {
    // The check uses this class's members: end it before they go.
    stopThread();
    join();
}

void ShareMonitorThread::preTask() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] share-monitor(%d): ShareMonitorThread start\n");
    MonitorThread::preTask();
}

void ShareMonitorThread::postTask() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] share-monitor(%d): ShareMonitorThread finish\n");
    MonitorThread::postTask();
}

// One pass of the check. It works on its own copy of the connection entry, and conn refers into
// that copy, so entry must live as long as conn is used.
void ShareMonitorThread::doTask() {
    const ConnectionEntry entry = connection()->getConnectionEntryInfo();
    const ConnectionInfo& conn = entry.connection_info;
    const uint64_t conn_id = conn.conn_id;
    // Being sets, these hold a name once even when several shares carry it.
    std::set<std::string> new_names;
    std::set<std::string> gone_names;
    std::list<uint64_t> removed;
    QVector<SessionInfo> changed;

    std::list<View> views;
    std::list<SessionInfo> sessions;
    // A failed or aborted listing must not pass for an empty one: with no views, the walk would
    // mark every stored session deleted.
    if (ProKXGetListViewBySession(views, conn, entry.proxy_info, entry.tunnel_info, conn.use_ssl,
                                  abortFlag()) != 0) {
        if (abortFlagIsSet(abortFlag())) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] share-monitor(%d): abort share monitor\n");
        }
    } else if (SystemDB::getSessionListByConnectionID(sessions, conn_id) != 0) {
        // Without the stored sessions every view would look new and be stored over them.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] share-monitor(%d): cannot read the sessions of connection %llu; the "
                "share listing is not reconciled\n",
                static_cast<unsigned long long>(conn_id));
    } else {
        // The walk relies on both lists rising by view id; unsorted, a share could be taken for
        // new and its session for gone in the same pass.
        views.sort(cmpView);
        sessions.sort(cmpSessionByViewID);
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] share-monitor(%d): run share monitor\n");
        auto v = views.begin();
        auto s = sessions.begin();
        // With views 3 and 5 and sessions 3 and 4, the first round pairs the 3s, the second finds
        // 4 below 5 and marks that session deleted, and the third finds 5 left over and adds it.
        while (v != views.end() || s != sessions.end()) {
            // The end of the sessions is tested before s is read, so the views left over at the
            // end all come through here.
            if (v != views.end() && (s == sessions.end() || v->view_id < s->view_id)) {
                // A view without a session.
                const std::string name = v->name.str();
                // When the query answers 1, the home share only gets its new view id written and
                // no second session is added for it. Any other answer lets it go on as a new
                // share.
                if (name == kHomeShare && SystemDB::checkHomeSessionFor2197(conn_id) == 1) {
                    if (SystemDB::updateHomeViewID(v->view_id, conn_id) != 0) {
                        ORV_LOG(Logger::L_ERR, kTag,
                                "[ERROR] share-monitor(%d): cannot store the home view id for "
                                "conn_id = %llu\n",
                                static_cast<unsigned long long>(conn_id));
                    } else {
                        ORV_LOG(Logger::L_INFO, kTag,
                                "[INFO] share-monitor(%d): only update home view_id for conn_id "
                                "= %llu\n",
                                static_cast<unsigned long long>(conn_id));
                    }
                    ++v;
                    continue;
                }
                SessionInfo share;
                share.share_name = v->name;
                share.view_id = v->view_id;
                share.conn_id = conn_id;
                // The home share is given the fixed folder name; any other share gets its own name
                // made fit for a path. Here the path is only recorded, no folder is created.
                share.sync_folder =
                    m_env.home + "/" +
                    (name == kHomeShare ? std::string(kHomeFolderName) : SafeShareFolderName(name));
                if (v->is_ro) {
                    share.setReadOnly();
                }
                // Asked while the new share is not stored yet. A failure is logged and the share
                // is added all the same.
                if (SystemDB::checkRemovedView(share, removed) != 0) {
                    ORV_LOG(Logger::L_ERR, kTag,
                            "[ERROR] share-monitor(%d): cannot look for older views of %s\n",
                            EscapeForLog(name).c_str());
                }
                if (SystemDB::addNewSessionInfo(share) != 0) {
                    ORV_LOG(Logger::L_ERR, kTag,
                            "[ERROR] share-monitor(%d): cannot store new share %s\n",
                            EscapeForLog(name).c_str());
                } else {
                    // Reached only after the store succeeded, so a share that could not be stored
                    // is announced neither as new nor as changed.
                    changed.push_back(share);
                    new_names.insert(name);
                    ORV_LOG(Logger::L_DEBUG, kTag,
                            "[DEBUG] share-monitor(%d): ShareMonitorThread: new share %s\n",
                            EscapeForLog(name).c_str());
                }
                ++v;
            } else if (v == views.end() || s->view_id < v->view_id) {
                // A session whose share is gone.
                s->setDeleted();
                if (SystemDB::updateSessionInfo(*s) != 0) {
                    ORV_LOG(Logger::L_ERR, kTag,
                            "[ERROR] share-monitor(%d): cannot mark session %llu deleted\n",
                            static_cast<unsigned long long>(s->session_id));
                }
                gone_names.insert(s->share_name.str());
                ORV_LOG(Logger::L_DEBUG, kTag,
                        "[DEBUG] share-monitor(%d): ShareMonitorThread: share disabled %s\n",
                        EscapeForLog(s->share_name).c_str());
                ++s;
            } else {
                bool store = false;
                // A share that came back is stored without its mark, but it enters the changed
                // list only if its permission differs as well.
                if (s->isDeleted()) {
                    s->setNotDeleted();
                    store = true;
                }
                if (v->is_ro != s->isReadOnly()) {
                    // Logged before the setters run, because the old permission is read from the
                    // session itself.
                    ORV_LOG(Logger::L_INFO, kTag,
                            "[INFO] share-monitor(%d): session %llu permission changed: %s -> "
                            "%s\n",
                            static_cast<unsigned long long>(s->session_id),
                            permText(s->isReadOnly()), permText(v->is_ro));
                    if (v->is_ro) {
                        s->setReadOnly();
                    } else {
                        s->setReadWrite();
                    }
                    // Copied after the setter, so the receiver of the signal sees the new
                    // permission.
                    changed.push_back(*s);
                    store = true;
                }
                // One write covers both adjustments; a session with neither is not written at all.
                if (store && SystemDB::updateSessionInfo(*s) != 0) {
                    ORV_LOG(Logger::L_ERR, kTag,
                            "[ERROR] share-monitor(%d): cannot store session %llu\n",
                            static_cast<unsigned long long>(s->session_id));
                }
                ORV_LOG(Logger::L_DEBUG, kTag,
                        "[DEBUG] share-monitor(%d): ShareMonitorThread: share %s\n",
                        EscapeForLog(v->name).c_str());
                ++v;
                ++s;
            }
        }
        endCheck();
        // Called even when both sets are empty, unlike the two signals below, which are sent only
        // when there is something to report.
        connection()->setShareNotify(new_names, gone_names);
        if (!removed.empty()) {
            emit sigRemoveSessions(removed);
        }
        if (!changed.empty()) {
            emit sigPermChangeSessions(changed);
        }
    }
    endCheck();
    // Sent at the end of every pass, including one whose listing failed or was aborted, so it
    // tells that the check is over and not that it succeeded.
    emit sigListViewDone();
}
