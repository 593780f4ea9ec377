// The reader fills buffer n while the helpers work on the ones before it: the writer, the hasher
// and the signer each take the submitted buffers in order and count what they finished; a
// buffer is filled again once all three are past it. The signer follows the writer (it signs
// only what was written whole), so after a failure or an abort the signature never describes
// more than the new file holds. After the first error the writer and the hasher skip what is
// left, and the reader is woken so it stops filling.
#include "sync/delta/patch_output.h"

#include "core/md4_lanes.h"
#include "sync/delta/diag.h"
#include "sync/delta/file_reader.h"
#include "sync/delta/handler_output.h"
#include "sync/delta/rs_constant.h"
#include "sync/delta/rs_rolling_checksum.h"
#include "sync/delta/signature_handler.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <system_error>

namespace {

uint32_t weakSum(const unsigned char* block, size_t length) {
    RSRollingChecksum sum;
    sum.update(block, length);
    return sum.digest();
}

} // namespace

PatchOutput::Slot::~Slot() {
    std::free(data);
}

PatchOutput::PatchOutput() = default;

// The helpers are joined before the descriptors close, because the writer and the signer use them
// until their loops return.
PatchOutput::~PatchOutput() {
    stopHelpers();
    fd_close(m_new_fd);
    fd_close(m_sig_fd);
}

// Each value falls back on its own: block_size 0 with hash_size 16 gives the default block size
// and 16-byte strong sums. m_block_size is thus never 0, which the divisions in begin() and
// signSlot() need.
void PatchOutput::setSignature(const ustring& path, unsigned block_size, unsigned hash_size) {
    m_sig_path = path;
    m_block_size = block_size != 0 && block_size <= SignatureHandler::kMaxBlockSize
                       ? block_size
                       : SignatureHandler::kDefaultBlockSize;
    m_hash_size =
        hash_size >= 1 && hash_size <= 16 ? hash_size : SignatureHandler::kDefaultHashSize;
}

// An output exists once its path or result string is set. Waits and loops skip absent stages, so a
// count in m_done that stays 0 holds nobody up.
bool PatchOutput::present(Stage stage) const {
    switch (stage) {
    case kWrite:
        return !m_new_path.empty();
    case kSign:
        return !m_sig_path.empty();
    case kHash:
        return m_hash_result != nullptr;
    default:
        return false;
    }
}

bool PatchOutput::aborted() const {
    return m_abort_flag != nullptr && __atomic_load_n(m_abort_flag, __ATOMIC_ACQUIRE) != 0;
}

