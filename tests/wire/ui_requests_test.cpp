// The tray application's server requests against the storage-server stand-in run as a real
// process: good answers, refusals carried in "error", injected error codes, dropped and stalled
// connections, and the TLS upgrade with checked, wrong and accepted-untrusted certificates.
#include "wire/requests/ui_requests.h"

#include "core/error_codes.h"
#include "support/kexhold_lite.h"
#include "support/loopback_peer.h"
#include "support/openssl_server.h"
#include "support/temp_dir.h"
#include "support/wire_bytes.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/pstream.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/section_requests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testsupport::KexholdLite;

namespace {

// The ids must agree with the "--share" and "--grant" options in standardState, where "1:docs"
// ties this one to the folder "docs".
constexpr uint64_t kDocs = 1;    // alice read-write, bob read-only
constexpr uint64_t kPrivate = 2; // alice denied, bob read-write
constexpr uint64_t kOdd = 3;     // alice holds a privilege word the client does not know

// The standard state: two accounts, three shares, a file with two earlier versions, folders.
std::vector<std::string> standardState(const std::string& root) {
    // The three contents differ in length as well as text: 13 bytes here, then 2 for "v1" and 9
    // for "version 2". The version tests tell them apart by size, so a new text needs new expected
    // sizes there.
    testsupport::WriteShareFile(root, "docs", "readme.txt", "version three");
    testsupport::WriteShareVersion(root, "docs", "readme.txt", 1, "v1");
    testsupport::WriteShareVersion(root, "docs", "readme.txt", 2, "version 2");
    testsupport::WriteShareFile(root, "docs", "notes.txt", "notes");
    testsupport::MakeShareFolder(root, "docs", "sub/deeper");
    testsupport::MakeShareFolder(root, "docs", "pics");
    testsupport::WriteShareFile(root, "private", "secret.txt", "not for alice");
    testsupport::MakeShareFolder(root, "odd", "");
    // Options are a flat list of name and value pairs, so further ones can simply be appended.
    // Share 3 has no grant for bob, which is why his view list holds docs and private only.
    return {"--account",   "alice:secret-a",
            "--account",   "bob:secret-b",
            "--share",     "1:docs",
            "--share",     "2:private",
            "--share",     "3:odd",
            "--grant",     "1:alice:read-write",
            "--grant",     "1:bob:read-only",
            "--grant",     "2:alice:denied",
            "--grant",     "2:bob:read-write",
            "--grant",     "3:alice:custom-priv",
            "--serial",    "KXL-SERIAL-7",
            "--server-id", "srv-id-7"};
}

// The left list is taken by value, so appending changes only that copy and the caller's list stays
// as it was.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A refused request still returns 0 and carries its reason inside the reply, so tests check the
// return value first and then read the code through this helper.
uint32_t errorCode(const PObject& reply) {
    return reply["error"]["code"].asUInt32();
}

// Folds name and access into one string per view, so that a single vector comparison checks count,
// order and write access together. A view "docs" with is_ro set becomes "docs:ro".
std::vector<std::string> names(const std::list<View>& views) {
    std::vector<std::string> out;
    for (const View& v : views) {
        out.push_back(v.name.str() + (v.is_ro ? ":ro" : ":rw"));
    }
    return out;
}

} // namespace

// The server is started by each test through start() and not in SetUp, because tests need
// different options and some put files into the server folder first. Call start() before
// connect(), which reads the port from the server object.
class UiRequestsTest : public ::testing::Test {
protected:
    // Starts the stand-in on the standard state with further options.
    void start(const std::vector<std::string>& extra = {}) {
        // standardState is evaluated as an argument, so the share files are on disk before the
        // KexholdLite constructor is entered. The extra options follow the standard ones.
        server = std::make_unique<KexholdLite>(dir.file("server"),
                                               standardState(dir.file("server")) + extra);
    }
    // A plain channel opened to the stand-in.
    std::unique_ptr<Channel> connect() {
        // EXPECT is used because the fatal ASSERT macros need a function returning void. After a
        // failed open the channel is still returned, and the test goes on to fail at its first
        // request.
        auto ch = std::make_unique<Channel>(Channel::kDefaultCapacity);
        EXPECT_EQ(ch->Open("127.0.0.1", server->port()), ERR_OK);
        return ch;
    }
    // Returns the session token for the calls that work by session. View id 0 names no share: the
    // log-in passes with it, whereas kPrivate or 99 in its place is refused.
    std::string login(Channel& ch, const char* user, const char* password) {
        ustring session;
        PObject reply;
        EXPECT_EQ(ProtoAuth2(ch, user, password, "laptop", 0, session, reply), 0);
        EXPECT_FALSE(reply.hasMember("error")) << reply.toString().c_str();
        return session.str();
    }
    // The sync ids of a file's versions, newest first.
    std::vector<uint64_t> versionIds(Channel& ch, const std::string& session, const char* path) {
        // The ids keep the order of the reply and are not sorted here. Callers index by age: for
        // readme.txt, ids[0] belongs to "version three" and ids[2] to "v1".
        PObject reply;
        EXPECT_EQ(ProtoListVersionBySession(ch, session, kDocs, path, reply), 0);
        std::vector<uint64_t> ids;
        for (const PObject& item : reply["items"].asArray()) {
            ids.push_back(item["sync_id"].asUInt64());
        }
        return ids;
    }

    // The CA path is set through a static function and so outlives a single test. Clearing it
    // here, for the TLS fixture as well, keeps one test's authority from being in force in the
    // next.
    void TearDown() override { Channel::SetVerifyCAPath(ustring()); }

