// ModifyCoalescer: the files written without a close, one pending entry per file, until each
// is due to be reported as modified. A file is due once it has been quiet (no further write)
// for the quiet period, or, while it keeps changing, once its first unreported write is the
// longest wait old: a file written without pause costs one report per longest wait, and the
// last write is reported one quiet period after it.
// Times are passed in by the caller, so the rules run on any clock.
// Not thread-safe: owned and used by the detector's thread alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class ModifyCoalescer {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::milliseconds;

    // A file: its root descriptor and its path below the root ("/a/b.txt").
    struct Key {
        int root = -1;
        std::string path;
        auto operator<=>(const Key&) const = default;
    };

    // quiet and longest are raised to at least 1 ms, longest to at least quiet; capacity
    // (the most files pending at once) to at least 1.
    ModifyCoalescer(Duration quiet, Duration longest, size_t capacity);

    // A write to key at now. false when the entry could not be kept because capacity files
    // are pending already: the caller then reports everything (TakeAll) and touches again.
    [[nodiscard]] bool Touch(const Key& key, Clock::time_point now);
    // The file was reported otherwise (closed after writing, its attributes changed): its
    // writes so far need no report of their own.
    void Forget(const Key& key);
    // The file or folder at key is gone (removed, moved away): its entry and every entry below
    // it ("/d" covers "/d/x", not "/dx").
    void ForgetTree(const Key& key);
    // A root is no longer watched.
    void ForgetRoot(int root);

    // Removes and returns the entries due at now, oldest first write first.
    std::vector<Key> TakeDue(Clock::time_point now);
    // Removes and returns every entry.
    std::vector<Key> TakeAll();

    bool Holds(const Key& key) const { return m_pending.count(key) != 0; }
    // How many entries have left so far (forgotten or taken): a caller that mirrors the
    // entries elsewhere looks again only when this moved.
    uint64_t departures() const { return m_departures; }

    size_t size() const { return m_pending.size(); }
    bool empty() const { return m_pending.empty(); }
    Duration quiet() const { return m_quiet; }
    Duration longest() const { return m_longest; }

private:
    struct Times {
        Clock::time_point first; // the first write not yet reported
        Clock::time_point last;  // the latest write
    };

    Duration m_quiet;
    Duration m_longest;
    size_t m_capacity;
    std::map<Key, Times> m_pending; // ordered by root, then path: a folder's files follow it
    uint64_t m_departures = 0;
};