int PatchOutput::begin(uint64_t basis_size) {
    // Helpers of an earlier run must be gone before the counters below are reset without the
    // mutex.
    stopHelpers();
    m_submitted = 0;
    std::fill(std::begin(m_done), std::end(m_done), 0);
    m_written = 0;
    m_halt = false;
    m_cancelled = false;
    m_inline_only = false;
    m_error = 0;
    m_sign_failed = false;
    m_reused = 0;
    m_pacer = WriteOutPacer();
    m_md4.reset();
    m_entries.size = 0;
    m_carry.size = 0;
    m_basis_sig.close();
    m_may_reuse = false;

    if (present(kWrite) && fd_open_write(m_new_path.c_str(), m_new_fd) != 0) {
        DELTA_API_DIAG("fd_open_write: %s (%d)", std::strerror(errno), errno);
        m_error = FileReader::ERROR_HANDLER_CALL;
        return m_error;
    }
    if (!present(kSign)) {
        return 0;
    }
    // With 2048-byte blocks this is 1048576 / 2048 + 2 = 514: 512 whole blocks, and room for one
    // cut at either end.
    const size_t per_buffer = kBufferSize / m_block_size + 2; // blocks one buffer touches
    try {
        m_block_source.resize(per_buffer);
        for (Slot& slot : m_slots) {
            slot.runs.reserve(per_buffer);
        }
    } catch (const std::bad_alloc&) {
        DELTA_API_DIAG("malloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
        m_error = FileReader::ERROR_HANDLER_CALL;
        return m_error;
    }
    // An entry is a 4-byte weak sum and the strong sum, so 514 * (4 + 8) = 6168 bytes hold one
    // buffer's entries. Appending relies on this and checks no bounds.
    if (!m_entries.reserve(per_buffer * (4 + m_hash_size)) || !m_carry.reserve(m_block_size)) {
        DELTA_API_DIAG("malloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
        m_error = FileReader::ERROR_HANDLER_CALL;
        return m_error;
    }
    if (fd_open_write(m_sig_path.c_str(), m_sig_fd) != 0) {
        DELTA_API_DIAG("fd_open_write: %s (%d)", std::strerror(errno), errno);
        m_error = FileReader::ERROR_HANDLER_CALL;
        return m_error;
    }
    if (writeSignatureHeader(m_sig_fd, m_block_size, m_hash_size) != 0) {
        m_error = FileReader::ERROR_HANDLER_CALL;
        return m_error;
    }
    // The stored signature only saves work: when it cannot be used, every block is hashed.
    if (!m_basis_sig_path.empty() &&
        m_basis_sig.open(m_basis_sig_path, m_block_size, m_hash_size, basis_size) &&
        !m_stored.reserve(per_buffer * m_basis_sig.entrySize())) {
        m_basis_sig.close();
    }
    // A copy for the reader's thread: the signer may close m_basis_sig while noteCopy() runs, so
    // noteCopy() must not ask it directly.
    m_may_reuse = m_basis_sig.isOpen();
    return 0;
}

// Waits until the next slot of the ring is free or an error is recorded. Calling it again without
// a submit() returns the same slot, emptied.
unsigned char* PatchOutput::buffer() {
    Slot& slot = m_slots[m_submitted % kBuffers];
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] {
            if (m_error != 0) {
                return true;
            }
            for (int s = 0; s < kStages; ++s) {
                // Buffer n uses the slot of buffer n - 4, which every present stage must have
                // finished. With m_submitted at 5, m_done must be at least 2: buffers 0 and 1 are
                // through.
                if (present(static_cast<Stage>(s)) && m_done[s] + kBuffers <= m_submitted) {
                    return false;
                }
            }
            return true;
        });
        if (m_error != 0) {
            return nullptr;
        }
    }
    if (slot.data == nullptr &&
        (slot.data = static_cast<unsigned char*>(std::malloc(kBufferSize))) == nullptr) {
        DELTA_API_DIAG("malloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
        std::lock_guard<std::mutex> lock(m_mutex);
        recordError(FileReader::ERROR_SYSTEM_CALL);
        return nullptr;
    }
    slot.length = 0;
    // clear() keeps the capacity reserved in begin(), on which noteCopy() depends.
    slot.runs.clear();
    return slot.data;
}

// Only records the run; signSlot() later decides which blocks it covers. The offsets belong to the
// slot being filled, so calls go between buffer() and submit().
void PatchOutput::noteCopy(size_t at, size_t length, uint64_t basis_at) {
    Slot& slot = m_slots[m_submitted % kBuffers];
    // Runs shorter than a block hold no whole block; the capacity reserved in begin() holds
    // every longer run of one buffer, so this never allocates.
    if (m_may_reuse && length >= m_block_size && slot.runs.size() < slot.runs.capacity()) {
        slot.runs.push_back(CopyRun{at, length, basis_at});
    }
}

int PatchOutput::submit(size_t length) {
    if (length == 0) {
        return error();
    }
    Slot& slot = m_slots[m_submitted % kBuffers];
    slot.length = length;
    // A full buffer means more may follow: from then on the outputs are made on helpers.
    if (!m_helpers && !m_inline_only && length == kBufferSize) {
        startHelpers();
    }
    if (m_helpers) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Raising the count under the mutex publishes the slot's bytes, length and runs to the
        // helpers; the slot must not be changed after this.
        ++m_submitted;
        m_wake.notify_all();
        return m_error;
    }
    // On this thread, in the order the helpers would keep.
    const uint64_t seq = m_submitted;
    // The stage order matters: the write comes before the signature, so m_written already tells
    // whether this buffer reached the new file.
    for (int s = 0; s < kStages; ++s) {
        const Stage stage = static_cast<Stage>(s);
        if (!present(stage)) {
            continue;
        }
        int rc = 0;
        if (stage == kSign) {
            // m_written is a count and seq an index: buffer 2 is signed only when three buffers
            // were written. Without a new file there is nothing to follow.
            if (!present(kWrite) || m_written > seq) {
                rc = run(stage, slot);
            }
        } else if (m_error == 0) {
            rc = aborted() ? FileReader::ERROR_ABORT : run(stage, slot);
            if (stage == kWrite && rc == 0) {
                ++m_written;
            }
        }
        recordError(rc);
        ++m_done[s];
    }
    ++m_submitted;
    return m_error;
}

