// The user's commands and the daemon's error reports as the requests they send, recorded by
// fake_syncd, with the settings rows and session folders they leave.
#include "daemon_fixture.h"

#include "core/working_folder.h"
#include "desk/app/session_env.h"

#include <set>

namespace {

using Lines = std::vector<std::string>;

} // namespace

class DaemonCommands : public DaemonFixture {
public:
    // Linked: server 1 (linked) with the enabled sessions 1 and 2; server 2 (unlinked) with no
    // enabled session and the disabled session 3.
    void linkTwoServers() {
        useFake();
        const uint64_t c1 = storedConnection(1, 1, "KX-1").connection_info.conn_id;
        const uint64_t c2 = storedConnection(0, 2, "KX-2").connection_info.conn_id;
        ASSERT_EQ(c1, 1u);
        ASSERT_EQ(c2, 2u);
        m_s1 = storedSession(1, "docs", 1);
        m_s2 = storedSession(1, "photos", 2);
        m_s3 = storedSession(2, "music", 3);
        m_s3.setDisabled();
        ASSERT_EQ(SystemDB::updateSessionInfo(m_s3), 0);
        ASSERT_EQ(m_s3.session_id, 3u);
        makeManager();
        startAndLink();
        forgetRequests();
    }
    // The daemon's status poll saying server conn_id is reached (fake_syncd reports no
    // connections of its own).
    void reportConnected(uint64_t conn_id) {
        PObject connected;
        PObject element;
        element["connection_id"] = static_cast<PObject::integer_type>(conn_id);
        element["status"] = "connected";
        connected["connection_list"].asArray().push_back(element);
        onManager([&] { m_mgr->handleDaemonStatus(connected); });
    }
    bool linkedInDb(uint64_t conn_id) {
        ConnectionInfo info;
        EXPECT_EQ(SystemDB::getConnectionInfoById(conn_id, info), 0);
        return info.linked != 0;
    }

    SessionInfo m_s1;
    SessionInfo m_s2;
    SessionInfo m_s3;
};

