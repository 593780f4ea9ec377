// StandInSession: a session (folder, databases, worker) on a stand-in process; file helpers.
// Owned by the benchmark case that made it; the stand-in and the scratch folder go with it.
// Used from the benchmark's own thread only; nothing in it is locked.
#pragma once

#include "bench_scratch.h"

#include "core/black_list.h"
#include "daemon/connection_manager.h"
#include "daemon/registry.h"
#include "events/event.h"
#include "detect/event_manager.h"
#include "detect/extension_lists.h"
#include "detect/file_event_db.h"
#include "detect/filter_db.h"
#include "support/child_process.h"
#include "support/kexhold_lite.h"
#include "sync/resume_trans_mgr.h"
#include "sync/worker.h"
#include "wire/channel.h"
#include "wire/requests/request_client.h"
#include "wire/requests/ui_requests.h"

#include "stand_in_main.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace benchsupport {

inline constexpr uint64_t kSession = 1;
inline constexpr uint64_t kConnection = 5;
inline constexpr uint64_t kView = 1;
inline constexpr size_t kBlock = 2048; // the signature's block size

// mib MiB, or the MiB the environment variable env names (a quick run).
inline size_t SizeOr(const char* env, size_t mib) {
    const char* value = std::getenv(env);
    return (value != nullptr && *value != '\0' ? std::strtoul(value, nullptr, 10) : mib) << 20;
}

// A file of n pseudo-random bytes whose first 8 bytes are `tag`.
inline void WriteRandom(const std::string& path, size_t n, uint64_t tag) {
    std::mt19937_64 gen(42);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<uint64_t> buf(1 << 16);
    for (size_t done = 0; done < n;) {
        for (uint64_t& v : buf) {
            v = gen();
        }
        if (done == 0) {
            buf[0] = tag;
        }
        const size_t len = std::min(n - done, buf.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(len));
        done += len;
    }
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Flips one byte in 1% of the file's blocks, spread evenly, and gives it a new time. Each round
// flips another byte of those blocks, so that successive rounds make distinct contents.
inline void ChangeOnePercent(const std::string& path, size_t size, uint32_t mtime,
                             unsigned round = 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path);
    }
    const size_t blocks = size / kBlock;
    const size_t changed = std::max<size_t>(1, blocks / 100);
    const size_t in_block = (17 + round) % kBlock;
    for (size_t i = 0; i < changed; ++i) {
        const off_t at = static_cast<off_t>(((i * blocks) / changed) * kBlock + in_block);
        char c = 0;
        if (::pread(fd, &c, 1, at) != 1) {
            ::close(fd);
            throw std::runtime_error("cannot read " + path);
        }
        c = static_cast<char>(~c);
        if (::pwrite(fd, &c, 1, at) != 1) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
    }
    ::close(fd);
    const struct timeval times[2] = {{static_cast<time_t>(mtime), 0},
                                     {static_cast<time_t>(mtime), 0}};
    if (::utimes(path.c_str(), times) != 0) {
        throw std::runtime_error("cannot set the time of " + path);
    }
}

