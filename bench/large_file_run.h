// Large files end to end, for first_sync: one file of each size in folder A goes to the share and
// on to folder B (timed from A's resume until each holds all of it), then 1% of the largest is
// rewritten in place and timed until folder B holds the edit, with the bytes the stand-in took in
// and sent out for it (its --trace lines); last, every process's CPU while nothing happens.
// Beside it in the same run: cp of the file. Used from the run's own thread only.
#pragma once

#include "sync_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace syncrun {

inline constexpr uint64_t kMiB = 1024 * 1024;
// The in-place edit: one 4 KiB block of every hundred.
inline constexpr uint64_t kEditBlock = 4096;
inline constexpr uint64_t kEditEvery = 100;
// The daemons' own pause after a pull that brought nothing new.
inline constexpr unsigned kIdlePauseSeconds = 5;

struct LargeFigures {
    uint64_t size = 0;
    double share_mibs = 0;  // MiB/s, resume to the share holding the file
    double folder_mibs = 0; // MiB/s, resume to folder B holding it
    double cp_mibs = 0;     // cp of the same file, beside it
    double a_cpu_s = 0;
    double b_cpu_s = 0;
    double server_cpu_s = 0;
    uint64_t a_hwm_kb = 0;
    uint64_t b_hwm_kb = 0;
    // The 1% edit (measured when asked).
    bool edited = false;
    double edit_share_s = 0;
    double edit_folder_s = 0;
    uint64_t edit_up_bytes = 0;   // what the stand-in took in meanwhile
    uint64_t edit_down_bytes = 0; // what it sent out meanwhile
    // The stand-in's own times from its trace (milliseconds; -1 when no such request): the
    // upload of the whole file (arriving, then its work until the reply), the download of it
    // (sending, and the CPU its connection spent), and the edit's upload (its work).
    double srv_up_in_ms = -1;
    double srv_up_work_ms = -1;
    double srv_down_ms = -1;
    double srv_down_cpu_ms = -1;
    double srv_edit_work_ms = -1;
    // Idle (measured when asked): percent of one core over idle_s.
    double idle_s = 0;
    double a_idle_pct = 0;
    double b_idle_pct = 0;
    double server_idle_pct = 0;
};

// size pseudo-random bytes into path.
inline void WriteRandomFile(const std::string& path, uint64_t size, uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::vector<uint64_t> chunk(kMiB / 8);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot write " + path);
    }
    for (uint64_t done = 0; done < size;) {
        for (uint64_t& v : chunk) {
            v = gen();
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kMiB, size - done));
        if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        done += n;
    }
    ::close(fd);
}

// 1% of the file rewritten in place through one descriptor: the first 4 KiB block of every
// hundred gets new bytes.
inline void EditInPlace(const std::string& path, uint64_t seed) {
    std::mt19937_64 gen(seed);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        throw std::runtime_error("cannot edit " + path);
    }
    std::vector<uint64_t> block(kEditBlock / 8);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    for (uint64_t at = 0; at + kEditBlock <= size; at += kEditBlock * kEditEvery) {
        for (uint64_t& v : block) {
            v = gen();
        }
        if (::pwrite(fd, block.data(), kEditBlock, static_cast<off_t>(at)) !=
            static_cast<ssize_t>(kEditBlock)) {
            ::close(fd);
            throw std::runtime_error("cannot edit " + path);
        }
    }
    ::close(fd);
}

inline bool SameFile(const std::string& a, const std::string& b) {
    return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
}

inline bool StatOf(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0;
}

// The sums of in= and out= over the stand-in's trace lines after byte `from` of the file.
inline void TraceBytes(const std::string& trace, std::streamoff from, uint64_t& in, uint64_t& out) {
    in = 0;
    out = 0;
    std::ifstream file(trace);
    file.seekg(from);
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        for (std::string w; words >> w;) {
            if (w.rfind("in=", 0) == 0) {
                in += std::strtoull(w.c_str() + 3, nullptr, 10);
            } else if (w.rfind("out=", 0) == 0) {
                out += std::strtoull(w.c_str() + 4, nullptr, 10);
            }
        }
    }
}

// One trace line's numeric field (`key=`), or -1.
inline double TraceField(const std::string& line, const std::string& key) {
    const size_t at = line.find(" " + key + "=");
    return at == std::string::npos ? -1 : std::strtod(line.c_str() + at + key.size() + 2, nullptr);
}

