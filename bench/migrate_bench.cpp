// The start-up migration runs while the user waits for the tray application, and a large
// installation holds hundreds of thousands of event rows per session. Cases, each beside a
// baseline on the same files in the same run:
//   BM_MigrateRelease4  a release-4 installation (two connections, two sessions of 100k event
//                       rows each, the filter database) migrated to release 13;
//                       baseline: one VACUUM INTO copy of each of its databases.
// Counters: seconds and rows/s (event rows of both sessions).
#include "clientdb/migrate/client_updater.h"

#include "bench_scratch.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Both the row generator's upper bound and the factor in setCounters, so the reported rate follows
// the fixture when this changes.
constexpr int kRowsPerSession = 100000;
// The session_table rows in buildRelease4 are written out by hand for ids 1 and 2, so a larger
// value needs matching rows there too; otherwise the extra event databases belong to no listed
// session.
constexpr int kSessions = 2;

// A private scratch folder beside the benchmark (TMPDIR when set), removed at the end.
class Scratch : public BenchScratch {
public:
    Scratch() : BenchScratch("migrate-bench") {}
};

// Runs the whole script through one sqlite3_exec, which stops at the first statement that fails. A
// failure ends the process, since timings over a half-built installation would mean nothing.
void run(const std::string& path, const std::string& script) {
    // SQLite creates a missing database file but not the folders above it.
    fs::create_directories(fs::path(path).parent_path());
    sqlite3* db = nullptr;
    char* err = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, script.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // err is still null when the open itself failed, hence the empty fallback.
        std::fprintf(stderr, "setup failed on %s: %s\n", path.c_str(), err ? err : "");
        std::abort();
    }
    // Closing the last connection to a WAL database checkpoints it, so the rows are in the main
    // file before any timing starts.
    sqlite3_close(db);
}

// Replaces what an existing file held. The stream is a temporary, so it is flushed and closed by
// the end of its statement.
void writeFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// A release-4 installation under home; the paths of its databases.
std::vector<std::string> buildRelease4(const std::string& home) {
    const std::string data = home + "/.Orvanta/Orvanta-data";
    const std::string app = home + "/.Orvanta/Orvanta-app";
    writeFile(app + "/conf/filter", "[common]\n");
    writeFile(app + "/conf/force-hash-check-list.filter", "[common]\n");
    // The order matters: the two scripts below address these as dbs[0] and dbs[1], and the session
    // databases are appended after them, giving the baseline four files to copy.
    std::vector<std::string> dbs = {data + "/db/sys.sqlite", data + "/db/filter.sqlite"};
    run(dbs[0],
        "CREATE TABLE connection_table (id INTEGER primary key autoincrement, conn_mode INTEGER, "
        "server_name TEXT, server_ip TEXT, server_port INTEGER, reachlet_mode TEXT, username "
        "TEXT COLLATE NOCASE, kx_id TEXT, session TEXT NOT NULL DEFAULT '', protocol_version "
        "INTEGER, linked INTEGER, use_tunnel INTEGER, tunnel_ip TEXT, tunnel_port INTEGER);"
        "CREATE TABLE session_table (id INTEGER primary key autoincrement, conn_id INTEGER, "
        "share_name TEXT COLLATE NOCASE, session TEXT, attribute INTEGER, ctime DATATIME DEFAULT "
        "(strftime('%s','now')), view_id INTEGER, status INTEGER, error INTEGER, sync_folder "
        "TEXT, computer_name TEXT);"
        "CREATE TABLE system_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR "
        "NOT NULL);"
        "INSERT INTO connection_table VALUES (1, 1, 'nas', '10.1.1.1', 6690, '', 'alice', 'kx1', "
        "'tok', 40, 1, 0, NULL, NULL);"
        "INSERT INTO connection_table VALUES (2, 3, 'relay', '', 0, '', 'bob', 'kx2', '', 40, 1, "
        "0, NULL, NULL);"
        "INSERT INTO session_table VALUES (1, 1, 'home', 'tok', 7, 0, 0, 0, 0, '/nonexistent/a/', "
        "'pc');"
        "INSERT INTO session_table VALUES (2, 2, 'docs', '', 6, 0, 0, 0, 0, '/nonexistent/b/', "
        "'pc');"
        "INSERT INTO system_table VALUES ('proxy_pass', '');"
        "INSERT INTO system_table VALUES ('release_version', 4);");
    // WAL mode is recorded in the database file, so whoever opens it later gets it as well.
    run(dbs[1], "PRAGMA journal_mode = WAL;CREATE TABLE config_table (key VARCHAR PRIMARY KEY ON "
                "CONFLICT IGNORE, value VARCHAR NOT NULL);"
                "INSERT INTO config_table VALUES ('version', 1);");
    // Counting starts at 1 because the folder name is the session's id in session_table.
    for (int s = 1; s <= kSessions; ++s) {
        const std::string session = data + "/session/" + std::to_string(s);
        writeFile(session + "/conf/filter", "old\n");
        const std::string db = session + "/db/event-db.sqlite";
        dbs.push_back(db);
        // The recursive query makes all the rows in a single INSERT, hence one transaction rather
        // than one per row. Row 100000 gets size 700000 and path dir10/sub5/file-100000.dat
        // (100000 % 90 = 10, 100000 % 7 = 5). The row number in the file name keeps path unique,
        // as the column demands, while the folders repeat after 630 rows.
        run(db, "PRAGMA journal_mode = WAL;"
                "CREATE TABLE config_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value "
                "VARCHAR NOT NULL);"
                "INSERT INTO config_table VALUES ('version', 2);"
                "CREATE TABLE eventinfo (id integer primary key, fileType integer NOT NULL, "
                "isExist integer NOT NULL, syncID NUMERIC NOT NULL, pDirID NUMERIC default NULL, "
                "fileSize NUMERIC NOT NULL, fileModTime NUMERIC NOT NULL, fileCheckSum text NOT "
                "NULL, baseName text NOT NULL, path text unique NOT NULL, filePrivilege text "
                "default NULL, updateClient text NOT NULL, signPath text default NULL, macHash "
                "text default NULL, windowsHash text default NULL, linuxHash text default NULL, "
                "marvHash text default NULL, inode INTEGER);"
                "CREATE INDEX eventinfo_path_idx on eventinfo(path);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(kRowsPerSession) +
                    ") INSERT INTO eventinfo SELECT i, 0, 1, i, NULL, i * 7, 1600000000 + i, "
                    "printf('%032x', i * 2654435761), 'file-' || i, 'dir' || (i % 90) || "
                    "'/sub' || (i % 7) || '/file-' || i || '.dat', NULL, 'u', 'sig/' || i, '', "
                    "NULL, NULL, NULL, i FROM n;");
    }
    return dbs;
}

