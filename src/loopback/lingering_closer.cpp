// The thread polls its wake descriptor and every held socket, all of m_held as it stood when the
// pass began: hand() only appends and nothing else removes entries, so after the poll the first
// entries are still the ones polled (invariant 1) and can be judged by their index.
#include "loopback/lingering_closer.h"

#include "core/logger.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kTag = "ipc_debug";
using SteadyClock = std::chrono::steady_clock;

// Without a wake descriptor the thread looks at new sockets this often.
constexpr int kSliceWithoutWakeMs = 50;
// What one pass reads from a peer that writes back: a receiver sends nothing on these ports,
// so this is only a bound against one that does.
constexpr size_t kDrainPerPass = 65536;

// Invariant 4: without lingering, close hands the socket to the kernel and returns at once.
void closeNow(int fd) {
    const linger off{0, 0};
    // Should this fail, close may wait up to the lingering time the channel set (a second):
    // slower, never wrong, so the close goes ahead either way.
    (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof(off));
    ::close(fd);
}

int millisUntil(SteadyClock::time_point when, SteadyClock::time_point now) {
    if (when == SteadyClock::time_point::max()) {
        return -1;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 0x7fffffff));
}

} // namespace

LingeringCloser::LingeringCloser() : LingeringCloser(Limits{}) {}

LingeringCloser::LingeringCloser(Limits limits)
    : m_limits(limits), m_wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_wake_fd < 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] lingering-closer(%d): eventfd: %s (%d); new sockets wait up to %d ms\n",
                std::strerror(err), err, kSliceWithoutWakeMs);
    }
}

LingeringCloser::~LingeringCloser() {
    stop();
    if (m_wake_fd >= 0) {
        ::close(m_wake_fd);
    }
}

LingeringCloser& LingeringCloser::shared() {
    // Never destroyed: a sender on another thread may still hand a socket over while the
    // process exits, and then finds a stopped closer (it closes at once), never a dead object.
    static LingeringCloser* const instance = [] {
        auto* closer = new LingeringCloser();
        if (std::atexit([] { LingeringCloser::shared().stop(); }) != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] lingering-closer(%d): cannot stop at exit; held sockets close "
                    "with the process\n");
        }
        return closer;
    }();
    return *instance;
}

void LingeringCloser::hand(int fd) {
    if (fd < 0) {
        return;
    }
    bool close_now = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_started && !m_ended) {
            try {
                m_thread = std::thread(&LingeringCloser::run, this);
                m_started = true;
            } catch (const std::system_error& e) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] lingering-closer(%d): cannot start its thread: %s; one-way "
                        "messages close at once\n",
                        e.what());
                m_ended = true;
            }
        }
        close_now = m_ended;
        if (!close_now) {
            m_held.push_back(Held{fd, SteadyClock::now() + m_limits.hold});
        }
    }
    if (close_now) {
        closeNow(fd); // invariant 5
        return;
    }
    wakeThread();
}

bool LingeringCloser::handOver(Channel& ch) {
    const int fd = ch.Release();
    if (fd < 0) {
        return false;
    }
    // The receiver reads the end of the message (before any wait below: a receiver that reads
    // to the end before it closes must not wait on us while we wait on it); our reading side
    // stays open to learn of its close. A peer already gone (ENOTCONN) leaves nothing to wait
    // for.
    if (::shutdown(fd, SHUT_WR) != 0) {
        closeNow(fd);
        return true;
    }
    {
        // Invariant 6: this message is already queued at its receiver; waiting here paces the
        // next one.
        std::unique_lock<std::mutex> lock(m_lock);
        m_room.wait_for(lock, m_limits.hold, [this] {
            return m_held.size() < m_limits.window || m_ended || m_stopping;
        });
    }
    hand(fd);
    return true;
}

void LingeringCloser::stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_started) {
            m_ended = true; // nothing was ever held
            return;
        }
        if (!m_stopping) {
            m_stopping = true;
            m_grace_end = SteadyClock::now() + m_limits.stop_grace;
        }
        m_room.notify_all();
        thread = std::move(m_thread); // one caller joins
    }
    wakeThread();
    if (thread.joinable()) {
        thread.join();
    }
}

size_t LingeringCloser::held() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_held.size();
}

void LingeringCloser::wakeThread() {
    if (m_wake_fd < 0) {
        return;
    }
    const uint64_t one = 1;
    // A full counter still wakes the thread: a failed write needs no retry.
    if (::write(m_wake_fd, &one, sizeof(one)) < 0 && errno != EAGAIN) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] lingering-closer(%d): wake: %s (%d)\n",
                std::strerror(err), err);
    }
}

void LingeringCloser::release(size_t i) {
    const int fd = m_held[i].fd;
    m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(i));
    closeNow(fd);
    m_room.notify_all();
}

bool LingeringCloser::drainPeer(int fd) {
    char sink[4096];
    for (size_t read = 0; read < kDrainPerPass;) {
        const ssize_t n = ::recv(fd, sink, sizeof(sink), MSG_DONTWAIT);
        if (n > 0) {
            read += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

void LingeringCloser::run() {
    std::vector<pollfd> fds;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        const auto now = SteadyClock::now();
        while (m_held.size() > m_limits.max_held) {
            release(0); // invariant 3: the oldest first
        }
        while (!m_held.empty() && m_held.front().until <= now) {
            release(0); // invariant 2
        }
        if (m_stopping && (m_held.empty() || now >= m_grace_end)) {
            break;
        }
        auto until = m_held.empty() ? SteadyClock::time_point::max() : m_held.front().until;
        if (m_stopping) {
            until = std::min(until, m_grace_end);
        }
        int timeout = millisUntil(until, now);
        if (m_wake_fd < 0 && (timeout < 0 || timeout > kSliceWithoutWakeMs)) {
            timeout = kSliceWithoutWakeMs;
        }
        const size_t polled = m_held.size();
        fds.clear();
        fds.push_back({m_wake_fd, POLLIN, 0}); // -1: poll skips it
        for (const Held& h : m_held) {
            fds.push_back({h.fd, POLLIN | POLLRDHUP, 0});
        }

        lock.unlock();
        const int rc = ::poll(fds.data(), fds.size(), timeout);
        if (rc < 0 && errno != EINTR) {
            const int err = errno;
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] lingering-closer(%d): poll: %s (%d)\n",
                    std::strerror(err), err);
            ::poll(nullptr, 0, kSliceWithoutWakeMs); // no busy loop on a lasting failure
        }
        if (rc > 0 && (fds[0].revents & POLLIN) != 0) {
            uint64_t count = 0;
            while (::read(m_wake_fd, &count, sizeof(count)) > 0) {
            }
        }
        lock.lock();

        if (rc <= 0) {
            continue;
        }
        // From the back, so the indices of the entries not yet looked at stay right.
        for (size_t i = polled; i-- > 0;) {
            const short revents = fds[i + 1].revents;
            if (revents == 0) {
                continue;
            }
            if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 || !drainPeer(m_held[i].fd)) {
                release(i);
            }
        }
    }
    while (!m_held.empty()) {
        release(m_held.size() - 1);
    }
    m_ended = true;
}
