// ExitDeadline: the bound on a quit. Armed when a quit is asked for; when the program has not
// ended by the deadline (a thread that does not end in time, a worker that a window still waits
// for, a stuck event loop), its own thread logs why, stops the daemon named by daemon.pid (only
// our own orvanta-syncd, SIGTERM then SIGKILL), removes ui.pid and the one-instance guard's
// files and ends the process with status 0, so a log-out never hangs on us and leaves nothing
// behind.
// Made by the start-up; arm() from the GUI thread, the forced end on the deadline's own thread.
// The destructor disarms and joins.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class ExitDeadline {
public:
    struct Config {
        QString daemonPidFile;  // <data>/config/daemon.pid
        QString daemonProgram;  // the installed orvanta-syncd
        QString uiPidFile;      // <data>/ui.pid
        // Called on the forced end for the files that the one-instance guard would remove on a
        // normal end (its lock and socket); they are removed too.
        std::function<QStringList()> guardFiles;
        std::chrono::milliseconds limit{3500};     // from arm() to the forced end
        std::chrono::milliseconds daemonWait{1000}; // for the daemon after SIGTERM
        // Ends the process; tests record the status instead.
        std::function<void(int)> exit;
    };

    explicit ExitDeadline(Config config);
    ~ExitDeadline();
    ExitDeadline(const ExitDeadline&) = delete;
    ExitDeadline& operator=(const ExitDeadline&) = delete;

    // Starts the clock; a later call changes nothing.
    void arm();
    // The program ends on its own: the forced end never comes.
    void disarm();
    // Whether the forced end ran (tests).
    bool fired() const;

private:
    void wait();
    void force();

    Config m_config;
    QStringList m_guard_files; // read by arm(), used by the forced end
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_armed = false;
    bool m_disarmed = false;
    bool m_fired = false;
    std::thread m_thread;
};
