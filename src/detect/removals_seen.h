// RemovalsSeen: the detector's reports of what went from a session folder and what is there
// again, written to their sessions' event databases as soon as the records at hand are read
// (FileEventDB::noteRemovalsSeen says why): before the next wait for the kernel and before any
// event is queued, so a kill at any moment after the person's act leaves the merge knowing it.
// Per path: gone (a removal, or the old name of a move), or back (anything else, which means
// the item is there). A path reported gone and then back within one write is noted and then
// forgotten: a folder moved away and made again at once (the daemon's own downloads make it
// again) keeps the notes of the recorded items it held, which are not there again.
// The detector's own, on its thread; not shared.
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
    // A report of path in session sess_id: gone, or there (back).
    void Add(uint64_t sess_id, const std::string& path, bool gone);
    bool empty() const { return m_reports.empty(); }
    // Each session's notes in one transaction; a failure is logged and the reports still go
    // (only a kill before they are carried out would then take them for removals while down).
    void Write(Registry& registry);

private:
    struct Report {
        bool was_gone = false; // reported gone at least once
        bool gone = false;     // the last report
    };
    std::map<uint64_t, std::map<std::string, Report>> m_reports; // session -> path -> report
};
