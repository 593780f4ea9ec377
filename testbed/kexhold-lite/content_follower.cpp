// The thread reads what the writer has written so far in large reads (from the page cache: the
// bytes were just written) and feeds the digest; when it finds nothing new it waits a moment, or
// until finish() says the writer is done. Only a read that finds the end after the writer was
// known to be done ends the content: a read that raced the writer's last write is repeated.
#include "content_follower.h"

#include "core/legacy_crypto.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

namespace {

// Bytes per read: large enough that the system call costs nothing beside the digest.
constexpr size_t kReadBytes = 1 << 20;
// How long the thread waits when it has caught up with the writer.
constexpr auto kCatchUpPause = std::chrono::milliseconds(2);

} // namespace

bool KnownContent::describes(const struct stat& st) const {
    return S_ISREG(st.st_mode) && st.st_dev == dev && st.st_ino == ino &&
           static_cast<uint64_t>(st.st_size) == size && st.st_mtim.tv_sec == mtime.tv_sec &&
           st.st_mtim.tv_nsec == mtime.tv_nsec;
}

ContentFollower::ContentFollower(std::string path) : m_path(std::move(path)) {
    m_thread = std::thread(&ContentFollower::run, this);
}

ContentFollower::~ContentFollower() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_abandon = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::optional<KnownContent> ContentFollower::finish() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_done = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_result;
}

void ContentFollower::run() {
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kReadBytes]);
    if (!buf) {
        return;
    }
    Md4Stream md4;
    uint64_t offset = 0;
    int fd = -1;
    for (;;) {
        bool done = false;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_abandon) {
                break;
            }
            done = m_done;
        }
        if (fd < 0) {
            fd = ::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            struct stat st {};
            if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
                break;
            }
            if (fd < 0 && (errno != ENOENT || done)) {
                break; // never there, or not to be opened
            }
        }
        ssize_t n = 0;
        if (fd >= 0) {
            n = ::pread(fd, buf.get(), kReadBytes, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                break;
            }
            if (n > 0) {
                md4.update(buf.get(), static_cast<size_t>(n));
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
                md4.finish(known.md4);
                m_result = std::move(known);
            }
            break;
        }
        std::unique_lock<std::mutex> lock(m_lock);
        m_wake.wait_for(lock, kCatchUpPause, [this, done] { return m_abandon || m_done != done; });
    }
    if (fd >= 0) {
        ::close(fd);
    }
}
