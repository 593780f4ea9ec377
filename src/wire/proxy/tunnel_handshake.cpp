// Reading the answer: decrypted bytes are looked at (SSL_peek) and taken only through the next
// "\n", and nothing is read after the empty line. The TLS library reads no further ahead than
// the record it needs, so the relay's raw bytes that follow its last record stay in the socket.
#include "wire/proxy/tunnel_handshake.h"

#include "wire/proxy/tunnel_token.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

const char* const kDefaultRelayHostName = "relay.orvanta.net";

namespace {

// Applies to the finished request, headers and token included, and earlier to the host:port text
// alone.
constexpr size_t kMaxRequest = 1023;
// Counts the newline too: a line of 1023 bytes ending in one is accepted, while 1023 bytes without
// one end as TooLong.
constexpr size_t kMaxLine = 1023;
// The empty line has to be among these 64, so a relay that keeps sending header lines cannot keep
// the loop going without end.
constexpr int kMaxAnswerLines = 64;

std::mutex g_host_lock;
std::string g_host = kDefaultRelayHostName; // guarded by g_host_lock

using Clock = std::chrono::steady_clock;

// The TLS library writes with write(), which raises SIGPIPE when the relay has gone: block it
// for the call and swallow one that the call raised.
class PipeSignalBlock {
public:
    // Looks for a pending SIGPIPE before blocking: one that was already waiting did not come from
    // this write and must be left in place.
    PipeSignalBlock() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        m_was_pending = sigismember(&pending, SIGPIPE) == 1;
        m_blocked = pthread_sigmask(SIG_BLOCK, &m_set, &m_old) == 0;
    }
    ~PipeSignalBlock() {
        // If blocking failed, m_old holds no mask that could be restored.
        if (!m_blocked) {
            return;
        }
        sigset_t pending;
        sigemptyset(&pending);
        // Takes the signal only if it turned up during the call. The zero time-out keeps
        // sigtimedwait from sleeping, and it has to run before the old mask returns, or the
        // pending SIGPIPE would be delivered at that moment.
        if (!m_was_pending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec zero{0, 0};
            while (sigtimedwait(&m_set, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    // A copy would restore the signal mask a second time.
    PipeSignalBlock(const PipeSignalBlock&) = delete;
    PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

private:
    sigset_t m_set;
    sigset_t m_old;
    bool m_was_pending = false;
    bool m_blocked = false;
};

// Slices and the silence limit of one handshake.
struct Waits {
    int slice_ms;
    uint32_t limit;
};

// Converts the slice to milliseconds for poll: 2 s and 500000 us give 2500. Results below 1 become
// 1, because poll returns at once on 0 and waits without end on a negative value.
Waits makeWaits(int slice_sec, int slice_usec, uint32_t limit) {
    long long ms = static_cast<long long>(slice_sec) * 1000 + slice_usec / 1000;
    if (ms <= 0) {
        ms = 1;
    }
    return Waits{static_cast<int>(ms > INT_MAX ? INT_MAX : ms), limit};
}

// Waits for events on the TLS connection's socket. 0 ready; -1 failed; -2 silent past the limit
// (measured from since).
int waitSocket(SSL* ssl, short events, const Waits& w, Clock::time_point since) {
    int fd = SSL_get_fd(ssl);
    if (fd < 0) {
        return -1;
    }
    for (;;) {
        pollfd p{};
        p.fd = fd;
        p.events = events;
        int rc = poll(&p, 1, w.slice_ms);
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        // POLLERR and POLLHUP count as ready, which leaves it to the TLS call that follows to find
        // out what happened.
        if (rc < 0 || (rc > 0 && (p.revents & POLLNVAL))) {
            return -1;
        }
        if (rc > 0) {
            return 0;
        }
        // Tested only after an empty slice, so a wait can overrun the limit: with 2 s slices and a
        // limit of 5, polls end at 2, 4 and 6 s, and the third gives up.
        if (w.limit == 0 || Clock::now() - since >= std::chrono::seconds(w.limit)) {
            return -2;
        }
    }
}

// Finds 0x01 to 0x20 and 0x7f. The bytes are read as unsigned because, where char is signed, those
// from 0x80 up would be negative and be rejected too.
bool holdsUnsafeByte(const char* s) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p != 0; ++p) {
        if (*p <= 0x20 || *p == 0x7f) {
            return true;
        }
    }
    return false;
}

enum class LineEnd { Line, Closed, Silent, Failed, TooLong };

// Takes one answer line (through its "\n") into line.
LineEnd readLine(SSL* ssl, std::string& line, const Waits& w) {
    line.clear();
    char buf[kMaxLine];
    Clock::time_point since = Clock::now();
    while (line.size() < kMaxLine) {
        // Bytes that TLS has already decrypted are invisible to poll, so waiting while some are
        // pending could stall on data that is already here.
        if (SSL_pending(ssl) <= 0) {
            int rc = waitSocket(ssl, POLLIN, w, since);
            if (rc == -2) {
                return LineEnd::Silent;
            }
            if (rc < 0) {
                return LineEnd::Failed;
            }
        }
        // Never asks for more than the line may still take, which keeps both buf and line within
        // kMaxLine.
        int room = static_cast<int>(kMaxLine - line.size());
        // SSL_get_error consults the thread's error queue, so leftovers from an earlier call would
        // distort its verdict; the ERR_peek_error tests below depend on this as well.
        ERR_clear_error();
        int n = SSL_peek(ssl, buf, room);
        if (n <= 0) {
            int err = SSL_get_error(ssl, n);
            // Leaves since unchanged: an incomplete record is not progress and does not extend the
            // silence limit.
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
                continue;
            }
            // A relay that closes without a close notification shows as an unexpected end of
            // file; it is a closed connection all the same.
            unsigned long reason = ERR_GET_REASON(ERR_peek_error());
            if (err == SSL_ERROR_ZERO_RETURN ||
                (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) ||
                (err == SSL_ERROR_SSL && reason == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
                ERR_clear_error();
                return LineEnd::Closed;
            }
            ERR_clear_error();
            return LineEnd::Failed;
        }
        const void* nl = memchr(buf, '\n', static_cast<size_t>(n));
        // Counts the newline in: for "OK\r\nX" it sits at index 3, so take is 4 and "X" stays in
        // the connection for the next read.
        int take = nl != nullptr ? static_cast<int>(static_cast<const char*>(nl) - buf) + 1 : n;
        int r = SSL_read(ssl, buf, take);
        // The same bytes were just peeked, so anything but a full read means that the connection's
        // state is no longer as expected.
        if (r != take) {
            return LineEnd::Failed;
        }
        line.append(buf, static_cast<size_t>(take));
        // Each piece restarts the clock, so the limit bounds the gap between pieces and not the
        // time for a whole line.
        since = Clock::now();
        if (nl != nullptr) {
            return LineEnd::Line;
        }
    }
    return LineEnd::TooLong;
}

// "X-Target-Status: <number>" (name in any case). True with status set.
bool parseStatus(const std::string& line, int& status) {
    static const char kName[] = "X-Target-Status";
    const size_t n = sizeof(kName) - 1;
    if (line.size() <= n || strncasecmp(line.c_str(), kName, n) != 0) {
        return false;
    }
    size_t at = n;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
        ++at;
    }
    // Only blanks may come between name and colon, so a longer name such as "X-Target-Status2" is
    // not mistaken for this one.
    if (at >= line.size() || line[at] != ':') {
        return false;
    }
    ++at;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
        ++at;
    }
    bool negative = at < line.size() && line[at] == '-';
    if (negative) {
        ++at;
    }
    long value = 0;
    size_t digits = 0;
    // Nine digits at most keep the value at or below 999999999, which fits an int with either
    // sign. Text after the number is not examined: "402 failed" gives 402.
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && digits < 9) {
        value = value * 10 + (line[at] - '0');
        ++at;
        ++digits;
    }
    // Without this, a header with no number would read as status 0, which means success.
    if (digits == 0) {
        return false;
    }
    status = static_cast<int>(negative ? -value : value);
    return true;
}

} // namespace

