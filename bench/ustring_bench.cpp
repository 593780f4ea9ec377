// ustring is the key of every ordered map of paths, so its compare must keep up with
// std::string's. Each case runs beside the same work on std::string (the _Baseline case).
#include "core/ustring.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The fixed seed makes the same list on each run, so both string types work on equal data. The
// paths share at least the 23 characters of "/Documents/projects/dir", so a compare has to walk
// that far before it can find a difference.
std::vector<std::string> makePaths(size_t n) {
    std::mt19937 rng(42);
    std::vector<std::string> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        std::string p = "/Documents/projects";
        const int depth = 1 + static_cast<int>(rng() % 4);
        for (int d = 0; d < depth; ++d) {
            p += "/dir" + std::to_string(rng() % 50);
        }
        p += "/file-" + std::to_string(rng()) + ".txt";
        out.push_back(std::move(p));
    }
    return out;
}

// Built once, on the first call. Both templates call it ahead of their timed loop, so the building
// is not measured.
const std::vector<std::string>& paths() {
    static const std::vector<std::string> p = makePaths(100000);
    return p;
}

template <typename Str> void sortPaths(benchmark::State& state) {
    const std::vector<Str> source(paths().begin(), paths().end());
    for (auto _ : state) {
        // The copy is made off the clock. Each pass needs it, because sorting in place would hand
        // the next pass a list already in order.
        state.PauseTiming();
        std::vector<Str> v = source;
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

// The map drops duplicate paths but keys keeps them, so each lookup hits and found ends at 100000.
// The keys stay in the order they were made, not sorted, so neighbouring lookups land in different
// parts of the tree.
template <typename Str> void mapLookup(benchmark::State& state) {
    std::map<Str, int> m;
    for (const std::string& p : paths()) {
        m.emplace(Str(p), 1);
    }
    const std::vector<Str> keys(paths().begin(), paths().end());
    for (auto _ : state) {
        int64_t found = 0;
        for (const Str& k : keys) {
            found += static_cast<int64_t>(m.count(k));
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void BM_SortPaths(benchmark::State& s) { sortPaths<ustring>(s); }
void BM_SortPaths_Baseline(benchmark::State& s) { sortPaths<std::string>(s); }
void BM_MapLookup(benchmark::State& s) { mapLookup<ustring>(s); }
void BM_MapLookup_Baseline(benchmark::State& s) { mapLookup<std::string>(s); }

BENCHMARK(BM_SortPaths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortPaths_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapLookup_Baseline)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
