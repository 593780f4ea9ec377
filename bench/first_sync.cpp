// First sync of many small files, end to end: a new session on a full folder against an empty
// share, timed from "resume" until the stand-in's share holds every file, then until a second
// daemon's empty folder holds them all; and the reverse direction, a full share into an empty
// folder. Beside it, in the same run, `cp -r` of the tree and `find` over it as baselines.
// Then large files (large_file_run.h): one file of each size folder to folder, 1% of the
// largest rewritten in place, and the daemons' CPU while idle afterwards.
//   first_sync [--files N] [--folders M] [--size BYTES] [--workers 2,4,8] [--repetitions R]
//              [--reverse-only] [--sizes 1,16,64,256] [--idle SECONDS] [--small-only]
//              [--large-only] [--pull-wait SECONDS]
// --pull-wait makes the stand-in hold a pull that finds nothing new until the share changes or
// that many seconds pass; the default 0 answers every pull at once, as the server does.
// Each line gives files per second and, for the daemons, CPU milliseconds per file and peak RSS
// (VmHWM); the stand-in's CPU is printed too, so that a slow stand-in cannot hide behind the
// client's figure. Workers are worker threads: worker_count in client.conf is one more.
// ORVANTA_SYNCD_BIN and ORVANTA_KEXHOLD_BIN run another build's daemon and stand-in.
#include "bench_scratch.h"
#include "large_file_run.h"
#include "sync_run.h"

#include "core/logger.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace syncrun;

namespace {

struct Options {
    size_t files = 10000;
    size_t folders = 100;
    size_t size = 4096;
    std::vector<int> workers = {2, 4, 8};
    int repetitions = 1;
    // Only the reverse direction, on a share filled on disk before the stand-in starts (a
    // quick look at downloads alone).
    bool reverse_only = false;
    // Large files, in MiB; the last is edited and then watched while idle for idle seconds.
    std::vector<int> sizes = {1, 16, 64, 256};
    int idle = 60;
    bool small = true;
    bool large = true;
    int pull_wait = 0;
};

// The tree: folders d000.. each holding files f00000.. of distinct pseudo-random bytes.
void MakeTree(const std::string& root, const Options& o) {
    std::mt19937_64 gen(7);
    std::string bytes(o.size, '\0');
    for (size_t i = 0; i < o.files; ++i) {
        char dir[32];
        std::snprintf(dir, sizeof(dir), "d%04zu", i % o.folders);
        char name[32];
        std::snprintf(name, sizeof(name), "f%06zu.dat", i);
        for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
            const uint64_t v = gen();
            std::memcpy(&bytes[at], &v, 8);
        }
        const std::string folder = root + "/" + dir;
        if (i < o.folders) {
            fs::create_directories(folder);
        }
        const int fd = ::open((folder + "/" + name).c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("cannot write the tree in " + root);
        }
        ::close(fd);
    }
}

// Runs a shell command, timing it; throws when it fails.
double Timed(const std::string& command) {
    const auto t0 = Clock::now();
    const int rc = std::system(command.c_str());
    if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
        throw std::runtime_error("failed: " + command);
    }
    return Seconds(t0, Clock::now());
}

// Same names and bytes below both roots (working folders left out).
bool SameTree(const std::string& a, const std::string& b) {
    const std::string cmd = "diff -r -q --exclude=" + std::string(kWorkingFolder) + " '" + a +
                            "' '" + b + "' >/dev/null";
    return std::system(cmd.c_str()) == 0;
}

struct Figures {
    double share_rate = 0;    // files/s, resume to the share holding all
    double folder_rate = 0;   // files/s, resume to the second folder holding all
    double reverse_rate = 0;  // files/s, a full share into an empty folder
    double b_first_s = 0;     // s from resume until the second folder held its first file
    double b_rate = 0;        // files/s, the second folder from its first file to all of them
    double a_cpu_ms = 0;      // per file, the uploading daemon
    double b_cpu_ms = 0;      // per file, the downloading daemon
    double server_cpu_ms = 0; // per file, the stand-in during upload and download
    uint64_t a_hwm_kb = 0;
    uint64_t b_hwm_kb = 0;
    uint64_t c_hwm_kb = 0;
};

