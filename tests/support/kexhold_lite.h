// KexholdLite: the storage-server stand-in run as a real process; state-folder helpers.
// Owned by the test (or a suite's static fixture); destruction ends and reaps the process.
// Used from one thread at a time.
#pragma once

#include "support/child_process.h"

#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// The stand-in program: ORVANTA_KEXHOLD_BIN, or the one built beside the test program
// (<build>/tests/<folder>/<program> -> <build>/testbed/kexhold-lite/kexhold-lite).
inline std::string KexholdProgram() {
    if (const char* env = std::getenv("ORVANTA_KEXHOLD_BIN"); env != nullptr && *env != '\0') {
        return env;
    }
    char self[PATH_MAX] = {0};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) {
        throw std::runtime_error("cannot find the test program's path");
    }
    const std::filesystem::path build =
        std::filesystem::path(self).parent_path().parent_path().parent_path();
    const std::filesystem::path program = build / "testbed" / "kexhold-lite" / "kexhold-lite";
    if (!std::filesystem::exists(program)) {
        throw std::runtime_error("storage-server stand-in not built: " + program.string());
    }
    return program.string();
}

// Writes a file (and its folders) with the given bytes.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The current content of rel ("a/b.txt") in a share of the state folder root.
inline void WriteShareFile(const std::string& root, const std::string& share,
                           const std::string& rel, const std::string& bytes) {
    WriteBytes(root + "/shares/" + share + "/" + rel, bytes);
}

// Earlier version n (1 is the oldest) of rel in a share.
inline void WriteShareVersion(const std::string& root, const std::string& share,
                              const std::string& rel, int n, const std::string& bytes) {
    WriteBytes(root + "/versions/" + share + "/" + rel + "/" + std::to_string(n), bytes);
}

inline void MakeShareFolder(const std::string& root, const std::string& share,
                            const std::string& rel) {
    std::filesystem::create_directories(root + "/shares/" + share + "/" + rel);
}

class KexholdLite {
public:
    // Starts the stand-in on state folder root with the further options args (e.g.
    // {"--account", "alice:secret", "--share", "1:docs"}); waits for its "listening PORT" line.
    // Its standard error goes to root/kexhold.log.
    explicit KexholdLite(const std::string& root, const std::vector<std::string>& args = {})
        : m_log(root + "/kexhold.log") {
        std::filesystem::create_directories(root);
        std::vector<std::string> argv = {KexholdProgram(), "--root", root, "--port", "0"};
        argv.insert(argv.end(), args.begin(), args.end());
        m_proc = std::make_unique<ChildProcess>(argv, m_log);
        std::string line;
        if (!m_proc->waitForLine("listening ", line)) {
            throw std::runtime_error("kexhold-lite did not start:\n" + log());
        }
        m_port = std::stoi(line.substr(line.find(' ') + 1));
    }

    int port() const { return m_port; }
    pid_t pid() const { return m_proc->pid(); }
    // Waits for a line of standard output containing needle (a fault notice: "stall 25").
    bool waitForLine(const std::string& needle,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::string line;
        return m_proc->waitForLine(needle, line, timeout);
    }
    // What the stand-in logged on standard error so far.
    std::string log() const { return ReadBytes(m_log); }

private:
    std::string m_log;
    std::unique_ptr<ChildProcess> m_proc;
    int m_port = 0;
};

} // namespace testsupport
