// WalCheckpointer: runs a WAL database's checkpoints on a thread of its own, with a connection of
// its own, instead of inside the commit that crossed SQLite's threshold. A checkpoint copies the
// log back into the database and, unless synchronous is OFF, waits for the disk twice; run by the
// committing connection it holds that connection's callers (and their mutex) for all of it.
//
// attach() turns the connection's automatic checkpoints off and installs a log hook: past
// kBackgroundFrames (or the frames given) the thread is woken for a passive checkpoint (it never
// waits for readers or writers; what it cannot copy yet is copied next time), and past
// kInlineFrames the committing connection checkpoints itself, as SQLite would, so the log stays
// bounded: while commits keep coming, a checkpoint on another connection rarely ends with all of
// the log copied, and only then can the log be reused from its start; the commit's own finds most
// of it copied already. It is also the only checkpoint when the thread's connection failed.
// Durability is SQLite's either way: commits are in the log before they return.
//
// Thread-safe, except that attach() and stop() must not run while the attached connection
// commits. stop() (or the destructor) ends the thread and closes its connection; it must run
// before the attached connection is closed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

class WalCheckpointer {
public:
    static constexpr int kBackgroundFrames = 1000; // SQLite's own automatic threshold
    static constexpr int kInlineFrames = 4000;

    explicit WalCheckpointer(int background_frames = kBackgroundFrames,
                             int inline_frames = kInlineFrames)
        : m_background_frames(background_frames), m_inline_frames(inline_frames) {}
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Takes over db's checkpoints; path is db's file, opened again by the thread; tag names the
    // log lines. 0, or -1 with db left as it was (SQLite checkpoints in the commit). Again only
    // after stop().
    [[nodiscard]] int attach(sqlite3* db, const std::string& path, const char* tag);
    // Ends the thread (a checkpoint under way finishes first) and gives db its automatic
    // checkpoints back. Idempotent.
    void stop();

    // Returns once no checkpoint is due or under way on the thread (tests).
    void drain();
    // Checkpoints run by the thread and by committing connections past kInlineFrames (tests).
    uint64_t backgroundRuns() const;
    uint64_t inlineRuns() const;

private:
    static int onCommit(void* self, sqlite3* db, const char* name, int frames);
    void run();

    const int m_background_frames;
    const int m_inline_frames;
    sqlite3* m_db = nullptr; // the attached connection; its hook names this object
    std::string m_path;
    const char* m_tag = "";
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_due = false;     // guarded by m_lock
    bool m_stop = false;    // guarded by m_lock
    bool m_running = false; // guarded by m_lock
    bool m_failed = false;  // guarded by m_lock: the thread could not open the file
    std::condition_variable m_idle;
    uint64_t m_background_runs = 0; // guarded by m_lock
    uint64_t m_inline_runs = 0;     // guarded by m_lock
};
