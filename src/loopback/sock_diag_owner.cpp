#include "loopback/sock_diag_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The kernel answers an exact lookup at once; this bounds a wait that should never happen.
constexpr timeval kReplyWait{1, 0};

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

    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        return -1;
    }
    long owner = -1;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    alignas(nlmsghdr) char reply[8192];
    ssize_t n = -1;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kReplyWait, sizeof(kReplyWait)) == 0 &&
        ::sendto(fd, &query, sizeof(query), 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof(kernel)) == static_cast<ssize_t>(sizeof(query))) {
        do {
            n = ::recv(fd, reply, sizeof(reply), 0);
        } while (n < 0 && errno == EINTR);
    }
    ::close(fd);
    if (n <= 0) {
        return -1;
    }
    // One answer: the socket's record, or an error (ENOENT: no such socket).
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<const nlmsghdr*>(reply); NLMSG_OK(h, left);
         h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            owner = static_cast<long>(msg->idiag_uid);
            break;
        }
        if (h->nlmsg_type == NLMSG_ERROR || h->nlmsg_type == NLMSG_DONE) {
            break;
        }
    }
    return owner;
}
