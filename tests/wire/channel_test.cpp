// Channel against real loopback peers: opening (TCP, Unix-domain, adopted sockets, refused and
// invalid addresses), the exact bytes of big-endian integers, both rings wrapping around their
// end, half-closed and vanished peers, the abort flag, the idle limit against silent and
// trickling peers, interrupted waits and descriptors above 1024.
#include "wire/channel.h"

#include "core/error_codes.h"
#include "support/loopback_peer.h"
#include "support/pipe_signal.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

using testsupport::LoopbackListener;
using testsupport::readableNow;
using testsupport::readExact;
using testsupport::RefusingPort;
using testsupport::tcpPair;
using testsupport::UniqueFd;
using testsupport::UnixListener;
using testsupport::writeAll;

namespace {

using testsupport::PipeSignalAs;

// A channel whose slice can be shortened and whose single receives and sends can be capped, so
// that ring positions are predictable; it also shows the ring heads.
class ProbeChannel : public Channel {
public:
    explicit ProbeChannel(size_t cap) : Channel(cap) {}

    void setSliceMillis(int ms) { m_timeout = timeval{ms / 1000, (ms % 1000) * 1000}; }
    size_t writeHead() const { return w_head; }
    size_t readHead() const { return r_head; }

    // Caps every receive / send at the given size (0: no cap). Lasts until the next Close.
    void cap(size_t max_read, size_t max_write) {
        s_max_read = max_read;
        s_max_write = max_write;
        s_read = m_ops.read;
        s_write = m_ops.write;
        m_ops.read = cappedRead;
        m_ops.write = cappedWrite;
    }

private:
    static int cappedRead(void* c, char* b, size_t n, timeval t, int* f) {
        return s_read(c, b, s_max_read ? std::min(n, s_max_read) : n, t, f);
    }
    static int cappedWrite(void* c, const char* b, size_t n, timeval t, int* f) {
        return s_write(c, b, s_max_write ? std::min(n, s_max_write) : n, t, f);
    }
    static inline size_t s_max_read = 0;
    static inline size_t s_max_write = 0;
    static inline int (*s_read)(void*, char*, size_t, timeval, int*) = nullptr;
    static inline int (*s_write)(void*, const char*, size_t, timeval, int*) = nullptr;
};

// Opens ch to a fresh loopback listener and returns the accepted peer socket.
UniqueFd connectTo(Channel& ch) {
    LoopbackListener l;
    EXPECT_EQ(ch.Open("127.0.0.1", l.port()), ERR_OK);
    return l.accept();
}

std::string readString(Channel& ch, size_t len, int* rc_out = nullptr) {
    std::string s(len, '\0');
    int rc = ch.Read(s.data(), len);
    if (rc_out != nullptr) {
        *rc_out = rc;
    }
    return rc == ERR_OK ? s : std::string();
}

pid_t currentTid() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// True when the thread is blocked in the kernel (here: in the channel's wait).
bool threadIsSleeping(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S';
}

// Waits (bounded) until the thread whose id lands in tid is blocked.
bool waitUntilBlocked(const std::atomic<pid_t>& tid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t t = tid.load();
        if (t != 0 && threadIsSleeping(t)) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

std::string patternBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(gen());
    }
    return s;
}

} // namespace

// ---- opening and closing ----

TEST(ChannelOpen, InvalidAddressOrPortIsRefusedAndLeavesChannelClosed) {
    struct Case {
        const char* ip;
        int port;
        int expected;
    };
    const Case cases[] = {
        {nullptr, 80, ERR_INVAL},
        {"127.0.0.1", -1, ERR_INVAL},
        {"127.0.0.1", 65536, ERR_INVAL},
        {"localhost", 80, ERR_IO}, // numeric addresses only: no name lookup
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ip ? c.ip : "(null)") + ":" + std::to_string(c.port));
        Channel ch(Channel::kDefaultCapacity);
        EXPECT_EQ(ch.Open(c.ip, c.port), c.expected);
        EXPECT_TRUE(ch.IsClosed());
        EXPECT_EQ(ch.Write("x", 1), ERR_IO);
    }
}

TEST(ChannelOpen, RefusedConnectionIsAnError) {
    RefusingPort refusing;
    Channel ch(Channel::kDefaultCapacity);
    EXPECT_EQ(ch.Open("127.0.0.1", refusing.port()), ERR_IO);
    EXPECT_TRUE(ch.IsClosed());
}