    // Members are destroyed in reverse order, so the server object goes before the folder that
    // holds its state. Keep dir declared first.
    TempDir dir;
    std::unique_ptr<KexholdLite> server;
};

TEST_F(UiRequestsTest, ServerInformationOnAPlainOneShotChannel) {
    start();
    // The numbers start at -1, which differs from all the expected values, so a call that left an
    // output untouched could not pass the checks below.
    int major = -1;
    int minor = -1;
    long build = -1;
    int version = -1;
    ustring serial;
    ustring server_id;
    PObject reply;
    // This form takes an address instead of a channel and makes its own connection. The false
    // leaves TLS off, and the null at the end means there is no abort flag.
    ASSERT_EQ(ProtoPkgVerQueryProxyTunnel("127.0.0.1", server->port(), ProxyInfo(), TunnelInfo(),
                                          false, ServerTlsCheck(), major, minor, build, version,
                                          serial, server_id, reply, nullptr),
              0);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(build, 4242);
    // The reply's own numbers land in major, minor and build. The version output is simply set to
    // 0 when the reply carries no error, so this tells success from the initial -1.
    EXPECT_EQ(version, 0);
    EXPECT_EQ(serial, "KXL-SERIAL-7");
    EXPECT_EQ(server_id, "srv-id-7");

    int proto = 0;
    ustring serial2;
    ustring id2;
    ASSERT_EQ(ProtoTestConnectionProxyTunnel("127.0.0.1", server->port(), ProxyInfo(), TunnelInfo(),
                                             false, ServerTlsCheck(), proto, serial2, id2, nullptr),
              0);
    EXPECT_EQ(proto, kProtoVersion);
    EXPECT_EQ(serial2, "KXL-SERIAL-7");
    EXPECT_EQ(id2, "srv-id-7");
}

TEST_F(UiRequestsTest, LogInByPasswordAndBySession) {
    start();
    auto ch = connect();
    const std::string session = login(*ch, "alice", "secret-a");
    EXPECT_EQ(session.size(), 32u);
    EXPECT_NE(login(*ch, "alice", "secret-a"), session) << "every log-in gets a fresh token";

    ustring again;
    PObject reply;
    // Authenticating by session hands back the token that was sent, unlike a log-in by password,
    // which makes a new one each time. Naming kDocs also has alice's grant on that share checked.
    ASSERT_EQ(ProtoAuth2BySession(*ch, session, "laptop", kDocs, again, reply), 0);
    EXPECT_FALSE(reply.hasMember("error"));
    EXPECT_EQ(again, session);

    // Refusals arrive as replies: the request still succeeds and the output stays.
    struct Case {
        const char* name;
        // The parameters are the channel, the session output and the reply. The lambdas capture
        // nothing, so each case gets a fresh output and reply from the loop.
        std::function<int(Channel&, ustring&, PObject&)> request;
        uint32_t code;
    } cases[] = {
        {"wrong password",
         [](Channel& c, ustring& r, PObject& p) {
             return ProtoAuth2(c, "alice", "nope", "l", 0, r, p);
         },
         SPROTO_ERR_USER_PASSWD},
        {"unknown user",
         [](Channel& c, ustring& r, PObject& p) {
             return ProtoAuth2(c, "mallory", "x", "l", 0, r, p);
         },
         SPROTO_ERR_USER_PASSWD},
        {"unknown session",
         [](Channel& c, ustring& r, PObject& p) {
             return ProtoAuth2BySession(c, "00112233445566778899aabbccddeeff", "l", 0, r, p);
         },
         SPROTO_ERR_SESSION_MISS},
        {"denied share",
         [](Channel& c, ustring& r, PObject& p) {
             return ProtoAuth2(c, "alice", "secret-a", "l", kPrivate, r, p);
         },
         SPROTO_ERR_ACCESS_DENY},
        {"no such share",
         [](Channel& c, ustring& r, PObject& p) {
             return ProtoAuth2(c, "alice", "secret-a", "l", 99, r, p);
         },
         SPROTO_ERR_INVALID_VIEW_ID},
    };
    // All cases run on the one channel opened above, so each also shows that the refusal before it
    // left the connection usable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ustring result("unchanged");
        PObject refused;
        ASSERT_EQ(c.request(*ch, result, refused), 0);
        EXPECT_EQ(errorCode(refused), c.code);
        EXPECT_EQ(result, "unchanged");
    }
}

TEST_F(UiRequestsTest, ViewsByPasswordSkipOnlyDeniedAndBySessionTakeOnlyKnownPrivileges) {
    start();
    auto ch = connect();
    std::list<View> by_password;
    // The list starts with an entry of its own to show that the call appends and does not clear.
    // Its false is the read-only flag, hence "earlier:rw" below.
    by_password.push_back(View{77, false, ustring("earlier")});
    PObject reply;
    ASSERT_EQ(ProtoListView(*ch, "alice", "secret-a", by_password, reply), 0);
    // docs (read-write), private (denied: skipped), odd (unknown word: writable).
    EXPECT_EQ(names(by_password), (std::vector<std::string>{"earlier:rw", "docs:rw", "odd:rw"}));
    EXPECT_EQ(by_password.back().view_id, kOdd);

    const std::string alice = login(*ch, "alice", "secret-a");
    std::list<View> by_session;
    ASSERT_EQ(ProtoListViewBySession(*ch, alice, by_session, reply), 0);
    // The same account gets one view fewer than by password. The word "custom-priv" is unknown to
    // the client: the password form takes such a share as writable, the session form leaves it
    // out.
    EXPECT_EQ(names(by_session), (std::vector<std::string>{"docs:rw"}));

    const std::string bob = login(*ch, "bob", "secret-b");
    std::list<View> bobs;
    ASSERT_EQ(ProtoListViewBySession(*ch, bob, bobs, reply), 0);
    EXPECT_EQ(names(bobs), (std::vector<std::string>{"docs:ro", "private:rw"}));

    std::list<View> none;
    PObject refused;
    ASSERT_EQ(ProtoListView(*ch, "alice", "wrong", none, refused), 0);
    EXPECT_EQ(errorCode(refused), SPROTO_ERR_USER_PASSWD);
    // A refused request adds nothing, so a caller cannot tell a wrong password from an account
    // without shares by the list alone. It has to look at the error in the reply.
    EXPECT_TRUE(none.empty());
}