void SetRelayHostName(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_host_lock);
    g_host = name;
}

std::string GetRelayHostName() {
    // The copy is made under the lock, so a later SetRelayHostName cannot change the string a
    // caller is using.
    std::lock_guard<std::mutex> lock(g_host_lock);
    return g_host;
}

// Checks the target, encrypts "host:port", encodes the token as Base64 and sets it into the
// headers. out is cleared first and again if the result is too long, so a failure leaves it empty.
int MARVTunnelClientRequest(const char* target_host, int target_port, std::string& out) {
    out.clear();
    // The host goes unescaped into a header line, where a "\r\n" inside it would start a header of
    // its own.
    if (target_host == nullptr || target_host[0] == '\0' || holdsUnsafeByte(target_host) ||
        target_port < 0 || target_port > 65535) {
        return MARVTUNNEL_CLIENT_BAD_REQUEST;
    }
    std::string plain = std::string(target_host) + ":" + std::to_string(target_port);
    if (plain.size() > kMaxRequest) {
        return MARVTUNNEL_CLIENT_BAD_REQUEST;
    }
    std::vector<unsigned char> token(MARVCryptoEncryptLength(plain.size()));
    int token_length = MARVCryptoEncrypt(token.data(), token.size(), plain.data(), plain.size());
    if (token_length <= 0) {
        return MARVTUNNEL_CLIENT_BAD_REQUEST;
    }
    // Base64 makes 4 characters of 3 bytes, and the spare 8 cover the padded last group that the
    // division drops: a 50-byte token gets 16 * 4 + 8 = 72 and needs 68.
    std::vector<char> text(static_cast<size_t>(token_length) / 3 * 4 + 8);
    size_t text_length = MARVCryptoBase64Encode(text.data(), text.size(), token.data(),
                                                static_cast<size_t>(token_length));
    if (text_length == 0) {
        return MARVTUNNEL_CLIENT_BAD_REQUEST;
    }
    std::string host = GetRelayHostName();
    // SetRelayHostName stores any string, so the name is checked here, where it enters the
    // request.
    if (host.empty() || holdsUnsafeByte(host.c_str())) {
        return MARVTUNNEL_CLIENT_BAD_REQUEST;
    }
    out = "GET /marv-tunnel HTTP/1.1\r\nHost: " + host +
          "\r\nUpgrade: MarvessaTunnel\r\nX-Target-Host: " + target_host +
          "\r\nX-Target-Port: " + std::to_string(target_port) +
          "\r\nX-AuthToken: " + std::string(text.data(), text_length) + "\r\n\r\n";
    if (out.size() > kMaxRequest) {
        out.clear();
        return MARVTUNNEL_CLIENT_BAD_REQUEST;
    }
    return 0;
}