int PatchOutput::error() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

// Keeps the first error and ignores later ones. Helpers call it with m_mutex held; submit() calls
// it without the lock only while no helper runs.
void PatchOutput::recordError(int rc) {
    if (m_error == 0 && rc != 0) {
        m_error = rc;
    }
}

void PatchOutput::startHelpers() {
    // Set before the first thread starts, because stopHelpers() returns at once without it and
    // could not join the helpers of a partial start.
    m_helpers = true;
    for (int s = 0; s < kStages; ++s) {
        if (!present(static_cast<Stage>(s))) {
            continue;
        }
        try {
            m_threads[s] = std::thread(&PatchOutput::helperLoop, this, static_cast<Stage>(s));
        } catch (const std::system_error& e) {
            // Nothing was submitted yet: the started helpers end at once, and the outputs are
            // made on the reader's thread.
            DELTA_API_DIAG("cannot start a helper thread: %s", e.what());
            stopHelpers();
            // Keeps submit() from trying again; m_halt also stays set until the next begin(), so
            // new helpers would see it at once.
            m_inline_only = true;
            return;
        }
    }
}

// Announces that no more buffers come and joins the helpers. Buffers already submitted still pass
// through each stage, made or skipped, before its thread ends.
void PatchOutput::stopHelpers() {
    if (!m_helpers) {
        return;
    }
    {
        // Setting the flag under the mutex keeps a helper from testing its condition, missing the
        // notification and then sleeping for good.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_halt = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    m_helpers = false;
}

// With three buffers submitted and one written, the writer and hasher may go up to 3 but the
// signer only up to 1.
uint64_t PatchOutput::availableTo(Stage stage) const {
    return stage == kSign && present(kWrite) ? m_written : m_submitted;
}

bool PatchOutput::stageCanExit(Stage stage) const {
    if (!m_halt) {
        return false;
    }
    // The signer waits until the writer is through: what it wrote is signed.
    return stage != kSign || !present(kWrite) || m_done[kWrite] >= m_submitted;
}

// Runs one stage on its own thread. The mutex covers the counters and is released while the output
// is made, which is what lets the stages overlap.
void PatchOutput::helperLoop(Stage stage) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this, stage] {
            return m_done[stage] < availableTo(stage) || stageCanExit(stage);
        });
        // Available work goes before leaving: the loop returns only when the wait ended with
        // nothing left to take.
        if (m_done[stage] >= availableTo(stage)) {
            return;
        }
        // The slot can be read after unlocking, because buffer() does not hand it out again until
        // m_done[stage] has moved past it.
        const Slot& slot = m_slots[m_done[stage] % kBuffers];
        // The signer is exempt, so that after an error or a cancel the signature still catches up
        // with the buffers written before it.
        const bool skip = stage != kSign && (m_error != 0 || m_cancelled);
        lock.unlock();
        int rc = 0;
        if (!skip) {
            rc = stage != kSign && aborted() ? FileReader::ERROR_ABORT : run(stage, slot);
        }
        lock.lock();
        recordError(rc);
        // Skipped or failed buffers do not count. Once one fails, m_error makes the writer skip
        // the rest, so m_written always describes an unbroken run from buffer 0.
        if (stage == kWrite && !skip && rc == 0) {
            ++m_written;
        }
        ++m_done[stage];
        m_wake.notify_all();
    }
}