TEST_F(UiRequestsTest, SubFoldersAreAppendedInServerOrder) {
    start();
    auto ch = connect();
    std::list<ustring> folders{ustring("kept")};
    PObject reply;
    ASSERT_EQ(ProtoGetSubFolderList(*ch, "alice", "secret-a", kDocs, "/", folders, reply), 0);
    // The server's order shows in "pics" coming before "sub", although standardState creates "sub"
    // first. The files readme.txt and notes.txt are not listed, and only one level is returned, so
    // "deeper" is absent.
    EXPECT_EQ(folders, (std::list<ustring>{"kept", "pics", "sub"}));
    const std::string session = login(*ch, "bob", "secret-b");
    std::list<ustring> deeper;
    ASSERT_EQ(ProtoGetSubFolderListBySession(*ch, session, kDocs, "/sub", deeper, reply), 0);
    EXPECT_EQ(deeper, (std::list<ustring>{"deeper"}));
    std::list<ustring> empty;
    ASSERT_EQ(ProtoGetSubFolderListBySession(*ch, session, kDocs, "/sub/deeper", empty, reply), 0);
    EXPECT_TRUE(empty.empty());
    // An empty folder is answered with an empty array and not by leaving the field out, which sets
    // it apart from a refusal.
    EXPECT_TRUE(reply["node_list"].isArray());

    // The path cases are refused for different reasons but with one code. "/sub/./deeper" would
    // lead to an existing folder if the dot were dropped, so the server refuses the spelling and
    // does not tidy it.
    struct Case {
        const char* name;
        uint64_t view;
        const char* path;
        uint32_t code;
    } cases[] = {
        {"escape upwards", kDocs, "/../private", SPROTO_ERR_VIEW_INVALID_PATH},
        {"dot component", kDocs, "/sub/./deeper", SPROTO_ERR_VIEW_INVALID_PATH},
        {"missing folder", kDocs, "/nothing", SPROTO_ERR_VIEW_INVALID_PATH},
        {"a file", kDocs, "/notes.txt", SPROTO_ERR_VIEW_INVALID_PATH},
        {"denied share", kPrivate, "/", SPROTO_ERR_ACCESS_DENY},
        {"no such share", 42, "/", SPROTO_ERR_INVALID_VIEW_ID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::list<ustring> list{ustring("kept")};
        PObject refused;
        ASSERT_EQ(ProtoGetSubFolderList(*ch, "alice", "secret-a", c.view, c.path, list, refused),
                  0);
        EXPECT_EQ(errorCode(refused), c.code);
        EXPECT_EQ(list, (std::list<ustring>{"kept"}));
    }
}

TEST_F(UiRequestsTest, VersionsAreListedNewestFirstAndDownloadedByTheirSyncId) {
    start();
    auto ch = connect();
    const std::string session = login(*ch, "bob", "secret-b");
    PObject reply;
    ASSERT_EQ(ProtoListVersionBySession(*ch, session, kDocs, "/readme.txt", reply), 0);
    // This is a reference into reply, so reply must stay alive and unchanged while items is in
    // use. The later calls therefore write to objects of their own.
    const PObject::array_type& items = reply["items"].asArray();
    ASSERT_EQ(items.size(), 3u);
    // Thirteen bytes is "version three", the current file, and the two bytes of the last item are
    // "v1". Together with the falling sync ids this pins the newest-first order.
    EXPECT_EQ(items[0]["file"]["size"].asUInt64(), 13u);
    EXPECT_EQ(items[2]["file"]["size"].asUInt64(), 2u);
    EXPECT_GT(items[0]["sync_id"].asUInt64(), items[1]["sync_id"].asUInt64());
    EXPECT_EQ(items[0]["path"].asString(), "/readme.txt");

    PObject by_account;
    ASSERT_EQ(ProtoListVersion(*ch, "alice", "secret-a", kDocs, "/readme.txt", by_account), 0);
    EXPECT_EQ(by_account["items"].asArray().size(), 3u);
    PObject refused;
    ASSERT_EQ(ProtoListVersion(*ch, "alice", "secret-a", kPrivate, "/secret.txt", refused), 0);
    EXPECT_EQ(errorCode(refused), SPROTO_ERR_ACCESS_DENY);

    const std::vector<uint64_t> ids = versionIds(*ch, session, "/readme.txt");
    const std::string incoming = dir.file("incoming");
    std::filesystem::create_directories(incoming);
    // Each sync id is paired with the content it must deliver. The last is the largest signed
    // 64-bit value; it matches no listed version and yields the newest content.
    const std::pair<uint64_t, std::string> wanted[] = {{ids[2], "v1"},
                                                       {ids[1], "version 2"},
                                                       {ids[0], "version three"},
                                                       {0x7FFFFFFFFFFFFFFFull, "version three"}};
    for (const auto& [sync_id, content] : wanted) {
        SCOPED_TRACE(sync_id);
        PObject request;
        InitRequest(request, "download");
        request["session"] = session.c_str();
        request["view_id"] = kDocs;
        request["path"] = "/readme.txt";
        request["target_sync_id"] = sync_id;
        request["file"]["offset"] = 0;
        PStream stream;
        // The payload is handed back as a path to a file and not as bytes in the reply, so the
        // stream must know its receive folder before the download runs.
        stream.SetDefaultRecvLocation(incoming);
        PObject got;
        ASSERT_EQ(ProtoDownload(*ch, stream, request, got), 0);
        ASSERT_FALSE(got.hasMember("error")) << got.toString().c_str();
        const std::string received = got["file"]["data"].asBinary().path.str();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: 0 means the path begins with the incoming folder, anything else gives npos.
        EXPECT_EQ(received.rfind(incoming, 0), 0u) << "payloads land in the receive folder";
        EXPECT_EQ(testsupport::ReadBytes(received), content);
        EXPECT_EQ(got["file"]["size"].asUInt64(), content.size());
    }

    // A resumed download sends the tail only.
    PObject request;
    InitRequest(request, "download");
    request["session"] = session.c_str();
    request["view_id"] = kDocs;
    request["path"] = "/readme.txt";
    request["target_sync_id"] = ids[0];
    // The offset counts bytes to skip. "version " takes 8 bytes, so of the 13 bytes only the last
    // five, "three", are sent.
    request["file"]["offset"] = 8;
    PStream stream;
    stream.SetDefaultRecvLocation(incoming);
    PObject tail;
    ASSERT_EQ(ProtoDownload(*ch, stream, request, tail), 0);
    EXPECT_EQ(testsupport::ReadBytes(tail["file"]["data"].asBinary().path.str()), "three");

    // Unknown versions and folders are refused.
    request["file"]["offset"] = 0;
    // An id above the newest one is not rounded down to it: ids[0] + 1000 is refused, whereas the
    // special value 0x7FFFFFFFFFFFFFFF above was served.
    request["target_sync_id"] = ids[0] + 1000;
    PObject none;
    ASSERT_EQ(ProtoDownload(*ch, stream, request, none), 0);
    EXPECT_EQ(errorCode(none), SPROTO_ERR_DOWNLOAD_NOFILE);
    request["path"] = "/sub";
    ASSERT_EQ(ProtoDownload(*ch, stream, request, none), 0);
    EXPECT_EQ(errorCode(none), SPROTO_ERR_DOWNLOAD_NOFILE);
}

TEST_F(UiRequestsTest, TheStandInNeverServesALinkOutOfItsShare) {
    const std::string root = dir.file("server");
    // Creating a symbolic link does not create its parent folders, and start() has not yet laid
    // out the shares, so the docs folder is made here. start() later adds the standard files
    // beside the links.
    std::filesystem::create_directories(root + "/shares/docs");
    testsupport::WriteBytes(dir.file("outside/secret.txt"), "outside the share");
    std::filesystem::create_symlink(dir.file("outside/secret.txt"), root + "/shares/docs/link.txt");
    std::filesystem::create_directory_symlink(dir.file("outside"), root + "/shares/docs/linkdir");
    start();
    auto ch = connect();
    const std::string session = login(*ch, "alice", "secret-a");
    std::list<ustring> folders;
    PObject reply;
    ASSERT_EQ(ProtoGetSubFolderListBySession(*ch, session, kDocs, "/", folders, reply), 0);
    // linkdir points to a real directory and is still missing from the listing, so links are left
    // out whatever they lead to.
    EXPECT_EQ(folders, (std::list<ustring>{"pics", "sub"}));
    // The first two paths reach the outside file directly and through the linked folder. The last
    // two name the existing notes.txt with an empty path component, so it is their spelling that
    // gets them refused.
    for (const char* path : {"/link.txt", "/linkdir/secret.txt", "//notes.txt", "/notes.txt/"}) {
        SCOPED_TRACE(path);
        PObject refused;
        ASSERT_EQ(ProtoListVersionBySession(*ch, session, kDocs, path, refused), 0);
        EXPECT_EQ(errorCode(refused), SPROTO_ERR_VIEW_INVALID_PATH);
    }
}

TEST_F(UiRequestsTest, TheStandInTakesItsStateFromItsConfigurationFile) {
    const std::string root = dir.file("configured");
    // These keys mirror the command-line options: "fail_29 = 0x9001" does what "--fail" with
    // "29:0x9001" does. The server below is constructed with the folder alone, so accounts, shares
    // and grants can come only from this file.
    testsupport::WriteBytes(root + "/kexhold.conf", "serial = SN-FILE\n"
                                                    "account_carol = pw-c\n"
                                                    "share_5 = team\n"
                                                    "grant_5_carol = read-only\n"
                                                    "fail_29 = 0x9001\n");
    testsupport::MakeShareFolder(root, "team", "plans");
    KexholdLite configured(root);
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ch.Open("127.0.0.1", configured.port()), ERR_OK);
    std::list<View> views;
    PObject reply;
    ASSERT_EQ(ProtoListView(ch, "carol", "pw-c", views, reply), 0);
    EXPECT_EQ(names(views), (std::vector<std::string>{"team:ro"}));
    EXPECT_EQ(views.front().view_id, 5u);
    std::list<ustring> folders;
    ASSERT_EQ(ProtoGetSubFolderList(ch, "carol", "pw-c", 5, "/", folders, reply), 0);
    EXPECT_EQ(folders, (std::list<ustring>{"plans"}));
    PObject link;
    InitRequest(link, "get_link");
    PStream stream;
    // Command 29 is get_link. The request carries no session or share, and the configured code
    // comes back all the same.
    ASSERT_EQ(ProtoShareLink(ch, stream, link, reply), 0);
    EXPECT_EQ(errorCode(reply), 0x9001u);
}