TEST(ChannelOpen, OpeningAnOpenChannelOrNoSocketIsRefused) {
    Channel ch(Channel::kDefaultCapacity);
    EXPECT_EQ(ch.Open(-1, true), ERR_INVAL);
    UniqueFd peer = connectTo(ch);
    ASSERT_TRUE(peer.valid());
    auto [a, b] = tcpPair();
    EXPECT_EQ(ch.Open(a.get(), true), ERR_INVAL);
    LoopbackListener other;
    EXPECT_EQ(ch.Open("127.0.0.1", other.port()), ERR_INVAL);
    // The first connection is untouched.
    ASSERT_EQ(ch.Write("ok", 2), ERR_OK);
    ASSERT_EQ(ch.FlushWrite(0), ERR_OK);
    EXPECT_EQ(readExact(peer.get(), 2), "ok");
}

TEST(ChannelOpen, AdoptedSocketIsMadeNonBlockingAndCarriesBytes) {
    auto [mine, peer] = tcpPair();
    Channel ch(Channel::kDefaultCapacity);
    int fd = mine.release();
    ASSERT_EQ(ch.Open(fd, true), ERR_OK);
    EXPECT_EQ(ch.getFd(), fd);
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    linger l{};
    socklen_t ll = sizeof(l);
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &ll), 0);
    EXPECT_EQ(l.l_onoff, 1);
    EXPECT_EQ(l.l_linger, 1);

    ASSERT_TRUE(writeAll(peer.get(), "ping"));
    EXPECT_EQ(readString(ch, 4), "ping");
    ASSERT_EQ(ch.Write("pong", 4), ERR_OK);
    ASSERT_EQ(ch.FlushWrite(0), ERR_OK);
    EXPECT_EQ(readExact(peer.get(), 4), "pong");
}

TEST(ChannelOpen, AdoptedBlockingSocketNeverBlocksTheWait) {
    // Left blocking on purpose: the abort flag must still be seen within a slice.
    auto [mine, peer] = tcpPair();
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ch.Open(mine.release(), false), ERR_OK);
    ASSERT_TRUE(writeAll(peer.get(), "abc"));
    EXPECT_EQ(readString(ch, 3), "abc");
    int flag = 1;
    ch.SetFlag(&flag);
    char c;
    EXPECT_EQ(ch.Read(&c, 1), ERR_INT);
}

TEST(ChannelOpen, UnixDomainSocketConnects) {
    TempDir dir;
    std::string path = dir.file("ctl.sock");
    UnixListener listener(path);
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ch.Open(path.c_str()), ERR_OK);
    UniqueFd peer = listener.accept();
    ASSERT_TRUE(peer.valid());
    ASSERT_EQ(ch.WriteInt32(0xC0FFEE01u), ERR_OK);
    ASSERT_EQ(ch.FlushWrite(0), ERR_OK);
    EXPECT_EQ(readExact(peer.get(), 4), std::string("\xC0\xFF\xEE\x01", 4));
    std::string ip;
    int port = -1;
    // Not an IPv4 peer: the address cannot be given.
    EXPECT_EQ(ch.GetPeerInfo(ip, port), ERR_INT);
    EXPECT_EQ(ip, "");
    EXPECT_EQ(port, 0);
}

TEST(ChannelOpen, UnixDomainPathErrors) {
    TempDir dir;
    Channel ch(Channel::kDefaultCapacity);
    EXPECT_EQ(ch.Open(dir.file("missing.sock").c_str()), ERR_IO);
    EXPECT_TRUE(ch.IsClosed());
    // Longer than sun_path: refused rather than cut to a different name.
    std::string long_path = dir.path() + "/" + std::string(120, 'x');
    EXPECT_EQ(ch.Open(long_path.c_str()), ERR_INVAL);
    EXPECT_EQ(ch.Open(static_cast<const char*>(nullptr)), ERR_INVAL);
}

TEST(ChannelClose, CloseFlushesPendingOutputThenPeerSeesEof) {
    Channel ch(Channel::kDefaultCapacity);
    UniqueFd peer = connectTo(ch);
    ASSERT_EQ(ch.Write("bye", 3), ERR_OK);
    EXPECT_EQ(readableNow(peer.get()), 0u); // buffered, not sent yet
    ch.Close();
    EXPECT_TRUE(ch.IsClosed());
    EXPECT_EQ(readExact(peer.get(), 3), "bye");
    EXPECT_EQ(readExact(peer.get(), 1), ""); // EOF
    ch.Close();                              // closing twice is harmless
    EXPECT_FALSE(ch.isSSL());
}

TEST(ChannelClose, DestructionFlushesPendingOutput) {
    UniqueFd peer;
    {
        Channel ch(Channel::kDefaultCapacity);
        peer = connectTo(ch);
        ASSERT_EQ(ch.Write("last words", 10), ERR_OK);
    }
    EXPECT_EQ(readExact(peer.get(), 10), "last words");
}

