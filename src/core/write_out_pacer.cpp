/*
 * Turns a writer's byte count into early write-outs, and tells the flush behind only of offsets
 * whose write-out has been started.
 */
#include "core/write_out_pacer.h"

#include "core/file_op_syscalls.h"
#include "core/logger.h"

#include <cerrno>
#include <cstring>

void WriteOutPacer::wrote(int fd, uint64_t length) {
    m_to += length;
    if (!m_on || m_to - m_from < kInterval) {
        return;
    }
    if (g_fileOpSyscalls.start_write_out(fd, static_cast<off_t>(m_from),
                                         static_cast<off_t>(m_to - m_from)) != 0) {
        ORV_LOG(Logger::L_DEBUG, "file_op_debug", "[DEBUG] file-op(%d): no early write-out: %s\n",
                std::strerror(errno));
        // Nothing sets this back, so later calls only advance m_to.
        m_on = false;
        m_flush.reset();
        return;
    }
    m_from = m_to;
    // With 1 MiB writes from 0, write-outs start every 8 MiB; the flush is told at 32, skips 40,
    // and is told again at 48.
    if (m_flush_ended || m_to < kFlushFrom || m_to - m_flush_asked < kFlushStep) {
        return;
    }
    if (!m_flush) {
        m_flush = std::make_unique<FlushBehind>(fd);
    }
    m_flush->reached(m_to);
    m_flush_asked = m_to;
}
