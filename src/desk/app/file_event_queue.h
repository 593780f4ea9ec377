// FileEvent and FileEventQ2: one file the daemon reported, and a first-in first-out list of them
// (recently synced, syncing, read-only and failed files).
// A queue is shared by the daemon manager (writer) and the tray status notifier and windows
// (readers); it lives from first use to process exit.
// Thread-safe: every queue operation holds m_lock for its whole run and never calls out.
#pragma once

#include "core/ustring.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

struct FileEvent {
    enum OperationMode {
        OP_NONE = 0,
        OP_ADD = 1, // the file now exists
        OP_DEL = 2, // the file is gone
    };

    OperationMode m_op = OP_NONE;
    uint64_t m_session_id = 0;
    ustring m_path;
    ustring m_error_reason;
    int32_t m_error_code = 0;
    bool m_is_dir = false;
    // A failed file the daemon set aside (its error report or a status poll's set_aside list),
    // as opposed to a file reported locked.
    bool m_set_aside = false;

    // Back to a new event.
    void clear() { *this = FileEvent(); }

    // The daemon's event types EV_CREATE 1, EV_MODIFY 3 and EV_RENAME 4 leave the file in place;
    // every other value means it is gone.
    static OperationMode eventTypeToOperation(int event_type);

    // Same session, and the right-hand path empty (every file of the session) or both paths
    // equal. Not symmetric: an empty path matches only on the right.
    bool operator==(const FileEvent& other) const;
};

class FileEventQ2 {
public:
    // Appends at the end.
    void push(const FileEvent& event);
    // 0 and the first event moved out into event; -1 when empty (event untouched).
    [[nodiscard]] int pop(FileEvent& event);
    // 1 and a copy of the first event; 0 when empty.
    [[nodiscard]] int peekFirst(FileEvent& event) const;
    // Whether some element equals event (element on the left).
    bool contains(const FileEvent& event) const;
    // True and a copy of the first event of the session in event; false when it has none.
    bool firstOf(uint64_t session_id, FileEvent& event) const;
    // Removes the first element equal to event; true when one was removed or the list was empty.
    bool remove(const FileEvent& event);
    // An empty path removes every element of the session; a path the first element of that
    // session and path. True when the list was empty, the path empty, or an element removed.
    bool remove(uint64_t session_id, const ustring& path);
    // Removes every element for which drop is true (called under the list's lock: it must not
    // call back into the list); the number removed.
    size_t removeIf(const std::function<bool(const FileEvent&)>& drop);
    bool isEmpty() const;
    size_t numOfItem() const;
    void clear();

private:
    mutable std::mutex m_lock;
    std::deque<FileEvent> m_event_list; // guarded by m_lock
};
