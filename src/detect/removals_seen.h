// RemovalsSeen: the removals in one batch of the detector's reports, written to their sessions'
// event databases before the batch is queued (FileEventDB::noteRemovalsSeen says why). Per
// path the last report counts: a removal, or anything else, which means the item is there.
// One per batch, on the detector's thread; not shared.
#pragma once

#include "core/ustring.h"
#include "events/event.h"

#include <cstdint>
#include <map>
#include <string>

class Registry;

class RemovalsSeen {
public:
    // A local report about to be queued.
    void Add(const Event& e);
    // Each session's notes in one transaction; a failure is logged and the reports still go
    // (only a kill before they are carried out would then take them for removals while down).
    void Write(Registry& registry);

private:
    std::map<uint64_t, std::map<std::string, bool>> m_reports; // session -> path -> gone
};
