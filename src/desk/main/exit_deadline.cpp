// The forced end runs on the deadline's thread while the GUI thread may be blocked anywhere, so
// it touches no toolkit object: the logger, the pid files and the daemon's process only.
#include "desk/main/exit_deadline.h"

#include "core/logger.h"
#include "desk/main/daemon_pid.h"
#include "desk/main/ui_pid_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* kTag = "ui_mgr_debug";

} // namespace

ExitDeadline::ExitDeadline(Config config) : m_config(std::move(config)) {
    if (!m_config.exit) {
        m_config.exit = [](int status) { ::_exit(status); };
    }
}

ExitDeadline::~ExitDeadline() {
    disarm();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ExitDeadline::arm() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_armed || m_disarmed) {
        return;
    }
    // Asked here, on the GUI thread where the guard lives; the forced end touches no object.
    if (m_config.guardFiles) {
        m_guard_files = m_config.guardFiles();
    }
    m_armed = true;
    m_thread = std::thread([this] { wait(); });
}

void ExitDeadline::disarm() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_disarmed = true;
    }
    m_wake.notify_all();
}

bool ExitDeadline::fired() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fired;
}

void ExitDeadline::wait() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, m_config.limit, [this] { return m_disarmed; })) {
            return;
        }
        m_fired = true;
    }
    force();
}

void ExitDeadline::force() {
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] exit-deadline(%d): the quit has not ended within %lld ms: stopping the daemon "
            "and ending now\n",
            static_cast<long long>(m_config.limit.count()));
    const OldDaemon daemon =
        terminateOldDaemon(m_config.daemonPidFile, m_config.daemonProgram, m_config.daemonWait);
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] exit-deadline(%d): daemon: %s\n", oldDaemonName(daemon));
    (void)removePIDFile(m_config.uiPidFile); // a failure is logged there
    for (const QString& file : m_guard_files) {
        if (::unlink(file.toLocal8Bit().constData()) != 0 && errno != ENOENT) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] exit-deadline(%d): cannot remove %s: %s\n",
                    file.toUtf8().constData(), std::strerror(errno));
        }
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] exit-deadline(%d): orvanta-desk ends with status 0\n");
    m_config.exit(0);
}
