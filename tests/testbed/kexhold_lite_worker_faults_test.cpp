// The storage-server stand-in's faults for a worker's channel: keep-alive objects before a
// reply, the "alive" its replies give (0 included), and a "connect" reply without "server".
#include "core/error_codes.h"
#include "daemon/object_peer.h"
#include "support/kexhold_lite.h"
#include "support/temp_dir.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/pstream.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::KexholdLite;

// Checks, object by object, what a worker's channel receives from a KexholdLite server started
// with fault options. start() writes the share, launches the server, connects and logs in; the
// session it obtains goes into each message that request() builds, so it has to run first. The
// tests then send requests over that one channel and look at keep-alives, the "alive" and "server"
// members, and the release of a connection slot. The last test does without the fixture and the
// login: it connects with sessions given on the server's command line.
class KexholdLiteWorkerFaultsTest : public ::testing::Test {
protected:
    // The share is on disk before the server starts, and the fault options are appended after the
    // account, share and grant, so each test names only what differs. ProtoAuth2 fills the session
    // member that later requests carry.
    void start(const std::vector<std::string>& faults) {
        const std::string root = dir.file("server");
        testsupport::WriteShareFile(root, "docs", "notes.txt", "some text");
        std::vector<std::string> args = {"--account", "alice:pw-a", "--share",
                                         "1:docs",    "--grant",    "1:alice:read-write"};
        args.insert(args.end(), faults.begin(), faults.end());
        server = std::make_unique<KexholdLite>(root, args);
        ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server->port()), 0);
        PObject reply;
        ASSERT_EQ(ProtoAuth2(ch, "alice", "pw-a", "laptop", 1, session, reply), 0);
        ASSERT_FALSE(session.empty());
    }

    // view_id 1 is the number under which start() shares "docs" and grants it to alice.
    PObject request(const char* action) {
        PObject r;
        InitRequest(r, action);
        r["session"] = session;
        r["view_id"] = 1;
        return r;
    }

    // Offset 0 asks for the file from its first byte. The sync id is 2^63 - 1, the largest value
    // that still fits a signed 64-bit integer. The token has to come from an earlier
    // resume_get_token reply.
    PObject downloadRequest(const ustring& token) {
        PObject r = request("resume_download");
        r["path"] = "/notes.txt";
        r["target_sync_id"] = uint64_t{0x7FFFFFFFFFFFFFFF};
        r["file"]["offset"] = 0;
        r["_resume_token"] = token;
        return r;
    }

    TempDir dir;
    // Held by pointer so that a test can stop one server and start another with other options.
    // Members are destroyed in reverse order, so the server goes before the folder it serves.
    std::unique_ptr<KexholdLite> server;
    Channel ch{Channel::kDefaultCapacity};
    ustring session;
};

// The wire layer returns the first object; the rest are read off the same channel.
TEST_F(KexholdLiteWorkerFaultsTest, KeepAlivesComeBeforeTheReplyOfTheNamedActionOnly) {
    // With a count of 2, three objects answer one request: RunProtocol returns the first
    // keep-alive, the first Recv the second, and the next Recv the real reply.
    start({"--keepalive", "resume_get_token:2"});
    PObject first;
    ASSERT_EQ(RunProtocol(ch, SCMD_RESUME_TRANSFER, request("resume_get_token"), first), ERR_OK);
    EXPECT_EQ(first["type"].asString(), "keep_alive");
    PStream stream;
    PObject second;
    ASSERT_EQ(stream.Recv(ch, second), PStream::ERR_OK);
    EXPECT_EQ(second["type"].asString(), "keep_alive");
    PObject third;
    ASSERT_EQ(stream.Recv(ch, third), PStream::ERR_OK);
    // The absence of "type" is what tells the real reply from a keep-alive here.
    EXPECT_FALSE(third.hasMember("type"));
    EXPECT_EQ(third["resume_token"].asString().size(), 32u) << third.toString().c_str();

    // The download on the same channel is answered at once.
    PStream download_stream;
    // Set before the request runs, because the file's data is received into a file in this folder;
    // the reply then holds its path, not the bytes.
    download_stream.SetDefaultRecvLocation(dir.path().c_str());
    PObject reply;
    ASSERT_EQ(RunProtocol(ch, download_stream, SCMD_RESUME_TRANSFER,
                          downloadRequest(third["resume_token"].asString()), reply),
              ERR_OK);
    EXPECT_FALSE(reply.hasMember("type"));
    EXPECT_EQ(testsupport::ReadBytes(reply["file"]["data"].asBinary().path.str()), "some text");
}

