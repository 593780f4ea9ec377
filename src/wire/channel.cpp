/*
 * Moves bytes over a stream socket through two rings of one fixed capacity, one for queued writes
 * and one for read-ahead, while a swappable table of plain or TLS operations does the socket work.
 * An Open overload connects or adopts a socket and stores it as the table's context; on a closed
 * channel Read and Write return ERR_IO. Write may only queue, so a caller that waits for an answer
 * must call FlushWrite first; SendFile, Close and Release flush by themselves. The transfer loops
 * wait in short slices and look at the abort flag, the deadline and the idle limit between them.
 * Rings and context belong to one channel and take no lock here; only the static TLS paths are
 * shared, under a mutex.
 */
#include "wire/channel.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "wire/channel_plain_ops.h"
#include "wire/ssl_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

const ustring kTag("channel_debug");

// Reads of at least this many bytes (when the ring is empty) go straight into the caller's
// buffer: the ring would only add a copy, and the read-ahead it gives matters for small reads.
constexpr size_t kDirectReadMin = 32768;
// Writes of at least this many bytes into an empty write ring are offered to the socket at once
// (plain mode only: a TLS write that must be retried needs the same bytes again).
constexpr size_t kDirectWriteMin = 32768;

using Clock = std::chrono::steady_clock;

// The idle clock of one transfer loop: the limit counts from the last progress.
class IdleClock {
public:
    explicit IdleClock(uint32_t limit) : m_limit(limit), m_last(Clock::now()) {}
    // Called after bytes have moved, so a slow but steady transfer does not expire, however long
    // it takes as a whole.
    void progress() { m_last = Clock::now(); }
    // A limit of 0 means no idle limit. The steady clock keeps a change of the system time from
    // ending or prolonging a wait.
    bool expired() const {
        return m_limit != 0 && Clock::now() - m_last >= std::chrono::seconds(m_limit);
    }

private:
    uint32_t m_limit;
    Clock::time_point m_last;
};

// Each message leaves in one FlushWrite, but a ring that wraps sends it in two pieces; without
// this the second, small piece would wait for the peer's delayed acknowledgement. Not a TCP
// socket (Unix-domain): nothing to do.
void setNoDelay(CH_SOCK_T sock) {
    int one = 1;
    // A failure is only logged: the connection still works without the option, just with more
    // delay.
    if (setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) != 0 && errno != EOPNOTSUPP) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] channel(%d): setsockopt(TCP_NODELAY): %s\n",
                strerror(errno));
    }
}

} // namespace

std::mutex Channel::m_paths_lock;
std::string Channel::m_cert_path;
std::string Channel::m_key_path;
ustring Channel::m_ca_path;

// A capacity of 0 is raised to 1, since the ring arithmetic and the buffers need at least one
// byte. The same capacity bounds each ring and the largest block a single Write accepts. Waits
// start with one-second slices and an idle limit of 60 seconds.
Channel::Channel(size_t cap)
    : m_ops(PlainChannelOps()), w_buf(new char[cap > 0 ? cap : 1]),
      r_buf(new char[cap > 0 ? cap : 1]), capacity(cap > 0 ? cap : 1), m_timeout{1, 0},
      channel_timeout(60), flag(nullptr), m_isSSL(false), m_is_allowing_untrust(false) {}

// May block: Close first tries to send what is still queued, for as long as the idle limit and the
// deadline allow.
Channel::~Channel() {
    Channel::Close();
}

void Channel::resetRings() {
    ClearRead();
    ClearWrite();
}

