// The kernel prints each address as the 32-bit words of its network-order bytes, each word as
// the host reads it ("%08X"), then ':' and the port in host order ("%04X"); IPv6 addresses are
// four such words. We format the two ends the same way and compare text, case-insensitively.
// The owner is the eighth column of a row.
#include "loopback/peer_owner.h"

#include "loopback/sock_diag_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <strings.h>

namespace {

// A row's column text is at most 32 hex digits, ':' and 4 more.
constexpr size_t kAddressText = 48;

std::string wordText(uint32_t word) {
    char text[9];
    std::snprintf(text, sizeof(text), "%08X", word);
    return text;
}

std::string portText(uint16_t network_port) {
    char text[6];
    std::snprintf(text, sizeof(text), ":%04X", ntohs(network_port));
    return text;
}

// The text of an end in a tcp table (IPv4) and in a tcp6 table (IPv6, or IPv4 mapped); empty
// when the family has no form in that table.
std::string endText(const sockaddr_storage& end, bool v6_table) {
    if (end.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(end);
        const uint32_t word = in.sin_addr.s_addr;
        if (!v6_table) {
            return wordText(word) + portText(in.sin_port);
        }
        uint32_t mapped_marker = 0;
        const unsigned char marker_bytes[4] = {0, 0, 0xFF, 0xFF};
        std::memcpy(&mapped_marker, marker_bytes, sizeof(mapped_marker));
        return wordText(0) + wordText(0) + wordText(mapped_marker) + wordText(word) +
               portText(in.sin_port);
    }
    if (end.ss_family == AF_INET6 && v6_table) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(end);
        std::string text;
        for (int i = 0; i < 4; ++i) {
            uint32_t word = 0;
            std::memcpy(&word, in6.sin6_addr.s6_addr + 4 * i, sizeof(word));
            text += wordText(word);
        }
        return text + portText(in6.sin6_port);
    }
    return {};
}

// Null: the kernel's tables. Read by every accept, on whatever thread serves a port.
std::atomic<PeerOwnerLookup> g_lookup{nullptr};

long ownerFromFile(const char* path, const sockaddr_storage& local,
                   const sockaddr_storage& remote) {
    std::ifstream table(path);
    if (!table) {
        return -1;
    }
    return socketOwnerFromTable(table, local, remote);
}

} // namespace

long socketOwnerFromTable(std::istream& table, const sockaddr_storage& local,
                          const sockaddr_storage& remote) {
    const std::string local_v4 = endText(local, false);
    const std::string remote_v4 = endText(remote, false);
    const std::string local_v6 = endText(local, true);
    const std::string remote_v6 = endText(remote, true);
    std::string line;
    while (std::getline(table, line)) {
        char row_local[kAddressText + 1] = {};
        char row_remote[kAddressText + 1] = {};
        unsigned long uid = 0;
        // sl: local remote st tx:rx tr:when retrnsmt uid ...
        if (std::sscanf(line.c_str(),
                        " %*u: %48[0-9A-Fa-f:] %48[0-9A-Fa-f:] %*x %*x:%*x %*x:%*x %*x %lu",
                        row_local, row_remote, &uid) != 3) {
            continue; // the heading line, or a row we cannot read
        }
        const bool v4_match = !local_v4.empty() && strcasecmp(row_local, local_v4.c_str()) == 0 &&
                              strcasecmp(row_remote, remote_v4.c_str()) == 0;
        const bool v6_match = !local_v6.empty() && strcasecmp(row_local, local_v6.c_str()) == 0 &&
                              strcasecmp(row_remote, remote_v6.c_str()) == 0;
        if (v4_match || v6_match) {
            return static_cast<long>(uid);
        }
    }
    return -1;
}

PeerOwnerLookup setPeerOwnerLookup(PeerOwnerLookup lookup) {
    return g_lookup.exchange(lookup);
}

long peerOwnerUid(int sock) {
    if (const PeerOwnerLookup lookup = g_lookup.load(); lookup != nullptr) {
        return lookup(sock);
    }
    sockaddr_storage ours{};
    socklen_t ours_len = sizeof(ours);
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&ours), &ours_len) != 0) {
        return -1;
    }
    sockaddr_storage peer{};
    if (ours.ss_family != AF_UNIX) {
        socklen_t peer_len = sizeof(peer);
        if (::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) {
            return -1;
        }
    }
    return peerOwnerUid(sock, peer, ours);
}

long peerOwnerUid(int sock, const sockaddr_storage& peer, const sockaddr_storage& ours) {
    if (const PeerOwnerLookup lookup = g_lookup.load(); lookup != nullptr) {
        return lookup(sock);
    }
    if (ours.ss_family == AF_UNIX) {
        ucred cred{};
        socklen_t len = sizeof(cred);
        if (::getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
            return -1;
        }
        return static_cast<long>(cred.uid);
    }
    // The peer's socket: its local end is the peer's address, its remote end is ours. One
    // exact lookup first; the tables in /proc, which list every socket, when it cannot answer.
    if (const long owner = socketOwnerFromDiag(peer, ours); owner >= 0) {
        return owner;
    }
    const long v4 = ownerFromFile("/proc/net/tcp", peer, ours);
    if (v4 >= 0) {
        return v4;
    }
    return ownerFromFile("/proc/net/tcp6", peer, ours);
}
