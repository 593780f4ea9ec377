// The application object in-process: dispatch, replies and the end of its message thread.
#include "core/config.h"
#include "core/error_codes.h"
#include "core/folder_state.h"
#include "core/working_folder.h"
#include "daemon/connection_manager.h"
#include "daemon/registry.h"
#include "daemon/session_health.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "detect/file_status_db.h"
#include "detect/filter_db.h"
#include "detect/folder_medium.h"
#include "support/temp_dir.h"
#include "support/wire_bytes.h"
#include "sync/progress_cache.h"
#include "sync/syncer.h"
#include "syncd/app.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

PObject request(const char* action) {
    PObject r;
    if (action != nullptr) {
        r["action"] = action;
    }
    return r;
}

PObject ackOnly() {
    PObject r;
    r["ack"] = "ok";
    return r;
}

PObject withError(const char* error) {
    PObject r = ackOnly();
    r["error"] = error;
    return r;
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every store a link opens lies in the test's folder; the system rule file is missing,
        // so a link fails before any task starts.
        Config conf;
        conf["filter_db_path"] = m_dir.file("filter.sqlite");
        conf["fstat_db_path"] = m_dir.file("file-status.sqlite");
        conf["system_filter_path"] = m_dir.file("missing.filter");
        ASSERT_EQ(conf.write(m_dir.file("client.conf")), 0);
        ASSERT_EQ(m_settings.loadConfigSettings(m_dir.file("client.conf")), 0);
        ASSERT_EQ(m_app.run(), 0);
    }

    PObject ask(const PObject& r) {
        PObject reply;
        EXPECT_EQ(m_app.send_message(r, reply), 0);
        return reply;
    }

    TempDir m_dir;
    Settings m_settings;
    OrvantaApp m_app{m_settings};
};

TEST_F(AppTest, RepliesFollowTheControlProtocol) {
    PObject null_lists = ackOnly();
    null_lists["session_list"] = PObject();
    null_lists["connection_list"] = PObject();
    null_lists["worker_list"] = PObject();

    PObject add_session = request("add_session");
    for (const char* key : {"connection_id", "session_id", "view_id"}) {
        add_session[key] = static_cast<uint64_t>(1);
    }
    add_session["config_path"] = "/c";
    add_session["sync_folder"] = "/s";
    PObject remove_one = request("remove_session");
    remove_one["session_id"] = static_cast<uint64_t>(5);
    PObject reload_one = request("reload_session");
    reload_one["session_id"] = static_cast<uint64_t>(5);

    const struct {
        const char* name;
        PObject request;
        PObject expected;
    } cases[] = {
        // Always answered with "ack".
        {"no action", request(nullptr), ackOnly()},
        {"unknown action", request("reload_setting"), ackOnly()},
        {"get_status before link", request("get_status"), null_lists},
        {"unlink while unlinked", request("unlink"), ackOnly()},
        // Missing keys.
        {"link_connection without keys", request("link_connection"),
         withError("Invalid parameters")},
        {"add_session without keys", request("add_session"), withError("Invalid parameters.")},
        {"reload_session without session_id", request("reload_session"),
         withError("Invalid parameter")},
        // A link without its system rule file fails and starts nothing; session actions that
        // follow fail as before any link.
        {"link without the system rules", request("link"),
         withError("Failed to initialize environment")},
        {"get_status after a failed link", request("get_status"), null_lists},
        {"add_session", add_session, withError("Failed to create registry entry.")},
        {"remove_session of an unknown session", remove_one, withError("Invalid session.")},
        {"reload_session of an unknown session", reload_one, withError("Invalid session.")},
        {"pause", request("pause"), withError("Not linked")},
        {"resume", request("resume"), withError("Not linked")},
        {"remove_session of all", request("remove_session"), withError("Invalid session.")},
        // Connections need no link: removing every one of none is a plain success.
        {"unlink_connection", request("unlink_connection"), ackOnly()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(c.request), c.expected);
    }
}

