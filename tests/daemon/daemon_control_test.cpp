// orvanta-syncd driven through its control port over a whole run: link, a connection to the
// storage-server stand-in, a session on real temporary folders, pause and resume, reload,
// removal, unlink and stop; each step's reply, status report and what it leaves on disk.
#include "core/config.h"
#include "daemon_process.h"
#include "object_peer.h"
#include "support/kexhold_lite.h"
#include "support/sqlite_shell.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 60000;
constexpr const char* kToken = "0b8e6f2d4c1a3957e8d7c6b5a4938271";
constexpr uint64_t kConn = 1;
constexpr uint64_t kSess = 11;

void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class DaemonControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_ui.ok());
        m_conf = m_home.file("client.conf");
        m_log_path = m_home.file("daemon.log");
        writeText(m_home.file("levels"), "client_debug = 7\n");
        writeText(m_home.file("system.filter"), "[Version]\nmajor = 1\nminor = 0\n");
        Config conf;
        conf["ui_port"] = std::to_string(m_ui.port());
        conf["pid_file_path"] = m_home.file("daemon.pid");
        conf["log_file_path"] = m_log_path;
        conf["log_level_file_path"] = m_home.file("levels");
        conf["filter_db_path"] = m_home.file("filter.sqlite");
        conf["fstat_db_path"] = m_home.file("file-status.sqlite");
        conf["system_filter_path"] = m_home.file("system.filter");
        conf["ipc_token"] = kToken;
        ASSERT_EQ(conf.write(m_conf), 0);

        // A session's folders as the tray application prepares them.
        m_config = m_home.file("session-config");
        m_sync = m_home.file("sync");
        writeText(m_config + "/conf/blacklist.filter", "[Version]\nmajor = 1\nminor = 0\n");
        writeText(m_config + "/conf/whitelist.filter",
                  "[Version]\nmajor = 1\nminor = 0\n[File]\nwhite_ext = \"txt\"\n");
        writeText(m_config + "/conf/force-hash-check-list.filter",
                  "[Version]\nmajor = 1\nminor = 0\n[File]\nforce_hash_ext = \"doc\"\n");
        fs::create_directories(m_sync);
    }

    void start() {
        ASSERT_TRUE(m_daemon.start(ORVANTA_SYNCD_PATH, {m_conf, std::to_string(m_ui.port())},
                                   m_home.path(), m_home.file("daemon")));
        PObject report;
        ASSERT_TRUE(m_ui.receive(report, kWaitMs)) << m_daemon.standardError();
        m_port = static_cast<int>(report["daemon_port"].asUInt64());
        ASSERT_GT(m_port, 0);
    }

    static PObject request(const char* action) {
        PObject r;
        r["action"] = action;
        r["ipc_token"] = kToken;
        return r;
    }

    PObject ask(const PObject& r) {
        PObject reply;
        EXPECT_EQ(exchange(m_port, r, reply), Exchange::REPLIED) << r.toString().c_str();
        return reply;
    }
    PObject ask(const char* action) { return ask(request(action)); }

    PObject addSession(uint64_t sess_id, const std::string& sync_folder) {
        PObject r = request("add_session");
        r["connection_id"] = kConn;
        r["session_id"] = sess_id;
        r["view_id"] = static_cast<uint64_t>(3);
        r["config_path"] = m_config;
        r["sync_folder"] = sync_folder;
        return ask(r);
    }

    PObject withSession(const char* action, uint64_t sess_id) {
        PObject r = request(action);
        r["session_id"] = sess_id;
        return ask(r);
    }

    void stop() {
        PObject reply;
        EXPECT_EQ(exchange(m_port, request("stop"), reply), Exchange::CLOSED_WITHOUT_REPLY);
        int status = 0;
        ASSERT_TRUE(m_daemon.waitExit(kWaitMs, status));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << m_daemon.standardError();
    }

    std::string log() const { return DaemonProcess::readFile(m_log_path); }

    static PObject ackOnly() {
        PObject r;
        r["ack"] = "ok";
        return r;
    }
    static PObject withError(const char* error) {
        PObject r = ackOnly();
        r["error"] = error;
        return r;
    }
    static PObject sessionStatus(const char* status, uint32_t unfinished = 0) {
        PObject item;
        item["connection_id"] = kConn;
        item["session_id"] = kSess;
        item["unfinished_files"] = unfinished;
        item["status"] = status;
        return item;
    }

    TempDir m_home;
    LoopbackListener m_ui;
    DaemonProcess m_daemon;
    int m_port = -1;
    std::string m_conf;
    std::string m_log_path;
    std::string m_config;
    std::string m_sync;
};

