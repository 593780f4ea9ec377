// Hand-overs between two steps of one event. The local removal hands a folder that is still
// there to the comparison of its children, and the comparison hands a folder it cannot list back
// to the removal when the folder went. Each decides from its own look at the item, so an item
// that looks different to each (swapped between their looks) would make them call each other
// until the thread's stack ran out. One hand-over at a time bounds that: the first runs, a second
// one while it runs is refused and the event is settled where it stands. Nothing is sent or
// forgotten then, which is never a loss: the item's next change, or a rescan, brings it again.
#include "sync/worker.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"

namespace {

const char* const kTag = "worker_debug";

} // namespace

int Worker::HandOver(const char* from, const char* to, const std::function<int()>& step) {
    if (m_handed_over_by != nullptr) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): Worker (%d): '%s': %s would hand the event to %s while "
                "%s waits on it; it is settled as it is (it changed between their looks; its "
                "next change or a rescan brings it again)\n",
                GetId(), EscapeForLog(context.full_path).c_str(), from, to, m_handed_over_by);
        return ERR_OK;
    }
    if (s_onHandOver != nullptr) {
        s_onHandOver(*this, to);
    }
    m_handed_over_by = from;
    const int rc = step();
    m_handed_over_by = nullptr;
    return rc;
}
