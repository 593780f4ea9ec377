// Packet header over a real socketpair: exact bytes written (and only on flush), round trips,
// a wrong magic consumed whole and refused, a header cut short, and the name and rating tables.
#include "wire/packet_header.h"

#include "core/error_codes.h"
#include "wire/channel.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Remembers the idle limits it was given, so the header reader's SetTimeout can be seen.
class RecordingChannel : public Channel {
public:
    RecordingChannel() : Channel(Channel::kDefaultCapacity) {}
    // Passes the value on after noting it, so the channel still applies the limit.
    void SetTimeout(uint32_t seconds) override {
        last_timeout = seconds;
        Channel::SetTimeout(seconds);
    }
    // Wider than uint32_t and negative at first, so "never set" cannot be confused with any limit,
    // not even 0.
    int64_t last_timeout = -1;
};

// Joins the channel under test, ch, to a plain socket, raw, on which the tests play the peer: put
// sends bytes to the channel and drain collects what it wrote.
class PacketHeaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0)
            << std::strerror(errno);
        // Stored before the channel is opened, so TearDown closes this end even if Open fails.
        raw = fds[1];
        ASSERT_EQ(ch.Open(fds[0], true), 0);
    }
    void TearDown() override {
        // The version that ProtoInit sets outlives a single test, so it is put back here;
        // otherwise the 3 set by one test would show up in the headers of the next.
        ProtoInit(kProtoVersion);
        if (raw >= 0) {
            ::close(raw);
        }
        ch.Close();
    }
    // Reads without waiting and stops as soon as nothing is queued, so "nothing sent yet" comes
    // back as an empty string instead of blocking the test.
    std::string drain() {
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = ::recv(raw, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    void put(const std::string& bytes) {
        // MSG_NOSIGNAL turns a closed peer into a failed assertion instead of a SIGPIPE that would
        // end the whole test program.
        ASSERT_EQ(::send(raw, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Builds the expected header without the code under test. Magic and length go high byte first,
    // so a length of 0x1234 is sent as 0x12, 0x34.
    static std::string header(uint32_t magic, uint8_t version, uint8_t cmd, uint16_t len) {
        const char b[8] = {static_cast<char>(magic >> 24), static_cast<char>(magic >> 16),
                           static_cast<char>(magic >> 8),  static_cast<char>(magic),
                           static_cast<char>(version),     static_cast<char>(cmd),
                           static_cast<char>(len >> 8),    static_cast<char>(len)};
        return std::string(b, sizeof b);
    }

    RecordingChannel ch;
    int raw = -1;
};

TEST_F(PacketHeaderTest, WriteBuffersExactBytesUntilTheCallerFlushes) {
    ASSERT_EQ(ProtoWriteHeader(ch, 0, SCMD_REQUEST_SSL_2), 0);
    EXPECT_EQ(drain(), "");
    EXPECT_EQ(ch.writePending(), 8u);
    ASSERT_EQ(ch.FlushWrite(0), 0);
    // Version and command are written as numbers, 70 and 22, so that a change to either constant
    // is noticed here.
    EXPECT_EQ(drain(), header(kProtoMagic, 0x46, 0x16, 0));
    EXPECT_EQ(drain().size(), 0u);
    // The magic as bytes: "ORVP".
    EXPECT_EQ(header(kProtoMagic, 0, 0, 0).substr(0, 4), "ORVP");
}

TEST_F(PacketHeaderTest, ProtoInitChangesTheVersionOfLaterHeaders) {
    ProtoInit(3);
    ASSERT_EQ(ProtoWriteHeader(ch, 0x1234, SCMD_LIST), 0);
    ASSERT_EQ(ch.FlushWrite(0), 0);
    EXPECT_EQ(drain(), header(kProtoMagic, 3, SCMD_LIST, 0x1234));
}

TEST_F(PacketHeaderTest, RoundTripForEveryCommand) {
    // Relies on the command numbers having no gaps between the first and the last.
    for (int cmd = SCMD_REQUEST; cmd <= SCMD_SHARE_LINK; ++cmd) {
        SCOPED_TRACE(cmd);
        // Gives each command a different length that mostly fills both bytes. The product passes
        // 65535 for the last two commands and the cast wraps it: 29 * 2341 = 67889 becomes 2353,
        // which is still a valid length.
        const uint16_t len = static_cast<uint16_t>(cmd * 2341);
        ASSERT_EQ(ProtoWriteHeader(ch, len, static_cast<uint8_t>(cmd)), 0);
        ASSERT_EQ(ch.FlushWrite(0), 0);
        put(drain()); // loop the bytes back into our own channel
        uint16_t got_len = 0;
        uint8_t got_cmd = 0;
        uint8_t got_version = 0;
        ASSERT_EQ(ProtoReadHeader(ch, got_len, got_cmd, got_version), 0);
        EXPECT_EQ(got_len, len);
        EXPECT_EQ(got_cmd, cmd);
        EXPECT_EQ(got_version, kProtoVersion);
    }
}

TEST_F(PacketHeaderTest, ReaderHandsBackAnyVersionUnchecked) {
    put(header(kProtoMagic, 99, SCMD_TEST_CONN, 0));
    // Starts at 1 so that the 0 expected below shows the reader really stored the length.
    uint16_t len = 1;
    uint8_t cmd = 0;
    uint8_t version = 0;
    ASSERT_EQ(ProtoReadHeader(ch, len, cmd, version), 0);
    EXPECT_EQ(version, 99);
    EXPECT_EQ(cmd, SCMD_TEST_CONN);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(ch.last_timeout, kProtoHeaderReadTimeout);
}

TEST_F(PacketHeaderTest, WrongMagicIsConsumedWholeThenRefused) {
    put(header(0xDEADBEEF, kProtoVersion, SCMD_LIST, 7) + "Z");
    uint16_t len = 0;
    uint8_t cmd = 0;
    uint8_t version = 0;
    EXPECT_EQ(ProtoReadHeader(ch, len, cmd, version), ERR_PROTO);
    uint8_t next = 0;
    ASSERT_EQ(ch.ReadByte(&next), 0);
    EXPECT_EQ(next, 'Z'); // all 8 header bytes were taken, nothing more
    // The idle limit is set once the four magic bytes are in, even when they turn out to be wrong.
    EXPECT_EQ(ch.last_timeout, kProtoHeaderReadTimeout);
}

TEST_F(PacketHeaderTest, HeaderCutShortGivesTheChannelsError) {
    struct Case {
        const char* name;
        size_t bytes;     // of a good header, then the peer closes
        bool timeout_set; // the magic arrived, so the idle limit was set
    };
    const Case cases[] = {
        {"nothing", 0, false},
        {"inside the magic", 3, false},
        {"after the magic", 4, true},
        {"inside the length", 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row shuts down the sending side, so the next one needs a fresh socket pair. The
        // channel object itself is reused, which is why last_timeout is reset at the end of the
        // loop.
        TearDown();
        SetUp();
        put(header(kProtoMagic, kProtoVersion, SCMD_LIST, 0).substr(0, c.bytes));
        ::shutdown(raw, SHUT_WR);
        uint16_t len = 0;
        uint8_t cmd = 0;
        uint8_t version = 0;
        EXPECT_EQ(ProtoReadHeader(ch, len, cmd, version), ERR_IO);
        // Compares two truth values: the limit must be set in the rows where the whole magic
        // arrived and must stay unset in the others.
        EXPECT_EQ(ch.last_timeout == kProtoHeaderReadTimeout, c.timeout_set);
        ch.last_timeout = -1;
    }
}

// The rows sit on the edges of the ranges: 70 matches, 71 to 79 differ but are still supported,
// from 80 on this client is too old, and below 70 the server is. Negative numbers count as an old
// server.
TEST(PacketHeaderTables, ProtoCheckRatesServerVersions) {
    const struct {
        int version;
        int expected;
    } cases[] = {
        {70, PV_MATCH_SUPPORT},         {71, PV_UNMATCH_SUPPORT},
        {79, PV_UNMATCH_SUPPORT},       {80, PV_UNSUPPORT_OLD_CLIENT},
        {255, PV_UNSUPPORT_OLD_CLIENT}, {69, PV_UNSUPPORT_OLD_SERVER},
        {0, PV_UNSUPPORT_OLD_SERVER},   {-5, PV_UNSUPPORT_OLD_SERVER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(ProtoCheck(c.version), c.expected);
    }
}

// The names cover 1 to 29, so 0 and 30 test both edges, and 255 the largest value a command byte
// can hold. Numbers without an entry get a fixed text, never a null pointer, which EXPECT_STREQ
// would report as a mismatch.
TEST(PacketHeaderTables, CommandNamesAndResultTexts) {
    EXPECT_STREQ(ProtoCmd2String(0), "Unknown command");
    EXPECT_STREQ(ProtoCmd2String(1), "SCMD_REQUEST");
    EXPECT_STREQ(ProtoCmd2String(25), "SCMD_QUERY_SERVER_INFO");
    EXPECT_STREQ(ProtoCmd2String(29), "SCMD_SHARE_LINK");
    EXPECT_STREQ(ProtoCmd2String(30), "Unknown command");
    EXPECT_STREQ(ProtoCmd2String(255), "Unknown command");

    EXPECT_STREQ(ProtoGetErroString(0), "Protocol finished successfully");
    EXPECT_STREQ(ProtoGetErroString(4), "Protocol aborted due to invalid argument");
    EXPECT_STREQ(ProtoGetErroString(5), "Unknown protocol error");
    EXPECT_STREQ(ProtoGetErroString(-1), "Unknown protocol error");
}

} // namespace
