// WorkerInfoManager: the transfers in progress as the daemon's last status reply listed them,
// with the speed and progress worked out between two replies.
// One per process, reached through SystemInfoManager::getWorkerInfoList(); tests make their own
// with an injected clock.
// Thread-safe: every operation holds m_lock for its whole run and never calls out (the clock is
// read before the lock is taken).
#pragma once

#include "core/ustring.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

class WorkerInfoManager {
public:
    struct process_file_t {
        uint64_t sess_id = 0;
        ustring file_name;
        ustring action; // "uploading" or "downloading"
        uint64_t transfered_total_bytes = 0;
        uint64_t total_bytes = 0;
        uint32_t last_update_time = 0; // seconds since the epoch of the last merge that had it
        double rate = 0;               // MiB per second
        double progress = 0;           // percent, 0 to 100

        // By session, then by file name (byte order).
        bool operator<(const process_file_t& other) const;
        bool operator>(const process_file_t& other) const { return other < *this; }
        // Same session, and the right-hand name empty or both names equal.
        bool operator==(const process_file_t& other) const;
    };
    using Clock = std::function<uint32_t()>; // seconds since the epoch

    // clock defaults to the system's time of day.
    explicit WorkerInfoManager(Clock clock = Clock());

    std::set<process_file_t> getProcessFileList() const;
    // Replaces the set by list, with progress, rate and last_update_time worked out against the
    // entries stored so far (one ordered walk over both sets).
    void merge(std::set<process_file_t> list);
    // Replaces the set as given.
    void replace(const std::set<process_file_t>& list);
    void removeBySession(uint64_t session_id);
    void clear();
    size_t numOfItem() const;
    // Writes every entry to the log at error level (a diagnostic aid).
    void dump() const;

    // progress of one entry: bytes done over total as a percentage, 0 when either is 0, never
    // above 100.
    static double progressOf(uint64_t done, uint64_t total);

private:
    const Clock m_clock;
    mutable std::mutex m_lock;
    std::set<process_file_t> m_process_file_list; // guarded by m_lock
};

// Writes the entries of a copy of the set to the log under component, as dump() does.
void DumpProcessFiles(const std::set<WorkerInfoManager::process_file_t>& list,
                      const char* component);
