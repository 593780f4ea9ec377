// The status poll's replies and the daemon's notifications as the registry and the stores take
// them, the fixed mapping tables, and the UI port's guard in front of the error reports.
#include "daemon_fixture.h"

#include "core/config.h"
#include "core/error_codes.h"
#include "desk/app/daemon_status_mapping.h"
#include "desk/widgets/str_table.h"
#include "support/loopback_peer.h"
#include "support/unprivileged.h"
#include "wire/channel.h"
#include "wire/pstream.h"

namespace {

using Int = PObject::integer_type;

PObject connectionElement(uint64_t id, const char* status) {
    PObject e;
    e["connection_id"] = static_cast<Int>(id);
    e["status"] = status;
    return e;
}

PObject sessionElement(uint64_t id, const char* status, uint64_t unfinished) {
    PObject e;
    e["connection_id"] = static_cast<Int>(1);
    e["session_id"] = static_cast<Int>(id);
    e["status"] = status;
    e["unfinished_files"] = static_cast<Int>(unfinished);
    return e;
}

WorkerInfoManager::process_file_t transfer(uint64_t session, const char* path) {
    WorkerInfoManager::process_file_t t;
    t.sess_id = session;
    t.file_name = path;
    t.action = "uploading";
    return t;
}

} // namespace

class DaemonStatus : public DaemonFixture {
public:
    // Server 1 with sessions 1 and 2 in the registry, both up to date; no daemon runs.
    void registryWithTwoSessions() {
        ConnectionEntry entry = storedConnection(1);
        m_kx->addConnectionMember(entry);
        for (uint64_t view : {1u, 2u}) {
            SessionInfo s = storedSession(1, "share" + std::to_string(view), view);
            m_kx->addSessionMember(s);
            m_kx->setSessionStatus(s.session_id, SessionObj::SESSION_STAT_UPTODATE);
        }
        makeManager();
    }
    // The registry keeps the settings database in step with its sessions.
    SessionObj::SessionStatus registryStatus(uint64_t id) { return sessionStatus(id); }
    void status(const PObject& reply) {
        onManager([&] { m_mgr->handleDaemonStatus(reply); });
    }
    void notify(const PObject& msg) {
        onManager([&] { m_mgr->handleDaemonNotify(msg); });
    }
};

TEST_F(DaemonStatus, StatusRepliesUpdateWhatTheyCarryAndLeaveTheRest) {
    registryWithTwoSessions();
    SystemInfoManager& info = SystemInfoManager::getInstance();
    WorkerInfoManager& workers = SystemInfoManager::getWorkerInfoList();

    // Only connection_list: the unfinished count stays; no worker_list empties the transfers.
    info.setUnfinishedFileCount(42);
    workers.replace({transfer(1, "/a")});
    PObject only_connections;
    only_connections["connection_list"].asArray().push_back(connectionElement(1, "connected"));
    status(only_connections);
    EXPECT_EQ(info.getUnfinishedFileCount(), 42u);
    EXPECT_EQ(workers.numOfItem(), 0u);

    // An unknown status text skips its element only.
    PObject sessions;
    sessions["session_list"].asArray().push_back(sessionElement(1, "syncing", 5));
    sessions["session_list"].asArray().push_back(sessionElement(2, "sleeping", 7));
    sessions["session_list"].asArray().push_back(sessionElement(99, "uptodate", 11));
    QSignalSpy changed(m_mgr.get(), &DaemonManager::sigDaemonStatusChanged);
    status(sessions);
    EXPECT_EQ(registryStatus(1), SessionObj::SESSION_STAT_SYNCING);
    EXPECT_EQ(registryStatus(2), SessionObj::SESSION_STAT_UPTODATE);
    EXPECT_EQ(info.getUnfinishedFileCount(), 5u);
    onManager([&] { EXPECT_EQ(changed.count(), 1); });

    // worker_list: null and empty empty the transfers too; a listed one is in, its error gone,
    // one with an empty path is dropped.
    for (const char* form : {"null", "empty"}) {
        SCOPED_TRACE(form);
        workers.replace({transfer(1, "/a")});
        PObject reply;
        if (std::string(form) == "null") {
            reply["worker_list"] = PObject();
        } else {
            reply["worker_list"] = PObject::array_type();
        }
        status(reply);
        EXPECT_EQ(workers.numOfItem(), 0u);
    }
    FileEvent locked;
    locked.m_session_id = 2;
    locked.m_path = "/big.iso";
    SystemInfoManager::getErrorFileList().push(locked);
    PObject with_workers;
    PObject w;
    w["session_id"] = static_cast<Int>(2);
    w["path"] = "/big.iso";
    w["status"] = "downloading";
    w["progress"] = static_cast<Int>(10);
    w["total_size"] = static_cast<Int>(40);
    with_workers["worker_list"].asArray().push_back(w);
    w["path"] = "";
    with_workers["worker_list"].asArray().push_back(w);
    status(with_workers);
    ASSERT_EQ(workers.numOfItem(), 1u);
    const auto entry = *workers.getProcessFileList().begin();
    EXPECT_EQ(entry.file_name, "/big.iso");
    EXPECT_EQ(entry.action, "downloading");
    EXPECT_EQ(entry.total_bytes, 40u);
    EXPECT_TRUE(SystemInfoManager::getErrorFileList().isEmpty());
}

