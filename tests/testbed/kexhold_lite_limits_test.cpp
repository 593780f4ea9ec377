// The storage-server stand-in's bounds, seen from clients: connections served at once and the
// size of one object-form request (its options --max-connections and --max-request-bytes).
#include "daemon/object_peer.h"
#include "support/kexhold_lite.h"
#include "support/loopback_peer.h"
#include "support/temp_dir.h"
#include "support/wire_bytes.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/requests/ui_requests.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

using testsupport::KexholdLite;

constexpr int kWaitMs = 30000;

// Asks "query_server_info" on a new plain channel. True when the stand-in answered.
bool serverAnswers(int port) {
    Channel ch(Channel::kDefaultCapacity);
    ch.SetTimeout(30);
    if (ch.Open("127.0.0.1", port) != 0) {
        return false;
    }
    int major = 0;
    int minor = 0;
    long build = 0;
    int version = 0;
    ustring serial;
    ustring server_id;
    PObject reply;
    return ProtoPkgVerQuery(ch, major, minor, build, version, serial, server_id, reply) == 0 &&
           major == 3;
}

TEST(KexholdLiteLimitsTest, ConnectionsPastTheCapAreClosedAndAFreedPlaceIsServedAgain) {
    TempDir dir;
    KexholdLite server(dir.file("state"), {"--max-connections", "2"});
    // Two idle clients take both places.
    const int first = rawConnect(server.port());
    const int second = rawConnect(server.port());
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(waitUntilAccepted(server.port(), kWaitMs));

    // A third is closed at once, and says so.
    const int third = rawConnect(server.port());
    ASSERT_GE(third, 0);
    EXPECT_TRUE(peerClosed(third, kWaitMs));
    EXPECT_TRUE(server.waitForLine("refused connection 2 open"));
    EXPECT_FALSE(peerClosed(first, 0));
    ::close(third);

    // Once a client leaves, its place serves a new one.
    ::close(first);
    EXPECT_TRUE(waitFor([&] { return serverAnswers(server.port()); }, kWaitMs));
    ::close(second);
}

TEST(KexholdLiteLimitsTest, RequestLargerThanTheLimitEndsItsConnectionOnly) {
    TempDir dir;
    KexholdLite server(dir.file("state"), {"--max-request-bytes", "4096"});

    // A header, then a request object that never ends: strings of 1000 bytes, for ever.
    const int fd = rawConnect(server.port());
    ASSERT_GE(fd, 0);
    std::string head = wirebytes::Header(SCMD_QUERY_SERVER_INFO) + "\x42";
    ASSERT_TRUE(testsupport::writeAll(fd, head));
    const std::string member = "\x10" + wirebytes::Be(1, 2) + "k" + "\x10" +
                               wirebytes::Be(1000, 2) + std::string(1000, 'v');
    bool cut_off = false;
    for (int i = 0; i < 4096 && !cut_off; ++i) { // up to 4 MiB
        cut_off = !testsupport::writeAll(fd, member) || peerClosed(fd, 0);
    }
    EXPECT_TRUE(cut_off || peerClosed(fd, kWaitMs)) << "the stand-in read past its limit";
    ::close(fd);
    EXPECT_NE(server.log().find("larger than the receive limit"), std::string::npos)
        << server.log();

    // A request within the limit is still answered.
    EXPECT_TRUE(serverAnswers(server.port()));
}

TEST(KexholdLiteLimitsTest, LimitsMustBePositiveNumbers) {
    for (const char* value : {"0", "-1", "many"}) {
        for (const char* option : {"--max-connections", "--max-request-bytes"}) {
            SCOPED_TRACE(std::string(option) + " " + value);
            TempDir dir;
            EXPECT_THROW(KexholdLite(dir.file("state"), {option, value}), std::runtime_error);
        }
    }
}

} // namespace
