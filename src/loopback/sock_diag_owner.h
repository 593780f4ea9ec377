// socketOwnerFromDiag: the owner of one TCP socket asked of the kernel's socket-diagnostics
// interface (netlink), by its exact pair of ends: one lookup, whatever the number of sockets
// on the system, where reading /proc/net/tcp walks every one of them.
// A free function; each thread keeps one netlink socket for its lookups (closed when the
// thread ends). Thread-safe.
#pragma once

#include <sys/socket.h>

// The user id owning the IPv4 TCP socket whose local end is `local` and whose remote end is
// `remote`, or -1 when there is no such socket, the pair is not IPv4, or the interface cannot
// be used (the caller then falls back to the tables in /proc). A socket in TIME-WAIT has no
// owner left and reads as 0, as it does in /proc.
[[nodiscard]] long socketOwnerFromDiag(const sockaddr_storage& local,
                                       const sockaddr_storage& remote);