TEST_F(UiRequestsTest, DownloadChecksItsRequestBeforeSendingAndShareLinkDoesNot) {
    // This channel has a raw peer at its other end, so the test can look at the very bytes a
    // request would have sent.
    wirebytes::RawPeerChannel w;
    PStream stream;
    PObject reply;
    PObject request;
    InitRequest(request, "download");
    request["username"] = "alice";
    request["target_sync_id"] = 5;
    request["view_id"] = 1;
    EXPECT_EQ(ProtoDownload(w.ch, stream, request, reply), -1) << "no password, no session";
    request["password"] = "pw";
    // The password has just been added, so the missing target is now the only thing left to fail
    // on. Without that step the first check would hide the second.
    request.asMap().erase("target_sync_id");
    EXPECT_EQ(ProtoDownload(w.ch, stream, request, reply), -1) << "no target";
    // Written data may still sit in the channel's buffer. Flushing first makes the empty result
    // below mean that nothing was written, and not merely that nothing had left yet.
    EXPECT_EQ(w.ch.FlushWrite(0), ERR_OK);
    EXPECT_EQ(w.pending(), "") << "nothing was sent";

    // The share link goes out whatever it lacks, and so does a download without a view id.
    start();
    auto ch = connect();
    PObject bare;
    // The request has a user name but neither password nor session. The client sends it
    // regardless, and it is the server that answers with the missing-session code.
    InitRequest(bare, "get_link");
    bare["username"] = "alice";
    PObject refused;
    ASSERT_EQ(ProtoShareLink(*ch, stream, bare, refused), 0);
    EXPECT_EQ(errorCode(refused), SPROTO_ERR_SESSION_MISS);
    PObject no_view;
    InitRequest(no_view, "download");
    no_view["session"] = login(*ch, "alice", "secret-a").c_str();
    // Session, target and path are given, so only the view id is lacking. The client checks for
    // credentials and a target but lets this through, and the refusal comes from the server.
    no_view["target_sync_id"] = 1;
    no_view["path"] = "/readme.txt";
    ASSERT_EQ(ProtoDownload(*ch, stream, no_view, refused), 0);
    EXPECT_EQ(errorCode(refused), SPROTO_ERR_INVALID_VIEW_ID);
}