TEST_F(AppTest, ConcurrentSendersEachGetTheirReply) {
    constexpr int kSenders = 6;
    std::atomic<int> wrong{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([this, &wrong, s] {
            for (int i = 0; i < 25; ++i) {
                const bool status = (s + i) % 2 == 0;
                PObject reply;
                if (m_app.send_message(request(status ? "get_status" : "resume"), reply) != 0 ||
                    reply["ack"].asString() != "ok" || reply.hasMember("session_list") != status) {
                    wrong.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& t : senders) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(AppTest, StopEndsTheMessageThread) {
    EXPECT_EQ(ask(request("stop")), ackOnly());
    PObject reply;
    EXPECT_EQ(m_app.send_message(request("get_status"), reply), -1);
    m_app.kill(); // only joins
}

// A link that fails on the system rule file leaves nothing open behind it.
TEST_F(AppTest, FailedLinkClosesWhatItOpened) {
    EXPECT_EQ(ask(request("link")), withError("Failed to initialize environment"));
    EXPECT_TRUE(std::filesystem::exists(m_dir.file("filter.sqlite"))); // it got that far
    EXPECT_NE(FilterDB::getInstance().setConfigItem("probe", "1"), 0) << "filter database open";
    EXPECT_NE(FileStatusDB::removeAllEntry(), 0) << "file status database still set";
}

// Every request key of the connection actions reaches its record; a proxy counts for
// link_connection only with an address, while reload_connection passes it as it is.
TEST_F(AppTest, ConnectionActionsFillTheRecordsFromTheRequest) {
    PObject add = request("link_connection");
    add["connection_id"] = static_cast<uint64_t>(41);
    add["server_ip"] = "192.0.2.7";
    add["server_port"] = static_cast<uint64_t>(9443);
    add["session"] = "login";
    add["connection_mode"] = static_cast<uint64_t>(CM_DDNS);
    add["username"] = "alice";
    add["computer_name"] = "desk";
    add["use_ssl"] = true;
    add["package_version"] = (static_cast<uint64_t>(1) << 32) + 5; // low 32 bits kept
    add["package_major"] = static_cast<uint64_t>(4);
    add["package_minor"] = static_cast<uint64_t>(2);
    add["ssl_allow_untrust"] = true;
    add["ssl_server_hostname"] = "files.example";
    add["ssl_pin"] = std::string(64, 'e');
    add["use_proxy"] = true;
    add["proxy_ip"] = "";
    add["proxy_port"] = static_cast<uint64_t>(3128);
    add["use_tunnel"] = true;
    add["tunnel_ip"] = "198.51.100.1";
    add["tunnel_port"] = static_cast<uint64_t>(7000);
    EXPECT_EQ(ask(add), ackOnly());

    Connection c;
    ASSERT_EQ(ConnectionManager::getInstance().get(41, c), 0);
    const ConnectionInfo& info = c.getConnectionInfo();
    EXPECT_EQ(info.server_ip.str(), "192.0.2.7");
    EXPECT_EQ(info.server_port, 9443);
    EXPECT_EQ(info.session.str(), "login");
    EXPECT_EQ(info.c_mode, CM_DDNS);
    EXPECT_EQ(info.username.str(), "alice");
    EXPECT_EQ(info.computer_name.str(), "desk");
    EXPECT_TRUE(info.use_ssl);
    EXPECT_TRUE(info.ssl_allow_untrust);
    EXPECT_EQ(info.version_info.build_number, 5);
    EXPECT_EQ(info.version_info.major, 4);
    EXPECT_EQ(info.version_info.minor, 2);
    EXPECT_EQ(info.server_name.str(), "files.example");
    EXPECT_EQ(info.ssl_pin.str(), std::string(64, 'e'));
    EXPECT_EQ(c.getProxyInfo(), ProxyInfo()); // switched on without an address: not in force
    EXPECT_EQ(c.getTunnelInfo().tunnel_ip, "198.51.100.1");
    EXPECT_EQ(c.getTunnelInfo().tunnel_port, 7000);

    PObject reload = add;
    reload["action"] = "reload_connection";
    reload["use_tunnel"] = false;
    reload["ssl_pin"] = std::string(64, 'd'); // a relink that accepted another certificate
    EXPECT_EQ(ask(reload), ackOnly());
    ASSERT_EQ(ConnectionManager::getInstance().get(41, c), 0);
    EXPECT_EQ(c.getConnectionInfo().ssl_pin.str(), std::string(64, 'd'));
    EXPECT_TRUE(c.getProxyInfo().use_proxy);
    EXPECT_EQ(c.getProxyInfo().proxy_port, 3128);
    EXPECT_EQ(c.getTunnelInfo(), TunnelInfo());

    PObject other = add;
    other["connection_id"] = static_cast<uint64_t>(42);
    EXPECT_EQ(ask(other), ackOnly());
    PObject unknown = reload;
    unknown["connection_id"] = static_cast<uint64_t>(43);
    EXPECT_EQ(ask(unknown), ackOnly());                      // only logged
    EXPECT_EQ(ask(request("unlink_connection")), ackOnly()); // no id: every connection
    std::vector<Connection> all;
    ASSERT_EQ(ConnectionManager::getInstance().get(all), 0);
    EXPECT_TRUE(all.empty());
}

// A linked application with sessions on real folders (in-process, so the registry can be read).
class LinkedAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(m_dir.file("system.filter")) << "[Version]\nmajor = 1\nminor = 0\n";
        Config conf;
        conf["filter_db_path"] = m_dir.file("filter.sqlite");
        conf["fstat_db_path"] = m_dir.file("file-status.sqlite");
        conf["system_filter_path"] = m_dir.file("system.filter");
        ASSERT_EQ(conf.write(m_dir.file("client.conf")), 0);
        ASSERT_EQ(m_settings.loadConfigSettings(m_dir.file("client.conf")), 0);
        ASSERT_EQ(m_app.run(), 0);
        ASSERT_EQ(ask(request("link")), ackOnly());
    }

    PObject ask(const PObject& r) {
        PObject reply;
        EXPECT_EQ(m_app.send_message(r, reply), 0);
        return reply;
    }

    // A session with its own folders; extra keys are copied into the request. white_list is
    // appended to the white list file's version section.
    PObject addSession(uint64_t conn, uint64_t sess, const PObject& extra = PObject(),
                       const std::string& white_list = "") {
        namespace fs = std::filesystem;
        const std::string base = m_dir.file("s" + std::to_string(sess));
        fs::create_directories(base + "/sync");
        fs::create_directories(base + "/config/conf");
        for (const char* name :
             {"blacklist.filter", "whitelist.filter", "force-hash-check-list.filter"}) {
            std::ofstream(base + "/config/conf/" + name)
                << "[Version]\nmajor = 1\nminor = 0\n"
                << (std::string(name) == "whitelist.filter" ? white_list : "");
        }
        PObject r = request("add_session");
        r["connection_id"] = conn;
        r["session_id"] = sess;
        r["view_id"] = sess * 10;
        r["config_path"] = base + "/config";
        r["sync_folder"] = base + "/sync";
        if (extra.isMap()) {
            for (const auto& [key, value] : extra.asMap()) {
                r[key] = value;
            }
        }
        return ask(r);
    }

    std::set<uint64_t> paused() {
        std::vector<Registry::Entry> all;
        Registry::getInstance().GetAll(all);
        std::set<uint64_t> out;
        for (const Registry::Entry& e : all) {
            if (e.pause) {
                out.insert(e.sess_id);
            }
        }
        return out;
    }

    TempDir m_dir;
    Settings m_settings;
    OrvantaApp m_app{m_settings};
};

TEST_F(LinkedAppTest, AddSessionTakesDefaultsAndThePermissionMode) {
    const struct {
        uint64_t sess;
        const char* perm_mode; // null: not sent
        PermissionMode expected;
    } cases[] = {
        {1, nullptr, PERM_SYNC_ALL},
        {2, "domain-only", PERM_SYNC_DOMAIN_ONLY},
        {3, "Sync-All", PERM_SYNC_EXEC_BIT_ONLY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sess);
        PObject extra;
        if (c.perm_mode != nullptr) {
            extra["perm_mode"] = c.perm_mode;
        }
        ASSERT_EQ(addSession(7, c.sess, extra), ackOnly());
        Registry::Entry e;
        ASSERT_EQ(Registry::getInstance().Find(c.sess, e), 1);
        EXPECT_EQ(e.perm_mode, c.expected);
        EXPECT_EQ(e.node_id, c.sess * 10);
        EXPECT_TRUE(e.recursive);
        EXPECT_EQ(e.remote_path.str(), "/");
        EXPECT_FALSE(e.read_only);
        EXPECT_TRUE(e.pause);
        EXPECT_TRUE(e.event_db && e.black_list && e.white_list && e.force_hash_check_list);
    }
    PObject extra;
    extra["node_id"] = static_cast<uint64_t>(99);
    extra["recursive"] = false;
    extra["remote_path"] = "/team";
    extra["read_only"] = true;
    ASSERT_EQ(addSession(8, 4, extra), ackOnly());
    Registry::Entry e;
    ASSERT_EQ(Registry::getInstance().Find(4, e), 1);
    EXPECT_EQ(e.node_id, 99u);
    EXPECT_FALSE(e.recursive);
    EXPECT_EQ(e.remote_path.str(), "/team");
    EXPECT_TRUE(e.read_only);
}

// The first rescan after add_session merges (keeps recorded items that are missing locally, to
// come back from the server) unless the request set sync_mode; with sync_mode it mirrors the
// folder as it is.
TEST_F(LinkedAppTest, SyncModeDecidesWhetherTheFirstRescanMerges) {
    const struct {
        uint64_t sess;
        const char* sync_mode; // "true", "false", or null: not sent
        bool merge;
    } cases[] = {{1, nullptr, true}, {2, "false", true}, {3, "true", false}};
    Syncer* syncer = m_app.syncer();
    ASSERT_NE(syncer, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sync_mode == nullptr ? "not sent" : c.sync_mode);
        PObject extra;
        if (c.sync_mode != nullptr) {
            extra["sync_mode"] = std::string(c.sync_mode) == "true";
        }
        ASSERT_EQ(addSession(7, c.sess, extra), ackOnly());
        // The session's connection is not linked, so the syncer leaves the request queued.
        bool merge = !c.merge;
        bool queued = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(queued = syncer->TakeRescanRequest(c.sess, merge)) &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(queued) << "no first rescan was queued";
        EXPECT_EQ(merge, c.merge);
    }
}

TEST_F(LinkedAppTest, AWhiteListThatNamesNothingIsWarnedAboutOnceAtAddSession) {
    const struct {
        uint64_t sess;
        const char* white_list;
        bool warned;
    } cases[] = {
        {1, "", true},
        {2, "[File]\n", true},
        {3, "[File]\nwhite_ext = \"*\"\n", false},
        {4, "[File]\nwhite_ext = \"txt\"\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.white_list);
        wirebytes::LogCapture log({"client_debug"});
        ASSERT_EQ(addSession(7, c.sess, PObject(), c.white_list), ackOnly());
        // The lines that name the session's empty white list, each a warning.
        const std::string what = "the white list of session " + std::to_string(c.sess) +
                                 " names no extension: no file will be synced";
        std::istringstream text(log.text());
        size_t count = 0;
        for (std::string line; std::getline(text, line);) {
            if (line.find(what) != std::string::npos) {
                ++count;
                EXPECT_NE(line.find("[WARNING] app_session("), std::string::npos) << line;
            }
        }
        EXPECT_EQ(count, c.warned ? 1u : 0u) << log.text();
    }
}

TEST_F(LinkedAppTest, PauseAndResumeSelectBySessionOrConnectionAndRemoveAllEmptiesTheRegistry) {
    ASSERT_EQ(addSession(7, 1), ackOnly());
    ASSERT_EQ(addSession(7, 2), ackOnly());
    ASSERT_EQ(addSession(8, 3), ackOnly());
    EXPECT_EQ(paused(), (std::set<uint64_t>{1, 2, 3})); // registered paused

    const auto selection = [](const char* key, uint64_t id) {
        PObject r = request("pause");
        if (key != nullptr) {
            r[key] = id;
        }
        return r;
    };
    const struct {
        const char* name;
        PObject pause;
        std::set<uint64_t> expected;
    } cases[] = {
        {"no key selects nothing", selection(nullptr, 0), {}},
        {"session 0 selects all", selection("session_id", 0), {1, 2, 3}},
        {"connection 7", selection("connection_id", 7), {1, 2}},
        {"session 3", selection("session_id", 3), {3}},
        {"connection 0 selects all", selection("connection_id", 0), {1, 2, 3}},
        {"unknown connection", selection("connection_id", 9), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PObject resume_all = request("resume");
        resume_all["session_id"] = static_cast<uint64_t>(0);
        ASSERT_EQ(ask(resume_all), ackOnly());
        ASSERT_TRUE(paused().empty());
        EXPECT_EQ(ask(c.pause), ackOnly());
        EXPECT_EQ(paused(), c.expected);
    }

    EXPECT_EQ(ask(request("remove_session")), ackOnly()); // id 0: every session
    EXPECT_EQ(Registry::getInstance().Size(), 0u);
}

// A session folder recorded as a medium of its own that lies on its parent's disk now (the disk
// unmounted, an older copy left underneath) is held at add_session, however often it is offered:
// nothing of the session is registered, watched or rescanned, nothing is made in the folder, and
// a change underneath queues no event. The reply names the missing medium as get_status would.
// The same folder recorded as on its parent's disk, or with nothing recorded, is added.
TEST_F(LinkedAppTest, AFolderWhoseRecordedMediumIsMissingIsHeldAtAddSession) {
    namespace fs = std::filesystem;
    const struct {
        uint64_t sess;
        std::optional<FolderMedium> recorded; // none: no event database yet
        bool held;
    } cases[] = {
        {1, FolderMedium::kOwn, true},
        {2, FolderMedium::kParent, false},
        {3, FolderMedium::kUnknown, false},
        {4, std::nullopt, false},
    };
    Syncer* syncer = m_app.syncer();
    ASSERT_NE(syncer, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sess);
        const std::string base = m_dir.file("s" + std::to_string(c.sess));
        const std::string sync = base + "/sync";
        fs::create_directories(sync);
        std::ofstream(sync + "/a.txt") << "the older copy underneath\n";
        if (c.recorded) {
            fs::create_directories(base + "/config/db");
            FileEventDB db;
            ASSERT_EQ(db.initialize(ustring(base + "/config/db/event-db.sqlite")), 0);
            ASSERT_EQ(db.setFolderMedium(ustring(sync), *c.recorded), 0);
        }
        for (int offer = 0; offer < (c.held ? 3 : 1); ++offer) {
            const PObject reply = addSession(7, c.sess);
            if (!c.held) {
                ASSERT_EQ(reply, ackOnly());
                continue;
            }
            EXPECT_EQ(reply["error"].asString().str(),
                      "the medium of folder '" + sync + "' is not mounted");
            EXPECT_EQ(reply["error_type"].asInt32(), ERR_SYNCFOLDER_MISS);
            EXPECT_EQ(reply[kFolderStateKey].asString().str(), kFolderMediumMissing);
        }
        Registry::Entry entry;
        EXPECT_EQ(Registry::getInstance().Find(c.sess, entry) == 1, !c.held);
        // The added ones show that a watch and a first rescan follow an accepted add at once.
        bool merge = false;
        bool queued = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(c.held ? 1 : 30);
        while (!(queued = syncer->TakeRescanRequest(c.sess, merge)) &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(queued, !c.held);
        EXPECT_EQ(fs::exists(sync + "/" + kWorkingFolderName), !c.held);
        if (c.held) {
            // A removal and a new file underneath: nothing watches the folder.
            fs::remove(sync + "/a.txt");
            std::ofstream(sync + "/new.txt") << "written underneath\n";
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(EventManager::getInstance().GetAllPendingEventCount(c.sess), 0u);
            const PObject status = ask(request("get_status"));
            for (const PObject& listed : status["session_list"].isArray()
                                             ? status["session_list"].asArray()
                                             : std::vector<PObject>()) {
                EXPECT_NE(listed["session_id"].asUInt64(), c.sess);
            }
        }
    }
}

// A status query only reads. A folder made again whose session reads up to date is left for the
// daemon's own work to end, however often its status is asked; a hold during its refill is
// named by the hold's code and reason.
TEST_F(LinkedAppTest, AStatusQueryNamesAHoldDuringARefillAndEndsNothing) {
    ASSERT_EQ(addSession(7, 1), ackOnly());
    PObject resume = request("resume");
    resume["session_id"] = static_cast<uint64_t>(1);
    ASSERT_EQ(ask(resume), ackOnly());
    // Linked, on a server nobody answers at: no pull of it finds anything.
    ConnectionInfo info;
    info.conn_id = 7;
    info.server_ip = "127.0.0.1";
    info.server_port = 1;
    ASSERT_EQ(ConnectionManager::getInstance().add(info, nullptr, nullptr), 0);
    struct Unlinked {
        ~Unlinked() { ConnectionManager::getInstance().remove(7); } // other tests' connection 7
    } unlinked;
    // Whatever the watch queued is done first: the daemon's own work then has nothing to end.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (EventManager::getInstance().GetAllPendingEventCount(1) != 0 &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    SessionHealth& health = SessionHealth::getInstance();
    health.NotePulled(1);
    health.NoteRescanDone(1);
    health.NoteMadeAgain(1);
    const auto element = [&] {
        const PObject status = ask(request("get_status"));
        return status["session_list"].isArray() && status["session_list"].asArray().size() == 1
                   ? status["session_list"].asArray()[0]
                   : PObject();
    };
    for (int query = 0; query < 3; ++query) {
        EXPECT_EQ(element()["status"].asString().str(), "uptodate");
    }
    EXPECT_TRUE(health.Get(1).made_again) << "ended by a status query";

    SessionHealth::Millis pause{};
    (void)health.Hold(1, ERR_LOCAL_DISKFULL, "the local disk is full", pause);
    const PObject held = element();
    EXPECT_EQ(held["status"].asString().str(), "error");
    EXPECT_EQ(held["error_type"].asInt32(), ERR_LOCAL_DISKFULL);
    EXPECT_EQ(held["reason"].asString().str(), "the local disk is full");
    EXPECT_EQ(held[kFolderStateKey].asString().str(), kFolderStateMadeAgain);
    (void)health.Release(1);
}

// A removed session leaves no resume condition behind for the progress syncer, however many
// it had; other sessions keep theirs.
TEST_F(LinkedAppTest, RemoveSessionDropsEveryResumeConditionOfTheSession) {
    ASSERT_EQ(addSession(7, 1), ackOnly());
    ASSERT_EQ(addSession(7, 2), ackOnly());
    ProgressCache& cache = ProgressCache::getInstance();
    const uint64_t owners[] = {1, 2, 1, 1};
    for (uint64_t row = 0; row < 4; ++row) {
        ResumeCondition c;
        c.sess_id = owners[row];
        cache.addProgressEntry(row + 100, c);
    }
    PObject remove = request("remove_session");
    remove["session_id"] = static_cast<uint64_t>(1);
    EXPECT_EQ(ask(remove), ackOnly());
    const std::vector<ProgressCache::Entry> left = cache.getEntries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].condition.sess_id, 2u);
    EXPECT_EQ(left[0].row_id, 101u);
}

// add_session refuses a folder it must never sync, judged after links are resolved, before
// anything is made in it: the whole file system, the data folder, anything inside it or holding
// it, a folder holding the daemon's own files, and the folder of another session, one inside
// it or one holding it.
class SessionFolderTest : public LinkedAppTest {
protected:
    void SetUp() override {
        const char* home = std::getenv("HOME");
        m_old_home = home != nullptr ? std::optional<std::string>(home) : std::nullopt;
        m_home = m_dir.file("home");
        std::filesystem::create_directories(m_home + "/.Orvanta/Orvanta-data/db");
        ::setenv("HOME", m_home.c_str(), 1);
        LinkedAppTest::SetUp();
    }
    void TearDown() override {
        if (m_old_home) {
            ::setenv("HOME", m_old_home->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

    PObject addAt(uint64_t sess, const std::string& folder) {
        namespace fs = std::filesystem;
        const std::string config = m_dir.file("config" + std::to_string(sess));
        fs::create_directories(config + "/conf");
        for (const char* name :
             {"blacklist.filter", "whitelist.filter", "force-hash-check-list.filter"}) {
            std::ofstream(config + "/conf/" + name) << "[Version]\nmajor = 1\nminor = 0\n";
        }
        PObject r = request("add_session");
        r["connection_id"] = static_cast<uint64_t>(1);
        r["session_id"] = sess;
        r["view_id"] = static_cast<uint64_t>(1);
        r["config_path"] = config;
        r["sync_folder"] = folder;
        return ask(r);
    }

    std::optional<std::string> m_old_home;
    std::string m_home;
};

TEST_F(SessionFolderTest, FoldersThatHoldOrLieInWhatMustNotBeSyncedAreRefused) {
    namespace fs = std::filesystem;
    const std::string data = m_home + "/.Orvanta/Orvanta-data";
    const std::string other = m_dir.file("group/other");
    fs::create_directories(data + "/sessions/x");
    fs::create_directories(other + "/sub");
    ASSERT_EQ(addAt(1, other), ackOnly());

    const struct {
        const char* name;
        std::string folder;
    } refused[] = {
        {"the root folder", "/"},
        {"the home folder", m_home},
        {"the data folder", data},
        {"a folder inside the data folder", data + "/sessions/x"},
        {"a folder holding the data folder", m_home + "/.Orvanta"},
        {"a folder holding the daemon's databases", m_dir.path()},
        {"the folder of another session", other},
        {"the same folder written otherwise", other + "/sub/.."},
        {"a folder inside another session's", other + "/sub"},
        {"a folder holding another session's", fs::path(other).parent_path().string()},
    };
    fs::create_directories(m_dir.file("links"));
    uint64_t sess = 10;
    for (const auto& c : refused) {
        for (const bool through_link : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (through_link ? ", through a link" : ""));
            std::string folder = c.folder;
            if (through_link) {
                folder = m_dir.file("links/" + std::to_string(sess));
                ASSERT_EQ(::symlink(c.folder.c_str(), folder.c_str()), 0);
            }
            const bool had_working = fs::exists(c.folder + "/.MarvessaWorkingDirectory");
            EXPECT_EQ(addAt(sess, folder), withError("Failed to create registry entry."));
            Registry::Entry e;
            EXPECT_EQ(Registry::getInstance().Find(sess, e), 0);
            EXPECT_EQ(fs::exists(c.folder + "/.MarvessaWorkingDirectory"), had_working);
            ++sess;
        }
    }
    // What lies beside them all is a folder like any other.
    const std::string beside = m_home + "/Documents";
    fs::create_directories(beside);
    EXPECT_EQ(addAt(sess, beside), ackOnly());
    EXPECT_TRUE(fs::is_directory(beside + "/.MarvessaWorkingDirectory/#MarvRecycle"));
}

// The watch of a large tree goes on after add_session's reply: removing, pausing, adding again
// and unlinking meanwhile are safe (the sanitizers see every access), and the session added
// last is the one registered.
TEST_F(LinkedAppTest, SessionChangesWhileItsTreeIsStillWatchedAreSafe) {
    namespace fs = std::filesystem;
    const std::string sync = m_dir.file("s1/sync");
    for (int i = 0; i < 100; ++i) {
        for (int j = 0; j < 50; ++j) {
            fs::create_directories(sync + "/o" + std::to_string(i) + "/i" + std::to_string(j));
        }
    }
    PObject remove = request("remove_session");
    remove["session_id"] = static_cast<uint64_t>(1);
    PObject pause = request("pause");
    pause["session_id"] = static_cast<uint64_t>(0);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(addSession(7, 1), ackOnly());
        EXPECT_EQ(ask(pause), ackOnly());
        EXPECT_EQ(ask(remove), ackOnly());
    }
    ASSERT_EQ(addSession(7, 1), ackOnly());
    EXPECT_EQ(Registry::getInstance().Size(), 1u);
    EXPECT_EQ(ask(request("unlink")), ackOnly()); // every task stops with the watch in work
    EXPECT_EQ(ask(request("link")), ackOnly());
}

// A session whose connection is not linked is never synced: get_status says so instead of
// "uptodate"; paused, it is "pause" as any other.
TEST_F(LinkedAppTest, SessionWithoutALinkedConnectionShowsAnError) {
    ASSERT_EQ(addSession(7, 1), ackOnly());
    PObject resume = request("resume");
    resume["session_id"] = static_cast<uint64_t>(1);
    ASSERT_EQ(ask(resume), ackOnly());
    PObject status = ask(request("get_status"));
    ASSERT_TRUE(status["session_list"].isArray());
    EXPECT_EQ(status["session_list"].asArray()[0]["status"].asString().str(), "error");

    PObject pause = request("pause");
    pause["session_id"] = static_cast<uint64_t>(1);
    ASSERT_EQ(ask(pause), ackOnly());
    status = ask(request("get_status"));
    EXPECT_EQ(status["session_list"].asArray()[0]["status"].asString().str(), "pause");
}

} // namespace
