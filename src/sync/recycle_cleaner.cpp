// One pass over a session's recycle folder:
//   now - recycle time > 1799? -> top-level entries dated at or before now - 1800 deleted (below
//   the session folder, never through a link) -> their records (nested ones too) deleted ->
//   recycle time := oldest record left -> a record a worker added meanwhile lowers it again
// A worker that recycles something stores its record first and then lowers the recycle time
// (never raising it). Should its record come in after the oldest was read, its time is either
// lowered after our update (its own step) or found by the second look: either way the earlier
// time stands and the entry is not forgotten.
#include "sync/recycle_cleaner.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "core/working_folder.h"
#include "detect/file_event_db.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

namespace {

constexpr const char* kTag = "recycle_cleaner_debug";

} // namespace

RecycleCleaner::RecycleCleaner(TaskManager* owner) : RecycleCleaner(owner, Services()) {}

RecycleCleaner::RecycleCleaner(TaskManager* owner, const Services& services)
    : AbortableTask(owner, nullptr), m_services(services) {}

RecycleCleaner::~RecycleCleaner() {
    stopAndJoin();
}

Registry& RecycleCleaner::registry() const {
    return m_services.registry != nullptr ? *m_services.registry : Registry::getInstance();
}

uint32_t RecycleCleaner::now() const {
    if (m_services.clock) {
        return m_services.clock();
    }
    return static_cast<uint32_t>(std::time(nullptr));
}

void RecycleCleaner::DoTask() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] recycle-cleaner(%d): RecycleCleaner START.\n");
    for (;;) {
        const State state = GetState();
        if (state == STOP) {
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] recycle-cleaner(%d): RecycleCleaner : stop working\n");
            return;
        }
        if (state == PAUSE) {
            WaitWhilePaused(); // until resumed or stopped
            continue;
        }
        (void)Wait(Turn());
    }
}

unsigned RecycleCleaner::Turn() {
    if (UpdateContext() != 0) {
        return m_services.most_wait; // no session: nothing can come due before one is added
    }
    if (Rotate() != 0) {
        return m_services.failure_wait;
    }
    return untilDue();
}

unsigned RecycleCleaner::untilDue() {
    std::vector<Registry::Entry> sessions;
    registry().GetAll(sessions);
    const uint32_t t = now();
    unsigned wait = m_services.most_wait;
    for (const Registry::Entry& e : sessions) {
        if (e.recycle_time == 0) {
            continue;
        }
        // As Rotate judges it: a clock set back behind the recycle time makes it due at once.
        const uint32_t age = t - e.recycle_time;
        if (age > kRetention - 1) {
            return m_services.turn_wait; // the round robin reaches it one session a second
        }
        wait = std::min<unsigned>(wait, kRetention - age);
    }
    return std::max(wait, 1u);
}

int RecycleCleaner::UpdateContext() {
    Registry::Entry next;
    if (registry().FindNext(context.entry.sess_id, next) == 0) {
        context.entry.clear();
        return -1;
    }
    context.entry = next;
    return 0;
}

ustring RecycleCleaner::GetRecycleBinDir() const {
    return ustring(context.entry.local_path.str() + kRecycleFolderPath);
}

int RecycleCleaner::Rotate() {
    const Registry::Entry& entry = context.entry;
    if (entry.recycle_time == 0) {
        return 0;
    }
    const uint32_t t = now();
    if (static_cast<uint32_t>(t - entry.recycle_time) <= kRetention - 1) {
        return 0;
    }
    if (t < kRetention) {
        // A clock this far back has no limit to take: now - 1800 would wrap round and take
        // every entry for old.
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] recycle-cleaner(%d): the clock reads %u; nothing is old enough\n", t);
        return 0;
    }
    const uint32_t limit = t - kRetention;
    FileEventDB* db = entry.event_db.get();
    if (db == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] recycle-cleaner(%d): session %llu has no event database\n",
                static_cast<unsigned long long>(entry.sess_id));
        return -1;
    }

    std::set<ustring> names;
    if (db->getRotateList(limit, names) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] recycle-cleaner(%d): Failed to getRotateList.\n");
        return -1;
    }
    for (const ustring& name : names) {
        const std::string rel = std::string(kRecycleFolderPath) + name.str();
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] recycle-cleaner(%d): Need rotate '%s'.\n",
                EscapeForLog(entry.local_path.str() + rel).c_str());
        // Below the session folder without following any link: a link planted in the working
        // folder or the recycle folder is removed itself, never what it points at.
        const int rc = RootedRemove(entry.local_path, ustring(rel));
        if (rc < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] recycle-cleaner(%d): Failed to remove file. at '%s': %s\n",
                    EscapeForLog(entry.local_path.str() + rel).c_str(), std::strerror(-rc));
            return -1;
        }
    }
    if (db->rmRotateRecords(limit) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] recycle-cleaner(%d): Failed to rmRotateRecords.\n");
        return -1;
    }
    uint32_t oldest = 0;
    if (db->getOldestRecyleTime(oldest) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] recycle-cleaner(%d): Failed to getOldestRecyleTime.\n");
        return -1;
    }
    if (m_services.before_update) {
        m_services.before_update();
    }
    registry().UpdateRecycleTime(entry, oldest);
    // A record stored after the first look: keep the earlier time (see the top of this file).
    uint32_t again = 0;
    if (db->getOldestRecyleTime(again) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] recycle-cleaner(%d): Failed to getOldestRecyleTime.\n");
        // The time this pass began with: the next pass looks again.
        registry().InitRecycleTime(entry, entry.recycle_time);
        return -1;
    }
    if (again != 0) {
        registry().InitRecycleTime(entry, again);
    }
    return 0;
}
