// The control intake in-process, with small limits: the request scanner on hand-made frames,
// peer ownership from the kernel's socket tables, and ControlIntake on real loopback
// connections (silent peers, the pending cap, deadlines, raw token checks, what reaches the log).
#include "loopback/control_intake.h"
#include "loopback/control_request.h"
#include "loopback/ipc_listener.h"
#include "loopback/peer_owner.h"
#include "daemon/object_peer.h"
#include "support/wire_bytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using wirebytes::Hex;
using Result = ControlRequestScanner::Result;
using Token = ControlRequestScanner::Token;

// The token most frames here carry: 32 characters, so the all-zero token used as a wrong one has
// the same length and the copy cut to 31 characters is a true prefix of it.
constexpr const char* kToken = "6f1c2a9e4b7d3058a1e2c3d4b5a69788";

// One string on the wire: the tag 0x10, a length of two bytes with the high byte first, then the
// text with no terminator. Str("x") gives 10 00 01 78. The length is taken from the text's size,
// so a zero byte inside the text is carried along, which the token tests rely on.
std::string Str(const std::string& text) {
    return "\x10" + wirebytes::Be(text.size(), 2) + text;
}

// {"action": "get_status", "ipc_token": token} as bytes.
std::string requestFrame(const std::string& token) {
    // 0x42 opens a map and 0x40 ends it; between them keys and values simply follow one another,
    // with no count in front. With the 32-character kToken this makes 1 + 9 + 13 + 12 + 35 + 1 =
    // 71 bytes.
    return "\x42" + Str("action") + Str("get_status") + Str("ipc_token") + Str(token) + "\x40";
}

// Gives the scanner the whole input in one call, in contrast to the test that feeds it byte by
// byte.
Result scanAll(ControlRequestScanner& scanner, const std::string& bytes) {
    return scanner.scan(bytes);
}

// ---- the scanner -------------------------------------------------------------------------

