// The storage-server stand-in's resumable-transfer command: its actions chosen by "action", the
// token and whole-file download a worker's resumable download uses, and faults aimed at one
// action rather than at the whole command.
#include "core/error_codes.h"
#include "support/kexhold_lite.h"
#include "support/temp_dir.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/pstream.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::KexholdLite;

constexpr uint64_t kDocs = 1;
// The largest signed 64-bit value, sent as target_sync_id to ask for the newest version; the reply
// then names that version's real id.
constexpr uint64_t kCurrent = 0x7FFFFFFFFFFFFFFFull;

// Gives 0 when the reply has no "error" member, which an empty reply lacks too, so callers check
// the exchange's own result first.
uint32_t errorCode(const PObject& reply) {
    return reply.hasMember("error") ? static_cast<uint32_t>(reply["error"]["code"].asUInt64()) : 0u;
}

class KexholdLiteResumeTest : public ::testing::Test {
protected:
    // alice may use docs, which holds notes.txt at its third version; bob has no grant.
    void start(const std::vector<std::string>& faults = {}) {
        // The folder name is the same on each call, so a test that starts a second server must
        // first stop the old one and remove this folder.
        root = dir.file("server");
        testsupport::WriteShareVersion(root, "docs", "notes.txt", 1, "first");
        testsupport::WriteShareVersion(root, "docs", "notes.txt", 2, "second!");
        testsupport::WriteShareFile(root, "docs", "notes.txt", "the current text");
        std::vector<std::string> args = {
            "--account", "alice:pw-a",         "--account", "bob:pw-b",
            "--account", "carol:pw-c",         "--share",   "1:docs",
            "--grant",   "1:alice:read-write", "--grant",   "1:carol:read-only"};
        // Faults go in as option and value pairs after the fixed ones, for example "--fail"
        // followed by "27:4100".
        args.insert(args.end(), faults.begin(), faults.end());
        server = std::make_unique<KexholdLite>(root, args);
        incoming = dir.file("incoming");
        std::filesystem::create_directories(incoming);
        // ASSERT macros need a function returning void, so start hands back nothing and leaves its
        // results in the members.
        ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server->port()), 0);
        PObject reply;
        ASSERT_EQ(ProtoAuth2(ch, "alice", "pw-a", "laptop", kDocs, session, reply), 0);
        ASSERT_FALSE(session.empty()) << reply.toString().c_str();
    }

    // The worker's token request, on the open channel. The exchange's result.
    int getToken(PObject& reply, const ustring& who) {
        PObject request;
        InitRequest(request, "resume_get_token");
        // The session is a parameter so that tests can present bob's, carol's or an invented one
        // over alice's connection.
        request["session"] = who;
        request["view_id"] = kDocs;
        return RunProtocol(ch, SCMD_RESUME_TRANSFER, request, reply);
    }

    // The resumable download of path at sync_id carrying token (none when empty).
    int download(const std::string& token, uint64_t sync_id, PObject& reply,
                 const char* path = "/notes.txt") {
        PObject request;
        InitRequest(request, "resume_download");
        request["session"] = session;
        request["view_id"] = kDocs;
        request["path"] = path;
        request["target_sync_id"] = sync_id;
        request["file"]["offset"] = 0;
        // The member is left out altogether for an empty token, which is how the missing-token
        // refusal is reached.
        if (!token.empty()) {
            request["_resume_token"] = token.c_str();
        }
        PStream stream;
        // Set before the exchange, since the payload is written to a file below this folder while
        // the reply is being received.
        stream.SetDefaultRecvLocation(incoming.c_str());
        return RunProtocol(ch, stream, SCMD_RESUME_TRANSFER, request, reply);
    }

    // The reply holds the path of the received file, not its bytes, so this suits only replies
    // that carried a payload.
    std::string received(const PObject& reply) {
        return testsupport::ReadBytes(reply["file"]["data"].asBinary().path.str());
    }

    // Members are destroyed in reverse order: declared first, the folder outlives the channel and
    // the server that work in it.
    TempDir dir;
    std::string root;
    std::string incoming;
    std::unique_ptr<KexholdLite> server;
    Channel ch{Channel::kDefaultCapacity};
    ustring session;
};

