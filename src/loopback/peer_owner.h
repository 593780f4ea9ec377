// Peer ownership of a local control connection: which user id owns the socket at the other end.
// Free functions without state; the socket is the caller's.
// Thread-safe (each call reads the kernel's tables afresh).
//
// Loopback TCP carries no identity, but the kernel records the owner of every socket: the row of
// the peer's socket in /proc/net/tcp (or /proc/net/tcp6, for a socket of the IPv6 family
// connected to an IPv4-mapped address) has our listening address as its remote end and the
// peer's address as its local end, and names the owner's user id. A Unix-domain peer is asked
// directly (SO_PEERCRED).
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <istream>

// The user id that owns the socket at the other end of sock (a connected TCP socket on the
// loopback interface, or a Unix-domain socket), or -1 when it cannot be found out (no such row:
// the peer is gone, or the table cannot be read). Callers treat -1 as "not ours".
[[nodiscard]] long peerOwnerUid(int sock);
// The same for a socket whose two ends the caller already knows: `peer` as accept gave it and
// `ours`, the address the socket was accepted on (of a Unix-domain listener only the family
// counts). Spares asking the kernel for them once per connection.
[[nodiscard]] long peerOwnerUid(int sock, const sockaddr_storage& peer,
                                const sockaddr_storage& ours);

// What peerOwnerUid asks: by default the kernel as described above. Tests put in a lookup of
// their own to play a peer whose owner cannot be found out, or another user's peer; null puts
// the kernel back. Returns the lookup replaced (null for the kernel's).
using PeerOwnerLookup = long (*)(int sock);
PeerOwnerLookup setPeerOwnerLookup(PeerOwnerLookup lookup);

// The owner column of the row in table (the /proc/net/tcp or /proc/net/tcp6 form, heading line
// included) whose local end is `local` and whose remote end is `remote`, or -1 when no row
// matches. An IPv4 pair also matches its IPv4-mapped form in a tcp6 table.
[[nodiscard]] long socketOwnerFromTable(std::istream& table, const sockaddr_storage& local,
                                        const sockaddr_storage& remote);