Figures RunOnce(const std::string& scratch, const std::string& tree, const Options& o,
                int workers) {
    Figures f;
    const std::chrono::seconds limit(std::max<size_t>(600, o.files / 10));
    const std::string state = scratch + "/server";
    const std::string folder_a = scratch + "/a-sync";
    fs::create_directories(scratch);
    if (o.reverse_only) {
        fs::create_directories(state + "/shares");
        Timed("cp -r '" + tree + "' '" + state + "/shares/docs'");
    } else {
        Timed("cp -r '" + tree + "' '" + folder_a + "'");
    }
    // Kept runs also get the stand-in's trace (one line per request, with its times).
    std::vector<std::string> server_args{"--pull-wait", std::to_string(o.pull_wait)};
    if (BenchScratch::kept()) {
        server_args.insert(server_args.end(), {"--trace", scratch + "/trace.txt"});
    }
    StandInProcess server(state, server_args);
    const double server_cpu0 = CpuSeconds(server.pid());
    if (!o.reverse_only) {
        DaemonRun a(scratch + "/a", folder_a, workers + 1);
        DaemonRun b(scratch + "/b", scratch + "/b-sync", workers + 1);
        a.start();
        b.start();
        a.attach(server.port(), "login-session-1", 11);
        b.attach(server.port(), "login-session-2", 12);
        b.resume();
        WaitUntilIdle(b, limit);
        const auto t0 = Clock::now();
        a.resume();
        Clock::time_point at_share;
        Clock::time_point at_folder;
        // When B's first file arrives: B learns of A's files only at its next pull, so the
        // folder-to-folder time is that wait plus B's own downloads, each shown apart.
        std::optional<Clock::time_point> b_first;
        const auto lookForFirstInB = [&] {
            if (!b_first && CountFiles(b.sync(), true, 1) > 0) {
                b_first = Clock::now();
            }
        };
        if (!WaitFor(
                [&] {
                    lookForFirstInB();
                    return CountFiles(server.share()) >= o.files;
                },
                limit, at_share)) {
            throw std::runtime_error("the share never held every file (" +
                                     std::to_string(CountFiles(server.share())) + " of " +
                                     std::to_string(o.files) + "); logs in " + scratch);
        }
        if (!WaitFor(
                [&] {
                    lookForFirstInB();
                    return CountFiles(b.sync()) >= o.files;
                },
                limit, at_folder)) {
            throw std::runtime_error("the second folder never held every file; logs in " +
                                     scratch);
        }
        f.share_rate = static_cast<double>(o.files) / Seconds(t0, at_share);
        f.folder_rate = static_cast<double>(o.files) / Seconds(t0, at_folder);
        f.b_first_s = Seconds(t0, b_first.value_or(at_folder));
        const double b_busy = Seconds(b_first.value_or(at_folder), at_folder);
        f.b_rate = b_busy > 0 ? static_cast<double>(o.files) / b_busy : 0;
        f.a_cpu_ms = CpuSeconds(a.pid()) * 1000.0 / static_cast<double>(o.files);
        f.b_cpu_ms = CpuSeconds(b.pid()) * 1000.0 / static_cast<double>(o.files);
        f.server_cpu_ms =
            (CpuSeconds(server.pid()) - server_cpu0) * 1000.0 / static_cast<double>(o.files);
        f.a_hwm_kb = StatusKb(a.pid(), "VmHWM");
        f.b_hwm_kb = StatusKb(b.pid(), "VmHWM");
        Clock::time_point ignored;
        WaitFor([&] { return SameTree(tree, b.sync()); }, std::chrono::seconds(60), ignored);
        if (!SameTree(tree, b.sync())) {
            throw std::runtime_error("the second folder differs from the tree; logs in " +
                                     scratch);
        }
    }
    {
        // The reverse direction: the share is full now; a third daemon starts on an empty folder.
        DaemonRun c(scratch + "/c", scratch + "/c-sync", workers + 1);
        c.start();
        c.attach(server.port(), "login-session-3", 13);
        const auto t0 = Clock::now();
        c.resume();
        Clock::time_point at;
        if (!WaitFor([&] { return CountFiles(c.sync()) >= o.files; }, limit, at)) {
            throw std::runtime_error("the reverse direction never finished; logs in " + scratch);
        }
        f.reverse_rate = static_cast<double>(o.files) / Seconds(t0, at);
        f.c_hwm_kb = StatusKb(c.pid(), "VmHWM");
        if (o.reverse_only) {
            f.b_cpu_ms = CpuSeconds(c.pid()) * 1000.0 / static_cast<double>(o.files);
            f.server_cpu_ms =
                (CpuSeconds(server.pid()) - server_cpu0) * 1000.0 / static_cast<double>(o.files);
        }
    }
    return f;
}