// Connects to a Unix-domain socket. The connect itself is blocking and is bound by neither the
// idle limit nor the deadline; non-blocking mode is set only afterwards. On every failure after
// the socket was made it is closed here, and the channel stays closed.
int Channel::Open(const char* path) {
    if (path == nullptr) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): Open: no socket path\n");
        return ERR_INVAL;
    }
    if (!IsClosed()) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] channel(%d): Open: Channel already opened [%d]\n", getFd());
        return ERR_INVAL;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A longer path would be cut and could name another socket: refuse it.
    if (strlen(path) >= sizeof(addr.sun_path)) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] channel(%d): Open: socket path too long (%zu bytes, at most %zu): %s\n",
                strlen(path), sizeof(addr.sun_path) - 1, path);
        return ERR_INVAL;
    }
    // The terminator is not copied: addr was zeroed and the path is shorter than sun_path, so a
    // zero byte always follows it.
    memcpy(addr.sun_path, path, strlen(path));
    CH_SOCK_T sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] channel(%d): Channel: Can not open socket. %s\n", strerror(errno));
        return ERR_SYS;
    }
    int rc;
    do {
        // A signal can interrupt the blocking connect; that is no failure of the server, so it is
        // tried again.
        rc = connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] channel(%d): Channel: Can not connect to server at '%s'. %s\n", path,
                strerror(errno));
        close(sock);
        return ERR_IO;
    }
    if (SetNonBlock(sock) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] channel(%d): Channel: Can not open socket. %s\n",
                "non-blocking mode failed");
        close(sock);
        return ERR_SYS;
    }
    resetRings();
    // The descriptor lives in a heap-held int because the operations take an untyped context
    // pointer. Release depends on this form to get the descriptor back, so each Open must store it
    // the same way.
    m_ops.context = new int(sock);
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] channel(%d): Channel: opening socket %d\n", sock);
    return ERR_OK;
}

// Adopts a connected descriptor. On failure it is not closed here and stays the caller's, though
// its linger or non-blocking setting may already have changed. With nonblock false the
// descriptor's options are left exactly as they are.
int Channel::Open(CH_SOCK_T fd, bool nonblock) {
    if (!IsClosed()) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] channel(%d): Open: Channel already opened [%d]\n", getFd());
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): Open: %s\n", strerror(EINVAL));
        return ERR_INVAL;
    }
    if (fd < 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): Open: invalid socket %d\n", fd);
        return ERR_INVAL;
    }
    if (nonblock) {
        if (SetLinger(fd, 1) != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] channel(%d): Open: SetLinger to socket [%d] failed, %s\n", fd,
                    strerror(errno));
            return ERR_SYS;
        }
        if (SetNonBlock(fd) != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] channel(%d): Open: SetNonBlock to socket [%d] failed, %s\n", fd,
                    strerror(errno));
            return ERR_SYS;
        }
        setNoDelay(fd);
    }
    // Bytes left from an earlier connection must not be delivered to, or read from, the new one.
    resetRings();
    m_ops.context = new int(fd);
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] channel(%d): Channel: opening socket %d\n", fd);
    return ERR_OK;
}

// Connects over TCP to a dotted IPv4 address; host names are not resolved. Non-blocking mode has
// to be set before the connect, or the connect could wait past the limits that ConnectWithTimeout
// applies.
int Channel::Open(const char* ip, int port) {
    if (ip == nullptr || port < 0 || port > 65535) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): Open: invalid address %s:%d\n",
                ip ? ip : "(null)", port);
        return ERR_INVAL;
    }
    if (!IsClosed()) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] channel(%d): Open: Channel already opened [%d]\n", getFd());
        return ERR_INVAL;
    }
    CH_SOCK_T sock = CreateSock();
    if (sock < 0) {
        return ERR_IO;
    }
    if (SetLinger(sock, 1) != 0 || SetNonBlock(sock) != 0) {
        close(sock);
        return ERR_SYS;
    }
    setNoDelay(sock);
    int rc = ConnectWithTimeout(sock, ip, port);
    // A timeout, an abort, a bad address and a refused connection all reach the caller as ERR_IO;
    // only the log tells them apart.
    if (rc < 0) {
        close(sock);
        return ERR_IO;
    }
    resetRings();
    m_ops.context = new int(sock);
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] channel(%d): Channel: opening socket %d\n", sock);
    return ERR_OK;
}

// Sends what is queued, then closes the context with the operations that are still in force, and
// only then goes back to the plain table. The order matters: a TLS context has to be closed by the
// TLS operations. Calling it on a closed channel does no harm, and the channel can be opened again
// afterwards.
void Channel::Close() {
    if (!IsClosed()) {
        int rc = FlushWrite(0);
        if (rc < 0) {
            ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): FlushWrite: %s\n",
                    GetErrorString(rc));
            // The unsent bytes are given up: the socket is about to go, and nothing could deliver
            // them later.
            resetRings();
        }
    }
    if (m_ops.context != nullptr) {
        m_ops.close(m_ops.context);
        m_ops.context = nullptr;
    }
    m_isSSL = false;
    m_ahead.reset();
    SwitchChannelOp(1);
}

