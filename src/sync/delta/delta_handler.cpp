// The delta is found the classic way: a window of one block slides over the new content; its
// weak rolling sum is looked up in the old version's sorted table (a bit filter skips most
// windows that cannot be there), and only an equal weak sum costs an MD4 of the window. A match
// jumps one block ahead and, while the next old block matches too, grows the current run, which
// becomes one COPY. Bytes that match nothing become LITERAL commands, one per input chunk at most.
//
// Cursors (positions in read_buffer, which holds the unconsumed input from its front):
//   p               the window start; `checksum` covers [p, p + checksum.size())
//   mismatch_start  the start of pending literal bytes (< p), or kNoMismatch
// At the end of every update the literal before p is written and [p, end) moves to the front,
// so the buffer never holds more than one block plus one chunk.
#include "sync/delta/delta_handler.h"

#include "core/md4_lanes.h"
#include "sync/delta/diag.h"
#include "sync/delta/handler_output.h"
#include "sync/delta/rs_constant.h"
#include "sync/delta/signature_handler.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>

DeltaHandler::DeltaHandler(const ustring& delta_path, const ustring& signature_path)
    : delta_file(delta_path), signature_file(signature_path) {}

DeltaHandler::DeltaHandler(int delta_fd, const ustring& signature_path)
    : delta_file("(descriptor " + std::to_string(delta_fd) + ")"), delta_out_fd(delta_fd),
      signature_file(signature_path) {}

DeltaHandler::~DeltaHandler() {
    (void)m_thread.wait(); // a job still running ends before its write is waited for
    if (aio.pending) {
        (void)fd_aio_wait(aio);
    }
    fd_close(fd);
    fd_close(sig_fd);
}