// A finished folder is renamed <folder>-<suffix> and removed with the scratch folder when the
// bench ends, never between runs. On ext4 without a journal the inode allocator passes over
// every inode freed in the last minute (up to six while its table block is dirty) one by one,
// so each file a run creates would cost time in proportion to what the run before it deleted:
// a daemon making two files per download measured the bench's own clean-up.
void DoneWithRun(const std::string& run, const std::string& suffix) {
    fs::rename(run, run + "-" + suffix);
}

std::vector<int> ParseList(const std::string& text, int most, const char* what) {
    std::vector<int> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        const int n = std::atoi(item.c_str());
        if (n < 1 || n > most) {
            throw std::runtime_error(std::string("bad ") + what + ": " + item);
        }
        out.push_back(n);
    }
    return out;
}

// Median, and the spread as min..max, of a list of values.
std::string Spread(std::vector<double> v, const char* format) {
    std::sort(v.begin(), v.end());
    char buf[128];
    char lo[32];
    char hi[32];
    char mid[32];
    std::snprintf(mid, sizeof(mid), format, v[v.size() / 2]);
    std::snprintf(lo, sizeof(lo), format, v.front());
    std::snprintf(hi, sizeof(hi), format, v.back());
    if (v.size() == 1) {
        return mid;
    }
    std::snprintf(buf, sizeof(buf), "%s (%s..%s)", mid, lo, hi);
    return buf;
}

