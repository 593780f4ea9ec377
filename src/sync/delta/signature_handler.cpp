/*
 * Turns content that arrives in pieces of any size into signature entries and writes them behind a
 * header. After begin() has opened the output, update() cuts the bytes into blocks, carries an
 * incomplete one over in read_buffer and starts a write, which wait() has to finish before more is
 * appended; end() adds the entry of the leftover and closes. A second path takes ready blocks or
 * entries and leaves startWrite() to the caller. A failure recorded in m_failed makes the
 * appending and writing calls return -1 until begin() clears it.
 */
#include "sync/delta/signature_handler.h"

#include "core/legacy_crypto.h"
#include "core/md4_lanes.h"
#include "sync/delta/diag.h"
#include "sync/delta/handler_output.h"
#include "sync/delta/rs_constant.h"
#include "sync/delta/rs_rolling_checksum.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

SignatureHandler::SignatureHandler(const ustring& path) : file(path) {}

SignatureHandler::~SignatureHandler() {
    // A pending write still uses the descriptor and the memory of write_buffer, so it is waited
    // for before either goes away.
    if (aio.pending) {
        (void)fd_aio_wait(aio);
    }
    fd_close(fd);
}

void SignatureHandler::setBlockSize(unsigned size) {
    if (size != 0 && size <= kMaxBlockSize) {
        block_size = size;
    }
}

void SignatureHandler::setHashSize(unsigned size) {
    if (size >= 1 && size <= 16) {
        hash_size = size;
    }
}

size_t SignatureHandler::getSignatureSize(unsigned data_length) const {
    // The 2 extra entries cover a block completed from carried bytes and a short last block. For
    // 5000 bytes, 2048-byte blocks and 8-byte strong sums this gives 12 * (2 + 2) = 48 bytes,
    // where 3 entries need 36.
    return static_cast<size_t>(hash_size + 4) * (data_length / block_size + 2);
}

