// The accept thread owns one ControlIntake over m_listener; it steps the intake until stop()
// raises m_stopping and writes the wake descriptor. setIpcToken bumps a version that the intake
// looks at before it judges each request, so no request read afterwards meets the old token.
#include "desk/app/message_handler.h"

#include "core/logger.h"
#include "loopback/control_request.h"
#include "loopback/ipc_token.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

constexpr const char* kTag = "msg_mgr_debug";
constexpr int kMaxPort = 65535;

MessageHandler::Options withDefaults(MessageHandler::Options options) {
    if (!options.sleep) {
        options.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    }
    return options;
}

void wake(int fd) {
    const uint64_t one = 1;
    // A full counter still wakes the reader: a failed write needs no retry.
    if (::write(fd, &one, sizeof(one)) < 0 && errno != EAGAIN) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] message-handler(%d): wake: %s (%d)\n",
                std::strerror(err), err);
    }
}

} // namespace

MessageHandler::MessageHandler(int listen_port) : MessageHandler(listen_port, Options{}) {}

MessageHandler::MessageHandler(int listen_port, Options options)
    : m_options(withDefaults(std::move(options))), m_wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_port(listen_port) {
    if (m_wake_fd < 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] message-handler(%d): eventfd: %s (%d); stop waits up to one slice\n",
                std::strerror(err), err);
    }
}

MessageHandler::~MessageHandler() {
    stop();
    if (m_wake_fd >= 0) {
        ::close(m_wake_fd);
    }
}

void MessageHandler::setIpcToken(const ustring& token) {
    {
        std::lock_guard<std::mutex> lock(m_token_lock);
        m_token = token;
        ++m_token_version;
    }
    if (m_wake_fd >= 0) {
        wake(m_wake_fd);
    }
}

int MessageHandler::start() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_run_status.load() == RUNNING) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] message-handler(%d): Listen thread already running\n");
        return 0;
    }
    const int from = m_port.load();
    int bound = -1;
    for (int pass = 0; pass < m_options.start_passes && bound < 0; ++pass) {
        if (pass > 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] message-handler(%d): find available port failed, try again\n");
            m_options.sleep(m_options.pass_pause);
        }
        bound = m_listener.prepare(from);
    }
    if (bound < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] message-handler(%d): no port from %d to %d could be bound in %d "
                "passes\n",
                from, kMaxPort, m_options.start_passes);
        return -1;
    }
    m_port.store(bound);
    m_listener.setWakeFd(m_wake_fd);
    drainWake();
    m_stopping.store(false);
    m_run_status.store(RUNNING);
    try {
        m_thread = std::thread(&MessageHandler::acceptLoop, this);
    } catch (const std::system_error& e) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] message-handler(%d): create listen thread failed: %s\n", e.what());
        m_run_status.store(STOP);
        m_listener.close();
        return -3;
    }
    return 0;
}

void MessageHandler::stop() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] message-handler(%d): Stop loop\n");
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_thread.joinable()) {
        m_stopping.store(true);
        if (m_wake_fd >= 0) {
            wake(m_wake_fd);
        }
        m_thread.join();
    }
    m_run_status.store(STOP);
    // Invariant 5: the thread is gone.
    if (m_listener.getFd() >= 0) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] message-handler(%d): Close main socket\n");
        m_listener.close();
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] message-handler(%d): Exit message mgr main loop\n");
}

void MessageHandler::drainWake() {
    uint64_t count = 0;
    while (m_wake_fd >= 0 && ::read(m_wake_fd, &count, sizeof(count)) > 0) {
    }
}

void MessageHandler::acceptLoop() {
    // Invariants 1 to 3 hold inside the intake. It follows the token: a request read after
    // setIpcToken returned is judged by the new one, even in the middle of a step.
    ControlIntake intake(m_listener, ustring(), m_options.limits, m_options.owner,
                         ControlIntake::EmptyToken::REFUSE_ALL, kTag);
    intake.followToken(&m_token_version, [this] {
        std::lock_guard<std::mutex> lock(m_token_lock);
        return m_token;
    });
    while (!m_stopping.load()) {
        ControlIntake::Ready ready;
        const ControlIntake::Step step = intake.step(m_options.wait_slice, ready);
        if (step == ControlIntake::Step::READY) {
            handleFrame(ready);
            continue;
        }
        if (step == ControlIntake::Step::WOKEN) {
            drainWake();
        }
    }
    intake.dropAll("UI port stopped with connections still being read");
}

void MessageHandler::handleFrame(ControlIntake::Ready& ready) {
    PObject msg;
    const bool decoded = decodeControlRequest(ready.frame, msg) && msg.isMap();
    if (!decoded) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] message-handler(%d): Failed to recieve message from channel for sock "
                "%d\n",
                ready.fd);
    }
    if (ready.fd >= 0) {
        ::close(ready.fd);
    }
    if (!decoded) {
        return;
    }
    // Invariant 4: the token goes no further than this port (the intake only hands out maps
    // whose token matched).
    msg.asMap().erase(kIpcTokenKey);
    if (Logger::IsEnabled(Logger::L_DEBUG, kTag)) { // the text costs more than the rest
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] message-handler(%d): message: %s\n",
                msg.toString().c_str());
    }
    dispatch(msg);
}

void MessageHandler::dispatch(PObject& msg) {
    if (msg.hasMember("daemon_port")) {
        // Only a real port: 0 would leave the daemon manager waiting for a port for ever, and a
        // value past 65535 would wrap onto some other port.
        const PObject& value = msg["daemon_port"];
        if (!value.isInteger() || value.asUInt64() < 1 || value.asUInt64() > kMaxPort) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] message-handler(%d): dropped a port report without a port number "
                    "from 1 to %d: %s\n",
                    kMaxPort, msg.toString().c_str());
            return;
        }
        emit setDaemonPort(static_cast<int>(value.asUInt64()));
        return;
    }
    if (msg.hasMember("action")) {
        emit sigCommandDownloadManeger(msg);
        return;
    }
    emit sigNotifyDaemonMgr(msg);
}