TEST_F(DaemonControlTest, WholeRunFromLinkToStop) {
    TempDir server_root;
    testsupport::KexholdLite server(server_root.path(),
                                    {"--account", "alice:secret-a", "--share", "1:docs"});
    // Left-overs of an earlier run in the working folder, and a link in it that leads out.
    TempDir outside;
    writeText(outside.file("keep.txt"), "not ours");
    writeText(m_sync + "/.MarvessaWorkingDirectory/stale.part", "half a download");
    ASSERT_EQ(
        ::symlink(outside.path().c_str(), (m_sync + "/.MarvessaWorkingDirectory/escape").c_str()),
        0);
    ASSERT_EQ(::symlink(outside.path().c_str(), (m_sync + "/out").c_str()), 0);
    writeText(m_sync + "/hello.txt", "hello");
    start();

    // Before link: session actions fail and change nothing.
    EXPECT_EQ(addSession(kSess, m_sync), withError("Failed to create registry entry."));
    EXPECT_EQ(ask("pause"), withError("Not linked"));
    EXPECT_FALSE(fs::exists(m_config + "/db"));

    EXPECT_EQ(ask("link"), ackOnly());
    EXPECT_EQ(ask("link"), withError("Already linked"));
    EXPECT_TRUE(fs::exists(m_home.file("filter.sqlite")));

    PObject conn = request("link_connection");
    conn["connection_id"] = kConn;
    conn["server_ip"] = "127.0.0.1";
    conn["server_port"] = static_cast<uint64_t>(server.port());
    conn["session"] = "login-session";
    EXPECT_EQ(ask(conn), ackOnly());
    EXPECT_EQ(ask(conn), ackOnly()); // a duplicate is only logged

    EXPECT_EQ(addSession(kSess, m_sync), ackOnly());
    EXPECT_EQ(addSession(kSess, m_sync), withError("Failed to create registry entry."));
    // The folders and the database the session got; the working folder starts empty, and the
    // link that was in it went without what it pointed to.
    EXPECT_TRUE(fs::is_regular_file(m_config + "/db/event-db.sqlite"));
    EXPECT_TRUE(fs::is_directory(m_config + "/db/sign"));
    EXPECT_TRUE(fs::is_directory(m_sync + "/.MarvessaWorkingDirectory/#MarvRecycle"));
    EXPECT_FALSE(fs::exists(m_sync + "/.MarvessaWorkingDirectory/stale.part"));
    EXPECT_FALSE(fs::is_symlink(m_sync + "/.MarvessaWorkingDirectory/escape"));
    EXPECT_TRUE(fs::exists(outside.file("keep.txt")));
    EXPECT_EQ(testsupport::sqliteShell(m_config + "/db/event-db.sqlite",
                                       "SELECT count(*) FROM recycle_bin_table;"),
              "0\n");

    PObject status = ask("get_status");
    PObject expected = ackOnly();
    expected["session_list"].asArray().push_back(sessionStatus("pause"));
    PObject connected;
    connected["connection_id"] = kConn;
    connected["status"] = "disconnected";
    expected["connection_list"].asArray().push_back(connected);
    expected["worker_list"] = PObject();
    EXPECT_EQ(status, expected) << status.toString().c_str();

    EXPECT_EQ(withSession("resume", kSess), ackOnly());
    // Resumed, but no pull has come back (the stand-in knows no such log-in): nothing is known
    // of the share, so the session is not up to date.
    expected["session_list"].asArray()[0] = sessionStatus("syncing");
    EXPECT_EQ(ask("get_status"), expected);
    PObject pause_conn = request("pause");
    pause_conn["connection_id"] = kConn;
    EXPECT_EQ(ask(pause_conn), ackOnly());
    expected["session_list"].asArray()[0] = sessionStatus("pause");
    EXPECT_EQ(ask("get_status"), expected);

    // Injected events: a path that leaves the session folder is refused, nothing is queued.
    PObject hostile = request("add_event");
    hostile["session_id"] = kSess;
    hostile["type"] = "upload";
    hostile["path"] = "/../../etc/passwd";
    EXPECT_EQ(ask(hostile), ackOnly());
    PObject through_link = hostile;
    through_link["path"] = "/out/keep.txt";
    EXPECT_EQ(ask(through_link), ackOnly());
    EXPECT_EQ(ask("get_status"), expected);
    EXPECT_NE(log().find("refused event path '/../../etc/passwd'"), std::string::npos);
    EXPECT_NE(log().find("refused event path '/out/keep.txt'"), std::string::npos);

    // A queued upload: a paused session says "pause" all the same, a running one "syncing".
    PObject upload = hostile;
    upload["path"] = "/hello.txt";
    EXPECT_EQ(ask(upload), ackOnly());
    expected["session_list"].asArray()[0] = sessionStatus("pause", 1);
    EXPECT_EQ(ask("get_status"), expected);
    EXPECT_EQ(withSession("resume", kSess), ackOnly());
    expected["session_list"].asArray()[0] = sessionStatus("syncing", 1);
    // A woken worker may already hold the upload: the transfer and the connection it opened
    // show beside the session then, so only the session is compared.
    const PObject running = ask("get_status");
    ASSERT_TRUE(running["session_list"].isArray()) << running.toString().c_str();
    EXPECT_EQ(running["session_list"].asArray()[0], expected["session_list"].asArray()[0])
        << running.toString().c_str();

    PObject read_only = request("reload_session");
    read_only["session_id"] = kSess;
    read_only["read_only"] = true;
    EXPECT_EQ(ask(read_only), ackOnly());
    EXPECT_NE(log().find("to read only"), std::string::npos);

    EXPECT_EQ(withSession("remove_session", kSess), ackOnly());
    EXPECT_EQ(withSession("remove_session", kSess), withError("Invalid session."));
    EXPECT_TRUE(fs::exists(m_sync + "/hello.txt"));
    expected["session_list"] = PObject();
    EXPECT_EQ(ask("get_status"), expected);
    // Removing a session deletes nothing on disk.
    EXPECT_TRUE(fs::is_regular_file(m_config + "/db/event-db.sqlite"));
    EXPECT_TRUE(fs::is_directory(m_sync + "/.MarvessaWorkingDirectory"));

    PObject unlink_conn = request("unlink_connection");
    unlink_conn["connection_id"] = kConn;
    EXPECT_EQ(ask(unlink_conn), ackOnly());
    expected["connection_list"] = PObject();
    EXPECT_EQ(ask("get_status"), expected);

    EXPECT_EQ(ask("unlink"), ackOnly());
    EXPECT_EQ(addSession(kSess, m_sync), withError("Failed to create registry entry."));
    // Linked again: a fresh start with nothing registered.
    EXPECT_EQ(ask("link"), ackOnly());
    EXPECT_EQ(ask("get_status"), expected);
    stop();
    EXPECT_NE(log().find("totally 6 tasks"), std::string::npos);
}

