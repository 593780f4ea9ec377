/*
 * Copies the content chunk by chunk, either with a direct write or with an asynchronous one when
 * that is switched on and the chunk is large enough. begin() opens the copy, update() and wait()
 * alternate, end() closes it. aio holds the state of a single write, so wait() must collect it
 * before another starts. The pacer hears of bytes only once they are written: in update() or in
 * wait().
 */
#include "sync/delta/copy_handler.h"

#include "sync/delta/diag.h"

#include <cerrno>
#include <cstring>

CopyHandler::CopyHandler(const ustring& path) : file(path) {}

CopyHandler::~CopyHandler() {
    // The pending write still uses fd, so it is collected before the descriptor is closed.
    if (aio.pending) {
        (void)fd_aio_wait(aio);
    }
    fd_close(fd);
}

int CopyHandler::begin() {
    m_write_out = WriteOutPacer();
    if (fd_open_write(file.c_str(), fd) != 0) {
        DELTA_API_DIAG("fd_open_write: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    return 0;
}

int CopyHandler::update(const void* data, size_t length) {
    if (!fd_is_open(fd)) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    if (!m_async || length < kAsyncWriteMin) {
        if (fd_write(fd, data, length) < 0) {
            DELTA_API_DIAG("fd_write: %s (%d)", std::strerror(errno), errno);
            return -1;
        }
        m_write_out.wrote(fd.fd, length);
        return 0;
    }
    if (fd_aio_write(aio, fd, data, length) != 0) {
        DELTA_API_DIAG("fd_aio_write: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    return 0;
}

int CopyHandler::wait() {
    if (!aio.pending) {
        return 0;
    }
    const long written = fd_aio_wait(aio);
    if (written < 0) {
        DELTA_API_DIAG("fd_aio_wait: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    m_write_out.wrote(fd.fd, static_cast<uint64_t>(written));
    return 0;
}

int CopyHandler::end(bool /*complete*/) {
    int rc = 0;
    if (aio.pending) {
        rc = wait();
    }
    if (!fd_is_open(fd)) {
        rc = -1;
    }
    m_write_out.finish();
    fd_close(fd);
    file.clear();
    return rc;
}