TEST_F(UiRequestsTest, ShareLinkForAFileOfAGrantedShare) {
    start();
    auto ch = connect();
    PObject request;
    InitRequest(request, "get_link");
    request["session"] = login(*ch, "alice", "secret-a").c_str();
    request["view_id"] = kDocs;
    request["path"] = "/notes.txt";
    PStream stream;
    PObject reply;
    ASSERT_EQ(ProtoShareLink(*ch, stream, request, reply), 0);
    EXPECT_FALSE(reply.hasMember("error")) << reply.toString().c_str();
    EXPECT_EQ(reply["link_id"].asString().size(), 16u);
    EXPECT_EQ(reply["host"]["external_port"].asInt32(), server->port());
    // Only the share changes; session and path stay as in the granted request. The new answer
    // therefore comes from alice's denied grant on kPrivate.
    request["view_id"] = kPrivate;
    ASSERT_EQ(ProtoShareLink(*ch, stream, request, reply), 0);
    EXPECT_EQ(errorCode(reply), SPROTO_ERR_ACCESS_DENY);
}

TEST_F(UiRequestsTest, InjectedErrorCodesReachTheCallerAndOutputsStay) {
    // Each "--fail" value is a command number and the error code to answer it with. The password
    // and session forms share a command, so "18:0x1002" covers both log-ins and "17:0x2001" both
    // view lists.
    start({"--fail", "25:0x5001", "--fail", "18:0x1002", "--fail", "17:0x2001", "--fail",
           "26:0x3003", "--fail", "28:0x4002", "--fail", "24:0x8001", "--fail", "29:0x7000"});
    auto ch = connect();
    PStream stream;
    struct Case {
        const char* name;
        std::function<int(PObject&)> request;
        uint32_t code;
    };
    int major = -1;
    int minor = -1;
    long build = -1;
    int version = -1;
    ustring serial("unchanged");
    ustring id("unchanged");
    ustring session("unchanged");
    std::list<View> views;
    std::list<ustring> folders;
    // The lambdas capture by reference, so all cases write to the outputs declared above. The
    // checks after the loop then cover the whole run: one stray write by any case would show.
    const Case cases[] = {
        {"query_server_info",
         [&](PObject& r) {
             return ProtoPkgVerQuery(*ch, major, minor, build, version, serial, id, r);
         },
         0x5001},
        {"auth",
         [&](PObject& r) { return ProtoAuth2(*ch, "alice", "secret-a", "l", 0, session, r); },
         0x1002},
        {"auth by session",
         [&](PObject& r) { return ProtoAuth2BySession(*ch, "s", "l", 0, session, r); }, 0x1002},
        {"query_user_info",
         [&](PObject& r) { return ProtoListView(*ch, "alice", "secret-a", views, r); }, 0x2001},
        {"query_user_info by session",
         [&](PObject& r) { return ProtoListViewBySession(*ch, "s", views, r); }, 0x2001},
        {"list",
         [&](PObject& r) {
             return ProtoGetSubFolderList(*ch, "alice", "secret-a", kDocs, "/", folders, r);
         },
         0x3003},
        {"list_version",
         [&](PObject& r) { return ProtoListVersionBySession(*ch, "s", kDocs, "/readme.txt", r); },
         0x4002},
        {"download",
         [&](PObject& r) {
             PObject q;
             InitRequest(q, "download");
             // No log-in ever gave out the session "s". The injected code comes back anyway, so
             // these cases need no real session.
             q["session"] = "s";
             q["target_sync_id"] = 1;
             q["view_id"] = kDocs;
             return ProtoDownload(*ch, stream, q, r);
         },
         0x8001},
        {"get_link",
         [&](PObject& r) {
             PObject q;
             InitRequest(q, "get_link");
             return ProtoShareLink(*ch, stream, q, r);
         },
         0x7000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PObject reply;
        ASSERT_EQ(c.request(reply), 0);
        EXPECT_EQ(errorCode(reply), c.code);
    }
    EXPECT_EQ(major, -1);
    EXPECT_EQ(version, -1) << "set to 0 only by a reply without error";
    EXPECT_EQ(serial, "unchanged");
    EXPECT_EQ(session, "unchanged");
    EXPECT_TRUE(views.empty());
    EXPECT_TRUE(folders.empty());
}

TEST_F(UiRequestsTest, ConnectionTestResultsMapToSharedCodes) {
    // Each pair is the result number the server sends and the code the caller gets. 23 has no
    // mapping of its own and falls to ERR_SYS.
    const std::pair<int, int> cases[] = {
        {SPROTO_RES_PASSERR, ERR_PASSWORD}, {SPROTO_RES_USRERR, ERR_USER},
        {SPROTO_RES_KXMDISABLED, ERR_AUTH}, {SPROTO_RES_UPGRADE, ERR_VERSION},
        {SPROTO_RES_ERR, ERR_SERVER},       {23, ERR_SYS},
    };
    for (const auto& [result, code] : cases) {
        SCOPED_TRACE(result);
        TempDir state;
        // The failure is an option given at start, so every result needs a server of its own, with
        // its own state folder. Command 11 is the connection test.
        KexholdLite refusing(state.path(), {"--fail", "11:" + std::to_string(result)});
        int version = 12;
        ustring serial("old serial");
        ustring id("old id");
        EXPECT_EQ(ProtoTestConnectionProxyTunnel("127.0.0.1", refusing.port(), ProxyInfo(),
                                                 TunnelInfo(), false, ServerTlsCheck(), version,
                                                 serial, id, nullptr),
                  code);
        EXPECT_EQ(version, 12);
        EXPECT_EQ(serial, "old serial");
        EXPECT_EQ(id, "old id");
    }
}

TEST_F(UiRequestsTest, ADroppedConnectionFailsTheRequestWithAnIoError) {
    // A "--cut" value is a command number and the point at which the connection drops. "17:0" ends
    // the view list before any of the answer, while "24:60" lets the start of a download through.
    start({"--cut", "17:0", "--cut", "24:60"});
    auto ch = connect();
    std::list<View> views;
    PObject reply;
    EXPECT_EQ(ProtoListView(*ch, "alice", "secret-a", views, reply), ERR_IO);
    EXPECT_TRUE(views.empty());

    // A download cut inside its payload.
    auto ch2 = connect();
    const std::string session = login(*ch2, "alice", "secret-a");
    PObject request;
    InitRequest(request, "download");
    request["session"] = session.c_str();
    request["view_id"] = kDocs;
    request["path"] = "/readme.txt";
    request["target_sync_id"] = uint64_t{0x7FFFFFFFFFFFFFFF};
    PStream stream;
    stream.SetDefaultRecvLocation(dir.path());
    EXPECT_EQ(ProtoDownload(*ch2, stream, request, reply), ERR_IO);

    // A server that is not there.
    testsupport::RefusingPort nobody;
    int major = 0;
    int minor = 0;
    long build = 0;
    int version = 0;
    ustring serial;
    ustring id;
    EXPECT_EQ(ProtoPkgVerQueryProxyTunnel("127.0.0.1", nobody.port(), ProxyInfo(), TunnelInfo(),
                                          false, ServerTlsCheck(), major, minor, build, version,
                                          serial, id, reply, nullptr),
              ERR_IO);
}

TEST_F(UiRequestsTest, TheAbortFlagEndsAStalledRequest) {
    start({"--stall", "25:60"});
    int abort_flag = 0;
    // Starts at 1, which is not the expected result, so the final check passes only if the request
    // thread has stored its own code.
    std::atomic<int> rc{1};
    // The outputs are local to the thread. Apart from the server object, only abort_flag and rc
    // are shared with the test body, and both outlive the thread because it is joined below.
    std::thread request([&] {
        int major = 0;
        int minor = 0;
        long build = 0;
        int version = 0;
        ustring serial;
        ustring id;
        PObject reply;
        rc = ProtoPkgVerQueryProxyTunnel("127.0.0.1", server->port(), ProxyInfo(), TunnelInfo(),
                                         false, ServerTlsCheck(), major, minor, build, version,
                                         serial, id, reply, &abort_flag);
    });
    // The stand-in announces the stall once it holds the request.
    ASSERT_TRUE(server->waitForLine("stall 25"));
    // The other thread may read the flag at this moment, so it is set through the helper and not
    // by a plain assignment. The join must follow, or rc could be read before it is written.
    setAbortFlag(&abort_flag, 1);
    request.join();
    EXPECT_EQ(rc.load(), ERR_IO);
}

// ---------------------------------------------------------------------------------------------
// TLS upgrade

class UiRequestsTlsTest : public UiRequestsTest {
protected:
    // Prepares the certificates but starts no server, because each test decides whether the server
    // gets the leaf or keeps its own certificate. The CA path set here is cleared again by the
    // base fixture's TearDown.
    void SetUp() override {
        pki = std::make_unique<testsupport::TestPki>(dir.path());
        ca = pki->makeCa("ca");
        leaf = pki->makeLeaf("server", ca, "/CN=nas.test", "DNS:nas.test,IP:127.0.0.1");
        Channel::SetVerifyCAPath(ustring(ca.cert));
    }
    // Serial and server id are dropped, since the TLS tests using this helper care only about the
    // returned code and the version. The caller's version keeps its value when the call fails.
    int testConnection(bool use_ssl, const ServerTlsCheck& tls, int& version) {
        ustring serial;
        ustring id;
        return ProtoTestConnectionProxyTunnel("127.0.0.1", server->port(), ProxyInfo(),
                                              TunnelInfo(), use_ssl, tls, version, serial, id,
                                              nullptr);
    }

    std::unique_ptr<testsupport::TestPki> pki;
    testsupport::CertFiles ca;
    testsupport::CertFiles leaf;
};

TEST_F(UiRequestsTlsTest, BareUpgradeWithAVerifiedCertificate) {
    start({"--cert", leaf.cert, "--key", leaf.key});
    for (const char* host : {"127.0.0.1", "nas.test"}) {
        SCOPED_TRACE(host);
        int version = 0;
        EXPECT_EQ(testConnection(true, ServerTlsCheck{false, host, ""}, version), ERR_OK);
        EXPECT_EQ(version, kProtoVersion);
    }
    // Without a name to check, any certificate of a trusted authority would pass.
    int unnamed = 0;
    EXPECT_EQ(testConnection(true, ServerTlsCheck{false, "", ""}, unnamed), ERR_SSL_VERIFY_FAIL);
    int major = 0;
    int minor = 0;
    long build = 0;
    int version = -1;
    ustring serial;
    ustring id;
    PObject reply;
    EXPECT_EQ(ProtoPkgVerQueryProxyTunnel("127.0.0.1", server->port(), ProxyInfo(), TunnelInfo(),
                                          true, ServerTlsCheck{false, "nas.test", ""}, major, minor,
                                          build, version, serial, id, reply, nullptr),
              ERR_OK);
    EXPECT_EQ(build, 4242);
}

TEST_F(UiRequestsTlsTest, WrongCertificatesAreRefusedUnlessUntrustIsAllowed) {
    // The stand-in's own self-signed certificate: no CA vouches for it.
    start();
    int version = 0;
    EXPECT_EQ(testConnection(true, ServerTlsCheck{false, "127.0.0.1", ""}, version),
              ERR_SSL_VERIFY_FAIL);
    EXPECT_EQ(testConnection(true, ServerTlsCheck{false, "", ""}, version), ERR_SSL_VERIFY_FAIL);
    // Both refused attempts left the version alone. The next call differs from the first only in
    // its leading flag, which accepts an untrusted certificate, and that alone turns the failure
    // into success.
    EXPECT_EQ(version, 0);
    EXPECT_EQ(testConnection(true, ServerTlsCheck{true, "127.0.0.1", ""}, version), ERR_OK);
    EXPECT_EQ(version, kProtoVersion);

    // A certificate of the right CA for another name.
    TempDir state;
    // This server has the leaf signed by the test CA, so the chain is good and only the name can
    // fail: "files.example" is not among the leaf's names.
    KexholdLite other(state.path(), {"--cert", leaf.cert, "--key", leaf.key});
    ustring serial;
    ustring id;
    EXPECT_EQ(ProtoTestConnectionProxyTunnel("127.0.0.1", other.port(), ProxyInfo(), TunnelInfo(),
                                             true, ServerTlsCheck{false, "files.example", ""}, version,
                                             serial, id, nullptr),
              ERR_SSL_VERIFY_FAIL);
}

TEST_F(UiRequestsTlsTest, ObjectAndSectionUpgradesCarryTheNextRequests) {
    start({"--cert", leaf.cert, "--key", leaf.key});
    SSLServiceReq req;
    req.proto_ver = ProtocolVersion(7, 0, 0);
    req.ssl_option = 0;
    // Three ways to ask for the same upgrade. Each only sends the request in plain and reads the
    // answer; the handshake is left to ConvertToSSLChannel in the loop.
    const std::pair<const char*, std::function<int(Channel&)>> forms[] = {
        {"encrypt_channel", [&](Channel& c) { return ProtoWriteSSLServiceRequest2(c, req); }},
        {"sections", [&](Channel& c) { return ProtoWriteSSLServiceRequest2OLD(c, req); }},
        {"bare", [&](Channel& c) { return ProtoWriteSSLServiceRequest(c); }},
    };
    for (const auto& [name, upgrade] : forms) {
        SCOPED_TRACE(name);
        auto ch = connect();
        ASSERT_EQ(upgrade(*ch), ERR_OK);
        // The trust flag and the host name must be set before the conversion, because the
        // certificate is checked against them during the handshake.
        ch->SetAllowUntrust(false);
        ch->SetSSLHostname("nas.test");
        ASSERT_EQ(ch->ConvertToSSLChannel(false), ERR_OK);
        EXPECT_TRUE(ch->isSSL());
        std::list<View> views;
        PObject reply;
        // Runs inside TLS on the channel that was just converted. The connection test after it
        // shows that more than one request gets through.
        ASSERT_EQ(ProtoListView(*ch, "bob", "secret-b", views, reply), 0);
        EXPECT_EQ(names(views), (std::vector<std::string>{"docs:ro", "private:rw"}));
        int version = 0;
        ustring serial;
        ustring id;
        EXPECT_EQ(ProtoTestConnection(*ch, version, serial, id), ERR_OK);
        EXPECT_EQ(id, "srv-id-7");
    }
}

TEST_F(UiRequestsTlsTest, RefusedUpgradesLeaveThePlainChannel) {
    SSLServiceReq req;
    req.proto_ver = ProtocolVersion(7, 0, 0);
    // The object form goes by the low byte of the code: 0x1002 & 0xFF is 2, so a code from another
    // group ends up as ERR_SERVER just as SPROTO_ERR_ERR does.
    const std::pair<uint32_t, int> object_cases[] = {
        {SPROTO_ERR_UPGRADE, ERR_VERSION},
        {SPROTO_ERR_ERR, ERR_SERVER},
        {SPROTO_ERR_VERSION_TOO_LOW, ERR_SYS},
        {SPROTO_ERR_USER_KXM_DISABLE, ERR_SERVER}, // the low byte of 0x1002 is 2
    };
    for (const auto& [code, expected] : object_cases) {
        SCOPED_TRACE(code);
        TempDir state;
        // Command 22 is the upgrade request in both its object and section forms. The code is
        // passed in decimal here, while other tests write it in hex.
        KexholdLite refusing(state.path(), {"--fail", "22:" + std::to_string(code)});
        Channel ch(Channel::kDefaultCapacity);
        ASSERT_EQ(ch.Open("127.0.0.1", refusing.port()), ERR_OK);
        EXPECT_EQ(ProtoWriteSSLServiceRequest2(ch, req), expected);
        EXPECT_FALSE(ch.isSSL());
        // Still a working plain channel.
        int version = 0;
        ustring serial;
        ustring id;
        EXPECT_EQ(ProtoTestConnection(ch, version, serial, id), ERR_OK);
    }
    // The section form maps only two results to codes of their own. Zero is no go-ahead and gives
    // ERR_SYS, as does SPROTO_RES_PASSERR, which the connection test would turn into ERR_PASSWORD.
    const std::pair<int, int> section_cases[] = {
        {SPROTO_RES_UPGRADE, ERR_VERSION},
        {SPROTO_RES_ERR, ERR_SERVER},
        {SPROTO_RES_PASSERR, ERR_SYS},
        {0, ERR_SYS},
        {11, ERR_SYS},
    };
    for (const auto& [result, expected] : section_cases) {
        SCOPED_TRACE(result);
        TempDir state;
        KexholdLite refusing(state.path(), {"--fail", "22:" + std::to_string(result)});
        Channel ch(Channel::kDefaultCapacity);
        ASSERT_EQ(ch.Open("127.0.0.1", refusing.port()), ERR_OK);
        EXPECT_EQ(ProtoWriteSSLServiceRequest2OLD(ch, req), expected);
    }
}

TEST_F(UiRequestsTlsTest, TheStandInsConnectWithTlsUpgradesAfterItsReply) {
    start({"--cert", leaf.cert, "--key", leaf.key, "--alive", "45"});
    auto ch = connect();
    const std::string session = login(*ch, "alice", "secret-a");
    PObject request;
    InitRequest(request, "connect");
    request["session"] = session.c_str();
    request["view_id"] = kDocs;
    // Asks the server to switch to TLS after it has answered. The reply itself still arrives in
    // plain, so it must be read in full before the channel is converted.
    request["do_ssl"] = 1;
    PObject reply;
    ASSERT_EQ(RunProtocol(*ch, SCMD_REQUEST_CONNECT, request, reply), ERR_OK);
    EXPECT_EQ(reply["alive"].asUInt64(), 45u);
    EXPECT_EQ(reply["server"]["package_version"]["build"].asUInt64(), 4242u);
    ch->SetSSLHostname("nas.test");
    ASSERT_EQ(ch->ConvertToSSLChannel(false), ERR_OK);
    std::list<ustring> folders;
    // The session was obtained before the upgrade and remains valid on the encrypted channel, so
    // there is no need to log in again.
    ASSERT_EQ(ProtoGetSubFolderListBySession(*ch, session, kDocs, "/", folders, reply), 0);
    EXPECT_EQ(folders, (std::list<ustring>{"pics", "sub"}));

    // A denied share refuses the connect, and the channel stays plain.
    auto plain = connect();
    request["view_id"] = kPrivate;
    // ERR_OK means only that a reply came back; the refusal is inside it. The request still
    // carries do_ssl, so a caller must look for an error before starting the handshake.
    ASSERT_EQ(RunProtocol(*plain, SCMD_REQUEST_CONNECT, request, reply), ERR_OK);
    EXPECT_EQ(errorCode(reply), SPROTO_ERR_ACCESS_DENY);
    // The plain request succeeding shows that the server did not switch to TLS. The list still
    // holds the earlier entries and is appended to, so only the return value is checked.
    EXPECT_EQ(ProtoGetSubFolderListBySession(*plain, session, kDocs, "/", folders, reply), 0);
}
