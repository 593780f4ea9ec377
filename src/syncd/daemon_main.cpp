// Start-up order matters: the logger must exist before anything logs, the signal handlers
// before the pid file (so a signal during start-up still removes it), and the message thread
// before the first request can arrive. The daemon never forks or detaches: it stays the child
// of whoever started it.
//
// Signals only set two flags and write one byte to a pipe; the serve loop waits on the
// listener, the pending connections and that pipe together, and a reply's channel watches the
// second flag, so a signal ends either wait at once. The termination signals are blocked in
// every thread but the main one (the message thread and the tasks inherit the mask), so the
// kernel always interrupts the main thread's wait.
//
// The control port is reachable by every local user. ControlIntake closes other users'
// connections at once and reads the rest side by side, each within its own budget (bytes,
// values and time from accept); only a whole request whose token matched reaches the decoder,
// the log and the message thread, which runs requests one after another. The serve loop hands
// them to a runner thread and goes on: a status poll is answered by the loop itself, from the
// stores, at once, whatever action runs or whatever the workers hold.
#include "syncd/daemon_main.h"

#include "core/data_folder.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "syncd/app.h"
#include "syncd/control_runner.h"
#include "loopback/control_intake.h"
#include "loopback/control_request.h"
#include "loopback/ipc_listener.h"
#include "loopback/ipc_sender.h"
#include "loopback/ipc_token.h"
#include "daemon/pid_file.h"
#include "daemon/settings.h"
#include "daemon/ui_report_link.h"
#include "wire/channel.h"
#include "wire/pstream.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr const char* kTag = "client_debug";
constexpr int kRotateCount = 50;
// For sending a reply (requests have theirs in ControlIntake::Limits): a peer that does not
// read holds the serve loop no longer than this.
constexpr std::chrono::seconds kControlDeadline{5};
// The longest wait for control work before the running flag is tested again. A termination
// signal ends the wait at once through the signal pipe, so this is only a backstop: an idle
// daemon does not wake to look at a flag that nothing changed.
constexpr std::chrono::milliseconds kIdleWait{std::chrono::hours(1)};

// 1 while the accept loop is to go on; cleared by the signal handler.
std::atomic<int> g_running{1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");
// The signal pipe: the handler writes to [1], the accept loop waits on [0].
int g_signal_pipe[2] = {-1, -1};
// The abort flag of every control connection's channel (Channel::SetFlag); set by the handler.
int g_abort_io = 0;

extern "C" void signal_handler(int) {
    const int saved = errno;
    g_running.store(0);
    setAbortFlag(&g_abort_io, 1); // a lock-free atomic store
    if (g_signal_pipe[1] >= 0) {
        const char byte = 1;
        // Non-blocking: a full pipe already says what this byte would.
        [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
    }
    errno = saved;
}

const int kTerminationSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Blocks (block true) or unblocks the termination signals in the calling thread.
void maskTerminationSignals(bool block) {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kTerminationSignals) {
        sigaddset(&set, sig);
    }
    const int rc = ::pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
    if (rc != 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] daemon_main(%d): pthread_sigmask: %s (%d)\n",
                std::strerror(rc), rc);
    }
}

int installSignals() {
    if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_main(%d): pipe: %s (%d)\n", std::strerror(err),
                err);
        return -1;
    }
    struct sigaction sa {};
    sa.sa_handler = signal_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : kTerminationSignals) {
        if (::sigaction(sig, &sa, nullptr) != 0) {
            const int err = errno;
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_main(%d): sigaction(%d): %s (%d)\n", sig,
                    std::strerror(err), err);
            return -1;
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    return 0;
}

// The parent folder of a path that lies in the data folder is created private (0700); folders
// elsewhere are the configuring program's business and are left alone.
void prepareOwnFolder(const ustring& path) {
    const ustring data = dataFolderPath();
    if (data.empty() || path.str().rfind(data.str() + "/", 0) != 0) {
        return;
    }
    const ustring parent = path.substr(0, path.rfind('/'));
    if (ensurePrivateFolder(parent) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] daemon_main(%d): cannot create folder '%s'\n",
                parent.c_str());
    }
}

