// A session's event database holds one row per synced item and every worker commits to it, so a
// first sync of a large folder commits hundreds of thousands of records and a rescan lists whole
// folders. Cases, each beside a baseline on the same rows in the same run:
//   BM_EventDbCommit        100k file records (their parent folders made on the way) through
//                           one setEventInfos call (one transaction, as a first sync's batch);
//                           baseline: a plain INSERT of the same rows in one transaction into a
//                           bare table with no index.
//   BM_EventDbCommitSingle  10k records through setEventInfo, one transaction each (the worker's
//                           path); baseline: the same plain INSERTs, one transaction each.
//   BM_EventDbList          a 10k-entry folder of a 100k-record database listed into a FileList;
//                           baseline: a SELECT of the same rows from a bare table by path range.
//   BM_EventDbPlacedBatches 10k downloaded files' database work as batches of 32 do it: the
//                           placings of a batch in one transaction, then its rows in one (which
//                           take the placings along); baseline: the same rows without placings,
//                           the work of a download before placings were recorded.
//   BM_EventDbPlacedEach    the same with one commit per placing (as a placing on its own
//                           costs), beside the same baseline.
// Counters: records/s, bytes/record of the database file (after a checkpoint) and list_ms;
// for the placed cases us/file, the database CPU per file. A download of 10,000 small files
// costs the daemon about 1.3 ms of CPU per file (scripts/bench --first-sync, "a full share into
// an empty folder"): the placings may add at most 3% of that, 40 us per file over the baseline.
#include "detect/file_event_db.h"

#include "bench_scratch.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kRecords = 100000;
constexpr int kSingleRecords = 10000;
constexpr int kFolderEntries = 10000;

// A private scratch folder beside the benchmark (TMPDIR when set), removed at the end.
class Scratch : public BenchScratch {
public:
    Scratch() : BenchScratch("event-db-bench") {}
};

// The first kFolderEntries records are the files of /big, the folder that BM_EventDbList lists;
// the rest spread over 90 folders of 7 subfolders each: /dir<a>/sub<b>/file-<i>.dat.
std::vector<DBFileInfo> makeRecords(int count) {
    std::vector<DBFileInfo> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        DBFileInfo info;
        if (i < kFolderEntries) {
            info.path = "/big/file-" + std::to_string(i) + ".dat";
        } else {
            info.path = "/dir" + std::to_string(i % 90) + "/sub" + std::to_string(i % 7) +
                        "/file-" + std::to_string(i) + ".dat";
        }
        info.fileType = 0;
        info.isExist = 1;
        info.syncID = static_cast<uint64_t>(i + 1);
        info.maxSyncID = info.syncID;
        info.fileSize = 4096 + static_cast<uint64_t>(i);
        info.fileModTime = 1700000000u + static_cast<uint32_t>(i);
        char sum[33];
        std::snprintf(sum, sizeof sum, "%08x%08x%08x%08x", i * 2654435761u, i * 40503u,
                      i ^ 0x5bd1e995u, i * 97u);
        info.fileCheckSum = sum;
        info.unixMode = 0644;
        info.inode = 1000000 + static_cast<uint64_t>(i);
        out.push_back(std::move(info));
    }
    return out;
}

const std::vector<DBFileInfo>& records() {
    static const std::vector<DBFileInfo> all = makeRecords(kRecords);
    return all;
}

double fileBytes(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0.0;
}

void checkpoint(sqlite3* db) {
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void mustExec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::abort();
    }
}

// The bare table of the baselines: the same columns, no index, no trigger.
sqlite3* openBare(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        std::abort();
    }
    mustExec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                 "CREATE TABLE t (id integer primary key, fileType integer, isExist integer, "
                 "syncID NUMERIC, maxSyncID NUMERIC, fileSize NUMERIC, fileModTime NUMERIC, "
                 "fileCheckSum text, path text, inode INTEGER, unixMode INTEGER);");
    return db;
}

