// The main of a benchmark program that runs the storage-server stand-in: it points the tests'
// stand-in helper at the stand-in built beside the program, then runs the benchmarks.
// Free functions; called once from main, before any benchmark runs.
// Single-threaded: main's thread only.
#pragma once

#include <benchmark/benchmark.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace benchsupport {

// Points the stand-in helper at the stand-in built beside this program:
// <build>/bench/.. -> <build>/testbed/kexhold-lite (unless the environment names one).
inline void UseStandInBesideProgram() {
    char self[PATH_MAX] = {0};
    if (::readlink("/proc/self/exe", self, sizeof(self) - 1) > 0) {
        const std::filesystem::path program =
            std::filesystem::path(self).parent_path().parent_path() / "testbed" / "kexhold-lite" /
            "kexhold-lite";
        ::setenv("ORVANTA_KEXHOLD_BIN", program.c_str(), 0);
    }
}

// BENCHMARK_MAIN's body after UseStandInBesideProgram.
inline int RunWithStandIn(int argc, char** argv) {
    UseStandInBesideProgram();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
