// Every local and server change passes through the event queue, so it must keep up with a
// burst of changes and stay small while many paths wait. One million events over 100,000
// paths (100 folders of 1,000 files, local and server changes mixed, so most pushes merge)
// are pushed through the event manager, then every queued path is pulled and finished; beside
// it (the _Baseline case) the same pushes as inserts into a hash map of events keyed by path,
// then every entry erased.
// Counters: events/s (pushes per second of the whole run, pulls included) and bytes per
// queued path at the peak (heap in use after the pushes, less the heap before them).
#include "daemon/registry.h"
#include "daemon/task.h"
#include "events/event.h"
#include "detect/event_manager.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kEvents = 1000000;
constexpr size_t kFolders = 100;
constexpr size_t kFilesPerFolder = 1000;
constexpr size_t kPaths = kFolders * kFilesPerFolder;

struct Workload {
    std::vector<Event> events;
};

const Workload& workload() {
    static const Workload w = [] {
        Workload out;
        std::vector<std::string> paths;
        paths.reserve(kPaths);
        for (size_t d = 0; d < kFolders; ++d) {
            for (size_t f = 0; f < kFilesPerFolder; ++f) {
                paths.push_back("/folder" + std::to_string(d) + "/file" + std::to_string(f) +
                                ".dat");
            }
        }
        std::mt19937_64 rng(42);
        out.events.reserve(kEvents);
        for (size_t i = 0; i < kEvents; ++i) {
            // Every path gets at least one event; the rest land anywhere.
            const std::string& path = i < kPaths ? paths[i] : paths[rng() % kPaths];
            Event e;
            const bool server = rng() % 2 == 0;
            e.m_type = server ? Event::EV_CREATE : Event::EV_MODIFY;
            e.m_mode = server ? Event::F_SERVER : 0u;
            e.m_sync_id = server ? i + 1 : 0;
            e.m_max_id = e.m_sync_id;
            e.m_data_size = rng() % 100000;
            e.m_time = 1700000000u + static_cast<uint32_t>(i);
            e.m_data_hash = "0123456789abcdef0123456789abcdef";
            e.m_path = path;
            e.m_sess_id = 1;
            out.events.push_back(std::move(e));
        }
        return out;
    }();
    return w;
}

size_t heapInUse() {
    return mallinfo2().uordblks;
}

void BM_EventQueue(benchmark::State& state) {
    const Workload& w = workload();
    Registry registry;
    Registry::Entry session;
    session.sess_id = 1;
    session.local_path = "/home/user/Sync";
    registry.Set(session);
    Task worker(nullptr, nullptr);
    double bytes_per_path = 0;
    for (auto _ : state) {
        EventManager manager(registry);
        manager.SetFileStatusEnabled(false); // the queue alone: no database, no icons
        const size_t before = heapInUse();
        for (const Event& e : w.events) {
            if (e.isServerEvent()) {
                manager.PushServerEvent(e);
            } else {
                manager.PushLocalEvent(e);
            }
        }
        const size_t queued = manager.GetAllPendingEventCount(1);
        bytes_per_path = static_cast<double>(heapInUse() - before) / static_cast<double>(queued);
        size_t pulled = 0;
        Event e;
        Event newer;
        while (manager.PullEvent(&worker, e) == 0) {
            ++pulled;
            if (manager.DoneEvent(&worker, newer) != 0) {
                state.SkipWithError("a finished event came back");
                return;
            }
        }
        if (queued != kPaths || pulled != kPaths || manager.GetAllPendingEventCount(1) != 0) {
            state.SkipWithError("the queue did not hold one event per path");
            return;
        }
    }
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(kEvents) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["bytes/path"] = bytes_per_path;
}
BENCHMARK(BM_EventQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EventQueue_Baseline(benchmark::State& state) {
    const Workload& w = workload();
    double bytes_per_path = 0;
    for (auto _ : state) {
        std::unordered_map<std::string, Event> queue;
        const size_t before = heapInUse();
        for (const Event& e : w.events) {
            queue[e.m_path.str()] = e;
        }
        bytes_per_path =
            static_cast<double>(heapInUse() - before) / static_cast<double>(queue.size());
        size_t pulled = 0;
        for (auto it = queue.begin(); it != queue.end();) {
            benchmark::DoNotOptimize(it->second.m_sync_id);
            it = queue.erase(it);
            ++pulled;
        }
        if (pulled != kPaths) {
            state.SkipWithError("the map did not hold one event per path");
            return;
        }
    }
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(kEvents) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["bytes/path"] = bytes_per_path;
}
BENCHMARK(BM_EventQueue_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
