// Uploads against the storage-server stand-in (run as a process, on loopback), each beside its
// baseline in the same run:
//   BM_UploadNewFile       a new file, resumable (token, dry run, the whole content)
//   BM_UploadNewFile_Baseline   cp of the same file into the stand-in's share folder
//   BM_UploadDelta         the file with 1% of its blocks changed since the last upload
//   BM_UploadDelta_Baseline     rdiff signature of the old version plus rdiff delta of the new
// Counters: bytes_sent (request bytes the stand-in saw, from its trace) per upload. Sizes are
// the goals' own (1 GiB and 256 MiB); ORVANTA_UPLOAD_BENCH_MIB sets both for a quick run.
#include "stand_in_session.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using benchsupport::ChangeOnePercent;
using benchsupport::StandInSession;
using benchsupport::WriteRandom;

size_t sizeOr(size_t mib) {
    return benchsupport::SizeOr("ORVANTA_UPLOAD_BENCH_MIB", mib);
}

// The worker's action for a local change of rel, its context loaded as the loop loads it.
int upload(StandInSession& s, const std::string& rel) {
    Event e;
    e.m_type = Event::EV_MODIFY;
    e.m_path = rel;
    s.hold(e);
    const int rc = s.worker->UploadLocal();
    s.worker->ResetResumeInfo();
    return rc;
}

// A session on a fresh stand-in with an empty share.
struct Session : StandInSession {
    Session() : StandInSession("upload-bench") { start(); }
};

void BM_UploadNewFile(benchmark::State& state) {
    const size_t size = sizeOr(1024);
    Session s;
    uint64_t tag = 0;
    uint64_t sent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string rel = "/new-" + std::to_string(tag) + ".bin";
        WriteRandom(s.at(rel), size, ++tag); // new content every time: nothing to refer
        const uint64_t before = s.tracedBytes("in=");
        state.ResumeTiming();
        if (upload(s, rel) != 0) {
            state.SkipWithError("upload failed");
            break;
        }
        state.PauseTiming();
        sent += s.tracedBytes("in=") - before;
        fs::remove(s.at(rel));
        fs::remove(s.state + "/shares/docs" + rel);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["bytes_sent"] =
        benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UploadNewFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_UploadNewFile_Baseline(benchmark::State& state) {
    benchsupport::CopyBaseline(state, "upload-bench-cp", sizeOr(1024));
}
BENCHMARK(BM_UploadNewFile_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_UploadDelta(benchmark::State& state) {
    const size_t size = sizeOr(256);
    Session s;
    const std::string rel = "/delta.bin";
    WriteRandom(s.at(rel), size, 1);
    if (upload(s, rel) != 0) {
        state.SkipWithError("first upload failed");
        return;
    }
    uint32_t mtime = 1700000000;
    uint64_t sent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ChangeOnePercent(s.at(rel), size, ++mtime);
        const uint64_t before = s.tracedBytes("in=");
        state.ResumeTiming();
        if (upload(s, rel) != 0) {
            state.SkipWithError("delta upload failed");
            break;
        }
        state.PauseTiming();
        sent += s.tracedBytes("in=") - before;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["bytes_sent"] =
        benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kAvgIterations);
    state.counters["sent_ratio"] = benchmark::Counter(
        static_cast<double>(sent) / static_cast<double>(size), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UploadDelta)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_UploadDelta_Baseline(benchmark::State& state) {
    const size_t size = sizeOr(256);
    BenchScratch scratch("upload-bench-rdiff");
    const std::string file = scratch.file("v.bin");
    const std::string sig = scratch.file("v.sig");
    const std::string delta = scratch.file("v.delta");
    WriteRandom(file, size, 1);
    uint32_t mtime = 1700000000;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(sig);
        fs::remove(delta);
        state.ResumeTiming();
        if (testsupport::runCommand({"rdiff", "signature", "-H", "md4", "-R", "rollsum", "-b",
                                     "2048", "-S", "8", file, sig}) != 0) {
            state.SkipWithError("rdiff signature failed");
            break;
        }
        state.PauseTiming();
        ChangeOnePercent(file, size, ++mtime);
        state.ResumeTiming();
        if (testsupport::runCommand({"rdiff", "delta", sig, file, delta}) != 0) {
            state.SkipWithError("rdiff delta failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_UploadDelta_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return benchsupport::RunWithStandIn(argc, argv);
}