// What --help prints, and standard error after a wrong command line.
constexpr const char* kUsage =
    "usage: orvanta-syncd CONFIG_FILE [UI_PORT]\n"
    "       orvanta-syncd --help\n"
    "\n"
    "The synchronisation daemon. CONFIG_FILE is client.conf (key = value lines) as the tray\n"
    "application writes it before each start: ui_port, ipc_token, log_file_path,\n"
    "log_level_file_path, pid_file_path, filter_db_path, fstat_db_path, system_filter_path,\n"
    "cert_path. The daemon never runs without it. UI_PORT is accepted and not read: the port\n"
    "comes from the file's ui_port.\n"
    "\n"
    "It never detaches. It listens on the first free loopback port above ui_port, tells\n"
    "127.0.0.1:ui_port that port as {\"daemon_port\": N} and then answers control requests\n"
    "there, one object per connection carrying the file's ipc_token. Actions: link, unlink,\n"
    "link_connection, reload_connection, unlink_connection, add_session, reload_session,\n"
    "remove_session, pause, resume, get_status, add_event, stop. README.md, section \"Sync\n"
    "your own folder with the stand-in\", shows them in order with their keys, sent with\n"
    "testbed's ctl.\n"
    "\n"
    "Exit status: 0 after \"stop\" or a termination signal; 255 when it cannot start or\n"
    "cannot reach the tray application (the reason goes to standard error).\n";

// A start that fails says why on standard error too: the log may be where nobody looks, or
// not open yet.
void failedStart(const std::string& why) {
    std::fprintf(stderr, "orvanta-syncd: %s\n", why.c_str());
}

int startLogger(const Settings& settings) {
    const ustring log_path = settings.getLogFilePath();
    const ustring level_path = settings.getLogLevelFilePath();
    int rc;
    if (settings.isForeground()) {
        rc = Logger::Initialize(Logger::STDOUT_LOGGER, ustring(), level_path, kRotateCount);
    } else {
        prepareOwnFolder(log_path);
        rc = Logger::Initialize(Logger::FILE_LOGGER, log_path, level_path, kRotateCount);
        if (rc >= 0) {
            ORV_LOG(Logger::L_NOTICE, kTag,
                    "[NOTICE] daemon_main(%d): daemon is now running in the background\n");
        }
    }
    if (rc < 0) {
        std::fprintf(stderr, "Orvanta: client is not enabled %s %s\n", log_path.c_str(),
                     level_path.c_str());
        return -1;
    }
    return 0;
}

// Tells the tray application on which port the daemon listens. 0 or -1 (logged).
int reportPort(const Settings& settings, int port) {
    const int ui_port = settings.getUIPort();
    IPCSender sender;
    int rc = 0;
    if (sender.connect(ui_port) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_main(%d): Failed to connect to port : %d\n",
                ui_port);
        rc = -1;
    } else {
        PObject report;
        report["daemon_port"] = static_cast<int32_t>(port);
        stampIpcToken(settings.getIpcToken(), report);
        if (sender.post(report) != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_main(%d): Failed to send message.\n");
            rc = -1;
        }
    }
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_main(%d): failed to send daemon port back to ui\n");
    }
    return rc;
}

// Sends reply on channel (closed by its owner), within a budget of its own: the action may have
// taken long.
void sendReply(Channel& channel, const PObject& reply) {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] daemon_main(%d): send rsp <<< %s\n",
            reply.toString().c_str());
    channel.SetFlag(&g_abort_io);
    channel.SetDeadline(std::chrono::steady_clock::now() + kControlDeadline);
    PStream stream;
    if (stream.Send(channel, reply) != PStream::ERR_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_main(%d): Failed to send message from channel.\n");
    }
}

