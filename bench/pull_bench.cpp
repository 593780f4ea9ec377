// Pulling a share's change records: the storage-server stand-in (run as a process) indexes a
// share of 100,000 files in 1,000 folders at start and serves its 101,000 change records in
// pages (its default, 10,000 a reply). The syncer pulls them from sync id 0 as its loop does (a
// pooled channel, the reply's checks, each record through the event generator, whose event
// database look-up is real, into the event manager, the wait for the workers, the sync id
// stored), visit after visit until it finds the session up to date. Beside it (the _Baseline
// case) the same pages come over one plain channel and their records go straight into the event
// manager, decoded by the same generator but without the database look-up, without the reply's
// checks and without waiting for the workers between pages.
// In both cases a drain thread stands in for idle workers: it takes every queued event and
// finishes it at once. The syncer looks at the workers every millisecond here (the daemon's
// look is once a second, which alone would hold a pull to about a page a second).
// marks:1 marks every queued path in the file status database, as the daemon does; marks:0
// leaves the marks out. Counters: see report() below.
#include "core/error_codes.h"
#include "daemon/connection_manager.h"
#include "daemon/registry.h"
#include "daemon/task.h"
#include "events/event.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "detect/file_status_db.h"
#include "detect/filter_db.h"
#include "detect/server_event_generator.h"
#include "support/kexhold_lite.h"
#include "sync/progress_cache.h"
#include "sync/syncer.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/pobject.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include "bench_scratch.h"

#include "stand_in_main.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
// Every file and every folder below the share's root has a record.
constexpr uint64_t kRecords = static_cast<uint64_t>(kFolders) * (kFilesPerFolder + 1);
constexpr uint64_t kViewId = 1;
constexpr uint64_t kSession = 1;
constexpr uint64_t kConnection = 5;

// The stand-in with the indexed share, a logged-in session and the client side's session with
// its databases; made once for both cases.
struct Setup {
    BenchScratch scratch{"pull-bench"};
    std::string server_root = scratch.file("server");
    std::unique_ptr<testsupport::KexholdLite> server;
    ustring session;
    Registry registry;
    ConnectionManager connections;
    ProgressCache progress;
    FilterDB filter_db;
    std::shared_ptr<FileEventDB> event_db = std::make_shared<FileEventDB>();
    std::string why; // empty when the set-up is whole

    Setup() {
        if (!writeShare()) {
            why = "cannot write the share";
            return;
        }
        const std::string local = scratch.file("local");
        const std::string config = scratch.file("config");
        if (::mkdir(local.c_str(), 0700) != 0 || ::mkdir(config.c_str(), 0700) != 0 ||
            ::mkdir((config + "/db").c_str(), 0700) != 0 ||
            FileStatusDB::initialize(scratch.file("file-status.sqlite")) != 0 ||
            event_db->initialize(config + "/db/event.sqlite") != 0 ||
            filter_db.initialize(scratch.file("filter.sqlite")) != 0) {
            why = "cannot create the client's databases";
            return;
        }
        try {
            server = std::make_unique<testsupport::KexholdLite>(
                server_root, std::vector<std::string>{"--account", "alice:pw-a", "--share",
                                                      "1:docs", "--grant", "1:alice:read-only"});
        } catch (const std::exception& e) {
            why = e.what();
            return;
        }
        Channel ch(Channel::kDefaultCapacity);
        PObject reply;
        if (ProtoConnect(ch, "127.0.0.1", server->port()) != 0 ||
            ProtoAuth2(ch, "alice", "pw-a", "bench", kViewId, session, reply) != 0 ||
            session.empty()) {
            why = "cannot log in to the stand-in";
            return;
        }
        ConnectionInfo info;
        info.conn_id = kConnection;
        info.server_ip = "127.0.0.1";
        info.server_port = server->port();
        info.server_name = "127.0.0.1";
        info.session = session;
        info.use_ssl = false;
        if (connections.add(info, nullptr, nullptr) != 0) {
            why = "cannot add the connection";
            return;
        }
        Registry::Entry e;
        e.sess_id = kSession;
        e.conn_id = kConnection;
        e.view_id = kViewId;
        e.recursive = true;
        e.local_path = local;
        e.remote_path = "/";
        e.config_path = config;
        e.event_db = event_db;
        registry.Set(e);
    }
    ~Setup() {
        server.reset();
        filter_db.destroy();
        event_db->destroy();
        FileStatusDB::destroy();
    }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    bool writeShare() const {
        const std::string share = server_root + "/shares/docs";
        std::error_code ec;
        std::filesystem::create_directories(share, ec);
        if (ec) {
            return false;
        }
        for (int d = 0; d < kFolders; ++d) {
            const std::string folder = share + "/folder" + std::to_string(d);
            if (::mkdir(folder.c_str(), 0700) != 0) {
                return false;
            }
            for (int f = 0; f < kFilesPerFolder; ++f) {
                const std::string path = folder + "/file" + std::to_string(f) + ".dat";
                const std::string content = "content " + std::to_string(d * kFilesPerFolder + f);
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0) {
                    return false;
                }
                const bool written = ::write(fd, content.data(), content.size()) ==
                                     static_cast<ssize_t>(content.size());
                if (::close(fd) != 0 || !written) {
                    return false;
                }
            }
        }
        return true;
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// A stand-in for idle workers: takes every event the manager hands out and finishes it.
class Drain {
public:
    explicit Drain(EventManager& manager) : m_manager(manager), m_thread([this] { run(); }) {}
    ~Drain() {
        m_stop = true;
        m_thread.join();
    }
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;