TEST_F(DaemonStatus, AFolderTheDaemonCannotUseShowsItsErrorUntilAReportNoLongerSaysSo) {
    registryWithTwoSessions();
    struct Step {
        const char* status;
        int error_type; // 0: no error_type key
        SessionObj::SessionStatus want_status;
        SessionObj::SessionError want_error;
    };
    const Step steps[] = {
        {"error", ERR_PERMISS_READ_ONLY, SessionObj::SESSION_STAT_STOP,
         SessionObj::SESSION_ERR_READ_ONLY},
        // Still held: a second report changes nothing.
        {"error", ERR_PERMISS_READ_ONLY, SessionObj::SESSION_STAT_STOP,
         SessionObj::SESSION_ERR_READ_ONLY},
        // Writable again: syncing, and the error is gone.
        {"syncing", 0, SessionObj::SESSION_STAT_SYNCING, SessionObj::SESSION_ERR_OK},
        // A session of an unlinked server is stopped but carries no folder error.
        {"error", 0, SessionObj::SESSION_STAT_STOP, SessionObj::SESSION_ERR_OK},
        // Another code is not taken for the folder's.
        {"error", ERR_AUTH, SessionObj::SESSION_STAT_STOP, SessionObj::SESSION_ERR_OK},
        {"uptodate", 0, SessionObj::SESSION_STAT_UPTODATE, SessionObj::SESSION_ERR_OK},
        // A full disk pauses the share with its error, as the daemon's own report of it does.
        {"error", ERR_LOCAL_DISKFULL, SessionObj::SESSION_STAT_PAUSE,
         SessionObj::SESSION_ERR_LOCAL_DISKFULL},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.status) + " " + std::to_string(step.error_type));
        PObject reply;
        PObject element = sessionElement(1, step.status, 0);
        if (step.error_type != 0) {
            element["error_type"] = static_cast<Int>(step.error_type);
        }
        reply["session_list"].asArray().push_back(element);
        status(reply);
        EXPECT_EQ(registryStatus(1), step.want_status);
        EXPECT_EQ(sessionError(1), step.want_error);
        EXPECT_EQ(registryStatus(2), SessionObj::SESSION_STAT_UPTODATE) << "another session";
    }
}

