// TwoFoldersFixture: two orvanta-syncd processes on one share of the stand-in; Tree: a folder.
// Owned by one test; the daemons, the stand-in and the UI sink's thread end with it.
// The test thread uses it; only UiSink's own thread touches its object list, under its mutex.
#pragma once

#include "core/config.h"
#include "core/error_codes.h"
#include "daemon/daemon_process.h"
#include "daemon/object_peer.h"
#include "log_count.h"
#include "support/kexhold_lite.h"
#include "support/loopback_peer.h"
#include "support/temp_dir.h"
#include "wire/channel.h"
#include "wire/pobject.h"
#include "wire/pstream.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

constexpr const char* kToken = "5d2e8c1b7a4f30961e2d3c4b5a6f7e8d";
constexpr const char* kWorkingFolder = ".MarvessaWorkingDirectory";
constexpr uint64_t kConn = 1;
constexpr uint64_t kSess = 11;
constexpr uint64_t kView = 1;

// The share was changed on disk: the stand-in on port indexes it again (as another client's
// change would).
// One of the stand-in's own requests (command 240) on the share, as the test's session.
inline void AskStandIn(int port, const char* action, PObject request = PObject()) {
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", port), 0);
    InitRequest(request, action);
    request["session"] = "login-test";
    request["view_id"] = kView;
    PObject reply;
    ASSERT_EQ(RunProtocol(ch, 240, request, reply), ERR_OK);
    ASSERT_FALSE(reply.hasMember("error")) << reply.toString().c_str();
}

// Whether a session object of get_status lists path in its set-aside items with reason.
inline bool ListsSetAside(const PObject& session, const std::string& path,
                          const std::string& reason) {
    if (!session["set_aside"].isArray()) {
        return false;
    }
    for (const PObject& item : session["set_aside"].asArray()) {
        if (item["path"].asString().str() == path && item["reason"].asString().str() == reason) {
            return true;
        }
    }
    return false;
}

inline void ReindexShare(int port) {
    AskStandIn(port, "reindex");
}

// Every pull waits until seconds have passed (0 lets the held ones go).
inline void HoldPulls(int port, int seconds) {
    PObject request;
    request["seconds"] = static_cast<uint64_t>(seconds);
    AskStandIn(port, "hold_pulls", std::move(request));
}

constexpr int kStartMs = 60000; // sanitizer builds start slowly on busy machines
// Deadlines of the waits on a condition. They only bound a wait that fails: a passing story is
// as fast as the daemons are. Generous, for sanitizer builds on a loaded 2-core machine.
constexpr std::chrono::seconds kSettle{180};
constexpr std::chrono::seconds kEmptyPull{90};
constexpr const char* kExcludedName = "scratch.tmp";
constexpr const char* kRulesHeader = "[Version]\nmajor = 1\nminor = 0\n";

inline void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// One entry of a folder as a peer must reproduce it.
struct TreeEntry {
    char type = 'f'; // 'f' file, 'd' folder, 'l' symbolic link, '?' anything else
    std::string bytes;
    bool exec = false;
    bool operator==(const TreeEntry&) const = default;
};
using Tree = std::map<std::string, TreeEntry>; // "/a/b.txt" -> entry

// The folder's tree; the daemon's working folder at the root is its own business.
inline Tree ReadTree(const std::string& root) {
    Tree tree;
    const std::string prefix = (root.empty() || root.back() != '/') ? root + "/" : root;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // By the text of the path: fs::relative resolves it on disk and throws when an item
        // goes while the daemons work.
        const std::string rel = it->path().string().substr(prefix.size() - 1);
        if (rel == std::string("/") + kWorkingFolder) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) {
            continue; // went while we looked: the next look sees it gone
        }
        TreeEntry e;
        if (S_ISDIR(st.st_mode)) {
            e.type = 'd';
        } else if (S_ISREG(st.st_mode)) {
            e.bytes = testsupport::ReadBytes(it->path());
            e.exec = (st.st_mode & 0111) != 0; // any execute bit counts
        } else {
            e.type = S_ISLNK(st.st_mode) ? 'l' : '?';
        }
        tree[rel] = e;
    }
    if (ec) {
        // A folder went while we walked it: what we have is part of a tree, which must never
        // pass for a whole one. The next look reads it again.
        tree["/(walk cut short: " + ec.message() + ")"] = TreeEntry{'?', "", false};
    }
    return tree;
}