// Runs a request on the message thread and answers it (the control runner's thread). False
// when the loop is to end ("stop", or the message thread is gone).
bool runRequest(OrvantaApp& app, Channel& channel, const PObject& request) {
    PObject reply;
    if (app.send_message(request, reply) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_main(%d): the message thread is gone; request not run\n");
        return false;
    }
    if (request["action"].asString() == "stop") {
        return false; // "stop" gets no reply
    }
    sendReply(channel, reply);
    return true;
}

// Takes one whole request whose token matched on the raw bytes (ControlIntake): a status poll
// is answered here at once from the stores (status_report), any other request goes to the
// runner, which answers it on its connection once the message thread has run it. A connection
// that is not handed over is closed here.
void serveRequest(ControlIntake::Ready& ready, OrvantaApp& app, ControlRunner& runner,
                  const ustring& token) {
    auto channel = std::make_unique<Channel>(Channel::kDefaultCapacity);
    if (channel->Open(ready.fd, true) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_main(%d): open channel fail.\n");
        ::close(ready.fd);
        return;
    }
    PObject request;
    if (!decodeControlRequest(ready.frame, request)) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_main(%d): Failed to recieve message from channel.\n");
        return;
    }
    // The decoded token is checked again, whole: the raw check and the decoder must agree.
    if (!ipcTokenAccepts(token, request)) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] daemon_main(%d): dropped a control request without the right "
                "ipc_token\n");
        return;
    }
    // Only a checked request is logged; the rendering hides the values of secret keys and
    // escapes control characters.
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] daemon_main(%d): recieve msg >>> %s\n",
            request.toString().c_str());
    if (request.isMap()) {
        request.asMap().erase(kIpcTokenKey); // the actions have no use for it
    }
    if (request["action"].asString() == "get_status") {
        // Never behind a control action nor a lock the sync work holds: a poller's short
        // deadline must never take a busy daemon for a hung one.
        PObject reply;
        app.status_report(reply);
        reply["ack"] = "ok";
        sendReply(*channel, reply);
        return;
    }
    runner.post(std::move(channel), std::move(request));
}

// Listens, reports the port and serves until "stop" or a signal. 0, or -1 when the daemon
// could not listen or could not tell the tray application its port (nobody could reach it);
// why then says which, for standard error.
int serve(const Settings& settings, OrvantaApp& app, std::string& why) {
    IPCListener listener;
    listener.setWakeFd(g_signal_pipe[0]);
    const ustring socket_path = settings.getSocketPath();
    if (socket_path.empty()) {
        const int ui_port = settings.getUIPort();
        if (ui_port < 1 || ui_port > Settings::kMaxUIPort) {
            // Nobody could be told the control port: serving would reach no one.
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] daemon_main(%d): no usable ui_port (%d); not listening\n", ui_port);
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] daemon_main(%d): failed to send daemon port back to ui\n");
            why = "client.conf names no usable ui_port (1 to " +
                  std::to_string(Settings::kMaxUIPort) + "): nobody could be told the control port";
            return -1;
        }
        const int port = listener.prepare(ui_port + 1);
        if (port < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] daemon_main(%d): failed to listen on port local_port.\n");
            why =
                "no free loopback port above ui_port " + std::to_string(ui_port) + " to listen on";
            return -1;
        }
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] daemon_main(%d): daemon is listening on local port "
                "%d\n",
                port);
        if (reportPort(settings, port) != 0) {
            why = "cannot tell the tray application the control port: nothing answers on "
                  "127.0.0.1:" +
                  std::to_string(settings.getUIPort()) + " (ui_port)";
            return -1;
        }
    } else {
        if (listener.prepare(socket_path.str()) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] daemon_main(%d): failed to listen on port domain socket '%s'\n",
                    EscapeForLog(socket_path).c_str());
            why = "cannot listen on the socket '" + EscapeForLog(socket_path) + "'";
            return -1;
        }
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTICE] daemon_main(%d): daemon is listening on socket "
                "%s\n",
                EscapeForLog(socket_path).c_str());
    }

    const ustring token = settings.getIpcToken();
    if (token.empty()) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] daemon_main(%d): no ipc_token is configured: control requests are "
                "not checked for one, and only the peer's user id keeps other users out\n");
    }
    ControlIntake intake(listener, token, ControlIntake::Limits{}, ::geteuid());
    // Its thread must not take the termination signals meant for this one.
    maskTerminationSignals(true);
    ControlRunner runner(
        [&app](Channel& channel, const PObject& request) {
            return runRequest(app, channel, request);
        },
        [] {
            // "stop" ran (or the message thread is gone): the serve loop's wait ends now.
            const char byte = 0;
            [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
        });
    maskTerminationSignals(false);
    while (g_running.load() != 0 && !runner.ended()) {
        ControlIntake::Ready ready;
        // A wait that ends without a request (time-out, a signal, the runner's end) tests the
        // flags again.
        if (intake.step(kIdleWait, ready) != ControlIntake::Step::READY) {
            continue;
        }
        serveRequest(ready, app, runner, token);
    }
    intake.dropAll(g_running.load() == 0 ? "a termination signal ended a pending control request"
                                         : nullptr);
    listener.close();
    // The request in hand is run to its end (as the message thread would), the rest are closed.
    runner.finish();
    return 0;
}

} // namespace

