// OtherUserCopy: programs of the build, and the folders of the build they read, put where user
// 65534 can use them, for a test that runs them as that user: a fresh folder directly under /tmp
// (open to every user) holding a copy of each (the build's programs load no library of the
// build). The build itself may lie where no other user can enter (a checkout in a folder made by
// `mktemp -d`, or in root's home, both mode 0700). usable() says whether the other user can run
// and read what it holds, and reason() why not, for the test to skip with. The folder goes with
// the object.
// Header-only test helper; one per test, made and dropped on the test's thread.
#pragma once

#include "support/unprivileged.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

class OtherUserCopy {
public:
    // Each program and folder keeps its name in the folder (names must differ).
    explicit OtherUserCopy(const std::vector<std::string>& programs,
                           const std::vector<std::string>& folders = {}) {
        namespace fs = std::filesystem;
        std::string pattern = "/tmp/orvanta-other-user-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            m_reason = "cannot make a folder under /tmp: " + std::string(std::strerror(errno));
            return;
        }
        m_folder = pattern;
        if (!openTo(m_folder, 0755)) {
            return;
        }
        for (const std::string& program : programs) {
            const std::string placed = m_folder + "/" + fs::path(program).filename().string();
            std::error_code ec;
            fs::copy_file(program, placed, ec);
            if (ec) {
                m_reason = "cannot copy " + program + " to " + placed + ": " + ec.message();
                return;
            }
            if (!openTo(placed, 0755)) {
                return;
            }
            m_placed[program] = placed;
        }
        for (const std::string& folder : folders) {
            const std::string placed = m_folder + "/" + fs::path(folder).filename().string();
            std::error_code ec;
            fs::copy(folder, placed, fs::copy_options::recursive, ec);
            if (ec) {
                m_reason = "cannot copy " + folder + " to " + placed + ": " + ec.message();
                return;
            }
            if (!openTo(placed, 0755)) {
                return;
            }
            for (auto it = fs::recursive_directory_iterator(placed, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                if (!openTo(it->path().string(), it->is_directory() ? 0755 : 0644)) {
                    return;
                }
            }
            if (ec) {
                m_reason = "cannot walk " + placed + ": " + ec.message();
                return;
            }
            m_placed[folder] = placed;
        }
        // What the other user itself finds, since only it can tell (root passes every check).
        for (const auto& [source, placed] : m_placed) {
            if (runUnprivileged(
                    [&] { return ::access(placed.c_str(), R_OK | X_OK) == 0 ? 0 : 1; }) != 0) {
                m_reason = "user 65534 cannot use " + placed;
                return;
            }
        }
    }

    ~OtherUserCopy() {
        if (m_folder.empty()) {
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

    OtherUserCopy(const OtherUserCopy&) = delete;
    OtherUserCopy& operator=(const OtherUserCopy&) = delete;

    bool usable() const { return m_reason.empty(); }
    const std::string& reason() const { return m_reason; }
    // The folder, open to every user (a working folder for the other user's program).
    const std::string& folder() const { return m_folder; }
    // Where a program or folder (as given to the constructor) lies for the other user.
    std::string path(const std::string& source) const {
        const auto found = m_placed.find(source);
        return found == m_placed.end() ? std::string() : found->second;
    }

private:
    bool openTo(const std::string& path, mode_t mode) {
        if (::chmod(path.c_str(), mode) != 0) {
            m_reason = "cannot open " + path + " to other users: " + std::strerror(errno);
            return false;
        }
        return true;
    }

    std::string m_folder;
    std::map<std::string, std::string> m_placed;
    std::string m_reason;
};
