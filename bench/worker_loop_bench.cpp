// Every change passes through a worker's loop (take, load the session and the path's record,
// dispatch, finish with its status mark), so the loop must not be what holds a burst of changes
// back. 100,000 events over 10,000 paths are queued, then two workers with actions that do
// nothing drain the queue; beside it (the _Baseline case) two plain threads pull and finish the
// same pushes straight from the event manager, without the worker's loading and bookkeeping.
// Both use a real event database and a real file status database in a scratch folder.
// Counters: events/s (queued events per second of the whole run, pushes included, until the
// queue is empty) and actions (events the workers took after the queue merged them).
#include "daemon/connection_manager.h"
#include "daemon/registry.h"
#include "daemon/task.h"
#include "events/event.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "detect/file_status_db.h"
#include "detect/filter_db.h"
#include "sync/resume_trans_mgr.h"
#include "sync/worker.h"
#include "sync/worker_actions.h"

#include "bench_scratch.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kEvents = 100000;
constexpr size_t kPaths = 10000;
constexpr size_t kFolders = 100;
constexpr uint64_t kSession = 1;
constexpr uint64_t kConnection = 5;
constexpr bool kMarks = true;

std::vector<Event> makeEvents() {
    std::vector<std::string> paths;
    paths.reserve(kPaths);
    for (size_t i = 0; i < kPaths; ++i) {
        paths.push_back("/folder" + std::to_string(i % kFolders) + "/file" + std::to_string(i) +
                        ".dat");
    }
    std::mt19937_64 rng(7);
    std::vector<Event> out;
    out.reserve(kEvents);
    for (size_t i = 0; i < kEvents; ++i) {
        Event e;
        const bool server = rng() % 2 == 0;
        e.m_type = server ? Event::EV_CREATE : Event::EV_MODIFY;
        e.m_mode = server ? Event::F_SERVER : 0u;
        e.m_sync_id = server ? i + 1 : 0;
        e.m_max_id = e.m_sync_id;
        e.m_path = i < kPaths ? paths[i] : paths[rng() % kPaths];
        e.m_sess_id = kSession;
        out.push_back(std::move(e));
    }
    return out;
}

const std::vector<Event>& events() {
    static const std::vector<Event> e = makeEvents();
    return e;
}

// Actions that count and do nothing else.
class NoActions final : public WorkerActions {
public:
    std::atomic<uint64_t> runs{0};
    int Rescan(Worker&) override { return count(); }
    int Expand(Worker&) override { return count(); }
    int ExpandDeleteEvent(Worker&) override { return count(); }
    int RemoveLocal(Worker&) override { return count(); }
    int DownloadRemote(Worker&) override { return count(); }
    int RemoveRemote(Worker&) override { return count(); }
    int UploadLocal(Worker&) override { return count(); }
    void CreateDirSelfEvent(Worker&) override {}

private:
    int count() {
        runs.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
};

// One session with its databases in a scratch folder.
struct Setup {
    BenchScratch scratch{"worker-loop-bench"};
    Registry registry;
    ConnectionManager connections;
    ResumeTransMgr resume;
    FilterDB filter_db;
    std::shared_ptr<FileEventDB> event_db = std::make_shared<FileEventDB>();
    bool ok = true;

    Setup() {
        const std::string root = scratch.file("root");
        const std::string config = scratch.file("config");
        ok = ::mkdir(root.c_str(), 0755) == 0 && ::mkdir(config.c_str(), 0700) == 0 &&
             ::mkdir((config + "/db").c_str(), 0700) == 0 &&
             FileStatusDB::initialize(scratch.file("file-status.sqlite")) == 0 &&
             event_db->initialize(config + "/db/event.sqlite") == 0 &&
             filter_db.initialize(scratch.file("filter.sqlite")) == 0;
        ConnectionInfo info;
        info.conn_id = kConnection;
        ok = ok && connections.add(info, nullptr, nullptr) == 0;
        Registry::Entry e;
        e.sess_id = kSession;
        e.conn_id = kConnection;
        e.local_path = root;
        e.config_path = config;
        e.recursive = true;
        e.event_db = event_db;
        registry.Set(e);
    }
    ~Setup() {
        filter_db.destroy();
        event_db->destroy();
        FileStatusDB::destroy();
    }
};

void pushAll(EventManager& manager) {
    for (const Event& e : events()) {
        if (e.isServerEvent()) {
            manager.PushServerEvent(e);
        } else {
            manager.PushLocalEvent(e);
        }
    }
}

void waitDrained(EventManager& manager) {
    while (manager.GetAllPendingEventCount(kSession) != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void BM_WorkerLoop(benchmark::State& state) {
    Setup setup;
    if (!setup.ok) {
        state.SkipWithError("cannot set up the session");
        return;
    }
    uint64_t runs = 0;
    for (auto _ : state) {
        EventManager manager(setup.registry);
        manager.SetFileStatusEnabled(kMarks);
        NoActions actions;
        Worker::Services s;
        s.events = &manager;
        s.registry = &setup.registry;
        s.connections = &setup.connections;
        s.resume = &setup.resume;
        s.filter_db = &setup.filter_db;
        s.actions = &actions;
        pushAll(manager);
        {
            Worker a(nullptr, nullptr, s);
            Worker b(nullptr, nullptr, s);
            if (a.Run() != 0 || b.Run() != 0) {
                state.SkipWithError("cannot start the workers");
                return;
            }
            waitDrained(manager);
            a.stopAndJoin();
            b.stopAndJoin();
        }
        runs = actions.runs.load();
        if (runs < kPaths) {
            state.SkipWithError("fewer actions than paths");
            return;
        }
    }
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(kEvents) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["actions"] = static_cast<double>(runs);
}
BENCHMARK(BM_WorkerLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_WorkerLoop_Baseline(benchmark::State& state) {
    Setup setup;
    if (!setup.ok) {
        state.SkipWithError("cannot set up the session");
        return;
    }
    for (auto _ : state) {
        EventManager manager(setup.registry);
        manager.SetFileStatusEnabled(kMarks);
        std::atomic<bool> stop{false};
        auto drain = [&] {
            Task self(nullptr, nullptr);
            Event e;
            Event newer;
            while (!stop.load()) {
                if (manager.PullEvent(&self, e) != 0) {
                    std::this_thread::yield();
                    continue;
                }
                while (manager.DoneEvent(&self, newer) != 0) {
                }
            }
        };
        pushAll(manager);
        std::thread a(drain);
        std::thread b(drain);
        waitDrained(manager);
        stop = true;
        a.join();
        b.join();
    }
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(kEvents) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WorkerLoop_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
