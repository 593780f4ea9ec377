// BenchScratch: a private scratch folder for one benchmark run (under TMPDIR when set, else the
// working folder), removed with everything in it when the object goes (unless
// ORVANTA_BENCH_KEEP or ORVANTA_BENCH_LEAVE is set).
// Owned by the benchmark case that made it; used from one thread.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class BenchScratch {
public:
    explicit BenchScratch(const std::string& prefix) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : ".") + "/" +
                              prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_path = pattern;
    }
    // ORVANTA_BENCH_KEEP=1 leaves the folder (logs and databases) for a look afterwards.
    static bool kept() {
        const char* keep = std::getenv("ORVANTA_BENCH_KEEP");
        return keep != nullptr && *keep != 0;
    }
    // ORVANTA_BENCH_LEAVE=1 leaves the folder for the caller to remove (scripts/bench does once
    // the peers ran), without the traces a kept run adds.
    static bool leftToCaller() {
        const char* leave = std::getenv("ORVANTA_BENCH_LEAVE");
        return leave != nullptr && *leave != 0;
    }
    ~BenchScratch() {
        if (kept() || leftToCaller()) {
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    BenchScratch(const BenchScratch&) = delete;
    BenchScratch& operator=(const BenchScratch&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};
