// The daemon manager with the real orvanta-syncd and the storage-server stand-in: the link
// sequence accepted as sent, a file carried to the server and reported back, pause and resume,
// the stop, and the refusal of link without the installed system filter.
#include "daemon_fixture.h"

#include "desk/app/daemon_payloads.h"
#include "support/kexhold_lite.h"
#include "support/openssl_server.h"

namespace {

using Int = PObject::integer_type;

PObject getStatus() {
    PObject request;
    request["action"] = "get_status";
    PObject reply;
    if (IPC::handleCommand(request, reply) != 0) {
        return PObject();
    }
    return reply;
}

std::string sessionStatusText(const PObject& reply, uint64_t id) {
    if (!reply.hasMember("session_list")) {
        return "";
    }
    for (const PObject& s : reply["session_list"].asArray()) {
        if (s["session_id"].asUInt64() == id) {
            return s["status"].asString().str();
        }
    }
    return "";
}

} // namespace

class RealDaemon : public DaemonFixture {
public:
    void SetUp() override {
        DaemonFixture::SetUp();
        ::setenv("ORVANTA_KEXHOLD_BIN", ORVANTA_KEXHOLD_PROGRAM, 0);
        useProgram(ORVANTA_SYNCD_PATH);
        // Files written without a close are sent soon, so the story needs no long waits.
        IPC::Limits limits;
        limits.deadline = std::chrono::seconds(30);
        IPC::setLimits(limits);
    }
    void TearDown() override {
        DaemonFixture::TearDown();
        m_server.reset();
    }
    void startServer(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{
            "--account", "alice:secret",       "--share",   "1:docs",
            "--share",   "2:photos",           "--share",   "3:music",
            "--grant",   "1:alice:read-write", "--grant",   "2:alice:read-write",
            "--grant",   "3:alice:read-write", "--session", "S-ALICE-0001:alice"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_server =
            std::make_unique<testsupport::KexholdLite>(m_dir.path() + "/server", std::move(args));
    }

    std::unique_ptr<testsupport::KexholdLite> m_server;
};

TEST_F(RealDaemon, LinksSyncsPausesAndStops) {
    startServer();
    const uint64_t linked = storedConnection(1, m_server->port(), "KX-1").connection_info.conn_id;
    const uint64_t unlinked = storedConnection(0, 1, "KX-2").connection_info.conn_id;
    const SessionInfo docs = storedSession(linked, "docs", 1);
    const SessionInfo photos = storedSession(linked, "photos", 2);
    const SessionInfo music = storedSession(unlinked, "music", 3);
    makeManager();
    startAndLink();
    // Every add_session was accepted: no session was stopped.
    for (uint64_t id : {docs.session_id, photos.session_id, music.session_id}) {
        EXPECT_EQ(sessionError(id), SessionObj::SESSION_ERR_OK) << id;
    }

    PObject status = getStatus();
    ASSERT_TRUE(status.hasMember("connection_list")) << status.toString().str();
    ASSERT_EQ(status["connection_list"].asArray().size(), 1u);
    EXPECT_EQ(status["connection_list"].asArray()[0]["connection_id"].asUInt64(), linked);
    EXPECT_EQ(status["session_list"].asArray().size(), 3u);

    // A file written in a session folder reaches the share and comes back as a recent file.
    testsupport::WriteBytes(docs.sync_folder.str() + "/hello.txt", "hello, server\n");
    const std::string on_server = m_dir.path() + "/server/shares/docs/hello.txt";
    ASSERT_TRUE(waitFor([&] { return fs::exists(on_server); }, std::chrono::seconds(90)));
    EXPECT_TRUE(waitFor([&] {
        return testsupport::ReadBytes(on_server) == "hello, server\n";
    }));
    ASSERT_TRUE(waitFor([] { return !SystemInfoManager::getRecentFileList().isEmpty(); }));
    FileEvent recent;
    ASSERT_EQ(SystemInfoManager::getRecentFileList().peekFirst(recent), 1);
    EXPECT_EQ(recent.m_session_id, docs.session_id);
    EXPECT_NE(recent.m_path.str().find("hello.txt"), std::string::npos);
    // The poll marks the session up to date once the daemon has nothing left to do.
    EXPECT_TRUE(waitFor([&] {
        return sessionStatus(docs.session_id) == SessionObj::SESSION_STAT_UPTODATE &&
               sessionStatusText(getStatus(), docs.session_id) == "uptodate";
    }));

    // Pause and resume of everything, as the daemon reports them.
    onManager([this] { m_mgr->pause(); });
    EXPECT_EQ(sessionStatusText(getStatus(), docs.session_id), "pause");
    onManager([this] { m_mgr->resume(); });
    EXPECT_NE(sessionStatusText(getStatus(), docs.session_id), "pause");
    // Pause and resume of one server.
    onManager([&] { m_mgr->slotPauseByConnId(linked); });
    EXPECT_EQ(sessionStatusText(getStatus(), photos.session_id), "pause");
    EXPECT_NE(sessionStatusText(getStatus(), music.session_id), "pause");
    onManager([&] { m_mgr->slotResumeByConnId(linked); });
    EXPECT_NE(sessionStatusText(getStatus(), photos.session_id), "pause");
    // Disabling a share: the daemon forgets it, its folder stays.
    SessionInfo music_now = music;
    onManager([&] { m_mgr->setSessions({}, {music_now}); });
    EXPECT_EQ(getStatus()["session_list"].asArray().size(), 2u);
    EXPECT_TRUE(fs::exists(music.sync_folder.str()));

    const std::string pid_file = data() + "/config/daemon.pid";
    ASSERT_TRUE(fs::exists(pid_file));
    onManager([this] { m_mgr->quitDaemon(); });
    m_mgr->joinThread();
    EXPECT_EQ(m_mgr->lastExitCode(), 0);
    EXPECT_FALSE(fs::exists(pid_file));
    EXPECT_EQ(m_crash->count(), 0);
    m_mgr.reset();
}

TEST_F(RealDaemon, WithoutTheSystemFilterLinkIsRefusedAndNoSessionIsAdded) {
    fs::remove(tree() + "/conf/filter");
    const uint64_t conn = storedConnection(1, 1).connection_info.conn_id;
    const SessionInfo docs = storedSession(conn, "docs", 1);
    makeManager();
    onManager([&] { m_mgr->startup(false, m_handler->getControlPort()); });
    ASSERT_TRUE(waitFor([&] { return crashes() != 0; }));
    EXPECT_EQ(crashes(), 1);
    EXPECT_EQ(sessionStatus(docs.session_id), SessionObj::SESSION_STAT_STOP);
    bool running = true;
    onManager([&] { running = m_mgr->isDaemonRunning(); });
    EXPECT_FALSE(running);
}

namespace {

// The linked flag of conn_id as stored; -1 when the row is gone.
int storedLinked(uint64_t conn_id) {
    std::list<ConnectionEntry> rows;
    if (SystemDB::getConnectionEntryList(rows) != 0) {
        return -2;
    }
    for (const ConnectionEntry& row : rows) {
        if (row.connection_info.conn_id == conn_id) {
            return row.connection_info.linked;
        }
    }
    return -1;
}

size_t listed(const PObject& reply, const char* list) {
    return reply.hasMember(list) && reply[list].isArray() ? reply[list].asArray().size() : 0;
}

} // namespace

// Each command of the share page and the control centre, then what the daemon reports, what the
// rows hold and which folders are left: disabling the last share unlinks the server, enabling it
// again links it and syncs, a relink to a moved server is accepted and syncs through the new
// address, unlinking the last server leaves the daemon with nothing and keeps the user's files.
TEST_F(RealDaemon, CommandsLeaveTheDaemonTheRowsAndTheFoldersAgreeing) {
    startServer();
    ConnectionEntry entry = storedConnection(1, m_server->port(), "KX-1");
    const uint64_t conn = entry.connection_info.conn_id;
    const SessionInfo docs = storedSession(conn, "docs", 1);
    const SessionInfo photos = storedSession(conn, "photos", 2);
    makeManager();
    startAndLink();
    ASSERT_EQ(listed(getStatus(), "session_list"), 2u);
    const std::string docs_env = m_mgr->sessionFolderOf(docs.session_id).str();
    ASSERT_TRUE(fs::is_directory(docs_env)) << docs_env;

    // One share off: the server stays linked.
    onManager([&] { m_mgr->setSessions({}, {photos}); });
    PObject status = getStatus();
    EXPECT_EQ(listed(status, "session_list"), 1u) << status.toString().str();
    EXPECT_EQ(listed(status, "connection_list"), 1u);
    EXPECT_EQ(storedLinked(conn), 1);
    EXPECT_TRUE(fs::is_directory(photos.sync_folder.str()));

    // The last share off: the server is paused and unlinked, in the daemon and in the rows.
    onManager([&] { m_mgr->setSessions({}, {docs}); });
    status = getStatus();
    EXPECT_EQ(listed(status, "session_list"), 0u) << status.toString().str();
    EXPECT_EQ(listed(status, "connection_list"), 0u);
    EXPECT_EQ(storedLinked(conn), 0);
    EXPECT_EQ(sessionStatus(docs.session_id), SessionObj::SESSION_STAT_STOP);
    EXPECT_TRUE(fs::is_directory(docs.sync_folder.str()));

    // On again: linked again, and a file reaches the share.
    onManager([&] { m_mgr->setSessions({docs}, {}); });
    status = getStatus();
    EXPECT_EQ(listed(status, "session_list"), 1u) << status.toString().str();
    EXPECT_EQ(listed(status, "connection_list"), 1u);
    EXPECT_EQ(storedLinked(conn), 1);
    testsupport::WriteBytes(docs.sync_folder.str() + "/after-enable.txt", "enabled again\n");
    const std::string shares = m_dir.path() + "/server/shares/docs/";
    EXPECT_TRUE(waitFor([&] {
        return testsupport::ReadBytes(shares + "after-enable.txt") == "enabled again\n";
    }, std::chrono::seconds(90)));

    // The server moves to another port; the relink hands the daemon the new address.
    m_server.reset();
    startServer();
    entry.connection_info.server_port = m_server->port();
    entry.connection_info.server_name = "127.0.0.1:" + std::to_string(m_server->port());
    QSignalSpy relinked(m_mgr.get(), &DaemonManager::sigHandleRelinkKXDone);
    onManager([&] { m_mgr->slotHandleRelinkKX(entry); });
    EXPECT_EQ(relinked.count(), 1);
    testsupport::WriteBytes(docs.sync_folder.str() + "/after-relink.txt", "moved server\n");
    EXPECT_TRUE(waitFor([&] {
        return testsupport::ReadBytes(shares + "after-relink.txt") == "moved server\n";
    }, std::chrono::seconds(90)));
    // The same request as the manager sends, straight to the daemon, is
    // accepted as it stands (the manager does not look at the answer).
    PObject reload;
    reload["action"] = "reload_connection";
    ConnectionEntryToPObject(entry, reload);
    PObject reply;
    EXPECT_EQ(IPC::handleCommand(reload, reply), 0) << reply.toString().str();
    EXPECT_EQ(crashes(), 0);

    // The last server unlinked: nothing left in the daemon, the row and the session's own folder
    // gone, the user's files kept.
    QSignalSpy unlinked(m_mgr.get(), &DaemonManager::sigUnlinkConnectionDone);
    onManager([&] { m_mgr->slotUnlinkConnection(conn); });
    ASSERT_EQ(unlinked.count(), 1);
    EXPECT_TRUE(unlinked.at(0).at(0).toBool());
    status = getStatus();
    EXPECT_EQ(listed(status, "session_list"), 0u) << status.toString().str();
    EXPECT_EQ(listed(status, "connection_list"), 0u);
    EXPECT_EQ(storedLinked(conn), -1);
    EXPECT_FALSE(fs::exists(docs_env));
    EXPECT_EQ(testsupport::ReadBytes(docs.sync_folder.str() + "/after-relink.txt"),
              "moved server\n");
    EXPECT_EQ(crashes(), 0);
}

// The pin as the link wizard stores it reaches the daemon through the settings database and the
// link sequence: the server linked with the fingerprint of the certificate it shows syncs, the
// same server stored with another certificate's fingerprint is refused and syncs nothing.
TEST_F(RealDaemon, AStoredPinLetsOnlyTheCertificateItNamesThrough) {
    testsupport::TestPki pki(m_dir.path() + "/pki");
    fs::create_directories(m_dir.path() + "/pki");
    const testsupport::CertFiles shown =
        pki.makeSelfSigned("shown", "/CN=localhost", "DNS:localhost,IP:127.0.0.1");
    const testsupport::CertFiles other =
        pki.makeSelfSigned("other", "/CN=localhost", "DNS:localhost,IP:127.0.0.1");
    const std::string shown_pin = testsupport::TestPki::sha256Fingerprint(shown.cert);
    const std::string other_pin = testsupport::TestPki::sha256Fingerprint(other.cert);
    startServer({"--cert", shown.cert, "--key", shown.key});
    const auto pinned = [&](const std::string& kx_id, const std::string& pin) {
        ConnectionInfo c;
        c.c_mode = CM_DDNS;
        c.server_name = "localhost:" + std::to_string(m_server->port());
        c.server_ip = "127.0.0.1";
        c.server_port = m_server->port();
        c.reachlet_mode = "DirectConnect";
        c.kx_id = kx_id;
        c.session = "S-ALICE-0001";
        c.username = "alice";
        c.use_ssl = true;
        c.ssl_allow_untrust = true;
        c.ssl_pin = pin;
        EXPECT_EQ(SystemDB::setConnectionEntry(c, ProxyInfo(), TunnelInfo()), 0);
        EXPECT_EQ(SystemDB::setLinkByConnection(c.conn_id, 1), 0);
        return c.conn_id;
    };
    const SessionInfo docs = storedSession(pinned("KX-1", shown_pin), "docs", 1);
    const SessionInfo photos = storedSession(pinned("KX-2", other_pin), "photos", 2);
    // The refusal's line (a warning) in the daemon's log.
    testsupport::WriteBytes(data() + "/log/syncfolder_c.debug", "channel_debug = 7\n");
    makeManager();
    startAndLink();

    testsupport::WriteBytes(docs.sync_folder.str() + "/pinned.txt", "accepted\n");
    testsupport::WriteBytes(photos.sync_folder.str() + "/refused.txt", "refused\n");
    const std::string shares = m_dir.path() + "/server/shares/";
    EXPECT_TRUE(
        waitFor([&] { return testsupport::ReadBytes(shares + "docs/pinned.txt") == "accepted\n"; },
                std::chrono::seconds(90)));
    const std::string refusal =
        "the server showed the certificate " + shown_pin + ", the accepted one is " + other_pin;
    EXPECT_TRUE(waitFor(
        [&] {
            return testsupport::ReadBytes(data() + "/log/daemon.log").find(refusal) !=
                   std::string::npos;
        },
        std::chrono::seconds(90)))
        << testsupport::ReadBytes(data() + "/log/daemon.log");
    EXPECT_FALSE(fs::exists(shares + "photos/refused.txt"));
}
