// The thread reads what the writer has written so far in large reads (from the page cache: the
// bytes were just written) and hands them to the digest, which works through them on a helper
// thread of its own while the next ones are read (the digest is the slower of the two, and the
// follower then costs its time alone); when it finds nothing new it waits a moment, or until
// finish() says the writer is done. Only a read that finds the end after the writer was known to
// be done ends the content: a read that raced the writer's last write is repeated.
#include "content_follower.h"

#include "core/legacy_crypto.h"
#include "sync/delta/chunk_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

// Bytes per read: large enough that the system call costs nothing beside the digest.
constexpr size_t kReadBytes = 1 << 20;
// Read buffers in rotation: the digest may still work through all of them but the one read next.
constexpr size_t kReadBuffers = 4;
// How long the thread waits when it has caught up with the writer.
constexpr auto kCatchUpPause = std::chrono::milliseconds(2);

} // namespace

bool KnownContent::describes(const struct stat& st) const {
    return S_ISREG(st.st_mode) && st.st_dev == dev && st.st_ino == ino &&
           static_cast<uint64_t>(st.st_size) == size && st.st_mtim.tv_sec == mtime.tv_sec &&
           st.st_mtim.tv_nsec == mtime.tv_nsec;
}

ContentFollower::~ContentFollower() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
        m_cancel = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ContentFollower::waitIdle(std::unique_lock<std::mutex>& lock) {
    m_idle.wait(lock, [this] { return !m_busy; });
}

void ContentFollower::start(const std::string& path) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_busy) {
        m_cancel = true;
        m_wake.notify_all();
        waitIdle(lock);
    }
    m_path = path;
    m_busy = true;
    m_done = false;
    m_cancel = false;
    m_result.reset();
    if (!m_thread.joinable()) {
        m_thread = std::thread(&ContentFollower::run, this);
    }
    m_wake.notify_all();
}

std::optional<KnownContent> ContentFollower::finish() {
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_busy) {
        return std::nullopt;
    }
    m_done = true;
    m_wake.notify_all();
    waitIdle(lock);
    std::optional<KnownContent> out = std::move(m_result);
    m_result.reset();
    return out;
}

void ContentFollower::cancel() {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_busy) {
        m_cancel = true;
        m_wake.notify_all();
        waitIdle(lock);
    }
    m_result.reset();
}

void ContentFollower::run() {
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kReadBytes * kReadBuffers]);
    for (;;) {
        std::string path;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_stop || (m_busy && !m_path.empty()); });
            if (m_stop) {
                m_busy = false;
                m_idle.notify_all();
                return;
            }
            path = m_path;
            m_path.clear();
        }
        std::optional<KnownContent> known = buf ? follow(path, buf.get()) : std::nullopt;
        std::lock_guard<std::mutex> lock(m_lock);
        m_result = m_cancel ? std::nullopt : std::move(known);
        m_busy = false;
        m_idle.notify_all();
    }
}

std::optional<KnownContent> ContentFollower::follow(const std::string& path, char* buf) {
    std::optional<KnownContent> out;
    Md4Stream md4;
    // Declared after the digest: gone first, done with every chunk before the digest goes.
    ChunkQueue digest(
        [&md4](const unsigned char* data, size_t length) { md4.update(data, length); });
    size_t slot = 0;
    uint64_t offset = 0;
    int fd = -1;
    for (;;) {
        bool done = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_cancel) {
                break;
            }
            done = m_done;
        }
        if (fd < 0) {
            fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            struct stat st {};
            if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
                break;
            }
            if (fd < 0 && (errno != ENOENT || done)) {
                break; // never there, or not to be opened
            }
        }
        if (fd >= 0) {
            char* chunk = buf + slot * kReadBytes;
            const ssize_t n = ::pread(fd, chunk, kReadBytes, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                break;
            }
            if (n > 0) {
                digest.push(reinterpret_cast<const unsigned char*>(chunk), static_cast<size_t>(n));
                slot = (slot + 1) % kReadBuffers;
                digest.waitBacklog(kReadBuffers - 1); // the buffer read next is free again
                offset += static_cast<uint64_t>(n);
                continue;
            }
        }
        if (done && fd >= 0) {
            // The end, found after the writer was done: the whole content.
            struct stat st {};
            if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == offset) {
                KnownContent known;
                known.dev = st.st_dev;
                known.ino = st.st_ino;
                known.size = offset;
                known.mtime = st.st_mtim;
                digest.waitBacklog(0);
                md4.finish(known.md4);
                out = std::move(known);
            }
            break;
        }
        std::unique_lock<std::mutex> lock(m_lock);
        m_wake.wait_for(lock, kCatchUpPause, [this, done] { return m_cancel || m_done != done; });
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return out;
}