TEST(ControlRequestScannerTest, FramesAreJudgedAsTheDecoderWould) {
    // Each case runs in a scanner of its own. NEED_MORE means that further bytes could still
    // complete the object, MALFORMED that nothing sent later can repair it.
    struct Case {
        const char* name;
        std::string bytes;
        Result result;
    };
    // 65 arrays opened and none closed. The verdict must be MALFORMED and not NEED_MORE, so the
    // depth is judged when a container opens, without waiting for its end; 64 levels still pass.
    const std::string deep(65, '\x41');
    const Case cases[] = {
        // Whole objects of every kind a request may hold
        {"null", Hex("00 00"), Result::WHOLE},
        {"integer of no bytes", Hex("01 00"), Result::WHOLE},
        {"integer of 8 bytes", Hex("01 08 0102030405060708"), Result::WHOLE},
        {"empty string", Hex("10 0000"), Result::WHOLE},
        {"empty map", Hex("42 40"), Result::WHOLE},
        {"array of mixed values", "\x41" + Hex("00 00 01 01 07") + Str("x") + Hex("42 40 40"),
         Result::WHOLE},
        {"a request", requestFrame(kToken), Result::WHOLE},
        {"64 levels deep", std::string(64, '\x41') + std::string(64, '\x40'), Result::WHOLE},
        // Not whole yet
        {"nothing", "", Result::NEED_MORE},
        {"open map", Hex("42"), Result::NEED_MORE},
        {"string cut in its length", Hex("10 00"), Result::NEED_MORE},
        {"string cut in its text", Hex("10 0005 6162"), Result::NEED_MORE},
        {"map waiting for a value", "\x42" + Str("action"), Result::NEED_MORE},
        // Never a request
        {"unknown tag", Hex("07"), Result::MALFORMED},
        {"payload", Hex("30 0000000000000001 61"), Result::MALFORMED},
        {"key that is not text", Hex("42 01 00 00 00 40"), Result::MALFORMED},
        {"end marker at the top", Hex("40"), Result::MALFORMED},
        {"end marker as a map value", "\x42" + Str("a") + "\x40", Result::MALFORMED},
        {"integer of 9 bytes", Hex("01 09"), Result::MALFORMED},
        {"null with a length", Hex("00 01"), Result::MALFORMED},
        {"65 levels deep", deep, Result::MALFORMED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for 1 MiB and 65536 values, far above what any case needs, so that only the form of
        // the bytes decides and TOO_LARGE cannot come up.
        ControlRequestScanner scanner(1 << 20, 1 << 16);
        EXPECT_EQ(scanAll(scanner, c.bytes), c.result);
        if (c.result == Result::WHOLE) {
            EXPECT_EQ(scanner.frameLength(), c.bytes.size());
            // What the scanner calls whole, the decoder takes.
            PObject decoded;
            // Ties the two readers together: if the scanner found frames whole that the decoder
            // refuses, the intake would hand out requests that cannot be used. The check goes one
            // way only; cases that are not whole are not shown to the decoder.
            EXPECT_TRUE(decodeControlRequest(c.bytes, decoded));
        }
    }
}

TEST(ControlRequestScannerTest, ByteAtATimeFindsTheEndExactlyOnce) {
    // A map whose first value is an array of a null, a two-byte integer and a string of 300
    // characters. 300 is 01 2C, so both length bytes matter, and the cuts below fall inside tags,
    // lengths, texts and nested containers alike.
    const std::string frame = "\x42" + Str("list") + "\x41" + Hex("00 00 01 02 ffff") +
                              Str(std::string(300, 'p')) + "\x40" + Str("ipc_token") + Str(kToken) +
                              "\x40";
    // A complete null followed by the start of a map. A scanner that went on past the end of its
    // object would take these for more input and move the frame length or change its verdict.
    const std::string trailing = Hex("00 00 42");
    ControlRequestScanner scanner(1 << 20, 1 << 16);
    std::string received;
    // The scanner gets everything received so far each time, not just the new byte; it is one
    // scanner throughout, so it has to carry on correctly while the buffer grows and may move in
    // memory.
    for (size_t i = 0; i < frame.size(); ++i) {
        received += frame[i];
        const Result r = scanner.scan(received);
        // NEED_MORE for each byte but the last. An early WHOLE would cut a request short, a late
        // one would leave a complete request waiting for bytes that never come.
        ASSERT_EQ(r, i + 1 == frame.size() ? Result::WHOLE : Result::NEED_MORE) << "byte " << i;
    }
    received += trailing; // bytes after the object are not part of it
    EXPECT_EQ(scanner.scan(received), Result::WHOLE);
    EXPECT_EQ(scanner.frameLength(), frame.size());
    ASSERT_EQ(scanner.token(), Token::TEXT);
    // The token's text is taken from the bytes passed in here, so the caller must pass the same
    // buffer that was scanned, still starting at the same object. The bytes after the object do
    // not disturb it.
    EXPECT_EQ(scanner.tokenText(received), kToken);
}

// Two separate limits are set per scanner. The byte limit counts the object from its opening tag
// to its end marker; the value limit counts containers as well as what they hold, but not end
// markers.
TEST(ControlRequestScannerTest, LimitsCountBytesAndValues) {
    struct Case {
        const char* name;
        size_t max_bytes;
        size_t max_values;
        std::string bytes;
        Result result;
    };
    // In the second case the object takes 6 bytes and the limit is 4, so the scanner gives up
    // instead of asking for more. In the third, 201 bytes meet a limit of 64 while the 100 nulls
    // stay far below 65536 values. In the last, an array and four nulls make 5 values against a
    // limit of 4, in only 10 of the 100 bytes allowed.
    const Case cases[] = {
        {"whole at exactly the byte limit", 4, 100, Hex("41 00 00 40"), Result::WHOLE},
        {"not whole at the byte limit", 4, 100, Hex("41 00 00 00 00 40"), Result::TOO_LARGE},
        {"never ending array of nulls", 64, 1 << 16, "\x41" + std::string(200, '\0'),
         Result::TOO_LARGE},
        // The array and its three nulls are four values.
        {"values at the limit", 100, 4, Hex("41 00 00 00 00 00 00 40"), Result::WHOLE},
        {"one value too many", 100, 4, Hex("41 00 00 00 00 00 00 00 00 40"), Result::TOO_LARGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlRequestScanner scanner(c.max_bytes, c.max_values);
        EXPECT_EQ(scanner.scan(c.bytes), c.result);
    }
}

// What the scanner says about the token is apart from its verdict on the frame: each frame here is
// WHOLE, even with the token absent, doubled or of the wrong type. Refusing such a request is left
// to the code that reads token().
TEST(ControlRequestScannerTest, TokenIsTheTopLevelTextWhole) {
    struct Case {
        const char* name;
        std::string bytes;
        Token token;
        std::string text;
    };
    // The explicit length 5 is needed: built from the bare literal, the string would end at its
    // leading zero byte and be empty. The result has 37 bytes, and a comparison that stopped at
    // the zero byte would take it for the right token.
    const std::string nul_token = std::string(kToken) + std::string("\0junk", 5);
    // Two equal tokens still count as REPEATED, so nobody has to choose which of them is meant. A
    // token in a nested map or in an array is ABSENT, since only a key of the outermost map
    // counts.
    const Case cases[] = {
        {"text", requestFrame(kToken), Token::TEXT, kToken},
        {"a zero byte and more stay part of it", requestFrame(nul_token), Token::TEXT, nul_token},
        {"absent", "\x42" + Str("action") + Str("stop") + "\x40", Token::ABSENT, ""},
        {"an integer", "\x42" + Str("ipc_token") + Hex("01 01 2a 40"), Token::NOT_TEXT, ""},
        {"a map", "\x42" + Str("ipc_token") + Hex("42 40 40"), Token::NOT_TEXT, ""},
        {"twice", "\x42" + Str("ipc_token") + Str(kToken) + Str("ipc_token") + Str(kToken) + "\x40",
         Token::REPEATED, ""},
        {"only inside a nested map",
         "\x42" + Str("x") + "\x42" + Str("ipc_token") + Str(kToken) + "\x40\x40", Token::ABSENT,
         ""},
        {"key with a leading underscore is another key",
         "\x42" + Str("_ipc_token") + Str(kToken) + "\x40", Token::ABSENT, ""},
        {"an array at the top", "\x41" + Str("ipc_token") + Str(kToken) + "\x40", Token::ABSENT,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlRequestScanner scanner(1 << 20, 1 << 16);
        ASSERT_EQ(scanner.scan(c.bytes), Result::WHOLE);
        EXPECT_EQ(scanner.token(), c.token);
        // The text is asked for only when the token is TEXT; for the other kinds there is no
        // single text to compare.
        if (c.token == Token::TEXT) {
            EXPECT_EQ(std::string(scanner.tokenText(c.bytes)), c.text);
        }
    }
}

// ---- peer ownership ----------------------------------------------------------------------

sockaddr_storage v4(const char* ip, uint16_t port) {
    // Zeroed first, so the bytes that an IPv4 address does not use have a fixed value. The port is
    // stored in network byte order, as the kernel's own calls deliver it.
    sockaddr_storage s{};
    auto& in = reinterpret_cast<sockaddr_in&>(s);
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &in.sin_addr);
    return s;
}

// Over loopback both ends of a connection stand in the same table, each with its ends the other
// way round. The right row has the peer's address as local and ours as remote; matching the wrong
// one would report our own user as the peer's.
TEST(PeerOwnerTest, OwnerIsReadFromTheRowOfThePeersSocket) {
    // The peer 127.0.0.1:50000 talks to our 127.0.0.1:8080 (1F90); each row is "local remote".
    const std::string heading =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n";
    const std::string ours_row = "   0: 0100007F:1F90 0100007F:C350 01 00000000:00000000 "
                                 "00:00000000 00000000     0        0 11 1 0 20 4 30 10 -1\n";
    const std::string peer_row = "   1: 0100007F:C350 0100007F:1F90 01 00000000:00000000 "
                                 "00:00000000 00000000 65534        0 12 1 0 20 4 30 10 -1\n";
    const std::string peer_row_lower = "   1: 0100007f:c350 0100007f:1f90 01 00000000:00000000 "
                                       "00:00000000 00000000  1000        0 12 1 0 20 4\n";
    // The IPv6 form has four such 32-bit words, each turned round by itself: the ::ffff: prefix
    // appears as FFFF0000 in the third word and the IPv4 address as 0100007F in the fourth. It
    // must match an IPv4 peer, because an IPv6 socket can carry IPv4 connections.
    const std::string mapped_row =
        "   2: 0000000000000000FFFF00000100007F:C350 0000000000000000FFFF00000100007F:1F90 01 "
        "00000000:00000000 00:00000000 00000000  4242        0 13 1 0 20 4 30 10 -1\n";
    const std::string other_port_row = "   3: 0100007F:C351 0100007F:1F90 01 00000000:00000000 "
                                       "00:00000000 00000000  7777        0 14 1\n";
    // The peer's local end, but talking to another port (8081) of someone else's listener.
    const std::string other_remote_row = "   4: 0100007F:C350 0100007F:1F91 01 00000000:00000000 "
                                         "00:00000000 00000000  6666        0 15 1\n";
    struct Case {
        const char* name;
        std::string table;
        long owner;
    };
    // Both ends must match. A row that shares only the remote end (port C351, 50001) or only the
    // local end (remote port 1F91, 8081) belongs to another connection and must neither answer nor
    // end the search, as the case with two candidate rows shows. No match gives -1, which cannot
    // be mistaken for uid 0.
    const Case cases[] = {
        {"the peer's row, not ours", heading + ours_row + peer_row, 65534},
        {"lower-case hex", heading + peer_row_lower, 1000},
        {"IPv4-mapped row of a tcp6 table", heading + mapped_row, 4242},
        {"only our own row", heading + ours_row, -1},
        {"another port of the peer", heading + other_port_row, -1},
        {"the peer's local end to another remote end", heading + other_remote_row, -1},
        {"that row before the peer's own", heading + other_remote_row + peer_row, 65534},
        {"empty table", heading, -1},
        {"garbage", "x: y z\n\n", -1},
    };
    const sockaddr_storage peer = v4("127.0.0.1", 50000);
    const sockaddr_storage ours = v4("127.0.0.1", 8080);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream table(c.table);
        EXPECT_EQ(socketOwnerFromTable(table, peer, ours), c.owner);
    }
}

// Both ends of each connection are opened by this process, so the kernel must name its effective
// user as the owner. The TCP pair and the Unix pair are asked through the same function, which has
// to cope with either kind of socket.
TEST(PeerOwnerTest, RealLoopbackAndUnixPeersAreOurs) {
    IPCListener listener;
    const int port = listener.prepare(closedLoopbackPort());
    ASSERT_GT(port, 0);
    const int client = rawConnect(port);
    ASSERT_GE(client, 0);
    const int served = listener.accept();
    ASSERT_GE(served, 0);
    EXPECT_EQ(peerOwnerUid(served), static_cast<long>(::geteuid()));
    ::close(served);
    ::close(client);

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_EQ(peerOwnerUid(pair[0]), static_cast<long>(::geteuid()));
    ::close(pair[0]);
    ::close(pair[1]);
    // Not a socket at all: unknown, which callers treat as "not ours".
    EXPECT_EQ(peerOwnerUid(-1), -1);
}

TEST(PeerOwnerTest, TheListenerNeverBlocksAndGivesThePeerAddressForTheLookup) {
    IPCListener listener;
    const int port = listener.prepare(closedLoopbackPort());
    ASSERT_GT(port, 0);
    // Nothing waiting: back at once (a serving thread accepts until nothing is left).
    sockaddr_storage peer{};
    // Cleared first, so the value checked after the failed accept can only come from that call.
    // Any code other than "would block" would mean a real failure of the listener.
    errno = 0;
    EXPECT_EQ(listener.accept(&peer), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;

    const int client = rawConnect(port);
    ASSERT_GE(client, 0);
    int served = -1;
    // The listener does not wait by itself, so the accept is repeated for up to 20 seconds until
    // the connection is there.
    ASSERT_TRUE(waitFor([&] { return (served = listener.accept(&peer)) >= 0; }, 20000));
    // The client's own end, as the client sees it, must be the address that accept reported for
    // the peer. Both ports are in network byte order, so they compare without conversion.
    sockaddr_storage client_end{};
    socklen_t len = sizeof(client_end);
    ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&client_end), &len), 0);
    EXPECT_EQ(reinterpret_cast<sockaddr_in&>(peer).sin_port,
              reinterpret_cast<sockaddr_in&>(client_end).sin_port);
    sockaddr_storage ours{};
    // getsockname writes the length it used back into len, so len is set to the full size again
    // before the second call.
    len = sizeof(ours);
    ASSERT_EQ(::getsockname(listener.getFd(), reinterpret_cast<sockaddr*>(&ours), &len), 0);
    // Here the lookup gets both addresses from the caller: the peer's from accept, ours from the
    // listening socket the client connected to. They must lead to the same owner as the form that
    // is given only the descriptor.
    EXPECT_EQ(peerOwnerUid(served, peer, ours), static_cast<long>(::geteuid()));
    ::close(served);
    ::close(client);
}

