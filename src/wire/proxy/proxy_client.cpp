// The proxy client's socket work. Every wait is a poll of one slice (timeout_total / 5
// seconds); a call gives up after its sixth slice without progress, so a silent proxy costs at
// most about twelve seconds per step. Lines are taken from the socket through their "\n" and
// never further (peek, then take exactly), so whatever the target sends right after the
// proxy's answer stays in the socket for the tunnel's user.
#include "wire/proxy/proxy_client.h"

#include "wire/proxy/proxy_auth.h"
#include "wire/proxy/proxy_log.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// A wait loop gives up when its count of empty slices exceeds this, that is on the sixth one.
constexpr int kMaxMisses = 5;

// The length of one wait in milliseconds: a fifth of timeout_total, which is in seconds. A total
// of 10 gives 10 * 1000 / 5 = 2000; zero or a negative total falls back to the same 2000.
int sliceMillis(int timeout_total) {
    int ms = timeout_total > 0 ? timeout_total * 1000 / 5 : 2000;
    return ms > 0 ? ms : 1;
}

// One wait for events on sock: 1 ready (or failed: the next call tells), 0 the slice ran out,
// -1 the wait failed. An interrupted wait counts as a slice that ran out.
int waitOnce(int sock, short events, int ms) {
    pollfd p{};
    p.fd = sock;
    p.events = events;
    int rc = poll(&p, 1, ms);
    if (rc < 0) {
        if (errno == EINTR) {
            // Reported like an empty slice, so a signal uses up one of the caller's tries but does
            // not end the wait.
            return 0;
        }
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Select fail:%s\n", strerror(errno));
        return -1;
    }
    if (rc == 0) {
        return 0;
    }
    // poll reports a descriptor that is not open through revents with a positive count, not
    // through -1, so it needs its own test to count as a failure.
    if (p.revents & POLLNVAL) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): invalid socket %d\n", sock);
        return -1;
    }
    return 1;
}

// Waits for sock to become readable, up to six slices. 0 ready; -1 failed or timed out.
int waitReadable(int sock, int timeout_total, const char* what) {
    for (int misses = 0;;) {
        int rc = waitOnce(sock, POLLIN, sliceMillis(timeout_total));
        if (rc > 0) {
            return 0;
        }
        if (rc < 0) {
            return -1;
        }
        // Empty slices one to five log a warning and wait again; the sixth fails. With 2000 ms
        // slices that is 12 seconds of silence.
        if (++misses > kMaxMisses) {
            PROXY_PRINT_MSG(PROXY_ERR,
                            "[ERROR] proxy_client(%d): %s: Retry maximum times reached\n", what);
            return -1;
        }
        PROXY_PRINT_MSG(PROXY_WARNING, "[WARN] proxy_client(%d): %s timeout\n", what);
    }
}

// Reads up to size bytes once the socket is readable. Count > 0, 0 when the peer closed, -1.
ssize_t readSome(int sock, char* buf, size_t size, int timeout_total, const char* what) {
    for (;;) {
        if (waitReadable(sock, timeout_total, what) != 0) {
            return -1;
        }
        ssize_t n = recv(sock, buf, size, 0);
        // Readiness can be gone by the time recv runs, and the socket is non-blocking, so this
        // goes back to waiting. Each new wait starts its count of empty slices from zero.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        }
        if (n < 0) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): %s: recv failed: %s\n", what,
                            strerror(errno));
            return -1;
        }
        return n;
    }
}

// Reads one line of a chunked body into line (without "\r\n"). 0 or -1.
int readChunkLine(int sock, std::string& line, int timeout_total) {
    char buf[1024];
    // The buffer holds 1023 bytes of line, "\n" included. A longer line comes back as -8 and fails
    // here like a read error.
    int n = MARVProxyClientReadOneLine(sock, buf, sizeof(buf), timeout_total);
    if (n <= 0) {
        return -1;
    }
    line.assign(buf, static_cast<size_t>(n));
    // Strips the line ending whether it is "\r\n" or a bare "\n", so the blank line that ends the
    // trailers becomes an empty string.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return 0;
}

