// Delta engine speed and memory against the rdiff program on the same files in the same run:
// the signature of a 256 MiB file, the delta of a 256 MiB file with 1% of its blocks changed,
// and the patch that applies that delta. Each case reports bytes/s and its peak resident memory
// (ours: the process's high-water mark, reset before the case; rdiff's: the child's maxrss).
// The program ends with the three ratios and the peak memories.
//
//   ORVANTA_BENCH_DELTA_BYTES  file size (default 256 MiB; shrink it for a quick run)
//   ORVANTA_BENCH_DIR          folder for the files (default $TMPDIR or /var/tmp); a private
//                              folder is made inside it and removed at the end
#include "sync/delta/delta_file_reader.h"
#include "sync/delta/file_reader.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = 2048;

uint64_t fileBytes() {
    const char* env = std::getenv("ORVANTA_BENCH_DELTA_BYTES");
    if (env && *env) {
        const unsigned long long v = std::strtoull(env, nullptr, 10);
        if (v >= kBlock) {
            return v;
        }
    }
    return 256ull << 20;
}

bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The full path of a program found in PATH (exec in the child must not search or allocate).
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return name;
}

// Runs a program to completion; its exit status and peak resident memory (KiB). A plain fork
// (not vfork or posix_spawn, whose child runs in this process's memory until exec and so
// inherits its high-water mark) keeps the figure close to the program's own.
int runProgram(const std::vector<std::string>& argv, long& maxrss_kib) {
    const std::string program = findProgram(argv[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            ::dup2(devnull, 2);
        }
        ::execv(program.c_str(), args.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    maxrss_kib = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// This process's resident high-water mark: reset before a case, read after it (KiB).
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
long peakKib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

struct Fixture {
    std::string dir;
    std::string basis, fresh, sig, delta;
    uint64_t size = 0;
    std::string error;

    Fixture() {
        size = fileBytes();
        const char* base = std::getenv("ORVANTA_BENCH_DIR");
        if (!base || !*base) {
            base = std::getenv("TMPDIR");
        }
        std::string pattern = std::string(base && *base ? base : "/var/tmp") + "/delta-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = "mkdtemp failed: " + std::string(std::strerror(errno));
            return;
        }
        dir = pattern;
        basis = dir + "/basis";
        fresh = dir + "/new";
        sig = dir + "/basis.sig";
        delta = dir + "/new.delta";
        if (!writeFiles()) {
            error = "cannot write the input files";
            return;
        }
        // The signature and delta the later cases start from (ours; rdiff reads them the same).
        SimpleFileReader s;
        s.setFile(basis);
        s.setSignature(sig, 2048, 8);
        SimpleFileReader d;
        d.setFile(fresh);
        d.setDelta(delta, sig);
        if (s.readFile() != 0 || d.readFile() != 0) {
            error = "cannot make the signature and delta";
        }
    }
    ~Fixture() {
        if (!dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }

    // Random basis; the new version changes 1% of its blocks (every 100th, a few bytes each).
    bool writeFiles() const {
        const int b = ::open(basis.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const int n = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool ok = b >= 0 && n >= 0;
        std::vector<char> chunk(1 << 20);
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (uint64_t done = 0; ok && done < size;) {
            for (size_t i = 0; i < chunk.size(); i += 8) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                std::memcpy(&chunk[i], &x, 8);
            }
            const size_t len = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - done));
            ok = writeAll(b, chunk.data(), len);
            for (size_t off = 0; off < len; off += kBlock) {
                if (((done + off) / kBlock) % 100 == 37) {
                    for (size_t k = 0; k < 8 && off + 100 + k < len; ++k) {
                        chunk[off + 100 + k] ^= 0x5A;
                    }
                }
            }
            ok = ok && writeAll(n, chunk.data(), len);
            done += len;
        }
        if (b >= 0) {
            ok = ::close(b) == 0 && ok;
        }
        if (n >= 0) {
            ok = ::close(n) == 0 && ok;
        }
        return ok;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

struct Result {
    double bytes_per_second = 0;
    long peak_kib = 0;
};
std::map<std::string, Result>& results() {
    static std::map<std::string, Result> r;
    return r;
}

void finish(benchmark::State& state, const char* name, long peak_kib) {
    const Fixture& f = fixture();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size));
    state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024.0;
    results()[name].peak_kib = peak_kib;
}

// Ours: one SimpleFileReader or DeltaFileReader run per iteration.
template <typename Run> void runOurs(benchmark::State& state, const char* name, Run run) {
    Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    resetPeak();
    long peak = 0;
    for (auto _ : state) {
        if (run(f) != 0) {
            state.SkipWithError("the engine failed");
            return;
        }
        peak = std::max(peak, peakKib());
    }
    finish(state, name, peak);
}

void runRdiff(benchmark::State& state, const char* name,
              const std::vector<std::string>& (*argv)(const Fixture&)) {
    Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        long rss = 0;
        if (runProgram(argv(f), rss) != 0) {
            state.SkipWithError("rdiff failed (is the rdiff package installed?)");
            return;
        }
        peak = std::max(peak, rss);
    }
    finish(state, name, peak);
}