TEST_F(DaemonCommands, EachCommandSendsItsRequestsInOrder) {
    struct Case {
        const char* name;
        std::function<void(DaemonCommands&)> run;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"setSessions with both lists empty",
         [](DaemonCommands& t) { t.m_mgr->setSessions({}, {}); },
         {}},
        {"enabling a share of an unlinked server links it first",
         [](DaemonCommands& t) { t.m_mgr->setSessions({t.m_s3}, {}); },
         {"link_connection connection_id=2",
          "add_session connection_id=2 session_id=3 sync_mode=0 read_only=0",
          "resume session_id=3"}},
        {"disabling the last shares pauses and unlinks the server",
         [](DaemonCommands& t) { t.m_mgr->setSessions({}, {t.m_s1, t.m_s2}); },
         {"remove_session session_id=1", "remove_session session_id=2",
          "pause connection_id=1", "unlink_connection connection_id=1"}},
        {"reloadSession of an unknown id, then of a known one",
         [](DaemonCommands& t) {
             t.m_mgr->reloadSession(99);
             t.m_mgr->reloadSession(1);
         },
         {"reload_session session_id=1 do_reload_filter=1"}},
        {"pause and resume by connection",
         [](DaemonCommands& t) {
             t.m_mgr->slotPauseByConnId(1);
             t.m_mgr->slotResumeByConnId(1);
         },
         {"pause connection_id=1 session_id=1", "pause connection_id=1 session_id=2",
          "resume connection_id=1 session_id=1", "resume connection_id=1 session_id=2"}},
        {"pause and resume of everything",
         [](DaemonCommands& t) {
             t.m_mgr->pause();
             t.m_mgr->resume();
         },
         {"pause connection_id=0", "resume connection_id=0"}},
        {"a server linked through the wizard while the daemon runs",
         [](DaemonCommands& t) {
             ConnectionEntry entry = t.storedConnection(1, 3, "KX-3");
             SessionInfo s = t.storedSession(entry.connection_info.conn_id, "new", 4);
             t.m_mgr->slotHandleLinkKX(entry, {s});
         },
         {"link_connection connection_id=3",
          "add_session connection_id=3 session_id=4 sync_mode=0 read_only=0",
          "resume session_id=4"}},
        {"a relink reloads the server and resumes its sessions",
         [](DaemonCommands& t) {
             ConnectionEntry entry;
             ASSERT_EQ(t.m_kx->getConnectionInfoByConnId(1, entry), 0);
             t.m_mgr->slotHandleRelinkKX(entry);
         },
         {"reload_connection connection_id=1", "resume connection_id=1 session_id=1",
          "resume connection_id=1 session_id=2"}},
        {"unlinking a server removes its sessions first",
         [](DaemonCommands& t) { t.m_mgr->slotUnlinkConnection(1); },
         {"remove_session connection_id=1 session_id=1",
          "remove_session connection_id=1 session_id=2", "unlink_connection connection_id=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        linkTwoServers();
        onManager([&] { c.run(*this); });
        EXPECT_EQ(transcript(), c.expected);
    }
}

// What pausing and resuming leave in the tray's stores: the transfers in progress and the
// failed-file list. Pausing everything empties both; pausing or resuming one server drops only
// its own sessions' entries; resuming everything keeps them.
TEST_F(DaemonCommands, PauseAndResumeEmptyTheStoresOfWhatTheyStop) {
    using Ids = std::set<uint64_t>;
    struct Case {
        const char* name;
        std::function<void(DaemonManager&)> run;
        Ids left; // the sessions whose entries stay, in both stores
    };
    const std::vector<Case> cases = {
        {"pause everything", [](DaemonManager& m) { m.pause(); }, {}},
        {"resume everything", [](DaemonManager& m) { m.resume(); }, {1, 2, 3, 9}},
        {"pause server 1", [](DaemonManager& m) { m.slotPauseByConnId(1); }, {3, 9}},
        {"resume server 1", [](DaemonManager& m) { m.slotResumeByConnId(1); }, {3, 9}},
        {"pause server 2 (no enabled share)", [](DaemonManager& m) { m.slotPauseByConnId(2); },
         {1, 2, 3, 9}},
    };
    linkTwoServers();
    WorkerInfoManager& transfers = SystemInfoManager::getWorkerInfoList();
    FileEventQ2& failed = SystemInfoManager::getErrorFileList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ids transfer_ids;
        Ids failed_ids;
        // Filled, run and read in one go on the manager's thread: the status poll's answer,
        // handled there too, replaces the transfers and cannot come in between.
        onManager([&] {
            std::set<WorkerInfoManager::process_file_t> rows;
            failed.clear();
            for (uint64_t id : {1u, 2u, 3u, 9u}) {
                for (const char* name : {"/a.bin", "/b.bin"}) {
                    WorkerInfoManager::process_file_t row;
                    row.sess_id = id;
                    row.file_name = name;
                    row.action = "uploading";
                    row.total_bytes = 100;
                    rows.insert(row);
                    FileEvent locked;
                    locked.m_session_id = id;
                    locked.m_path = name;
                    locked.m_error_code = -5;
                    locked.m_error_reason = "locked by another program";
                    failed.push(locked);
                }
            }
            transfers.replace(rows);
            c.run(*m_mgr);
            for (const WorkerInfoManager::process_file_t& row : transfers.getProcessFileList()) {
                transfer_ids.insert(row.sess_id);
            }
            for (FileEvent e; failed.pop(e) == 0;) {
                failed_ids.insert(e.m_session_id);
            }
            transfers.clear();
        });
        EXPECT_EQ(transfer_ids, c.left) << "transfers";
        EXPECT_EQ(failed_ids, c.left) << "failed files";
    }
}

TEST_F(DaemonCommands, SharesAndServersEndAsTheCommandsLeaveThem) {
    linkTwoServers();
    QSignalSpy unblocked(m_mgr.get(), &DaemonManager::sigUnblockUI);
    // The unlinked server's share: the server is linked again and the share syncs.
    onManager([&] { m_mgr->setSessions({m_s3}, {}); });
    EXPECT_TRUE(linkedInDb(2));
    EXPECT_EQ(sessionStatus(3), SessionObj::SESSION_STAT_SYNCING);
    SessionInfo stored;
    ASSERT_EQ(SystemDB::getSessionInfoBySessionID(3, stored), 0);
    EXPECT_TRUE(stored.isEnabled());
    // Its last share disabled: the server is unlinked, the folder stays.
    onManager([&] { m_mgr->setSessions({}, {m_s3}); });
    EXPECT_FALSE(linkedInDb(2));
    ASSERT_EQ(SystemDB::getSessionInfoBySessionID(3, stored), 0);
    EXPECT_FALSE(stored.isEnabled());
    EXPECT_TRUE(fs::exists(m_s3.sync_folder.str()));
    onManager([&] { EXPECT_EQ(unblocked.count(), 2); });

    // Unlinking the last server: rows and session folders go, and the registry is empty.
    QSignalSpy unlinked(m_mgr.get(), &DaemonManager::sigUnlinkConnectionDone);
    onManager([&] { m_mgr->slotUnlinkConnection(2); });
    onManager([&] { m_mgr->slotUnlinkConnection(1); });
    onManager([&] {
        ASSERT_EQ(unlinked.count(), 2);
        EXPECT_FALSE(unlinked.at(0).at(0).toBool());
        EXPECT_TRUE(unlinked.at(1).at(0).toBool());
    });
    for (uint64_t id : {1u, 2u}) {
        EXPECT_FALSE(fs::exists(data() + "/session/" + std::to_string(id)));
        SessionInfo gone;
        (void)SystemDB::getSessionInfoBySessionID(id, gone);
        EXPECT_EQ(gone.session_id, 0u);
    }
    std::list<ConnectionEntry> left;
    ASSERT_EQ(SystemDB::getConnectionEntryList(left), 0);
    EXPECT_TRUE(left.empty());
    // The local folders themselves stay.
    EXPECT_TRUE(fs::exists(m_s1.sync_folder.str()));
}