TEST_F(DaemonControlTest, SessionFolderThatIsALinkIsRefused) {
    const std::string link = m_home.file("sync-link");
    ASSERT_EQ(::symlink(m_sync.c_str(), link.c_str()), 0);
    start();
    EXPECT_EQ(ask("link"), ackOnly());
    EXPECT_EQ(addSession(kSess, link), withError("Failed to create registry entry."));
    EXPECT_FALSE(fs::exists(m_sync + "/.MarvessaWorkingDirectory"));
    EXPECT_NE(log().find("is not a directory"), std::string::npos);
    stop();
}

// The daemon's home folder holds its data folder: add_session refuses it, directly and through
// a link, with one log line each and nothing made there; the same folder as a session already
// added is refused too.
TEST_F(DaemonControlTest, FoldersHoldingTheDaemonsDataOrAnotherSessionAreRefused) {
    const std::string link = m_home.file("home-link");
    ASSERT_EQ(::symlink(m_home.path().c_str(), link.c_str()), 0);
    start();
    EXPECT_EQ(ask("link"), ackOnly());
    EXPECT_EQ(addSession(kSess, m_home.path()), withError("Failed to create registry entry."));
    EXPECT_EQ(addSession(kSess, link), withError("Failed to create registry entry."));
    EXPECT_FALSE(fs::exists(m_home.file(".MarvessaWorkingDirectory")));
    EXPECT_EQ(log().find("failed to create registry entry"), std::string::npos);
    size_t lines = 0;
    for (size_t at = log().find("is not added: its folder"); at != std::string::npos;
         at = log().find("is not added: its folder", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u);
    EXPECT_NE(log().find("holds the data folder"), std::string::npos);

    EXPECT_EQ(addSession(kSess, m_sync), ackOnly());
    EXPECT_EQ(addSession(kSess + 1, m_sync + "/."), withError("Failed to create registry entry."));
    EXPECT_NE(log().find("is the folder of session 11"), std::string::npos);
    stop();
}

// Switching to non-recursive takes the sub-folders out of the sync: what the server holds
// (recorded in the event database with the same size and time) goes from disk, while a file
// the server never had, a changed file and the folders holding them stay.
TEST_F(DaemonControlTest, NonRecursiveSwitchNeverDeletesContentTheServerDoesNotHave) {
    writeText(m_sync + "/top.txt", "top");
    writeText(m_sync + "/synced/a.txt", "aaa");
    writeText(m_sync + "/mixed/b.txt", "bbb");
    writeText(m_sync + "/mixed/new.txt", "never uploaded");
    writeText(m_sync + "/changed/c.txt", "changed since");
    start();
    EXPECT_EQ(ask("link"), ackOnly());
    EXPECT_EQ(addSession(kSess, m_sync), ackOnly());

    struct stat st {};
    std::string rows;
    for (const char* rel : {"/synced/a.txt", "/mixed/b.txt", "/changed/c.txt"}) {
        ASSERT_EQ(::stat((m_sync + rel).c_str(), &st), 0);
        const long long size = std::string(rel) == "/changed/c.txt" ? 3 : st.st_size;
        rows += "INSERT INTO event_table(fileType,isExist,syncID,maxSyncID,fileSize,fileModTime,"
                "fileCheckSum,path) VALUES (0,1,1,1," +
                std::to_string(size) + "," + std::to_string(st.st_mtime) + ",'','" + rel + "');";
    }
    for (const char* rel : {"/synced", "/mixed", "/changed"}) {
        rows += "INSERT INTO event_table(fileType,isExist,syncID,maxSyncID,fileSize,fileModTime,"
                "fileCheckSum,path) VALUES (1,1,1,1,0,0,'','" +
                std::string(rel) + "');";
    }
    int shell = -1;
    testsupport::sqliteShell(m_config + "/db/event-db.sqlite", rows, &shell);
    ASSERT_EQ(shell, 0);

    PObject flat = request("reload_session");
    flat["session_id"] = kSess;
    flat["recursive"] = false;
    EXPECT_EQ(ask(flat), ackOnly());

    EXPECT_FALSE(fs::exists(m_sync + "/synced"));
    EXPECT_FALSE(fs::exists(m_sync + "/mixed/b.txt"));
    EXPECT_TRUE(fs::exists(m_sync + "/mixed/new.txt"));
    EXPECT_TRUE(fs::exists(m_sync + "/changed/c.txt"));
    EXPECT_TRUE(fs::exists(m_sync + "/top.txt"));
    EXPECT_TRUE(fs::is_directory(m_sync + "/.MarvessaWorkingDirectory/#MarvRecycle"));
    // Only the records below the first level went.
    EXPECT_EQ(testsupport::sqliteShell(m_config + "/db/event-db.sqlite",
                                       "SELECT path FROM event_table ORDER BY path;"),
              "/changed\n/mixed\n/synced\n");
    stop();
}

} // namespace