TEST(ChannelClose, ReleaseFlushesAndHandsOverTheSocketStillOpenBothWays) {
    Channel ch(Channel::kDefaultCapacity);
    UniqueFd peer = connectTo(ch);
    ASSERT_EQ(ch.Write("out", 3), ERR_OK);
    UniqueFd released(ch.Release());
    ASSERT_TRUE(released.valid());
    EXPECT_TRUE(ch.IsClosed());
    EXPECT_EQ(ch.Release(), -1); // nothing left to hand over
    EXPECT_EQ(readExact(peer.get(), 3), "out");
    // Nothing was shut down: the peer reads no end of stream and can still write to us.
    pollfd quiet{peer.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&quiet, 1, 0), 0);
    ASSERT_EQ(::send(peer.get(), "in", 2, MSG_NOSIGNAL), 2);
    EXPECT_EQ(readExact(released.get(), 2), "in");
    released.reset();
    EXPECT_EQ(readExact(peer.get(), 1), ""); // closed by its new owner
}

TEST(ChannelClose, ClosedChannelReportsNoPeerAndLeavesTotalUntouched) {
    Channel ch(Channel::kDefaultCapacity);
    std::string ip = "stale";
    int port = 99;
    EXPECT_EQ(ch.GetPeerInfo(ip, port), ERR_OK);
    EXPECT_EQ(ip, "");
    EXPECT_EQ(port, 0);
    char buf[4];
    size_t total = 77;
    EXPECT_EQ(ch.Read(buf, 4, total), ERR_IO);
    EXPECT_EQ(total, 77u);
    EXPECT_EQ(ch.FlushWrite(0), ERR_OK); // nothing pending
}

TEST(ChannelClose, PeerInfoNamesTheLoopbackPeer) {
    LoopbackListener l;
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ch.Open("127.0.0.1", l.port()), ERR_OK);
    std::string ip;
    int port = 0;
    ASSERT_EQ(ch.GetPeerInfo(ip, port), ERR_OK);
    EXPECT_EQ(ip, "127.0.0.1");
    EXPECT_EQ(port, l.port());
}

// ---- integers ----

TEST(ChannelIntegers, BigEndianBytesOnTheWireAndBack) {
    Channel ch(Channel::kDefaultCapacity);
    UniqueFd peer = connectTo(ch);
    // High bits set everywhere, so sign extension or a swapped order would show.
    ASSERT_EQ(ch.WriteByte(0xFE), ERR_OK);
    ASSERT_EQ(ch.WriteInt16(0xFEDC), ERR_OK);
    ASSERT_EQ(ch.WriteInt32(0xF1E2D3C4u), ERR_OK);
    ASSERT_EQ(ch.WriteInt64(0xF0E1D2C3B4A59687ull), ERR_OK);
    ASSERT_EQ(ch.FlushWrite(0), ERR_OK);
    const std::string wire("\xFE"
                           "\xFE\xDC"
                           "\xF1\xE2\xD3\xC4"
                           "\xF0\xE1\xD2\xC3\xB4\xA5\x96\x87",
                           15);
    ASSERT_EQ(readExact(peer.get(), 15), wire);

    ASSERT_TRUE(writeAll(peer.get(), wire));
    uint8_t b = 0;
    uint16_t s = 0;
    uint32_t i = 0;
    uint64_t l = 0;
    ASSERT_EQ(ch.ReadByte(&b), ERR_OK);
    ASSERT_EQ(ch.ReadInt16(&s), ERR_OK);
    ASSERT_EQ(ch.ReadInt32(&i), ERR_OK);
    ASSERT_EQ(ch.ReadInt64(&l), ERR_OK);
    EXPECT_EQ(b, 0xFE);
    EXPECT_EQ(s, 0xFEDC);
    EXPECT_EQ(i, 0xF1E2D3C4u);
    EXPECT_EQ(l, 0xF0E1D2C3B4A59687ull);
}

TEST(ChannelIntegers, FailedReadLeavesTargetUnchanged) {
    Channel ch(Channel::kDefaultCapacity);
    UniqueFd peer = connectTo(ch);
    ASSERT_TRUE(writeAll(peer.get(), "\x01\x02", 2));
    peer.reset();
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(ch.ReadInt32(&v), ERR_IO);
    EXPECT_EQ(v, 0xDEADBEEFu);
}

// ---- rings ----

TEST(ChannelRing, WriteOfCapacityBuffersWithoutSendingAndMoreIsRefused) {
    Channel ch(16);
    UniqueFd peer = connectTo(ch);
    const std::string full = "0123456789abcdef";
    EXPECT_EQ(ch.Write(full.data(), 17), ERR_INVAL);
    EXPECT_EQ(ch.writePending(), 0u);
    ASSERT_EQ(ch.Write(full.data(), 16), ERR_OK);
    EXPECT_EQ(ch.writePending(), 16u);
    EXPECT_EQ(readableNow(peer.get()), 0u);
    // The next write makes room by sending only what it needs, oldest bytes first.
    ASSERT_EQ(ch.Write("XY", 2), ERR_OK);
    ASSERT_EQ(ch.FlushWrite(0), ERR_OK);
    EXPECT_EQ(readExact(peer.get(), 18), full + "XY");
}