// From the trace lines after byte `from` up to byte `to` (-1: the end): the largest upload's
// arrival and work (tread - t0, t1 - tread) and the largest download's time and CPU (t1 -
// tread, cpu), in milliseconds; -1 where there is none (or the stand-in traces no times).
inline void TraceTimes(const std::string& trace, std::streamoff from, std::streamoff to,
                       double& up_in, double& up_work, double& down, double& down_cpu) {
    up_in = up_work = down = down_cpu = -1;
    std::ifstream file(trace);
    file.seekg(from);
    double most_in = 0;
    double most_out = 0;
    for (std::string line; (to < 0 || file.tellg() < to) && std::getline(file, line);) {
        const double in = TraceField(line, "in");
        const double out = TraceField(line, "out");
        const double t0 = TraceField(line, "t0");
        const double tread = TraceField(line, "tread");
        const double t1 = TraceField(line, "t1");
        if (t0 < 0 || tread < 0 || t1 < 0) {
            continue;
        }
        if (in > most_in) {
            most_in = in;
            up_in = tread - t0;
            up_work = t1 - tread;
        }
        if (out > most_out) {
            most_out = out;
            down = t1 - tread;
            down_cpu = TraceField(line, "cpu");
        }
    }
}

inline std::streamoff FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::streamoff>(st.st_size) : 0;
}

// One place a copy is awaited at: a file other than `old_ino` (0: any) holding exactly the
// bytes of `want`.
struct AwaitedCopy {
    std::string path;
    ino_t old_ino = 0;
    std::string what; // for the error
    Clock::time_point at{};
    bool done = false;
    ino_t checked = 0; // the last inode compared and found wrong
};

// Waits until every place holds its copy. A placed file is renamed into place whole, so each is
// timed at the moment its new file is first seen there; its bytes are compared after that (once
// per new inode), and a wrong one is not counted. All places are watched in one loop, so the
// comparison at one place never delays the moment taken at another.
inline void WaitForCopies(std::vector<AwaitedCopy>& places, const std::string& want,
                          uint64_t size, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        bool all = true;
        for (AwaitedCopy& p : places) {
            if (p.done) {
                continue;
            }
            struct stat st {};
            if (StatOf(p.path, st) && static_cast<uint64_t>(st.st_size) == size &&
                st.st_ino != p.old_ino && st.st_ino != p.checked) {
                const Clock::time_point seen = Clock::now();
                if (SameFile(p.path, want)) {
                    p.at = seen;
                    p.done = true;
                    continue;
                }
                p.checked = st.st_ino;
            }
            all = false;
        }
        if (all) {
            return;
        }
        if (Clock::now() >= end) {
            for (const AwaitedCopy& p : places) {
                if (!p.done) {
                    throw std::runtime_error(p.what + " never held the file's bytes");
                }
            }
        }
        ::poll(nullptr, 0, 2);
    }
}

// Waits until the daemon is up to date and then past its first idle pause, so that it waits in
// its idle pause, or in a pull the stand-in holds: a receiver that has been running, as the
// goals picture it.
inline void WaitUntilIdle(DaemonRun& d, std::chrono::seconds limit) {
    Clock::time_point ignored;
    if (!WaitFor([&] { return d.uptodate(); }, limit, ignored)) {
        throw std::runtime_error("the receiving daemon never became up to date");
    }
    ::sleep(kIdlePauseSeconds + 1);
}