// Gives the descriptor to the caller without closing it. It works in plain mode only, as a TLS
// session cannot be handed over as a bare descriptor. If the queued bytes cannot be sent, the
// connection is closed and -1 returned, so the caller never gets a stream with a gap in it. Bytes
// read ahead but not yet taken are dropped with the rings and are lost to the descriptor's next
// user.
CH_SOCK_T Channel::Release() {
    if (IsClosed() || m_isSSL) {
        return -1;
    }
    const int rc = FlushWrite(0);
    if (rc < 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): Release: FlushWrite: %s\n",
                GetErrorString(rc));
        Close();
        return -1;
    }
    // The plain context is the heap-held descriptor made by Open: only the holder goes.
    int* holder = static_cast<int*>(m_ops.context);
    const CH_SOCK_T fd = *holder;
    delete holder;
    m_ops.context = nullptr;
    resetRings();
    m_ahead.reset();
    return fd;
}

// Sets the idle limit, which counts afresh in each transfer loop and from each progress; 0 turns
// it off. It does not bound the length of a whole transfer: SetDeadline does that.
void Channel::SetTimeout(uint32_t seconds) {
    channel_timeout = seconds;
}

// Keeps the pointer, not the value: the int must outlive its use by the channel. Setting it from
// outside makes a running loop return ERR_INT at its next look.
void Channel::SetFlag(int* f) {
    flag = f;
}

// Sets a fixed point in time that holds over any number of calls until ClearDeadline, whether or
// not bytes keep moving.
void Channel::SetDeadline(Clock::time_point when) {
    m_deadline = when;
    m_has_deadline = true;
}

void Channel::ClearDeadline() {
    m_has_deadline = false;
}

// Works out how long the next wait may last: base, or the time left when that is shorter. With a
// base of 1 s and 250 ms left the slice is {0, 250000}; with 2.5 s left it is the full second.
// False means that the deadline has passed and the caller must stop; a null deadline leaves base
// unchanged.
bool Channel::nextSlice(timeval& slice, timeval base, const Clock::time_point* deadline,
                        const char* caller) {
    if (deadline == nullptr) {
        slice = base;
        return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(*deadline - Clock::now());
    if (left.count() <= 0) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] channel(%d): %s: the deadline has passed\n",
                caller);
        return false;
    }
    const long long base_us = static_cast<long long>(base.tv_sec) * 1000000 + base.tv_usec;
    // At least one millisecond: a zero wait would only spin until the deadline.
    const long long us = std::max<long long>(1000, std::min<long long>(base_us, left.count()));
    slice.tv_sec = static_cast<time_t>(us / 1000000);
    slice.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return true;
}

namespace {

// Reads n bytes (at most 8) as one big-endian number; the target is left alone on failure.
int readBigEndian(Channel& ch, size_t n, uint64_t& out) {
    // Unsigned bytes, so that a value of 0x80 or more is not sign-extended when it is merged into
    // the number.
    unsigned char b[8];
    int rc = ch.Read(reinterpret_cast<char*>(b), n);
    // Bytes that arrived before the failure are already consumed, so repeating the call would not
    // start at the number's first byte again.
    if (rc < 0) {
        return rc;
    }
    uint64_t r = 0;
    for (size_t i = 0; i < n; ++i) {
        // Each step moves the earlier bytes up by eight bits: the bytes 01 02 give 1, then 1 * 256
        // + 2 = 258.
        r = (r << 8) | b[i];
    }
    out = r;
    return ERR_OK;
}

} // namespace

int Channel::ReadByte(uint8_t* v) {
    uint64_t r = 0;
    int rc = readBigEndian(*this, 1, r);
    if (rc == ERR_OK) {
        *v = static_cast<uint8_t>(r);
    }
    return rc;
}

int Channel::ReadInt16(uint16_t* v) {
    uint64_t r = 0;
    int rc = readBigEndian(*this, 2, r);
    if (rc == ERR_OK) {
        *v = static_cast<uint16_t>(r);
    }
    return rc;
}

int Channel::ReadInt32(uint32_t* v) {
    uint64_t r = 0;
    int rc = readBigEndian(*this, 4, r);
    if (rc == ERR_OK) {
        *v = static_cast<uint32_t>(r);
    }
    return rc;
}

int Channel::ReadInt64(uint64_t* v) {
    return readBigEndian(*this, 8, *v);
}