void bareInsert(sqlite3_stmt* st, const DBFileInfo& r) {
    sqlite3_bind_int(st, 1, r.fileType);
    sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(r.syncID));
    sqlite3_bind_int64(st, 3, static_cast<sqlite3_int64>(r.fileSize));
    sqlite3_bind_int64(st, 4, r.fileModTime);
    sqlite3_bind_text(st, 5, r.fileCheckSum.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 6, r.path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 7, static_cast<sqlite3_int64>(r.inode));
    if (sqlite3_step(st) != SQLITE_DONE) {
        std::abort();
    }
    sqlite3_reset(st);
}

const char kBareInsert[] =
    "INSERT INTO t (fileType, isExist, syncID, maxSyncID, fileSize, fileModTime, fileCheckSum, "
    "path, inode, unixMode) VALUES (?1, 1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, 420);";

void BM_EventDbCommit(benchmark::State& state) {
    const auto& all = records();
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Scratch scratch;
        const std::string path = scratch.file("event-db.sqlite");
        FileEventDB db;
        if (db.initialize(path) != 0) {
            std::abort();
        }
        state.ResumeTiming();
        if (db.setEventInfos(all) != 0) {
            std::abort();
        }
        state.PauseTiming();
        db.destroy(); // the last close checkpoints the WAL into the file
        bytes = fileBytes(path);
        state.ResumeTiming();
    }
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
    state.counters["bytes/record"] = bytes / kRecords;
}

void BM_EventDbCommit_Baseline(benchmark::State& state) {
    const auto& all = records();
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Scratch scratch;
        const std::string path = scratch.file("bare.sqlite");
        sqlite3* db = openBare(path);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, kBareInsert, -1, &st, nullptr);
        state.ResumeTiming();
        mustExec(db, "BEGIN;");
        for (const DBFileInfo& r : all) {
            bareInsert(st, r);
        }
        mustExec(db, "COMMIT;");
        state.PauseTiming();
        sqlite3_finalize(st);
        checkpoint(db);
        bytes = fileBytes(path);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
    state.counters["bytes/record"] = bytes / kRecords;
}

void BM_EventDbCommitSingle(benchmark::State& state) {
    const auto& all = records();
    for (auto _ : state) {
        state.PauseTiming();
        Scratch scratch;
        FileEventDB db;
        if (db.initialize(scratch.file("event-db.sqlite")) != 0) {
            std::abort();
        }
        state.ResumeTiming();
        for (int i = 0; i < kSingleRecords; ++i) {
            if (db.setEventInfo(all[static_cast<size_t>(kFolderEntries + i)]) != 0) {
                std::abort();
            }
        }
        state.PauseTiming();
        db.destroy();
        state.ResumeTiming();
    }
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSingleRecords, benchmark::Counter::kIsRate);
}

void BM_EventDbCommitSingle_Baseline(benchmark::State& state) {
    const auto& all = records();
    for (auto _ : state) {
        state.PauseTiming();
        Scratch scratch;
        sqlite3* db = openBare(scratch.file("bare.sqlite"));
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, kBareInsert, -1, &st, nullptr);
        state.ResumeTiming();
        for (int i = 0; i < kSingleRecords; ++i) {
            bareInsert(st, all[static_cast<size_t>(kFolderEntries + i)]);
        }
        state.PauseTiming();
        sqlite3_finalize(st);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSingleRecords, benchmark::Counter::kIsRate);
}

constexpr size_t kPlacedFiles = 10000;
constexpr size_t kPlacedBatch = 32; // the worker's largest batch

enum class Placings { kNone, kPerBatch, kEach };