// Reads and drops a chunked body by repeating size line, data, size line until a chunk of size 0,
// then the trailer lines. On 0 the socket stands at the first byte after the body; on -1 its
// position is undefined and the connection cannot be used for another answer.
int skipChunked(int sock, int timeout_total) {
    uint64_t total = 0;
    std::string line;
    for (;;) {
        if (readChunkLine(sock, line, timeout_total) != 0) {
            return -1;
        }
        // "1a;name=value": the size in hex, extensions ignored.
        uint64_t size = 0;
        size_t digits = 0;
        for (char c : line) {
            int v;
            if (c >= '0' && c <= '9') {
                v = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                v = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                v = c - 'A' + 10;
            } else {
                // The first character that is not a hex digit ends the number. For "1a;name=value"
                // the size goes 1, then 1 * 16 + 10 = 26, and ";" stops it; 26 + 2 = 28 bytes are
                // then skipped.
                break;
            }
            // Eight hex digits keep a size within 32 bits, so adding it to total cannot overflow.
            // Leading zeros count as digits too: a nine-digit size is refused whatever its value.
            if (++digits > 8) {
                return -1;
            }
            size = size * 16 + static_cast<uint64_t>(v);
        }
        // Without this test a line with no leading hex digit would leave size at 0 and pass for
        // the final chunk.
        if (digits == 0) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): bad chunk size line\n");
            return -1;
        }
        // The final chunk has no data and no "\r\n" of its own, so it must not reach the skip of
        // size + 2 below; the trailer lines follow at once.
        if (size == 0) {
            break;
        }
        total += size;
        // Tested before the chunk is read, so a huge announced size costs no reading.
        if (total > kProxyMaxSkippedBody) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): chunked body too long\n");
            return -1;
        }
        // The chunk and its "\r\n".
        if (MARVProxyClientClearHttpContentByLength(sock, size + 2, timeout_total) != 0) {
            return -1;
        }
    }
    // Trailer lines up to the empty line.
    for (int lines = 0; lines <= static_cast<int>(kHttpMaxHeaders); ++lines) {
        // The loop reads at most kHttpMaxHeaders + 1 lines, which leaves room for kHttpMaxHeaders
        // trailer fields and the empty line that ends them.
        if (readChunkLine(sock, line, timeout_total) != 0) {
            return -1;
        }
        if (line.empty()) {
            return 0;
        }
    }
    return -1;
}

// Drops a body whose end is marked by the peer closing the connection, so here a close is success
// and not an error. Afterwards no further answer can arrive on this socket. The size limit is
// checked after each read, since no length is known beforehand.
int skipUntilClose(int sock, int timeout_total) {
    char buf[8192];
    uint64_t total = 0;
    for (;;) {
        ssize_t n = readSome(sock, buf, sizeof(buf), timeout_total, "skip body");
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            return 0;
        }
        total += static_cast<uint64_t>(n);
        if (total > kProxyMaxSkippedBody) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): body too long to skip\n");
            return -1;
        }
    }
}