int PatchOutput::run(Stage stage, const Slot& slot) {
    switch (stage) {
    case kWrite:
        return writeSlot(slot);
    case kSign:
        return signSlot(slot);
    case kHash:
        hashSlot(slot);
        return 0;
    default:
        return 0;
    }
}

int PatchOutput::writeSlot(const Slot& slot) {
    if (fd_write(m_new_fd, slot.data, slot.length) < 0) {
        DELTA_API_DIAG("fd_write: %s (%d)", std::strerror(errno), errno);
        return FileReader::ERROR_HANDLER_CALL;
    }
    m_pacer.wrote(m_new_fd.fd, slot.length);
    return 0;
}

void PatchOutput::hashSlot(const Slot& slot) {
    m_md4.update(slot.data, slot.length);
}

void PatchOutput::appendEntry(const unsigned char* block, size_t length,
                              const unsigned char* strong) {
    m_entries.size += SignatureHandler::WriteEntry(m_entries.data + m_entries.size, block, length,
                                                   strong, m_hash_size);
}

void PatchOutput::signFresh(const unsigned char* blocks, size_t count) {
    m_entries.size += SignatureHandler::WriteWholeBlockEntries(
        m_entries.data + m_entries.size, blocks, count, m_block_size, m_hash_size);
}

// Takes strong sums from the stored entries of consecutive basis blocks and computes only the weak
// sums. If the entries cannot be read, the signature is closed and the whole stretch is hashed.
void PatchOutput::signReused(const unsigned char* blocks, size_t count, uint64_t basis_block) {
    if (!m_basis_sig.read(basis_block, count, m_stored.data)) {
        m_basis_sig.close();
        signFresh(blocks, count);
        return;
    }
    const size_t stored_entry = m_basis_sig.entrySize();
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* block = blocks + i * m_block_size;
        const unsigned char* entry = m_stored.data + i * stored_entry;
        const uint32_t weak = weakSum(block, m_block_size);
        if (weak != RSConstant::getBigEndian(entry, 4)) {
            // Not the signature of this basis after all: nothing more is taken from it.
            DELTA_API_DIAG("stored signature differs from basis block %llu; every further block "
                           "is hashed",
                           static_cast<unsigned long long>(basis_block + i));
            m_basis_sig.close();
            // Entries accepted before the mismatch stay. With count 5 and a mismatch at i = 2, two
            // entries are kept and three blocks are hashed.
            signFresh(block, count - i);
            return;
        }
        unsigned char* out = m_entries.data + m_entries.size;
        RSConstant::putBigEndian(out, weak, 4);
        std::memcpy(out + 4, entry + 4, m_hash_size);
        m_entries.size += 4 + m_hash_size;
        ++m_reused;
    }
}

int PatchOutput::flushEntries() {
    if (writeBufferNow(m_sig_fd, m_entries) != 0) {
        // Kept apart from m_error so that the signer can stop on its own failure without the
        // mutex, yet go on after an error of another stage.
        m_sign_failed = true;
        return FileReader::ERROR_HANDLER_CALL;
    }
    return 0;
}

