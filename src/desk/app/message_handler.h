// MessageHandler: the tray application's UI port: a listener on 127.0.0.1 at the first free
// port from a start port upward, whose accept thread reads objects and turns each into a signal
// (the daemon's port report, its notifications, the command relay's file commands). A sender
// may send one object and close (the command relay) or keep its connection for the next ones
// (the daemon's reports).
// Owned by the client manager for the whole run; stop() (or the destructor) ends the accept
// thread and closes the port.
// Thread-safe: start, stop and the accessors from the main thread; setIpcToken from any thread
// (under m_token_lock, a leaf). The signals are emitted on the accept thread: connect them
// queued (PObject is a meta-type, see pobject_metatype.h).
//
// Design notes
// ------------
// The accept thread serves the port through the daemon's own intake (src/loopback): every
// connection is accepted, checked and read side by side with the others, so a silent or slow
// sender holds nobody back. The intake keeps connections (ControlIntake::Limits::keep): each
// object is judged on its own, and the objects of one connection are emitted in the order they
// were sent (the status and history of a share follow its reports in order).
//
// Invariants (cited by number in the source):
//   1. A connection from another user id is closed before anything is read from it.
//   2. An object is dispatched only when its top-level "ipc_token" is the token set last; until
//      a token is set, nothing is dispatched. Nothing a peer sent is logged before that.
//   3. Each object is read under Options::limits: a deadline from its connection's accept (the
//      first) or from its first byte (a later one), and a byte and value budget; a kept
//      connection is closed after Options::limits.idle without an object, or at its first object
//      that fails a check, and at most Options::limits.max_kept are kept. No reply is ever
//      written on the UI port.
//   4. A dispatched object loses its "ipc_token" member and keeps every other member as sent.
//   5. The listening socket is closed only after the accept thread has been joined.
//
// States: STOP (constructed, or after stop) -> RUNNING [start, socket bound and listening,
// thread running] -> STOP [stop]. A second start while RUNNING only logs. Starting again after
// a stop searches from the port bound last.
#pragma once

#include "core/ustring.h"
#include "desk/app/pobject_metatype.h"
#include "loopback/control_intake.h"
#include "loopback/ipc_listener.h"
#include "wire/pobject.h"

#include <QObject>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class MessageHandler : public QObject {
    Q_OBJECT

public:
    enum SrvStatus { RUNNING = 0, STOP = 1 };

    struct Options {
        // Per object (invariant 3). Notifications and file commands are a few hundred bytes; a
        // path is at most a few KiB. A daemon keeps one connection and closes it itself after
        // half a minute without a report, well before the quiet limit here.
        ControlIntake::Limits limits{32, 256 * 1024, 4096, std::chrono::seconds(10),
                                     true, std::chrono::seconds(60), 8};
        // start() looks for a free port this many times, pausing between passes.
        int start_passes = 3;
        std::chrono::milliseconds pass_pause{1000};
        // The pause between passes; the default sleeps.
        std::function<void(std::chrono::milliseconds)> sleep;
        // The accept thread's longest wait before it looks at its state again.
        std::chrono::milliseconds wait_slice{1000};
        // The user whose connections are served (invariant 1).
        uid_t owner = ::getuid();
    };

    // m_port starts at listen_port (the client manager passes 1024); STOP.
    explicit MessageHandler(int listen_port);
    MessageHandler(int listen_port, Options options);
    // stop().
    ~MessageHandler() override;
    MessageHandler(const MessageHandler&) = delete;
    MessageHandler& operator=(const MessageHandler&) = delete;

    // Binds, listens and starts the accept thread. 0 on success or when already running; -1
    // when no port from the start port to 65535 could be bound in Options::start_passes passes;
    // -3 when the thread cannot be created.
    [[nodiscard]] int start();
    // Ends the accept thread at once (it is woken, not waited out) and closes the listening
    // socket; safe when not running.
    void stop();
    // The start port before start, the bound UI port after it.
    int getControlPort() const { return m_port.load(); }
    bool isRunning() const { return m_run_status.load() == RUNNING; }

    // The token every object must carry from now on (invariant 2); the tray application makes
    // a new one at each daemon start. Any thread.
    void setIpcToken(const ustring& token);

signals:
    // The daemon's control port, from 1 to 65535.
    void setDaemonPort(int port);
    // A daemon notification (any object without "daemon_port" and "action").
    void sigNotifyDaemonMgr(PObject msg);
    // A file command of the command relay ({"action", "path"}).
    void sigCommandDownloadManeger(PObject msg);

private:
    void acceptLoop();
    // Decodes one whole frame whose token passed, closes its connection (unless the intake
    // keeps it) and dispatches it.
    void handleFrame(ControlIntake::Ready& ready);
    void dispatch(PObject& msg);
    // Reads the wake descriptor empty.
    void drainWake();

    // Immutable after construction.
    const Options m_options;
    const int m_wake_fd; // eventfd: stop and setIpcToken wake the accept thread

    // Main thread only (start, stop, destructor), never touched by the accept thread while it
    // runs except m_listener, which the thread reads through its intake (invariant 5).
    std::mutex m_lock; // the start/stop sequence
    IPCListener m_listener;
    std::thread m_thread;

    // Read by any thread.
    std::atomic<int> m_port;
    std::atomic<SrvStatus> m_run_status{STOP};
    std::atomic<bool> m_stopping{false};

    // Guarded by m_token_lock (a leaf: nothing else is taken under it).
    std::mutex m_token_lock;
    ustring m_token;
    std::atomic<uint64_t> m_token_version{0}; // also read by the intake without the lock
};