// A readable list of where two trees differ, in path order, so its first line is the first
// difference.
inline std::string TreeDiff(const Tree& want, const Tree& got) {
    std::ostringstream out;
    auto w = want.begin();
    auto g = got.begin();
    while (w != want.end() || g != got.end()) {
        if (g == got.end() || (w != want.end() && w->first < g->first)) {
            out << "  missing " << w->second.type << " " << w->first << "\n";
            ++w;
        } else if (w == want.end() || g->first < w->first) {
            out << "  extra " << g->second.type << " " << g->first << "\n";
            ++g;
        } else {
            const TreeEntry& e = w->second;
            const TreeEntry& h = g->second;
            if (h.type != e.type) {
                out << "  type " << h.type << " for " << e.type << ": " << w->first << "\n";
            } else if (h.bytes != e.bytes) {
                out << "  bytes differ (" << h.bytes.size() << " for " << e.bytes.size()
                    << "): " << w->first << "\n";
            } else if (h.exec != e.exec) {
                out << "  exec bit " << h.exec << " for " << e.exec << ": " << w->first << "\n";
            }
            ++w;
            ++g;
        }
    }
    return out.str();
}

// exchange() as user uid: the connection's socket is made with that file-system user id (this
// thread's alone, and only for that call), so that a daemon run as uid takes it for its own
// user's; it closes another user's connection unread.
inline Exchange exchangeAs(uid_t uid, int port, const PObject& request, PObject& reply,
                           uint32_t idle_seconds = 60) {
    const int before = ::setfsuid(uid);
    const int fd = rawConnect(port);
    (void)::setfsuid(static_cast<uid_t>(before));
    if (fd < 0) {
        return Exchange::NOT_SENT;
    }
    Channel ch(Channel::kDefaultCapacity);
    ch.SetTimeout(idle_seconds);
    if (ch.Open(fd, false) != 0) {
        ::close(fd);
        return Exchange::NOT_SENT;
    }
    return exchangeOn(ch, request, reply);
}

// Polls condition every 50 ms until it holds or timeout passed; whether it held.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        ::poll(nullptr, 0, 50);
    }
}

// Where the tray application's UI port would be: takes every connection the daemon makes
// (its port report, then the one its notices share) on a thread of its own and keeps the
// objects, so that the daemon never waits on a full accept queue.
class UiSink {
public:
    UiSink() { m_thread = std::thread([this] { serve(); }); }
    ~UiSink() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    UiSink(const UiSink&) = delete;
    UiSink& operator=(const UiSink&) = delete;

    int port() const { return m_listener.port(); }

    // Waits for the next object carrying daemon_port; its value, or -1.
    int waitPortReport(size_t after, std::chrono::milliseconds timeout) {
        int port = -1;
        WaitUntilLocked(timeout, [&] {
            for (size_t i = after; i < m_objects.size(); ++i) {
                if (m_objects[i].hasMember("daemon_port")) {
                    port = static_cast<int>(m_objects[i]["daemon_port"].asUInt64());
                    return true;
                }
            }
            return false;
        });
        return port;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_objects.size();
    }
    std::vector<PObject> objects() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_objects;
    }