TEST_F(DaemonCommands, AViewGoneOnTheLastShareRemovesItAndUnlinksTheServer) {
    useFake();
    storedConnection(1);
    const SessionInfo only = storedSession(1, "docs", 1);
    makeManager();
    startAndLink();
    forgetRequests();
    PObject notify;
    notify["notify"] = "error";
    notify["error_type"] = static_cast<int32_t>(-18);
    notify["session_id"] = static_cast<PObject::integer_type>(only.session_id);
    onManager([&] { m_mgr->handleDaemonNotify(notify); });
    EXPECT_EQ(transcript(), (Lines{"remove_session session_id=1", "pause connection_id=1",
                                   "unlink_connection connection_id=1"}));
    SessionInfo gone;
    (void)SystemDB::getSessionInfoBySessionID(1, gone);
    EXPECT_EQ(gone.session_id, 0u);
    EXPECT_FALSE(fs::exists(data() + "/session/1"));
    EXPECT_FALSE(linkedInDb(1));
    EXPECT_TRUE(fs::exists(only.sync_folder.str())); // the user's files stay
}

// A share whose folder went missing is removed in the daemon and held back, never made again;
// the first poll after the folder is back adds it again, however many polls came between. The
// daemon's report of the loss tells of it, or, that one report lost, its status poll.
TEST_F(DaemonCommands, AMissingFolderIsHeldUntilItComesBackAndNeverRecreated) {
    PObject notify;
    notify["notify"] = "error";
    notify["error_type"] = static_cast<int32_t>(-17);
    notify["session_id"] = static_cast<PObject::integer_type>(1);
    PObject lost_poll;
    {
        PObject lost;
        lost["connection_id"] = static_cast<PObject::integer_type>(1);
        lost["session_id"] = static_cast<PObject::integer_type>(1);
        lost["status"] = "error";
        lost["error_type"] = static_cast<int32_t>(-17);
        lost["reason"] = "the local folder is missing or cannot be read";
        lost_poll["session_list"].asArray().push_back(lost);
    }
    useFake();
    storedConnection(1);
    const SessionInfo session = storedSession(1, "docs", 1);
    makeManager();
    startAndLink();
    // The server is reached (fake_syncd reports no connections of its own).
    reportConnected(1);
    const struct {
        const char* name;
        bool by_poll;
    } ways[] = {{"reported", false},
                {"polled, the report lost", true},
                {"reported again", false},
                {"polled again", true}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        forgetRequests();
        fs::remove_all(session.sync_folder.str());
        onManager([&] {
            if (way.by_poll) {
                // Named in every poll until the daemon has removed the share: handled once.
                m_mgr->handleDaemonStatus(lost_poll);
                m_mgr->handleDaemonStatus(lost_poll);
            } else {
                m_mgr->handleDaemonNotify(notify);
            }
        });
        EXPECT_EQ(sessionStatus(1), SessionObj::SESSION_STAT_STOP);
        EXPECT_EQ(sessionError(1), SessionObj::SESSION_ERR_SYNCFOLDER_MISS);
        // Polls come and go; nothing is added and nothing is made.
        const auto polled = [&] {
            int n = 0;
            for (auto& request : requests()) {
                n += request["action"] == "get_status" ? 1 : 0;
            }
            return n;
        };
        ASSERT_TRUE(waitFor([&] { return polled() >= 3; }));
        EXPECT_EQ(transcript(), (Lines{"remove_session session_id=1"}));
        EXPECT_FALSE(fs::exists(session.sync_folder.str()));
        EXPECT_EQ(SystemInfoManager::getInstance().getSysStatus(),
                  SystemInfoManager::SYS_ERR_ABNORMAL);
        // The disk is back.
        fs::create_directories(session.sync_folder.str());
        ASSERT_TRUE(waitFor([&] { return transcript().size() >= 3; }));
        // The manager marks the session after its requests went out.
        (void)waitFor([&] { return sessionError(1) == SessionObj::SESSION_ERR_OK; });
        EXPECT_EQ(transcript(),
                  (Lines{"remove_session session_id=1",
                         "add_session connection_id=1 session_id=1 sync_mode=0 read_only=0",
                         "resume session_id=1"}));
        EXPECT_EQ(sessionStatus(1), SessionObj::SESSION_STAT_SYNCING);
        EXPECT_EQ(sessionError(1), SessionObj::SESSION_ERR_OK);
    }
}

