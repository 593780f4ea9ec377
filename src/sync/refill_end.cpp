/*
 * Reports a session's event queue as empty, counting it only when the session's health says
 * made_again.
 */
#include "sync/refill_end.h"

#include "daemon/session_health.h"
#include "detect/event_manager.h"

void EndRefillWhereDone(EventManager& events, uint64_t sess_id) {
    SessionHealth& health = SessionHealth::getInstance();
    if (health.Get(sess_id).made_again && events.GetAllPendingEventCount(sess_id) == 0) {
        health.NoteQueueEmpty(sess_id);
    }
}