private:
    template <typename Condition>
    void WaitUntilLocked(std::chrono::milliseconds timeout, Condition condition) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (condition()) {
                    return;
                }
            }
            ::poll(nullptr, 0, 20);
        }
    }

    void serve() {
        while (!m_stop) {
            // Every object of every connection: the daemon keeps one for its notices.
            PObject object;
            if (m_listener.receive(object, 100)) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_objects.push_back(object);
            }
        }
    }

    LoopbackListener m_listener; // used by the serving thread alone, but for its port
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<PObject> m_objects; // guarded by m_lock
    std::thread m_thread;
};

// One daemon: home, client.conf, session folders, the process and its control port.
class SyncDaemon {
public:
    SyncDaemon(const std::string& home, std::string login)
        : m_home(home), m_login(std::move(login)) {
        fs::create_directories(m_home);
        m_conf = m_home + "/client.conf";
        m_log = m_home + "/daemon.log";
        m_config = m_home + "/session-config";
        m_sync = m_home + "/sync";
        // The syncer's "is uptodate" lines tell when a pull came back empty.
        WriteText(m_home + "/levels",
                  "client_debug = 7\nsyncer_debug = 7\nworker_debug = 7\ndetector_debug = 7\n");
        WriteText(m_home + "/system.filter", kRulesHeader);
        // Every extension admitted, as the tray application writes it for a whole share.
        WriteText(m_config + "/conf/whitelist.filter",
                  std::string(kRulesHeader) + "[File]\nwhite_ext = \"*\"\n");
        // One excluded name, for the test that shows it stays where it was made.
        WriteText(m_config + "/conf/blacklist.filter",
                  std::string(kRulesHeader) + "[Common]\nblack_name = \"" + kExcludedName + "\"\n");
        WriteText(m_config + "/conf/force-hash-check-list.filter", kRulesHeader);
        fs::create_directories(m_sync);
    }

    // Starts the process (again, after a kill) and reads its port report.
    void start() {
        ASSERT_GT(m_ui.port(), 0);
        Config conf;
        conf["ui_port"] = std::to_string(m_ui.port());
        conf["pid_file_path"] = m_home + "/daemon.pid";
        conf["log_file_path"] = m_log;
        conf["log_level_file_path"] = m_home + "/levels";
        conf["db_path"] = m_home + "/db";
        conf["filter_db_path"] = m_home + "/filter.sqlite";
        conf["fstat_db_path"] = m_home + "/file-status.sqlite";
        conf["system_filter_path"] = m_home + "/system.filter";
        conf["ipc_token"] = kToken;
        for (const auto& [key, value] : extra_conf) {
            conf[key.c_str()] = value;
        }
        ASSERT_EQ(conf.write(m_conf), 0);
        m_proc = std::make_unique<DaemonProcess>();
        std::vector<std::string> env_text;
        for (const auto& [key, value] : env) {
            env_text.push_back(key + "=" + value);
        }
        std::string program = ORVANTA_SYNCD_PATH;
        std::vector<std::string> args = {m_conf, std::to_string(m_ui.port())};
        if (run_as.has_value()) {
            ASSERT_NO_FATAL_FAILURE(giveHomeTo(*run_as));
            const std::string user = std::to_string(*run_as);
            args.insert(args.begin(), {"--reuid=" + user, "--regid=" + user, "--clear-groups",
                                       ORVANTA_SYNCD_PATH});
            program = "/usr/bin/setpriv";
        }
        ASSERT_TRUE(m_proc->start(program, args, m_home,
                                  m_home + "/daemon-" + std::to_string(++m_runs), env_text));
        m_port = m_ui.waitPortReport(m_reports_seen, std::chrono::milliseconds(kStartMs));
        m_reports_seen = m_ui.count();
        ASSERT_GT(m_port, 0) << m_proc->standardError();
    }

    // Link, the connection to the stand-in (logged in as m_login), the session, resumed; with
    // sync_mode when one is given (else the request leaves it out).
    void attach(int server_port, std::optional<bool> sync_mode = std::nullopt) {
        linkOnly(server_port);
        expectAck(addSessionRequest(sync_mode));
        resume();
    }