// Files the daemon set aside (it cannot place them): each one a failed file with its reason,
// from the one report of it or, that report lost, from the poll; a share with nothing else left
// needs attention (an error that names the file, never up to date), while other work left reads
// syncing, and an error of another kind stays. Up to date again once the poll lists none.
TEST_F(DaemonStatus, FilesSetAsideAreFailedFilesAndTheirShareNeedsAttention) {
    StrTable::InitStrTable();
    registryWithTwoSessions();
    PObject connected;
    connected["connection_list"].asArray().push_back(connectionElement(1, "connected"));
    status(connected);
    const char* reason = "the folder '/sub' cannot be written";
    PObject item;
    item["path"] = "/sub/new.txt";
    item["is_dir"] = static_cast<Int>(0);
    item["error_type"] = static_cast<Int>(ERR_SYS);
    item["reason"] = reason;
    const auto poll = [&](const char* text, bool with_item) {
        PObject reply;
        PObject element = sessionElement(1, text, 0);
        if (with_item) {
            element["set_aside"].asArray().push_back(item);
        }
        reply["session_list"].asArray().push_back(element);
        status(reply);
    };
    FileEventQ2& failed = SystemInfoManager::getErrorFileList();
    const auto listed = [&] {
        FileEvent first;
        EXPECT_EQ(failed.numOfItem(), 1u);
        if (failed.peekFirst(first) != 1) {
            return false;
        }
        EXPECT_EQ(first.m_session_id, 1u);
        EXPECT_EQ(first.m_path, "/sub/new.txt");
        EXPECT_EQ(first.m_error_reason, reason);
        EXPECT_EQ(first.m_error_code, ERR_SYS);
        return true;
    };

    // The report: a failed file, not an error of the session.
    PObject report = item;
    report["notify"] = "error";
    report["session_id"] = static_cast<Int>(1);
    report["sess_id"] = static_cast<Int>(1);
    report["conn_id"] = static_cast<Int>(1);
    notify(report);
    EXPECT_TRUE(listed());
    EXPECT_EQ(sessionError(1), SessionObj::SESSION_ERR_OK);

    // The poll: nothing else left, so the share needs attention.
    failed.clear(); // the report lost (or the list emptied by a pause)
    poll("uptodate", true);
    poll("uptodate", true);
    EXPECT_TRUE(listed()) << "listed once, from the poll alone";
    EXPECT_EQ(sessionError(1), SessionObj::SESSION_ERR_FILES_SET_ASIDE);
    EXPECT_EQ(registryStatus(1), SessionObj::SESSION_STAT_UPTODATE);
    KXManager::KXStatus kx = KXManager::KX_STATUS_UPTODATE;
    bool all_error = true;
    ASSERT_EQ(m_kx->getKXStatusByConnId(1, kx, all_error), 0);
    EXPECT_EQ(kx, KXManager::KX_STATUS_ABNORMAL_ERR);
    EXPECT_FALSE(all_error) << "the share still syncs: its server's reports still count";
    EXPECT_EQ(SystemInfoManager::getInstance().getSysStatus(), SystemInfoManager::SYS_ERR_ABNORMAL);
    // The detail names the folder the daemon cannot write into, where it lies on disk (the
    // file for it may not exist here at all).
    SessionInfo share;
    ASSERT_EQ(SystemDB::getSessionInfoBySessionID(1, share), 0);
    const QString folder = QString::fromUtf8(share.sync_folder.c_str()) + "/sub";
    EXPECT_EQ(m_kx->KXStatusToDetailString(kx, 1),
              StrTable::LoadStr(StrTable::status_desc_folder_not_writable).arg(folder));

    // Other work left: syncing.
    poll("syncing", true);
    EXPECT_EQ(sessionError(1), SessionObj::SESSION_ERR_OK);
    EXPECT_EQ(SystemInfoManager::getInstance().getSysStatus(), SystemInfoManager::SYS_SYNCING);

    // An error of another kind is not taken over.
    m_kx->setSessionError(1, SessionObj::SESSION_ERR_QUOTA);
    poll("uptodate", true);
    EXPECT_EQ(sessionError(1), SessionObj::SESSION_ERR_QUOTA);
    m_kx->setSessionError(1, SessionObj::SESSION_ERR_OK);

    // Placed: up to date.
    poll("uptodate", true);
    EXPECT_EQ(sessionError(1), SessionObj::SESSION_ERR_FILES_SET_ASIDE);
    // A file reported locked is no file set aside: the poll does not answer for it.
    FileEvent locked;
    locked.m_session_id = 1;
    locked.m_path = "/in-use.txt";
    locked.m_error_reason = "file locked";
    failed.push(locked);
    poll("uptodate", false);
    EXPECT_EQ(sessionError(1), SessionObj::SESSION_ERR_OK);
    EXPECT_EQ(SystemInfoManager::getInstance().getSysStatus(), SystemInfoManager::SYS_UPTODATE);
    // What the poll no longer lists is gone, and its notice with it.
    ASSERT_EQ(failed.numOfItem(), 1u) << "the set-aside notice outlives its cause";
    FileEvent left;
    ASSERT_EQ(failed.peekFirst(left), 1);
    EXPECT_EQ(left.m_path, "/in-use.txt");
}

