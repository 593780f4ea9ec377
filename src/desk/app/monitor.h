// Monitor: what a linked server's connection object asks of each of its two watchers (the
// auto-connect monitor and the share monitor): start or wake, stop, join, and the interval with
// its back-off. The threads of monitor_thread.h implement it; tests put scripted ones in its place
// through the MonitorFactory a connection object is built with.
// Owned by its ConnectionObj, which stops and joins it before freeing it.
// Thread-safe: every operation may be called from any thread; join() from one thread at a time.
#pragma once

#include "clientdb/system_db_records.h"

#include <QObject>
#include <QVector>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

class ConnectionObj;

// The result of one auto-connect check.
enum AutoConnResult : int {
    AC_WORKING = 0,                      // a check is running
    AC_FAIL = 1,                         // the route test failed
    AC_NOCHANGE = 2,                     // nothing changed; the stored session was checked
    AC_KX_ID_CHANGE = 3,                 // another server answers (its kx_id differs)
    AC_CONNECTION_CHANGE = 4,            // address, port, TLS flag, proxy or tunnel changed
    AC_VERSION_UNSUPPORT_OLD_SERVER = 5, // server protocol below 70
    AC_VERSION_UNSUPPORT_OLD_CLIENT = 6, // server protocol 80 or above
    AC_AUTH_ERR = 7,                     // the stored session was refused (ERR_AUTH)
    AC_INTERRUPT = 8,                    // the monitor was stopped during the check
    AC_SSL_VERIFY_FAIL = 9,              // the server's certificate failed verification
    AC_UNKNOWN = 10,                     // no check has run yet
};

class Monitor : public QObject {
    Q_OBJECT
public:
    ~Monitor() override = default;

    // Starts the thread when it is not running, else ends its sleep so that the next check
    // begins at once; a check in progress is not repeated.
    virtual void wakeUp() = 0;
    // Asks the thread to end: the running check's blocking steps end, the sleep ends, the loop
    // exits. Returns at once; join() waits for the end.
    virtual void stopThread() = 0;
    // Waits, without a limit, until the thread has ended (at once when it is not running; from
    // the monitor's own thread it cannot wait, and says so in the log).
    virtual void join() = 0;
    virtual bool isRunning() const = 0;
    // Ends the running check's blocking steps (a relay lookup program is killed); the loop goes on.
    virtual void killAutoConn() = 0;

    // Seconds between the end of one check and the start of the next; a change reaches a sleep
    // in progress within its current one-second step.
    virtual void setFreq(int seconds) = 0;
    virtual int getFreq() const = 0;
    // Back-off: up to 5 becomes 30; 6 to 30 becomes 60; 31 to 299 grows by 60; 300 and above stay.
    virtual void increaseFreq() = 0;

signals:
    // Share monitors only: sessions removed by a listing, sessions whose permission changed or
    // that are new, and the end of every listing (also a failed one).
    void sigRemoveSessions(std::list<uint64_t> session_ids);
    void sigPermChangeSessions(QVector<SessionInfo> sessions);
    void sigListViewDone();
};

// The back-off step of increaseFreq.
int NextBackOffFreq(int seconds);

enum class MonitorKind { kAutoConn, kShare };

// Makes the monitor of the given kind for a connection object (not started).
using MonitorFactory = std::function<std::unique_ptr<Monitor>(MonitorKind, ConnectionObj&)>;