    // link and link_connection as attach sends them, without the session.
    void linkOnly(int server_port) {
        expectAck(request("link"));
        PObject conn = request("link_connection");
        conn["connection_id"] = kConn;
        conn["server_ip"] = "127.0.0.1";
        conn["server_port"] = static_cast<uint64_t>(server_port);
        conn["session"] = m_login.c_str();
        conn["username"] = "alice";
        if (link_extra.isMap()) {
            for (const auto& [key, value] : link_extra.asMap()) {
                conn[key] = value;
            }
        }
        expectAck(conn);
    }

    // add_session as the tray application offers a share (again), whatever the answer: the
    // reply (empty when none came); resumed when accepted.
    PObject offerSession() {
        PObject reply;
        if (talk(addSessionRequest(), reply) != Exchange::REPLIED) {
            return PObject();
        }
        if (!reply.hasMember("error")) {
            resume();
        }
        return reply;
    }

    // The session removed and added again, then resumed: what the tray application does once a
    // lost folder is back; with sync_mode when one is given.
    void addSessionAgain(std::optional<bool> sync_mode = std::nullopt) {
        expectAck(withSession("remove_session"));
        expectAck(addSessionRequest(sync_mode));
        resume();
    }

    // Another folder chosen for the share in the control centre (untick, Apply; choose it,
    // tick, Apply): the session removed, then added with folder (made when missing), resumed.
    void chooseFolder(const std::string& folder, std::optional<bool> sync_mode = std::nullopt) {
        fs::create_directories(folder);
        expectAck(withSession("remove_session"));
        m_sync = folder;
        expectAck(addSessionRequest(sync_mode));
        resume();
    }

    // A control request on the session with the further keys of extra, acknowledged.
    void askSession(const char* action, const PObject& extra) {
        PObject r = withSession(action);
        for (const auto& [key, value] : extra.asMap()) {
            r[key] = value;
        }
        expectAck(r);
    }

    void pause() { expectAck(withSession("pause")); }
    // Pause without asserting: true when the daemon answered ok (false when it is gone).
    bool tryPause() {
        PObject reply;
        return talk(withSession("pause"), reply) == Exchange::REPLIED &&
               reply["ack"].asString().str() == "ok";
    }
    void resume() { expectAck(withSession("resume")); }

    // The get_status reply (empty when none came).
    PObject status() {
        PObject reply;
        if (talk(request("get_status"), reply, 10) != Exchange::REPLIED) {
            return PObject();
        }
        return reply;
    }

    // True when get_status answers and names the session "uptodate".
    bool uptodate() {
        PObject reply = status();
        if (!reply["session_list"].isArray()) {
            return false;
        }
        for (const PObject& s : reply["session_list"].asArray()) {
            if (s["status"].asString().str() != "uptodate") {
                return false;
            }
        }
        return !reply["session_list"].asArray().empty();
    }

    // How many pulls so far came back empty (the session found up to date).
    size_t emptyPulls() { return logged("session '11' is uptodate."); }

    // How often text was logged, the rotated log files included (counted from the files there
    // at the first question about it on): grows with each line that holds it and never
    // shrinks, however the log rotates.
    size_t logged(const std::string& text) {
        auto it = m_logged.find(text);
        if (it == m_logged.end()) {
            it = m_logged.emplace(text, LogCount(m_log, text, kRotatedLogs)).first;
        }
        return it->second.count();
    }

    // Sends the process sig (SIGSTOP, SIGCONT); whether it was sent.
    bool signal(int sig) { return ::kill(m_proc->pid(), sig) == 0; }

    void killHard() {
        ASSERT_EQ(::kill(m_proc->pid(), SIGKILL), 0);
        int status = 0;
        ASSERT_TRUE(m_proc->waitExit(kStartMs, status));
    }