// Takes the total over all iterations. With 3 iterations in 6 s it reports 2 s each and 200000 * 3
// / 6 = 100000 rows/s.
void setCounters(benchmark::State& state, double seconds) {
    const double rows = static_cast<double>(kRowsPerSession) * kSessions;
    state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
    state.counters["rows/s"] =
        benchmark::Counter(rows * static_cast<double>(state.iterations()) / seconds);
}

// Migrating changes the files in place, so each iteration builds its own installation while the
// benchmark's timer is paused. The separate steady_clock span feeds the counters and covers just
// the updater's construction and run.
void BM_MigrateRelease4(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so that the folder can be deleted inside the paused part below, not at
        // the end of the scope, where the timer runs again.
        auto home = std::make_unique<Scratch>();
        buildRelease4(home->path());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        ClientUpdater updater(home->path());
        if (updater.UpdateClient() != ClientUpdater::kDone) {
            state.SkipWithError("migration failed");
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        home.reset();
        state.ResumeTiming();
    }
    setCounters(state, seconds);
}

// Builds the same installation as the migration case, so both read equal data. Opening and closing
// each database counts towards the time.
void BM_MigrateRelease4_Baseline(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto home = std::make_unique<Scratch>();
        const std::vector<std::string> dbs = buildRelease4(home->path());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& path : dbs) {
            sqlite3* db = nullptr;
            // VACUUM INTO refuses a target that already has content; a fresh home per iteration
            // guarantees there is none. The copy lies beside its source, on the same file system,
            // and goes away with the scratch folder.
            const std::string copy = "VACUUM INTO '" + path + ".copy';";
            if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
                sqlite3_exec(db, copy.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                state.SkipWithError("copy failed");
            }
            sqlite3_close(db);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        home.reset();
        state.ResumeTiming();
    }
    setCounters(state, seconds);
}

// A fixed count keeps the library from repeating the case to find one, which would rebuild 200,000
// rows each time. Real time is used because processor time would leave out waiting for the disk.
BENCHMARK(BM_MigrateRelease4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_MigrateRelease4_Baseline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
