// ShareMonitorThread: the monitor that lists a linked server's shares (views) every minute with
// the stored login session and reconciles them with the sessions stored for the connection:
// new shares are stored and announced, vanished ones marked deleted, the legacy "home" session
// gets its view id, and read-only changes are followed.
// Owned by its ConnectionObj; stopped and joined before it is freed (the destructor does so too).
// Thread-safe as a MonitorThread; the check runs on the monitor's thread, reads the connection's
// records as copies and writes the settings database under that database's own lock. Its
// signals are emitted on the monitor's thread.
#pragma once

#include "clientdb/system_db_records.h"
#include "desk/app/monitor_factory.h"
#include "desk/app/monitor_thread.h"
#include "wire/connection_info.h"

#include <string>

class ShareMonitorThread : public MonitorThread {
    Q_OBJECT
public:
    // Named "ShareMonitor", interval 60 s.
    ShareMonitorThread(ConnectionObj* connection, MonitorEnv env);
    ~ShareMonitorThread() override;

protected:
    void preTask() override;
    void postTask() override;
    void doTask() override;

private:
    const MonitorEnv m_env;
};

// Orders by ascending view id.
bool cmpSessionByViewID(const SessionInfo& a, const SessionInfo& b);
bool cmpView(const View& a, const View& b);

// The folder name proposed for a share name from the server (by the share monitor and the
// wizard): "/", NUL and every control or format character (C0, DEL, C1, bidirectional
// overrides, line and paragraph separators) become "_", and an empty, "." or ".." name gets a
// leading "_", so the folder stays one plain name below the home folder.
std::string SafeShareFolderName(const std::string& share_name);