// Cuts the content into blocks that ignore buffer borders: it completes the carried block, picks a
// source for each whole block, appends the entries in order and carries the tail. Slots must
// therefore arrive in sequence.
int PatchOutput::signSlot(const Slot& slot) {
    if (m_sign_failed) {
        return FileReader::ERROR_HANDLER_CALL;
    }
    const size_t block = m_block_size;
    const unsigned char* in = slot.data;
    const size_t length = slot.length;
    size_t pos = 0;
    if (m_carry.size > 0) {
        // With 2048-byte blocks and 500 bytes carried, 1548 bytes complete the block and whole
        // blocks start at pos 1548. A shorter buffer goes into the carry entirely.
        const size_t take = std::min(length, block - m_carry.size);
        std::memcpy(m_carry.data + m_carry.size, in, take);
        m_carry.size += take;
        pos = take;
        if (m_carry.size == block) {
            signFresh(m_carry.data, 1);
            m_carry.size = 0;
        }
    }
    // Whole blocks from pos on; each is either hashed or, when a copy run holds all of it and
    // it starts a basis block, taken from the stored signature.
    const size_t whole = (length - pos) / block;
    std::fill(m_block_source.begin(), m_block_source.begin() + static_cast<ptrdiff_t>(whole), -1);
    if (m_basis_sig.isOpen()) {
        for (const CopyRun& run : slot.runs) {
            // Rounds up to the first block that starts inside the run. With pos 100, block 2048
            // and run.at 3000, (2900 + 2047) / 2048 = 2, so start is 4196.
            const size_t first = run.at <= pos ? 0 : (run.at - pos + block - 1) / block;
            const size_t start = pos + first * block;
            const uint64_t basis_at = run.basis_at + (start - run.at);
            // Stored entries exist only for basis offsets that are multiples of the block size.
            // Later blocks of the run have the same remainder, so the whole run is passed over.
            if (basis_at % block != 0) {
                continue;
            }
            const size_t end = run.at + run.length;
            for (size_t j = first, s = start; j < whole && s + block <= end; ++j, s += block) {
                m_block_source[j] = static_cast<int64_t>(basis_at / block + (j - first));
            }
        }
    }
    size_t j = 0;
    while (j < whole) {
        size_t k = 1;
        // Asked again for every stretch, because signReused() may have closed the signature during
        // an earlier one; blocks still marked for reuse are then hashed.
        if (m_block_source[j] < 0 || !m_basis_sig.isOpen()) {
            while (j + k < whole && m_block_source[j + k] < 0) {
                ++k;
            }
            signFresh(in + pos + j * block, k);
        } else {
            // Joins only consecutive basis blocks, since signReused() reads one contiguous range:
            // sources 7, 8, 9, 20 become a stretch of three and one of one.
            while (j + k < whole &&
                   m_block_source[j + k] == m_block_source[j] + static_cast<int64_t>(k)) {
                ++k;
            }
            signReused(in + pos + j * block, k, static_cast<uint64_t>(m_block_source[j]));
        }
        j += k;
    }
    pos += whole * block;
    // If bytes remain, the carry is empty: an incomplete carry would have taken the entire buffer.
    // The tail is shorter than a block and fits.
    if (pos < length) {
        std::memcpy(m_carry.data + m_carry.size, in + pos, length - pos);
        m_carry.size += length - pos;
    }
    // Flushing after each slot empties m_entries, which keeps the next slot within the space
    // reserved in begin().
    return flushEntries();
}

int PatchOutput::finish(bool complete) {
    if (!complete) {
        // The reader stopped: what was handed over and not yet written is dropped, not made.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
    }
    stopHelpers();
    // The helpers are joined, so m_error can be read without the mutex.
    int rc = m_error;
    if (complete && rc == 0 && present(kSign)) {
        // The carry now holds the content's last, short block, which is signed at its real length.
        // Content that ends on a block border adds no entry.
        if (m_carry.size > 0) {
            unsigned char digest[16];
            Md4DigestInto(m_carry.data, m_carry.size, digest);
            appendEntry(m_carry.data, m_carry.size, digest);
            m_carry.size = 0;
        }
        if (m_sign_failed || flushEntries() != 0) {
            rc = FileReader::ERROR_HANDLER_CALL;
        }
    }
    // rc also reflects a failed signature flush, so the caller's string changes only when every
    // output succeeded.
    if (complete && rc == 0 && present(kHash)) {
        unsigned char digest[16];
        m_md4.finish(digest);
        static const char kDigits[] = "0123456789abcdef";
        char text[33];
        for (int i = 0; i < 16; ++i) {
            text[2 * i] = kDigits[digest[i] >> 4];
            text[2 * i + 1] = kDigits[digest[i] & 0x0F];
        }
        text[32] = '\0';
        *m_hash_result = text;
    }
    // The pacer was given the new file's descriptor, so it finishes before that is closed.
    m_pacer.finish();
    fd_close(m_new_fd);
    fd_close(m_sig_fd);
    m_basis_sig.close();
    m_entries.release();
    m_carry.release();
    m_stored.release();
    return rc;
}
