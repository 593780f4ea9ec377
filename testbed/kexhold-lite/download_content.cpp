// The delta is made the way a client would make one for an upload: a signature of the basis
// (MD4 strong sums, the classic rolling sum, 2048-byte blocks, 8-byte sums), then the delta of
// the target against it. Both outputs are bounded by the rdiff runner's file-size limit.
#include "download_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr uint64_t kBlock = 2048;
constexpr uint64_t kSumBytes = 8;

// The delta file open for reading and writing, its size in size. -1 with why.
int openDelta(const std::string& path, uint64_t& size, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        why = "cannot open the delta " + path + ": " + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

bool writeAll(int fd, const char* data, size_t n, off_t at) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, data, n, at);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

} // namespace

bool MakeDeltaIntoStaged(const std::string& rdiff, int basis_fd, uint64_t basis_size, int target_fd,
                         uint64_t target_size, const std::string& folder, StagedFile& out,
                         std::string& why) {
    StagedFile sig = MakeStagedFile(folder, why);
    if (sig.empty()) {
        return false;
    }
    const int sig_fd = ::open(sig.path().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (sig_fd < 0) {
        why = "cannot open " + sig.path() + ": " + std::strerror(errno);
        return false;
    }
    // Header and one entry per block, with room to spare.
    const uint64_t sig_max = 12 + (basis_size / kBlock + 2) * (4 + kSumBytes) + 4096;
    const bool signed_ok =
        RunRdiff(rdiff,
                 {"signature", "-H", "md4", "-R", "rollsum", "-b", std::to_string(kBlock), "-S",
                  std::to_string(kSumBytes), "/proc/self/fd/3", "-"},
                 basis_fd, sig_fd, sig_max, why);
    ::close(sig_fd);
    if (!signed_ok) {
        return false;
    }
    out = MakeStagedFile(folder, why);
    if (out.empty()) {
        return false;
    }
    const int out_fd = ::open(out.path().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (out_fd < 0) {
        why = "cannot open " + out.path() + ": " + std::strerror(errno);
        return false;
    }
    // At worst every byte is literal: the bytes, a command per run and the magic and END.
    const uint64_t delta_max = target_size + target_size / 8 + 65536;
    const bool ok = RunRdiff(rdiff, {"delta", sig.path(), "/proc/self/fd/3", "-"}, target_fd,
                             out_fd, delta_max, why);
    ::close(out_fd);
    return ok;
}

bool DamageDelta(const std::string& path, std::string& why) {
    uint64_t size = 0;
    const int fd = openDelta(path, size, why);
    if (fd < 0) {
        return false;
    }
    const bool ok = size >= 5 && ::ftruncate(fd, static_cast<off_t>(4 + (size - 5) / 2)) == 0;
    if (!ok) {
        why = "cannot cut the delta " + path + " short";
    }
    ::close(fd);
    return ok;
}

bool OversizeDelta(const std::string& path, std::string& why) {
    uint64_t size = 0;
    const int fd = openDelta(path, size, why);
    if (fd < 0) {
        return false;
    }
    char last = 1;
    bool ok = size >= 5 && ::pread(fd, &last, 1, static_cast<off_t>(size - 1)) == 1 && last == 0;
    if (ok) {
        // LITERAL_N4 with a 4-byte big-endian length, the bytes, then END again.
        std::string tail(1 + 4 + kOversizeDeltaExtra + 1, 'x');
        tail[0] = 0x43;
        for (int i = 0; i < 4; ++i) {
            tail[1 + i] = static_cast<char>(kOversizeDeltaExtra >> (8 * (3 - i)));
        }
        tail.back() = 0;
        ok = writeAll(fd, tail.data(), tail.size(), static_cast<off_t>(size - 1));
    }
    if (!ok) {
        why = "cannot grow the delta " + path;
    }
    ::close(fd);
    return ok;
}