// The small-file runs and their table.
void SmallFiles(const BenchScratch& scratch, const Options& o) {
    const std::string tree = scratch.file("tree");
    std::printf("first sync: %zu files of %zu bytes in %zu folders\n", o.files, o.size,
                o.folders);
    if (o.pull_wait > 0) {
        std::printf("  the stand-in holds a pull that finds nothing new for up to %d s\n",
                    o.pull_wait);
    } else {
        std::printf("  the stand-in answers every pull at once\n");
    }
    MakeTree(tree, o);
    std::map<int, std::vector<Figures>> runs;
    std::vector<double> cp_rates;
    std::vector<double> find_rates;
    for (int r = 0; r < o.repetitions; ++r) {
        for (int w : o.workers) {
            // The baselines run right beside each case, so a slow spell falls on both.
            const std::string copy = scratch.file("cp-copy");
            cp_rates.push_back(static_cast<double>(o.files) /
                               Timed("cp -r '" + tree + "' '" + copy + "'"));
            find_rates.push_back(static_cast<double>(o.files) /
                                 Timed("find '" + tree + "' -type f >/dev/null"));
            DoneWithRun(copy, std::to_string(w) + "-" + std::to_string(r + 1));
            const std::string run = scratch.file("run");
            runs[w].push_back(RunOnce(run, tree, o, w));
            const Figures& f = runs[w].back();
            std::printf("  run %d, %d workers: share %.0f files/s, folder to folder %.0f "
                        "files/s, reverse %.0f files/s; B's first file after %.2f s, then "
                        "%.0f files/s\n",
                        r + 1, w, f.share_rate, f.folder_rate, f.reverse_rate, f.b_first_s,
                        f.b_rate);
            std::fflush(stdout);
            DoneWithRun(run, std::to_string(w) + "-" + std::to_string(r + 1));
        }
    }
    std::printf("\nbaselines: cp -r %s files/s, find %s files/s\n",
                Spread(cp_rates, "%.0f").c_str(), Spread(find_rates, "%.0f").c_str());
    const double cp_mid = [&] {
        std::vector<double> v = cp_rates;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }();
    std::printf("%-8s %-22s %-22s %-22s %-9s %-9s %-9s %-8s %-8s %-8s\n", "workers",
                "to share files/s", "folder to folder", "share to empty", "A ms/f",
                "B ms/f", "srv ms/f", "A MB", "B MB", "C MB");
    for (const auto& [w, list] : runs) {
        std::vector<double> share, folder, reverse, acpu, bcpu, scpu, ahwm, bhwm, chwm;
        for (const Figures& f : list) {
            share.push_back(f.share_rate);
            folder.push_back(f.folder_rate);
            reverse.push_back(f.reverse_rate);
            acpu.push_back(f.a_cpu_ms);
            bcpu.push_back(f.b_cpu_ms);
            scpu.push_back(f.server_cpu_ms);
            ahwm.push_back(static_cast<double>(f.a_hwm_kb) / 1024.0);
            bhwm.push_back(static_cast<double>(f.b_hwm_kb) / 1024.0);
            chwm.push_back(static_cast<double>(f.c_hwm_kb) / 1024.0);
        }
        std::printf("%-8d %-22s %-22s %-22s %-9s %-9s %-9s %-8s %-8s %-8s\n", w,
                    Spread(share, "%.0f").c_str(), Spread(folder, "%.0f").c_str(),
                    Spread(reverse, "%.0f").c_str(), Spread(acpu, "%.2f").c_str(),
                    Spread(bcpu, "%.2f").c_str(), Spread(scpu, "%.2f").c_str(),
                    Spread(ahwm, "%.0f").c_str(), Spread(bhwm, "%.0f").c_str(),
                    Spread(chwm, "%.0f").c_str());
    }
    // Folder to folder apart: B's wait for its next pull, then its own downloads.
    for (const auto& [w, list] : runs) {
        std::vector<double> first, rate;
        for (const Figures& f : list) {
            first.push_back(f.b_first_s);
            rate.push_back(f.b_rate);
        }
        std::printf("%-8d folder to folder: B's first file after %s s, then %s files/s\n", w,
                    Spread(first, "%.2f").c_str(), Spread(rate, "%.0f").c_str());
    }
    std::printf("\ngoals: 1000 files/s to the share and 1000 files/s folder to folder with the "
                "default workers (2)\n");
    for (const auto& [w, list] : runs) {
        std::vector<double> share, folder, reverse;
        for (const Figures& f : list) {
            share.push_back(f.share_rate);
            folder.push_back(f.folder_rate);
            reverse.push_back(f.reverse_rate);
        }
        std::sort(share.begin(), share.end());
        std::sort(folder.begin(), folder.end());
        std::sort(reverse.begin(), reverse.end());
        const double s = share[share.size() / 2];
        const double d = folder[folder.size() / 2];
        const double v = reverse[reverse.size() / 2];
        std::printf("  %d workers: to share %.2fx the goal (%.3f of cp -r), folder to folder "
                    "%.2fx, share to empty %.2fx the goal\n",
                    w, s / 1000.0, s / cp_mid, d / 1000.0, v / 1000.0);
    }
}

