// The user interface's server requests against kexhold-lite run as a real process: log-in,
// shares, sub-folders and versions, error replies, the TLS upgrade's forms and trust, an abort
// in a stalled reply, and no descriptor left behind by failed opens.
#include "desk/app/ui_server_requests.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "outside_programs.h"
#include "support/kexhold_lite.h"
#include "support/loopback_peer.h"
#include "support/proxy_peers.h"
#include "support/temp_dir.h"
#include "wire/channel.h"
#include "wire/packet_header.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testsupport::KexholdLite;

// Checks the user interface's request functions at two levels. The helper tests compare code,
// version and host name conversions with tables and need no server; the others send whole requests
// to a KexholdLite process, except the descriptor test, which aims at a port where nothing
// listens. In ServerRequestsTest, start() writes the share files and launches the server, and
// entry() then builds a matching connection from its port, so start() must come first.
// ServerTlsTest instead makes certificates in SetUp and starts one server per certificate itself.
// Process-wide settings that a test changes are put back before the next one.
TEST(ServerRequestHelpersTest, ErrorCodeTable) {
    // In this table 1 alone means success; 0, 2, -1 and 0xF000 fall back to ERR_SYS, so a zero
    // from the server must not be taken for "no error".
    const std::pair<int, int> rows[] = {
        {1, ERR_OK},           {0xA, ERR_VERSION},    {0x1000, ERR_USER},     {0x1001, ERR_USER},
        {0x1002, ERR_AUTH},    {0x1003, ERR_AUTH},    {0x1004, ERR_PASSWORD}, {0x1005, ERR_USER},
        {0x2000, ERR_AUTH},    {0x2001, ERR_AUTH},    {0x20FF, ERR_AUTH},     {0x3000, ERR_VIEW},
        {0x3001, ERR_VIEW},    {0x3002, ERR_PERMISS}, {0x3003, ERR_VIEW},     {0x3004, ERR_VIEW},
        {0x4000, ERR_SYS},     {0x4001, ERR_QUOTA},   {0x4002, ERR_DISKFULL}, {0x4003, ERR_SYS},
        {0x5000, ERR_VERSION}, {0x5001, ERR_VERSION}, {0x5002, ERR_VERSION},  {0x5003, ERR_VERSION},
        {0x6000, ERR_SYS},     {0x9002, ERR_SYS},     {0xA002, ERR_SYS},      {0xB000, ERR_SYS},
        {0xB001, ERR_SYS},     {2, ERR_SYS},          {0, ERR_SYS},           {0xF000, ERR_SYS},
        {-1, ERR_SYS},
    };
    for (const auto& [code, want] : rows) {
        EXPECT_EQ(ProtoErr2ErrorCode(code), want) << std::hex << code;
    }
}

TEST(ServerRequestHelpersTest, ProtocolVersionTable) {
    // Two-digit versions drop to their ten (79 gives 70, 59 gives 50), 3 stays as it is, and 4
    // gives 0.
    const std::pair<int, int> rows[] = {{70, 70}, {79, 70}, {3, 3}, {59, 50}, {60, 60}, {4, 0}};
    for (const auto& [given, want] : rows) {
        ProtoInitUI(given);
        EXPECT_EQ(PROTO_VERSION.load(), want) << given;
    }
    // PROTO_VERSION outlives the test and the last row leaves it at 0, so it is set back to 70 for
    // the tests that follow.
    ProtoInitUI(70);
}

TEST(ServerRequestHelpersTest, CertificateHostNameTable) {
    struct Row {
        int mode;
        const char* server_name;
        const char* server_ip;
        const char* want;
    };
    // The cut is made at the last colon, so "a:b:c" keeps "a:b". For CM_HOPGATE the name is
    // ignored and server_ip is returned even when it is empty.
    const Row rows[] = {
        {CM_DDNS, "nas.example:6690", "10.0.0.1", "nas.example"},
        {CM_DDNS, "nas.example", "10.0.0.1", "nas.example"},
        {CM_IP, "10.0.0.1:443", "10.0.0.1", "10.0.0.1"},
        {CM_DDNS, "a:b:c", "", "a:b"},
        {CM_HOPGATE, "relayid", "10.0.0.9", "10.0.0.9"},
        {CM_HOPGATE, "relayid:443", "", ""},
    };
    for (const Row& row : rows) {
        ConnectionInfo c;
        c.c_mode = row.mode;
        c.server_name = row.server_name;
        c.server_ip = row.server_ip;
        EXPECT_EQ(GetSSLHostname(c), ustring(row.want)) << row.server_name;
    }
}