// One file of `size` bytes: A -> share -> B; then, when asked, the 1% edit and the idle figures.
// The stand-in holds a pull that finds nothing for pull_wait seconds (0: answers at once).
inline LargeFigures RunLarge(const std::string& scratch, const std::string& original, uint64_t size,
                             int workers, bool edit, int idle_seconds, int pull_wait) {
    LargeFigures f;
    f.size = size;
    const std::chrono::seconds limit(600);
    const std::string state = scratch + "/server";
    const std::string folder_a = scratch + "/a-sync";
    const std::string trace = scratch + "/trace.txt";
    fs::create_directories(folder_a);
    {
        const std::string copy = scratch + "/cp-copy.dat";
        const auto t0 = Clock::now();
        if (std::system(("cp '" + original + "' '" + copy + "'").c_str()) != 0) {
            throw std::runtime_error("cp failed");
        }
        f.cp_mibs = static_cast<double>(size) / kMiB / Seconds(t0, Clock::now());
        fs::rename(copy, folder_a + "/big.dat");
    }
    StandInProcess server(state, {"--trace", trace, "--pull-wait", std::to_string(pull_wait)});
    const std::string at_share = server.share() + "/big.dat";
    DaemonRun a(scratch + "/a", folder_a, workers + 1);
    DaemonRun b(scratch + "/b", scratch + "/b-sync", workers + 1);
    const std::string at_b = b.sync() + "/big.dat";
    a.start();
    b.start();
    a.attach(server.port(), "login-session-1", 11);
    b.attach(server.port(), "login-session-2", 12);
    b.resume();
    WaitUntilIdle(b, limit);
    const double server_cpu0 = CpuSeconds(server.pid());
    const auto t0 = Clock::now();
    a.resume();
    std::vector<AwaitedCopy> first = {{at_share, 0, "the share"}, {at_b, 0, "folder B"}};
    WaitForCopies(first, original, size, limit);
    const auto shared = first[0].at;
    const auto placed = first[1].at;
    const double mib = static_cast<double>(size) / kMiB;
    f.share_mibs = mib / Seconds(t0, shared);
    f.folder_mibs = mib / Seconds(t0, placed);
    f.a_cpu_s = CpuSeconds(a.pid());
    f.b_cpu_s = CpuSeconds(b.pid());
    f.server_cpu_s = CpuSeconds(server.pid()) - server_cpu0;
    // The first sync's trace: everything before the edit.
    const std::streamoff first_sync_end = FileSize(trace);
    TraceTimes(trace, 0, first_sync_end, f.srv_up_in_ms, f.srv_up_work_ms, f.srv_down_ms,
               f.srv_down_cpu_ms);

    if (edit) {
        // Both daemons are done with the first sync before the edit starts.
        Clock::time_point ignored;
        WaitFor([&] { return a.uptodate() && b.uptodate(); }, limit, ignored);
        ::poll(nullptr, 0, 1000);
        const std::string edited = scratch + "/edited.dat";
        fs::copy_file(original, edited, fs::copy_options::overwrite_existing);
        EditInPlace(edited, 99);
        struct stat share_st {};
        struct stat b_st {};
        if (!StatOf(at_share, share_st) || !StatOf(at_b, b_st)) {
            throw std::runtime_error("the synced file went missing before the edit");
        }
        const std::streamoff trace_from = FileSize(trace);
        const auto e0 = Clock::now();
        EditInPlace(folder_a + "/big.dat", 99);
        std::vector<AwaitedCopy> edits = {{at_share, share_st.st_ino, "the share (edit)"},
                                          {at_b, b_st.st_ino, "folder B (edit)"}};
        WaitForCopies(edits, edited, size, limit);
        const auto e_share = edits[0].at;
        const auto e_b = edits[1].at;
        f.edited = true;
        f.edit_share_s = Seconds(e0, e_share);
        f.edit_folder_s = Seconds(e0, e_b);
        // The replies after the placing (the commit's own requests) still count.
        WaitFor([&] { return a.uptodate() && b.uptodate(); }, limit, ignored);
        TraceBytes(trace, trace_from, f.edit_up_bytes, f.edit_down_bytes);
        double ignored_ms = 0;
        TraceTimes(trace, trace_from, -1, ignored_ms, f.srv_edit_work_ms, ignored_ms, ignored_ms);
    }
    if (idle_seconds > 0) {
        Clock::time_point ignored;
        WaitFor([&] { return a.uptodate() && b.uptodate(); }, limit, ignored);
        ::poll(nullptr, 0, 2000);
        const double a0 = CpuSeconds(a.pid());
        const double b0 = CpuSeconds(b.pid());
        const double s0 = CpuSeconds(server.pid());
        const auto i0 = Clock::now();
        ::sleep(static_cast<unsigned>(idle_seconds));
        const double span = Seconds(i0, Clock::now());
        f.idle_s = span;
        f.a_idle_pct = (CpuSeconds(a.pid()) - a0) * 100.0 / span;
        f.b_idle_pct = (CpuSeconds(b.pid()) - b0) * 100.0 / span;
        f.server_idle_pct = (CpuSeconds(server.pid()) - s0) * 100.0 / span;
    }
    f.a_hwm_kb = StatusKb(a.pid(), "VmHWM");
    f.b_hwm_kb = StatusKb(b.pid(), "VmHWM");
    return f;
}

} // namespace syncrun