void BM_Signature(benchmark::State& state) {
    runOurs(state, "BM_Signature", [](const Fixture& f) {
        SimpleFileReader r;
        r.setFile(f.basis);
        r.setSignature(f.dir + "/ours.sig", 2048, 8);
        return r.readFile();
    });
}

void BM_Signature_Baseline(benchmark::State& state) {
    runRdiff(state, "BM_Signature_Baseline",
             [](const Fixture& f) -> const std::vector<std::string>& {
                 static const std::vector<std::string> argv = {"rdiff",
                                                               "--force",
                                                               "signature",
                                                               "-H",
                                                               "md4",
                                                               "-R",
                                                               "rollsum",
                                                               "-b",
                                                               "2048",
                                                               "-S",
                                                               "8",
                                                               f.basis,
                                                               f.dir + "/rdiff.sig"};
                 return argv;
             });
}

void BM_Delta(benchmark::State& state) {
    runOurs(state, "BM_Delta", [](const Fixture& f) {
        SimpleFileReader r;
        r.setFile(f.fresh);
        r.setDelta(f.dir + "/ours.delta", f.sig);
        return r.readFile();
    });
}

void BM_Delta_Baseline(benchmark::State& state) {
    runRdiff(state, "BM_Delta_Baseline", [](const Fixture& f) -> const std::vector<std::string>& {
        static const std::vector<std::string> argv = {"rdiff", "--force", "delta",
                                                      f.sig,   f.fresh,   f.dir + "/rdiff.delta"};
        return argv;
    });
}

// What an upload reads a file for: a new file's hash and signature in one pass, and an edited
// file's hash, signature and delta against the old signature in one pass.
void BM_UploadNewFile(benchmark::State& state) {
    runOurs(state, "BM_UploadNewFile", [](const Fixture& f) {
        ustring hash;
        SimpleFileReader r;
        r.setFile(f.fresh);
        r.setHashString(hash);
        r.setSignature(f.dir + "/upload.sig", 2048, 8);
        return r.readFile();
    });
}

void BM_UploadEdit(benchmark::State& state) {
    runOurs(state, "BM_UploadEdit", [](const Fixture& f) {
        ustring hash;
        SimpleFileReader r;
        r.setFile(f.fresh);
        r.setHashString(hash);
        r.setSignature(f.dir + "/upload.sig", 2048, 8);
        r.setDelta(f.dir + "/upload.delta", f.sig);
        return r.readFile();
    });
}

void BM_Patch(benchmark::State& state) {
    runOurs(state, "BM_Patch", [](const Fixture& f) {
        DeltaFileReader r;
        r.setFile(f.delta, f.basis);
        r.setNewFile(f.dir + "/ours.out");
        r.setOutputLimit(f.size);
        return r.readFile();
    });
}

void BM_Patch_Baseline(benchmark::State& state) {
    runRdiff(state, "BM_Patch_Baseline", [](const Fixture& f) -> const std::vector<std::string>& {
        static const std::vector<std::string> argv = {"rdiff", "--force", "patch",
                                                      f.basis, f.delta,   f.dir + "/rdiff.out"};
        return argv;
    });
}

#define DELTA_CASE(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)
DELTA_CASE(BM_Signature);
DELTA_CASE(BM_Signature_Baseline);
DELTA_CASE(BM_Delta);
DELTA_CASE(BM_Delta_Baseline);
DELTA_CASE(BM_UploadNewFile);
DELTA_CASE(BM_UploadEdit);
DELTA_CASE(BM_Patch);
DELTA_CASE(BM_Patch_Baseline);

// Collects each case's throughput as it is reported, for the closing summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) {
                const std::string name = run.benchmark_name();
                results()[name.substr(0, name.find('/'))].bytes_per_second = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printSummary() {
    const char* names[] = {"BM_Signature", "BM_Delta", "BM_Patch"};
    std::printf("\ndelta engine against rdiff (%.0f MiB files)\n",
                static_cast<double>(fixture().size) / (1 << 20));
    for (const char* name : names) {
        const auto ours = results().find(name);
        const auto base = results().find(std::string(name) + "_Baseline");
        if (ours == results().end() || base == results().end() ||
            base->second.bytes_per_second <= 0) {
            continue;
        }
        std::printf("%-14s ratio %5.2f  ours %7.1f MiB/s  rdiff %7.1f MiB/s  peak ours %6.1f MiB  "
                    "rdiff %6.1f MiB\n",
                    name + 3, ours->second.bytes_per_second / base->second.bytes_per_second,
                    ours->second.bytes_per_second / (1 << 20),
                    base->second.bytes_per_second / (1 << 20), ours->second.peak_kib / 1024.0,
                    base->second.peak_kib / 1024.0);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary();
    benchmark::Shutdown();
    return 0;
}
