// The end of a refill: a session folder made again, empty, is being filled with the share's
// content until the daemon finds the session up to date (SessionHealth::NoteQueueEmpty). Looked
// at where the daemon's own work may leave it so: a pull that found nothing new, and each event
// done, so that the end never waits for a status query.
// A free function; no state. Thread-safe as SessionHealth and the event manager are.
#pragma once

#include <cstdint>

class EventManager;

// Ends the refill of session sess_id where nothing of it is queued and SessionHealth finds it
// up to date; nothing for a session whose folder was not made again (its queue is not counted).
void EndRefillWhereDone(EventManager& events, uint64_t sess_id);
