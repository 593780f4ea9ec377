// Plain channel operations: the wait slice on a socket and the plain CHANNEL_OPS set (one
// receive, one send, descriptor access, close) over a heap-held socket descriptor.
// Stateless functions; the context (int*) is owned by the channel that holds it.
// Called by the one thread that uses the channel; the abort flag may be set by any thread.
#pragma once

#include "wire/channel.h"

#include <sys/time.h>

#include <cstddef>

// One wait slice on fd for the poll events in events (POLLIN, POLLOUT). Returns 0 with the
// received events in *revents, ERR_INT when the abort flag is set (looked at before the wait and
// again after an interrupted one), ERR_TIMEOUT when the slice ran out, ERR_SYS when the wait
// failed. poll, not select, so descriptors above 1024 are safe.
[[nodiscard]] int PollWithTimeout(CH_SOCK_T fd, short events, short* revents, timeval slice,
                                  int* flag);

// The plain set. context is an int* holding the socket descriptor.
// One receive of at most len bytes: count > 0; ERR_INVAL (len 0); ERR_IO (no socket, peer
// closed, receive failed); ERR_INT; ERR_TIMEOUT; ERR_SYS.
[[nodiscard]] int ReadFd(void* context, char* buf, size_t len, timeval slice, int* flag);
// One send of at most len bytes (never raises SIGPIPE): count > 0 or the codes of ReadFd.
[[nodiscard]] int WriteFd(void* context, const char* buf, size_t len, timeval slice, int* flag);
// The descriptor, -1 for a null context.
CH_SOCK_T plain_get_fd(void* context);
// Shuts the socket down both ways, closes it and frees the holder (null: nothing).
void plain_close(void* context);
// True for a null context or a descriptor of -1.
bool plain_is_invalid(void* context);
// True when the socket holds an end of stream or a connection error (a reset, a time-out); a
// peek, so nothing is taken. A null context counts as ended.
bool plain_peer_ended(void* context);

// The plain operation set with a null context.
CHANNEL_OPS PlainChannelOps();
