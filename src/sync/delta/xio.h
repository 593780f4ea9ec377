// Buffered and asynchronous file I/O of the delta engine: descriptors, one outstanding POSIX
// asynchronous write per output, a ring buffer, and a buffered reader/writer over one descriptor.
// Values are owned by the reader or handler that made them; fd_t never closes on destruction.
// Not thread-safe: every descriptor, buffer and control block belongs to one thread.
#pragma once

#include <aio.h>

#include <cstddef>
#include <cstdint>
#include <memory>

// An open descriptor, or -1 when closed. The destructor does not close it (fd_close does).
struct fd_t {
    int fd = -1;
};

// One asynchronous write (its control block). The written buffer must stay unchanged until
// fd_aio_wait.
struct fd_aio_t {
    struct aiocb control {};
    bool pending = false; // a write was queued and not yet waited for
};

// A ring buffer: `size` bytes held from `head`, wrapping at `capacity`.
struct buffer_t {
    // 0 means 8192. Throws std::bad_alloc (after a diagnostic) when the memory cannot be had.
    explicit buffer_t(size_t capacity = 0);
    ~buffer_t();
    buffer_t(const buffer_t&) = delete;
    buffer_t& operator=(const buffer_t&) = delete;

    unsigned char* data = nullptr;
    size_t capacity = 0;
    size_t size = 0;
    size_t head = 0;
};

// Buffered reading and writing over one borrowed descriptor.
struct fd_bio_t {
    fd_t fd;
    std::unique_ptr<buffer_t> w_buffer;
    std::unique_ptr<buffer_t> r_buffer;
};

// Descriptors. Every call retries when a signal interrupts it.
bool fd_is_open(const fd_t& fd);
[[nodiscard]] int fd_open_read(const char* path, fd_t& fd);
// Write-only, created or truncated, append mode (asynchronous writes carry no position and so
// land at the end in the order they are issued), mode 0644 before the umask.
[[nodiscard]] int fd_open_write(const char* path, fd_t& fd);
void fd_close(fd_t& fd);
// Bytes of one read call (0 at end of file, fewer than asked is possible), or -1.
[[nodiscard]] long fd_read(const fd_t& fd, void* buffer, size_t length);
// Writes every byte, carrying on after short writes: `length`, or -1 with errno set (no
// diagnostic; callers print their own).
[[nodiscard]] long fd_write(const fd_t& fd, const void* buffer, size_t length);
[[nodiscard]] int fd_seek(const fd_t& fd, uint64_t offset);
[[nodiscard]] int fd_sync(const fd_t& fd);
[[nodiscard]] int fd_stat(const fd_t& fd, uint64_t& size);

// Writes below this size are cheaper done at once than handed to the asynchronous-I/O thread
// (the hand-over and the completion wake-up cost more than copying a few KiB to the page cache).
constexpr size_t kAsyncWriteMin = 64 * 1024;

// Asynchronous writes: one in flight per control block.
[[nodiscard]] int fd_aio_write(fd_aio_t& aio, const fd_t& fd, const void* buffer, size_t length);
// Waits for the queued write; bytes written, or -1. A write that stored fewer bytes than were
// queued is continued synchronously until all are written.
[[nodiscard]] long fd_aio_wait(fd_aio_t& aio);

// Ring buffer.
size_t buffer_copy_in(buffer_t& b, const void* data, size_t length);
size_t buffer_copy_out(buffer_t& b, void* data, size_t length);
bool buffer_is_full(const buffer_t& b);
size_t buffer_left(const buffer_t& b);
size_t buffer_size(const buffer_t& b);
void buffer_clear(buffer_t& b);
[[nodiscard]] int buffer_read_fd(buffer_t& b, const fd_t& fd);
[[nodiscard]] int buffer_write_fd(buffer_t& b, const fd_t& fd);
[[nodiscard]] int buffer_resize(buffer_t& b, size_t capacity);

// Buffered reader and writer (the engine uses a capacity of 1048576).
[[nodiscard]] int fd_bio_load(fd_bio_t& bio, const fd_t& fd, size_t capacity);
void fd_bio_unload(fd_bio_t& bio);
// 0 when exactly `length` bytes were delivered; -1 at end of file or on a read error before that.
[[nodiscard]] int fd_bio_read(fd_bio_t& bio, void* data, size_t length);
[[nodiscard]] int fd_bio_write(fd_bio_t& bio, const void* data, size_t length);
[[nodiscard]] int fd_bio_flush(fd_bio_t& bio);