// Guards text that goes into the CONNECT line and the Host header: a blank would split the request
// line, and "\r\n" would start a new header. The bytes are taken as unsigned, so those from 0x80
// up pass instead of comparing as negative numbers below 0x20.
bool holdsUnsafeByte(const std::string& s) {
    for (unsigned char c : s) {
        if (c <= 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

} // namespace

// Resolves the proxy's name and connects within at most six slices. The returned socket is
// non-blocking and belongs to the caller, who ends it with MARVProxyTunnelClose; the failure paths
// after socket() close it here. Only IPv4 is asked for, and only the first address found is tried.
int MARVProxyConnect(const char* proxy, uint16_t port) {
    if (proxy == nullptr || proxy[0] == '\0') {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Bad parameter\n");
        return -1;
    }
    PROXY_PRINT_MSG(PROXY_INFO, "[INFO] proxy_client(%d): Connect to proxy server '%s:%d'\n", proxy,
                    static_cast<int>(port));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int gai = getaddrinfo(proxy, nullptr, &hints, &found);
    if (gai != 0 || found == nullptr) {
        PROXY_PRINT_MSG(PROXY_ERR,
                        "[ERROR] proxy_client(%d): Proxy server could not be resolved.\n");
        if (found != nullptr) {
            freeaddrinfo(found);
        }
        return -1;
    }
    sockaddr_in addr{};
    memcpy(&addr, found->ai_addr, std::min(sizeof(addr), static_cast<size_t>(found->ai_addrlen)));
    freeaddrinfo(found);
    // getaddrinfo was given no service name, so the address it returned carries no port yet.
    addr.sin_port = htons(port);

    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Create proxy socket fail, fd = %d\n",
                        sock);
        return -1;
    }
    // Lets close wait up to one second for data that is still unsent.
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 1;
    int one = 1;
    int fl = fcntl(sock, F_GETFL);
    if (setsockopt(sock, SOL_SOCKET, SO_LINGER, &l, sizeof(l)) != 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Set linger failed\n");
        close(sock);
        return -1;
    }
    // Set before connect, so that connect returns at once and the time limit is kept by poll. The
    // send and receive loops also count on EAGAIN in place of a blocking call.
    if (fl < 0 || fcntl(sock, F_SETFL, fl | O_NONBLOCK) != 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Set non-blocking failed\n");
        close(sock);
        return -1;
    }
    if (setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) != 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Turn on TCP_NODELAY failed:%s\n",
                        strerror(errno));
        close(sock);
        return -1;
    }
    if (connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
        return sock;
    }
    // Both codes mean that the connection attempt goes on in the background. The code then waits
    // for its outcome, because a second connect call would not restart it.
    if (errno != EINPROGRESS && errno != EINTR) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Connect failed:%s\n",
                        strerror(errno));
        close(sock);
        return -1;
    }
    // Counts empty slices only; the first slice that reports an event settles the matter with one
    // return or the other.
    for (int misses = 0; misses <= kMaxMisses;) {
        int rc = waitOnce(sock, POLLOUT, sliceMillis(kProxyTimeoutTotal));
        if (rc < 0) {
            break;
        }
        if (rc == 0) {
            PROXY_PRINT_MSG(PROXY_WARNING, "[WARN] proxy_client(%d): Socket connect timeout\n");
            ++misses;
            continue;
        }
        // A socket becomes writable when the connection fails as well as when it succeeds, so the
        // outcome has to be fetched with SO_ERROR.
        int err = 0;
        socklen_t len = sizeof(err);
        if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
            err = errno;
        }
        if (err == 0) {
            PROXY_PRINT_MSG(PROXY_INFO, "[INFO] proxy_client(%d): Connect success\n");
            return sock;
        }
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Error in connection() %d - %s\n", err,
                        strerror(err));
        close(sock);
        return -1;
    }
    // Reached after six empty slices and also when the wait itself failed.
    PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): connect retry %d times and fail\n",
                    kMaxMisses);
    close(sock);
    return -1;
}

// Ends both directions before the descriptor is released. A negative socket is ignored, so a
// failed result may be passed in.
void MARVProxyTunnelClose(int sock) {
    if (sock < 0) {
        return;
    }
    // ENOTCONN is expected when the peer has already gone or the connection never stood, so it is
    // not logged. The descriptor is closed whatever shutdown returns.
    if (shutdown(sock, SHUT_RDWR) != 0 && errno != ENOTCONN) {
        PROXY_PRINT_MSG(PROXY_WARNING, "[WARN] proxy_client(%d): shutdown error: %s\n",
                        strerror(errno));
    }
    close(sock);
}

// Sends the whole buffer or fails; a length of 0 succeeds without touching the socket. After -1
// part of the data may already be out, so the request cannot simply be repeated on the same
// connection.
int MARVProxyClientPacketSend(int sock, const char* buffer, size_t length, int timeout_total) {
    size_t sent = 0;
    int misses = 0;
    while (sent < length) {
        int rc = waitOnce(sock, POLLOUT, sliceMillis(timeout_total));
        if (rc < 0) {
            return -1;
        }
        if (rc == 0) {
            // misses counts over the whole call; a partial send does not set it back.
            if (++misses > kMaxMisses) {
                PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Timeout, retry %d times\n",
                                misses);
                return -1;
            }
            continue;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise SIGPIPE
        // would by default end the process.
        ssize_t n = send(sock, buffer + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Tx initial auth packet failed\n");
            return -1;
        }
        sent += static_cast<size_t>(n);
        if (sent < length) {
            PROXY_PRINT_MSG(PROXY_INFO,
                            "[INFO] proxy_client(%d): Packet not send complete, continue...\n");
        }
    }
    return 0;
}