namespace {

constexpr uint64_t kDocs = 1;

// Writes the share files under root and returns the arguments that describe them, so it must run
// before the server is launched on that root. Alice may use share 1 (docs) and is denied share 2
// (private). The three contents of readme.txt differ in length, which lets a test tell the
// versions apart by size alone.
std::vector<std::string> standardState(const std::string& root) {
    testsupport::WriteShareFile(root, "docs", "readme.txt", "version three");
    testsupport::WriteShareVersion(root, "docs", "readme.txt", 1, "v1");
    testsupport::WriteShareVersion(root, "docs", "readme.txt", 2, "version 2");
    testsupport::MakeShareFolder(root, "docs", "sub/deeper");
    testsupport::MakeShareFolder(root, "docs", "pics");
    testsupport::WriteShareFile(root, "private", "secret.txt", "not for alice");
    return {"--account", "alice:secret-a",
            "--session", "S-ALICE-0001:alice",
            "--share",   "1:docs",
            "--share",   "2:private",
            "--grant",   "1:alice:read-write",
            "--grant",   "2:alice:denied"};
}

class ServerRequestsTest : public ::testing::Test {
protected:
    // Extra arguments follow the standard ones. A second call in one test replaces the server, so
    // an entry built earlier would still carry the old port and has to be built again.
    void start(std::vector<std::string> extra = {}) {
        UseBuiltKexhold();
        std::vector<std::string> args = standardState(m_dir.file("srv"));
        args.insert(args.end(), extra.begin(), extra.end());
        m_server = std::make_unique<KexholdLite>(m_dir.file("srv"), args);
    }
    // Dereferences m_server, so start() must have run. The session is the one standardState()
    // gives the server, which lets the by-session requests work without a log-in.
    ConnectionEntry entry() const {
        ConnectionEntry e;
        ConnectionInfo& c = e.connection_info;
        c.c_mode = CM_IP;
        c.server_name = "127.0.0.1:" + std::to_string(m_server->port());
        c.server_ip = "127.0.0.1";
        c.server_port = m_server->port();
        c.username = "alice";
        c.password = "secret-a";
        c.session = "S-ALICE-0001";
        c.computer_name = "pc1";
        c.protocol_version = 70;
        c.use_ssl = false;
        return e;
    }

    // Declared before m_server so that it is destroyed after it: the server is gone before its
    // folder is removed.
    TempDir m_dir;
    std::unique_ptr<KexholdLite> m_server;
};

} // namespace

TEST_F(ServerRequestsTest, LogInAndSessionCheck) {
    start();
    ConnectionInfo c = entry().connection_info;
    // Emptied so that a session found after the call can only come from the log-in.
    c.session = "";
    SessionInfo s;
    EXPECT_EQ(ProKXGetSvrAuth(s, c, ProxyInfo(), TunnelInfo(), false), 0);
    EXPECT_FALSE(c.session.empty());
    const ustring session = c.session;
    EXPECT_EQ(ProKXGetSvrAuthBySession(c, ProxyInfo(), TunnelInfo(), nullptr), 0);
    EXPECT_EQ(c.session, session);

    ConnectionInfo wrong = c;
    wrong.password = "nope";
    // A marker: a failed log-in must leave the caller's session untouched.
    wrong.session = "kept";
    EXPECT_EQ(ProKXGetSvrAuth(s, wrong, ProxyInfo(), TunnelInfo(), false), ERR_PASSWORD);
    EXPECT_EQ(wrong.session, ustring("kept"));
    wrong.session = "S-UNKNOWN";
    EXPECT_EQ(ProKXGetSvrAuthBySession(wrong, ProxyInfo(), TunnelInfo(), nullptr), ERR_AUTH);
    EXPECT_EQ(wrong.session, ustring("S-UNKNOWN"));
}