TEST_F(DaemonStatus, ConnectionReportsOfPausedEmptyOrFailingServersAreIgnored) {
    registryWithTwoSessions();
    ConnectionEntry lonely = storedConnection(1, 2, "KX-2"); // no session at all
    m_kx->addConnectionMember(lonely);
    bool filtered = false;
    onManager([&] { filtered = m_mgr->shouldFilterByStatus(1); });
    EXPECT_FALSE(filtered);
    onManager([&] { filtered = m_mgr->shouldFilterByStatus(2); });
    EXPECT_TRUE(filtered) << "a server without sessions";
    onManager([&] { filtered = m_mgr->shouldFilterByStatus(77); });
    EXPECT_TRUE(filtered) << "an unknown server";
    m_kx->setSessionError(1, SessionObj::SESSION_ERR_QUOTA);
    m_kx->setSessionError(2, SessionObj::SESSION_ERR_PERMISSION);
    onManager([&] { filtered = m_mgr->shouldFilterByStatus(1); });
    EXPECT_TRUE(filtered) << "every session in error";
    m_kx->setSessionError(1, SessionObj::SESSION_ERR_OK);
    m_kx->setSessionError(2, SessionObj::SESSION_ERR_OK);
    m_kx->pauseByConnectionId(1);
    onManager([&] { filtered = m_mgr->shouldFilterByStatus(1); });
    EXPECT_TRUE(filtered) << "a paused server";
}

TEST_F(DaemonStatus, NotificationsFillTheirLists) {
    registryWithTwoSessions();
    auto file = [](const char* kind, const char* path, Int is_dir = 0) {
        PObject n;
        n["notify"] = kind;
        n["session_id"] = static_cast<Int>(1);
        n["path"] = path;
        n["is_dir"] = is_dir;
        n["event_type"] = static_cast<Int>(3);
        return n;
    };
    struct Case {
        const char* name;
        PObject msg;
        FileEventQ2* grows; // null: nothing grows
    };
    PObject locked = file("locked_file", "/l.doc");
    locked["error"]["reason"] = "file locked";
    locked["error"]["code"] = static_cast<int32_t>(-29);
    PObject unknown_kind = file("burnt_file", "/b");
    PObject no_kind;
    no_kind["path"] = "/x";
    const std::vector<Case> cases = {
        {"recent_file", file("recent_file", "/r.txt"), &SystemInfoManager::getRecentFileList()},
        {"syncing_file", file("syncing_file", "/s.txt"), &SystemInfoManager::getSyncingFileList()},
        {"readonly_file", file("readonly_file", "/o.txt"),
         &SystemInfoManager::getReadOnlyFileList()},
        {"locked_file", locked, &SystemInfoManager::getErrorFileList()},
        {"locked_file again", locked, nullptr},
        {"recent_file, empty path", file("recent_file", ""), nullptr},
        {"recent_file of a folder", file("recent_file", "/sub", 1), nullptr},
        {"locked_file, empty path", file("locked_file", ""), nullptr},
        {"an unknown kind", unknown_kind, nullptr},
        {"no kind", no_kind, nullptr},
    };
    std::vector<FileEventQ2*> lists = {
        &SystemInfoManager::getRecentFileList(), &SystemInfoManager::getSyncingFileList(),
        &SystemInfoManager::getReadOnlyFileList(), &SystemInfoManager::getErrorFileList()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<size_t> before;
        for (FileEventQ2* list : lists) {
            before.push_back(list->numOfItem());
        }
        notify(c.msg);
        for (size_t i = 0; i < lists.size(); ++i) {
            EXPECT_EQ(lists[i]->numOfItem(), before[i] + (lists[i] == c.grows ? 1 : 0)) << i;
        }
    }
    FileEvent error;
    ASSERT_EQ(SystemInfoManager::getErrorFileList().peekFirst(error), 1);
    EXPECT_EQ(error.m_error_reason, "file locked");
    EXPECT_EQ(error.m_error_code, -29);
    EXPECT_EQ(error.m_op, FileEvent::OP_NONE);

    // A synced file clears its error entry.
    notify(file("recent_file", "/l.doc"));
    EXPECT_TRUE(SystemInfoManager::getErrorFileList().isEmpty());
}