// Returns the line's length with its "\n" included, so a success is at least 1. -8 means that the
// buffer filled up before a "\n" came; -1 covers bad arguments, a timeout, a receive error and a
// close in mid-line. Apart from the bad arguments, buf ends in a null byte on each return.
int MARVProxyClientReadOneLine(int sock, char* buf, int size, int timeout_total) {
    if (buf == nullptr || size < 1) {
        return -1;
    }
    // One byte is held back for the terminating null.
    size_t room = static_cast<size_t>(size) - 1;
    size_t got = 0;
    for (;;) {
        // With size 5 there is room for 4 bytes: "abc\n" fits and returns 4, while "abcde\n" fills
        // the room with "abcd" and returns -8. Those four bytes are gone from the socket, so the
        // rest cannot be read as a line of its own.
        if (room == 0) {
            buf[got] = '\0';
            return -8;
        }
        if (waitReadable(sock, timeout_total, "Read http header") != 0) {
            buf[got] = '\0';
            return -1;
        }
        // Only looks at the data, because the newline's place must be known before anything is
        // removed.
        ssize_t n = recv(sock, buf + got, room, MSG_PEEK);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): peek failed,length=%d\n",
                            static_cast<int>(n));
            buf[got] = '\0';
            return -1;
        }
        const void* nl = memchr(buf + got, '\n', static_cast<size_t>(n));
        // If "HTTP/1.1 200 OK\r\nX" is waiting, the newline is at index 16, so 17 bytes are taken
        // and "X" stays queued. Without a newline all peeked bytes are taken; left in place, they
        // would make the next poll report ready at once, again and again.
        size_t take = nl != nullptr
                          ? static_cast<size_t>(static_cast<const char*>(nl) - (buf + got)) + 1
                          : static_cast<size_t>(n);
        ssize_t r;
        do {
            r = recv(sock, buf + got, take, 0);
        } while (r < 0 && errno == EINTR);
        // The peeked bytes are still queued, so recv has to return exactly this many. Any other
        // count would put got and the newline position out of step with the buffer.
        if (r != static_cast<ssize_t>(take)) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): peek failed,length=%d\n",
                            static_cast<int>(r));
            buf[got] = '\0';
            return -1;
        }
        got += take;
        room -= take;
        if (nl != nullptr) {
            buf[got] = '\0';
            return static_cast<int>(got);
        }
    }
}

// Feeds the answer line by line to the parser until it reports the end of the headers. head is
// written on success only, and the body, if there is one, is still in the socket for
// MARVProxyClientSkipHttpBody.
int MARVProxyClientReadHttpAnswer(int sock, HttpAnswerHead& head) {
    HttpAnswerParser parser;
    // Serves the status line as well, so kHttpMaxStatusLine must not grow beyond
    // kHttpMaxHeaderLine.
    std::vector<char> buf(kHttpMaxHeaderLine + 1);
    bool first = true;
    for (;;) {
        int size = static_cast<int>(first ? kHttpMaxStatusLine : kHttpMaxHeaderLine) + 1;
        int n = MARVProxyClientReadOneLine(sock, buf.data(), size, kProxyTimeoutTotal);
        if (n == -8) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): answer line too long\n");
            return kHttpMalformed;
        }
        if (n <= 0) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Get http header error\n");
            return -1;
        }
        // Drops the "\n"; a "\r" before it is left for the parser.
        std::string_view line(buf.data(), static_cast<size_t>(n - 1));
        if (first) {
            PROXY_PRINT_MSG(PROXY_INFO, "[INFO] proxy_client(%d): buf='%.*s'\n",
                            static_cast<int>(line.size()), line.data());
        }
        int rc = parser.feedLine(line);
        if (rc < 0) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): %s\n",
                            first ? "answer without a status code" : "Pasing http header failed");
            return kHttpMalformed;
        }
        first = false;
        if (rc == 1) {
            head = parser.head();
            return 0;
        }
    }
}