int Channel::WriteByte(uint8_t v) {
    char b = static_cast<char>(v);
    return Write(&b, 1);
}

// Highest byte first, whatever the host's byte order: 0x1234 leaves as 12 34, which ReadInt16 puts
// together again.
int Channel::WriteInt16(uint16_t v) {
    char b[2] = {static_cast<char>(v >> 8), static_cast<char>(v)};
    return Write(b, 2);
}

int Channel::WriteInt32(uint32_t v) {
    char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                 static_cast<char>(v)};
    return Write(b, 4);
}

int Channel::WriteInt64(uint64_t v) {
    char b[8];
    // Fills from the end: the lowest byte goes to b[7], then the value moves down by eight bits
    // for the next one.
    for (int i = 7; i >= 0; --i) {
        b[i] = static_cast<char>(v);
        v >>= 8;
    }
    return Write(b, 8);
}

// For callers that do not need to know how many bytes came before a failure.
int Channel::Read(char* buf, size_t len) {
    size_t total = 0;
    return Read(buf, len, total);
}

// Copies up to n buffered bytes out and never waits; an empty ring gives 0. The bytes may wrap:
// with capacity 100, r_head 90 and 30 bytes wanted and held, 10 come from offset 90 and 20 from
// offset 0, and r_head ends at 20.
size_t Channel::takeFromReadRing(char* dst, size_t n) {
    n = std::min(n, r_size);
    size_t first = std::min(n, capacity - r_head);
    memcpy(dst, r_buf.get() + r_head, first);
    if (n > first) {
        memcpy(dst + first, r_buf.get(), n - first);
    }
    r_head += n;
    if (r_head >= capacity) {
        r_head -= capacity;
    }
    r_size -= n;
    if (r_size == 0) {
        // Starting an empty ring at offset 0 gives the next socket read the longest unbroken
        // space.
        r_head = 0;
    }
    return n;
}

// Reads straight into the caller's buffer. It must be called with an empty read ring, or newer
// bytes would overtake the buffered ones. The count in got holds on failure too.
int Channel::receiveDirect(char* dst, size_t len, size_t& got) {
    got = 0;
    IdleClock idle(channel_timeout);
    while (got < len) {
        if (abortFlagIsSet(flag)) {
            return ERR_INT;
        }
        timeval slice{};
        if (!nextSlice(slice, m_timeout, deadline(), "Read")) {
            return ERR_TIMEOUT;
        }
        int n = m_ops.read(m_ops.context, dst + got, len - got, slice, flag);
        // An expired slice is not yet a failure: the loop goes round to look at the flag and the
        // deadline until the idle limit is reached.
        if (n == ERR_TIMEOUT) {
            if (idle.expired()) {
                ORV_LOG(Logger::L_DEBUG, kTag,
                        "[DEBUG] channel(%d): ReadMore: Channel timeout for %u seconed\n",
                        channel_timeout);
                return ERR_TIMEOUT;
            }
            continue;
        }
        if (n < 0) {
            return n;
        }
        got += static_cast<size_t>(n);
        idle.progress();
    }
    return ERR_OK;
}

// Succeeds only with all len bytes. On a failure after the closed check, total says how many bytes
// at the start of buf are valid; they have left the channel and will not come again.
int Channel::Read(char* buf, size_t len, size_t& total) {
    if (IsClosed()) {
        return ERR_IO;
    }
    total = takeFromReadRing(buf, len);
    while (total < len) {
        // The ring is empty here.
        size_t remaining = len - total;
        // The smaller of the two limits decides, so a request that would fill the ring or more
        // never gets to ReadMore, which refuses what does not fit. With a capacity of 4096, 5000
        // missing bytes are read directly, while 100 go through the ring.
        if (remaining >= std::min(capacity, kDirectReadMin)) {
            size_t got = 0;
            int rc = receiveDirect(buf + total, remaining, got);
            total += got;
            if (rc < 0) {
                return rc;
            }
            continue;
        }
        int rc = ReadMore(static_cast<int>(remaining));
        // On failure whatever did arrive is handed over, so it is never delivered twice.
        total += takeFromReadRing(buf + total, remaining);
        if (rc < 0) {
            return rc;
        }
    }
    return ERR_OK;
}

