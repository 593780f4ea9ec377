// ContentFollower: hashes a file while another part of the process writes it from its start, so
// its MD4 is known the moment the writer is done instead of after a second pass over it.
// KnownContent: what was hashed, with the identity of the file it was (so a later check can tell
// whether the file it is asked about is still those bytes).
// A follower belongs to the request whose file it follows; its thread ends with it.
// Thread-safe: finish() and the destructor may be called from the owner's thread only; the
// follower's own thread touches nothing but its file and its members under its lock.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The MD4 hex of a file's bytes as they were when the follower finished, and the file's identity
// then (device, inode, size, modification time).
struct KnownContent {
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t size = 0;
    timespec mtime{};
    unsigned char md4[16] = {};

    // The file described by st is the one hashed, unchanged since (as far as its size and
    // modification time tell: nothing but the stand-in writes its incoming files).
    bool describes(const struct stat& st) const;
};

class ContentFollower {
public:
    // Starts following path (a file that may not exist yet; it is never created, nor followed
    // through a link).
    explicit ContentFollower(std::string path);
    ContentFollower(const ContentFollower&) = delete;
    ContentFollower& operator=(const ContentFollower&) = delete;
    // Stops following (whatever is left unread) and waits for the thread.
    ~ContentFollower();

    // The writer is done (its descriptor closed): hashes what is left and returns the content,
    // or nothing when the file could not be followed (it never appeared, was not a regular file,
    // could not be read, or shrank).
    std::optional<KnownContent> finish();

private:
    void run();

    const std::string m_path;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;                  // under m_lock: the writer is done
    bool m_abandon = false;               // under m_lock: stop now, no result wanted
    std::optional<KnownContent> m_result; // set by the thread before it ends
    std::thread m_thread;
};