int DeltaHandler::begin() {
    m_failed = true; // until everything below has worked
    match_possibility.clear();
    match_start = 0;
    match_count = 0;
    mismatch_start = kNoMismatch;
    checksum.clear();
    read_buffer.size = 0;
    write_buffer.size = 0;
    m_signature = nullptr;
    m_buffer_at = 0;
    m_sign_at = 0;
    m_sign_tail.size = 0;
    m_known.clear();
    if (!read_buffer.reserve(500) || !write_buffer.reserve(500)) {
        DELTA_API_DIAG("malloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
        return -1;
    }
    if (loadSignature() != 0) {
        return -1;
    }
    if (delta_out_fd >= 0) {
        // The same state fd_open_write leaves: empty, append mode (the asynchronous writes
        // carry no position).
        fd.fd = ::fcntl(delta_out_fd, F_DUPFD_CLOEXEC, 0);
        const int flags = fd.fd >= 0 ? ::fcntl(fd.fd, F_GETFL) : -1;
        if (flags < 0 || ::fcntl(fd.fd, F_SETFL, flags | O_APPEND) != 0 ||
            ::ftruncate(fd.fd, 0) != 0) {
            DELTA_API_DIAG("fd_open_write: %s (%d)", std::strerror(errno), errno);
            return -1;
        }
    } else if (fd_open_write(delta_file.c_str(), fd) != 0) {
        DELTA_API_DIAG("fd_open_write: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    if (writeWord(fd, RSConstant::MAGIC_DELTA) != 0) {
        return -1;
    }
    m_failed = false;
    return 0;
}

// A stable sort by weak sum, a byte of it per pass from the lowest: the order std::stable_sort
// gives, in a few linear passes instead of a merge sort (the table of a 256 MiB file is 131072
// entries, and the upload waits for it).
static bool sortByWeakSum(std::vector<DeltaBlock>& table) {
    std::vector<DeltaBlock> other;
    try {
        other.resize(table.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (unsigned shift = 0; shift < 32; shift += 8) {
        size_t start[257] = {};
        for (const DeltaBlock& entry : table) {
            ++start[((entry.weaksum >> shift) & 0xFFu) + 1];
        }
        for (size_t b = 1; b < 257; ++b) {
            start[b] += start[b - 1];
        }
        for (const DeltaBlock& entry : table) {
            other[start[(entry.weaksum >> shift) & 0xFFu]++] = entry;
        }
        table.swap(other);
    }
    return true;
}

bool DeltaHandler::feedSignature(SignatureHandler& signature) {
    if (m_failed || signature.blockSize() != block_size || signature.hashSize() != hash_size) {
        return false;
    }
    m_signature = &signature;
    return true;
}

void DeltaHandler::noteMatch(size_t p, uint32_t index) {
    const uint64_t at = m_buffer_at + p;
    if (m_signature != nullptr && at % block_size == 0) {
        m_known.emplace_back(at / block_size, index);
    }
}

int DeltaHandler::feedBlocks(size_t total, size_t dropped) {
    // The entries of the last chunk may still be going out (the reader leaves the signature to
    // this handler until it waits for it).
    if (m_signature->wait() != 0) {
        return -1;
    }
    const size_t block = block_size;
    const uint64_t end_at = m_buffer_at + total;
    size_t known = 0;
    int rc = 0;
    while (rc == 0 && m_sign_at + block <= end_at) {
        const uint64_t number = m_sign_at / block;
        while (known < m_known.size() && m_known[known].first < number) {
            ++known; // cannot happen: matches are noted in order, each block signed once
        }
        if (known < m_known.size() && m_known[known].first == number) {
            rc = m_signature->appendEntryBytes(sig_body.data +
                                               static_cast<size_t>(m_known[known].second) *
                                                   (4 + hash_size));
            ++known;
            m_sign_at += block;
            continue;
        }
        if (m_sign_at < m_buffer_at) {
            // Its front left the buffer earlier: put the block together.
            const size_t have = m_sign_tail.size;
            if (!m_sign_tail.append(read_buffer.data, block - have)) {
                DELTA_API_DIAG("realloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
                return -1;
            }
            rc = m_signature->appendBlocks(m_sign_tail.data, 1);
            m_sign_tail.size = 0;
            m_sign_at += block;
            continue;
        }
        // A run of blocks without a match, summed together.
        const size_t from = static_cast<size_t>(m_sign_at - m_buffer_at);
        size_t count = (total - from) / block;
        if (known < m_known.size()) {
            count = std::min<size_t>(count, static_cast<size_t>(m_known[known].first - number));
        }
        rc = m_signature->appendBlocks(read_buffer.data + from, count);
        m_sign_at += static_cast<uint64_t>(count) * block;
    }
    m_known.clear(); // every noted match lies inside the buffer: signed now
    if (rc == 0 && m_sign_at < m_buffer_at + dropped) {
        // The shorter pending block keeps the bytes the buffer is about to drop.
        const size_t from =
            m_sign_at > m_buffer_at ? static_cast<size_t>(m_sign_at - m_buffer_at) : 0;
        if (!m_sign_tail.append(read_buffer.data + from, dropped - from)) {
            DELTA_API_DIAG("realloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
            return -1;
        }
    }
    if (rc == 0) {
        rc = m_signature->startWrite();
    }
    return rc;
}

int DeltaHandler::endSignature() {
    if (feedBlocks(read_buffer.size, 0) != 0) {
        return -1;
    }
    // What is left is the last, shorter block: its bytes that left the buffer, then the rest.
    const size_t from =
        m_sign_at > m_buffer_at ? static_cast<size_t>(m_sign_at - m_buffer_at) : 0;
    if (!m_sign_tail.append(read_buffer.data + from, read_buffer.size - from)) {
        DELTA_API_DIAG("realloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
        return -1;
    }
    if (m_signature->appendLast(m_sign_tail.data, m_sign_tail.size) != 0 ||
        m_signature->startWrite() != 0) {
        return -1;
    }
    m_sign_tail.size = 0;
    return 0;
}

int DeltaHandler::loadSignature() {
    if (fd_open_read(signature_file.c_str(), sig_fd) != 0) {
        DELTA_API_DIAG("fd_open_read: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    int rc = loadHeader();
    if (rc == 0) {
        rc = loadBody();
    }
    fd_close(sig_fd);
    return rc;
}

// Reads exactly `length` bytes of the signature; false on a read error or an early end.
static bool readFully(const fd_t& fd, unsigned char* out, size_t length) {
    size_t done = 0;
    while (done < length) {
        const long n = fd_read(fd, out + done, length - done);
        if (n < 0) {
            DELTA_API_DIAG("fd_read: %s (%d)", std::strerror(errno), errno);
            return false;
        }
        if (n == 0) {
            DELTA_API_DIAG("fd_read: %s (%d)", "unexpected end of signature", 0);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int DeltaHandler::loadHeader() {
    unsigned char header[12];
    if (!readFully(sig_fd, header, sizeof header)) {
        DELTA_API_DIAG("invalid signature header");
        return -1;
    }
    if (RSConstant::getBigEndian(header, 4) != RSConstant::MAGIC_SIGNATURE) {
        DELTA_API_DIAG("invalid signature header");
        return -1;
    }
    const uint64_t block = RSConstant::getBigEndian(header + 4, 4);
    const uint64_t hash = RSConstant::getBigEndian(header + 8, 4);
    if (block == 0 || block > SignatureHandler::kMaxBlockSize) {
        DELTA_API_DIAG("invalid signature block size");
        return -1;
    }
    if (hash < 1 || hash > 16) {
        DELTA_API_DIAG("invalid signature hash size");
        return -1;
    }
    block_size = static_cast<unsigned>(block);
    hash_size = static_cast<unsigned>(hash);
    return 0;
}

int DeltaHandler::loadBody() {
    uint64_t file_size = 0;
    if (fd_stat(sig_fd, file_size) != 0) {
        DELTA_API_DIAG("fd_stat: %s (%d)", std::strerror(errno), errno);
        return -1;
    }
    const uint64_t entry = 4 + hash_size;
    if (file_size < 12) { // shrank after its header was read
        DELTA_API_DIAG("invalid signature length: %llu",
                       static_cast<unsigned long long>(file_size));
        return -1;
    }
    const uint64_t body = file_size - 12;
    if (body % entry != 0) {
        DELTA_API_DIAG("invalid signature length: %llu",
                       static_cast<unsigned long long>(file_size));
        return -1;
    }
    const uint64_t count = body / entry;
    if (count > UINT32_MAX) {
        DELTA_API_DIAG("invalid signature length: %llu",
                       static_cast<unsigned long long>(file_size));
        return -1;
    }
    sig_block_count = static_cast<uint32_t>(count);
    sig_body.size = 0;
    if (!sig_body.reserve(body == 0 ? 1 : static_cast<size_t>(body))) {
        DELTA_API_DIAG("malloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
        return -1;
    }
    if (!readFully(sig_fd, sig_body.data, static_cast<size_t>(body))) {
        return -1;
    }
    sig_body.size = static_cast<size_t>(body);
    try {
        sig_stat.resize(sig_block_count);
        // A filter of about 64 bits per block (at least 1 KiB, at most 4 MiB): a window
        // the filter lets through costs a search of the whole table, cache misses all the way.
        unsigned bits = 13;
        while (bits < 25 && (1ull << bits) < 64ull * sig_block_count) {
            ++bits;
        }
        m_filter.assign((1ull << bits) / 64, 0);
        m_filter_shift = 32 - bits;
    } catch (const std::bad_alloc&) {
        DELTA_API_DIAG("malloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
        return -1;
    }
    for (uint32_t i = 0; i < sig_block_count; ++i) {
        const uint32_t weak = storedWeak(i);
        sig_stat[i] = DeltaBlock{weak, i};
        const uint32_t slot = (weak * 0x9E3779B1u) >> m_filter_shift;
        m_filter[slot / 64] |= 1ull << (slot % 64);
    }
    // Equal weak sums keep the file order, so the first of several identical blocks is chosen.
    if (!sortByWeakSum(sig_stat)) {
        DELTA_API_DIAG("malloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
        return -1;
    }
    return 0;
}

uint32_t DeltaHandler::storedWeak(uint32_t index) const {
    uint32_t word;
    std::memcpy(&word, sig_body.data + static_cast<size_t>(index) * (4 + hash_size), 4);
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap32(word);
    }
    return word;
}

const unsigned char* DeltaHandler::storedStrong(uint32_t index) const {
    return sig_body.data + static_cast<size_t>(index) * (4 + hash_size) + 4;
}

bool DeltaHandler::mayHold(uint32_t weaksum) const {
    const uint32_t slot = (weaksum * 0x9E3779B1u) >> m_filter_shift;
    return (m_filter[slot / 64] >> (slot % 64)) & 1u;
}

const unsigned char* DeltaHandler::windowDigest(size_t p, bool in_run) {
    const size_t block = block_size;
    if (m_digest_at != SIZE_MAX && p >= m_digest_at && (p - m_digest_at) % block == 0 &&
        (p - m_digest_at) / block < m_digest_count) {
        return m_digests[(p - m_digest_at) / block];
    }
    // Inside a run the next windows are likely to match too: their digests are made together
    // (several per vector instruction). Elsewhere only this window's is worth making.
    size_t count = 1;
    if (in_run) {
        const size_t windows = (read_buffer.size - p) / block; // whole windows from p on
        count = std::max<size_t>(1, std::min(kSpeculated, windows));
    }
    Md4DigestStrided(read_buffer.data + p, block, block, count, m_digests);
    m_digest_at = p;
    m_digest_count = count;
    return m_digests[0];
}

bool DeltaHandler::appendWriteBuffer(const void* data, size_t length) {
    if (!write_buffer.append(data, length)) {
        DELTA_API_DIAG("realloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
        return false;
    }
    return true;
}

int DeltaHandler::update(const void* data, size_t length) {
    m_thread.start(length, [this, data, length] { return updateNow(data, length); });
    return 0;
}

int DeltaHandler::updateNow(const void* data, size_t length) {
    if (m_failed || !fd_is_open(fd)) {
        return -1;
    }
    // The reader may not have waited since the last chunk: its commands may still be going out.
    if (waitPendingWrite(aio, write_buffer) != 0) {
        m_failed = true;
        return -1;
    }
    if (!read_buffer.append(data, length)) {
        DELTA_API_DIAG("realloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
        m_failed = true;
        return -1;
    }
    m_digest_at = SIZE_MAX;
    const unsigned char* in = read_buffer.data;
    const size_t total = read_buffer.size;
    const size_t block = block_size;
    if (checksum.size() < block) {
        const size_t add = std::min(block, total) - checksum.size();
        checksum.update(in + checksum.size(), add);
        if (checksum.size() < block) {
            return 0; // wait for more data
        }
    }
    size_t p = 0;
    for (;;) {
        const int matched = matchBlock(p);
        if (matched < 0) {
            write_buffer.size = 0;
            m_failed = true;
            return -1;
        }
        if (matched == 1) {
            p += block;
            checksum.clear();
            const size_t remain = total - p;
            if (remain < block) {
                checksum.update(in + p, remain);
                break;
            }
            checksum.update(in + p, block);
            continue;
        }
        // No match: slide by one byte, skipping the table wherever the filter rules it out.
        for (;;) {
            if (total - p - 1 < block) {
                checksum.roll_out(in[p]);
                ++p;
                break;
            }
            checksum.rotate(in[p], in[p + block]);
            ++p;
            if (mayHold(checksum.digest()) || !match_possibility.empty()) {
                break;
            }
        }
        if (checksum.size() < block) {
            break;
        }
    }
    if (clearMismatch(p) != 0) {
        write_buffer.size = 0;
        m_failed = true;
        return -1;
    }
    if (m_signature != nullptr && feedBlocks(total, p) != 0) {
        write_buffer.size = 0;
        m_failed = true;
        return -1;
    }
    std::memmove(read_buffer.data, read_buffer.data + p, total - p);
    read_buffer.size = total - p;
    m_buffer_at += p;
    m_digest_at = SIZE_MAX;
    if (write_buffer.size > 0 && write_buffer.size < kAsyncWriteMin) {
        if (writeAllSync() != 0) {
            m_failed = true;
            return -1;
        }
    } else if (write_buffer.size > 0) {
        if (fd_aio_write(aio, fd, write_buffer.data, write_buffer.size) != 0) {
            DELTA_API_DIAG("fd_aio_write: %s (%d)", std::strerror(errno), errno);
            write_buffer.size = 0;
            m_failed = true;
            return -1;
        }
    }
    return 0;
}

int DeltaHandler::matchBlock(size_t p) {
    if (match_count > 0) {
        if (extendMatch(p)) {
            return 1;
        }
        if (clearMatch() != 0) {
            return -1;
        }
    }
    if (findMatch(p)) {
        return clearMismatch(p) != 0 ? -1 : 1;
    }
    if (mismatch_start == kNoMismatch) {
        mismatch_start = p;
    }
    return 0;
}

bool DeltaHandler::findMatch(size_t p) {
    match_possibility.clear();
    match_start = 0;
    match_count = 0;
    const uint32_t weak = checksum.digest();
    if (!mayHold(weak)) {
        return false;
    }
    auto it = std::lower_bound(sig_stat.begin(), sig_stat.end(), DeltaBlock{weak, 0});
    if (it == sig_stat.end() || it->weaksum != weak) {
        return false;
    }
    const unsigned char* digest = windowDigest(p, false);
    for (; it != sig_stat.end() && it->weaksum == weak; ++it) {
        if (std::memcmp(storedStrong(it->index), digest, hash_size) == 0) {
            noteMatch(p, it->index);
            match_possibility.push_back(it->index);
            match_start = it->index;
            match_count = 1;
            checksum.clear();
            return true;
        }
    }
    return false;
}

bool DeltaHandler::extendMatch(size_t p) {
    const uint32_t weak = checksum.digest();
    size_t kept = 0;
    for (size_t i = 0; i < match_possibility.size(); ++i) {
        const uint64_t next = match_possibility[i] + match_count;
        if (next >= sig_block_count) {
            continue;
        }
        const auto index = static_cast<uint32_t>(next);
        if (storedWeak(index) != weak) {
            continue;
        }
        if (std::memcmp(storedStrong(index), windowDigest(p, true), hash_size) != 0) {
            continue;
        }
        match_possibility[kept++] = match_possibility[i];
    }
    match_possibility.resize(kept);
    if (kept == 0) {
        return false;
    }
    ++match_count;
    match_start = match_possibility.front();
    // The kept candidates all matched this window; the first stands for it.
    noteMatch(p, static_cast<uint32_t>(match_start + match_count - 1));
    checksum.clear();
    return true;
}

int DeltaHandler::clearMatch() {
    if (match_count > 0) {
        unsigned char command[RSConstant::kMaxCopyCommand];
        const size_t n =
            RSConstant::encodeCopy(command, match_start * block_size, match_count * block_size);
        if (!appendWriteBuffer(command, n)) {
            return -1;
        }
    }
    match_possibility.clear();
    match_start = 0;
    match_count = 0;
    return 0;
}

int DeltaHandler::clearMismatch(size_t q) {
    if (mismatch_start == kNoMismatch) {
        return 0;
    }
    const size_t start = mismatch_start;
    mismatch_start = kNoMismatch;
    if (q <= start) {
        return 0;
    }
    unsigned char header[RSConstant::kMaxLiteralHeader];
    const size_t n = RSConstant::encodeLiteral(header, q - start);
    if (!appendWriteBuffer(header, n) || !appendWriteBuffer(read_buffer.data + start, q - start)) {
        return -1;
    }
    return 0;
}

int DeltaHandler::wait() {
    if (m_thread.wait() != 0) {
        (void)waitPendingWrite(aio, write_buffer); // no write may outlive the failure unseen
        m_failed = true;
        return -1;
    }
    if (waitPendingWrite(aio, write_buffer) != 0) {
        m_failed = true;
        return -1;
    }
    return 0;
}

int DeltaHandler::writeAllSync() {
    return writeBufferNow(fd, write_buffer);
}

int DeltaHandler::end(bool complete) {
    int rc = 0;
    if (m_thread.wait() != 0) {
        m_failed = true;
    }
    if (aio.pending && wait() != 0) {
        rc = -1;
    }
    if (m_failed || !fd_is_open(fd)) {
        rc = -1;
    }
    if (complete && rc == 0) {
        // The last run, then the bytes that never filled a window, then END.
        if (clearMatch() != 0 || writeAllSync() != 0) {
            rc = -1;
        } else if (read_buffer.size > 0) {
            unsigned char header[RSConstant::kMaxLiteralHeader];
            const size_t n = RSConstant::encodeLiteral(header, read_buffer.size);
            if (!appendWriteBuffer(header, n) ||
                !appendWriteBuffer(read_buffer.data, read_buffer.size) || writeAllSync() != 0) {
                rc = -1;
            }
        }
        if (rc == 0) {
            const unsigned char end_byte = RSConstant::OP_END;
            if (fd_write(fd, &end_byte, 1) != 1) {
                DELTA_API_DIAG("fd_write_int: %s (%d)", std::strerror(errno), errno);
                rc = -1;
            }
        }
        if (rc == 0 && m_signature != nullptr && endSignature() != 0) {
            rc = -1;
        }
    }
    sig_stat.clear();
    sig_stat.shrink_to_fit();
    m_filter.clear();
    m_filter.shrink_to_fit();
    sig_body.release();
    read_buffer.release();
    write_buffer.release();
    m_sign_tail.release();
    m_known.clear();
    m_known.shrink_to_fit();
    fd_close(fd);
    return rc;
}