// Success means that the bytes were accepted, not that they have left. The block must fit the ring
// as a whole; when flushing to make room fails, nothing of this block has been queued.
int Channel::Write(const char* buf, size_t len) {
    if (IsClosed()) {
        return ERR_IO;
    }
    if (len > capacity) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] channel(%d): Write: Exceed maximum data block size\n");
        return ERR_INVAL;
    }
    if (w_size + len > capacity) {
        // Asks only for the space that is missing. With capacity 100, 80 bytes queued and a block
        // of 50, at least 30 must leave; then 50 + 50 just fits.
        int rc = FlushWrite(static_cast<int>(w_size + len - capacity));
        if (rc < 0) {
            ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): Write: FlushWrite failed\n");
            return rc;
        }
    }
    if (w_size == 0 && len >= kDirectWriteMin && !m_isSSL) {
        // Nothing is queued before these bytes, so they may leave at once: one attempt that
        // never waits (a zero slice) spares the copy; what the socket does not take is queued.
        int n = m_ops.write(m_ops.context, buf, len, timeval{0, 0}, nullptr);
        // A result of zero or below is no failure here: the whole block goes to the ring and a
        // later flush tries again. If 30000 of 40000 bytes were taken, the last 10000 are queued.
        if (n > 0) {
            buf += n;
            len -= static_cast<size_t>(n);
        }
        if (len == 0) {
            return ERR_OK;
        }
    }
    // The first free place follows the queued bytes and may itself have wrapped; the copy below is
    // split in two when it would run past the buffer's end.
    size_t pos = w_head + w_size;
    if (pos >= capacity) {
        pos -= capacity;
    }
    size_t first = std::min(len, capacity - pos);
    memcpy(w_buf.get() + pos, buf, first);
    if (len > first) {
        memcpy(w_buf.get(), buf + first, len - first);
    }
    w_size += len;
    return ERR_OK;
}

void Channel::ClearRead() {
    r_head = 0;
    r_size = 0;
}

void Channel::ClearWrite() {
    w_head = 0;
    w_size = 0;
}

// True only when the bytes can bypass both rings and any encryption: the plain operations must be
// in place, checked by their function pointers.
bool Channel::CanSendFile() const {
    if (m_isSSL || IsClosed() || m_ops.write != WriteFd || m_ops.get_fd != plain_get_fd) {
        return false;
    }
    struct sigaction pipe_action {};
    // Unlike send, sendfile has no flag to suppress SIGPIPE, so a peer that has closed could end
    // the process unless the signal is ignored.
    return ::sigaction(SIGPIPE, nullptr, &pipe_action) == 0 && pipe_action.sa_handler == SIG_IGN;
}

// Lets the kernel copy file bytes to the socket. The file's own position is neither used nor
// moved, since sendfile advances the local offset instead. ERR_OK with sent below len means that
// the file was shorter than asked; on failure sent still tells how much of it went out.
int Channel::SendFile(int file_fd, uint64_t offset, size_t len, size_t& sent) {
    sent = 0;
    if (!CanSendFile()) {
        return ERR_INVAL;
    }
    int rc = FlushWrite(0); // the bytes queued before the file's go first
    if (rc < 0) {
        return rc;
    }
    const CH_SOCK_T sock = m_ops.get_fd(m_ops.context);
    IdleClock idle(channel_timeout);
    off_t at = static_cast<off_t>(offset);
    while (sent < len) {
        if (abortFlagIsSet(flag)) {
            return ERR_INT;
        }
        const ssize_t n = ::sendfile(sock, file_fd, &at, len - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            idle.progress();
            continue;
        }
        if (n == 0) {
            break; // the file ended: the caller tells its peer's stream is short
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            const int err = errno;
            // Only before the first file byte may the caller fall back to another way of sending.
            // The queue is flushed by then, so the fallback can start at the same offset without a
            // gap or repetition.
            if (sent == 0 && (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP)) {
                return ERR_INVAL; // a file the kernel cannot send from: nothing left
            }
            ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): SendFile: %s\n",
                    strerror(err));
            return ERR_IO;
        }
        timeval slice{};
        if (!nextSlice(slice, m_timeout, deadline(), "SendFile")) {
            return ERR_TIMEOUT;
        }
        short rev = 0;
        // The socket's buffer is full: wait until it takes bytes again, but no longer than one
        // slice, so that the flag and the limits are still noticed.
        rc = PollWithTimeout(sock, POLLOUT, &rev, slice, flag);
        if (rc == ERR_TIMEOUT) {
            if (idle.expired()) {
                ORV_LOG(Logger::L_WARNING, kTag,
                        "[WARNING] channel(%d): SendFile: Channel timeout for %u seconds\n",
                        channel_timeout);
                return ERR_TIMEOUT;
            }
            continue;
        }
        if (rc < 0) {
            return rc;
        }
        if (rev & (POLLNVAL | POLLERR | POLLHUP)) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] channel(%d): SendFile: the connection failed\n");
            return ERR_IO;
        }
    }
    return ERR_OK;
}

