// Every local change is tested against the session's exclusion rules before anything syncs, so
// the rule test must keep up with the change stream. One million paths against a rule file of
// 200 rules (names, extensions, name prefixes, path prefixes and a size limit), beside a plain
// hash-set lookup of the same names (the _Baseline case).
#include "core/black_list.h"
#include "core/rule_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

constexpr size_t kPaths = 1000000;

// prefix, the number in decimal, suffix.
std::string num(const char* prefix, unsigned long value, const char* suffix = "") {
    std::string s(prefix);
    s += std::to_string(value);
    s += suffix;
    return s;
}

// The three vectors run in parallel: entry i of each describes the same generated file, so they
// must grow together. The rules serve only the filter case, and the name set only the baseline.
struct Workload {
    std::vector<ustring> paths;
    std::vector<std::string> names; // last component of each path
    std::vector<uint64_t> sizes;
    BlackList2 rules;
    std::unordered_set<std::string> name_set;
};

// 200 rules, written to a rule file and loaded back as the daemon does.
void loadRules(BlackList2& list) {
    Filter f;
    if (filter_init(&f) != 0) {
        std::abort();
    }
    f.Version.major = 1;
    int count = 0;
    // Each successful insert adds one to the count, which the total below is checked against; a
    // failed insert aborts, since a shorter rule list would change what is measured.
    auto add = [&](value_type_string_set& set, const std::string& text) {
        if (vt_string_set_insert(&set, text.c_str()) != 0) {
            std::abort();
        }
        ++count;
    };
    for (int i = 0; i < 40; ++i) {
        add(f.Common.black_name, num("name", i, ".dat"));
    }
    // The generator below makes names ending in .dat, .doc or .x with a number, so these .bin
    // names never occur among the tested paths, nor do the s extensions further down.
    for (int i = 0; i < 20; ++i) {
        add(f.File.black_name, num("file", i, ".bin"));
    }
    for (int i = 0; i < 50; ++i) {
        add(f.File.black_ext, num("x", i));
    }
    for (int i = 0; i < 20; ++i) {
        add(f.File.black_ext_selective_sync, num("s", i));
    }
    for (int i = 0; i < 20; ++i) {
        add(f.Common.black_prefix, num("~tmp", i));
    }
    for (int i = 0; i < 10; ++i) {
        add(f.Directory.black_prefix, num("cache", i));
    }
    for (int i = 0; i < 20; ++i) {
        add(f.Common.black_dir_prefix, num("/Photos/album", i));
    }
    for (int i = 0; i < 17; ++i) {
        add(f.Common.black_path_prefix_selective_sync, num("/Work/project", i));
    }
    if (vt_string_assign(&f.Common.black_char, ":*?") != 0) {
        std::abort();
    }
    f.File.max_size = 1ULL << 32;
    f.File.max_size_selective_sync = 1ULL << 30;
    // The character set and the two size limits count as one rule each: 40 + 20 + 50 + 20 + 20 +
    // 10 + 20 + 17 gives 197, and these three make 200. Changing a loop bound without rebalancing
    // the others aborts the run.
    count += 3;
    if (count != 200) {
        std::abort();
    }
    // mkstemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/orvanta-filter-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        std::abort();
    }
    ::close(fd);
    // The write has to succeed before the load is tried, and the file may be removed only once the
    // load has returned.
    if (filter_write(&f, path) != 0 || list.Load(path) != 0) {
        std::abort();
    }
    ::unlink(path);
    filter_destroy(&f);
}

Workload& workload() {
    // Built on the first call and kept until the process ends, so both cases measure the same
    // data. They call this ahead of their timed loops, which keeps the building out of the
    // results.
    static Workload* w = [] {
        auto* w = new Workload;
        loadRules(w->rules);
        // The fixed seed gives the same paths on every run. Adding, removing or reordering a draw
        // changes all the data after it, and results no longer compare with earlier ones.
        std::mt19937 rng(7);
        const char* tops[] = {"/Documents", "/Photos", "/Work", "/Music", "/src"};
        w->paths.reserve(kPaths);
        w->names.reserve(kPaths);
        w->sizes.reserve(kPaths);
        for (size_t i = 0; i < kPaths; ++i) {
            std::string p = tops[rng() % 5];
            const int depth = 1 + static_cast<int>(rng() % 4);
            for (int d = 0; d < depth; ++d) {
                // Half of the folders are plain /dir ones. Album numbers run from 0 to 39 while
                // the rules list only 0 to 19, and only directly under /Photos.
                switch (rng() % 6) {
                case 0:
                    p += num("/album", rng() % 40);
                    break;
                case 1:
                    p += num("/project", rng() % 40);
                    break;
                case 2:
                    p += num("/cache", rng() % 20);
                    break;
                default:
                    p += num("/dir", rng() % 100);
                    break;
                }
            }
            std::string name;
            // About one name in eight is name0.dat to name79.dat, of which the rules list the
            // first 40. Six in eight end in .x0 to .x99, of which the rules list the extensions x0
            // to x49.
            switch (rng() % 8) {
            case 0:
                name = num("name", rng() % 80, ".dat");
                break;
            case 1:
                name = num("~tmp", rng() % 40, ".doc");
                break;
            default:
                name = num("file", rng() % 100000, ".x");
                name += std::to_string(rng() % 100);
                break;
            }
            p += '/';
            p += name;
            w->paths.emplace_back(p);
            w->names.push_back(name);
            // Mostly ordinary files; one in a thousand above both size limits.
            w->sizes.push_back(rng() % 1000 == 0 ? (1ULL << 33) : rng() % (1ULL << 20));
        }
        // The baseline's set holds as many names as the rule file has rules.
        for (int i = 0; i < 200; ++i) {
            // These reach name199.dat, so every generated .dat name is found, and about one
            // baseline lookup in eight hits.
            w->name_set.insert(num("name", i, ".dat"));
        }
        return w;
    }();
    return *w;
}

void BM_FilterPaths(benchmark::State& state) {
    Workload& w = workload();
    int64_t excluded = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < w.paths.size(); ++i) {
            // The whole condition adds 0 or 1. The size is tested only when the path test returned
            // zero, so an excluded path costs one call and a kept one costs two.
            excluded +=
                w.rules.TestFilePath(w.paths[i]) != 0 || w.rules.TestFileSize(w.sizes[i]) != 0;
        }
        benchmark::DoNotOptimize(excluded);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.paths.size()));
    // The count runs on across iterations, hence the division by iterations times paths: 600,000
    // exclusions in each of two passes would give 1,200,000 / 2,000,000 = 0.6.
    state.counters["excluded_share"] =
        static_cast<double>(excluded) / static_cast<double>(state.iterations() * w.paths.size());
}
BENCHMARK(BM_FilterPaths)->Unit(benchmark::kMillisecond);

// One exact lookup of the last component per file, with no look at its folders or size.
void BM_FilterPaths_Baseline(benchmark::State& state) {
    Workload& w = workload();
    int64_t excluded = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < w.names.size(); ++i) {
            excluded += w.name_set.count(w.names[i]) != 0;
        }
        benchmark::DoNotOptimize(excluded);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.names.size()));
}
BENCHMARK(BM_FilterPaths_Baseline)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