TEST_F(KexholdLiteWorkerFaultsTest, AliveOfConnectAndOfTheWorkersRepliesAndConnectWithoutServer) {
    // The first row pins the defaults. In the second, 0 has to arrive as a value of its own,
    // neither left out nor replaced by 300.
    const struct {
        std::vector<std::string> options;
        uint64_t alive;
        bool has_server;
    } cases[] = {
        {{}, 300, true},
        {{"--alive", "0"}, 0, true},
        {{"--alive", "7", "--connect-without-server", "1"}, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alive);
        // start() connects the same channel again, so the previous round's server and connection
        // go first. In the first round there is no server yet and reset() does nothing.
        server.reset();
        ch.Close();
        start(c.options);
        PObject connect;
        ASSERT_EQ(RunProtocol(ch, SCMD_REQUEST_CONNECT, request("connect"), connect), ERR_OK);
        ASSERT_FALSE(connect.hasMember("error")) << connect.toString().c_str();
        ASSERT_TRUE(connect.hasMember("alive"));
        EXPECT_EQ(connect["alive"].asUInt64(), c.alive);
        EXPECT_EQ(connect.hasMember("server"), c.has_server);
        if (c.has_server) {
            EXPECT_EQ(connect["server"]["package_version"]["build"].asUInt64(), 4242u);
        }

        // Replies to the worker's own requests carry it too, refusals included.
        PObject token;
        ASSERT_EQ(RunProtocol(ch, SCMD_RESUME_TRANSFER, request("resume_get_token"), token),
                  ERR_OK);
        ASSERT_TRUE(token.hasMember("alive")) << token.toString().c_str();
        EXPECT_EQ(token["alive"].asUInt64(), c.alive);
        PObject refused;
        // A refusal is still a complete answer: RunProtocol returns ERR_OK and the failure shows
        // only as the "error" member.
        ASSERT_EQ(RunProtocol(ch, SCMD_RESUME_TRANSFER, request("resume_upload"), refused), ERR_OK);
        EXPECT_TRUE(refused.hasMember("error"));
        EXPECT_EQ(refused["alive"].asUInt64(), c.alive);
        ASSERT_TRUE(refused.hasMember("alive"));
    }
}

TEST_F(KexholdLiteWorkerFaultsTest, AClientLeavingDuringEndlessKeepAlivesFreesTheStandIn) {
    // 4294967295 keep-alives 20 ms apart would last more than two years, so the reply cannot end
    // the exchange within the test. With a single connection allowed, a second client gets in only
    // after the first one's place is free.
    start({"--keepalive", "27:4294967295", "--keepalive-gap-ms", "20", "--max-connections", "1"});
    PObject first;
    ASSERT_EQ(RunProtocol(ch, SCMD_RESUME_TRANSFER, request("resume_get_token"), first), ERR_OK);
    EXPECT_EQ(first["type"].asString(), "keep_alive");
    ch.Close();
    // The only place is given back once a keep-alive meets the closed connection.
    Channel next(Channel::kDefaultCapacity);
    // Polled, since the server notices the closed connection only at a later keep-alive. An
    // attempt counts only when the login succeeds too, and each one starts by closing what the
    // last left open.
    EXPECT_TRUE(waitFor(
        [&] {
            next.Close();
            ustring again;
            PObject reply;
            return ProtoConnect(next, "127.0.0.1", server->port()) == 0 &&
                   ProtoAuth2(next, "alice", "pw-a", "laptop", 1, again, reply) == 0;
        },
        20000));
}

} // namespace

namespace {

// Scripts that cannot log in (the demo) start the stand-in with a session known in advance;
// only sessions of given accounts count, and they open nothing else.
TEST(KexholdLiteSessionOption, AGivenSessionConnectsAsItsUser) {
    TempDir dir;
    const std::string root = dir.file("server");
    testsupport::WriteShareFile(root, "docs", "notes.txt", "some text");
    // demo-login belongs to alice, who has an account; ghost-login names a user without one;
    // other-login, tried below, is not given at all.
    KexholdLite server(root, {"--account", "alice:pw-a", "--share", "1:docs", "--grant",
                              "1:alice:read-write", "--session", "demo-login:alice",
                              "--session", "ghost-login:nobody"});
    const struct {
        const char* session;
        bool accepted;
    } cases[] = {{"demo-login", true}, {"ghost-login", false}, {"other-login", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        // A new channel for each case, so a refused connect cannot influence the next.
        Channel ch{Channel::kDefaultCapacity};
        ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server.port()), 0);
        PObject request;
        InitRequest(request, "connect");
        request["session"] = c.session;
        request["view_id"] = 1;
        PObject reply;
        // No ProtoAuth2 comes before this: the session string is all that identifies the user.
        ASSERT_EQ(RunProtocol(ch, SCMD_REQUEST_CONNECT, request, reply), ERR_OK);
        EXPECT_EQ(!reply.hasMember("error"), c.accepted) << reply.toString().c_str();
    }
}

} // namespace