// The header written here records block_size and hash_size, and read_buffer is sized from
// block_size, so both setters have to be called before this.
int SignatureHandler::begin() {
    m_failed = false;
    write_buffer.size = 0;
    read_buffer.size = 0;
    if (!read_buffer.reserve(2 * static_cast<size_t>(block_size))) {
        DELTA_API_DIAG("malloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
        m_failed = true;
        return -1;
    }
    if (fd_open_write(file.c_str(), fd) != 0) {
        DELTA_API_DIAG("fd_open_write: %s (%d)", std::strerror(errno), errno);
        m_failed = true;
        return -1;
    }
    if (writeSignatureHeader(fd, block_size, hash_size) != 0) {
        m_failed = true;
        return -1;
    }
    return 0;
}

void SignatureHandler::appendEntry(const unsigned char* block, size_t length) {
    unsigned char digest[16];
    Md4DigestInto(block, length, digest);
    appendEntry(block, length, digest);
}

void SignatureHandler::appendEntry(const unsigned char* block, size_t length,
                                   const unsigned char digest[16]) {
    // Room was reserved by the caller.
    write_buffer.size +=
        WriteEntry(write_buffer.data + write_buffer.size, block, length, digest, hash_size);
}

void SignatureHandler::appendWholeBlocks(const unsigned char* blocks, size_t count) {
    write_buffer.size += WriteWholeBlockEntries(write_buffer.data + write_buffer.size, blocks,
                                                count, block_size, hash_size);
}

size_t SignatureHandler::WriteEntry(unsigned char* out, const unsigned char* block, size_t length,
                                    const unsigned char* strong, unsigned hash_size) {
    RSRollingChecksum sum;
    sum.update(block, length);
    RSConstant::putBigEndian(out, sum.digest(), 4);
    std::memcpy(out + 4, strong, hash_size);
    return 4 + static_cast<size_t>(hash_size);
}

size_t SignatureHandler::WriteWholeBlockEntries(unsigned char* out, const unsigned char* blocks,
                                                size_t count, unsigned block_size,
                                                unsigned hash_size) {
    // The digests of many blocks at once (several per vector instruction where it can).
    constexpr size_t kBatch = 64;
    // The batch bounds the stack space for digests: 130 blocks are hashed as 64, 64 and 2.
    unsigned char digests[kBatch][16];
    size_t written = 0;
    for (size_t done = 0; done < count; done += kBatch) {
        const size_t n = std::min(kBatch, count - done);
        const unsigned char* first = blocks + done * block_size;
        Md4DigestStrided(first, block_size, block_size, n, digests);
        for (size_t i = 0; i < n; ++i) {
            written += WriteEntry(out + written, first + i * block_size, block_size, digests[i],
                                  hash_size);
        }
    }
    return written;
}

bool SignatureHandler::reserveEntries(size_t count) {
    if (!write_buffer.reserve(write_buffer.size + (4 + static_cast<size_t>(hash_size)) * count)) {
        DELTA_API_DIAG("realloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
        m_failed = true;
        return false;
    }
    return true;
}

int SignatureHandler::appendBlocks(const unsigned char* blocks, size_t count) {
    if (m_failed || !reserveEntries(count)) {
        return -1;
    }
    appendWholeBlocks(blocks, count);
    return 0;
}

int SignatureHandler::appendEntryBytes(const unsigned char* entry) {
    if (m_failed || !reserveEntries(1)) {
        return -1;
    }
    std::memcpy(write_buffer.data + write_buffer.size, entry, 4 + hash_size);
    write_buffer.size += 4 + hash_size;
    return 0;
}

int SignatureHandler::appendLast(const unsigned char* data, size_t length) {
    if (m_failed || !reserveEntries(1)) {
        return -1;
    }
    // A length of 0 means the content ended on a block boundary, which adds no entry and is no
    // error.
    if (length > 0) {
        appendEntry(data, length);
    }
    return 0;
}

int SignatureHandler::startWrite() {
    if (m_failed || !fd_is_open(fd)) {
        return -1;
    }
    // A small batch is written before this returns. A larger one is only started, and write_buffer
    // has to stay untouched until wait().
    if (write_buffer.size < kAsyncWriteMin) {
        if (writeBufferNow(fd, write_buffer) != 0) {
            m_failed = true;
            return -1;
        }
        return 0;
    }
    if (fd_aio_write(aio, fd, write_buffer.data, write_buffer.size) != 0) {
        DELTA_API_DIAG("fd_aio_write: %s (%d)", std::strerror(errno), errno);
        m_failed = true;
        return -1;
    }
    return 0;
}

int SignatureHandler::update(const void* data, size_t length) {
    if (m_failed || !fd_is_open(fd)) {
        return -1;
    }
    const size_t entry = 4 + hash_size;
    // All the room is reserved up front because appendEntry() and appendWholeBlocks() write
    // without checking the capacity. The count allows for one block completed from carried bytes
    // besides the whole ones.
    if (!write_buffer.reserve(write_buffer.size + entry * (length / block_size + 2))) {
        DELTA_API_DIAG("realloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
        m_failed = true;
        return -1;
    }
    const auto* in = static_cast<const unsigned char*>(data);
    size_t pos = 0;
    if (read_buffer.size > 0) {
        // With 2048-byte blocks, 100 bytes carried and 5000 arriving, 1948 bytes complete the
        // first block, 2048 make a whole one and 1004 are carried over. If the piece is too short
        // to fill the block, pos reaches length and the steps below add nothing.
        const size_t take = std::min(length, block_size - read_buffer.size);
        std::memcpy(read_buffer.data + read_buffer.size, in, take);
        read_buffer.size += take;
        pos = take;
        if (read_buffer.size == block_size) {
            appendEntry(read_buffer.data, block_size);
            read_buffer.size = 0;
        }
    }
    const size_t whole = (length - pos) / block_size;
    appendWholeBlocks(in + pos, whole);
    pos += whole * block_size;
    // Bytes are left here only when read_buffer is empty, either from the start or because its
    // block was just completed. They are fewer than block_size, so they fit, and the carried part
    // stays shorter than a block between calls.
    if (pos < length) {
        std::memcpy(read_buffer.data + read_buffer.size, in + pos, length - pos);
        read_buffer.size += length - pos;
    }
    if (startWrite() != 0) {
        m_failed = true;
        return -1;
    }
    return 0;
}

int SignatureHandler::wait() {
    if (waitPendingWrite(aio, write_buffer) != 0) {
        m_failed = true;
        return -1;
    }
    return 0;
}

int SignatureHandler::end(bool complete) {
    int rc = 0;
    // The earlier write has to finish first, because appending the last entry may reallocate the
    // buffer it reads from.
    if (aio.pending && wait() != 0) {
        rc = -1;
    }
    if (complete && rc == 0 && !m_failed && fd_is_open(fd) && read_buffer.size > 0) {
        if (!write_buffer.reserve(write_buffer.size + 4 + hash_size)) {
            DELTA_API_DIAG("realloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
            rc = -1;
        } else {
            appendEntry(read_buffer.data, read_buffer.size);
            read_buffer.size = 0;
            if (startWrite() != 0 || wait() != 0) {
                rc = -1;
            }
        }
    }
    // A failure in any earlier call is reported here too, but the descriptor and both buffers are
    // released whatever the result.
    if (m_failed || !fd_is_open(fd)) {
        rc = -1;
    }
    fd_close(fd);
    write_buffer.release();
    read_buffer.release();
    return rc;
}
