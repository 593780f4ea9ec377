// One pass of step(): hand out a request already whole; else poll the listener, the wake
// descriptor and every pending connection; read each readable one (all it has, up to the
// budget) and judge the deadlines of the rest (invariant 4: reading comes first), then accept
// the connections waiting (a batch at most), reading each at once. The poll waits no longer
// than the nearest deadline.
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
// Connections accepted at most per step, so that pending ones are read between batches.
constexpr size_t kAcceptBatch = 16;

int pollMillis(std::chrono::steady_clock::duration d) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms < 0 ? 0 : (ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms));
}

} // namespace

ControlIntake::ControlIntake(IPCListener& listener, ustring token, Limits limits, uid_t owner,
                             EmptyToken empty_token, const char* component)
    : m_listener(listener), m_limits(limits), m_owner(owner), m_empty_token(empty_token),
      m_tag(component), m_token(std::move(token)), m_scratch(kReadChunk) {}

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
        m_fds.clear();
        m_fds.push_back({m_listener.getFd(), POLLIN, 0});
        m_fds.push_back({m_listener.wakeFd(), POLLIN, 0}); // -1: poll skips it
        for (const Pending& p : m_pending) {
            m_fds.push_back({p.fd, POLLIN, 0});
        }
        const int rc = ::poll(m_fds.data(), m_fds.size(), pollMillis(until - now));
        if (rc < 0 && errno != EINTR) {
            const int err = errno;
            ORV_LOG(Logger::L_ERR, m_tag, "[ERROR] control_intake(%d): poll: %s (%d)\n",
                    std::strerror(err), err);
        }
        if (rc < 0) {
            return Step::WOKEN; // interrupted: the caller looks at its flags again
        }
        if ((m_fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            return Step::WOKEN;
        }
        // Readable pending connections (the poll entries follow the deque's order), then,
        // invariant 4, what is still not whole after reading is judged against its deadline.
        // A settled connection is marked by fd -1 (handed out or closed) and removed after.
        const auto after = std::chrono::steady_clock::now();
        for (size_t i = 0; i < m_pending.size(); ++i) {
            Pending& p = m_pending[i];
            if (m_fds[i + 2].revents != 0 && readFrom(p)) {
                p.fd = -1;
            } else if (p.deadline <= after) {
                drop(p, nullptr);
                p.fd = -1;
            }
        }
        std::erase_if(m_pending, [](const Pending& p) { return p.fd < 0; });
        if ((m_fds[0].revents & POLLIN) != 0) {
            for (size_t i = 0; i < kAcceptBatch && acceptOne(); ++i) {
            }
        }
    }
    if (m_ready.empty()) {
        return Step::NOTHING;
    }
    ready = std::move(m_ready.front());
    m_ready.pop_front();
    return Step::READY;
}

bool ControlIntake::acceptOne() {
    sockaddr_storage peer{};
    const int fd = m_listener.accept(&peer);
    if (fd < 0) {
        if (errno != ECONNABORTED && errno != EAGAIN && errno != EWOULDBLOCK) {
            ORV_LOG(Logger::L_ERR, m_tag, "[ERROR] control_intake(%d): accept fail.\n");
        }
        return errno == ECONNABORTED; // another may be waiting behind a peer that gave up
    }
    if (!m_ours_known) {
        socklen_t len = sizeof(m_ours);
        m_ours_known =
            ::getsockname(m_listener.getFd(), reinterpret_cast<sockaddr*>(&m_ours), &len) == 0;
    }
    // Invariant 1: before anything is read.
    const long owner = m_ours_known ? peerOwnerUid(fd, peer, m_ours) : peerOwnerUid(fd);
    if (owner < 0 || static_cast<uid_t>(owner) != m_owner) {
        ::close(fd);
        noteForeign();
        return true;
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
    // A sender writes right after connecting: its request is usually there already.
    if (readFrom(m_pending.back())) {
        m_pending.pop_back();
    }
    return true;
}

bool ControlIntake::readFrom(Pending& p) {
    using Result = ControlRequestScanner::Result;
    for (;;) {
        const size_t room = m_limits.max_bytes - std::min(p.bytes.size(), m_limits.max_bytes);
        if (room == 0) {
            break; // the scanner judges a full budget below
        }
        const ssize_t n =
            ::recv(p.fd, m_scratch.data(), std::min(room, m_scratch.size()), MSG_DONTWAIT);
        if (n > 0) {
            p.bytes.append(m_scratch.data(), static_cast<size_t>(n));
            if (p.scanner.scan(p.bytes) != Result::NEED_MORE) {
                break;
            }
            continue;
        }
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
    if (m_token_version != nullptr) {
        const uint64_t version = m_token_version->load();
        if (version != m_seen_version) {
            m_seen_version = version;
            m_token = m_fetch_token();
        }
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
    p.bytes.resize(frame.size());
    m_ready.push_back(Ready{p.fd, std::move(p.bytes)});
    return true;
}

void ControlIntake::followToken(const std::atomic<uint64_t>* version,
                                std::function<ustring()> fetch) {
    m_fetch_token = std::move(fetch);
    m_token_version = version;
    m_seen_version = version->load();
    m_token = m_fetch_token();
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
