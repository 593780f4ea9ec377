// StoredSignature: a block signature file already on disk (the one recorded for a basis), read
// entry by entry so the signature of a patched file can take the entries of the basis blocks it
// copies instead of hashing them again.
// Owns its descriptor (closed on destruction). One thread at a time.
#pragma once

#include "core/ustring.h"
#include "sync/delta/xio.h"

#include <cstddef>
#include <cstdint>

class StoredSignature {
public:
    StoredSignature() = default;
    ~StoredSignature();
    StoredSignature(const StoredSignature&) = delete;
    StoredSignature& operator=(const StoredSignature&) = delete;

    // Opens the file at path and checks that it can be the signature of a basis of basis_size
    // bytes with these parameters: its magic, block length, a strong sum at least hash_size
    // bytes long, and exactly one entry per basis block. false (nothing kept open) otherwise.
    [[nodiscard]] bool open(const ustring& path, unsigned block_size, unsigned hash_size,
                            uint64_t basis_size);
    bool isOpen() const { return fd_is_open(m_fd); }
    void close();

    // Bytes of one stored entry: the weak sum (4) and the stored strong sum.
    size_t entrySize() const { return 4 + m_stored_hash; }
    // Entries first..first+count-1 into out (count * entrySize() bytes). false when they lie
    // past the end or cannot be read.
    [[nodiscard]] bool read(uint64_t first, size_t count, unsigned char* out) const;

private:
    fd_t m_fd;
    unsigned m_stored_hash = 0;
    uint64_t m_blocks = 0;
};