    uint64_t taken() const { return m_taken.load(); }

private:
    void run() {
        Task self(nullptr, nullptr);
        Event e;
        Event newer;
        while (!m_stop.load()) {
            if (m_manager.PullEvent(&self, e) != 0) {
                // As an idle worker does, though far sooner than its second.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            m_taken.fetch_add(1);
            while (m_manager.DoneEvent(&self, newer) != 0) {
                m_taken.fetch_add(1);
            }
        }
    }

    EventManager& m_manager;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_taken{0};
    std::thread m_thread;
};

// One pull of the whole share: a fresh queue and a drain, the session back at sync id 0.
struct Round {
    EventManager manager{setup().registry};
    std::unique_ptr<Drain> drain;

    explicit Round(bool marks) { manager.SetFileStatusEnabled(marks); }
    bool begin() {
        drain = std::make_unique<Drain>(manager);
        return setup().event_db->setSyncId(0) == 0;
    }
    bool drained() { return manager.GetAllPendingEventCount(kSession) == 0; }
};

using Clock = std::chrono::steady_clock;

double cpuSeconds() {
    timespec ts{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) {
        std::abort(); // every Linux thread has this clock
    }
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The time of the pull exchanges of one case: wall clock, and this thread's processor time
// in them (the client's own part: request out, reply decoded; the rest is the stand-in's).
struct ExchangeTime {
    double wall = 0;
    double cpu = 0;
    template <typename F>
    auto time(F&& exchange) {
        const auto t0 = Clock::now();
        const double c0 = cpuSeconds();
        auto rc = exchange();
        cpu += cpuSeconds() - c0;
        wall += std::chrono::duration<double>(Clock::now() - t0).count();
        return rc;
    }
};

// items/s: records queued per second of the whole pull. Per run: exchange_ms (the pull
// exchanges), client_ms (this thread's processor time in them), queue/s (records per second of
// the time outside the exchanges: hand-over, queue, the wait for the drain) and records (what
// the drain took).
void report(benchmark::State& state, const ExchangeTime& exchanges, double whole,
            uint64_t records) {
    const double runs = static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(kRecords) * state.iterations());
    state.counters["exchange_ms"] = 1e3 * exchanges.wall / runs;
    state.counters["client_ms"] = 1e3 * exchanges.cpu / runs;
    state.counters["queue/s"] = static_cast<double>(kRecords) * runs / (whole - exchanges.wall);
    state.counters["records"] = static_cast<double>(records);
}

// The syncer's visits, one by one as its loop makes them (the session chosen, its readiness,
// the pull, the reply taken in, the policy for the result), the exchange timed on its own; it
// ends with the visit that finds the session up to date.
void BM_Pull(benchmark::State& state) {
    Setup& s = setup();
    if (!s.why.empty()) {
        state.SkipWithError(s.why.c_str());
        return;
    }
    EventPuller::Services services;
    services.registry = &s.registry;
    services.connections = &s.connections;
    services.progress = &s.progress;
    services.filter_db = &s.filter_db;
    services.report = [](EventPuller::ErrorType, uint64_t, uint64_t, int) {};
    services.poll_wait = EventPuller::Millis(1);
    services.pause_wait = EventPuller::Millis(1);
    const int most_visits = 2 * static_cast<int>(kRecords / 10000 + 1);
    ExchangeTime exchanges;
    double whole = 0;
    uint64_t records = 0;
    std::unique_ptr<Round> round;
    std::unique_ptr<Syncer> syncer;
    for (auto _ : state) {
        state.PauseTiming();
        syncer.reset();
        round = std::make_unique<Round>(state.range(0) != 0);
        if (!round->begin()) {
            state.SkipWithError("cannot set the sync id back to 0");
            return;
        }
        services.events = &round->manager;
        syncer = std::make_unique<Syncer>(nullptr, services);
        // Driven on this thread: the wait for the workers looks at the state.
        syncer->SetState(Task::RUN);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        bool uptodate = false;
        for (int visit = 0; !uptodate; ++visit) {
            if (visit == most_visits || syncer->UpdateContext() != 0 ||
                !syncer->IsSessionReady()) {
                state.SkipWithError("no session ready to pull");
                return;
            }
            PObject reply;
            int rc = exchanges.time([&] { return syncer->PullEventFromServer(reply); });
            if (rc == 0) {
                uptodate = reply["next_sync_id"].asUInt64() == syncer->context.sync_id;
                rc = syncer->ProcessEvents(reply);
            }
            const Registry::Entry& e = syncer->context.entry;
            if (syncer->HandleError(rc, e.conn_id, e.sess_id) != EventPuller::ACTION_DONE) {
                state.SkipWithError("a visit failed");
                return;
            }
        }
        whole += std::chrono::duration<double>(Clock::now() - t0).count();
        state.PauseTiming();
        records = round->drain->taken();
        uint64_t stored = 0;
        if (s.event_db->getSyncId(stored) != 0 || stored < kRecords || records != kRecords) {
            state.SkipWithError("the pull did not queue the whole share");
            return;
        }
        state.ResumeTiming();
    }
    report(state, exchanges, whole, records);
}
BENCHMARK(BM_Pull)
    ->ArgName("marks")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_Pull_Baseline(benchmark::State& state) {
    Setup& s = setup();
    if (!s.why.empty()) {
        state.SkipWithError(s.why.c_str());
        return;
    }
    Channel ch(Channel::kDefaultCapacity);
    if (ProtoConnect(ch, "127.0.0.1", s.server->port()) != 0) {
        state.SkipWithError("cannot connect to the stand-in");
        return;
    }
    Registry::Entry entry;
    if (s.registry.Find(kSession, entry) != 1) {
        state.SkipWithError("no session");
        return;
    }
    // No event database: the generator decodes and pushes without looking a record up.
    entry.event_db.reset();
    ExchangeTime exchanges;
    double whole = 0;
    uint64_t records = 0;
    std::unique_ptr<Round> round;
    for (auto _ : state) {
        state.PauseTiming();
        round = std::make_unique<Round>(state.range(0) != 0);
        if (!round->begin()) {
            state.SkipWithError("cannot set the sync id back to 0");
            return;
        }
        state.ResumeTiming();
        const auto t0 = Clock::now();
        for (uint64_t base = 0;;) {
            PObject request;
            InitRequest(request, "pull_event");
            request["sync_id"] = base;
            request["session"] = s.session;
            request["path"] = "/";
            request["view_id"] = kViewId;
            request["recursive"] = true;
            PObject reply;
            if (exchanges.time([&] { return RunProtocol(ch, SCMD_EVT_PULL, request, reply); }) !=
                    0 ||
                reply.hasMember("error")) {
                state.SkipWithError("pull_event failed");
                return;
            }
            const uint64_t next = reply["next_sync_id"].asUInt64();
            if (next == base) {
                break;
            }
            for (const PObject& record : reply["event_list"].asArray()) {
                (void)PushEvent(entry, record, &round->manager);
            }
            base = next;
        }
        while (!round->drained()) {
            std::this_thread::yield();
        }
        whole += std::chrono::duration<double>(Clock::now() - t0).count();
        state.PauseTiming();
        records = round->drain->taken();
        if (records != kRecords) {
            state.SkipWithError("the pull did not queue the whole share");
            return;
        }
        round.reset();
        state.ResumeTiming();
    }
    report(state, exchanges, whole, records);
}
BENCHMARK(BM_Pull_Baseline)
    ->ArgName("marks")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    return benchsupport::RunWithStandIn(argc, argv);
}
