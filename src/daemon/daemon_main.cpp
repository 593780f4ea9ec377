// Start-up order matters: the logger must exist before anything logs, the signal handlers
// before the pid file (so a signal during start-up still removes it), and the message thread
// before the first request can arrive. The daemon never forks or detaches: it stays the child
// of whoever started it.
//
// Signals only set two flags and write one byte to a pipe; the accept loop waits on the
// listener and that pipe together, and a control connection's channel watches the second flag,
// so a signal ends either wait at once. The termination signals are blocked in every thread but
// the main one (the message thread and the tasks inherit the mask), so the kernel always
// interrupts the main thread's wait.
//
// A control connection is any local user's: its request is read within a fixed budget (bytes
// and time from accept) before the token is checked, and nothing of it is logged before that.
#include "daemon/daemon_main.h"

#include "core/data_folder.h"
#include "core/logger.h"
#include "daemon/app.h"
#include "daemon/ipc_listener.h"
#include "daemon/ipc_sender.h"
#include "daemon/ipc_token.h"
#include "daemon/pid_file.h"
#include "daemon/settings.h"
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
#include <iostream>

namespace {

constexpr const char* kTag = "client_debug";
constexpr int kRotateCount = 50;
// The most wire bytes a control request may take: real ones are a few hundred bytes.
constexpr uint64_t kControlRequestLimit = 1 << 20;
// From accept to the complete request, and again for sending the reply: a silent or slow peer
// holds the accept loop (and so every other control request) no longer than this.
constexpr std::chrono::seconds kControlDeadline{5};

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

void usage() {
    std::cout << "* Controling application: " << std::endl
              << "    Control <action>" << std::endl
              << std::endl
              << "* Controling session: " << std::endl
              << "    ControlSession <action> <session_id> " << std::endl
              << std::endl
              << "* Supported actions: " << std::endl
              << "    stop" << std::endl
              << "    link" << std::endl
              << "    unlink" << std::endl
              << "    pause" << std::endl
              << "    resume" << std::endl
              << "    reload_setting" << std::endl
              << "    reload_session" << std::endl
              << "    add_session" << std::endl
              << "    remove_session" << std::endl
              << std::endl;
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
        if (sender.send(report) != 0) {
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

// Serves one control connection. False when the loop is to end ("stop", or the message thread
// is gone).
bool serveOne(IPCListener& listener, OrvantaApp& app, const ustring& token) {
    const int sock = listener.accept();
    if (sock < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_main(%d): accept fail.\n");
        return true;
    }
    const auto accepted = std::chrono::steady_clock::now();
    Channel channel(Channel::kDefaultCapacity);
    if (channel.Open(sock, true) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_main(%d): open channel fail.\n");
        ::close(sock);
        return true;
    }
    channel.SetFlag(&g_abort_io);
    channel.SetDeadline(accepted + kControlDeadline);
    PStream stream;
    stream.SetRecvLimit(kControlRequestLimit);
    PObject request;
    if (stream.Recv(channel, request) != PStream::ERR_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_main(%d): Failed to recieve message from channel.\n");
        if (abortFlagIsSet(&g_abort_io)) {
            ORV_LOG(Logger::L_NOTICE, kTag,
                    "[NOTICE] daemon_main(%d): a termination signal ended a pending control "
                    "request\n");
        } else if (std::chrono::steady_clock::now() >= accepted + kControlDeadline) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] daemon_main(%d): control request not complete within %d seconds; "
                    "connection dropped\n",
                    static_cast<int>(kControlDeadline.count()));
        }
        return true;
    }
    if (!ipcTokenAccepts(token, request)) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] daemon_main(%d): dropped a control request without the right "
                "ipc_token\n");
        return true;
    }
    // Only a checked request is logged; the rendering hides the values of secret keys.
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] daemon_main(%d): recieve msg >>> %s\n",
            request.toString().c_str());
    if (request.isMap()) {
        request.asMap().erase(kIpcTokenKey); // the actions have no use for it
    }

    PObject reply;
    if (app.send_message(request, reply) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_main(%d): the message thread is gone; request not run\n");
        return false;
    }
    if (request["action"].asString() == "stop") {
        return false; // "stop" gets no reply
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] daemon_main(%d): send rsp <<< %s\n",
            reply.toString().c_str());
    // The action may have taken long: the reply gets a budget of its own.
    channel.SetDeadline(std::chrono::steady_clock::now() + kControlDeadline);
    if (stream.Send(channel, reply) != PStream::ERR_OK) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_main(%d): Failed to send message from channel.\n");
    }
    return true;
}

// Listens, reports the port and serves until "stop" or a signal.
void serve(const Settings& settings, OrvantaApp& app) {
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
            return;
        }
        const int port = listener.prepare(ui_port + 1);
        if (port < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] daemon_main(%d): failed to listen on port local_port.\n");
            return;
        }
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] daemon_main(%d): daemon is listening on local port "
                "%d\n",
                port);
        if (reportPort(settings, port) != 0) {
            return;
        }
    } else {
        if (listener.prepare(socket_path.str()) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] daemon_main(%d): failed to listen on port domain socket '%s'\n",
                    socket_path.c_str());
            return;
        }
        ORV_LOG(Logger::L_NOTICE, kTag,
                "[NOTICE] daemon_main(%d): daemon is listening on socket "
                "%s\n",
                socket_path.c_str());
    }

    const ustring token = settings.getIpcToken();
    while (g_running.load() != 0) {
        if (!listener.isReady()) {
            continue; // time-out or a signal: the flag is tested again
        }
        if (!serveOne(listener, app, token)) {
            break;
        }
    }
    listener.close();
}

} // namespace

int daemonMain(int argc, char** argv) {
    if (argc > 3) {
        return -1;
    }
    // OpenSSL 3 initialises and locks itself; no callbacks are installed.
    OPENSSL_init_ssl(0, nullptr);

    Settings& settings = Settings::getInstance();
    if (argc >= 2) {
        // A missing or unreadable file leaves every default in place.
        (void)settings.loadConfigSettings(argv[1]);
    }
    if (startLogger(settings) != 0) {
        return -1;
    }
    if (installSignals() != 0) {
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
            std::fprintf(stderr, "orvanta-syncd: another daemon (pid %d) is running (%s)\n",
                         static_cast<int>(pid_file.heldBy()), pid_path.c_str());
            return -1;
        }
    }

    usage();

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
            result = -1;
        } else {
            serve(settings, app);
        }
        // After "stop" the thread has unlinked and ended: this only joins it. After a signal it
        // runs the final "stop" first.
        app.kill();
    }
    // A pid file that cannot be removed is logged there; the run itself ended in order.
    pid_file.release();
    ORV_LOG(Logger::L_NOTICE, kTag, "[NOTICE] daemon_main(%d): daemon exits\n");
    return result;
}
