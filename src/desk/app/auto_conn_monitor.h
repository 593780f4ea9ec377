// AutoConnMonitorThread: the monitor that finds a linked server's route again at every interval,
// checks that it is still the same server with a supported protocol and that the stored login
// session is still accepted, and hands one AutoConnResult per check to its ConnectionObj.
// Owned by its ConnectionObj; stopped and joined before it is freed (the destructor does so too).
// Thread-safe as a MonitorThread; the check runs on the monitor's thread and reads the
// connection's records only as copies. The relay lookup program runs as a child of the check
// and is killed there when the abort flag is raised (killAutoConn, stopThread).
#pragma once

#include "desk/app/monitor_factory.h"
#include "desk/app/monitor_thread.h"

class AutoConnMonitorThread : public MonitorThread {
    Q_OBJECT
public:
    // Named "AutoConnMonitor", interval 300 s, result AC_UNKNOWN.
    AutoConnMonitorThread(ConnectionObj* connection, MonitorEnv env);
    ~AutoConnMonitorThread() override;

protected:
    void preTask() override;
    void postTask() override;
    void doTask() override;

private:
    // The check's result from the route test on; the records are the check's own copies.
    int check(const ConnectionEntry& stored, ConnectionInfo& tested, ProxyInfo& proxy,
              TunnelInfo& tunnel, VersionInfo& version);

    const MonitorEnv m_env;
};
