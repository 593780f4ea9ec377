// The transfer set and its merge. The merge walks the stored and the new set together in their
// common order, so each entry is matched to its predecessor without a separate search.
#include "desk/app/worker_info_manager.h"

#include "core/logger.h"

#include <ctime>
#include <utility>

namespace {

// Keeps a sorted set of running transfers and derives speed and progress from successive
// snapshots. A snapshot enters through merge, which compares it with the stored set and then takes
// its place, so the rate of an entry rests on the byte count and time left by the previous call.
// Readers get a copy made under the lock and can walk or log it while other threads go on
// updating.
constexpr double kMiB = 1048576.0;

uint32_t systemSeconds() {
    return static_cast<uint32_t>(std::time(nullptr));
}

} // namespace

// Gives the set its key: two entries with the same session and name are one transfer, whatever
// their action or byte counts. merge relies on both sets having this order.
bool WorkerInfoManager::process_file_t::operator<(const process_file_t& other) const {
    if (sess_id != other.sess_id) {
        return sess_id < other.sess_id;
    }
    return file_name < other.file_name;
}

// Not symmetric: an empty name on the right matches every file of the session, an empty name on
// the left does not. The set and merge go by operator< instead and never use this.
bool WorkerInfoManager::process_file_t::operator==(const process_file_t& other) const {
    return sess_id == other.sess_id && (other.file_name.empty() || file_name == other.file_name);
}

// An empty function counts as no clock and is replaced by the system's, so m_clock can be called
// without a check.
WorkerInfoManager::WorkerInfoManager(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(systemSeconds)) {}

// For example, 3 of 4 bytes gives 75. The zero test comes first, so an entry with an unknown total
// shows 0 and the division never meets a zero.
double WorkerInfoManager::progressOf(uint64_t done, uint64_t total) {
    if (done == 0 || total == 0) {
        return 0;
    }
    // A daemon that reports more bytes than the size (a file that grew mid-transfer) is shown
    // as done, not beyond.
    if (done >= total) {
        return 100;
    }
    return static_cast<double>(done) / static_cast<double>(total) * 100.0;
}

std::set<WorkerInfoManager::process_file_t> WorkerInfoManager::getProcessFileList() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_process_file_list;
}

// Each incoming entry is given a fresh progress, time and rate, whatever the caller had put there.
// Entries missing from list vanish, and an empty list empties the set.
void WorkerInfoManager::merge(std::set<process_file_t> list) {
    const uint32_t now = m_clock();
    std::lock_guard<std::mutex> guard(m_lock);
    std::set<process_file_t> merged;
    auto old_it = m_process_file_list.begin();
    for (auto node = list.begin(); node != list.end();) {
        // Set elements are const, so the node is extracted to move its value out without copying.
        // The iterator has to step on first, because extraction would leave it pointing at a node
        // no longer in the set.
        process_file_t entry = std::move(list.extract(node++).value());
        entry.progress = progressOf(entry.transfered_total_bytes, entry.total_bytes);
        entry.last_update_time = now;
        // Stays 0 for a new transfer, a changed action, or a byte count that did not grow.
        entry.rate = 0;
        // Stored entries ordered before this one are finished and dropped.
        while (old_it != m_process_file_list.end() && *old_it < entry) {
            ++old_it;
        }
        // The loop above left old_it at an entry not below this one; if this one is not below it
        // either, both have the same key.
        if (old_it != m_process_file_list.end() && !(entry < *old_it)) {
            const process_file_t& before = *old_it;
            // The comparison also protects the unsigned subtraction below, which would wrap to a
            // huge number if a restarted transfer reported fewer bytes.
            if (before.action == entry.action &&
                entry.transfered_total_bytes > before.transfered_total_bytes) {
                const double grown = static_cast<double>(entry.transfered_total_bytes -
                                                         before.transfered_total_bytes);
                // Reported again within the same second: its growth counts as one second's.
                const double seconds =
                    before.last_update_time < now ? double(now - before.last_update_time) : 1.0;
                // From 10 MiB at second 100 to 16 MiB at second 103 gives 6 / 3 = 2 MiB per
                // second. A clock that went backwards is treated as one second as well.
                entry.rate = grown / (seconds * kMiB);
            }
            ++old_it;
        }
        // Entries arrive in ascending order, so the end is always the right hint and no search is
        // needed.
        merged.insert(merged.end(), std::move(entry));
    }
    m_process_file_list = std::move(merged);
}

// Rates, progress and times are kept as given, and the next merge measures growth against them.
void WorkerInfoManager::replace(const std::set<process_file_t>& list) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_process_file_list = list;
}

// Does nothing when the session has no entries. A later merge that lists the session again brings
// it back, with rate 0 at first.
void WorkerInfoManager::removeBySession(uint64_t session_id) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::erase_if(m_process_file_list,
                  [&](const process_file_t& e) { return e.sess_id == session_id; });
}

void WorkerInfoManager::clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_process_file_list.clear();
}

size_t WorkerInfoManager::numOfItem() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_process_file_list.size();
}

// Logs from a copy, so the lock is not held while the lines are written.
void WorkerInfoManager::dump() const {
    DumpProcessFiles(getProcessFileList(), "default_component");
}

void DumpProcessFiles(const std::set<WorkerInfoManager::process_file_t>& list,
                      const char* component) {
    int i = 0;
    for (const WorkerInfoManager::process_file_t& e : list) {
        Logger::LogMsg(Logger::L_ERR, component, "************* [%d] ******************\n", i++);
        Logger::LogMsg(Logger::L_ERR, component, "Session ID = %llu\n",
                       static_cast<unsigned long long>(e.sess_id));
        Logger::LogMsg(Logger::L_ERR, component, "File Name = '%s'\n", e.file_name.c_str());
        Logger::LogMsg(Logger::L_ERR, component, "Action = '%s'\n", e.action.c_str());
        Logger::LogMsg(Logger::L_ERR, component, "Trans Bytes = %llu\n",
                       static_cast<unsigned long long>(e.transfered_total_bytes));
        Logger::LogMsg(Logger::L_ERR, component, "Total Bytes = %llu\n",
                       static_cast<unsigned long long>(e.total_bytes));
        Logger::LogMsg(Logger::L_ERR, component, "Update Time = %d\n",
                       static_cast<int>(e.last_update_time));
        Logger::LogMsg(Logger::L_ERR, component, "Bit Rate = %f\n", e.rate);
        Logger::LogMsg(Logger::L_ERR, component, "Progress = %f\n", e.progress);
    }
}