// ---- the intake on real connections -------------------------------------------------------

class ControlIntakeTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests may take m_port as
    // valid.
    void SetUp() override {
        m_port = m_listener.prepare(closedLoopbackPort());
        ASSERT_GT(m_port, 0);
    }

    // The caps are low enough for a handful of connections to reach them. The deadline of 60
    // seconds is longer than the 20 seconds the helpers wait, so it cannot be the cause of a drop
    // unless a test shortens it.
    ControlIntake::Limits smallLimits() const {
        ControlIntake::Limits limits;
        limits.max_pending = 3;
        limits.max_bytes = 4096;
        limits.max_values = 64;
        limits.deadline = std::chrono::milliseconds(60000);
        return limits;
    }

    // Steps until a request is ready or about timeout_ms passed.
    static bool nextReady(ControlIntake& intake, ControlIntake::Ready& ready,
                          int timeout_ms = 20000) {
        // The intake moves on only inside step, so waiting for it means calling it again and
        // again. A step may accept, read or drop without having a request to hand out; those
        // rounds count as not ready yet.
        return waitFor(
            [&] {
                return intake.step(std::chrono::milliseconds(50), ready) ==
                       ControlIntake::Step::READY;
            },
            timeout_ms);
    }

    // Steps until condition holds (bounded); for drops that need the intake to run.
    template <typename Condition>
    static bool stepUntil(ControlIntake& intake, Condition condition) {
        // The condition is looked at after a step, not before, so the intake gets to run first. A
        // request that becomes ready on the way is closed and its frame thrown away: do not use
        // this helper while a request is still expected.
        return waitFor(
            [&] {
                ControlIntake::Ready ready;
                if (intake.step(std::chrono::milliseconds(20), ready) ==
                    ControlIntake::Step::READY) {
                    ::close(ready.fd);
                }
                return condition();
            },
            20000);
    }

    static bool sendAll(int fd, const std::string& bytes) {
        return testsupport::writeAll(fd, bytes);
    }

    IPCListener m_listener;
    int m_port = 0;
};

