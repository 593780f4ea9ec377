// Server event generator: free functions that build the events of one session that come from
// the server's change list, from forced transfers and from held-back items, and hand them to
// the event manager.
// Stateless; the session entry and the manager are the caller's (the manager defaults to the
// process-wide one).
// Thread-safe as far as their parts are: any task thread may call them with its own entry copy.
#pragma once

#include "core/ustring.h"
#include "daemon/registry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class EventManager;
class PObject;
struct FilterLocalEvent;

// A path from outside (the server, a control request) is usable as an event path only when it
// begins with "/" and holds no empty, "." or ".." component and no NUL byte ("/" itself is the
// session folder).
bool IsSafeEventPath(const ustring& path);

// Every function below refuses (-1, logged, nothing pushed) a path that IsSafeEventPath
// refuses and a path equal to or below the working folder at the session root (the client's
// own; see core/working_folder.h). Callers call that an unsafe path.

// One element of a pull_event reply: 1 pushed as a server event, 0 dropped as the server's
// echo of this client's own change (an item standing as recorded at that version or later, or
// the removal of an item with no row), -1 refused (unsafe path; logged). An item recorded and
// missing here is pushed: whether its absence is the person's removal is the worker's to judge.
int PushEvent(Registry::Entry& entry, const PObject& change, EventManager* manager = nullptr);
// PushEvent of each element of a pull_event reply's list, in order, with the same events
// pushed, dropped and refused, but for one: a removal without a row that follows a pushed
// record of the same path in the list is pushed too (no echo: the queue lets the removal take
// the earlier record's place). The echo look-ups of a run of records share one read of the
// event database. The number pushed.
size_t PushEvents(Registry::Entry& entry, const std::vector<PObject>& changes,
                  EventManager* manager = nullptr);
// Replays an item a selective-sync filter held back: upload when it exists locally, else
// download. 1, or -1 for an unsafe path.
int PushEvent(Registry::Entry& entry, const FilterLocalEvent& held,
              EventManager* manager = nullptr);
// 1 when pushed, -1 for an unsafe path (logged; nothing is pushed).
int PushServerRemoveEvent(Registry::Entry& entry, const ustring& path, bool is_dir,
                          uint64_t sync_id, uint64_t max_id, EventManager* manager = nullptr);
int PushLocalRemoveEvent(Registry::Entry& entry, const ustring& path, bool is_dir,
                         EventManager* manager = nullptr);
int PushUploadEvent(Registry::Entry& entry, const ustring& path, bool is_dir,
                    EventManager* manager = nullptr);
// A forced download: sync id and max id MAX_SYNC_ID, the file's state from the event
// database when it has a row.
int PushDownloadEvent(Registry::Entry& entry, const ustring& path, bool is_dir,
                      EventManager* manager = nullptr);