// Reads the status line alone. The headers stay in the socket, so this cannot be combined with
// MARVProxyClientReadHttpAnswer on the same answer. -1 means that no line could be read, -5 that
// the line does not parse.
int MARVProxyGetHttpResponseCode(int sock) {
    char buf[kHttpMaxStatusLine];
    int n = MARVProxyClientReadOneLine(sock, buf, sizeof(buf), kProxyTimeoutTotal);
    if (n <= 0) {
        return -1;
    }
    HttpAnswerHead head;
    if (ParseHttpStatusLine(std::string_view(buf, static_cast<size_t>(n - 1)), head) != 0) {
        return -5;
    }
    return head.code;
}

int MARVProxyClientClearHttpContentByLength(int sock, uint64_t length, int timeout_total) {
    char buf[8192];
    while (length > 0) {
        // Never asks for more than what is left, since the bytes behind the body belong to the
        // next answer.
        size_t want = static_cast<size_t>(std::min<uint64_t>(length, sizeof(buf)));
        ssize_t n = readSome(sock, buf, want, timeout_total, "ClearHttpContentByLength");
        // A close before length bytes have arrived is a failure too: the body was cut short.
        if (n <= 0) {
            PROXY_PRINT_MSG(PROXY_ERR,
                            "[ERROR] proxy_client(%d): MARVProxyClientClearHttpContentByLength: "
                            "recv failed\n");
            return -1;
        }
        length -= static_cast<uint64_t>(n);
    }
    return 0;
}

// Removes the body so that the next answer on this connection starts at its status line, which the
// NTLM exchange needs. The cases are tried in order: codes without a body, chunked,
// Content-Length, then reading until the close.
int MARVProxyClientSkipHttpBody(int sock, const HttpAnswerHead& head, int timeout_total) {
    // 1xx, 204 and 304 answers never have a body.
    if (head.code < 200 || head.code == 204 || head.code == 304) {
        return 0;
    }
    // Comes before the length check because in HTTP a chunked transfer coding overrides a
    // Content-Length header.
    if (head.isChunked()) {
        return skipChunked(sock, timeout_total);
    }
    uint64_t length = 0;
    // Negative for a malformed header, 0 when there is none, positive when length has been filled
    // in. An explicit length of 0 therefore ends here and does not fall through to the wait for a
    // close.
    int has_length = head.contentLength(length);
    if (has_length < 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): malformed Content-Length\n");
        return -1;
    }
    if (has_length > 0) {
        if (length > kProxyMaxSkippedBody) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): body too long to skip (%llu)\n",
                            static_cast<unsigned long long>(length));
            return -1;
        }
        return MARVProxyClientClearHttpContentByLength(sock, length, timeout_total);
    }
    if (head.closesConnection()) {
        return skipUntilClose(sock, timeout_total);
    }
    // Neither a length nor a close is announced, so the answer is taken to have no body; waiting
    // for one would run into the timeout.
    return 0;
}

// Builds the complete request in out. auth_line is either empty or whole header lines that each
// end in "\r\n", because what follows it is just the blank line that closes the headers. Returns
// -6 for a missing or refused target and -1 for a request that is too long.
int MARVProxyClientConnectRequest(const PROXY_TARGET_INFO* target, const std::string& auth_line,
                                  std::string& out) {
    if (target == nullptr || target->szTargetAddress.empty()) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Invalid parameter\n");
        return -6;
    }
    if (holdsUnsafeByte(target->szTargetAddress)) {
        PROXY_PRINT_MSG(PROXY_ERR,
                        "[ERROR] proxy_client(%d): target address holds a control character or "
                        "a blank; refused\n");
        return -6;
    }
    // An IPv6 literal needs brackets, or its colons would run into the port's.
    const std::string& host = target->szTargetAddress;
    // "::1" with port 443 becomes "[::1]:443". "[::1]" already has its brackets, and a name or an
    // IPv4 address holds no colon, so both stay as they are.
    bool bare_ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    std::string hostport = (bare_ipv6 ? "[" + host + "]" : host) + ":" +
                           std::to_string(static_cast<int>(target->TargetPort));
    out = "CONNECT " + hostport + " HTTP/1.1\r\nProxy-Connection: Keep-Alive\r\nHost: " + hostport +
          "\r\nContent-Length: 0\r\n" + auth_line + "\r\n";
    if (out.size() > kProxyMaxRequest) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): request too long (%zu bytes)\n",
                        out.size());
        // Leaves no oversized request behind for a caller to send.
        out.clear();
        return -1;
    }
    return 0;
}