TEST_F(ControlIntakeTest, SilentConnectionsDoNotHoldBackAWholeRequest) {
    // The silent connections are made before the real one and so stand ahead of it in the accept
    // queue; an intake that read one peer to its end before the next would never reach the
    // request.
    ControlIntake intake(m_listener, kToken, smallLimits(), ::geteuid());
    const int silent1 = rawConnect(m_port);
    const int silent2 = rawConnect(m_port);
    const int real = rawConnect(m_port);
    ASSERT_TRUE(silent1 >= 0 && silent2 >= 0 && real >= 0);
    ASSERT_TRUE(sendAll(real, requestFrame(kToken)));

    ControlIntake::Ready ready;
    ASSERT_TRUE(nextReady(intake, ready));
    EXPECT_EQ(ready.frame, requestFrame(kToken));
    // It is the real connection, handed over open: a reply written there reaches the client.
    ASSERT_EQ(::write(ready.fd, "r", 1), 1);
    char c = 0;
    EXPECT_EQ(::recv(real, &c, 1, 0), 1);
    ::close(ready.fd);
    // The connection handed out no longer counts as pending, and the two silent ones are left
    // alone: neither the cap of 3 nor the deadline has been reached.
    EXPECT_EQ(intake.pendingCount(), 2u);
    EXPECT_FALSE(peerClosed(silent1, 0));
    for (const int fd : {silent1, silent2, real}) {
        ::close(fd);
    }
}

TEST_F(ControlIntakeTest, RequestArrivingAByteAtATimeIsHandedOutWhole) {
    ControlIntake intake(m_listener, kToken, smallLimits(), ::geteuid());
    const int fd = rawConnect(m_port);
    ASSERT_GE(fd, 0);
    const std::string frame = requestFrame(kToken);
    // Leaves out the last byte. After each of the first 70 bytes the intake must come back from
    // its step without a request, and must keep what it has read for the next one.
    for (size_t i = 0; i + 1 < frame.size(); ++i) {
        ASSERT_TRUE(sendAll(fd, frame.substr(i, 1)));
        ControlIntake::Ready ready;
        ASSERT_NE(intake.step(std::chrono::milliseconds(20), ready), ControlIntake::Step::READY)
            << "handed out after byte " << i;
    }
    ASSERT_TRUE(sendAll(fd, frame.substr(frame.size() - 1)));
    ControlIntake::Ready ready;
    ASSERT_TRUE(nextReady(intake, ready));
    EXPECT_EQ(ready.frame, frame);
    ::close(ready.fd);
    ::close(fd);
}