TEST(ChannelRing, WriteWrappingTheEndIsSentInOrder) {
    ProbeChannel ch(16);
    UniqueFd peer = connectTo(ch);
    ch.cap(0, 7); // each send takes at most 7 bytes
    ASSERT_EQ(ch.Write("0123456789", 10), ERR_OK);
    ASSERT_EQ(ch.FlushWrite(4), ERR_OK); // one send of 7: 3 bytes stay from position 7
    EXPECT_EQ(ch.writeHead(), 7u);
    EXPECT_EQ(ch.writePending(), 3u);
    ASSERT_EQ(ch.Write("abcdefghij", 10), ERR_OK); // positions 10..15, then 0..3
    EXPECT_GT(ch.writeHead() + ch.writePending(), ch.ringCapacity());
    ASSERT_EQ(ch.FlushWrite(0), ERR_OK);
    EXPECT_EQ(ch.writePending(), 0u);
    EXPECT_EQ(ch.writeHead(), 0u);
    EXPECT_EQ(readExact(peer.get(), 20), "0123456789abcdefghij");
}

TEST(ChannelRing, ReadAheadWrapsAroundTheEnd) {
    ProbeChannel ch(16);
    UniqueFd peer = connectTo(ch);
    ASSERT_TRUE(writeAll(peer.get(), "ABCDEFGHIJKL"));
    ASSERT_EQ(ch.ReadMore(12), ERR_OK);
    EXPECT_EQ(readString(ch, 10), "ABCDEFGHIJ"); // 2 left at positions 10, 11
    EXPECT_EQ(ch.readHead(), 10u);
    ASSERT_TRUE(writeAll(peer.get(), "0123456789"));
    ASSERT_EQ(ch.ReadMore(10), ERR_OK); // 4 bytes up to the end, the rest from 0
    EXPECT_EQ(ch.readBuffered(), 12u);
    EXPECT_GT(ch.readHead() + ch.readBuffered(), ch.ringCapacity());
    EXPECT_EQ(readString(ch, 12), "KL0123456789");
    EXPECT_EQ(ch.readBuffered(), 0u);
    EXPECT_EQ(ch.readHead(), 0u);
}

TEST(ChannelRing, ReadMoreBeyondFreeSpaceIsRefused) {
    Channel ch(16);
    UniqueFd peer = connectTo(ch);
    EXPECT_EQ(ch.ReadMore(17), ERR_INVAL);
    EXPECT_EQ(ch.ReadMore(0), ERR_OK);
}

struct StreamCase {
    const char* name;
    size_t capacity;
    size_t max_read;  // cap on one receive, 0: none
    size_t max_write; // cap on one send, 0: none
    size_t bytes;
};

class ChannelStream : public ::testing::TestWithParam<StreamCase> {};

