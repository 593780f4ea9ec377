// The thread waits for a target past what it flushed, flushes (fdatasync through the file
// operations' seam) without the lock, and stops at the first refusal: a file system that cannot
// flush a file now will not later, and the writer's fsync reports it then.
#include "core/flush_behind.h"

#include "core/file_op_syscalls.h"
#include "core/logger.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

const char* const kTag = "file_op_debug";

} // namespace

FlushBehind::FlushBehind(int fd) : m_fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)) {
    if (m_fd.get() < 0) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] file-op(%d): no flush behind the writer: %s\n",
                std::strerror(errno));
        return;
    }
    try {
        m_thread = std::thread(&FlushBehind::run, this);
    } catch (const std::system_error& e) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] file-op(%d): no flush behind the writer: %s\n",
                e.what());
        m_fd.reset();
    }
}

FlushBehind::~FlushBehind() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void FlushBehind::reached(uint64_t end) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (end <= m_target) {
            return;
        }
        m_target = end;
    }
    m_changed.notify_all();
}

void FlushBehind::run() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_changed.wait(guard, [this] { return m_stop || m_target > m_flushed; });
        if (m_stop) {
            return;
        }
        const uint64_t target = m_target;
        guard.unlock();
        const int rc = g_fileOpSyscalls.flush_written(m_fd.get());
        const int err = errno;
        guard.lock();
        if (rc != 0) {
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] file-op(%d): the flush behind the writer stops: %s\n",
                    std::strerror(err));
            return;
        }
        m_flushed = target;
    }
}
