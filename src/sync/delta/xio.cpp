// Every descriptor call retries on EINTR: a signal delivered to the transfer thread (profilers,
// the daemon's own handlers) must not fail a transfer. Writes carry on after short writes.
#include "sync/delta/xio.h"

#include "core/atomic_write.h"
#include "sync/delta/diag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Stands in for a requested capacity of 0, so a ring built by buffer_t has at least one byte and
// the modulo on capacity in the copy functions cannot divide by zero.
constexpr size_t kDefaultCapacity = 8192;

} // namespace

bool fd_is_open(const fd_t& fd) {
    return fd.fd >= 0;
}

static int openRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// On failure fd holds the negative result of open(), so fd_is_open answers false for it and
// fd_close leaves it alone. Whatever fd held before is overwritten without being closed, so close
// it first.
int fd_open_read(const char* path, fd_t& fd) {
    fd.fd = openRetrying(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd.fd < 0) {
        DELTA_XIO_DIAG("open: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    return 0;
}

int fd_open_write(const char* path, fd_t& fd) {
    // Truncated only when it holds bytes: the outputs are mostly files made empty just before,
    // and on ext4 a truncation to zero makes the close start the file's write-back and wait
    // for it (the guard for files rewritten in place), a disk wait on every upload.
    fd.fd = openRetrying(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd.fd < 0) {
        DELTA_XIO_DIAG("open: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    struct stat st;
    int rc = ::fstat(fd.fd, &st);
    // A failed fstat skips the truncation with rc still -1, so both kinds of failure meet in the
    // clean-up below.
    if (rc == 0 && st.st_size != 0) {
        do {
            rc = ::ftruncate(fd.fd, 0);
        } while (rc != 0 && errno == EINTR);
    }
    if (rc != 0) {
        // Saved before the diagnostic and close(), either of which may change errno; the caller
        // gets the value of the call that failed.
        const int err = errno;
        DELTA_XIO_DIAG("truncate: %s (%d)", std::strerror(err), err);
        ::close(fd.fd);
        fd.fd = -1;
        errno = err;
        return -1;
    }
    return 0;
}

void fd_close(fd_t& fd) {
    if (fd.fd >= 0) {
        // close() is not retried on EINTR: on Linux the descriptor is gone either way.
        if (::close(fd.fd) != 0) {
            DELTA_XIO_DIAG("close: %s (%d)", std::strerror(errno), errno);
        }
        // Marks this fd_t closed, so a second fd_close does nothing instead of closing a number
        // the system may have handed out again. Copies of the fd_t, such as the one fd_bio_load
        // makes, still hold the old number and must not be used afterwards.
        fd.fd = -1;
    }
}

long fd_read(const fd_t& fd, void* buffer, size_t length) {
    ssize_t n;
    do {
        n = ::read(fd.fd, buffer, length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        DELTA_XIO_DIAG("read: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    return static_cast<long>(n);
}

long fd_write(const fd_t& fd, const void* buffer, size_t length) {
    if (!WriteAllFd(fd.fd, static_cast<const char*>(buffer), length)) {
        return -1;
    }
    return static_cast<long>(length);
}

int fd_seek(const fd_t& fd, uint64_t offset) {
    // off_t is signed: an offset of 2^63 or more would turn negative in the cast below, so it is
    // refused first with EINVAL.
    if (offset > static_cast<uint64_t>(INT64_MAX)) {
        errno = EINVAL;
        DELTA_XIO_DIAG("lseek: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    if (::lseek(fd.fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        DELTA_XIO_DIAG("lseek: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    return 0;
}

int fd_sync(const fd_t& fd) {
    if (fd.fd < 0) {
        return -1;
    }
    int rc;
    do {
        rc = ::fsync(fd.fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        DELTA_XIO_DIAG("fsync: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    return 0;
}

// size is written only on success; after -1 it still holds what the caller put there.
int fd_stat(const fd_t& fd, uint64_t& size) {
    struct stat st;
    if (::fstat(fd.fd, &st) != 0) {
        DELTA_XIO_DIAG("fstat: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    size = static_cast<uint64_t>(st.st_size);
    return 0;
}

// The control block must stay at the same address until fd_aio_wait returns, because the system
// identifies the write by it. Reusing a block whose write is still pending would wipe it here
// while it is in use.
int fd_aio_write(fd_aio_t& aio, const fd_t& fd, const void* buffer, size_t length) {
    // Clears what an earlier write left in the block, including the fields not set below, such as
    // the offset and the priority.
    std::memset(&aio.control, 0, sizeof aio.control);
    aio.control.aio_fildes = fd.fd;
    aio.control.aio_buf = const_cast<void*>(buffer);
    aio.control.aio_nbytes = length;
    // No signal or callback announces completion; fd_aio_wait finds it by asking aio_error.
    aio.control.aio_sigevent.sigev_notify = SIGEV_NONE;
    int rc;
    do {
        rc = ::aio_write(&aio.control);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        DELTA_XIO_DIAG("aio_write: %s (%d)", std::strerror(errno), errno);
        aio.pending = false;
        return -1;
    }
    aio.pending = true;
    return 0;
}

long fd_aio_wait(fd_aio_t& aio) {
    // Guards against waiting twice, or after a failed fd_aio_write: aio_return may be called just
    // once for each queued write.
    if (!aio.pending) {
        errno = EINVAL;
        DELTA_XIO_DIAG("aio_suspend: %s (%d)", "no write queued", errno);
        return -1;
    }
    const struct aiocb* list[1] = {&aio.control};
    int status;
    // aio_error is asked again after each wake-up, since aio_suspend can also return because of a
    // signal. The loop ends with status 0 or the write's error number.
    while ((status = ::aio_error(&aio.control)) == EINPROGRESS) {
        if (::aio_suspend(list, 1, nullptr) != 0 && errno != EINTR) {
            // The write may still be running and reading the caller's buffer: cancel it and
            // wait for it to leave before reporting, so the buffer can be released safely.
            const int saved = errno;
            DELTA_XIO_DIAG("aio_suspend: %s (%d)", std::strerror(saved), saved);
            ::aio_cancel(aio.control.aio_fildes, &aio.control);
            // aio_cancel does not promise to stop a write already under way, so completion is
            // still polled for here.
            while (::aio_error(&aio.control) == EINPROGRESS) {
                ::aio_suspend(list, 1, nullptr);
            }
            (void)::aio_return(&aio.control);
            aio.pending = false;
            errno = saved;
            return -1;
        }
    }
    aio.pending = false;
    // Called for failed writes too, because it also releases what the system keeps for the
    // request. It must follow the loop above: its result is undefined while the write is in
    // progress.
    const ssize_t written = ::aio_return(&aio.control);
    if (status != 0) {
        // aio_error returns the error number itself instead of setting errno, so it is copied
        // there for the caller.
        errno = status;
        DELTA_XIO_DIAG("aio_error: %s (%d)", std::strerror(status), status);
        return -1;
    }
    if (written < 0) {
        DELTA_XIO_DIAG("aio_return: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    const size_t queued = aio.control.aio_nbytes;
    if (static_cast<size_t>(written) < queued) {
        // A short asynchronous write: the descriptor is in append mode and nothing else is in
        // flight on it, so the rest goes on at the end where it belongs.
        const fd_t fd{aio.control.aio_fildes};
        // With 100000 bytes queued and 60000 stored, rest points at byte 60000 and the remaining
        // 40000 are written below; the function then returns 100000.
        const auto* rest =
            static_cast<const unsigned char*>(const_cast<void*>(aio.control.aio_buf)) + written;
        if (fd_write(fd, rest, queued - static_cast<size_t>(written)) < 0) {
            DELTA_XIO_DIAG("aio_return: %s (%d)", std::strerror(errno), errno);
            return -1;
        }
    }
    return static_cast<long>(queued);
}

buffer_t::buffer_t(size_t cap) {
    capacity = cap == 0 ? kDefaultCapacity : cap;
    data = static_cast<unsigned char*>(std::malloc(capacity));
    if (data == nullptr) {
        DELTA_XIO_DIAG("malloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
        throw std::bad_alloc();
    }
}

buffer_t::~buffer_t() {
    std::free(data);
}

// Takes as much as fits and returns that count, which is 0 when the ring is full; callers that
// need all of it check buffer_left first. With capacity 10, head 6 and size 3, five bytes start at
// tail 9: one goes there and four go to the front, leaving size 8.
size_t buffer_copy_in(buffer_t& b, const void* data, size_t length) {
    const size_t n = std::min(length, b.capacity - b.size);
    const auto* src = static_cast<const unsigned char*>(data);
    const size_t tail = (b.head + b.size) % b.capacity;
    const size_t first = std::min(n, b.capacity - tail);
    std::memcpy(b.data + tail, src, first);
    std::memcpy(b.data, src + first, n - first);
    b.size += n;
    return n;
}

// Removes the oldest bytes first and may return fewer than asked. With capacity 10, head 6 and
// size 8, taking six copies four from the end and two from the front, leaving size 2 and head 2.
size_t buffer_copy_out(buffer_t& b, void* data, size_t length) {
    const size_t n = std::min(length, b.size);
    auto* dst = static_cast<unsigned char*>(data);
    const size_t first = std::min(n, b.capacity - b.head);
    std::memcpy(dst, b.data + b.head, first);
    std::memcpy(dst + first, b.data, n - first);
    b.size -= n;
    // An emptied ring starts again at 0, so the next fill gets the whole capacity as one piece.
    b.head = b.size == 0 ? 0 : (b.head + n) % b.capacity;
    return n;
}

bool buffer_is_full(const buffer_t& b) {
    return b.size == b.capacity;
}

size_t buffer_left(const buffer_t& b) {
    return b.capacity - b.size;
}

size_t buffer_size(const buffer_t& b) {
    return b.size;
}

void buffer_clear(buffer_t& b) {
    b.size = 0;
    b.head = 0;
}

// Makes at most one read call. A result of 0 covers new bytes, a full ring and end of file alike;
// a caller that must tell them apart compares the size or, as fd_bio_read does, reads on directly.
int buffer_read_fd(buffer_t& b, const fd_t& fd) {
    if (buffer_is_full(b)) {
        return 0;
    }
    size_t start;
    size_t room;
    if (b.head + b.size <= b.capacity) {
        // Held bytes do not wrap: move them to the front so the free space is one piece.
        if (b.head != 0) {
            std::memmove(b.data, b.data + b.head, b.size);
            b.head = 0;
        }
        start = b.size;
        room = b.capacity - b.size;
    } else {
        // They wrap: the free space is the gap before head.
        start = (b.head + b.size) % b.capacity;
        // With capacity 10, head 7 and size 5, the bytes end at index 2, so start is 2 and room is
        // 5. Room cannot be 0 here because a full ring returned above; a read of length 0 would
        // look like end of file.
        room = b.head - start;
    }
    const long n = fd_read(fd, b.data + start, room);
    if (n < 0) {
        return -1;
    }
    b.size += static_cast<size_t>(n);
    return 0;
}

int buffer_write_fd(buffer_t& b, const fd_t& fd) {
    // Bytes from head to the end of the memory are the older ones and go out first; the wrapped
    // part at the front follows.
    const size_t first = std::min(b.size, b.capacity - b.head);
    if (first > 0 && fd_write(fd, b.data + b.head, first) < 0) {
        return -1;
    }
    const size_t second = b.size - first;
    if (second > 0 && fd_write(fd, b.data, second) < 0) {
        return -1;
    }
    buffer_clear(b);
    return 0;
}

// Only grows: a smaller or equal capacity succeeds without change, even with bytes held. Growing
// needs an empty ring because the contents are not carried over.
int buffer_resize(buffer_t& b, size_t capacity) {
    if (b.capacity >= capacity) {
        return 0;
    }
    if (b.size != 0) {
        return -1;
    }
    auto* fresh = static_cast<unsigned char*>(std::malloc(capacity));
    if (fresh == nullptr) {
        DELTA_XIO_DIAG("malloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
        return -1;
    }
    // Freed only once the new memory is in hand, so a failed allocation leaves the ring usable as
    // it was.
    std::free(b.data);
    b.data = fresh;
    b.capacity = capacity;
    b.head = 0;
    return 0;
}

int fd_bio_load(fd_bio_t& bio, const fd_t& fd, size_t capacity) {
    bio.fd = fd;
    bio.r_buffer = std::make_unique<buffer_t>(capacity);
    bio.w_buffer = std::make_unique<buffer_t>(capacity);
    return 0;
}

// Bytes still in the write buffer are dropped, so fd_bio_flush must come first. The descriptor
// stays open for its owner to close.
void fd_bio_unload(fd_bio_t& bio) {
    bio.r_buffer.reset();
    bio.w_buffer.reset();
}

// Refills the ring at most once, drains it, then reads the rest straight into the caller's memory.
// With a capacity of 8192 and 20000 bytes asked from an empty ring, up to 8192 pass through the
// ring and the others bypass it. On -1, bytes already taken are not put back.
int fd_bio_read(fd_bio_t& bio, void* data, size_t length) {
    buffer_t& rb = *bio.r_buffer;
    if (rb.size < length && buffer_read_fd(rb, bio.fd) != 0) {
        return -1;
    }
    auto* dst = static_cast<unsigned char*>(data);
    size_t done = buffer_copy_out(rb, dst, length);
    while (done < length) {
        const long n = fd_read(bio.fd, dst + done, length - done);
        if (n <= 0) {
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

int fd_bio_write(fd_bio_t& bio, const void* data, size_t length) {
    buffer_t& wb = *bio.w_buffer;
    if (buffer_left(wb) >= length) {
        buffer_copy_in(wb, data, length);
        return 0;
    }
    // Held bytes go out before the new ones to keep the file in order. With 1000000 bytes held in
    // a 1048576-byte ring, a write of 100000 does not fit, so the ring is emptied and the 100000
    // go directly to the descriptor.
    if (buffer_write_fd(wb, bio.fd) != 0) {
        return -1;
    }
    return fd_write(bio.fd, data, length) < 0 ? -1 : 0;
}

int fd_bio_flush(fd_bio_t& bio) {
    return buffer_write_fd(*bio.w_buffer, bio.fd);
}