    void stop() {
        PObject reply;
        EXPECT_EQ(talk(request("stop"), reply), Exchange::CLOSED_WITHOUT_REPLY);
        int status = 0;
        ASSERT_TRUE(m_proc->waitExit(kStartMs, status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    // The last lines of the daemon's log, for a failure message; the syncer's rounds that
    // brought nothing and the missing file-manager socket left out (a pull that brought changes
    // stays: what a worker did next often depends on it). The first line says how many lines
    // there are and when the last was written, so that a daemon gone silent is told from a
    // tail that merely ends.
    std::string logTail(size_t lines = 60) const {
        std::string text = DaemonProcess::readFile(m_log);
        if (text.size() < 64 * 1024) { // just rotated: the lines before are in the last file
            text = DaemonProcess::readFile(m_log + "_0") + text;
        }
        std::istringstream in(text);
        std::vector<std::string> kept;
        for (std::string line; std::getline(in, line);) {
            const bool idle_pull = line.find("syncer(") != std::string::npos &&
                                   line.find("\"event_list\": [{") == std::string::npos;
            if (!idle_pull && line.find("icon-path-linux(") == std::string::npos &&
                line.find("orvanta-ipc-socket") == std::string::npos) {
                kept.push_back(line);
            }
        }
        const size_t first = kept.size() > lines ? kept.size() - lines : 0;
        std::string out = "(" + std::to_string(kept.size() - first) + " of " +
                          std::to_string(kept.size()) + " lines shown; the last one written " +
                          (kept.empty() ? std::string("never") : kept.back().substr(0, 15)) +
                          ")\n";
        for (size_t i = first; i < kept.size(); ++i) {
            out += kept[i] + "\n";
        }
        return out;
    }

    // The sessions as get_status shows them, for a failure message: "uptodate, 0 unfinished".
    std::string statusText() {
        PObject reply = status();
        if (!reply["session_list"].isArray()) {
            return "no status";
        }
        std::string out;
        for (const PObject& s : reply["session_list"].asArray()) {
            out += (out.empty() ? "" : "; ") + s["status"].asString().str() + ", " +
                   std::to_string(s["unfinished_files"].asUInt32()) + " unfinished";
        }
        return out.empty() ? "no session" : out;
    }
    // The whole log: the files rotated out, oldest first, then the open one.
    std::string log() const {
        std::string text;
        for (int i = kRotatedLogs - 1; i >= 0; --i) {
            text += DaemonProcess::readFile(m_log + "_" + std::to_string(i));
        }
        return text + DaemonProcess::readFile(m_log);
    }

    // Whether the process has ended (reaped here when it has); its wait status in status.
    bool ended(int& status) { return m_proc->waitExit(0, status); }
    // The standard error of the latest run.
    std::string standardError() const { return m_proc->standardError(); }

    // What the tray application's port received so far.
    std::vector<PObject> uiObjects() { return m_ui.objects(); }
    // Further client.conf keys for the next start.
    std::map<std::string, std::string> extra_conf;
    // Further environment variables for the next start.
    std::map<std::string, std::string> env;
    // Further keys of the next attach's link_connection (e.g. the TLS settings).
    PObject link_extra;
    // The user the next start runs the daemon as (setpriv; needs root): its home is given to
    // that user, and every control request goes as that user. The home's folder must be one
    // that user can reach. Unset: the daemon runs as this process's user.
    std::optional<uid_t> run_as;

    const std::string& sync() const { return m_sync; }
    const std::string& home() const { return m_home; }
    // The folder the next start's add_session names: another folder chosen for the share while
    // the daemon is stopped.
    void chooseFolderForNextStart(const std::string& folder) { m_sync = folder; }
    // The session's event database.
    std::string eventDb() const { return m_config + "/db/event-db.sqlite"; }

private:
    // The daemon's logger keeps at most this many rotated files.
    static constexpr int kRotatedLogs = 50;

    static PObject request(const char* action) {
        PObject r;
        r["action"] = action;
        r["ipc_token"] = kToken;
        return r;
    }
    static PObject withSession(const char* action) {
        PObject r = request(action);
        r["session_id"] = kSess;
        return r;
    }
    // One control request as the daemon's user.
    Exchange talk(const PObject& r, PObject& reply, uint32_t idle_seconds = 60) {
        return run_as.has_value() ? exchangeAs(*run_as, m_port, r, reply, idle_seconds)
                                  : exchange(m_port, r, reply, idle_seconds);
    }
    // With sync_mode when one is given (else the request leaves it out).
    PObject addSessionRequest(std::optional<bool> sync_mode = std::nullopt) const {
        PObject add = request("add_session");
        add["connection_id"] = kConn;
        add["session_id"] = kSess;
        add["view_id"] = kView;
        add["config_path"] = m_config.c_str();
        add["sync_folder"] = m_sync.c_str();
        if (sync_mode.has_value()) {
            add["sync_mode"] = *sync_mode;
        }
        return add;
    }
    // Everything in the home made the user's (the files this process wrote there are private).
    void giveHomeTo(uid_t uid) const {
        ASSERT_EQ(::lchown(m_home.c_str(), uid, uid), 0) << std::strerror(errno);
        for (const auto& entry : fs::recursive_directory_iterator(m_home)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0)
                << entry.path() << ": " << std::strerror(errno);
        }
    }
    void expectAck(const PObject& r) {
        PObject reply;
        ASSERT_EQ(talk(r, reply), Exchange::REPLIED) << r.toString().c_str();
        EXPECT_EQ(reply["ack"].asString().str(), "ok") << reply.toString().c_str();
        EXPECT_FALSE(reply.hasMember("error")) << reply.toString().c_str();
    }

    std::string m_home;
    std::string m_login;
    std::string m_conf;
    std::string m_log;
    std::string m_config;
    std::string m_sync;
    UiSink m_ui;
    size_t m_reports_seen = 0;
    std::unique_ptr<DaemonProcess> m_proc;
    std::map<std::string, LogCount> m_logged; // text -> its count in the log
    int m_runs = 0;
    int m_port = -1;
};

class TwoFoldersFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = m_dir.file("server");
        m_share = m_root + "/shares/docs";
        m_model = m_dir.file("model");
        m_trace = m_dir.file("trace");
        fs::create_directories(m_share);
        fs::create_directories(m_model);
        std::vector<std::string> args = {"--account", "alice:secret",
                                         "--share",   "1:docs",
                                         "--grant",   "1:alice:read-write",
                                         "--session", "login-daemon-a:alice",
                                         "--session", "login-daemon-b:alice",
                                         "--session", "login-test:alice",
                                         "--trace",   m_trace};
        args.insert(args.end(), m_server_faults.begin(), m_server_faults.end());
        m_server = std::make_unique<testsupport::KexholdLite>(m_root, args);
        m_a = std::make_unique<SyncDaemon>(m_dir.file("a"), "login-daemon-a");
        m_b = std::make_unique<SyncDaemon>(m_dir.file("b"), "login-daemon-b");
        for (SyncDaemon* d : {m_a.get(), m_b.get()}) {
            ASSERT_NO_FATAL_FAILURE(d->start());
            ASSERT_NO_FATAL_FAILURE(d->attach(m_server->port()));
        }
    }

