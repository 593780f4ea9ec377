// One pass of step(): hand out a request already whole; else poll the listener, the wake
// descriptor and every pending connection; read each readable one (up to the end of its current
// object, within the budget) and judge the deadlines of the rest (invariant 4: reading comes
// first), then accept the connections waiting (a batch at most), reading each at once. The poll
// waits no longer than the nearest deadline. A connection settled during the pass is marked by
// fd -1 and removed at its end, so the poll entries keep following the deque's order.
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
        if (r.fd >= 0) {
            ::close(r.fd);
        }
    }
}

void ControlIntake::dropAll(const char* note) {
    if (note != nullptr && !m_pending.empty()) {
        ORV_LOG(Logger::L_NOTICE, m_tag, "[NOTICE] control_intake(%d): %s\n", note);
    }
    for (Pending& p : m_pending) {
        if (p.fd >= 0) {
            ::close(p.fd);
        }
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
            if (p.fd < 0) {
                continue; // closed while another one was kept (invariant 7)
            }
            if (m_fds[i + 2].revents != 0 && readFrom(p)) {
                continue;
            }
            if (p.deadline <= after) {
                expire(p);
            }
        }
        std::erase_if(m_pending, [](const Pending& p) { return p.fd < 0; });
        if ((m_fds[0].revents & POLLIN) != 0) {
            for (size_t i = 0; i < kAcceptBatch && acceptOne(); ++i) {
            }
            std::erase_if(m_pending, [](const Pending& p) { return p.fd < 0; });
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
    // Invariant 3: kept connections do not count; the oldest of the others goes.
    const size_t unkept = m_pending.size() - keptCount();
    if (unkept >= m_limits.max_pending) {
        ORV_LOG(Logger::L_WARNING, m_tag,
                "[WARNING] control_intake(%d): %zu control connections pending; dropped the "
                "oldest\n",
                unkept);
        const auto oldest = std::find_if(m_pending.begin(), m_pending.end(),
                                         [](const Pending& p) { return p.fd >= 0 && !p.kept; });
        if (oldest != m_pending.end()) {
            ::close(oldest->fd);
            m_pending.erase(oldest);
        }
    }
    m_pending.push_back(Pending{fd,
                                std::chrono::steady_clock::now() + m_limits.deadline,
                                {},
                                ControlRequestScanner(m_limits.max_bytes, m_limits.max_values),
                                false,
                                {}});
    // A sender writes right after connecting: its request is usually there already. A settled
    // connection is removed by the caller.
    (void)readFrom(m_pending.back());
    return true;
}

size_t ControlIntake::keptCount() const {
    return static_cast<size_t>(std::count_if(m_pending.begin(), m_pending.end(),
                                             [](const Pending& p) { return p.fd >= 0 && p.kept; }));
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
            if (p.kept && p.bytes.empty()) {
                // Invariant 4: the next object's time runs from its first byte.
                p.deadline = std::chrono::steady_clock::now() + m_limits.deadline;
            }
            p.bytes.append(m_scratch.data(), static_cast<size_t>(n));
            // Invariant 8: no further than the end of the current object.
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
        if (n == 0 && p.kept && p.bytes.empty()) {
            // Invariant 6: the sender is done between two objects.
            ::close(p.fd);
            p.fd = -1;
            return true;
        }
        // The peer closed (or reset) before its request was whole.
        drop(p, n == 0 ? "the peer closed the connection before its request was whole"
                       : "the connection failed before its request was whole");
        return true;
    }
    return takeWhole(p);
}

bool ControlIntake::takeWhole(Pending& p) {
    using Result = ControlRequestScanner::Result;
    size_t used = 0; // bytes of the objects handed out in this call
    for (;;) {
        // The scanner of the current object sees the bytes from the object's start: the same
        // view before and after the handed-out ones are erased below.
        const std::string_view rest = std::string_view(p.bytes).substr(used);
        switch (p.scanner.scan(rest)) {
        case Result::NEED_MORE:
            if (used > 0) {
                p.bytes.erase(0, used);
                p.deadline = std::chrono::steady_clock::now() +
                             (p.bytes.empty() ? m_limits.idle : m_limits.deadline);
            }
            return false;
        case Result::MALFORMED:
            drop(p, "the request is malformed");
            return true;
        case Result::TOO_LARGE:
            ORV_LOG(Logger::L_ERR, m_tag,
                    "[ERROR] control_intake(%d): control request larger than the receive limit "
                    "of %zu bytes or %zu values; connection dropped\n",
                    m_limits.max_bytes, m_limits.max_values);
            ::close(p.fd);
            p.fd = -1;
            return true;
        case Result::WHOLE:
            break;
        }
        const std::string_view frame = rest.substr(0, p.scanner.frameLength());
        if (!tokenPasses(p.scanner, frame)) {
            ORV_LOG(Logger::L_WARNING, m_tag,
                    "[WARNING] control_intake(%d): dropped a control request without the right "
                    "ipc_token\n");
            ::close(p.fd);
            p.fd = -1;
            return true;
        }
        if (!m_limits.keep) {
            p.bytes.resize(frame.size()); // used is 0: one object per connection
            m_ready.push_back(Ready{p.fd, std::move(p.bytes)});
            p.fd = -1;
            return true;
        }
        m_ready.push_back(Ready{-1, std::string(frame)});
        used += frame.size();
        p.scanner = ControlRequestScanner(m_limits.max_bytes, m_limits.max_values);
        p.last_object = std::chrono::steady_clock::now();
        if (!p.kept) {
            p.kept = true;
            keepWithinCap(p);
        }
    }
}

bool ControlIntake::tokenPasses(const ControlRequestScanner& scanner, std::string_view frame) {
    if (m_token_version != nullptr) {
        const uint64_t version = m_token_version->load();
        if (version != m_seen_version) {
            m_seen_version = version;
            m_token = m_fetch_token();
        }
    }
    // Invariant 2: the token is judged on the raw bytes, before any decoder sees them.
    return m_token.empty() ? m_empty_token == EmptyToken::ACCEPT_ALL
                           : (scanner.token() == ControlRequestScanner::Token::TEXT &&
                              ipcTokenEquals(m_token, scanner.tokenText(frame)));
}

void ControlIntake::keepWithinCap(const Pending& p) {
    if (keptCount() <= m_limits.max_kept) {
        return;
    }
    Pending* quietest = nullptr;
    for (Pending& other : m_pending) {
        if (&other != &p && other.fd >= 0 && other.kept &&
            (quietest == nullptr || other.last_object < quietest->last_object)) {
            quietest = &other;
        }
    }
    if (quietest == nullptr) {
        return;
    }
    ORV_LOG(Logger::L_WARNING, m_tag,
            "[WARNING] control_intake(%d): more than %zu connections kept; closed the one quiet "
            "the longest\n",
            m_limits.max_kept);
    ::close(quietest->fd);
    quietest->fd = -1;
}

void ControlIntake::expire(Pending& p) {
    if (p.kept && p.bytes.empty()) {
        // Invariant 6: quiet for Limits::idle. Its sender connects again when it has more.
        ORV_LOG(Logger::L_INFO, m_tag,
                "[INFO] control_intake(%d): closed a connection quiet for %lld seconds\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::seconds>(m_limits.idle).count()));
        ::close(p.fd);
        p.fd = -1;
        return;
    }
    drop(p, nullptr);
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
    p.fd = -1;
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
