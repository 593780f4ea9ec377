// Fuzzes the key = value reader and writer: any bytes are read as a file; when they parse, the
// map is written back and read again, and the two maps must be equal. The writer may refuse
// only an entry whose written line would exceed the reader's line limit (a bare value gains
// its two quotes when written).
#include "core/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// One private folder per process, under $TMPDIR; removed at exit.
const std::string& workFolder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/config-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("config_fuzz: mkdtemp");
            std::abort();
        }
        static std::string removeAtExit;
        removeAtExit = pattern;
        std::atexit([] {
            ::unlink((removeAtExit + "/input").c_str());
            ::unlink((removeAtExit + "/output").c_str());
            ::rmdir(removeAtExit.c_str());
        });
        return pattern;
    }();
    return folder;
}

void writeInput(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("config_fuzz: open input");
        std::abort();
    }
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            std::perror("config_fuzz: write input");
            std::abort();
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    ::close(fd);
}

bool sameEntries(const Config& a, const Config& b) {
    const auto& x = a.entries();
    const auto& y = b.entries();
    if (x.size() != y.size()) {
        return false;
    }
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        // Byte-exact: std::string compares embedded bytes that a C-string compare would not.
        if (i->first.str() != j->first.str() || i->second.str() != j->second.str()) {
            return false;
        }
    }
    return true;
}

bool hasOverlongLine(const Config& c) {
    for (const auto& [key, value] : c.entries()) {
        if (key.size() + value.size() + 3 > Config::kMaxLineBytes) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = workFolder() + "/input";
    const std::string output = workFolder() + "/output";
    writeInput(input, data, size);

    Config first;
    if (first.read(input) != 0) {
        if (!first.entries().empty()) {
            std::fprintf(stderr, "config_fuzz: a failed read left entries behind\n");
            std::abort();
        }
        return 0;
    }
    if (first.write(output) != 0) {
        if (!hasOverlongLine(first)) {
            std::fprintf(stderr, "config_fuzz: the writer refused entries it had read\n");
            std::abort();
        }
        return 0;
    }
    Config second;
    if (second.read(output) != 0 || !sameEntries(first, second)) {
        std::fprintf(stderr, "config_fuzz: written entries do not read back the same\n");
        std::abort();
    }
    return 0;
}
