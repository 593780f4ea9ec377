// The pieces of an end-to-end speed run: the stand-in and the daemons as real processes, a UI
// port sink, process figures read from /proc (CPU time, peak RSS) and folder counts.
// StandInProcess, UiPortSink and DaemonRun are owned by the run that made them; each ends and
// reaps its process when it goes. Used from the run's own thread; UiPortSink's thread only
// accepts and drops.
#pragma once

#include "core/config.h"
#include "daemon/daemon_process.h"
#include "daemon/object_peer.h"
#include "support/child_process.h"
#include "wire/channel.h"
#include "wire/pobject.h"
#include "wire/pstream.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace syncrun {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr const char* kToken = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
inline constexpr const char* kWorkingFolder = ".MarvessaWorkingDirectory";
inline constexpr uint64_t kConn = 1;
inline constexpr uint64_t kView = 1;

inline double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The program built beside this one: <build>/bench/<me> -> <build>/<rel>; or the one the
// environment variable env names (another build's, to measure two builds side by side).
inline std::string BuiltProgram(const std::string& rel, const char* env) {
    if (const char* given = std::getenv(env); given != nullptr && *given != '\0') {
        return given;
    }
    char self[PATH_MAX] = {0};
    if (::readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) {
        throw std::runtime_error("cannot find this program's path");
    }
    const fs::path program = fs::path(self).parent_path().parent_path() / rel;
    if (!fs::exists(program)) {
        throw std::runtime_error("not built: " + program.string());
    }
    return program.string();
}

inline void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// A field of /proc/PID/status in kB ("VmHWM"), 0 when unreadable.
inline uint64_t StatusKb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return 0;
}

// User plus system CPU seconds the process used so far, 0 when unreadable.
inline double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < text.size() && fields.size() < 13) {
        const size_t next = text.find(' ', at);
        fields.push_back(text.substr(at, next - at));
        at = next == std::string::npos ? text.size() : next + 1;
    }
    if (fields.size() < 13) {
        return 0;
    }
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr)) /
           ticks;
}

// Regular files below root, the daemon's working folder at the top left out; the walk stops
// once `most` are counted. Unreadable folders count as empty (the next look sees them).
inline size_t CountFiles(const std::string& root, bool top = true,
                         size_t most = static_cast<size_t>(-1)) {
    DIR* dir = ::opendir(root.c_str());
    if (dir == nullptr) {
        return 0;
    }
    size_t n = 0;
    while (n < most) {
        const dirent* e = ::readdir(dir);
        if (e == nullptr) {
            break;
        }
        const std::string name = e->d_name;
        if (name == "." || name == ".." || (top && name == kWorkingFolder)) {
            continue;
        }
        if (e->d_type == DT_DIR) {
            n += CountFiles(root + "/" + name, false, most - n);
        } else if (e->d_type == DT_REG) {
            ++n;
        }
    }
    ::closedir(dir);
    return n;
}

// Polls every 20 ms until condition holds or limit passes; the moment it held, or nothing.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit,
                    Clock::time_point& when) {
    const auto end = Clock::now() + limit;
    for (;;) {
        if (condition()) {
            when = Clock::now();
            return true;
        }
        if (Clock::now() >= end) {
            return false;
        }
        ::poll(nullptr, 0, 20);
    }
}

// The storage-server stand-in on a state folder, with one share "docs" (view 1) that alice may
// write, and log-in sessions "login-session-0".."login-session-9" for her.
class StandInProcess {
public:
    StandInProcess(const std::string& root, const std::vector<std::string>& extra = {}) {
        fs::create_directories(root + "/shares/docs");
        std::vector<std::string> argv = {BuiltProgram("testbed/kexhold-lite/kexhold-lite",
                                                      "ORVANTA_KEXHOLD_BIN"),
                                         "--root",
                                         root,
                                         "--port",
                                         "0",
                                         "--account",
                                         "alice:secret",
                                         "--share",
                                         "1:docs",
                                         "--grant",
                                         "1:alice:read-write"};
        for (int i = 0; i < 10; ++i) {
            argv.push_back("--session");
            argv.push_back("login-session-" + std::to_string(i) + ":alice");
        }
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_proc = std::make_unique<testsupport::ChildProcess>(argv, root + "/kexhold.log");
        std::string line;
        if (!m_proc->waitForLine("listening ", line, std::chrono::seconds(600))) {
            throw std::runtime_error("the stand-in did not start (see " + root + "/kexhold.log)");
        }
        m_port = std::stoi(line.substr(line.find(' ') + 1));
        m_share = root + "/shares/docs";
    }
    int port() const { return m_port; }
    pid_t pid() const { return m_proc->pid(); }
    const std::string& share() const { return m_share; }

private:
    std::unique_ptr<testsupport::ChildProcess> m_proc;
    int m_port = 0;
    std::string m_share;
};

// Where the tray application's UI port would be: accepts every connection and keeps the port
// report; other notices are read and dropped, so the daemon never waits on it.
class UiPortSink {
public:
    UiPortSink() {
        m_thread = std::thread([this] { serve(); });
    }
    ~UiPortSink() {
        m_stop = true;
        m_thread.join();
    }
    UiPortSink(const UiPortSink&) = delete;
    UiPortSink& operator=(const UiPortSink&) = delete;
    int port() const { return m_listener.port(); }
    // The newest daemon_port reported, 0 before any.
    int reportedPort() const { return m_reported.load(); }
    void forgetReport() { m_reported = 0; }

private:
    void serve() {
        while (!m_stop) {
            PObject object;
            if (m_listener.receive(object, 100) && object.hasMember("daemon_port")) {
                m_reported = static_cast<int>(object["daemon_port"].asUInt64());
            }
        }
    }
    // As much room for connections not yet accepted as the tray's own listener has: a daemon
    // that finishes many files at once sends their notices in a burst, and a smaller backlog
    // drops connections, which then wait a second for the retry.
    LoopbackListener m_listener{256};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_reported{0};
    std::thread m_thread;
};