TEST_F(KexholdLiteResumeTest, TokenThenWholeFileOfTheCurrentOrANamedVersion) {
    start();
    PObject token_reply;
    ASSERT_EQ(getToken(token_reply, session), ERR_OK);
    const std::string token = token_reply["resume_token"].asString().str();
    ASSERT_EQ(token.size(), 32u) << token_reply.toString().c_str();
    PObject again;
    ASSERT_EQ(getToken(again, session), ERR_OK);
    EXPECT_NE(again["resume_token"].asString().str(), token) << "each transfer has its own";

    PObject versions;
    ASSERT_EQ(ProtoListVersionBySession(ch, session, kDocs, "/notes.txt", versions), 0);
    const PObject::array_type& items = versions["items"].asArray();
    ASSERT_EQ(items.size(), 3u);
    // Versions are listed newest first, so kCurrent and items[0] must both yield the current text,
    // and items[2] the first one.
    const struct {
        uint64_t sync_id;
        std::string content;
    } cases[] = {{kCurrent, "the current text"},
                 {items[0]["sync_id"].asUInt64(), "the current text"},
                 {items[1]["sync_id"].asUInt64(), "second!"},
                 {items[2]["sync_id"].asUInt64(), "first"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sync_id);
        PObject reply;
        // One token serves all four downloads: a finished download does not use it up.
        ASSERT_EQ(download(token, c.sync_id, reply), ERR_OK);
        ASSERT_FALSE(reply.hasMember("error")) << reply.toString().c_str();
        EXPECT_EQ(received(reply), c.content);
        EXPECT_EQ(reply["file"]["size"].asUInt64(), c.content.size());
        // Asked for kCurrent, the server must answer with the real id of the newest version, not
        // echo the placeholder.
        EXPECT_EQ(reply["sync_id"].asUInt64(),
                  c.sync_id == kCurrent ? items[0]["sync_id"].asUInt64() : c.sync_id);
    }
}

TEST_F(KexholdLiteResumeTest, RefusalsKeepTheChannelUsable) {
    start();
    PObject token_reply;
    ASSERT_EQ(getToken(token_reply, session), ERR_OK);
    const std::string token = token_reply["resume_token"].asString().str();

    PObject reply;
    ASSERT_EQ(download("", kCurrent, reply), ERR_OK);
    EXPECT_EQ(errorCode(reply), SPROTO_ERR_RESUME_NOTOKEN)
        << "a resumable download names its token";
    // The token is valid here, so the path is the only thing left to refuse.
    ASSERT_EQ(download(token, kCurrent, reply, "/missing.txt"), ERR_OK);
    EXPECT_EQ(errorCode(reply), SPROTO_ERR_DOWNLOAD_NOFILE);
    ASSERT_EQ(download(token, kCurrent, reply, "/../server/shares/docs/notes.txt"), ERR_OK);
    EXPECT_NE(errorCode(reply), 0u) << "paths stay inside the share";
    ASSERT_EQ(getToken(reply, "no-such-session"), ERR_OK);
    EXPECT_EQ(errorCode(reply), SPROTO_ERR_SESSION_MISS);

    // Bob has a session but no grant on the share.
    Channel other(Channel::kDefaultCapacity);
    ASSERT_EQ(ProtoConnect(other, "127.0.0.1", server->port()), 0);
    ustring bob;
    ASSERT_EQ(ProtoAuth2(other, "bob", "pw-b", "laptop", 0, bob, reply), 0);
    ASSERT_FALSE(bob.empty());
    // Bob logged in on the other channel, yet his session is sent on ch: the request's session
    // decides who is asking, not the connection.
    ASSERT_EQ(getToken(reply, bob), ERR_OK);
    EXPECT_EQ(errorCode(reply), SPROTO_ERR_ACCESS_DENY);

    // Only a token this server gave the caller is taken: an invented one, an altered one and
    // carol's are refused.
    ustring carol;
    ASSERT_EQ(ProtoAuth2(other, "carol", "pw-c", "laptop", 1, carol, reply), 0);
    PObject carols;
    ASSERT_EQ(getToken(carols, carol), ERR_OK);
    ASSERT_FALSE(carols.hasMember("error")) << carols.toString().c_str();
    std::string altered = token;
    // Swaps the first character for one that surely differs ('0' becomes '1', anything else '0'),
    // keeping the length of a real token.
    altered[0] = altered[0] == '0' ? '1' : '0';
    for (const std::string& wrong :
         {std::string("made-up"), altered, carols["resume_token"].asString().str()}) {
        SCOPED_TRACE(wrong);
        ASSERT_EQ(download(wrong, kCurrent, reply), ERR_OK);
        EXPECT_EQ(errorCode(reply), SPROTO_ERR_RESUME_NOTOKEN);
    }

    // An action the command does not carry is refused by name, and the upload side without a
    // token is refused, never answered as if it had worked.
    const struct {
        const char* action;
        uint32_t code;
    } refused[] = {{"download", SPROTO_ERR_ERR},
                   {"resume_nothing", SPROTO_ERR_ERR},
                   {"resume_upload", SPROTO_ERR_RESUME_NOTOKEN},
                   {"resume_get_status", SPROTO_ERR_RESUME_NOTOKEN}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.action);
        // Built by hand because download() fixes the action name; no token is set, which the last
        // two rows rely on.
        PObject request;
        InitRequest(request, r.action);
        request["session"] = session;
        request["view_id"] = kDocs;
        request["path"] = "/notes.txt";
        request["target_sync_id"] = kCurrent;
        PObject answer;
        ASSERT_EQ(RunProtocol(ch, SCMD_RESUME_TRANSFER, request, answer), ERR_OK);
        EXPECT_EQ(errorCode(answer), r.code) << answer.toString().c_str();
    }
    // The same connection and token still work after every refusal above.
    ASSERT_EQ(download(token, kCurrent, reply), ERR_OK);
    EXPECT_EQ(received(reply), "the current text");
}

