// PatchOutput: the outputs of a patch (the rebuilt file, its MD4 and its block signature), made
// from a ring of buffers that the patching reader fills. Each output runs on a helper thread of
// its own, so reading the basis, writing, hashing and signing overlap instead of taking turns.
// The signature takes the entries of basis blocks the delta copies whole and block-aligned from
// the basis' stored signature (when one is given), checking each against the block's weak sum.
// Owned by the patching reader; the hash result string and the abort flag are borrowed.
// buffer(), noteCopy(), submit() and finish() belong to the reader's thread; the outputs are made
// on the helpers (on the reader's thread when the whole content fits one buffer).
#pragma once

#include "core/legacy_crypto.h"
#include "core/ustring.h"
#include "core/write_out_pacer.h"
#include "sync/delta/byte_buffer.h"
#include "sync/delta/stored_signature.h"
#include "sync/delta/xio.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PatchOutput {
public:
    // Bytes of one buffer, and buffers in the ring (allocated as they are first needed).
    static constexpr size_t kBufferSize = 1048576;
    static constexpr size_t kBuffers = 4;

    PatchOutput();
    // Stops the helpers (as finish(false) would) and closes every output.
    ~PatchOutput();
    PatchOutput(const PatchOutput&) = delete;
    PatchOutput& operator=(const PatchOutput&) = delete;

    void setNewFile(const ustring& path) { m_new_path = path; }
    void setHashString(ustring& result) { m_hash_result = &result; }
    // A block size of 0 or above SignatureHandler::kMaxBlockSize keeps 2048; a hash size outside
    // 1..16 keeps 8.
    void setSignature(const ustring& path, unsigned block_size, unsigned hash_size);
    // The signature recorded for the basis. Only its entries for copied blocks whose weak sums
    // match the bytes read are taken; the first mismatch stops its use for the rest.
    void setBasisSignature(const ustring& path) { m_basis_sig_path = path; }
    void setAbortFlag(const int* flag) { m_abort_flag = flag; }

    // Opens the outputs (the signature gets its header). 0, or ERROR_HANDLER_CALL of FileReader
    // after a diagnostic.
    [[nodiscard]] int begin(uint64_t basis_size);
    // The buffer to fill next (kBufferSize bytes), once the outputs are done with it; nullptr
    // when an output failed or the abort flag was seen (error() says which).
    unsigned char* buffer();
    // Bytes [at, at + length) of the current buffer are basis bytes from basis_at on.
    void noteCopy(size_t at, size_t length, uint64_t basis_at);
    // Hands the first `length` bytes of the current buffer to the outputs. 0, or the error.
    [[nodiscard]] int submit(size_t length);
    // Waits until every submitted buffer went through, then, when `complete`, writes the last
    // signature entry and stores the hash in the result string; closes every output. Without
    // `complete` the buffers not yet written are dropped (the signature still covers what was
    // written). 0, or the first error (ERROR_HANDLER_CALL, ERROR_ABORT).
    [[nodiscard]] int finish(bool complete);
    // The first error of an output so far (0 when none).
    int error();

    // Blocks whose signature entries were taken from the basis' stored signature (tests).
    uint64_t reusedBlocks() const { return m_reused; }

private:
    enum Stage { kWrite = 0, kSign = 1, kHash = 2, kStages = 3 };
    struct CopyRun {
        size_t at;
        size_t length;
        uint64_t basis_at;
    };
    struct Slot {
        unsigned char* data = nullptr;
        size_t length = 0;
        std::vector<CopyRun> runs;
        ~Slot();
    };

    bool present(Stage stage) const;
    bool aborted() const;
    void startHelpers();
    void stopHelpers();
    void helperLoop(Stage stage);
    // The next buffer the stage may take (its count of buffers taken so far is below it).
    uint64_t availableTo(Stage stage) const;
    bool stageCanExit(Stage stage) const;
    // Makes `stage`'s output of the slot; 0, or the error.
    int run(Stage stage, const Slot& slot);
    int writeSlot(const Slot& slot);
    int signSlot(const Slot& slot);
    void hashSlot(const Slot& slot);
    void signFresh(const unsigned char* blocks, size_t count);
    void signReused(const unsigned char* blocks, size_t count, uint64_t basis_block);
    void appendEntry(const unsigned char* block, size_t length, const unsigned char* strong);
    int flushEntries();
    void recordError(int rc);

    // Settings.
    ustring m_new_path;
    ustring* m_hash_result = nullptr;
    ustring m_sig_path;
    unsigned m_block_size = 2048;
    unsigned m_hash_size = 8;
    ustring m_basis_sig_path;
    const int* m_abort_flag = nullptr;

    // Outputs, each touched only by its stage (or by the reader's thread while no helper runs).
    fd_t m_new_fd;
    WriteOutPacer m_pacer;
    Md4Stream m_md4;
    fd_t m_sig_fd;
    ByteBuffer m_entries;  // entries of one buffer, not yet written
    ByteBuffer m_carry;    // the partial block at the end of the last buffer
    ByteBuffer m_stored;   // stored entries of one reused stretch
    std::vector<int64_t> m_block_source; // per block of a buffer: its basis block, or -1
    StoredSignature m_basis_sig; // the signer's: closed by it when an entry disagrees
    bool m_may_reuse = false;    // set by begin(): copy runs are worth noting
    bool m_sign_failed = false;
    uint64_t m_reused = 0;

    Slot m_slots[kBuffers];
    bool m_helpers = false;  // helper threads were started
    bool m_inline_only = false; // helpers could not be started: the reader's thread does all
    std::thread m_threads[kStages];

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Guarded by m_mutex once helpers run.
    uint64_t m_submitted = 0;      // buffers handed over
    uint64_t m_done[kStages] = {}; // buffers each stage finished or skipped
    uint64_t m_written = 0;        // buffers written whole (the signature follows these)
    bool m_halt = false;           // no more buffers come
    bool m_cancelled = false;      // the reader gave up: the writer and hasher skip the rest
    int m_error = 0;
};