// The daemon lost a share's folder while a folder stands at its name again (made again in one
// go, put back): only the daemon can tell a folder made again (which it fills) from a disk's
// bare mount folder (which it holds), so the share is offered again at the next poll, also when
// the folder is empty. Lost again looking the same, it waits as a refused share does, until the
// folder changes: its change time alone (a chmod) counts; lost again looking otherwise, it is
// offered at the next poll. Held for a reason of the daemon's own
// (empty where files were synced, its disk not mounted), it is named for it and offered again
// once the folder changes.
TEST_F(DaemonCommands, AFolderTheDaemonLostWhileItStandsThereIsOfferedForTheDaemonToJudge) {
    const auto lost = [](const char* folder_state) {
        PObject notify;
        notify["notify"] = "error";
        notify["error_type"] = static_cast<int32_t>(-17);
        notify["session_id"] = static_cast<PObject::integer_type>(1);
        if (folder_state != nullptr) {
            notify["folder_state"] = folder_state;
        }
        return notify;
    };
    useFake();
    storedConnection(1);
    const SessionInfo session = storedSession(1, "docs", 1);
    const std::string folder = session.sync_folder.str();
    // Nothing is offered at a refused share's pace here: only a change of the folder offers it.
    DaemonManager::Options options = defaultOptions();
    options.refused_retry = std::chrono::hours(1);
    makeManager(options);
    startAndLink();
    reportConnected(1);
    const auto polled = [&] {
        int n = 0;
        for (auto& request : requests()) {
            n += request["action"] == "get_status" ? 1 : 0;
        }
        return n;
    };
    const Lines added = {"remove_session session_id=1",
                         "add_session connection_id=1 session_id=1 sync_mode=0 read_only=0",
                         "resume session_id=1"};
    const auto offered = [&] {
        EXPECT_TRUE(waitFor([&] { return transcript().size() >= 3; }));
        (void)waitFor([&] { return sessionError(1) == SessionObj::SESSION_ERR_OK; });
        EXPECT_EQ(transcript(), added);
        EXPECT_EQ(sessionError(1), SessionObj::SESSION_ERR_OK);
    };
    // Not offered while polls pass: held with error.
    const auto heldFor = [&](SessionObj::SessionError error) {
        EXPECT_EQ(sessionError(1), error);
        const int before = polled();
        ASSERT_TRUE(waitFor([&] { return polled() >= before + 3; }));
        EXPECT_EQ(transcript(), (Lines{"remove_session session_id=1"}));
        EXPECT_EQ(sessionError(1), error);
        EXPECT_EQ(SystemInfoManager::getInstance().getSysStatus(),
                  SystemInfoManager::SYS_ERR_ABNORMAL);
    };

    // Removed and made again in one go: empty but for the client's working folder when the
    // tray looks.
    SCOPED_TRACE("made again");
    forgetRequests();
    fs::remove_all(folder);
    fs::create_directories(folder + "/" + kWorkingFolderName);
    onManager([&] { m_mgr->handleDaemonNotify(lost("gone")); });
    offered();

    // Lost again looking the same: held as refused; its change time changed: offered.
    SCOPED_TRACE("lost again");
    forgetRequests();
    onManager([&] { m_mgr->handleDaemonNotify(lost("gone")); });
    heldFor(SessionObj::SESSION_ERR_UNKNOWN);
    fs::permissions(folder, fs::perms::group_read, fs::perm_options::add);
    fs::permissions(folder, fs::perms::group_read, fs::perm_options::remove);
    offered();

    // Lost again looking otherwise than at its last loss (something put in it since): offered
    // at the next poll, not at a refused share's pace.
    SCOPED_TRACE("lost again, looking otherwise");
    std::ofstream(folder + "/put-back.txt") << "put back\n";
    forgetRequests();
    onManager([&] { m_mgr->handleDaemonNotify(lost("gone")); });
    offered();

    // The daemon's own reasons, by its report or its status poll.
    const struct {
        const char* folder_state;
        bool by_poll;
        SessionObj::SessionError error;
    } reasons[] = {
        {"empty", false, SessionObj::SESSION_ERR_SYNCFOLDER_EMPTY},
        {"medium_missing", false, SessionObj::SESSION_ERR_MEDIUM_MISSING},
        {"medium_missing", true, SessionObj::SESSION_ERR_MEDIUM_MISSING},
    };
    int changes = 0;
    for (const auto& r : reasons) {
        SCOPED_TRACE(r.folder_state);
        forgetRequests();
        onManager([&] {
            if (r.by_poll) {
                PObject element;
                element["connection_id"] = static_cast<PObject::integer_type>(1);
                element["session_id"] = static_cast<PObject::integer_type>(1);
                element["status"] = "error";
                element["error_type"] = static_cast<int32_t>(-17);
                element["folder_state"] = r.folder_state;
                PObject poll;
                poll["session_list"].asArray().push_back(element);
                m_mgr->handleDaemonStatus(poll);
            } else {
                m_mgr->handleDaemonNotify(lost(r.folder_state));
            }
        });
        heldFor(r.error);
        // Something put in it (the disk mounted again shows so too): offered again.
        std::ofstream(folder + "/back-" + std::to_string(++changes) + ".txt") << "back\n";
        offered();
    }
}