TEST_F(ServerRequestsTest, SharesAndSubFolders) {
    start();
    const ConnectionEntry e = entry();
    // The stale entry shows whether the call replaces the list or appends to it.
    std::list<View> views = {View{99, false, "stale"}};
    ASSERT_EQ(ProKXGetListView(views, e.connection_info, ProxyInfo(), TunnelInfo(), false), 0);
    // One entry means that the stale view is gone and that the denied share 2 was not listed.
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views.front().view_id, kDocs);
    views.push_back(View{99, false, "stale"});
    ASSERT_EQ(ProKXGetListViewBySession(views, e.connection_info, ProxyInfo(), TunnelInfo(), false,
                                        nullptr),
              0);
    ASSERT_EQ(views.size(), 1u);

    std::list<ustring> folders = {"stale"};
    ASSERT_EQ(ProKXGetSubFolderListBySession(folders, e, kDocs, "/"), 0);
    // Sorted first, so the check doesn't depend on the order in which the server lists folders.
    folders.sort();
    EXPECT_EQ(folders, (std::list<ustring>{"pics", "sub"}));
    ASSERT_EQ(ProKXGetSubFolderList(folders, e.connection_info, ProxyInfo(), TunnelInfo(), false,
                                    kDocs, "/sub"),
              0);
    EXPECT_EQ(folders, std::list<ustring>{"deeper"});
    // A refused share: the mapped code and an emptied list.
    folders = {"stale"};
    EXPECT_EQ(ProKXGetSubFolderListBySession(folders, e, 2, "/"), ERR_PERMISS);
    EXPECT_TRUE(folders.empty());
}

TEST_F(ServerRequestsTest, ThreeVersionsInTheServersOrder) {
    start();
    // Starts with one entry because this call appends, unlike the share and folder calls: 1
    // earlier entry plus 3 versions make the 4 expected below.
    std::list<VersionData> versions(1);
    versions.front().path = "earlier entry";
    ASSERT_EQ(ProKXGetListVersionBySession(versions, entry(), "/readme.txt", kDocs), 0);
    ASSERT_EQ(versions.size(), 4u);
    EXPECT_EQ(versions.front().path, "earlier entry");
    // The index follows the list and starts at 1, so the newest version has index 1.
    int idx = 0;
    // Byte lengths of the contents in standardState(): "version three" is 13, "version 2" is 9 and
    // "v1" is 2.
    std::vector<uint64_t> sizes;
    for (auto it = std::next(versions.begin()); it != versions.end(); ++it) {
        sizes.push_back(it->size);
        EXPECT_EQ(it->version_idx, ++idx);
        EXPECT_EQ(it->view_id, kDocs);
        EXPECT_FALSE(it->hash.isEmpty());
        EXPECT_NE(it->sync_id, 0u);
        EXPECT_TRUE(it->path.endsWith("readme.txt")) << it->path.toStdString();
    }
    // The stand-in lists the newest first: the current content, then versions 2 and 1.
    EXPECT_EQ(sizes, (std::vector<uint64_t>{13, 9, 2}));
}

TEST_F(ServerRequestsTest, ErrorRepliesNeverReadAsSuccess) {
    struct Row {
        const char* fault;
        int want;
    };
    const Row rows[] = {
        {"list_version:0x3001", ERR_VIEW},
        // "error" with the code of success is still an error.
        {"list_version:1", ERR_SYS},
        {"list_version:0x1005", ERR_USER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        // Each row gets a server of its own with a single fault, and entry() is called afresh
        // below to pick up the new port.
        start({"--fail", row.fault});
        std::list<VersionData> versions;
        EXPECT_EQ(ProKXGetListVersionBySession(versions, entry(), "/readme.txt", kDocs), row.want);
        EXPECT_TRUE(versions.empty());
    }
}

TEST_F(ServerRequestsTest, AbortEndsAStalledRequest) {
    start({"--stall", "auth:60"});
    const ConnectionInfo c = entry().connection_info;
    // Declared before the future: the destructor of a future from std::async waits for its thread,
    // so the flag and c outlive the request even if an ASSERT leaves the test early.
    int abort_flag = 0;
    auto request = std::async(std::launch::async, [&] {
        return ProKXGetSvrAuthBySession(c, ProxyInfo(), TunnelInfo(), &abort_flag);
    });
    // Waits until the server reports the stall, so the abort arrives while a reply is pending and
    // not before the request was sent.
    ASSERT_TRUE(m_server->waitForLine("stall"));
    EXPECT_EQ(request.wait_for(0s), std::future_status::timeout);
    // The flag is a plain int that the request's thread reads through a pointer, so it is set with
    // an atomic store.
    __atomic_store_n(&abort_flag, 1, __ATOMIC_RELEASE);
    ASSERT_EQ(request.wait_for(20s), std::future_status::ready) << "the abort went unheard";
    EXPECT_LT(request.get(), 0);
}

TEST(ServerRequestsLeakTest, FailedOpensLeaveNoDescriptor) {
    // The directory iterator holds a descriptor of its own while counting; it appears in both
    // counts and cancels out.
    auto open_fds = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    ConnectionInfo c;
    c.server_ip = "127.0.0.1";
    c.server_port = peer::PickFreePort();
    // A thousand refusals would flood the test's output: they go to a log file of their own.
    TempDir dir;
    // Opened before the first count and closed after the second, so the log file's descriptor
    // weighs the same in both.
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, dir.file("refusals.log"), "", 2), 0);
    const auto before = open_fds();
    std::list<View> views;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_LT(ProKXGetListView(views, c, ProxyInfo(), TunnelInfo(), false), 0);
    }
    const auto after = open_fds();
    Logger::ResetForTesting();
    EXPECT_EQ(after, before);
}

