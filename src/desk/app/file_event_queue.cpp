// The reported-file queue: a deque under one mutex; equality is FileEvent's one-sided match.
#include "desk/app/file_event_queue.h"

#include <algorithm>
#include <utility>

// OP_NONE is not a possible result: 0, or any number outside the three listed, falls to OP_DEL. A
// further event type that leaves the file in place has to join this test, or its files are shown
// as gone.
FileEvent::OperationMode FileEvent::eventTypeToOperation(int event_type) {
    constexpr int kCreate = 1;
    constexpr int kModify = 3;
    constexpr int kRename = 4;
    return (event_type == kCreate || event_type == kModify || event_type == kRename) ? OP_ADD
                                                                                     : OP_DEL;
}

// Operation, error and flags take no part. With session 7, left path "/a" and right path "" match;
// swapped, the right path "/a" is not empty and differs from "", so they do not.
bool FileEvent::operator==(const FileEvent& other) const {
    return m_session_id == other.m_session_id && (other.m_path.empty() || m_path == other.m_path);
}

void FileEventQ2::push(const FileEvent& event) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_event_list.push_back(event);
}

int FileEventQ2::pop(FileEvent& event) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_event_list.empty()) {
        return -1;
    }
    // The element can be moved from because the next line destroys it, under the same lock, before
    // another thread can see it.
    event = std::move(m_event_list.front());
    m_event_list.pop_front();
    return 0;
}

// The codes run opposite to pop: here 0 means empty and event is left untouched, while pop answers
// 0 on success.
int FileEventQ2::peekFirst(FileEvent& event) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_event_list.empty()) {
        return 0;
    }
    event = m_event_list.front();
    return 1;
}

bool FileEventQ2::contains(const FileEvent& event) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // The stored element stays on the left, so an empty path in event asks for any file of its
    // session.
    return std::any_of(m_event_list.begin(), m_event_list.end(),
                       [&](const FileEvent& e) { return e == event; });
}

bool FileEventQ2::firstOf(uint64_t session_id, FileEvent& event) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = std::find_if(m_event_list.begin(), m_event_list.end(),
                           [&](const FileEvent& e) { return e.m_session_id == session_id; });
    if (it == m_event_list.end()) {
        return false;
    }
    event = *it;
    return true;
}

bool FileEventQ2::remove(const FileEvent& event) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_event_list.empty()) {
        return true;
    }
    // Only one element goes, even when event has an empty path: that removes the session's first
    // event, not all of them as the overload with a path does.
    auto it = std::find_if(m_event_list.begin(), m_event_list.end(),
                           [&](const FileEvent& e) { return e == event; });
    if (it == m_event_list.end()) {
        return false;
    }
    m_event_list.erase(it);
    return true;
}

bool FileEventQ2::remove(uint64_t session_id, const ustring& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_event_list.empty()) {
        return true;
    }
    // An empty path needs its own branch because the search below compares paths literally and
    // would find only elements whose path is empty too.
    if (path.empty()) {
        std::erase_if(m_event_list,
                      [&](const FileEvent& e) { return e.m_session_id == session_id; });
        return true;
    }
    auto it = std::find_if(m_event_list.begin(), m_event_list.end(), [&](const FileEvent& e) {
        return e.m_session_id == session_id && e.m_path == path;
    });
    if (it == m_event_list.end()) {
        return false;
    }
    m_event_list.erase(it);
    return true;
}

size_t FileEventQ2::removeIf(const std::function<bool(const FileEvent&)>& drop) {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<size_t>(std::erase_if(m_event_list, drop));
}

bool FileEventQ2::isEmpty() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_event_list.empty();
}

size_t FileEventQ2::numOfItem() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_event_list.size();
}

void FileEventQ2::clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_event_list.clear();
}