// Faults named by action hit that action only; an action's own fault wins over its command's.
TEST_F(KexholdLiteResumeTest, FaultsTakeAnActionNameAsWellAsACommandByte) {
    const struct {
        std::vector<std::string> faults;
        uint32_t token_code; // error code of the token reply, 0 for none
        int download_rc;
        // Compared only when the exchange completes, so the 0 in the "--cut" row is never checked.
        uint32_t download_code;
    } cases[] = {
        {{"--fail", "resume_download:45057"}, 0, ERR_OK, 45057},
        {{"--fail", "27:4100"}, 4100, ERR_OK, 4100},
        {{"--fail", "27:4100", "--fail", "resume_download:45057"}, 4100, ERR_OK, 45057},
        {{"--fail", "resume_get_token:28672"}, 28672, ERR_OK, SPROTO_ERR_RESUME_NOTOKEN},
        {{"--cut", "resume_download:0"}, 0, ERR_IO, 0},
    };
    // 27 is the command byte both actions share. In the third row the token request therefore
    // fails with 4100 from the command's fault, while the download fails with 45057 from its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults[0] + " " + c.faults[1]);
        // The old server has to be gone before its folder is removed; on the first pass there is
        // none and these steps do nothing.
        server.reset();
        ch.Close();
        std::filesystem::remove_all(dir.file("server"));
        start(c.faults);
        PObject token_reply;
        ASSERT_EQ(getToken(token_reply, session), ERR_OK);
        EXPECT_EQ(errorCode(token_reply), c.token_code);
        PObject reply;
        // When the token request was made to fail, a made-up token is sent instead, so the fourth
        // row ends in SPROTO_ERR_RESUME_NOTOKEN although only the token action has a fault.
        const std::string token = token_reply.hasMember("resume_token")
                                      ? token_reply["resume_token"].asString().str()
                                      : "none-was-given";
        EXPECT_EQ(download(token, kCurrent, reply), c.download_rc);
        if (c.download_rc == ERR_OK) {
            EXPECT_EQ(errorCode(reply), c.download_code) << reply.toString().c_str();
        }
    }
}

TEST_F(KexholdLiteResumeTest, AStallNamedByActionIsAnnouncedByThatName) {
    // A stall of 0 adds no delay but is still announced, which keeps the test quick.
    start({"--stall", "resume_get_token:0"});
    PObject reply;
    ASSERT_EQ(getToken(reply, session), ERR_OK);
    EXPECT_TRUE(server->waitForLine("stall resume_get_token"));
    EXPECT_FALSE(reply.hasMember("error"));
}

TEST(KexholdLiteFaultOptions, UnknownActionsAndCommandBytesAreRefusedAtStart) {
    // In turn: a misspelt action, numbers just below and above the range of a non-zero byte, an
    // empty name, and a value that is not a number.
    for (const char* value : {"resume_dowload:1", "0:1", "256:1", ":1", "resume_download:x"}) {
        for (const char* option : {"--fail", "--cut", "--stall", "--keepalive"}) {
            SCOPED_TRACE(std::string(option) + " " + value);
            TempDir dir;
            EXPECT_THROW(KexholdLite(dir.file("state"), {option, value}), std::runtime_error);
        }
    }
    // The configuration file takes an action name in the key.
    TempDir dir;
    // Written before the server is constructed, since the settings have to be in its folder when
    // it starts.
    testsupport::WriteBytes(dir.file("state") + "/kexhold.conf", "fail_resume_get_token = 4100\n");
    KexholdLite server(dir.file("state"));
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server.port()), 0);
    // No session or share is given, yet the answer is 4100: the fault replies ahead of the session
    // check.
    PObject request;
    InitRequest(request, "resume_get_token");
    PObject reply;
    ASSERT_EQ(RunProtocol(ch, SCMD_RESUME_TRANSFER, request, reply), ERR_OK);
    EXPECT_EQ(errorCode(reply), 4100u);
}

} // namespace
