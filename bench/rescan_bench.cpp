// A rescan of a session whose 100,000 files in 1,000 folders are all synced and unchanged: the
// worker walks the tree (a stat of every entry), lists the records from the real event
// database and compares the two; it must queue nothing (every row was written after its
// file's time, so no file is read). Beside it (the _Baseline case) the find program lists
// the same tree with size and modification time of every entry
// (`find -printf '%s %T@\n'`), which is the least any rescan has to do on disk.
// Counters: entries/s (files walked per second) and events (what the rescan queued: 0).
// BM_RestartRescan: the same tree after a restart (the database opened anew, a merging rescan
// of the root); its CPU time is the whole process's.
#include "daemon/registry.h"
#include "events/event.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "sync/worker.h"

#include "bench_scratch.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr uint64_t kSession = 1;
constexpr uint32_t kTime = 1700000000;

// The synced session, made once for both cases.
struct Session {
    BenchScratch scratch{"rescan-bench"};
    std::string root = scratch.file("root");
    std::string config = scratch.file("config");
    shared_pointer<FileEventDB> db{new FileEventDB()};
    bool ok = false;

    Session() {
        if (::mkdir(root.c_str(), 0700) != 0 || ::mkdir(config.c_str(), 0700) != 0 ||
            ::mkdir((config + "/db").c_str(), 0700) != 0 ||
            db->initialize(config + "/db/event.sqlite") != 0) {
            return;
        }
        std::vector<DBFileInfo> rows;
        rows.reserve(static_cast<size_t>(kFolders) * (kFilesPerFolder + 1));
        const struct timeval times[2] = {{kTime, 0}, {kTime, 0}};
        // Each row's signature, written (as a sync writes it) a minute after the files' time:
        // links to one file per folder (a file takes some 65,000 links at most), each moved
        // into the signature folder by the write of its row.
        const struct timeval signed_at[2] = {{kTime + 60, 0}, {kTime + 60, 0}};
        size_t signatures = 0;
        for (int d = 0; d < kFolders; ++d) {
            const std::string signature = scratch.file("signature" + std::to_string(d));
            const int sig_fd =
                ::open(signature.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (sig_fd < 0) {
                return;
            }
            ::close(sig_fd);
            if (::utimes(signature.c_str(), signed_at) != 0) {
                return;
            }
            const std::string folder = "/folder" + std::to_string(d);
            if (::mkdir((root + folder).c_str(), 0700) != 0) {
                return;
            }
            for (int f = 0; f < kFilesPerFolder; ++f) {
                const std::string rel = folder + "/file" + std::to_string(f) + ".dat";
                const std::string content = "content " + std::to_string(d * kFilesPerFolder + f);
                const int fd =
                    ::open((root + rel).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0 || ::write(fd, content.data(), content.size()) !=
                                  static_cast<ssize_t>(content.size())) {
                    return;
                }
                ::close(fd);
                if (::utimes((root + rel).c_str(), times) != 0) {
                    return;
                }
                DBFileInfo r;
                r.path = rel;
                r.fileSize = content.size();
                r.fileModTime = kTime;
                r.syncID = 10;
                r.maxSyncID = 10;
                r.fileCheckSum = "0123456789abcdef0123456789abcdef";
                r.signaturePath = scratch.file("signature-" + std::to_string(++signatures));
                if (::link(signature.c_str(), r.signaturePath.c_str()) != 0) {
                    return;
                }
                rows.push_back(std::move(r));
            }
            DBFileInfo folder_row;
            folder_row.path = folder;
            folder_row.fileType = 1;
            folder_row.fileModTime = kTime;
            folder_row.syncID = 10;
            folder_row.maxSyncID = 10;
            rows.push_back(std::move(folder_row));
        }
        ok = db->setEventInfos(rows) == 0;
    }
    ~Session() { db->destroy(); }
};

Session& session() {
    static Session s;
    return s;
}

// A worker on the session with the registry entry and event manager the daemon gives it (file
// statuses off), and the rescan of the root with the given extra mode bits.
struct RootRescan {
    Registry reg;
    Registry::Entry entry;
    std::optional<EventManager> mgr;
    std::optional<Worker> w;

    RootRescan(const Session& s, shared_pointer<FileEventDB> db) {
        entry.sess_id = kSession;
        entry.conn_id = 5;
        entry.local_path = s.root;
        entry.config_path = s.config;
        entry.recursive = true;
        entry.event_db = std::move(db);
        reg.Set(entry);
        mgr.emplace(reg);
        mgr->SetFileStatusEnabled(false);
        Worker::Services services;
        services.events = &*mgr;
        services.registry = &reg;
        w.emplace(nullptr, nullptr, services);
    }

    // 0 or the rescan's failure.
    int run(uint32_t extra_mode) {
        w->context.clear();
        w->context.current_event.m_type = Event::EV_MODIFY;
        w->context.current_event.m_mode =
            Event::F_DIR | Event::F_EXPAND | Event::F_RESCAN | extra_mode;
        w->context.current_event.m_path = "/";
        w->context.current_event.m_sess_id = kSession;
        w->context.root_entry = entry;
        w->context.setPaths();
        return w->Rescan();
    }

    size_t queued() { return mgr->GetAllPendingEventCount(kSession); }
};

void BM_Rescan(benchmark::State& state) {
    Session& s = session();
    if (!s.ok) {
        state.SkipWithError("the synced tree could not be made");
        return;
    }
    RootRescan rescan(s, s.db);

    size_t events = 0;
    for (auto _ : state) {
        if (rescan.run(0) != 0) {
            state.SkipWithError("the rescan failed");
            return;
        }
        events += rescan.queued();
    }
    if (events != 0) {
        state.SkipWithError("an unchanged tree queued events");
    }
    state.counters["events"] = static_cast<double>(events);
    state.counters["entries/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFolders * kFilesPerFolder,
                           benchmark::Counter::kIsRate);
}

// The rescan a restart runs: the event database opened afresh (nothing of it cached in the
// process) and the session root compared merging, as the first rescan after a start does. Its
// CPU time is the process's (every thread), so that two builds compare by what they spend.
void BM_RestartRescan(benchmark::State& state) {
    Session& s = session();
    if (!s.ok) {
        state.SkipWithError("the synced tree could not be made");
        return;
    }
    const std::string location = s.config + "/db/event.sqlite";
    size_t events = 0;
    for (auto _ : state) {
        shared_pointer<FileEventDB> db{new FileEventDB()};
        if (db->initialize(location) != 0) {
            state.SkipWithError("the event database could not be opened");
            return;
        }
        RootRescan rescan(s, db);
        if (rescan.run(Event::F_MERGE) != 0) {
            state.SkipWithError("the rescan failed");
            return;
        }
        events += rescan.queued();
        db->destroy();
    }
    if (events != 0) {
        state.SkipWithError("an unchanged tree queued events");
    }
    state.counters["events"] = static_cast<double>(events);
}

void BM_Rescan_Baseline(benchmark::State& state) {
    Session& s = session();
    if (!s.ok) {
        state.SkipWithError("the synced tree could not be made");
        return;
    }
    for (auto _ : state) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null_fd < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0) {
                ::_exit(127);
            }
            ::execlp("find", "find", s.root.c_str(), "-printf", "%s %T@\n",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("find failed");
            return;
        }
    }
    state.counters["entries/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFolders * kFilesPerFolder,
                           benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Rescan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rescan_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RestartRescan)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
