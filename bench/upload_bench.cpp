// Uploads against the storage-server stand-in (run as a process, on loopback), each beside its
// baseline in the same run:
//   BM_UploadNewFile       a new file, resumable (token, dry run, the whole content)
//   BM_UploadNewFile_Baseline   cp of the same file into the stand-in's share folder
//   BM_UploadDelta         the file with 1% of its blocks changed since the last upload
//   BM_UploadDelta_Baseline     rdiff signature of the old version plus rdiff delta of the new
// Counters: bytes_sent (request bytes the stand-in saw, from its trace) per upload. Sizes are
// the goals' own (1 GiB and 256 MiB); ORVANTA_UPLOAD_BENCH_MIB sets both for a quick run.
#include "bench_scratch.h"

#include "core/black_list.h"
#include "daemon/connection_manager.h"
#include "daemon/registry.h"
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

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr uint64_t kSession = 1;
constexpr uint64_t kConnection = 5;
constexpr uint64_t kView = 1;
constexpr size_t kBlock = 2048;

size_t sizeOr(size_t mib) {
    const char* env = std::getenv("ORVANTA_UPLOAD_BENCH_MIB");
    return (env != nullptr && *env != '\0' ? std::strtoul(env, nullptr, 10) : mib) << 20;
}

// A file of n pseudo-random bytes whose first 8 bytes are `tag`.
void writeRandom(const std::string& path, size_t n, uint64_t tag) {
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

// Flips one byte in 1% of the file's blocks, spread evenly, and gives it a new time.
void changeOnePercent(const std::string& path, size_t size, uint32_t mtime) {
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path);
    }
    const size_t blocks = size / kBlock;
    const size_t changed = std::max<size_t>(1, blocks / 100);
    for (size_t i = 0; i < changed; ++i) {
        const off_t at = static_cast<off_t>(((i * blocks) / changed) * kBlock + 17);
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
    (void)::utimes(path.c_str(), times);
}

// One session (its folder, databases and a worker) connected to a fresh stand-in.
class Session {
public:
    BenchScratch scratch{"upload-bench"};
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

    Session() {
        fs::create_directories(root + "/.MarvessaWorkingDirectory");
        fs::create_directories(config + "/db/sign");
        fs::create_directories(state + "/shares/docs");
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
        server = std::make_unique<testsupport::KexholdLite>(
            state, std::vector<std::string>{"--account", "alice:pw-a", "--share", "1:docs",
                                            "--grant", "1:alice:read-write", "--trace",
                                            state + "/trace"});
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
    ~Session() {
        worker.reset();
        server.reset();
        mgr.Clear();
        filter_db.destroy();
        event_db->destroy();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::string at(const std::string& rel) const { return root + rel; }

    // The worker's action for a local change of rel, its context loaded as the loop loads it.
    int upload(const std::string& rel) {
        Worker::EventContext& c = worker->context;
        c.clear();
        c.current_event.m_type = Event::EV_MODIFY;
        c.current_event.m_path = rel;
        c.current_event.m_sess_id = kSession;
        if (reg.Find(kSession, c.root_entry) != 1) {
            return -1000;
        }
        c.setPaths();
        if (event_db->getEventInfo(rel, c.database_record) != 1) {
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
        const int rc = worker->UploadLocal();
        worker->ResetResumeInfo();
        return rc;
    }

    // Request bytes of the stand-in's trace so far.
    uint64_t tracedBytes() const {
        std::istringstream in(testsupport::ReadBytes(state + "/trace"));
        uint64_t total = 0;
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find(" in=");
            if (at != std::string::npos) {
                total += std::stoull(line.substr(at + 4));
            }
        }
        return total;
    }
};

void BM_UploadNewFile(benchmark::State& state) {
    const size_t size = sizeOr(1024);
    Session s;
    uint64_t tag = 0;
    uint64_t sent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string rel = "/new-" + std::to_string(tag) + ".bin";
        writeRandom(s.at(rel), size, ++tag); // new content every time: nothing to refer
        const uint64_t before = s.tracedBytes();
        state.ResumeTiming();
        if (s.upload(rel) != 0) {
            state.SkipWithError("upload failed");
            break;
        }
        state.PauseTiming();
        sent += s.tracedBytes() - before;
        fs::remove(s.at(rel));
        fs::remove(s.state + "/shares/docs" + rel);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["bytes_sent"] =
        benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UploadNewFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_UploadNewFile_Baseline(benchmark::State& state) {
    const size_t size = sizeOr(1024);
    BenchScratch scratch("upload-bench-cp");
    fs::create_directories(scratch.file("share"));
    writeRandom(scratch.file("src.bin"), size, 1);
    for (auto _ : state) {
        if (testsupport::runCommand({"cp", scratch.file("src.bin"), scratch.file("share")}) !=
            0) {
            state.SkipWithError("cp failed");
            break;
        }
        state.PauseTiming();
        fs::remove(scratch.file("share/src.bin"));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_UploadNewFile_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_UploadDelta(benchmark::State& state) {
    const size_t size = sizeOr(256);
    Session s;
    const std::string rel = "/delta.bin";
    writeRandom(s.at(rel), size, 1);
    if (s.upload(rel) != 0) {
        state.SkipWithError("first upload failed");
        return;
    }
    uint32_t mtime = 1700000000;
    uint64_t sent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        changeOnePercent(s.at(rel), size, ++mtime);
        const uint64_t before = s.tracedBytes();
        state.ResumeTiming();
        if (s.upload(rel) != 0) {
            state.SkipWithError("delta upload failed");
            break;
        }
        state.PauseTiming();
        sent += s.tracedBytes() - before;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["bytes_sent"] =
        benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kAvgIterations);
    state.counters["sent_ratio"] = benchmark::Counter(
        static_cast<double>(sent) / static_cast<double>(size), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UploadDelta)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_UploadDelta_Baseline(benchmark::State& state) {
    const size_t size = sizeOr(256);
    BenchScratch scratch("upload-bench-rdiff");
    const std::string file = scratch.file("v.bin");
    const std::string sig = scratch.file("v.sig");
    const std::string delta = scratch.file("v.delta");
    writeRandom(file, size, 1);
    uint32_t mtime = 1700000000;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(sig);
        fs::remove(delta);
        state.ResumeTiming();
        if (testsupport::runCommand({"rdiff", "signature", "-H", "md4", "-R", "rollsum", "-b",
                                     "2048", "-S", "8", file, sig}) != 0) {
            state.SkipWithError("rdiff signature failed");
            break;
        }
        state.PauseTiming();
        changeOnePercent(file, size, ++mtime);
        state.ResumeTiming();
        if (testsupport::runCommand({"rdiff", "delta", sig, file, delta}) != 0) {
            state.SkipWithError("rdiff delta failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_UploadDelta_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // The stand-in built beside this program: <build>/bench/.. -> <build>/testbed/kexhold-lite.
    char self[PATH_MAX] = {0};
    if (::readlink("/proc/self/exe", self, sizeof(self) - 1) > 0) {
        const fs::path program =
            fs::path(self).parent_path().parent_path() / "testbed" / "kexhold-lite" / "kexhold-lite";
        ::setenv("ORVANTA_KEXHOLD_BIN", program.c_str(), 0);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