    // On failure: the daemons' last log lines; with ORVANTA_E2E_KEEP=FOLDER also the whole
    // state (homes, share, logs) copied there before the temporary folder goes.
    void TearDown() override {
        if (!HasFailure()) {
            return;
        }
        for (SyncDaemon* d : {m_a.get(), m_b.get()}) {
            if (d != nullptr) {
                std::printf("---- %s (%s) log, last lines %s\n", d->home().c_str(),
                            d->statusText().c_str(), d->logTail().c_str());
            }
        }
        if (const char* keep = std::getenv("ORVANTA_E2E_KEEP"); keep != nullptr && *keep != 0) {
            std::error_code ec;
            fs::copy(m_dir.path(), keep, fs::copy_options::recursive, ec);
            std::printf("---- state kept in %s (%s)\n", keep, ec.message().c_str());
        }
    }

    // The share was changed on disk: the stand-in indexes it again (as another client's change).
    void reindex() { ReindexShare(m_server->port()); }

    // Waits until both folders and the share hold want and both daemons report the session
    // "uptodate"; then until each daemon has had a pull come back empty since (nothing of the
    // change is still on its way from the server); then until all of it holds again (the
    // rescan that follows a first empty pull may show the session busy for a moment).
    void expectConverged(const Tree& want, const std::string& what) {
        expectSettled([&want](const Tree& t) { return TreeDiff(want, t); }, what);
    }