// Sends at least want bytes from the front of the write ring; 0 means all of them, and a negative
// value does nothing. After a failure the unsent bytes stay queued in order, so a later call
// continues where this one stopped.
int Channel::FlushWrite(int want) {
    if (want < 0) {
        return ERR_OK;
    }
    size_t need = want == 0 ? w_size : std::min(static_cast<size_t>(want), w_size);
    if (need < 1) {
        return ERR_OK;
    }
    IdleClock idle(channel_timeout);
    size_t sent = 0;
    while (sent < need) {
        if (abortFlagIsSet(flag)) {
            return ERR_INT;
        }
        // Only an unbroken piece can be written at once. With capacity 100, w_head 70 and 50 bytes
        // queued, 30 go first and the other 20 from offset 0. The piece may exceed what is still
        // needed, which only empties the ring sooner.
        size_t chunk = std::min(w_size, capacity - w_head);
        timeval slice{};
        if (!nextSlice(slice, m_timeout, deadline(), "FlushWrite")) {
            return ERR_TIMEOUT;
        }
        int n = m_ops.write(m_ops.context, w_buf.get() + w_head, chunk, slice, flag);
        if (n == ERR_TIMEOUT) {
            if (idle.expired()) {
                ORV_LOG(Logger::L_WARNING, kTag,
                        "[WARNING] channel(%d): FlushWrite: Channel timeout for %u seconds\n",
                        channel_timeout);
                return ERR_TIMEOUT;
            }
            continue;
        }
        if (n < 0) {
            return n;
        }
        w_head += static_cast<size_t>(n);
        w_size -= static_cast<size_t>(n);
        if (w_head >= capacity || w_size == 0) {
            w_head = 0;
        }
        sent += static_cast<size_t>(n);
        idle.progress();
    }
    return ERR_OK;
}

// A closed channel gives ERR_OK with an empty address and port 0, so success alone does not prove
// that there is a peer. A peer that is not IPv4, such as a Unix-domain one, gives ERR_INT with
// both cleared; when getpeername fails, both keep their old values.
int Channel::GetPeerInfo(std::string& ip, int& port) const {
    if (IsClosed()) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] channel(%d): GetPeerInfo: Attempting to get info of an uninitialized "
                "channel\n");
        ip.clear();
        port = 0;
        return ERR_OK;
    }
    sockaddr_storage ss{};
    socklen_t sl = sizeof(ss);
    if (getpeername(getFd(), reinterpret_cast<sockaddr*>(&ss), &sl) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): GetPeerInfo: getpeername: %s\n",
                strerror(errno));
        return ERR_SYS;
    }
    char text[INET_ADDRSTRLEN] = {0};
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(&ss);
    if (ss.ss_family != AF_INET ||
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) == nullptr) {
        // errno is meaningful only when inet_ntop was actually called and failed.
        int err = ss.ss_family != AF_INET ? EAFNOSUPPORT : errno;
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): GetPeerInfo: inet_ntop: %s (%d)\n",
                strerror(err), err);
        ip.clear();
        port = 0;
        return ERR_INT;
    }
    ip = text;
    port = ntohs(in->sin_port);
    return ERR_OK;
}

bool Channel::IsClosed() const {
    return m_ops.isInvalid(m_ops.context);
}

bool Channel::PeerEnded() {
    if (IsClosed()) {
        return true;
    }
    // Buffered bytes still have to be read, so the stream has not ended for the caller even if the
    // peer has already closed. Without an operation to ask, the answer is also no.
    if (r_size > 0 || m_ops.peerEnded == nullptr) {
        return false;
    }
    return m_ops.peerEnded(m_ops.context);
}

