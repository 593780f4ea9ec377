// SweepSample: which cases of a long numbered sweep (a fault after operation 1, 2, ... N) a
// test tries: every case it must, and a sample of the rest drawn with a fixed seed, so that the
// suite stays fast and every run tries the same cases. The seed is printed with the plan; the
// environment variable ORVANTA_SWEEP_SEED=<number> draws another sample and
// ORVANTA_SWEEP_SEED=all tries every case.
// Plain values; no state outside the object. Not thread-safe to share while being built.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

struct SweepSample {
    std::vector<long> cases; // ascending case numbers, 1 to count
    std::string plan;        // one line: what is tried, the seed, how to try another sample

    // count cases numbered 1..count; must(n) says which are always tried; sample more of the
    // rest are drawn. default_seed is used unless ORVANTA_SWEEP_SEED says otherwise.
    SweepSample(long count, const std::function<bool(long)>& must, long sample,
                uint64_t default_seed) {
        const char* env = std::getenv("ORVANTA_SWEEP_SEED");
        const std::string asked = env != nullptr ? env : "";
        std::vector<long> rest;
        for (long n = 1; n <= count; ++n) {
            if (asked == "all" || must(n)) {
                cases.push_back(n);
            } else {
                rest.push_back(n);
            }
        }
        if (asked == "all") {
            plan = "all " + std::to_string(count) + " cases (ORVANTA_SWEEP_SEED=all)";
            return;
        }
        uint64_t seed = default_seed;
        if (!asked.empty()) {
            seed = std::strtoull(asked.c_str(), nullptr, 10);
        }
        const long must_count = static_cast<long>(cases.size());
        std::mt19937_64 random(seed);
        std::shuffle(rest.begin(), rest.end(), random);
        rest.resize(static_cast<size_t>(std::min<long>(sample, static_cast<long>(rest.size()))));
        cases.insert(cases.end(), rest.begin(), rest.end());
        std::sort(cases.begin(), cases.end());
        plan = std::to_string(cases.size()) + " of " + std::to_string(count) +
               " cases: " + std::to_string(must_count) + " always and " +
               std::to_string(rest.size()) + " drawn with seed " + std::to_string(seed) +
               " (ORVANTA_SWEEP_SEED=<number> draws another sample, =all tries every case)";
    }

    // Prints the plan on standard output, where a failing run's log shows it.
    // Flushed at once: a run that a time-out ends still shows it.
    void print(const char* sweep) const {
        std::printf("%s: %s\n", sweep, plan.c_str());
        std::fflush(stdout);
    }
};

} // namespace testsupport