int MARVTunnelNonBlockingWrite(SSL* ssl, const char* buffer, size_t length, int slice_sec,
                               int slice_usec, uint32_t limit) {
    if (ssl == nullptr || (buffer == nullptr && length > 0) || length > INT_MAX) {
        return MARVTUNNEL_CLIENT_SEND_FAILED;
    }
    Waits w = makeWaits(slice_sec, slice_usec, limit);
    Clock::time_point since = Clock::now();
    size_t sent = 0;
    // TLS may have to read before it can go on writing, so the event to wait for follows the
    // result of the last SSL_write.
    short events = POLLOUT;
    while (sent < length) {
        int rc = waitSocket(ssl, events, w, since);
        if (rc == -2) {
            return MARVTUNNEL_CLIENT_SEND_TIMEOUT;
        }
        if (rc < 0) {
            return MARVTUNNEL_CLIENT_SEND_FAILED;
        }
        int n;
        {
            PipeSignalBlock block;
            ERR_clear_error();
            // sent moves only on success, so a retry passes the same pointer and length, as
            // OpenSSL requires after WANT_READ or WANT_WRITE.
            n = SSL_write(ssl, buffer + sent, static_cast<int>(length - sent));
        }
        if (n > 0) {
            sent += static_cast<size_t>(n);
            since = Clock::now();
            events = POLLOUT;
            continue;
        }
        int err = SSL_get_error(ssl, n);
        if (err == SSL_ERROR_WANT_WRITE) {
            events = POLLOUT;
        } else if (err == SSL_ERROR_WANT_READ) {
            events = POLLIN;
        } else {
            return MARVTUNNEL_CLIENT_SEND_FAILED;
        }
    }
    return 0;
}

int MARVTunnelClientHandshake(SSL* ssl, const char* target_host, int target_port, int slice_sec,
                              int slice_usec, uint32_t limit) {
    if (ssl == nullptr) {
        return MARVTUNNEL_CLIENT_BAD_REQUEST;
    }
    std::string request;
    int rc = MARVTunnelClientRequest(target_host, target_port, request);
    if (rc != 0) {
        return rc;
    }
    rc = MARVTunnelNonBlockingWrite(ssl, request.data(), request.size(), slice_sec, slice_usec,
                                    limit);
    if (rc != 0) {
        return rc;
    }
    Waits w = makeWaits(slice_sec, slice_usec, limit);
    bool have_status = false;
    int status = 0;
    std::string line;
    for (int lines = 0; lines < kMaxAnswerLines; ++lines) {
        LineEnd end = readLine(ssl, line, w);
        // LineEnd::Line guarantees at least the newline, so line[0] exists.
        if (end == LineEnd::Line && (line[0] == '\n' || line[0] == '\r')) {
            // The empty line: the answer is complete.
            return have_status ? status : MARVTUNNEL_CLIENT_NO_STATUS;
        }
        if (end == LineEnd::Line) {
            int value = 0;
            if (parseStatus(line, value)) {
                // When the header is repeated, the last readable value wins.
                have_status = true;
                status = value;
            }
            continue;
        }
        // The answer stopped early. A refusal already received still tells why; success needs
        // the whole answer, or the rest of it would be taken for the target's bytes.
        if (have_status && status != 0) {
            return status;
        }
        // A close after status 0 does not match here and ends as READ_FAILED, since the empty line
        // never came.
        if (end == LineEnd::Closed && !have_status) {
            return MARVTUNNEL_CLIENT_NO_STATUS;
        }
        return MARVTUNNEL_CLIENT_READ_FAILED;
    }
    // Reached after 64 lines without an empty one. A refusal is still reported, but 0 is not,
    // because part of the answer may still be unread.
    return have_status && status != 0 ? status : MARVTUNNEL_CLIENT_READ_FAILED;
}