CH_SOCK_T Channel::getFd() const {
    return m_ops.get_fd(m_ops.context);
}

// An estimate of what is waiting, made without reading. In TLS mode the kernel would count
// encrypted bytes, which do not match what Read will give, so only the ring counts there.
size_t Channel::readableNow() const {
    int queued = 0;
    const CH_SOCK_T fd = IsClosed() || m_isSSL ? -1 : getFd();
    if (fd < 0 || ::ioctl(fd, FIONREAD, &queued) != 0 || queued < 0) {
        queued = 0;
    }
    return r_size + static_cast<size_t>(queued);
}

// Waits until at least want more bytes are in the ring, and takes whatever else fits as
// read-ahead. The want must fit the free space. Bytes received before a failure stay in the ring,
// where Read picks them up.
int Channel::ReadMore(int want) {
    if (want <= 0) {
        return ERR_OK;
    }
    if (static_cast<size_t>(want) > capacity - r_size) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] channel(%d): ReadMore: %d bytes do not fit (%zu free)\n", want,
                capacity - r_size);
        return ERR_INVAL;
    }
    IdleClock idle(channel_timeout);
    size_t got = 0;
    while (got < static_cast<size_t>(want)) {
        if (abortFlagIsSet(flag)) {
            return ERR_INT;
        }
        if (r_size == 0) {
            r_head = 0;
        }
        // Finds the next free unbroken stretch. With capacity 100 and r_head 70, 10 held bytes
        // leave offsets 80 to 99, so room is 20. With 50 held, pos wraps to 20 and the free space
        // runs up to r_head, so room is 100 - 50 = 50.
        size_t pos = r_head + r_size;
        size_t room;
        if (pos < capacity) {
            room = capacity - pos;
        } else {
            pos -= capacity;
            room = capacity - r_size;
        }
        timeval slice{};
        if (!nextSlice(slice, m_timeout, deadline(), "ReadMore")) {
            return ERR_TIMEOUT;
        }
        int n = m_ops.read(m_ops.context, r_buf.get() + pos, room, slice, flag);
        if (n == ERR_TIMEOUT) {
            if (idle.expired()) {
                ORV_LOG(Logger::L_DEBUG, kTag,
                        "[DEBUG] channel(%d): ReadMore: Channel timeout for %u seconed\n",
                        channel_timeout);
                return ERR_TIMEOUT;
            }
            continue;
        }
        if (n < 0) {
            return n;
        }
        r_size += static_cast<size_t>(n);
        got += static_cast<size_t>(n);
        idle.progress();
    }
    return ERR_OK;
}

// Swaps the bytes unconditionally, so 0x01020304 becomes 0x04030201 in the 32-bit form. This
// equals a change to or from network order only on a little-endian host.
uint64_t Channel::Convert(uint64_t v) {
    return __builtin_bswap64(v);
}

uint32_t Channel::Convert(uint32_t v) {
    return __builtin_bswap32(v);
}

uint16_t Channel::Convert(uint16_t v) {
    return __builtin_bswap16(v);
}

CH_SOCK_T Channel::CreateSock() {
    // IPv4 only. Close-on-exec keeps programs started by this process from inheriting the
    // connection and holding it open.
    CH_SOCK_T s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] channel(%d): Channel: Can not open socket. %s\n", strerror(errno));
        return -1;
    }
    return s;
}

// Makes a close wait up to sec seconds for unsent data. A value of 0 would have the opposite
// effect: the connection would be reset and the data dropped.
int Channel::SetLinger(CH_SOCK_T sock, int sec) {
    linger l{};
    l.l_onoff = 1;
    l.l_linger = sec;
    if (setsockopt(sock, SOL_SOCKET, SO_LINGER, &l, sizeof(l)) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): setsockopt: %s\n",
                strerror(errno));
        return -1;
    }
    return 0;
}

int Channel::SetNonBlock(CH_SOCK_T sock) {
    if (sock < 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): fcntl: %s\n", strerror(EBADF));
        return -1;
    }
    // The current flags are read first, so that adding O_NONBLOCK does not clear the others.
    int fl = fcntl(sock, F_GETFL);
    if (fl < 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): fcntl: %s\n", strerror(errno));
        return -1;
    }
    if (fl & O_NONBLOCK) {
        return 0;
    }
    if (fcntl(sock, F_SETFL, fl | O_NONBLOCK) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): fcntl: %s\n", strerror(errno));
        return -1;
    }
    return 0;
}

