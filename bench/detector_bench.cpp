// Local changes must be queued promptly and completely even in bursts. Two cases on a real
// watched tree (a private folder in ORVANTA_BENCH_DIR, TMPDIR or /var/tmp):
//   BM_DetectorQueue: 100,000 files written and closed in 1,000 folders of a watched session
//     folder; the time from the last close until every file's event is queued in the event
//     manager (manual time). Counters: lost (files with no event; a queue overflow turns them
//     into a rescan instead), watch_add_s (adding the 1,000-folder tree).
//     BM_DetectorQueue_Baseline: `find` stats the same 100,000 files, in the same run.
//   BM_DetectorAddWatches: AddWatch on a tree of 100,000 folders (100 x 1,000); its baseline
//     is `find` listing the same folders. Needs fs.inotify.max_user_watches above 100,000.
// Goals: no event lost, everything queued within 1 s of the last close, 100,000 folders
// watched in under 2 s.
#include "daemon/registry.h"
#include "daemon/settings.h"
#include "detect/detector.h"
#include "detect/event_manager.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Their product, 100,000, is the number of events the queue case waits for. Its baseline builds
// the same tree, so both cases work on equal files.
constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

// An environment variable that is set but empty counts as unset. mkdtemp fills in the X's inside
// pattern itself, so pattern is the finished path; an empty result means the folder could not be
// made.
std::string scratch(const char* tag) {
    const char* base = std::getenv("ORVANTA_BENCH_DIR");
    if (!base || !*base) base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/var/tmp") + "/" + tag + "-XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// Declared first in each loop pass, so it is destroyed last: the tree goes only after the detector
// and event manager objects are gone.
struct Scratch {
    std::string dir;
    explicit Scratch(const char* tag) : dir(scratch(tag)) {}
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

// Seconds for the whole command, shell start included, or -1 when it exits with anything but 0.
// The shell parses args as given, so quoting is up to the one who passes it.
double runFind(const std::string& args) {
    const auto t0 = Clock::now();
    const int rc = std::system(("find " + args + " > /dev/null").c_str());
    const auto t1 = Clock::now();
    return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1.0;
}

// Makes top * (1 + below) folders under root, which must exist. With 1000 and 0 that is 1,000 flat
// folders; with 100 and 1000 it is 100 + 100,000 = 100,100.
void makeFolders(const std::string& root, int top, int below) {
    for (int i = 0; i < top; ++i) {
        const std::string d = root + "/d" + std::to_string(i);
        ::mkdir(d.c_str(), 0700);
        for (int j = 0; j < below; ++j) ::mkdir((d + "/e" + std::to_string(j)).c_str(), 0700);
    }
}

// Needs the d0 to d999 folders to be there already. A file that cannot be opened is skipped,
// though the queue case still counts it among those it expects.
void writeFiles(const std::string& root) {
    for (int d = 0; d < kFolders; ++d) {
        const std::string folder = root + "/d" + std::to_string(d) + "/";
        for (int f = 0; f < kFilesPerFolder; ++f) {
            const int fd = ::open((folder + "f" + std::to_string(f)).c_str(),
                                  O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) {
                (void)!::write(fd, "x", 1);
                ::close(fd);
            }
        }
    }
}

// Events may be queued while the files are still being written, so the reported time is only the
// backlog left after the last close.
void BM_DetectorQueue(benchmark::State& state) {
    for (auto _ : state) {
        Scratch s("detector");
        if (s.dir.empty()) {
            state.SkipWithError("no scratch folder");
            return;
        }
        const std::string root = s.dir + "/sync";
        ::mkdir(root.c_str(), 0700);
        // Made before the watch is added, so the making of the folders happens outside the watched
        // period.
        makeFolders(root, kFolders, 0);
        Registry reg;
        Registry::Entry e;
        // The same id is passed to AddWatch and to the pending count below; the three must agree.
        e.sess_id = 1;
        e.local_path = root;
        reg.Set(e);
        EventManager mgr(reg);
        mgr.SetFileStatusEnabled(false);
        Settings settings;
        Detector det(nullptr, mgr, settings);
        if (det.Run() != 0) {
            state.SkipWithError("detector did not start");
            return;
        }
        const auto a0 = Clock::now();
        if (det.AddWatch(root, 1) < 0) {
            state.SkipWithError("AddWatch failed");
            return;
        }
        const double add_s = std::chrono::duration<double>(Clock::now() - a0).count();
        writeFiles(root);
        const auto last_close = Clock::now();
        const size_t want = static_cast<size_t>(kFolders) * kFilesPerFolder;
        // Bounds the wait: if events are missing, the loop ends after 60 s and the shortfall is
        // reported instead of hanging.
        const auto deadline = last_close + std::chrono::seconds(60);
        // Polling sleeps 1 ms a turn, so the result can run over by about that much, little
        // against a goal of 1 s.
        while (mgr.GetAllPendingEventCount(1) < want && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto done = Clock::now();
        const size_t queued = mgr.GetAllPendingEventCount(1);
        state.SetIterationTime(std::chrono::duration<double>(done - last_close).count());
        // The comparison keeps the unsigned subtraction from wrapping when more than want are
        // queued. With 99,990 queued, lost is 10.
        state.counters["lost"] = static_cast<double>(queued >= want ? 0 : want - queued);
        state.counters["watch_add_s"] = add_s;
        det.stopAndJoin();
    }
}

void BM_DetectorQueue_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        Scratch s("detector");
        const std::string root = s.dir + "/sync";
        ::mkdir(root.c_str(), 0700);
        makeFolders(root, kFolders, 0);
        writeFiles(root);
        // Printing the size makes find stat each file rather than just read the folder entries.
        // Building the tree is not timed.
        const double t = runFind(root + " -type f -printf '%s\\n'");
        if (t < 0) {
            state.SkipWithError("find failed");
            return;
        }
        state.SetIterationTime(t);
    }
}

void BM_DetectorAddWatches(benchmark::State& state) {
    long max_watches = 0;
    std::ifstream("/proc/sys/fs/inotify/max_user_watches") >> max_watches;
    // inotify watches single folders, so this tree takes 100,100 plus the root. The bound leaves
    // some 900 spare, as the limit is shared by all of the user's processes. An unreadable limit
    // stays 0 and skips the case too.
    if (max_watches <= 101000) {
        state.SkipWithError("fs.inotify.max_user_watches is below 100,000");
        return;
    }
    for (auto _ : state) {
        Scratch s("watches");
        const std::string root = s.dir + "/sync";
        ::mkdir(root.c_str(), 0700);
        makeFolders(root, 100, 1000);
        Registry reg;
        EventManager mgr(reg);
        Settings settings;
        Detector det(nullptr, mgr, settings);
        if (det.Run() != 0) {
            state.SkipWithError("detector did not start");
            return;
        }
        const auto t0 = Clock::now();
        const int wd = det.AddWatch(root, 1);
        // Covers the AddWatch call alone; making the tree and starting the detector come before
        // t0.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        if (wd < 0) {
            state.SkipWithError("AddWatch failed");
            return;
        }
        det.stopAndJoin();
    }
}

void BM_DetectorAddWatches_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        Scratch s("watches");
        const std::string root = s.dir + "/sync";
        ::mkdir(root.c_str(), 0700);
        makeFolders(root, 100, 1000);
        const double t = runFind(root + " -type d");
        if (t < 0) {
            state.SkipWithError("find failed");
            return;
        }
        state.SetIterationTime(t);
    }
}

} // namespace

// With manual time each pass must call SetIterationTime itself. One iteration is fixed because
// every pass builds and removes a whole tree.
BENCHMARK(BM_DetectorQueue)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectorQueue_Baseline)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectorAddWatches)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectorAddWatches_Baseline)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