// Reads one answer to a CONNECT and decides what it means for the scheme that sent it. Returns 0
// when the tunnel is open, -1 when the answer or its body cannot be read, -2 when NTLM fails, -3
// when a request without credentials or with Basic gets a 407, -5 for other codes, and -6 for bad
// arguments. The socket stays open in each case; closing it is the caller's task.
int MARVProxyClientHandleHttpResponse(int sock, PROXY_AUTH_TYPE type,
                                      const PROXY_TARGET_INFO* target,
                                      MARV_PROXY_AUTH_DATA* credentials,
                                      std::vector<std::string>* offered) {
    if (credentials == nullptr && type != PROXY_NO_AUTH) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Invalid Parameter\n");
        return -6;
    }
    if (target == nullptr || target->szTargetAddress.empty()) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Invalid parameter\n");
        return -6;
    }
    HttpAnswerHead head;
    int rc = MARVProxyClientReadHttpAnswer(sock, head);
    if (rc != 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Get http response code failed, %d\n",
                        rc);
        return -1;
    }
    PROXY_PRINT_MSG(PROXY_INFO, "[INFO] proxy_client(%d): Response code = %d\n", head.code);
    // Must return before the body is skipped: a Content-Length or chunked header here would
    // otherwise make the skip swallow the first bytes of the tunnel.
    if (head.code == 200) {
        // A successful CONNECT answer has no body: what follows is the target's.
        PROXY_PRINT_MSG(PROXY_INFO, "[INFO] proxy_client(%d): Connection establish OK\n");
        return 0;
    }
    // Done before the code is examined, so an unreadable body gives -1 even where the code alone
    // would give -5.
    if (MARVProxyClientSkipHttpBody(sock, head, kProxyTimeoutTotal) != 0) {
        PROXY_PRINT_MSG(PROXY_ERR,
                        "[ERROR] proxy_client(%d): the body of the %d answer could not be "
                        "skipped\n",
                        head.code);
        return -1;
    }
    if (head.code != 407) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Unhandled response code: %d\n",
                        head.code);
        return -5;
    }
    // Filled on a 407 only; after other outcomes the caller's list is as it was.
    if (offered != nullptr) {
        *offered = head.authSchemes();
    }
    switch (type) {
    case PROXY_NO_AUTH:
        PROXY_PRINT_MSG(PROXY_WARNING,
                        "[WARN] proxy_client(%d): Peer proxy server need authentication\n");
        return -3;
    // The credentials went out with the request, so a second 407 is a refusal and there is nothing
    // further to send.
    case PROXY_BASIC_AUTH:
        PROXY_PRINT_MSG(PROXY_ERR,
                        "[ERROR] proxy_client(%d): Basic proxy auth failed, Not support basic "
                        "auth?\n");
        return -3;
    case PROXY_NTLM_AUTH:
    case PROXY_NTLMv2_AUTH:
        // NTLM authenticates the connection, so the answer to a challenge is of use only on the
        // socket that received it.
        if (head.closesConnection()) {
            PROXY_PRINT_MSG(PROXY_ERR,
                            "[ERROR] proxy_client(%d): NTLM auth failed: the proxy closed the "
                            "connection after its challenge\n");
            return -2;
        }
        // For NTLM the 407 is the expected middle step: its headers carry the challenge, and the
        // second phase runs on this same socket. The body had to be skipped first, or it would be
        // read as the start of the next answer.
        if (MARVProxyClientHandleNTLMResponse(sock, target, head.headers, credentials) != 0) {
            PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): NTLM auth failed\n");
            return -2;
        }
        return 0;
    default:
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Unhandled response code: %d\n",
                        head.code);
        return -5;
    }
}

// Asks for the tunnel without credentials. The unused parameter gives it the same signature as the
// other scheme handlers, and each kind of failure is returned as -1.
int MARVProxyClientHandleNoAuth(int sock, MARV_PROXY_AUTH_DATA* /*credentials*/,
                                const PROXY_TARGET_INFO* target) {
    std::string request;
    if (MARVProxyClientConnectRequest(target, std::string(), request) != 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Send proxy connect request failed\n");
        return -1;
    }
    if (MARVProxyClientPacketSend(sock, request.data(), request.size(), kProxyTimeoutTotal) != 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Send failed\n");
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Send proxy connect request failed\n");
        return -1;
    }
    // A null credentials pointer is accepted for PROXY_NO_AUTH alone; the NTLM branch that would
    // use it cannot be reached with this type.
    if (MARVProxyClientHandleHttpResponse(sock, PROXY_NO_AUTH, target, nullptr) != 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Hanlde http response failed\n");
        return -1;
    }
    return 0;
}