// Expects a non-blocking socket, and never closes it: on failure that is left to the caller.
int Channel::ConnectWithTimeout(CH_SOCK_T sock, const char* ip, int port) {
    if (ip == nullptr || sock < 0 || port < 0 || port > 65535) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] channel(%d): Invalid argumants (ip: %s, port: %d)\n", ip ? ip : "(null)",
                port);
        return ERR_INVAL;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, ip, &addr.sin_addr) != 1) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] channel(%d): connect: '%s' is not a dotted IPv4 address\n", ip);
        return ERR_INVAL;
    }
    int rc = connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    if (rc == 0) {
        return ERR_OK;
    }
    // EINTR on a non-blocking connect leaves it running, as EINPROGRESS does.
    if (errno != EINPROGRESS && errno != EINTR) {
        int err = errno;
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): connect: %s (%d)\n", strerror(err),
                err);
        return ERR_SYS;
    }
    // Three seconds are counted per expired slice, so the default limit of 60 gives up after
    // twenty slices.
    uint32_t elapsed = 0;
    for (;;) {
        short rev = 0;
        timeval slice{};
        if (!nextSlice(slice, m_timeout, deadline(), "connect")) {
            return ERR_TIMEOUT;
        }
        rc = PollWithTimeout(sock, POLLOUT, &rev, slice, flag);
        if (rc == ERR_TIMEOUT) {
            elapsed += 3;
            // With a limit of 10 the count goes 3, 6, 9, 12, so the fourth expired slice gives up.
            // A limit of 0 leaves only the deadline, the abort flag or the system's own answer to
            // end the wait.
            if (channel_timeout != 0 && elapsed >= channel_timeout) {
                ORV_LOG(Logger::L_WARNING, kTag,
                        "[WARNING] channel(%d): Channel timed out during connect (%d seconds), "
                        "abort anyway\n",
                        static_cast<int>(elapsed));
                return ERR_TIMEOUT;
            }
            continue;
        }
        if (rc < 0) {
            return rc;
        }
        if (rev & POLLNVAL) {
            ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): connect: exception set\n");
            return ERR_IO;
        }
        // POLLERR and POLLHUP are let through here on purpose: the socket's pending error below
        // gives the actual cause.
        if (!(rev & (POLLOUT | POLLERR | POLLHUP))) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] channel(%d): connect: write fd is not set\n");
            return ERR_SYS;
        }
        // Writable also means "finished with an error": the pending error tells which.
        int err = 0;
        socklen_t el = sizeof(err);
        if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &el) != 0) {
            err = errno;
        }
        if (err != 0) {
            ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] channel(%d): connect: %s (%d)\n",
                    strerror(err), err);
            return ERR_IO;
        }
        return ERR_OK;
    }
}

// Changes the operations but carries the context over untouched: 1 selects plain, anything else
// TLS. The context must be of the kind that the new table expects by the time it is next used, and
// m_isSSL is not changed here.
void Channel::SwitchChannelOp(int mode) {
    void* ctx = m_ops.context;
    m_ops = mode == 1 ? PlainChannelOps() : SSLChannelOps();
    m_ops.context = ctx;
}

// The daemon sets the CA path at every link while task channels may be upgrading: the paths are
// only ever copied in and out under their mutex.
void Channel::SetCERTPath(std::string path) {
    std::lock_guard<std::mutex> guard(m_paths_lock);
    m_cert_path = std::move(path);
}

void Channel::SetPriKeyPath(std::string path) {
    std::lock_guard<std::mutex> guard(m_paths_lock);
    m_key_path = std::move(path);
}

void Channel::SetVerifyCAPath(const ustring& path) {
    std::lock_guard<std::mutex> guard(m_paths_lock);
    m_ca_path = path;
}

// Returns a copy made while the lock is held, so a later SetCERTPath cannot change the string
// under its reader.
std::string Channel::CERTPath() {
    std::lock_guard<std::mutex> guard(m_paths_lock);
    return m_cert_path;
}

std::string Channel::PriKeyPath() {
    std::lock_guard<std::mutex> guard(m_paths_lock);
    return m_key_path;
}

ustring Channel::VerifyCAPath() {
    std::lock_guard<std::mutex> guard(m_paths_lock);
    return m_ca_path;
}
