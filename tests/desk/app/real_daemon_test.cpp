// The daemon manager with the real orvanta-syncd and the storage-server stand-in: the link
// sequence accepted as sent, a file carried to the server and reported back, pause and resume,
// the stop, and the refusal of link without the installed system filter.
#include "daemon_fixture.h"

#include "support/kexhold_lite.h"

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
    void startServer() {
        m_server = std::make_unique<testsupport::KexholdLite>(
            m_dir.path() + "/server",
            std::vector<std::string>{"--account", "alice:secret", "--share", "1:docs", "--share",
                                     "2:photos", "--share", "3:music", "--grant",
                                     "1:alice:read-write", "--grant", "2:alice:read-write",
                                     "--grant", "3:alice:read-write", "--session",
                                     "S-ALICE-0001:alice"});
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
