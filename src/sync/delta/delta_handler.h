// DeltaHandler: the reader handler that writes a delta of the content against an older
// version's signature: COPY commands for runs of matching old blocks, LITERAL commands for the
// rest; one command buffer per chunk, written asynchronously when it is large.
// Owned by its FileReader; the output is closed by end() or, at the latest, by the destructor.
// Called on the reader's thread; a large chunk is worked through on a helper thread (ChunkThread)
// while the reader and the other handlers go on, so the chunk must stay unchanged until wait() or
// the next update() (which waits for it first), and a failed update shows in a later wait().
#pragma once

#include "core/ustring.h"
#include "sync/delta/byte_buffer.h"
#include "sync/delta/chunk_thread.h"
#include "sync/delta/rs_rolling_checksum.h"
#include "sync/delta/signature_handler.h"
#include "sync/delta/xio.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// One entry of the lookup table; compares by weak sum only.
struct DeltaBlock {
    uint32_t weaksum;
    uint32_t index;
    bool operator<(const DeltaBlock& other) const { return weaksum < other.weaksum; }
};

class DeltaHandler {
public:
    DeltaHandler(const ustring& delta_path, const ustring& signature_path);
    // Writes the delta to an open file instead of opening a path: the descriptor is borrowed
    // (a duplicate is written and closed here); the file is emptied first and written in
    // append mode, as a path would be opened.
    DeltaHandler(int delta_fd, const ustring& signature_path);
    ~DeltaHandler();
    DeltaHandler(const DeltaHandler&) = delete;
    DeltaHandler& operator=(const DeltaHandler&) = delete;

    // Loads and checks the signature, opens the delta and writes its magic. A signature with a
    // block length of 0 or above 1 MiB, a strong-sum length outside 1..16 or entries that end
    // mid-entry is refused.
    [[nodiscard]] int begin();
    // After begin(): makes the new signature of the same read as well, through `signature`
    // (begun, with the layout of the old one: true; otherwise false and nothing changes). The
    // entry of a block the delta matched at the block's own offset is the old entry, which the
    // match has shown to be the entry of these bytes (same weak sum, same strong sum); every
    // other block is summed. The reader then feeds only this handler.
    bool feedSignature(SignatureHandler& signature);
    [[nodiscard]] int update(const void* data, size_t length);
    [[nodiscard]] int wait();
    // Writes the last run, the trailing literal and END, then closes the delta. After a failed
    // or aborted read (`complete` false) it only closes it, so no END marks it whole.
    [[nodiscard]] int end(bool complete = true);

private:
    [[nodiscard]] int updateNow(const void* data, size_t length);
    [[nodiscard]] int loadSignature();
    [[nodiscard]] int loadHeader();
    [[nodiscard]] int loadBody();
    [[nodiscard]] int matchBlock(size_t p);
    bool findMatch(size_t p);
    bool extendMatch(size_t p);
    [[nodiscard]] int clearMatch();
    [[nodiscard]] int clearMismatch(size_t q);
    [[nodiscard]] bool appendWriteBuffer(const void* data, size_t length);
    [[nodiscard]] int writeAllSync();
    // A match of old block `index` at window p: remembered when the window is a block of the
    // new content, for the new signature.
    void noteMatch(size_t p, uint32_t index);
    // The new signature's entries of every whole block in read_buffer[0, total), and the bytes
    // of a pending shorter block that are about to leave the buffer (its first `dropped`).
    [[nodiscard]] int feedBlocks(size_t total, size_t dropped);
    // At the end of a complete read: the entry of the last, shorter block.
    [[nodiscard]] int endSignature();

    uint32_t storedWeak(uint32_t index) const;
    const unsigned char* storedStrong(uint32_t index) const;
    bool mayHold(uint32_t weaksum) const;
    // The MD4 digest of the window at p; inside a run of matches the digests of the windows one,
    // two, ... blocks further are made with it, ready for the run's next steps.
    const unsigned char* windowDigest(size_t p, bool in_run);

    ustring delta_file;
    int delta_out_fd = -1; // borrowed output; -1: open delta_file
    ustring signature_file;
    fd_t fd;
    fd_t sig_fd;
    fd_aio_t aio;
    unsigned block_size = 0;
    unsigned hash_size = 0;
    ByteBuffer sig_body;
    std::vector<DeltaBlock> sig_stat;
    uint32_t sig_block_count = 0;
    // A bit per hashed weak sum of the table: most windows that cannot match skip the search.
    std::vector<uint64_t> m_filter;
    unsigned m_filter_shift = 32;

    ByteBuffer read_buffer;  // the not yet consumed tail of the input
    ByteBuffer write_buffer; // commands not yet written

    std::vector<uint32_t> match_possibility;
    uint64_t match_start = 0;
    uint64_t match_count = 0;
    static constexpr size_t kNoMismatch = SIZE_MAX;
    size_t mismatch_start = kNoMismatch;
    RSRollingChecksum checksum;

    // The MD4 digests of the m_digest_count windows at m_digest_at, m_digest_at + block, ...:
    // each position's digest is computed at most once.
    static constexpr size_t kSpeculated = 16;
    unsigned char m_digests[kSpeculated][16] = {};
    size_t m_digest_at = SIZE_MAX;
    size_t m_digest_count = 0;
    bool m_failed = false;

    // The new signature, when fed from here (absolute offsets in the new content).
    SignatureHandler* m_signature = nullptr;
    uint64_t m_buffer_at = 0; // the offset of read_buffer's first byte
    uint64_t m_sign_at = 0;   // the offset of the next block without an entry
    ByteBuffer m_sign_tail;   // its bytes that left read_buffer already (less than a block)
    // (block number, old block index) of the matches at block offsets not yet signed, in order.
    std::vector<std::pair<uint64_t, uint32_t>> m_known;

    ChunkThread m_thread; // runs updateNow for large chunks
};
