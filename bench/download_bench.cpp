// Downloads from the storage-server stand-in (run as a process, on loopback), each beside its
// baseline in the same run:
//   BM_DownloadWholeFile          a file new to the folder, fetched whole: token, transfer, hash
//                                 and signature of what arrived, placement and its record
//   BM_DownloadWholeFile_Baseline cp of a file of the same size
//   BM_DownloadDelta              the client's side of a delta download: the file's next
//                                 version (1% of its blocks changed) over the recorded one. The
//                                 stand-in makes each delta with two rdiff runs when the transfer
//                                 starts; that is its cost, not the client's, so every transfer's
//                                 first attempt is cut after one byte (untimed) and the timed
//                                 attempt resumes it, the stand-in only reading back the delta
//                                 it kept
//   BM_DownloadDelta_Baseline     rdiff patch of the same basis with the same delta
//   BM_DownloadDeltaWithServer    the same download in one fresh attempt, timed whole: the
//                                 stand-in's rdiff signature and rdiff delta included
//   BM_DownloadDeltaWithServer_Baseline  rdiff signature, rdiff delta and rdiff patch
// Counters: bytes_received (reply bytes the stand-in sent, from its trace; a cut attempt's
// included) per download, and received_ratio (of the file's size). Sizes are the goals' own
// (1 GiB whole, 256 MiB with deltas); ORVANTA_DOWNLOAD_BENCH_MIB sets both for a quick run.
// Goals: the whole file at 150 MiB/s or more; a delta receives at most 2% of the file, and its
// client side takes at most 1.5 times rdiff patch (a ratio of 0.67 or more to its baseline).
// The cut attempts log their interrupted transfers as errors: that is the cut, not a fault.
#include "stand_in_session.h"

#include "core/error_codes.h"
#include "wire/requests/request_envelope.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using benchsupport::ChangeOnePercent;
using benchsupport::StandInSession;
using benchsupport::WriteRandom;

constexpr uint8_t kCmdReindex = 240; // the stand-in's own request: index the share again
constexpr int kDeltaRounds = 3;      // newer versions a delta session downloads
constexpr uint32_t kFirstTime = 1700000000;

size_t sizeOr(size_t mib) {
    return benchsupport::SizeOr("ORVANTA_DOWNLOAD_BENCH_MIB", mib);
}

// What the server holds of a file: its version as a change record names it.
struct Version {
    uint64_t sync_id = 0;
    uint64_t max_id = 0;
    uint64_t size = 0;
    std::string hash;
    uint32_t mtime = 0;
};

// The event the syncer makes of a server change to path.
Event serverEvent(const std::string& path, const Version& v) {
    Event e;
    e.m_type = Event::EV_CREATE;
    e.m_mode = Event::F_SERVER;
    e.m_path = path;
    e.m_sync_id = v.sync_id;
    e.m_max_id = v.max_id;
    e.m_data_size = v.size;
    e.m_data_hash = ustring(v.hash);
    e.m_time = v.mtime;
    return e;
}

// The share's newest sync id (the stand-in's re-index request, which changes nothing when the
// share folder is as it was indexed).
uint64_t newestSyncId(const StandInSession& s) {
    Channel ch(Channel::kDefaultCapacity);
    PObject request;
    InitRequest(request, "reindex");
    request["session"] = s.login;
    request["view_id"] = benchsupport::kView;
    PObject reply;
    if (ProtoConnect(ch, "127.0.0.1", s.server->port()) != 0 ||
        RunProtocol(ch, kCmdReindex, request, reply) != ERR_OK || reply.hasMember("error") ||
        !reply["changes"].asArray().empty()) {
        throw std::runtime_error("the stand-in did not tell its newest sync id");
    }
    return reply["max_id"].asUInt64();
}

// Version sync_id of path, asked as a download over that same version: the stand-in answers
// with the version's description and sends no content.
Version probe(StandInSession& s, const std::string& path, uint64_t sync_id) {
    s.hold(serverEvent(path, Version{}));
    PObject request;
    InitRequest(request, "resume_download");
    request["session"] = s.login;
    request["view_id"] = benchsupport::kView;
    request["path"] = ustring(path);
    request["sync_id"] = sync_id;
    request["target_sync_id"] = sync_id;
    request["file"]["offset"] = uint64_t{0};
    PObject reply;
    const int rc = s.worker->ProtoDownload(true, request, reply);
    Version v;
    v.sync_id = reply["sync_id"].asUInt64();
    v.max_id = reply["max_id"].asUInt64();
    v.size = reply["file"]["size"].asUInt64();
    v.hash = reply["file"]["hash"].asString().str();
    v.mtime = reply["mtime"]["mtime"].asUInt32();
    const bool sent = !reply["file"]["data"].asBinary().empty();
    s.worker->ClearPObject(reply);
    s.worker->ResetResumeInfo();
    if (rc != ERR_OK || v.sync_id != sync_id || sent || v.hash.empty()) {
        throw std::runtime_error("no version " + std::to_string(sync_id) + " of " + path);
    }
    return v;
}

