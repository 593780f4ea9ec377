// Shared pieces of the delta fuzz targets: a private work folder, whole-file I/O, the seeds' basis.
// Free functions; the folder is made once per process under $TMPDIR and removed at exit.
// Single-threaded, as the fuzz drivers are.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace deltafuzz {

inline const std::string& workFolder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/delta-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("delta_fuzz: mkdtemp");
            std::abort();
        }
        static std::string removeAtExit;
        removeAtExit = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return pattern;
    }();
    return folder;
}

inline void writeFile(const std::string& path, const void* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("delta_fuzz: open");
        std::abort();
    }
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0) {
            std::perror("delta_fuzz: write");
            std::abort();
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    ::close(fd);
}

inline std::string readFile(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return out;
    }
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

// The basis the delta seeds were made against: 4096 bytes, byte i = (i * 131 + (i >> 8)) & 255.
inline std::string basisContent() {
    std::string basis(4096, '\0');
    for (size_t i = 0; i < basis.size(); ++i) {
        basis[i] = static_cast<char>((i * 131 + (i >> 8)) & 255);
    }
    return basis;
}

} // namespace deltafuzz
