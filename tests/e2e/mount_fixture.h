// One orvanta-syncd process against the storage-server stand-in, with mounts below its session
// folder: each mount made through mountAt is undone when the test ends (also after a failed
// check), lazily, so that nothing still open holds one up; a test skips where this process
// cannot mount.
#pragma once

#include "e2e_fixture.h"

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

class MountFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = m_dir.file("server");
        m_share = m_root + "/shares/docs";
        fs::create_directories(m_share);
        WriteText(m_share + "/seed.txt", "seed\n");
        m_trace = m_dir.file("trace");
        m_daemon = std::make_unique<SyncDaemon>(m_dir.file("home"), "login-daemon-a");
    }

    void TearDown() override {
        if (HasFailure() && m_daemon) {
            std::printf("---- daemon log, last lines:\n%s\n", m_daemon->logTail(m_log_lines).c_str());
        }
        m_daemon.reset();
        m_server.reset();
        for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it) {
            (void)::umount2(it->c_str(), MNT_DETACH);
        }
    }

    void start() {
        m_server = std::make_unique<testsupport::KexholdLite>(
            m_root,
            std::vector<std::string>{"--account", "alice:secret", "--share", "1:docs", "--grant",
                                     "1:alice:read-write", "--session", "login-daemon-a:alice",
                                     "--session", "login-test:alice", "--trace", m_trace});
        ASSERT_NO_FATAL_FAILURE(m_daemon->start());
        ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    }

    // The session is up to date and holds `rel` (a folder of the share).
    void settleWith(const std::string& rel) {
        ASSERT_TRUE(WaitUntil([&] { return fs::is_directory(local(rel)) && m_daemon->uptodate(); },
                              kSettle))
            << m_daemon->statusText();
    }

    // mount(2), remembered for TearDown; false (the test skips) when this process cannot mount.
    bool mountAt(const char* source, const std::string& target, const char* type,
                 unsigned long flags, const char* data) {
        if (::mount(source, target.c_str(), type, flags, data) != 0) {
            m_mount_error = std::strerror(errno);
            return false;
        }
        if ((flags & MS_REMOUNT) == 0) {
            m_mounts.push_back(target);
        }
        return true;
    }

    // umount(2) without detaching: it fails (EBUSY) while anything holds the mount. 0 or errno.
    int unmount(const std::string& target) {
        if (::umount2(target.c_str(), 0) != 0) {
            return errno;
        }
        std::erase(m_mounts, target);
        return 0;
    }

    void reindex() { ReindexShare(m_server->port()); }
    std::string local(const std::string& rel) const { return m_daemon->sync() + "/" + rel; }
    bool hasFile(const std::string& path, const std::string& bytes) const {
        std::error_code ec;
        return fs::is_regular_file(path, ec) && testsupport::ReadBytes(path) == bytes;
    }

    // Downloads the stand-in answered with at least `bytes` (its trace names no path): the
    // fetches of one large file.
    size_t downloadsOfAtLeast(uint64_t bytes) const {
        std::istringstream lines(DaemonProcess::readFile(m_trace));
        size_t n = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("download ", 0) != 0 && line.rfind("resume_download ", 0) != 0) {
                continue;
            }
            const size_t out = line.find(" out=");
            if (out != std::string::npos && std::stoull(line.substr(out + 5)) >= bytes) {
                ++n;
            }
        }
        return n;
    }

    // The session's set-aside list names path with reason.
    bool setAside(const std::string& path, const std::string& reason) {
        PObject status = m_daemon->status();
        if (!status["session_list"].isArray() || status["session_list"].asArray().empty()) {
            return false;
        }
        return ListsSetAside(status["session_list"].asArray()[0], path, reason);
    }

    // The notices the tray application's port received that give this reason.
    size_t reportsOf(const std::string& reason) {
        size_t n = 0;
        for (PObject& o : m_daemon->uiObjects()) {
            if (o.hasMember("reason") && o["reason"].asString().str() == reason) {
                ++n;
            }
        }
        return n;
    }

    // The names in a folder (none when it cannot be read).
    static std::vector<std::string> namesIn(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir m_dir;
    std::string m_root;
    std::string m_share;
    std::string m_trace;
    std::string m_mount_error;
    size_t m_log_lines = 60; // of the daemon's log, printed after a failed check
    std::vector<std::string> m_mounts;
    std::unique_ptr<testsupport::KexholdLite> m_server;
    std::unique_ptr<SyncDaemon> m_daemon;
};

} // namespace e2e
