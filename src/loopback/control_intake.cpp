// One pass of step(): hand out a request already whole; else poll the listener, the wake
// descriptor and every pending connection; read each readable one (all it has, up to the
// budget), then accept one new connection, then judge deadlines (invariant 4: reading comes
// first). The poll waits no longer than the nearest deadline.
#include "loopback/control_intake.h"

#include "core/logger.h"
#include "loopback/ipc_token.h"
#include "loopback/peer_owner.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Other users' connections are counted, and a line about them logged at most this often, so
// that they cannot fill the log.
constexpr std::chrono::seconds kForeignNoteInterval{60};
constexpr size_t kReadChunk = 16384;

int pollMillis(std::chrono::steady_clock::duration d) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms < 0 ? 0 : (ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms));
}

} // namespace

ControlIntake::ControlIntake(IPCListener& listener, ustring token, Limits limits, uid_t owner,
                             EmptyToken empty_token, const char* component)
    : m_listener(listener), m_limits(limits), m_owner(owner), m_empty_token(empty_token),
      m_tag(component), m_token(std::move(token)) {}

ControlIntake::~ControlIntake() {
    dropAll(nullptr);
    for (Ready& r : m_ready) {
        ::close(r.fd);
    }
}

void ControlIntake::dropAll(const char* note) {
    if (note != nullptr && !m_pending.empty()) {
        ORV_LOG(Logger::L_NOTICE, m_tag, "[NOTICE] control_intake(%d): %s\n", note);
    }
    for (Pending& p : m_pending) {
        ::close(p.fd);
    }
    m_pending.clear();
}

ControlIntake::Step ControlIntake::step(std::chrono::milliseconds wait, Ready& ready) {
    if (m_ready.empty()) {
        const auto now = std::chrono::steady_clock::now();
        auto until = now + wait;
        for (const Pending& p : m_pending) {
            until = std::min(until, p.deadline);
        }
        std::vector<pollfd> fds;
        fds.reserve(m_pending.size() + 2);
        fds.push_back({m_listener.getFd(), POLLIN, 0});
        fds.push_back({m_listener.wakeFd(), POLLIN, 0}); // -1: poll skips it
        for (const Pending& p : m_pending) {
            fds.push_back({p.fd, POLLIN, 0});
        }
        const int rc = ::poll(fds.data(), fds.size(), pollMillis(until - now));
        if (rc < 0 && errno != EINTR) {
            const int err = errno;
            ORV_LOG(Logger::L_ERR, m_tag, "[ERROR] control_intake(%d): poll: %s (%d)\n",
                    std::strerror(err), err);
        }
        if (rc < 0) {
            return Step::WOKEN; // interrupted: the caller looks at its flags again
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            return Step::WOKEN;
        }
        // Readable pending connections: the poll entries follow the deque's order; settled
        // ones are marked and removed afterwards, so the indices stay right.
        std::vector<bool> settled(m_pending.size(), false);
        for (size_t i = 0; i < m_pending.size(); ++i) {
            if (fds[i + 2].revents != 0) {
                settled[i] = readFrom(m_pending[i]);
            }
        }
        // Invariant 4: what is still not whole after reading is judged against its deadline.
        const auto after = std::chrono::steady_clock::now();
        for (size_t i = 0; i < m_pending.size(); ++i) {
            if (!settled[i] && m_pending[i].deadline <= after) {
                drop(m_pending[i], nullptr);
                settled[i] = true;
            }
        }
        std::deque<Pending> kept;
        for (size_t i = 0; i < m_pending.size(); ++i) {
            if (!settled[i]) {
                kept.push_back(std::move(m_pending[i]));
            }
        }
        m_pending.swap(kept);
        if ((fds[0].revents & POLLIN) != 0) {
            acceptOne();
        }
    }
    if (m_ready.empty()) {
        return Step::NOTHING;
    }
    ready = std::move(m_ready.front());
    m_ready.pop_front();
    return Step::READY;
}