// Tries one scheme on a fresh connection. Returns the tunnelled socket, which then belongs to the
// caller, or -6 for bad arguments, -3 for a scheme without a handler, -1 when the proxy cannot be
// reached and -2 when the scheme fails.
int HandleProxyAuthByProto(const PROXY_SERVER_INFO* server, const PROXY_TARGET_INFO* target,
                           const MARV_PROXY_AUTH_DATA* credentials, PROXY_AUTH_TYPE type) {
    if (server == nullptr || target == nullptr || credentials == nullptr ||
        server->szProxyAddress.empty() || target->szTargetAddress.empty()) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Bad parameter\n");
        return -6;
    }
    const MARV_PROXY_AUTH_CONTROL* row = nullptr;
    for (const MARV_PROXY_AUTH_CONTROL& r : AuthControlList) {
        if (r.type == type) {
            row = &r;
        }
    }
    if (row == nullptr || row->auth_cb == nullptr) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): auth not support\n");
        return -3;
    }
    int sock = MARVProxyConnect(server->szProxyAddress.c_str(), server->ProxyPort);
    if (sock < 0) {
        PROXY_PRINT_MSG(PROXY_ERR,
                        "[ERROR] proxy_client(%d): Connect to proxy server phase1 failed\n");
        return -1;
    }
    // The handlers take a pointer they may write through, so they get a copy and the caller's
    // credentials stay unchanged for another attempt.
    MARV_PROXY_AUTH_DATA copy = *credentials;
    if (row->auth_cb(sock, &copy, target) < 0) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): authentication for (%d) fail\n",
                        static_cast<int>(type));
        // The handlers leave the socket open when they fail, so it is closed here.
        MARVProxyTunnelClose(sock);
        return -2;
    }
    return sock;
}

// The entry point: turns the caller's settings into credentials and runs either the automatic
// choice or the one scheme asked for. The caller owns the returned socket.
int MARVProxyTunnelOpen(const PROXY_SERVER_INFO* server, const PROXY_TARGET_INFO* target,
                        const PROXY_AUTH_INFO* auth, PROXY_AUTH_TYPE* chosen) {
    if (server == nullptr || target == nullptr || auth == nullptr ||
        server->szProxyAddress.empty() || target->szTargetAddress.empty()) {
        PROXY_PRINT_MSG(PROXY_ERR, "[ERROR] proxy_client(%d): Bad parameter\n");
        return -6;
    }
    MARV_PROXY_AUTH_DATA credentials;
    credentials.szUserName = auth->szUserName;
    credentials.szUserPasswd = auth->szUserPasswd;
    credentials.szDomainName = auth->szUserDomain;
    credentials.szHostName = auth->szUserHost;
    int sock;
    // Already right for a fixed scheme; the automatic choice replaces it with the scheme that
    // opened the tunnel.
    PROXY_AUTH_TYPE used = auth->AuthType;
    if (auth->AuthType == PROXY_AUTO_AUTH) {
        sock = HandleProxyAnyAuth(server, target, &credentials, &used);
    } else {
        sock = HandleProxyAuthByProto(server, target, &credentials, auth->AuthType);
    }
    if (sock < 0) {
        PROXY_PRINT_MSG(PROXY_ERR,
                        "[ERROR] proxy_client(%d): authentication for (%d) fail,ret = %d\n",
                        static_cast<int>(auth->AuthType), sock);
        // The different failure codes become one -2 here; the exact one appears in the log only.
        // -6 is returned solely by the argument check above.
        return -2;
    }
    // Written on success only, so after a failure the caller's value is unchanged.
    if (chosen != nullptr) {
        *chosen = used;
    }
    PROXY_PRINT_MSG(PROXY_INFO, "[INFO] proxy_client(%d): Connect to proxy server success\n");
    return sock;
}
