// ContentFollower: hashes a file while another part of the process writes it from its start, so
// its MD4 is known the moment the writer is done instead of after a second pass over it.
// KnownContent: what was hashed, with the identity of the file it was (so a later check can tell
// whether the file it is asked about is still those bytes).
// A follower follows one file at a time, on a thread of its own started with its first file and
// kept for the next (a connection follows upload after upload without a thread for each); the
// thread ends with the follower. The digest of a large file is made on a second thread, while the
// first reads on.
// Thread-safe: start, finish, cancel and the destructor are called from the owner's thread only;
// the follower's own thread touches nothing but its file and its members under its lock.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The MD4 digest of a file's bytes as they were when the follower finished, and the file's
// identity then (device, inode, size, modification time).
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
    ContentFollower() = default;
    ContentFollower(const ContentFollower&) = delete;
    ContentFollower& operator=(const ContentFollower&) = delete;
    // Stops following (whatever is left unread) and waits for the thread.
    ~ContentFollower();

    // Starts following path (a file that may not exist yet; it is never created, nor followed
    // through a link); a file followed before is given up.
    void start(const std::string& path);
    // The writer is done (its descriptor closed): hashes what is left and returns the content,
    // or nothing when the file could not be followed (it never appeared, was not a regular file,
    // could not be read, or shrank) or none was started.
    std::optional<KnownContent> finish();
    // Gives up the file being followed.
    void cancel();

private:
    void run();
    // Follows m_path until the writer is done or the file is given up, reading into buf (the
    // thread's read buffers, one after another).
    std::optional<KnownContent> follow(const std::string& path, char* buf);
    // Waits under lock until the thread has no file.
    void waitIdle(std::unique_lock<std::mutex>& lock);

    std::mutex m_lock;
    std::condition_variable m_wake; // the owner told the thread something
    std::condition_variable m_idle; // the thread put a file down
    // Under m_lock.
    std::string m_path;
    bool m_busy = false;   // a file is being followed (set by the owner, cleared by the thread)
    bool m_done = false;   // its writer is done
    bool m_cancel = false; // give it up now
    bool m_stop = false;   // the follower goes
    std::optional<KnownContent> m_result;
    std::thread m_thread;
};
