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
    static bool kept() { return isSet("ORVANTA_BENCH_KEEP"); }
    // ORVANTA_BENCH_LEAVE=1 leaves the folder for the caller to remove (scripts/bench does once
    // the peers ran), without the traces a kept run adds.
    static bool leftToCaller() { return isSet("ORVANTA_BENCH_LEAVE"); }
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
    static bool isSet(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != 0;
    }

    std::string m_path;
};
