/*
 * Puts handler output on a descriptor and turns a failed call into one diagnostic with errno and a
 * return of -1. Header words are first laid out big-endian in a stack array, so a whole header
 * takes a single write.
 */
#include "sync/delta/handler_output.h"

#include "sync/delta/diag.h"
#include "sync/delta/rs_constant.h"

#include <cerrno>
#include <cstring>

int writeBufferNow(const fd_t& fd, ByteBuffer& buf) {
    if (buf.size == 0) {
        return 0;
    }
    const long n = fd_write(fd, buf.data, buf.size);
    // Emptied before the result is checked, so a failed write leaves no bytes for a later call to
    // send again.
    buf.size = 0;
    if (n < 0) {
        DELTA_API_DIAG("fd_write: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    return 0;
}

int waitPendingWrite(fd_aio_t& aio, ByteBuffer& buf) {
    // With nothing pending buf is left as it is, since its bytes may still have to be written.
    if (!aio.pending) {
        return 0;
    }
    const long written = fd_aio_wait(aio);
    buf.size = 0;
    if (written < 0) {
        DELTA_API_DIAG("fd_aio_wait: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    return 0;
}

int writeSignatureHeader(const fd_t& fd, uint32_t block_size, uint32_t hash_size) {
    unsigned char bytes[12];
    RSConstant::putBigEndian(bytes, RSConstant::MAGIC_SIGNATURE, 4);
    RSConstant::putBigEndian(bytes + 4, block_size, 4);
    RSConstant::putBigEndian(bytes + 8, hash_size, 4);
    if (fd_write(fd, bytes, sizeof(bytes)) != static_cast<long>(sizeof(bytes))) {
        DELTA_API_DIAG("fd_write: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    return 0;
}

int writeWord(const fd_t& fd, uint32_t value) {
    unsigned char bytes[4];
    RSConstant::putBigEndian(bytes, value, 4);
    if (fd_write(fd, bytes, 4) != 4) {
        DELTA_API_DIAG("fd_write: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    return 0;
}
