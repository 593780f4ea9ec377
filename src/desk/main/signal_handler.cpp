// The write end is non-blocking: a burst of signals fills the socket at worst, it never blocks
// the thread the signal interrupted.
#include "desk/main/signal_handler.h"

#include "core/logger.h"
#include "desk/widgets/app_quit.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* kTag = "ui_mgr_debug";

} // namespace

int SignalHandler::sigtermFd[2] = {-1, -1};

// The pair is made once per process; a later object finds sigtermFd[0] set and reuses it. When the
// pair cannot be made, both ends stay at -1, snTerm stays null and the POSIX handler writes
// nothing.
SignalHandler::SignalHandler(QObject* /*parent*/) : QObject(nullptr) {
    if (sigtermFd[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sigtermFd) != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] signal-handler(%d): Couldn't create TERM socketpair: %s\n",
                    std::strerror(errno));
            sigtermFd[0] = sigtermFd[1] = -1;
            return;
        }
        const int flags = ::fcntl(sigtermFd[0], F_GETFL);
        if (flags < 0 || ::fcntl(sigtermFd[0], F_SETFL, flags | O_NONBLOCK) != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] signal-handler(%d): the TERM socket stays blocking: %s\n",
                    std::strerror(errno));
        }
    }
    snTerm = new QSocketNotifier(sigtermFd[1], QSocketNotifier::Read, this);
    connect(snTerm, &QSocketNotifier::activated, this, &SignalHandler::handleSigTerm);
    // Not QCoreApplication::quit(): a box without an escape button refuses the toolkit's quit.
    connect(this, &SignalHandler::EmitSigterm, &AppQuit::instance(),
            [] { AppQuit::request("SIGTERM"); });
}

SignalHandler::~SignalHandler() {
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] signal-handler(%d): SignalHandler destructor start\n");
    delete snTerm;
    snTerm = nullptr;
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] signal-handler(%d): SignalHandler destructor OK\n");
}

void SignalHandler::termSignalHandler(int /*sig*/) {
    // Only write() is called here, which POSIX allows in a signal handler; a lock, a log line or
    // an allocation must not be added. errno is put back because the interrupted code may be about
    // to read it.
    const int saved = errno;
    const int fd = sigtermFd[0];
    if (fd >= 0) {
        const char one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, 1);
    }
    errno = saved;
}

// The notifier is off while the byte is read and the signal emitted, so an event loop run by a
// receiver cannot enter this slot again. One byte is taken per call: with two signals waiting, the
// notifier fires again for the second once it is back on.
void SignalHandler::handleSigTerm() {
    snTerm->setEnabled(false);
    char byte = 0;
    const ssize_t n = ::read(sigtermFd[1], &byte, 1);
    if (n == 1) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] signal-handler(%d): Catch signal: %d\n", SIGTERM);
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] signal-handler(%d): emit signal\n");
        emit EmitSigterm();
    }
    snTerm->setEnabled(true);
}

// May run before a SignalHandler exists: sigtermFd[0] is then -1 and the handler drops the signal.
void setup_unix_signal_handlers() {
    struct sigaction term {};
    term.sa_handler = SignalHandler::termSignalHandler;
    term.sa_flags = SA_RESTART;
    if (::sigemptyset(&term.sa_mask) != 0 || ::sigaction(SIGTERM, &term, nullptr) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] signal-handler(%d): Install signal handler failed: %s\n",
                std::strerror(errno));
    }
}