// The rows of kPlacedFiles downloads (each with its folders on the way), batch by batch.
void placeDownloads(benchmark::State& state, Placings placings) {
    const auto& all = records();
    for (auto _ : state) {
        state.PauseTiming();
        Scratch scratch;
        FileEventDB db;
        if (db.initialize(scratch.file("event-db.sqlite")) != 0) {
            std::abort();
        }
        state.ResumeTiming();
        for (size_t first = 0; first < kPlacedFiles; first += kPlacedBatch) {
            const size_t end = std::min(kPlacedFiles, first + kPlacedBatch);
            const auto from = all.begin() + static_cast<long>(kFolderEntries);
            const std::vector<DBFileInfo> rows(from + static_cast<long>(first),
                                               from + static_cast<long>(end));
            std::vector<FileEventDB::Placing> noted;
            for (const DBFileInfo& r : rows) {
                FileEventDB::Placing p;
                p.path = r.path;
                p.fileSize = r.fileSize;
                p.fileCheckSum = r.fileCheckSum;
                p.syncID = r.syncID;
                p.maxSyncID = r.maxSyncID;
                noted.push_back(p);
            }
            if (placings == Placings::kPerBatch && db.notePlacings(noted) != 0) {
                std::abort();
            }
            if (placings == Placings::kEach) {
                for (const FileEventDB::Placing& p : noted) {
                    if (db.notePlacing(p) != 0) {
                        std::abort();
                    }
                }
            }
            if (db.setEventInfos(rows) != 0) {
                std::abort();
            }
        }
        state.PauseTiming();
        std::map<std::string, FileEventDB::Placing> left;
        if (db.getPlacings(left) != 0 || !left.empty()) {
            state.SkipWithError("placings outlived their rows");
        }
        db.destroy();
        state.ResumeTiming();
    }
    state.counters["us/file"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPlacedFiles * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EventDbPlacedBatches(benchmark::State& state) {
    placeDownloads(state, Placings::kPerBatch);
}
void BM_EventDbPlacedBatches_Baseline(benchmark::State& state) {
    placeDownloads(state, Placings::kNone);
}
void BM_EventDbPlacedEach(benchmark::State& state) {
    placeDownloads(state, Placings::kEach);
}
void BM_EventDbPlacedEach_Baseline(benchmark::State& state) {
    placeDownloads(state, Placings::kNone);
}

void BM_EventDbList(benchmark::State& state) {
    Scratch scratch;
    FileEventDB db;
    if (db.initialize(scratch.file("event-db.sqlite")) != 0 || db.setEventInfos(records()) != 0) {
        std::abort();
    }
    size_t listed = 0;
    for (auto _ : state) {
        StringBuffer buf;
        FileList list(buf);
        if (db.getFileListWithoutRecursive(&list, "/big") != 0) {
            std::abort();
        }
        listed = 0;
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            ++listed;
        }
        benchmark::DoNotOptimize(listed);
    }
    if (listed != kFolderEntries) {
        state.SkipWithError("the folder did not list all its entries");
    }
    state.counters["list_ms"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EventDbList_Baseline(benchmark::State& state) {
    Scratch scratch;
    sqlite3* db = openBare(scratch.file("bare.sqlite"));
    mustExec(db, "CREATE INDEX t_path ON t(path);");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, kBareInsert, -1, &ins, nullptr);
    mustExec(db, "BEGIN;");
    for (const DBFileInfo& r : records()) {
        bareInsert(ins, r);
    }
    mustExec(db, "COMMIT;");
    sqlite3_finalize(ins);
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT fileType, fileModTime, fileSize, path FROM t "
                       "WHERE path > '/big/' AND path < '/big0';",
                       -1, &sel, nullptr);
    size_t listed = 0;
    for (auto _ : state) {
        listed = 0;
        while (sqlite3_step(sel) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(sel, 3));
            ++listed;
        }
        sqlite3_reset(sel);
    }
    if (listed != kFolderEntries) {
        state.SkipWithError("the folder did not list all its entries");
    }
    state.counters["list_ms"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    sqlite3_finalize(sel);
    sqlite3_close(db);
}

// Commits are timed by the wall clock: their writes and checkpoints wait on the disk.
BENCHMARK(BM_EventDbCommit)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EventDbCommit_Baseline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EventDbCommitSingle)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EventDbCommitSingle_Baseline)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
// Timed by the CPU, as the daemon's cost is.
BENCHMARK(BM_EventDbPlacedBatches)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EventDbPlacedBatches_Baseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EventDbPlacedEach)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EventDbPlacedEach_Baseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EventDbList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventDbList_Baseline)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