TEST(DaemonStatusMapping, TextsAndCodes) {
    using C = ConnectionObj;
    using S = SessionObj;
    struct ConnText {
        const char* text;
        int rc;
        C::ConnectionStatus code;
    };
    for (const ConnText& c : {ConnText{"connected", 0, C::CONN_STAT_CONNECTED},
                              ConnText{"disconnected", 0, C::CONN_STAT_CONNECTING},
                              ConnText{"Connected", -1, C::CONN_STAT_UNKNOWN},
                              ConnText{"", -1, C::CONN_STAT_UNKNOWN}}) {
        C::ConnectionStatus code = C::CONN_STAT_PAUSE;
        EXPECT_EQ(ConnectionStatusStringToCode(c.text, code), c.rc) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
    }
    struct SessText {
        const char* text;
        int rc;
        S::SessionStatus code;
    };
    for (const SessText& c : {SessText{"uptodate", 0, S::SESSION_STAT_UPTODATE},
                              SessText{"syncing", 0, S::SESSION_STAT_SYNCING},
                              SessText{"pause", 0, S::SESSION_STAT_PAUSE},
                              // the daemon's word for a session it cannot sync (its server
                              // not linked): shown stopped, never left as up to date
                              SessText{"error", 0, S::SESSION_STAT_STOP},
                              SessText{"paused", -1, S::SESSION_STAT_UNKNOWN}}) {
        auto code = static_cast<S::SessionStatus>(99);
        EXPECT_EQ(SessionStatusStringToCode(c.text, code), c.rc) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
    }
    const std::vector<std::pair<int, C::ConnectionError>> conn = {
        {-6, C::CONN_ERR_AUTH}, {-2, C::CONN_ERR_IO}, {-10, C::CONN_ERR_VERSION},
        {-24, C::CONN_ERR_SSL_VERIFY_FAIL},
        {-1, C::CONN_ERR_UNKNOWN}, {0, C::CONN_ERR_UNKNOWN}, {-18, C::CONN_ERR_UNKNOWN}};
    for (auto [code, error] : conn) {
        EXPECT_EQ(daemonErrToConnectionErr(code), error) << code;
    }
    const std::vector<std::pair<int, S::SessionError>> sess = {
        {-25, S::SESSION_ERR_READ_ONLY},     {-22, S::SESSION_ERR_LOCAL_DISKFULL},
        {-19, S::SESSION_ERR_PERMISSION},    {-18, S::SESSION_ERR_VIEW},
        {-17, S::SESSION_ERR_SYNCFOLDER_MISS}, {-16, S::SESSION_ERR_DISKFULL},
        {-15, S::SESSION_ERR_QUOTA},         {-2, S::SESSION_ERR_UNKNOWN},
        {0, S::SESSION_ERR_UNKNOWN}};
    for (auto [code, error] : sess) {
        EXPECT_EQ(daemonErrToSessionErr(code), error) << code;
    }
    EXPECT_STREQ(connectionErrorAction(C::CONN_ERR_OK), "");
    EXPECT_STREQ(connectionErrorAction(C::CONN_ERR_IO), "pause");
    EXPECT_STREQ(connectionErrorAction(C::CONN_ERR_SSL_VERIFY_FAIL), "pause");
    EXPECT_STREQ(connectionErrorAction(C::CONN_ERR_UNKNOWN), "");
    EXPECT_STREQ(sessionErrorRow(S::SESSION_ERR_VIEW).action, "remove_session");
    EXPECT_STREQ(sessionErrorRow(S::SESSION_ERR_SYNCFOLDER_MISS).action, "remove_session");
    EXPECT_STREQ(sessionErrorRow(S::SESSION_ERR_QUOTA).action, "pause");
    EXPECT_STREQ(sessionErrorRow(S::SESSION_ERR_READ_ONLY).action, "reload_session");
    EXPECT_FALSE(sessionErrorRow(S::SESSION_ERR_READ_ONLY).flag);
    EXPECT_FALSE(sessionErrorRow(S::SESSION_ERR_UNKNOWN).flag);
}

