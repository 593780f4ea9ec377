// FileOpSyscalls: the system calls on which the file operations' data safety rests (read,
// write, fsync, close, rename, unlink, and the early start of write-out), gathered in one table so tests can make one fail on
// cue or record the order they come in (the whole-file writer of atomic_write.h uses it too).
// One process-wide table with static lifetime; it starts out holding the real calls.
// Only tests change entries, before and after the calls they observe, on one thread.
#pragma once

#include <sys/types.h>

struct FileOpSyscalls {
    ssize_t (*read)(int fd, void* buf, size_t count);
    ssize_t (*write)(int fd, const void* buf, size_t count);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    // Starts write-out of a written range without waiting for it (sync_file_range with
    // SYNC_FILE_RANGE_WRITE): only a head start for a later fsync, never a substitute for it.
    int (*start_write_out)(int fd, off_t offset, off_t length);
    // Flushes what was written to fd so far (fdatasync) from the thread behind a writer
    // (FlushBehind): again only a head start for the writer's own fsync.
    int (*flush_written)(int fd);
};

// The table the file operations call through; restore the real calls with fileOpRealSyscalls().
extern FileOpSyscalls g_fileOpSyscalls;
FileOpSyscalls fileOpRealSyscalls();