// A writer channel and a reader channel on the two ends of one TCP connection move a stream of
// pseudo-random bytes in pieces of random size (reads up to three rings at once); every byte
// must arrive once and in order.
TEST_P(ChannelStream, BytesSurviveRingWrapsAndLargeReads) {
    const StreamCase& c = GetParam();
    const std::string data = patternBytes(c.bytes, 7);
    auto [a, b] = tcpPair();
    ProbeChannel writer(c.capacity);
    ProbeChannel reader(c.capacity);
    ASSERT_EQ(writer.Open(a.release(), true), ERR_OK);
    ASSERT_EQ(reader.Open(b.release(), true), ERR_OK);
    writer.cap(0, c.max_write);

    std::atomic<int> write_rc{ERR_OK};
    std::atomic<int> wraps{0};
    std::thread t([&] {
        std::mt19937 gen(11);
        size_t off = 0;
        while (off < data.size()) {
            size_t n = std::min<size_t>(data.size() - off, 1 + gen() % c.capacity);
            int rc = writer.Write(data.data() + off, n);
            if (rc == ERR_OK && gen() % 4 == 0) {
                rc = writer.FlushWrite(0);
            }
            if (rc != ERR_OK) {
                write_rc = rc;
                return;
            }
            if (writer.writeHead() + writer.writePending() > writer.ringCapacity()) {
                ++wraps;
            }
            off += n;
        }
        write_rc = writer.FlushWrite(0);
    });

    std::string got(data.size(), '\0');
    std::mt19937 gen(13);
    size_t off = 0;
    int read_rc = ERR_OK;
    while (off < data.size() && read_rc == ERR_OK) {
        size_t n = std::min<size_t>(data.size() - off, 1 + gen() % (3 * c.capacity));
        read_rc = reader.Read(got.data() + off, n);
        off += n;
    }
    t.join();
    ASSERT_EQ(write_rc.load(), ERR_OK);
    ASSERT_EQ(read_rc, ERR_OK);
    EXPECT_TRUE(got == data) << "stream differs";
    if (c.max_write != 0) {
        EXPECT_GT(wraps.load(), 0) << "the write ring never wrapped";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rings, ChannelStream,
    ::testing::Values(StreamCase{"FullSizeUncapped", Channel::kDefaultCapacity, 0, 0, 4u << 20},
                      StreamCase{"FullSizeCapped", Channel::kDefaultCapacity, 4093, 6007, 1u << 20},
                      StreamCase{"Small", 100, 37, 23, 64u << 10},
                      StreamCase{"Tiny", 16, 5, 3, 16u << 10}),
    [](const ::testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

// ---- peers that stop, vanish or trickle ----

TEST(ChannelPeer, HalfClosedPeerDeliversItsBytesThenEofOnce) {
    Channel ch(Channel::kDefaultCapacity);
    UniqueFd peer = connectTo(ch);
    ASSERT_TRUE(writeAll(peer.get(), "abc"));
    ASSERT_EQ(shutdown(peer.get(), SHUT_WR), 0);
    char buf[10] = {0};
    size_t total = 99;
    EXPECT_EQ(ch.Read(buf, sizeof(buf), total), ERR_IO);
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(std::string(buf, 3), "abc");
    // The bytes handed over are never handed over again.
    EXPECT_EQ(ch.Read(buf, 1, total), ERR_IO);
    EXPECT_EQ(total, 0u);
    // A failed read does not close the channel; our direction still works.
    EXPECT_FALSE(ch.IsClosed());
    ASSERT_EQ(ch.Write("late", 4), ERR_OK);
    ASSERT_EQ(ch.FlushWrite(0), ERR_OK);
    EXPECT_EQ(readExact(peer.get(), 4), "late");
}

TEST(ChannelPeer, WritingToAVanishedPeerFailsWithoutSignal) {
    // With the default disposition a SIGPIPE would end this test program.
    struct sigaction old {};
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old);
    Channel ch(Channel::kDefaultCapacity);
    UniqueFd peer = connectTo(ch);
    peer.reset();
    const std::string block(8192, 'z');
    int rc = ERR_OK;
    for (int i = 0; i < 1000 && rc == ERR_OK; ++i) {
        rc = ch.Write(block.data(), block.size());
        if (rc == ERR_OK) {
            rc = ch.FlushWrite(0);
        }
    }
    EXPECT_EQ(rc, ERR_IO);
    sigaction(SIGPIPE, &old, nullptr);
}

TEST(ChannelPeer, AbortFlagEndsABlockedRead) {
    ProbeChannel ch(Channel::kDefaultCapacity);
    UniqueFd peer = connectTo(ch);
    int flag = 0;
    ch.SetFlag(&flag);
    ch.SetTimeout(0); // no idle limit: only the flag can end the wait
    std::atomic<pid_t> tid{0};
    int rc = ERR_OK;
    size_t total = 99;
    std::thread t([&] {
        tid = currentTid();
        char buf[8];
        rc = ch.Read(buf, sizeof(buf), total);
    });
    ASSERT_TRUE(waitUntilBlocked(tid));
    setAbortFlag(&flag, 1);
    t.join();
    EXPECT_EQ(rc, ERR_INT);
    EXPECT_EQ(total, 0u);
}

TEST(ChannelPeer, AbortFlagEndsABlockedFlush) {
    Channel ch(Channel::kDefaultCapacity);
    UniqueFd peer = connectTo(ch); // never reads
    int small = 4096;
    setsockopt(ch.getFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    int flag = 0;
    ch.SetFlag(&flag);
    ch.SetTimeout(0);
    std::atomic<pid_t> tid{0};
    int rc = ERR_OK;
    std::thread t([&] {
        tid = currentTid();
        const std::string block(Channel::kDefaultCapacity, 'f');
        while (rc == ERR_OK) {
            rc = ch.Write(block.data(), block.size());
            if (rc == ERR_OK) {
                rc = ch.FlushWrite(0);
            }
        }
    });
    ASSERT_TRUE(waitUntilBlocked(tid));
    setAbortFlag(&flag, 1);
    t.join();
    EXPECT_EQ(rc, ERR_INT);
}

TEST(ChannelPeer, SilentPeerHitsTheIdleLimit) {
    ProbeChannel ch(Channel::kDefaultCapacity);
    UniqueFd peer = connectTo(ch);
    ch.setSliceMillis(100);
    ch.SetTimeout(1);
    char c;
    EXPECT_EQ(ch.Read(&c, 1), ERR_TIMEOUT);
    // Nor may a peer that stops reading hold a flush for ever.
    int small = 4096;
    setsockopt(ch.getFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    const std::string block(Channel::kDefaultCapacity, 'f');
    int rc = ERR_OK;
    for (int i = 0; i < 1000 && rc == ERR_OK; ++i) {
        rc = ch.Write(block.data(), block.size());
        if (rc == ERR_OK) {
            rc = ch.FlushWrite(0);
        }
    }
    EXPECT_EQ(rc, ERR_TIMEOUT);
}

TEST(ChannelPeer, TricklingPeerNeverHitsTheIdleLimit) {
    // Slices of 100 ms expire between the bytes; the limit of 1 s counts from the last byte,
    // not from the start of the read, which takes about 2.4 s.
    ProbeChannel ch(Channel::kDefaultCapacity);
    UniqueFd peer = connectTo(ch);
    ch.setSliceMillis(100);
    ch.SetTimeout(1);
    std::thread t([&] {
        for (char c : std::string("trickl")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            if (!writeAll(peer.get(), &c, 1)) {
                return;
            }
        }
    });
    int rc = ERR_OK;
    std::string got = readString(ch, 6, &rc);
    t.join();
    EXPECT_EQ(rc, ERR_OK);
    EXPECT_EQ(got, "trickl");
}

// ---- the absolute deadline ----

TEST(ChannelDeadline, DeadlineEndsWaitsThatTheIdleLimitWouldNot) {
    // The idle limit of 60 s restarts with every byte; the deadline of about one second does
    // not, so each wait below ends with ERR_TIMEOUT long before the idle limit could.
    using Clock = std::chrono::steady_clock;

    // A read against a peer that trickles a byte every 100 ms.
    {
        ProbeChannel ch(Channel::kDefaultCapacity);
        UniqueFd peer = connectTo(ch);
        ch.setSliceMillis(100);
        ch.SetTimeout(60);
        std::atomic<bool> done{false};
        std::thread trickle([&] {
            while (!done.load() && writeAll(peer.get(), "t", 1)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        ch.SetDeadline(Clock::now() + std::chrono::seconds(1));
        std::string buf(1000, '\0');
        size_t total = 0;
        EXPECT_EQ(ch.Read(buf.data(), buf.size(), total), ERR_TIMEOUT);
        EXPECT_LT(total, buf.size());
        done = true;
        trickle.join();
    }
    // A flush to a peer that never reads.
    {
        Channel ch(Channel::kDefaultCapacity);
        UniqueFd peer = connectTo(ch);
        int small = 4096;
        setsockopt(ch.getFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
        ch.SetTimeout(60);
        ch.SetDeadline(Clock::now() + std::chrono::seconds(1));
        const std::string block(Channel::kDefaultCapacity, 'f');
        int rc = ERR_OK;
        for (int i = 0; i < 1000 && rc == ERR_OK; ++i) {
            rc = ch.Write(block.data(), block.size());
            if (rc == ERR_OK) {
                rc = ch.FlushWrite(0);
            }
        }
        EXPECT_EQ(rc, ERR_TIMEOUT);
        ch.ClearWrite();
    }
    // A TLS handshake with a peer that never answers (reported as a failed upgrade).
    {
        Channel ch(Channel::kDefaultCapacity);
        UniqueFd peer = connectTo(ch);
        ch.SetTimeout(60);
        ch.SetAllowUntrust(true);
        ch.SetDeadline(Clock::now() + std::chrono::seconds(1));
        EXPECT_EQ(ch.ConvertToSSLChannel(false), ERR_IO);
        EXPECT_FALSE(ch.isSSL());
    }
}

TEST(ChannelDeadline, PassedDeadlineRefusesAtOnceAndClearingItRestoresWaiting) {
    ProbeChannel ch(Channel::kDefaultCapacity);
    UniqueFd peer = connectTo(ch);
    ch.setSliceMillis(100);
    ch.SetDeadline(std::chrono::steady_clock::now() - std::chrono::seconds(1));
    char c;
    EXPECT_EQ(ch.Read(&c, 1), ERR_TIMEOUT);
    ASSERT_EQ(ch.Write("x", 1), ERR_OK);
    EXPECT_EQ(ch.FlushWrite(0), ERR_TIMEOUT);
    EXPECT_EQ(readableNow(peer.get()), 0u);

    ch.ClearDeadline();
    ASSERT_EQ(ch.FlushWrite(0), ERR_OK);
    EXPECT_EQ(readExact(peer.get(), 1), "x");
    ASSERT_TRUE(writeAll(peer.get(), "late"));
    EXPECT_EQ(readString(ch, 4), "late");
}

// ---- the class-wide TLS paths ----

TEST(ChannelTlsPaths, PathsSetWhileOtherThreadsUpgradeAreReadWhole) {
    // The daemon sets the CA path at every link while task channels may be building TLS
    // contexts that read it; under ThreadSanitizer an unguarded path shows up as a race, under
    // AddressSanitizer a torn read as a use after free.
    const std::string long_a(300, 'a');
    const std::string long_b(900, 'b');
    // Paths that exist nowhere from the start, so that every context below fails to load them.
    Channel::SetVerifyCAPath(ustring(long_a + "/ca.pem"));
    Channel::SetCERTPath(long_a + "/cert.pem");
    Channel::SetPriKeyPath(long_a + "/key.pem");
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; i < 400; ++i) {
            const std::string& p = (i % 2 == 0) ? long_a : long_b;
            Channel::SetVerifyCAPath(ustring(p + "/ca.pem"));
            Channel::SetCERTPath(p + "/cert.pem");
            Channel::SetPriKeyPath(p + "/key.pem");
        }
        done = true;
    });
    int contexts = 0;
    while (!done.load() || contexts < 2) {
        SSL* ssl = nullptr;
        SSL_CTX* ctx = nullptr;
        // Both fail (no such files), after reading the paths.
        EXPECT_NE(Channel::InitSSL(ssl, ctx, false, false, ustring("localhost")), 0);
        EXPECT_NE(Channel::InitSSL(ssl, ctx, true, false), 0);
        EXPECT_EQ(ssl, nullptr);
        EXPECT_EQ(ctx, nullptr);
        ++contexts;
    }
    setter.join();
    EXPECT_EQ(Channel::VerifyCAPath().str(), long_b + "/ca.pem");
    EXPECT_EQ(Channel::CERTPath(), long_b + "/cert.pem");
    EXPECT_EQ(Channel::PriKeyPath(), long_b + "/key.pem");
    Channel::SetVerifyCAPath(ustring());
    Channel::SetCERTPath("");
    Channel::SetPriKeyPath("");
}

namespace {
void noteSignal(int) {}
} // namespace

TEST(ChannelPeer, InterruptedWaitCarriesOn) {
    struct sigaction sa {};
    struct sigaction old {};
    sa.sa_handler = noteSignal; // no SA_RESTART: poll returns EINTR
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, &old);
    Channel ch(Channel::kDefaultCapacity);
    UniqueFd peer = connectTo(ch);
    std::atomic<pid_t> tid{0};
    int rc = ERR_SYS;
    std::string got;
    std::thread t([&] {
        tid = currentTid();
        got = readString(ch, 5, &rc);
    });
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(waitUntilBlocked(tid));
        pthread_kill(t.native_handle(), SIGUSR1);
    }
    ASSERT_TRUE(writeAll(peer.get(), "after"));
    t.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(rc, ERR_OK);
    EXPECT_EQ(got, "after");
}

// ---- descriptors above the select limit ----

TEST(ChannelDescriptors, SocketsAbove1024Work) {
    rlimit rl{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
    const rlim_t need = 2048;
    rlimit raised = rl;
    if (raised.rlim_cur < need) {
        raised.rlim_cur = std::min<rlim_t>(need, raised.rlim_max);
        setrlimit(RLIMIT_NOFILE, &raised);
    }
    if (raised.rlim_cur < need) {
        GTEST_SKIP() << "descriptor limit " << raised.rlim_cur << " is below " << need;
    }

    // An adopted socket moved to descriptor 1500.
    auto [mine, peer] = tcpPair();
    ASSERT_EQ(dup2(mine.get(), 1500), 1500);
    mine.reset();
    {
        ProbeChannel ch(Channel::kDefaultCapacity);
        ASSERT_EQ(ch.Open(1500, true), ERR_OK);
        ASSERT_TRUE(writeAll(peer.get(), "high"));
        EXPECT_EQ(readString(ch, 4), "high");
        ASSERT_EQ(ch.Write("back", 4), ERR_OK);
        ASSERT_EQ(ch.FlushWrite(0), ERR_OK);
        EXPECT_EQ(readExact(peer.get(), 4), "back");
        ch.setSliceMillis(50);
        ch.SetTimeout(1);
        char c;
        EXPECT_EQ(ch.Read(&c, 1), ERR_TIMEOUT); // waits on the high descriptor, undamaged
    }

    // A TCP open when every descriptor below 1100 is taken.
    std::vector<UniqueFd> fillers;
    for (;;) {
        int fd = dup(STDERR_FILENO);
        ASSERT_GE(fd, 0);
        fillers.emplace_back(fd);
        if (fd >= 1100) {
            break;
        }
    }
    LoopbackListener l;
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ch.Open("127.0.0.1", l.port()), ERR_OK);
    EXPECT_GT(ch.getFd(), 1100);
    UniqueFd p = l.accept();
    ASSERT_TRUE(writeAll(p.get(), "over"));
    EXPECT_EQ(readString(ch, 4), "over");
    ch.Close();
    fillers.clear();
    setrlimit(RLIMIT_NOFILE, &rl);
}

// ---------------------------------------------------------------------------------------------
// Sending straight from a file

// A file of `size` pseudo-random bytes in dir, open for reading; its bytes in `bytes`.
UniqueFd patternFile(const TempDir& dir, size_t size, std::string& bytes) {
    std::mt19937 gen(7);
    bytes.resize(size);
    for (char& c : bytes) {
        c = static_cast<char>(gen());
    }
    const std::string path = dir.file("sent");
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// More than the socket buffers hold leaves in order behind the bytes queued before it, from
// the offset asked for, without moving the file's own offset; a file that ends first sends what
// it has.
TEST(ChannelSendFile, FileBytesFollowQueuedBytesFromTheOffsetAsked) {
    PipeSignalAs ignored(SIG_IGN);
    TempDir dir;
    std::string bytes;
    UniqueFd file = patternFile(dir, 3u << 20, bytes);
    ASSERT_TRUE(file.valid());
    Channel ch(Channel::kDefaultCapacity);
    UniqueFd peer = connectTo(ch);
    ASSERT_TRUE(ch.CanSendFile());

    const size_t offset = 1000;
    const size_t len = (2u << 20) + 5;
    std::string got;
    std::thread reader([&] { got = readExact(peer.get(), 4 + len + 10); });
    ASSERT_EQ(ch.Write("head", 4), ERR_OK);
    size_t sent = 0;
    EXPECT_EQ(ch.SendFile(file.get(), offset, len, sent), ERR_OK);
    EXPECT_EQ(sent, len);
    size_t tail_sent = 0;
    EXPECT_EQ(ch.SendFile(file.get(), bytes.size() - 10, 100, tail_sent), ERR_OK);
    EXPECT_EQ(tail_sent, 10u);
    reader.join();
    EXPECT_TRUE(got == "head" + bytes.substr(offset, len) + bytes.substr(bytes.size() - 10));
    EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), 0);
}

// Only an open plain channel over its own socket operations, in a process that ignores
// SIGPIPE, sends from a file; elsewhere, and for a file the kernel cannot send from, SendFile
// refuses with ERR_INVAL before a byte leaves (the caller then writes the bytes itself).
TEST(ChannelSendFile, RefusedWhereItCannotWorkWithNothingSent) {
    TempDir dir;
    std::string bytes;
    UniqueFd file = patternFile(dir, 4096, bytes);
    UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(file.valid() && folder.valid());
    struct Case {
        const char* name;
        bool ignore_pipe_signal;
        bool capped_ops; // the channel's socket operations replaced (as wrapping channels do)
        bool closed;
        bool from_folder; // the source is a folder
        bool can;
    } cases[] = {
        {"plain, SIGPIPE ignored", true, false, false, false, true},
        {"SIGPIPE at its default", false, false, false, false, false},
        {"operations replaced", true, true, false, false, false},
        {"closed", true, false, true, false, false},
        {"a folder as the source", true, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipeSignalAs pipe_signal(c.ignore_pipe_signal ? SIG_IGN : SIG_DFL);
        ProbeChannel ch(Channel::kDefaultCapacity);
        UniqueFd peer = connectTo(ch);
        if (c.capped_ops) {
            ch.cap(0, 0);
        }
        if (c.closed) {
            ch.Close();
        }
        EXPECT_EQ(ch.CanSendFile(), c.can);
        size_t sent = 99;
        const int rc = ch.SendFile(c.from_folder ? folder.get() : file.get(), 0, 100, sent);
        EXPECT_EQ(sent, c.can && !c.from_folder ? 100u : 0u);
        EXPECT_EQ(rc, c.can && !c.from_folder ? ERR_OK : ERR_INVAL);
        if (!c.closed) {
            ch.Close();
            EXPECT_EQ(readExact(peer.get(), 200, std::chrono::seconds(5)),
                      c.can && !c.from_folder ? bytes.substr(0, 100) : std::string());
        }
    }
}

// A peer that went away ends the send with ERR_IO, and no signal ends the program.
TEST(ChannelSendFile, VanishedPeerFailsWithoutSignal) {
    PipeSignalAs ignored(SIG_IGN);
    TempDir dir;
    std::string bytes;
    UniqueFd file = patternFile(dir, 8u << 20, bytes);
    Channel ch(Channel::kDefaultCapacity);
    UniqueFd peer = connectTo(ch);
    peer.reset();
    size_t sent = 0;
    EXPECT_EQ(ch.SendFile(file.get(), 0, bytes.size(), sent), ERR_IO);
    EXPECT_LT(sent, bytes.size());
}