// Median of a list.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The large-file runs: each size folder to folder with the default workers; the largest also
// edited 1% in place and then watched while idle (in the last repetition only).
void LargeFiles(const BenchScratch& scratch, const Options& o) {
    const int workers = 2; // the default
    std::printf("\nlarge files: one file folder A -> share -> folder B, %d workers\n", workers);
    const int largest = *std::max_element(o.sizes.begin(), o.sizes.end());
    std::map<int, std::vector<LargeFigures>> runs;
    for (int r = 0; r < o.repetitions; ++r) {
        for (int mib : o.sizes) {
            const std::string original = scratch.file("large-" + std::to_string(mib) + ".dat");
            if (r == 0) {
                WriteRandomFile(original, static_cast<uint64_t>(mib) * kMiB,
                                static_cast<uint64_t>(mib));
            }
            const bool last = mib == largest;
            const std::string run = scratch.file("run");
            runs[mib].push_back(RunLarge(run, original, static_cast<uint64_t>(mib) * kMiB,
                                         workers, last, last && r + 1 == o.repetitions ? o.idle
                                                                                       : 0,
                                         o.pull_wait));
            const LargeFigures& f = runs[mib].back();
            std::printf("  run %d, %d MiB: to share %.0f MiB/s, folder to folder %.0f MiB/s, cp "
                        "%.0f MiB/s",
                        r + 1, mib, f.share_mibs, f.folder_mibs, f.cp_mibs);
            if (f.edited) {
                std::printf("; 1%% edit: share %.2f s, folder B %.2f s", f.edit_share_s,
                            f.edit_folder_s);
            }
            std::printf("\n");
            if (f.srv_up_in_ms >= 0) {
                std::printf("    stand-in: upload came in %.0f ms, then %.0f ms to its reply; "
                            "download sent in %.0f ms (%.0f ms CPU)",
                            f.srv_up_in_ms, f.srv_up_work_ms, f.srv_down_ms, f.srv_down_cpu_ms);
                if (f.edited && f.srv_edit_work_ms >= 0) {
                    std::printf("; 1%% edit: %.0f ms from its upload's last byte to the reply",
                                f.srv_edit_work_ms);
                }
                std::printf("\n");
            }
            std::fflush(stdout);
            DoneWithRun(run, std::to_string(mib) + "-" + std::to_string(r + 1));
        }
    }
    std::printf("%-8s %-18s %-22s %-14s %-9s %-9s %-9s %-6s %-6s\n", "MiB", "to share MiB/s",
                "folder to folder MiB/s", "cp MiB/s", "A cpu s", "B cpu s", "srv cpu s", "A MB",
                "B MB");
    for (const auto& [mib, list] : runs) {
        std::vector<double> share, folder, cp, acpu, bcpu, scpu, ahwm, bhwm;
        for (const LargeFigures& f : list) {
            share.push_back(f.share_mibs);
            folder.push_back(f.folder_mibs);
            cp.push_back(f.cp_mibs);
            acpu.push_back(f.a_cpu_s);
            bcpu.push_back(f.b_cpu_s);
            scpu.push_back(f.server_cpu_s);
            ahwm.push_back(static_cast<double>(f.a_hwm_kb) / 1024.0);
            bhwm.push_back(static_cast<double>(f.b_hwm_kb) / 1024.0);
        }
        std::printf("%-8d %-18s %-22s %-14s %-9s %-9s %-9s %-6s %-6s\n", mib,
                    Spread(share, "%.0f").c_str(), Spread(folder, "%.0f").c_str(),
                    Spread(cp, "%.0f").c_str(), Spread(acpu, "%.2f").c_str(),
                    Spread(bcpu, "%.2f").c_str(), Spread(scpu, "%.2f").c_str(),
                    Spread(ahwm, "%.0f").c_str(), Spread(bhwm, "%.0f").c_str());
    }
    const std::vector<LargeFigures>& big = runs[largest];
    std::vector<double> share, folder, cp, edit_share, edit_folder, up, down;
    for (const LargeFigures& f : big) {
        share.push_back(f.share_mibs);
        folder.push_back(f.folder_mibs);
        cp.push_back(f.cp_mibs);
        edit_share.push_back(f.edit_share_s);
        edit_folder.push_back(f.edit_folder_s);
        up.push_back(static_cast<double>(f.edit_up_bytes));
        down.push_back(static_cast<double>(f.edit_down_bytes));
    }
    const double bytes = static_cast<double>(largest) * kMiB;
    std::printf("\ngoals (%d MiB): to share %.0f MiB/s = %.2fx the goal of 400 (%.3f of cp), folder "
                "to folder %.0f MiB/s = %.2fx the goal of 300\n",
                largest, Median(share), Median(share) / 400.0, Median(share) / Median(cp),
                Median(folder), Median(folder) / 300.0);
    std::printf("  1%% in-place edit: folder B holds it in %s s (goal 1.0 s: %.2fx), the share in "
                "%s s; the stand-in took in %.2f%% of the file and sent %.2f%%\n",
                Spread(edit_folder, "%.2f").c_str(), 1.0 / Median(edit_folder),
                Spread(edit_share, "%.2f").c_str(), Median(up) * 100.0 / bytes,
                Median(down) * 100.0 / bytes);
    const LargeFigures& last = big.back();
    if (last.idle_s > 0) {
        std::printf("  idle over %.0f s after the sync: A %.3f%%, B %.3f%%, stand-in %.3f%% of a "
                    "core (goal at most 0.2%% per daemon)\n",
                    last.idle_s, last.a_idle_pct, last.b_idle_pct, last.server_idle_pct);
    }
}
int Usage() {
    std::fprintf(stderr, "usage: first_sync [--files N] [--folders M] [--size BYTES] "
                         "[--workers 2,4,8] [--repetitions R] [--reverse-only] [--sizes 1,16,64,256] "
                         "[--idle SECONDS] [--small-only] [--large-only] "
                         "[--pull-wait SECONDS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            const bool flag =
                arg == "--reverse-only" || arg == "--small-only" || arg == "--large-only";
            if (!flag && i + 1 >= argc) {
                return Usage();
            }
            const std::string value = flag ? "" : argv[++i];
            if (arg == "--reverse-only") {
                o.reverse_only = true;
            } else if (arg == "--small-only") {
                o.large = false;
            } else if (arg == "--large-only") {
                o.small = false;
            } else if (arg == "--files") {
                o.files = std::stoul(value);
            } else if (arg == "--folders") {
                o.folders = std::stoul(value);
            } else if (arg == "--size") {
                o.size = std::stoul(value);
            } else if (arg == "--workers") {
                o.workers = ParseList(value, 63, "worker count");
            } else if (arg == "--sizes") {
                o.sizes = ParseList(value, 4096, "size in MiB");
            } else if (arg == "--idle") {
                o.idle = std::max(0, std::stoi(value));
            } else if (arg == "--pull-wait") {
                o.pull_wait = std::stoi(value);
                if (o.pull_wait < 0 || o.pull_wait > 30) {
                    return Usage();
                }
            } else if (arg == "--repetitions") {
                o.repetitions = std::max(1, std::stoi(value));
            } else {
                return Usage();
            }
        }
        if (o.files == 0 || o.folders == 0 || o.folders > o.files) {
            return Usage();
        }
        BenchScratch scratch("first-sync");
        // This program's own channel warnings (a notice connection the daemon closed early)
        // go to a file, not between the figures.
        (void)Logger::Initialize(Logger::FILE_LOGGER, ustring(scratch.file("first_sync.log")),
                                 ustring(), 1);
        if (o.small) {
            SmallFiles(scratch, o);
        }
        if (o.large && !o.reverse_only) {
            LargeFiles(scratch, o);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "first_sync: %s\n", e.what());
        return 1;
    }
    return 0;
}
