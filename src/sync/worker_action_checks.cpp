// The first checks of the worker's actions: the filter step that opens the download and the
// removals (the same test with the shared list, the same notice when the event is filtered
// out), and the report of an item that is locked to us.
#include "sync/worker.h"

#include "core/black_list.h"
#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "sync/event_filters.h"

namespace {

const char* const kTag = "worker_debug";

} // namespace

int Worker::PassActionFilter(int (EventFilters::*test)(), const char* action) {
    EventFilters filters(context.current_event, context.root_entry, context.database_record,
                         filterDb(), BlackList2::getInstance(), GetId());
    const int passed = (filters.*test)();
    notify_event_type = filters.notifyFiltered() ? NOTIFY_FILTERED : NOTIFY_NONE;
    if (passed != 1) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): %s: File '%s' cannot pass filter testing '%d'.\n", action,
                EscapeForLog(context.full_path).c_str(), passed);
    }
    return passed;
}

int Worker::LockedItem() {
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] worker(%d): Worker (%d): unable to handle locked/no permission file '%s'.\n",
            GetId(), EscapeForLog(context.full_path).c_str());
    return ERR_LOCKED_FILE;
}