int daemonMain(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2 || argc > 3) {
        failedStart(argc < 2 ? "no configuration file given" : "more than two arguments");
        std::fputs(kUsage, stderr);
        return -1;
    }
    // OpenSSL 3 initialises and locks itself; no callbacks are installed.
    OPENSSL_init_ssl(0, nullptr);

    Settings& settings = Settings::getInstance();
    {
        // The file is the tray application's word on where everything goes and which token
        // guards the control port: without it there is nothing safe to run on, so the daemon
        // never falls back to its defaults in its place.
        std::string why;
        if (settings.loadConfigSettings(argv[1], &why) != 0) {
            failedStart("cannot use the configuration file '" +
                        EscapeForLog(std::string_view(argv[1])) + "': " + why);
            return -1;
        }
    }
    if (startLogger(settings) != 0) {
        return -1;
    }
    if (installSignals() != 0) {
        failedStart("cannot install the signal handlers (see the log)");
        return -1;
    }

    const ustring pid_path = settings.getPidFilePath();
    PidFile pid_file(pid_path);
    if (!pid_path.empty()) {
        prepareOwnFolder(pid_path);
        if (pid_file.acquire(::getpid()) == PidFile::HELD_BY_LIVE) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] daemon_main(%d): another daemon (pid %d) holds the pid file '%s'; "
                    "exiting\n",
                    static_cast<int>(pid_file.heldBy()), pid_path.c_str());
            failedStart("another daemon (pid " + std::to_string(pid_file.heldBy()) +
                        ") is running (" + pid_path.str() + ")");
            return -1;
        }
    }

    int result = 0;
    {
        OrvantaApp app(settings);
        // The message thread (and every task it starts) inherits the blocked mask: termination
        // signals then always land on this thread, whose waits they are meant to end.
        maskTerminationSignals(true);
        const int run_rc = app.run();
        maskTerminationSignals(false);
        if (run_rc != 0) {
            // Nothing would answer requests: end rather than accept them.
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] daemon_main(%d): the message thread cannot start; exiting\n");
            failedStart("the message thread cannot start");
            result = -1;
        } else if (std::string why; serve(settings, app, why) != 0) {
            // Nobody was told where to reach the daemon: that run failed.
            failedStart(why);
            result = -1;
        }
        // After "stop" the thread has unlinked and ended: this only joins it. After a signal it
        // runs the final "stop" first.
        app.kill();
    }
    // Nothing reports any more: what is queued for the tray goes out (or is logged) now, while
    // the log is still open.
    UiReportLink::shared().stop();
    // A pid file that cannot be removed is logged there; the run itself ended in order.
    pid_file.release();
    ORV_LOG(Logger::L_NOTICE, kTag, "[NOTICE] daemon_main(%d): daemon exits\n");
    return result;
}