// One attempt of the download action for e, as the loop runs it: a failed attempt goes through
// the error policy, which keeps an interrupted transfer for the next attempt. The result, and
// in action what the policy chose for a failure.
int attempt(StandInSession& s, const Event& e, int* action = nullptr) {
    s.hold(e);
    const int rc = s.worker->DownloadRemote();
    if (rc < 0) {
        const int chosen = s.worker->HandleError(rc);
        if (action != nullptr) {
            *action = chosen;
        }
    }
    s.worker->ResetResumeInfo();
    return rc;
}

// Whether the path's record names version v: the download landed (and was not skipped).
bool recorded(StandInSession& s, const std::string& path, const Version& v) {
    DBFileInfo row;
    return s.event_db->getEventInfo(ustring(path), row) == 1 && row.syncID == v.sync_id &&
           row.fileCheckSum.str() == v.hash && row.fileSize == v.size;
}

void BM_DownloadWholeFile(benchmark::State& state) {
    const size_t size = sizeOr(1024);
    const std::string rel = "/big.bin";
    StandInSession s("download-bench-whole");
    WriteRandom(s.shareFile(rel), size, 1);
    s.start();
    const Version v = probe(s, rel, newestSyncId(s));
    const Event e = serverEvent(rel, v);
    uint64_t received = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const size_t requests = s.tracedRequests();
        const uint64_t before = s.tracedBytes("out=", requests);
        state.ResumeTiming();
        if (attempt(s, e) != ERR_OK) {
            state.SkipWithError("download failed");
            break;
        }
        state.PauseTiming();
        DBFileInfo row;
        if (!recorded(s, rel, v) || s.event_db->getEventInfo(ustring(rel), row) != 1) {
            state.SkipWithError("the download left no record of the version");
            break;
        }
        received += s.tracedBytes("out=", requests + 2) - before; // token and download
        // Gone again without a trace (no recycle entry to reuse): the next one is new again.
        fs::remove(s.at(rel));
        fs::remove(row.signaturePath.str());
        if (s.event_db->rmEventInfo(ustring(rel)) != 0) {
            state.SkipWithError("cannot drop the record");
            break;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["bytes_received"] =
        benchmark::Counter(static_cast<double>(received), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DownloadWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_DownloadWholeFile_Baseline(benchmark::State& state) {
    benchsupport::CopyBaseline(state, "download-bench-cp", sizeOr(1024));
}
BENCHMARK(BM_DownloadWholeFile_Baseline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// Writes count + 1 versions of a file, each the one before with 1% of its blocks changed
// (another byte of them each time, and a later time): paths[0] the oldest.
void writeVersions(const std::vector<std::string>& paths, size_t size) {
    WriteRandom(paths[0], size, 1);
    for (size_t i = 1; i < paths.size(); ++i) {
        fs::copy_file(paths[i - 1], paths[i], fs::copy_options::overwrite_existing);
        ChangeOnePercent(paths[i], size, kFirstTime + static_cast<uint32_t>(i),
                         static_cast<unsigned>(i));
    }
}

// A session whose share holds /delta.bin in kDeltaRounds + 1 versions, the oldest downloaded
// whole and recorded: the client as it stands before the newer versions arrive one by one.
struct DeltaSession {
    static constexpr const char* kRel = "/delta.bin";
    StandInSession s;
    std::vector<Version> versions; // oldest first
    size_t size;

    DeltaSession(const std::string& prefix, size_t bytes, const std::vector<std::string>& options)
        : s(prefix), size(bytes) {
        std::vector<std::string> paths;
        const std::string earlier = s.state + "/versions/docs" + kRel;
        fs::create_directories(earlier);
        for (int n = 1; n <= kDeltaRounds; ++n) {
            paths.push_back(earlier + "/" + std::to_string(n));
        }
        paths.push_back(s.shareFile(kRel));
        writeVersions(paths, size);
        s.start(options);
        // The stand-in numbers a file's versions one after another, the current one last.
        const uint64_t newest = newestSyncId(s);
        for (int n = 0; n <= kDeltaRounds; ++n) {
            versions.push_back(probe(s, kRel, newest - kDeltaRounds + static_cast<uint64_t>(n)));
        }
        if (fetch(0) != ERR_OK || !recorded(s, kRel, versions[0])) {
            throw std::runtime_error("the oldest version did not arrive");
        }
    }

    // Downloads version n, resuming once when the stand-in cuts the first attempt.
    int fetch(size_t n) {
        const Event e = serverEvent(kRel, versions[n]);
        int action = 0;
        const int rc = attempt(s, e, &action);
        return rc < 0 && action == Worker::ACTION_RETRY ? attempt(s, e) : rc;
    }
};

// The client's side of a delta download: the timed attempt resumes a transfer whose delta the
// stand-in made during the cut attempt before it.
void BM_DownloadDelta(benchmark::State& state) {
    const size_t size = sizeOr(256);
    DeltaSession d("download-bench-delta", size,
                   {"--download-mode", "delta", "--cut-download", "1"});
    StandInSession& s = d.s;
    size_t next = 1;
    uint64_t received = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (next >= d.versions.size()) {
            state.SkipWithError("no newer version left; run with at most 3 iterations");
            break;
        }
        const Event e = serverEvent(DeltaSession::kRel, d.versions[next]);
        const size_t requests = s.tracedRequests();
        const uint64_t before = s.tracedBytes("out=", requests);
        int action = 0;
        if (attempt(s, e, &action) >= 0 || action != Worker::ACTION_RETRY) {
            state.SkipWithError("the first attempt was not cut and kept to resume");
            break;
        }
        state.ResumeTiming();
        if (attempt(s, e) != ERR_OK) {
            state.SkipWithError("resumed delta download failed");
            break;
        }
        state.PauseTiming();
        if (!recorded(s, DeltaSession::kRel, d.versions[next])) {
            state.SkipWithError("the download left no record of the version");
            break;
        }
        // Token, the cut attempt and the resumed one.
        received += s.tracedBytes("out=", requests + 3) - before;
        ++next;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["bytes_received"] =
        benchmark::Counter(static_cast<double>(received), benchmark::Counter::kAvgIterations);
    state.counters["received_ratio"] =
        benchmark::Counter(static_cast<double>(received) / static_cast<double>(size),
                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DownloadDelta)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kDeltaRounds);

// rdiff's own programs on a basis and its next version (1% of the blocks changed), with the
// stand-in's signature parameters.
struct RdiffPair {
    BenchScratch scratch;
    std::string basis = scratch.file("basis");
    std::string target = scratch.file("target");
    std::string sig = scratch.file("basis.sig");
    std::string delta = scratch.file("target.delta");
    std::string out = scratch.file("patched");

    RdiffPair(const std::string& prefix, size_t size) : scratch(prefix) {
        writeVersions({basis, target}, size);
    }
    bool signature() const {
        return testsupport::runCommand({"rdiff", "signature", "-H", "md4", "-R", "rollsum", "-b",
                                        std::to_string(benchsupport::kBlock), "-S", "8", basis,
                                        sig}) == 0;
    }
    bool makeDelta() const {
        return testsupport::runCommand({"rdiff", "delta", sig, target, delta}) == 0;
    }
    bool patch() const {
        return testsupport::runCommand({"rdiff", "patch", basis, delta, out}) == 0;
    }
    void clear() const {
        fs::remove(sig);
        fs::remove(delta);
        fs::remove(out);
    }
};

void BM_DownloadDelta_Baseline(benchmark::State& state) {
    const size_t size = sizeOr(256);
    RdiffPair r("download-bench-patch", size);
    if (!r.signature() || !r.makeDelta()) {
        state.SkipWithError("rdiff could not make the delta");
        return;
    }
    for (auto _ : state) {
        if (!r.patch()) {
            state.SkipWithError("rdiff patch failed");
            break;
        }
        state.PauseTiming();
        fs::remove(r.out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["delta_bytes"] = static_cast<double>(fs::file_size(r.delta));
}
BENCHMARK(BM_DownloadDelta_Baseline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kDeltaRounds);

// The delta download in one fresh attempt, the stand-in's making of the delta included.
void BM_DownloadDeltaWithServer(benchmark::State& state) {
    const size_t size = sizeOr(256);
    DeltaSession d("download-bench-delta-all", size, {"--download-mode", "delta"});
    StandInSession& s = d.s;
    size_t next = 1;
    uint64_t received = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (next >= d.versions.size()) {
            state.SkipWithError("no newer version left; run with at most 3 iterations");
            break;
        }
        const Event e = serverEvent(DeltaSession::kRel, d.versions[next]);
        const size_t requests = s.tracedRequests();
        const uint64_t before = s.tracedBytes("out=", requests);
        state.ResumeTiming();
        if (attempt(s, e) != ERR_OK) {
            state.SkipWithError("delta download failed");
            break;
        }
        state.PauseTiming();
        if (!recorded(s, DeltaSession::kRel, d.versions[next])) {
            state.SkipWithError("the download left no record of the version");
            break;
        }
        received += s.tracedBytes("out=", requests + 2) - before; // token and download
        ++next;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["bytes_received"] =
        benchmark::Counter(static_cast<double>(received), benchmark::Counter::kAvgIterations);
    state.counters["received_ratio"] =
        benchmark::Counter(static_cast<double>(received) / static_cast<double>(size),
                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DownloadDeltaWithServer)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kDeltaRounds);

void BM_DownloadDeltaWithServer_Baseline(benchmark::State& state) {
    const size_t size = sizeOr(256);
    RdiffPair r("download-bench-rdiff", size);
    for (auto _ : state) {
        if (!r.signature() || !r.makeDelta() || !r.patch()) {
            state.SkipWithError("rdiff failed");
            break;
        }
        state.PauseTiming();
        r.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DownloadDeltaWithServer_Baseline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kDeltaRounds);

} // namespace

int main(int argc, char** argv) {
    return benchsupport::RunWithStandIn(argc, argv);
}
