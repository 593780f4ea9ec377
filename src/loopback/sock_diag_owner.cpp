// Each thread keeps one netlink socket for its lookups (a loopback port's serving thread asks
// once per accepted connection; making and closing a netlink socket each time cost more than the
// lookup). Every query carries its own sequence number, and replies with another one (left over
// from a query that gave up waiting) are skipped; a socket that fails is closed and made anew.
#include "loopback/sock_diag_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// The kernel answers an exact lookup at once; this bounds a wait that should never happen.
constexpr timeval kReplyWait{1, 0};
// Replies read at most for one query (its own comes first unless stale ones wait before it).
constexpr int kMaxReplies = 8;

// The calling thread's netlink socket, closed when the thread ends.
class DiagSocket {
public:
    DiagSocket() = default;
    ~DiagSocket() { reset(); }
    DiagSocket(const DiagSocket&) = delete;
    DiagSocket& operator=(const DiagSocket&) = delete;

    // The socket, opened on first use; -1 when it cannot be made.
    int get() {
        if (m_fd < 0) {
            m_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
            if (m_fd >= 0 &&
                ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &kReplyWait, sizeof(kReplyWait)) != 0) {
                reset();
            }
        }
        return m_fd;
    }
    void reset() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    uint32_t nextSequence() { return ++m_sequence; }

private:
    int m_fd = -1;
    uint32_t m_sequence = 0;
};

thread_local DiagSocket t_diag;

} // namespace

long socketOwnerFromDiag(const sockaddr_storage& local, const sockaddr_storage& remote) {
    if (local.ss_family != AF_INET || remote.ss_family != AF_INET) {
        return -1;
    }
    const auto& l = reinterpret_cast<const sockaddr_in&>(local);
    const auto& r = reinterpret_cast<const sockaddr_in&>(remote);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof(query);
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST; // one socket, not a dump
    query.header.nlmsg_seq = t_diag.nextSequence();
    query.request.sdiag_family = AF_INET;
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = ~0u;
    // Ports and addresses travel in network order, as the socket addresses hold them.
    query.request.id.idiag_sport = l.sin_port;
    query.request.id.idiag_dport = r.sin_port;
    query.request.id.idiag_src[0] = l.sin_addr.s_addr;
    query.request.id.idiag_dst[0] = r.sin_addr.s_addr;
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const int fd = t_diag.get();
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &query, sizeof(query), 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof(kernel)) != static_cast<ssize_t>(sizeof(query))) {
        t_diag.reset();
        return -1;
    }
    alignas(nlmsghdr) char reply[8192];
    for (int replies = 0; replies < kMaxReplies; ++replies) {
        ssize_t n;
        do {
            n = ::recv(fd, reply, sizeof(reply), 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            t_diag.reset(); // a late reply must not meet the next query
            return -1;
        }
        // One answer: the socket's record, or an error (ENOENT: no such socket).
        int left = static_cast<int>(n);
        for (auto* h = reinterpret_cast<const nlmsghdr*>(reply); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != query.header.nlmsg_seq) {
                break; // an earlier query's answer
            }
            if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                return static_cast<long>(static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_uid);
            }
            return -1; // NLMSG_ERROR, NLMSG_DONE or a record too short: no owner known
        }
    }
    t_diag.reset();
    return -1;
}