void ControlIntake::acceptOne() {
    const int fd = m_listener.accept();
    if (fd < 0) {
        if (errno != ECONNABORTED && errno != EAGAIN && errno != EWOULDBLOCK) {
            ORV_LOG(Logger::L_ERR, m_tag, "[ERROR] control_intake(%d): accept fail.\n");
        }
        return;
    }
    // Invariant 1: before anything is read.
    const long owner = peerOwnerUid(fd);
    if (owner < 0 || static_cast<uid_t>(owner) != m_owner) {
        ::close(fd);
        noteForeign();
        return;
    }
    // Invariant 3.
    if (m_pending.size() >= m_limits.max_pending) {
        ORV_LOG(Logger::L_WARNING, m_tag,
                "[WARNING] control_intake(%d): %zu control connections pending; dropped the "
                "oldest\n",
                m_pending.size());
        ::close(m_pending.front().fd);
        m_pending.pop_front();
    }
    m_pending.push_back(Pending{fd,
                                std::chrono::steady_clock::now() + m_limits.deadline,
                                {},
                                ControlRequestScanner(m_limits.max_bytes, m_limits.max_values)});
}

bool ControlIntake::readFrom(Pending& p) {
    using Result = ControlRequestScanner::Result;
    for (;;) {
        const size_t room = m_limits.max_bytes - std::min(p.bytes.size(), m_limits.max_bytes);
        if (room == 0) {
            break; // the scanner judges a full budget below
        }
        const size_t old_size = p.bytes.size();
        p.bytes.resize(old_size + std::min(room, kReadChunk));
        const ssize_t n =
            ::recv(p.fd, p.bytes.data() + old_size, p.bytes.size() - old_size, MSG_DONTWAIT);
        if (n > 0) {
            p.bytes.resize(old_size + static_cast<size_t>(n));
            if (p.scanner.scan(p.bytes) != Result::NEED_MORE) {
                break;
            }
            continue;
        }
        p.bytes.resize(old_size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return false; // all there is for now
        }
        // The peer closed (or reset) before its request was whole.
        drop(p, n == 0 ? "the peer closed the connection before its request was whole"
                       : "the connection failed before its request was whole");
        return true;
    }

    switch (p.scanner.scan(p.bytes)) {
    case Result::NEED_MORE:
        return false;
    case Result::MALFORMED:
        drop(p, "the request is malformed");
        return true;
    case Result::TOO_LARGE:
        ORV_LOG(Logger::L_ERR, m_tag,
                "[ERROR] control_intake(%d): control request larger than the receive limit of "
                "%zu bytes or %zu values; connection dropped\n",
                m_limits.max_bytes, m_limits.max_values);
        ::close(p.fd);
        return true;
    case Result::WHOLE:
        break;
    }
    // Invariant 2: the token is judged on the raw bytes, before any decoder sees them.
    const std::string_view frame = std::string_view(p.bytes).substr(0, p.scanner.frameLength());
    const bool accepted =
        m_token.empty() ? m_empty_token == EmptyToken::ACCEPT_ALL
                        : (p.scanner.token() == ControlRequestScanner::Token::TEXT &&
                           ipcTokenEquals(m_token, p.scanner.tokenText(frame)));
    if (!accepted) {
        ORV_LOG(Logger::L_WARNING, m_tag,
                "[WARNING] control_intake(%d): dropped a control request without the right "
                "ipc_token\n");
        ::close(p.fd);
        return true;
    }
    m_ready.push_back(Ready{p.fd, std::string(frame)});
    return true;
}

void ControlIntake::drop(Pending& p, const char* why) {
    if (why != nullptr) {
        ORV_LOG(Logger::L_ERR, m_tag,
                "[ERROR] control_intake(%d): Failed to recieve message from channel: %s; "
                "connection dropped\n",
                why);
    } else {
        ORV_LOG(Logger::L_WARNING, m_tag,
                "[WARNING] control_intake(%d): control request not complete within %lld "
                "seconds; connection dropped\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::seconds>(m_limits.deadline).count()));
    }
    ::close(p.fd);
}

void ControlIntake::noteForeign() {
    ++m_foreign_unlogged;
    const auto now = std::chrono::steady_clock::now();
    if (m_foreign_noted && now - *m_foreign_noted < kForeignNoteInterval) {
        return;
    }
    ORV_LOG(Logger::L_WARNING, m_tag,
            "[WARNING] control_intake(%d): closed %zu control connection(s) of other users\n",
            m_foreign_unlogged);
    m_foreign_unlogged = 0;
    m_foreign_noted = now;
}
