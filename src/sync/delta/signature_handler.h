// SignatureHandler: the reader handler that writes the block signature of the content: header,
// then one weak sum and one truncated MD4 digest per block (large batches written asynchronously).
// Owned by its FileReader; the output is closed by end() or, at the latest, by the destructor.
// Runs on the reader's thread, or, fed by a DeltaHandler of the same read (see feedEntries),
// on that handler's thread between update() and wait() of the reader.
#pragma once

#include "core/ustring.h"
#include "sync/delta/byte_buffer.h"
#include "sync/delta/xio.h"

#include <cstddef>
#include <cstdint>

class SignatureHandler {
public:
    static constexpr unsigned kDefaultBlockSize = 2048;
    static constexpr unsigned kDefaultHashSize = 8;
    // Largest block length written or accepted: a damaged header must not size an allocation.
    static constexpr unsigned kMaxBlockSize = 1u << 20;

    explicit SignatureHandler(const ustring& path);
    ~SignatureHandler();
    SignatureHandler(const SignatureHandler&) = delete;
    SignatureHandler& operator=(const SignatureHandler&) = delete;

    // 0 and values above kMaxBlockSize are ignored.
    void setBlockSize(unsigned size);
    // Values outside 1..16 are ignored.
    void setHashSize(unsigned size);
    // An upper bound of the entry bytes for `data_length` bytes of content.
    size_t getSignatureSize(unsigned data_length) const;

    unsigned blockSize() const { return block_size; }
    unsigned hashSize() const { return hash_size; }

    [[nodiscard]] int begin();
    [[nodiscard]] int update(const void* data, size_t length);
    [[nodiscard]] int wait();
    // Appends the entry of a pending partial block and closes the output. After a failed or
    // aborted read (`complete` false) it only closes it.
    [[nodiscard]] int end(bool complete = true);

    // The entries of a read whose content is not given to update() but whose blocks a
    // DeltaHandler hands over in order, as it goes: each call appends, startWrite() writes
    // what was appended (wait() then as usual), and the entry of a last, shorter block is
    // appended with appendLast() before end(). 0, or -1 after a diagnostic.
    [[nodiscard]] int appendBlocks(const unsigned char* blocks, size_t count);
    // One entry, already made (4 + hashSize() bytes: weak sum, then strong sum).
    [[nodiscard]] int appendEntryBytes(const unsigned char* entry);
    [[nodiscard]] int appendLast(const unsigned char* data, size_t length);
    [[nodiscard]] int startWrite();

    // The entry of one block (its weak sum, then the first hash_size bytes of `strong`) written
    // at out; its length, 4 + hash_size.
    static size_t WriteEntry(unsigned char* out, const unsigned char* block, size_t length,
                             const unsigned char* strong, unsigned hash_size);
    // The entries of `count` whole blocks that follow each other at `blocks`, written at out;
    // their length.
    static size_t WriteWholeBlockEntries(unsigned char* out, const unsigned char* blocks,
                                         size_t count, unsigned block_size, unsigned hash_size);

private:
    [[nodiscard]] bool reserveEntries(size_t count);
    void appendEntry(const unsigned char* block, size_t length);
    void appendEntry(const unsigned char* block, size_t length, const unsigned char digest[16]);
    // Entries of `count` whole blocks that follow each other at `blocks`.
    void appendWholeBlocks(const unsigned char* blocks, size_t count);

    ustring file;
    fd_t fd;
    fd_aio_t aio;
    unsigned block_size = kDefaultBlockSize;
    unsigned hash_size = kDefaultHashSize;
    ByteBuffer write_buffer; // entries not yet written
    ByteBuffer read_buffer;  // the pending partial block
    bool m_failed = false;
};