    // The same with a judge of the (equal) trees: what is wrong with one, or "" when it is right.
    // A failure names the first difference, then the rest.
    void expectSettled(const std::function<std::string(const Tree&)>& judge,
                       const std::string& what) {
        SCOPED_TRACE(what);
        std::string last;
        const auto settled = [&] {
            const Tree a = ReadTree(m_a->sync());
            const Tree b = ReadTree(m_b->sync());
            const Tree s = ReadTree(m_share);
            if (a != b || a != s) {
                const std::string ab = TreeDiff(b, a);
                const std::string sb = TreeDiff(b, s);
                const std::string& first = ab.empty() ? sb : ab;
                last = "first difference (" + std::string(ab.empty() ? "share" : "folder a") +
                       " against folder b):\n" + first.substr(0, first.find('\n') + 1) +
                       "folder a against b:\n" + ab + "share against b:\n" + sb;
                return false;
            }
            if (std::string wrong = judge(a); !wrong.empty()) {
                last = "all three sides alike, but:\n" + wrong;
                return false;
            }
            const bool up_a = m_a->uptodate();
            const bool up_b = m_b->uptodate();
            last = std::string("trees right; uptodate: a ") + (up_a ? "yes" : "no") + ", b " +
                   (up_b ? "yes" : "no");
            return up_a && up_b;
        };
        ASSERT_TRUE(WaitUntil(settled, kSettle)) << last;
        ASSERT_NO_FATAL_FAILURE(waitEmptyPulls());
        ASSERT_TRUE(WaitUntil(settled, kSettle)) << "after an empty pull:\n" << last;
    }

    // Waits until each daemon has had one more pull come back empty than now.
    void waitEmptyPulls() {
        const size_t pulls_a = m_a->emptyPulls();
        const size_t pulls_b = m_b->emptyPulls();
        ASSERT_TRUE(WaitUntil(
            [&] { return m_a->emptyPulls() > pulls_a && m_b->emptyPulls() > pulls_b; },
            kEmptyPull))
            << "no empty pull: a " << m_a->emptyPulls() << " (was " << pulls_a << "), b "
            << m_b->emptyPulls() << " (was " << pulls_b << ")";
    }

    // Waits until both daemons report the session "uptodate".
    void waitUptodate() {
        ASSERT_TRUE(WaitUntil([&] { return m_a->uptodate() && m_b->uptodate(); }, kSettle))
            << "not uptodate: a " << m_a->uptodate() << ", b " << m_b->uptodate();
    }

    std::vector<std::string> m_server_faults; // further stand-in options, set before SetUp
    TempDir m_dir;
    std::string m_root;
    std::string m_share;
    std::string m_model;
    std::string m_trace;
    std::unique_ptr<testsupport::KexholdLite> m_server;
    std::unique_ptr<SyncDaemon> m_a;
    std::unique_ptr<SyncDaemon> m_b;
};

} // namespace e2e