namespace {

// The TLS upgrade against three servers: a certificate signed by the test CA for localhost,
// the stand-in's own self-signed one, and a CA-signed one for another name.
class ServerTlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseBuiltKexhold();
        m_pki = std::make_unique<peer::TestPki>(m_dir.file("pki"));
        m_pki->issue("target", "DNS:localhost,IP:127.0.0.1");
        m_pki->issue("wrongname", "DNS:other.test");
        // Static, so it applies to every Channel in the process until TearDown clears it.
        Channel::SetVerifyCAPath(ustring(m_pki->caCert()));
    }
    void TearDown() override { Channel::SetVerifyCAPath(ustring()); }

    TempDir m_dir;
    std::unique_ptr<peer::TestPki> m_pki;
};

// Polls because the server is another process and may write its trace after the client's call has
// returned. Gives up after 20 seconds; the callers then print the trace.
bool waitForTrace(const std::string& path, const std::string& needle) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        if (testsupport::ReadBytes(path).find(needle) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

} // namespace

TEST_F(ServerTlsTest, TrustAndRequestFormTable) {
    struct Server {
        const char* name;
        const char* cert; // null: the stand-in's self-signed one
        bool trusted;
    };
    const Server servers[] = {
        {"CA-signed", "target", true},
        {"self-signed", nullptr, false},
        {"wrong name", "wrongname", false},
    };
    // One server process serves the eight combinations of trust setting, reachlet mode and
    // protocol, 24 cases over the three servers.
    for (const Server& server : servers) {
        const std::string root =
            m_dir.file(std::string("srv-") + (server.cert ? server.cert : "self"));
        const std::string trace = root + "/trace.log";
        std::vector<std::string> args = standardState(root);
        args.insert(args.end(), {"--trace", trace});
        if (server.cert != nullptr) {
            args.insert(args.end(),
                        {"--cert", m_pki->cert(server.cert), "--key", m_pki->key(server.cert)});
        }
        KexholdLite kexhold(root, args);
        for (bool allow_untrust : {false, true}) {
            for (const char* reachlet : {"DirectConnect", "Reachlet"}) {
                for (int protocol : {59, 60}) {
                    SCOPED_TRACE(std::string(server.name) +
                                 (allow_untrust ? " untrust-ok " : " checked ") + reachlet + " " +
                                 std::to_string(protocol));
                    // Emptied before each case, or waitForTrace() would find the lines of the case
                    // before.
                    testsupport::WriteBytes(trace, "");
                    ConnectionInfo c;
                    c.c_mode = CM_DDNS;
                    // The host part, "localhost", is the name the certificate must carry; the
                    // CA-signed one for other.test therefore fails when trust is checked.
                    c.server_name = "localhost:" + std::to_string(kexhold.port());
                    c.server_ip = "127.0.0.1";
                    c.server_port = kexhold.port();
                    c.username = "alice";
                    c.password = "secret-a";
                    c.reachlet_mode = reachlet;
                    c.ssl_allow_untrust = allow_untrust;
                    c.protocol_version = protocol;
                    const bool ok = allow_untrust || server.trusted;
                    EXPECT_EQ(ProKXGetSvrAuth(SessionInfo(), c, ProxyInfo(), TunnelInfo(), true),
                              ok ? 0 : ERR_SSL_VERIFY_FAIL);
                    EXPECT_EQ(c.session.empty(), !ok);
                    // Looked for in refused cases too: this request goes out in the clear, ahead
                    // of the certificate check. Protocol 60 expects 22 and 59 expects 20.
                    EXPECT_TRUE(waitForTrace(trace, protocol >= 60 ? " 22 clear" : " 20 clear"))
                        << testsupport::ReadBytes(trace);
                    if (ok) {
                        EXPECT_TRUE(waitForTrace(trace, "auth 18 tls"))
                            << testsupport::ReadBytes(trace);
                    }
                }
            }
        }
    }
}