// The baseline of a whole-file transfer: cp of a file of size bytes into another folder.
inline void CopyBaseline(benchmark::State& state, const std::string& prefix, size_t size) {
    BenchScratch scratch(prefix);
    std::filesystem::create_directories(scratch.file("share"));
    WriteRandom(scratch.file("src.bin"), size, 1);
    for (auto _ : state) {
        if (testsupport::runCommand({"cp", scratch.file("src.bin"), scratch.file("share")}) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
        state.PauseTiming();
        std::filesystem::remove(scratch.file("share/src.bin"));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

class StandInSession {
public:
    BenchScratch scratch;
    std::string root = scratch.file("root");
    std::string config = scratch.file("config");
    std::string state = scratch.file("server");
    Registry reg;
    EventManager mgr{reg};
    ConnectionManager conns;
    ResumeTransMgr resume;
    FilterDB filter_db;
    shared_pointer<FileEventDB> event_db{new FileEventDB()};
    std::unique_ptr<testsupport::KexholdLite> server;
    ustring login;
    std::unique_ptr<Worker> worker;

    // The session's folders and databases; the stand-in is not started yet, so that its share
    // folder (shareFile) can be filled first.
    explicit StandInSession(const std::string& prefix) : scratch(prefix) {
        std::filesystem::create_directories(root + "/.MarvessaWorkingDirectory");
        std::filesystem::create_directories(config + "/db/sign");
        std::filesystem::create_directories(state + "/shares/docs");
        if (event_db->initialize(config + "/db/event.sqlite") != 0 ||
            filter_db.initialize(scratch.file("filter.sqlite")) != 0) {
            throw std::runtime_error("cannot open the session's databases");
        }
        Registry::Entry e;
        e.sess_id = kSession;
        e.conn_id = kConnection;
        e.view_id = kView;
        e.local_path = root;
        e.config_path = config;
        e.remote_path = "/";
        e.event_db = event_db;
        const std::string white = scratch.file("white.filter");
        std::ofstream(white) << "[Version]\nmajor = 1\nminor = 0\n[File]\nwhite_ext = \"*\"\n";
        e.white_list = std::make_shared<WhiteListCpp>();
        if (e.white_list->Load(white) != 0) {
            throw std::runtime_error("cannot load the white list");
        }
        e.black_list = std::make_shared<BlackList2>();
        reg.Set(e);
        ConnectionInfo info;
        info.conn_id = kConnection;
        if (conns.add(info, nullptr, nullptr) != 0) {
            throw std::runtime_error("cannot add the connection");
        }
    }
    ~StandInSession() {
        worker.reset();
        server.reset();
        mgr.Clear();
        filter_db.destroy();
        event_db->destroy();
    }
    StandInSession(const StandInSession&) = delete;
    StandInSession& operator=(const StandInSession&) = delete;

    // Starts the stand-in over what the share folder holds (alice may write share "docs",
    // every request traced), logs alice in and makes the worker.
    void start(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"--account", "alice:pw-a",         "--share", "1:docs",
                                         "--grant",   "1:alice:read-write", "--trace", trace()};
        args.insert(args.end(), options.begin(), options.end());
        server = std::make_unique<testsupport::KexholdLite>(state, args);
        Channel ch(Channel::kDefaultCapacity);
        PObject reply;
        if (ProtoConnect(ch, "127.0.0.1", server->port()) != 0 ||
            ProtoAuth2(ch, "alice", "pw-a", "bench", kView, login, reply) != 0 || login.empty()) {
            throw std::runtime_error("cannot log in to the stand-in");
        }
        Worker::Services s;
        s.events = &mgr;
        s.registry = &reg;
        s.connections = &conns;
        s.resume = &resume;
        s.filter_db = &filter_db;
        s.idle_wait = 0;
        s.retry_wait = 0;
        s.redo_wait = 0;
        worker = std::make_unique<Worker>(nullptr, nullptr, s);
    }

    std::string at(const std::string& rel) const { return root + rel; }
    std::string shareFile(const std::string& rel) const { return state + "/shares/docs" + rel; }
    std::string trace() const { return state + "/trace"; }

    // Loads the worker's context for event e as the loop does: the session, the path's record
    // and a connection to the stand-in.
    void hold(const Event& e) {
        Worker::EventContext& c = worker->context;
        c.clear();
        c.current_event = e;
        c.current_event.m_sess_id = kSession;
        if (reg.Find(kSession, c.root_entry) != 1) {
            throw std::runtime_error("the session is not registered");
        }
        c.setPaths();
        if (event_db->getEventInfo(e.m_path, c.database_record) != 1) {
            c.database_record = DBFileInfo();
        }
        ConnectionInfo info;
        info.conn_id = kConnection;
        info.server_ip = "127.0.0.1";
        info.server_port = server->port();
        info.session = login;
        info.use_ssl = false;
        info.computer_name = "bench";
        c.connection = Connection(info, nullptr, nullptr);
    }

    // Requests in the stand-in's trace so far, the connections' own "connect" lines left out.
    size_t tracedRequests() const {
        std::istringstream in(testsupport::ReadBytes(trace()));
        size_t n = 0;
        for (std::string line; std::getline(in, line);) {
            n += line.rfind("connect ", 0) == 0 ? 0 : 1;
        }
        return n;
    }
    // The sum of one byte count of the trace ("in=": request bytes the stand-in read, "out=":
    // reply bytes it sent), once at least `lines` requests are in: the stand-in writes a
    // request's line just after its reply, so the last one may come a moment after the client
    // is done with it.
    uint64_t tracedBytes(const std::string& field, size_t lines = 0) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (tracedRequests() < lines && std::chrono::steady_clock::now() < end) {
            std::this_thread::yield();
        }
        std::istringstream in(testsupport::ReadBytes(trace()));
        uint64_t total = 0;
        const std::string key = " " + field;
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find(key);
            if (at != std::string::npos) {
                total += std::stoull(line.substr(at + key.size()));
            }
        }
        return total;
    }
};

} // namespace benchsupport