TEST_F(ControlIntakeTest, TokenIsCheckedOnTheRawBytesBeforeAnythingIsDecoded) {
    struct Case {
        const char* name;
        const char* configured;
        std::string frame;
        bool handed_out;
    };
    const std::string nul_token = std::string(kToken) + std::string("\0junk", 5);
    // The wrong token has the right length, so a length check alone would not refuse it. The one
    // with a zero byte would pass a C string comparison and the short one a prefix comparison.
    // With no token configured, a request with any token is handed out.
    const Case cases[] = {
        {"right token", kToken, requestFrame(kToken), true},
        {"no token configured", "", requestFrame("anything"), true},
        {"wrong token", kToken, requestFrame("00000000000000000000000000000000"), false},
        {"token with a zero byte and more", kToken, requestFrame(nul_token), false},
        {"token cut short", kToken, requestFrame(std::string(kToken).substr(0, 31)), false},
        {"token twice", kToken,
         "\x42" + Str("ipc_token") + Str(kToken) + Str("ipc_token") + Str(kToken) + "\x40", false},
        {"no token", kToken, "\x42" + Str("action") + Str("get_status") + "\x40", false},
        {"token as an integer", kToken, "\x42" + Str("ipc_token") + Hex("01 01 2a 40"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlIntake intake(m_listener, c.configured, smallLimits(), ::geteuid());
        const int fd = rawConnect(m_port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, c.frame));
        if (c.handed_out) {
            ControlIntake::Ready ready;
            ASSERT_TRUE(nextReady(intake, ready));
            EXPECT_EQ(ready.frame, c.frame);
            ::close(ready.fd);
        } else {
            // A refusal is seen from the client's side, as a closed connection without a reply;
            // the pending count then shows that the intake has let go of it too.
            EXPECT_TRUE(stepUntil(intake, [fd] { return peerClosed(fd, 0); }));
            EXPECT_EQ(intake.pendingCount(), 0u);
        }
        ::close(fd);
    }
}

TEST_F(ControlIntakeTest, NothingThePeerSentReachesTheLogBeforeItsTokenPassed) {
    wirebytes::LogCapture log({"client_debug", "ipc", "stream", "channel_debug"});
    ControlIntake::Limits limits = smallLimits();
    // Sets the third frame apart from the others: it has 332 bytes and breaks this limit, while
    // the first has 56 and is read whole, so it is the token that refuses it.
    limits.max_bytes = 256;
    ControlIntake intake(m_listener, kToken, limits, ::geteuid());
    const std::string forged = "MARK\n[ERROR] forged line";
    const std::vector<std::string> frames = {
        // wrong token, a forged line in the action
        "\x42" + Str("action") + Str(forged) + Str("ipc_token") + Str("bad") + "\x40",
        // malformed after a marked key
        "\x42" + Str(forged) + Hex("07"),
        // too large, full of marks
        "\x41" + Str(forged) + Str(std::string(300, 'M')) + "\x40",
        // the peer gives up half-way
        "\x42" + Str(forged),
    };
    for (const std::string& frame : frames) {
        const int fd = rawConnect(m_port);
        ASSERT_GE(fd, 0);
        sendAll(fd, frame);
        // The loop variable is a reference, so comparing addresses finds the last element. Its map
        // is left open, which looks like a request still on its way; only the end of the stream
        // tells the intake that nothing more will come, as the 60-second deadline lies beyond the
        // wait.
        if (&frame == &frames.back()) {
            ::shutdown(fd, SHUT_WR);
        }
        EXPECT_TRUE(stepUntil(intake, [fd] { return peerClosed(fd, 0); }));
        ::close(fd);
    }
    const std::string text = log.text();
    EXPECT_EQ(text.find("MARK"), std::string::npos) << text;
    EXPECT_EQ(text.find("forged"), std::string::npos) << text;
    // Each drop still says why, in our words.
    EXPECT_NE(text.find("without the right ipc_token"), std::string::npos) << text;
    // Each frame has its own reason in the log. Without these checks the test would also pass if
    // nothing had been logged at all.
    EXPECT_NE(text.find("the request is malformed"), std::string::npos) << text;
    EXPECT_NE(text.find("larger than the receive limit"), std::string::npos) << text;
    EXPECT_NE(text.find("closed the connection before its request was whole"), std::string::npos)
        << text;
}

TEST_F(ControlIntakeTest, PastThePendingCapTheOldestConnectionIsDropped) {
    wirebytes::LogCapture log({"client_debug"});
    ControlIntake intake(m_listener, kToken, smallLimits(), ::geteuid()); // at most 3 pending
    std::vector<int> fds;
    for (int i = 0; i < 4; ++i) {
        fds.push_back(rawConnect(m_port));
        ASSERT_GE(fds.back(), 0);
        // Each connection is accepted before the next is made, so the order in fds is the order in
        // which the intake met them and fds[0] is certain to be the oldest.
        ASSERT_TRUE(stepUntil(intake, [&] { return acceptQueueLength(m_port) == 0; }));
    }
    ASSERT_TRUE(stepUntil(intake, [&] { return peerClosed(fds[0], 0); }));
    EXPECT_EQ(intake.pendingCount(), 3u);
    for (size_t i = 1; i < fds.size(); ++i) {
        EXPECT_FALSE(peerClosed(fds[i], 0)) << i;
    }
    EXPECT_NE(log.text().find("dropped the oldest"), std::string::npos) << log.text();
    // A request on the newest is still served.
    ASSERT_TRUE(sendAll(fds[3], requestFrame(kToken)));
    ControlIntake::Ready ready;
    ASSERT_TRUE(nextReady(intake, ready));
    ::close(ready.fd);
    for (const int fd : fds) {
        ::close(fd);
    }
}

TEST_F(ControlIntakeTest, ABurstOfConnectionsWaitingAtOnceIsServedWhole) {
    // More requests than the pending cap, every one sent before the intake looks: those read
    // at accept never count against the cap, so none is dropped.
    constexpr int kBurst = 40;
    ControlIntake intake(m_listener, kToken, smallLimits(), ::geteuid()); // at most 3 pending
    std::vector<int> fds;
    for (int i = 0; i < kBurst; ++i) {
        fds.push_back(rawConnect(m_port));
        ASSERT_GE(fds.back(), 0);
        ASSERT_TRUE(sendAll(fds.back(), requestFrame(kToken)));
    }
    int served = 0;
    ControlIntake::Ready ready;
    // Stops at the first request that does not come, so one lost request costs a single 20-second
    // wait and not one for each that remains.
    while (served < kBurst && nextReady(intake, ready)) {
        EXPECT_EQ(ready.frame, requestFrame(kToken));
        ::close(ready.fd);
        ++served;
    }
    EXPECT_EQ(served, kBurst);
    EXPECT_EQ(intake.pendingCount(), 0u);
    for (const int fd : fds) {
        ::close(fd);
    }
}

TEST_F(ControlIntakeTest, ConnectionNotWholeByItsDeadlineIsDropped) {
    wirebytes::LogCapture log({"client_debug"});
    ControlIntake::Limits limits = smallLimits();
    limits.deadline = std::chrono::milliseconds(200);
    ControlIntake intake(m_listener, kToken, limits, ::geteuid());
    const int fd = rawConnect(m_port);
    ASSERT_GE(fd, 0);
    // The first five bytes are the map tag, the string tag, the length 6 and the letter "a" of
    // "action": a correct beginning, so only the deadline can end this connection.
    ASSERT_TRUE(sendAll(fd, requestFrame(kToken).substr(0, 5)));
    EXPECT_TRUE(stepUntil(intake, [fd] { return peerClosed(fd, 0); }));
    EXPECT_EQ(intake.pendingCount(), 0u);
    EXPECT_NE(log.text().find("control request not complete within"), std::string::npos);
    ::close(fd);
}

// ---- kept connections (a one-way port: Limits::keep) ---------------------------------------

// {"notify": "recent_file", "path": "/<n>", "ipc_token": token} as bytes.
std::string reportFrame(int n, const std::string& token = kToken) {
    // The number in the path makes each object different, so a test can tell which one was handed
    // out and in what order. With kToken an object has 82 bytes plus the length of the path: 84
    // for "/0", 86 for "/200".
    return "\x42" + Str("notify") + Str("recent_file") + Str("path") + Str("/" + std::to_string(n)) +
           Str("ipc_token") + Str(token) + "\x40";
}

class KeptIntakeTest : public ControlIntakeTest {
protected:
    // Adds to the small limits that connections stay open after an object, at most 2 of them. The
    // cap of 3 pending connections stays in force beside it, for those that have not yet passed a
    // token.
    ControlIntake::Limits keptLimits() const {
        ControlIntake::Limits limits = smallLimits();
        limits.keep = true;
        limits.max_kept = 2;
        return limits;
    }
    // The next object handed out, which must come from a kept connection.
    static bool nextKept(ControlIntake& intake, std::string& frame) {
        // A kept connection may send more, so the intake keeps the descriptor and hands out -1 in
        // its place. Should a descriptor come after all, it is closed here so that a failing test
        // does not leak it.
        ControlIntake::Ready ready;
        if (!nextReady(intake, ready)) {
            return false;
        }
        EXPECT_EQ(ready.fd, -1) << "a kept connection is the intake's own";
        if (ready.fd >= 0) {
            ::close(ready.fd);
        }
        frame = ready.frame;
        return true;
    }
};

TEST_F(KeptIntakeTest, ManyObjectsOnOneConnectionAreHandedOutInTheirOrder) {
    ControlIntake intake(m_listener, kToken, keptLimits(), ::geteuid());
    const int fd = rawConnect(m_port);
    ASSERT_GE(fd, 0);
    // One write holding many, then objects cut at every place across writes.
    std::string burst;
    // The 200 objects make 17090 bytes, over four times the limit of 4096. They must still pass,
    // since the limit holds for one object and not for what a connection sends in total.
    for (int n = 0; n < 200; ++n) {
        burst += reportFrame(n);
    }
    ASSERT_TRUE(sendAll(fd, burst));
    std::string frame;
    for (int n = 0; n < 200; ++n) {
        ASSERT_TRUE(nextKept(intake, frame)) << n;
        ASSERT_EQ(frame, reportFrame(n)) << n;
    }
    const std::string two = reportFrame(200) + reportFrame(201);
    // The two objects have 86 bytes each, and the cuts run from 1 to 169 in steps of 7. At 85 the
    // first object still lacks its end marker; at 92 it is whole and the first six bytes of the
    // second are already there, which the intake must keep for later.
    for (size_t cut = 1; cut < two.size(); cut += 7) {
        SCOPED_TRACE(cut);
        std::vector<std::string> got;
        ASSERT_TRUE(sendAll(fd, two.substr(0, cut)));
        ControlIntake::Ready ready;
        if (intake.step(std::chrono::milliseconds(50), ready) == ControlIntake::Step::READY) {
            got.push_back(ready.frame); // the first object, when the cut lies past its end
        }
        ASSERT_TRUE(sendAll(fd, two.substr(cut)));
        while (got.size() < 2 && nextKept(intake, frame)) {
            got.push_back(frame);
        }
        // The parentheses around the vector keep the macro from splitting its arguments at the
        // comma inside the braces.
        EXPECT_EQ(got, (std::vector<std::string>{reportFrame(200), reportFrame(201)}));
    }
    EXPECT_FALSE(peerClosed(fd, 0));
    EXPECT_EQ(intake.keptCount(), 1u);
    // The sender ends between two objects: no error, the connection goes.
    wirebytes::LogCapture log({"client_debug"});
    ::shutdown(fd, SHUT_WR);
    // pendingCount includes kept connections, so zero means that this one is gone as well.
    EXPECT_TRUE(stepUntil(intake, [&] { return intake.pendingCount() == 0; }));
    EXPECT_EQ(log.text().find("[ERROR]"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("[WARNING]"), std::string::npos) << log.text();
    ::close(fd);
}

// After one good object a peer turns hostile: its good object is handed out, the connection is
// closed at the bad one with our reason in the log, and a well-behaved kept connection beside
// it is served before and after.
TEST_F(KeptIntakeTest, AConnectionIsClosedAtItsFirstBadObjectAndOthersAreStillServed) {
    struct Case {
        const char* name;
        std::string bad;        // sent after the good object
        bool trickle;           // sent a byte at a time, past the deadline
        const char* logged;
    };
    // The token is checked on each object: having passed once does not excuse a later object with
    // a wrong token or none. The oversize array has 5005 bytes against 4096; the one with too many
    // values has only 202 bytes, but 100 nulls and the array make 101 values against 64. Both give
    // the same reason in the log.
    const Case cases[] = {
        {"garbage", Hex("07 07 07"), false, "the request is malformed"},
        {"oversize", "\x41" + Str(std::string(5000, 'x')) + "\x40", false,
         "larger than the receive limit"},
        {"too many values", "\x41" + std::string(200, '\x00') + "\x40", false,
         "larger than the receive limit"},
        {"wrong token", reportFrame(7, "00000000000000000000000000000000"), false,
         "without the right ipc_token"},
        {"no token", "\x42" + Str("notify") + Str("error") + "\x40", false,
         "without the right ipc_token"},
        {"trickle", reportFrame(8), true, "not complete within"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wirebytes::LogCapture log({"client_debug"});
        ControlIntake::Limits limits = keptLimits();
        // The trickled object has 84 bytes and would take over 8 seconds at one byte each 100 ms,
        // so 300 ms run out after a few bytes. The other cases keep the long deadline, so their
        // own fault must be what closes them.
        limits.deadline = std::chrono::milliseconds(c.trickle ? 300 : 60000);
        ControlIntake intake(m_listener, kToken, limits, ::geteuid());
        const int daemon = rawConnect(m_port);
        const int hostile = rawConnect(m_port);
        ASSERT_TRUE(daemon >= 0 && hostile >= 0);
        ASSERT_TRUE(sendAll(daemon, reportFrame(1)));
        std::string frame;
        ASSERT_TRUE(nextKept(intake, frame));
        EXPECT_EQ(frame, reportFrame(1));
        // The hostile peer first passes with a good object, so what follows meets a connection
        // that is already kept and not one still waiting for its first token.
        ASSERT_TRUE(sendAll(hostile, reportFrame(2)));
        ASSERT_TRUE(nextKept(intake, frame));
        EXPECT_EQ(frame, reportFrame(2));
        if (c.trickle) {
            // A byte every 100 ms: the connection is never quiet, but the object is not whole
            // within its deadline.
            for (size_t i = 0; i < c.bad.size() && !peerClosed(hostile, 0); ++i) {
                (void)sendAll(hostile, c.bad.substr(i, 1));
                const auto next_byte =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                // The intake is stepped between the bytes, since it notices a passed deadline only
                // while it runs. Nothing may be handed out here, as the object is never whole.
                while (std::chrono::steady_clock::now() < next_byte) {
                    ControlIntake::Ready ready;
                    if (intake.step(std::chrono::milliseconds(20), ready) ==
                        ControlIntake::Step::READY) {
                        ADD_FAILURE() << "a trickled object was handed out";
                    }
                }
            }
        } else {
            // A good object travels right behind the bad one in the same write, so there are
            // usable bytes left when the connection has to be closed.
            ASSERT_TRUE(sendAll(hostile, c.bad + reportFrame(3)));
        }
        EXPECT_TRUE(stepUntil(intake, [&] { return peerClosed(hostile, 0); }));
        ASSERT_TRUE(sendAll(daemon, reportFrame(4)));
        ASSERT_TRUE(nextKept(intake, frame));
        EXPECT_EQ(frame, reportFrame(4)) << "nothing of the hostile peer after its bad object";
        EXPECT_EQ(intake.keptCount(), 1u);
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
        ::close(daemon);
        ::close(hostile);
    }
}

TEST_F(KeptIntakeTest, AQuietKeptConnectionIsClosedAfterTheIdleLimit) {
    wirebytes::LogCapture log({"client_debug"});
    ControlIntake::Limits limits = keptLimits();
    // Only the idle limit is short; the deadline stays at 60 seconds, so a close within the wait
    // must come from the idle limit. The object sent first is what makes this connection a kept
    // one.
    limits.idle = std::chrono::milliseconds(200);
    ControlIntake intake(m_listener, kToken, limits, ::geteuid());
    const int fd = rawConnect(m_port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, reportFrame(1)));
    std::string frame;
    ASSERT_TRUE(nextKept(intake, frame));
    EXPECT_TRUE(stepUntil(intake, [&] { return peerClosed(fd, 0); }));
    EXPECT_EQ(intake.pendingCount(), 0u);
    EXPECT_NE(log.text().find("closed a connection quiet for"), std::string::npos) << log.text();
    ::close(fd);
}

// Kept connections have their own cap: past it the one quiet the longest goes; connections
// that never passed a token (silent ones here) never push a kept one out.
TEST_F(KeptIntakeTest, KeptConnectionsHaveACapOfTheirOwn) {
    wirebytes::LogCapture log({"client_debug"});
    ControlIntake intake(m_listener, kToken, keptLimits(), ::geteuid()); // 3 pending, 2 kept
    std::vector<int> kept;
    std::string frame;
    for (int n = 0; n < 2; ++n) {
        kept.push_back(rawConnect(m_port));
        ASSERT_GE(kept.back(), 0);
        ASSERT_TRUE(sendAll(kept.back(), reportFrame(n)));
        ASSERT_TRUE(nextKept(intake, frame));
    }
    // The first one speaks again: the second is now the quiet one.
    ASSERT_TRUE(sendAll(kept[0], reportFrame(10)));
    ASSERT_TRUE(nextKept(intake, frame));
    std::vector<int> silent;
    // Five silent connections against a cap of 3 pending: the oldest two of them have to go.
    // Waiting for an empty accept queue after each one makes sure the intake has met them all
    // before the kept ones are checked.
    for (int n = 0; n < 5; ++n) {
        silent.push_back(rawConnect(m_port));
        ASSERT_GE(silent.back(), 0);
        ASSERT_TRUE(stepUntil(intake, [&] { return acceptQueueLength(m_port) == 0; }));
    }
    EXPECT_FALSE(peerClosed(kept[0], 0));
    EXPECT_FALSE(peerClosed(kept[1], 0));
    EXPECT_EQ(intake.keptCount(), 2u);
    EXPECT_EQ(intake.pendingCount(), 5u); // 2 kept and 3 silent

    // The third connection becomes a kept one when its object passes the token check. That makes
    // three against a cap of 2, and kept[1] has to go because kept[0] spoke after it.
    const int third = rawConnect(m_port);
    ASSERT_GE(third, 0);
    ASSERT_TRUE(sendAll(third, reportFrame(20)));
    ASSERT_TRUE(nextKept(intake, frame));
    EXPECT_EQ(frame, reportFrame(20));
    EXPECT_TRUE(stepUntil(intake, [&] { return peerClosed(kept[1], 0); }));
    EXPECT_FALSE(peerClosed(kept[0], 0));
    EXPECT_FALSE(peerClosed(third, 0));
    EXPECT_EQ(intake.keptCount(), 2u);
    EXPECT_NE(log.text().find("closed the one quiet the longest"), std::string::npos);
    for (const int fd : kept) {
        ::close(fd);
    }
    for (const int fd : silent) {
        ::close(fd);
    }
    ::close(third);
}

// A peer that sends without pause does not hold another back: the other's object is handed out
// long before the flood is through.
TEST_F(KeptIntakeTest, AFloodOnOneConnectionHoldsNobodyBack) {
    ControlIntake::Limits limits = keptLimits();
    ControlIntake intake(m_listener, kToken, limits, ::geteuid());
    const int flood = rawConnect(m_port);
    const int other = rawConnect(m_port);
    ASSERT_TRUE(flood >= 0 && other >= 0);
    // With 84 to 87 bytes each, the flood comes to about 260 KB, far more than the 4096 bytes that
    // a single object may have.
    constexpr int kFlood = 3000;
    std::string burst;
    for (int n = 0; n < kFlood; ++n) {
        burst += reportFrame(n);
    }
    std::thread writer([&] { (void)sendAll(flood, burst); });
    ASSERT_TRUE(sendAll(other, reportFrame(-1)));
    int position = -1;
    std::string frame;
    // The flood and the one object of the other peer make 3001 in all, hence the bound that
    // includes kFlood. The loop ends as soon as the other peer's object appears, and its place in
    // the sequence is the measure: it must come before 1500.
    for (int i = 0; i <= kFlood && position < 0; ++i) {
        ASSERT_TRUE(nextKept(intake, frame)) << i;
        if (frame == reportFrame(-1)) {
            position = i;
        }
    }
    writer.join();
    EXPECT_GE(position, 0);
    EXPECT_LT(position, kFlood / 2) << "the other peer waited for most of the flood";
    ::close(flood);
    ::close(other);
}

// The owner lookup played by the test: what it answers, and how often it was asked.
std::atomic<long> g_owner_answer{-1};
std::atomic<int> g_owner_asked{0};
// Stands in for the kernel lookup and ignores the descriptor it is given. Answer and counter are
// globals because a plain function has no other place to keep them.
long scriptedOwner(int) {
    ++g_owner_asked;
    return g_owner_answer.load();
}

// Puts the scripted lookup in for one test and the kernel's back after it.
class ScriptedOwner {
public:
    // The answer and the counter are set before the function is put in, so no lookup can see the
    // values of an earlier test. setPeerOwnerLookup returns the lookup it replaces, which the
    // destructor puts back, also when a failed assertion leaves the test early.
    explicit ScriptedOwner(long answer) {
        g_owner_answer = answer;
        g_owner_asked = 0;
        m_before = setPeerOwnerLookup(scriptedOwner);
    }
    ~ScriptedOwner() { (void)setPeerOwnerLookup(m_before); }
    // A copy would put the old lookup back when it is destroyed, while the first object still
    // counts on the scripted one.
    ScriptedOwner(const ScriptedOwner&) = delete;
    ScriptedOwner& operator=(const ScriptedOwner&) = delete;

private:
    PeerOwnerLookup m_before = nullptr;
};

// A connection whose owner is not ours, or cannot be found out, is closed as it is accepted:
// the whole request it sent is never read (the kernel resets a connection closed with unread
// bytes, where a read one would end with an orderly close) and nothing of it is handed out.
TEST_F(ControlIntakeTest, PeerWhoseOwnerIsUnknownOrForeignIsClosedUnread) {
    const auto ours = static_cast<long>(::geteuid());
    const struct {
        const char* name;
        long lookup;     // what the owner lookup answers
        // Usually our own user id. In the case with uid_t(-1) the failure answer -1, turned into
        // the unsigned type, would be 4294967295 and equal to it; the intake has to refuse a
        // failed lookup before it compares.
        uid_t served;    // the user id the intake serves
        bool handed_out;
    } cases[] = {
        {"owner cannot be found out", -1, ::geteuid(), false},
        {"another user's peer", ours + 1, ::geteuid(), false},
        // The failure answer is no user id, not even the one it would read as unsigned.
        {"unknown owner, serving the id -1 reads as", -1, static_cast<uid_t>(-1), false},
        {"our own peer", ours, ::geteuid(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the intake, so it is in place when the first peer is accepted and is
        // taken out again only after the intake is gone.
        ScriptedOwner lookup(c.lookup);
        ControlIntake intake(m_listener, kToken, smallLimits(), c.served);
        const int fd = rawConnect(m_port);
        ASSERT_GE(fd, 0);
        // The request is whole and has the right token, so in the refused cases nothing but the
        // owner can be the reason.
        ASSERT_TRUE(sendAll(fd, requestFrame(kToken)));
        ControlIntake::Ready ready;
        if (c.handed_out) {
            ASSERT_TRUE(nextReady(intake, ready));
            EXPECT_EQ(ready.frame, requestFrame(kToken));
            ::close(ready.fd);
        } else {
            bool handed = false;
            ASSERT_TRUE(waitFor(
                [&] {
                    handed = intake.step(std::chrono::milliseconds(20), ready) ==
                             ControlIntake::Step::READY;
                    // poll reports the close without reading anything. That matters because a
                    // reset is given to the first read only, and the recv below has to be the one
                    // that sees it.
                    pollfd p{fd, POLLIN, 0};
                    return handed || ::poll(&p, 1, 0) == 1;
                },
                20000))
                << "the connection was never closed";
            if (handed) {
                ::close(ready.fd);
                ::close(fd);
                ADD_FAILURE() << "its request was handed out";
                continue;
            }
            char byte = 0;
            errno = 0;
            // An orderly close would give 0 here. -1 with ECONNRESET shows that the request still
            // lay unread in the kernel when the intake closed the connection.
            EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), -1);
            EXPECT_EQ(errno, ECONNRESET) << "closed after its bytes were read";
            EXPECT_EQ(intake.pendingCount(), 0u);
        }
        // Makes sure the verdict came from the lookup; a peer refused for some other reason would
        // look the same from the client's side.
        EXPECT_GE(g_owner_asked.load(), 1) << "the owner was never looked up";
        ::close(fd);
    }
}

TEST_F(ControlIntakeTest, DropAllClosesPendingConnectionsAndNotesIt) {
    wirebytes::LogCapture log({"client_debug"});
    ControlIntake intake(m_listener, kToken, smallLimits(), ::geteuid());
    const int fd = rawConnect(m_port);
    ASSERT_GE(fd, 0);
    // The connection must have been accepted first: one still waiting in the listener's queue is
    // not yet pending, and dropAll would have nothing to close.
    ASSERT_TRUE(stepUntil(intake, [&] { return intake.pendingCount() == 1; }));
    intake.dropAll("a termination signal ended a pending control request");
    // The intake is not stepped again after dropAll, so the close has to happen within that call.
    // The reason passed in is expected in the log word for word.
    EXPECT_TRUE(peerClosed(fd, 10000));
    EXPECT_NE(log.text().find("a termination signal ended a pending control request"),
              std::string::npos);
    ::close(fd);
}

} // namespace