// One daemon with its own home, linked to the stand-in with one session on folder sync.
class DaemonRun {
public:
    DaemonRun(const std::string& home, std::string sync, int worker_count,
              std::map<std::string, std::string> extra_conf = {})
        : m_home(home), m_sync(std::move(sync)) {
        fs::create_directories(m_home);
        fs::create_directories(m_sync);
        const std::string config = m_home + "/session-config";
        const std::string rules = "[Version]\nmajor = 1\nminor = 0\n";
        WriteText(m_home + "/system.filter", rules);
        WriteText(config + "/conf/whitelist.filter", rules + "[File]\nwhite_ext = \"*\"\n");
        WriteText(config + "/conf/blacklist.filter", rules);
        WriteText(config + "/conf/force-hash-check-list.filter", rules);
        Config conf;
        conf["ui_port"] = std::to_string(m_ui.port());
        conf["pid_file_path"] = m_home + "/daemon.pid";
        conf["log_file_path"] = m_home + "/daemon.log";
        conf["db_path"] = m_home + "/db";
        conf["filter_db_path"] = m_home + "/filter.sqlite";
        conf["fstat_db_path"] = m_home + "/file-status.sqlite";
        conf["system_filter_path"] = m_home + "/system.filter";
        conf["ipc_token"] = kToken;
        conf["worker_count"] = std::to_string(worker_count);
        for (const auto& [key, value] : extra_conf) {
            conf[key.c_str()] = value;
        }
        if (conf.write(m_home + "/client.conf") != 0) {
            throw std::runtime_error("cannot write " + m_home + "/client.conf");
        }
        m_config = config;
    }
    ~DaemonRun() {
        if (m_proc && m_port > 0) {
            PObject reply;
            PObject stop = request("stop");
            exchange(m_port, stop, reply, 10);
            int status = 0;
            m_proc->waitExit(120000, status);
        }
    }
    DaemonRun(const DaemonRun&) = delete;
    DaemonRun& operator=(const DaemonRun&) = delete;

    // Starts the process and waits for its port report.
    void start() {
        m_ui.forgetReport();
        m_proc = std::make_unique<DaemonProcess>();
        if (!m_proc->start(BuiltProgram("src/syncd/orvanta-syncd", "ORVANTA_SYNCD_BIN"),
                           {m_home + "/client.conf", std::to_string(m_ui.port())}, m_home,
                           m_home + "/daemon")) {
            throw std::runtime_error("cannot start the daemon");
        }
        Clock::time_point at;
        if (!WaitFor([&] { return m_ui.reportedPort() > 0; }, std::chrono::seconds(120), at)) {
            throw std::runtime_error("the daemon reported no port: " + m_proc->standardError());
        }
        m_port = m_ui.reportedPort();
    }

    // link, link_connection to the stand-in under login, add_session (left paused).
    void attach(int server_port, const std::string& login, uint64_t session_id) {
        m_session = session_id;
        expectAck(request("link"));
        PObject conn = request("link_connection");
        conn["connection_id"] = kConn;
        conn["server_ip"] = "127.0.0.1";
        conn["server_port"] = static_cast<uint64_t>(server_port);
        conn["session"] = login.c_str();
        conn["username"] = "alice";
        expectAck(conn);
        PObject add = request("add_session");
        add["connection_id"] = kConn;
        add["session_id"] = m_session;
        add["view_id"] = kView;
        add["config_path"] = m_config.c_str();
        add["sync_folder"] = m_sync.c_str();
        expectAck(add);
    }
    void resume() {
        PObject r = request("resume");
        r["session_id"] = m_session;
        expectAck(r);
    }
    // True when get_status names every session "uptodate".
    bool uptodate() {
        PObject reply;
        if (exchange(m_port, request("get_status"), reply, 30) != Exchange::REPLIED ||
            !reply["session_list"].isArray() || reply["session_list"].asArray().empty()) {
            return false;
        }
        for (const PObject& s : reply["session_list"].asArray()) {
            if (s["status"].asString().str() != "uptodate") {
                return false;
            }
        }
        return true;
    }

    pid_t pid() const { return m_proc ? m_proc->pid() : -1; }
    const std::string& sync() const { return m_sync; }
    const std::string& home() const { return m_home; }

private:
    static PObject request(const char* action) {
        PObject r;
        r["action"] = action;
        r["ipc_token"] = kToken;
        return r;
    }
    void expectAck(const PObject& r) {
        PObject reply;
        if (exchange(m_port, r, reply, 120) != Exchange::REPLIED ||
            reply["ack"].asString().str() != "ok" || reply.hasMember("error")) {
            throw std::runtime_error(std::string("the daemon refused ") + r.toString().c_str() +
                                     ": " + reply.toString().c_str());
        }
    }

    std::string m_home;
    std::string m_sync;
    std::string m_config;
    UiPortSink m_ui;
    std::unique_ptr<DaemonProcess> m_proc;
    int m_port = -1;
    uint64_t m_session = 0;
};

} // namespace syncrun