// The error report that removes a session comes only through the UI port's guard.
TEST_F(DaemonStatus, AViewErrorFromAnotherUserOrWithoutTheTokenRemovesNothing) {
    useFake();
    storedConnection(1);
    const SessionInfo session = storedSession(1, "docs", 1);
    makeManager();
    startAndLink();
    forgetRequests();
    Config conf;
    ASSERT_EQ(conf.read(data() + "/config/client.conf"), 0);
    const std::string token = conf["ipc_token"].str();
    const int port = m_handler->getControlPort();
    auto report = [](const std::string& with_token) {
        PObject n;
        n["notify"] = "error";
        n["error_type"] = static_cast<int32_t>(-18);
        n["session_id"] = static_cast<Int>(1);
        if (!with_token.empty()) {
            n["ipc_token"] = with_token;
        }
        return n;
    };
    auto send = [port, &report](const std::string& with_token) {
        Channel ch(Channel::kDefaultCapacity);
        if (ch.Open("127.0.0.1", port) != 0) {
            return 1;
        }
        PStream stream;
        return stream.Send(ch, report(with_token)) == PStream::ERR_OK ? 0 : 1;
    };
    // The other user's report is made into bytes here and only written by the forked child: a
    // child of this many-threaded process must not allocate, since a lock another thread held
    // at the fork (the allocator's) stays held in the child for good.
    std::string bytes;
    {
        testsupport::LoopbackListener capture;
        Channel ch(Channel::kDefaultCapacity);
        ASSERT_EQ(ch.Open("127.0.0.1", capture.port()), 0);
        testsupport::UniqueFd taken = capture.accept();
        ASSERT_TRUE(taken.valid());
        PStream stream;
        ASSERT_EQ(stream.Send(ch, report(token)), PStream::ERR_OK);
        ch.Close();
        bytes = testsupport::readExact(taken.get(), 1 << 20, std::chrono::seconds(5));
        ASSERT_FALSE(bytes.empty());
    }
    EXPECT_EQ(runUnprivileged([&] {
                  testsupport::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
                  sockaddr_in a{};
                  a.sin_family = AF_INET;
                  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                  a.sin_port = htons(static_cast<uint16_t>(port));
                  return fd.valid() &&
                                 ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a),
                                           sizeof(a)) == 0 &&
                                 testsupport::writeAll(fd.get(), bytes.data(), bytes.size())
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(send(""), 0);
    EXPECT_EQ(send("0123456789abcdef0123456789abcdef"), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    onManager([] {});
    EXPECT_TRUE(transcript().empty());
    EXPECT_TRUE(fs::exists(data() + "/session/1"));
    SessionInfo kept;
    ASSERT_EQ(SystemDB::getSessionInfoBySessionID(1, kept), 0);
    EXPECT_EQ(kept.session_id, 1u);

    // The same report from us with the token does remove it: the guard, not the path, held.
    EXPECT_EQ(send(token), 0);
    ASSERT_TRUE(waitFor([&] { return !transcript().empty(); }));
    onManager([] {});
    EXPECT_EQ(transcript().front(), "remove_session session_id=1");
    EXPECT_FALSE(fs::exists(data() + "/session/1"));
    EXPECT_TRUE(fs::exists(session.sync_folder.str()));
}