// A share removed forgets how its folder looked when the daemon lost it: added again later, its
// first loss is offered again at the next poll like any first one.
TEST_F(DaemonCommands, ARemovedShareForgetsHowItsLostFolderLooked) {
    PObject notify;
    notify["notify"] = "error";
    notify["error_type"] = static_cast<int32_t>(-17);
    notify["session_id"] = static_cast<PObject::integer_type>(1);
    notify["folder_state"] = "gone";
    useFake();
    storedConnection(1);
    SessionInfo session = storedSession(1, "docs", 1);
    DaemonManager::Options options = defaultOptions();
    options.refused_retry = std::chrono::hours(1); // only a first loss is offered at once
    makeManager(options);
    startAndLink();
    reportConnected(1);
    const Lines added = {"remove_session session_id=1",
                         "add_session connection_id=1 session_id=1 sync_mode=0 read_only=0",
                         "resume session_id=1"};
    forgetRequests();
    onManager([&] { m_mgr->handleDaemonNotify(notify); });
    ASSERT_TRUE(waitFor([&] { return transcript().size() >= 3; }));
    EXPECT_EQ(transcript(), added);
    // Unticked and ticked again on the Shared Folders tab, the folder unchanged.
    onManager([&] {
        m_mgr->setSessions({}, {session});
        m_mgr->setSessions({session}, {});
    });
    forgetRequests();
    onManager([&] { m_mgr->handleDaemonNotify(notify); });
    ASSERT_TRUE(waitFor([&] { return transcript().size() >= 3; }));
    EXPECT_EQ(transcript(), added);
}

TEST_F(DaemonCommands, AReadOnlyReportMarksTheShareOnceAndReloadsItReadOnly) {
    useFake();
    storedConnection(1);
    storedSession(1, "docs", 1);
    makeManager();
    startAndLink();
    forgetRequests();
    ScriptedMonitor* share = m_monitors.ofId(1).share;
    ASSERT_NE(share, nullptr);
    const int joins_before = share->joins.load();
    PObject notify;
    notify["notify"] = "error";
    notify["error_type"] = static_cast<int32_t>(-25);
    notify["session_id"] = static_cast<PObject::integer_type>(1);
    onManager([&] { m_mgr->handleDaemonNotify(notify); });
    onManager([&] { m_mgr->handleDaemonNotify(notify); });
    EXPECT_EQ(transcript(), (Lines{"reload_session session_id=1 read_only=1 do_reload_filter=0",
                                   "reload_session session_id=1 read_only=1 do_reload_filter=0"}));
    EXPECT_EQ(share->joins.load() - joins_before, 1);
    SessionInfo stored;
    ASSERT_EQ(SystemDB::getSessionInfoBySessionID(1, stored), 0);
    EXPECT_TRUE(stored.isReadOnly());

    // A session without a row (the read leaves its id 0) sends nothing.
    forgetRequests();
    notify["session_id"] = static_cast<PObject::integer_type>(42);
    onManager([&] { m_mgr->handleDaemonNotify(notify); });
    EXPECT_TRUE(transcript().empty());
}
