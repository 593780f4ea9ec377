// MountFixture with what the stories of revealed copies and held folders look at: restarts
// that are waited out, media (a tmpfs of their own, bind-mounted and unmounted), the files of
// a folder, its conflict copies, and the folders get_status names as held.
#pragma once

#include "mount_fixture.h"

#include <sys/mount.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>

namespace e2e {

class MountRevealFixture : public MountFixture {
protected:
    MountRevealFixture() { m_log_lines = 120; }

    // The rescans of the whole session folder so far (one follows each start).
    size_t rootRescans() {
        return m_daemon->logged("rescaning directory '" + m_daemon->sync() + "'");
    }

    void start() {
        m_rescans_before = rootRescans();
        ASSERT_NO_FATAL_FAILURE(MountFixture::start());
    }

    // The daemon stopped and started again: its rows now predate the run.
    void restart() {
        m_rescans_before = rootRescans();
        ASSERT_NO_FATAL_FAILURE(m_daemon->stop());
        ASSERT_NO_FATAL_FAILURE(m_daemon->start());
        ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    }

    // Up to date, the start's rescan of the session folder done, and a pull that found nothing
    // new since (what the rescan queued, such as a folder's expansion, is done): a mount that
    // follows meets no work of the daemon in flight.
    void settle() {
        ASSERT_TRUE(WaitUntil(
            [&] { return rootRescans() > m_rescans_before && m_daemon->uptodate(); }, kSettle))
            << m_daemon->statusText();
        const size_t pulls = m_daemon->emptyPulls();
        ASSERT_TRUE(WaitUntil(
            [&] { return m_daemon->emptyPulls() > pulls && m_daemon->uptodate(); }, kSettle))
            << m_daemon->statusText();
    }

    // A tmpfs of its own at source, bind-mounted on target: unmounted from target, its
    // content stays at source for a later mount.
    bool mountMedium(const std::string& source, const std::string& target) {
        fs::create_directories(source);
        return mountAt("tmpfs", source, "tmpfs", 0, "size=16m,mode=0755") &&
               mountAt(source.c_str(), target, nullptr, MS_BIND, nullptr);
    }
    // umount(2) of a medium, which must succeed.
    void unmountMedium(const std::string& target) {
        const int error = unmount(target);
        ASSERT_EQ(error, 0) << std::strerror(error);
    }

    // The regular files directly in folder by name, with their bytes.
    static std::map<std::string, std::string> filesIn(const std::string& folder) {
        std::map<std::string, std::string> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (entry.is_regular_file(ec)) {
                out[entry.path().filename().string()] = testsupport::ReadBytes(entry.path());
            }
        }
        return out;
    }
    static size_t conflictCopies(const std::string& folder) {
        size_t n = 0;
        for (const auto& [name, bytes] : filesIn(folder)) {
            n += name.find("_Conflict") != std::string::npos ? 1 : 0;
        }
        return n;
    }
    // A file of folder, other than name, holding bytes (a conflict copy of them).
    static bool keptBeside(const std::string& folder, const std::string& name,
                           const std::string& bytes) {
        for (const auto& [other, held] : filesIn(folder)) {
            if (other != name && other.find("_Conflict") != std::string::npos && held == bytes) {
                return true;
            }
        }
        return false;
    }

    // get_status names folder as held for its missing medium.
    bool heldNamed(const std::string& folder) {
        PObject status = m_daemon->status();
        if (!status["session_list"].isArray() || status["session_list"].asArray().empty()) {
            return false;
        }
        const PObject& s = status["session_list"].asArray()[0];
        if (!s["set_aside"].isArray()) {
            return false;
        }
        const std::string reason = "the medium of folder '" + folder + "' is not mounted";
        for (const PObject& item : s["set_aside"].asArray()) {
            if (item["path"].asString().str() == folder &&
                item["reason"].asString().str() == reason &&
                item["error_type"].asInt32() == ERR_SYNCFOLDER_MISS) {
                return true;
            }
        }
        return false;
    }

    size_t m_rescans_before = 0;
};

} // namespace e2e
