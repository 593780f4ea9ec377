// The header and the total length are checked once at open; entries are read with pread where
// they are needed, so a signature of any length costs no more memory than the entries of one
// buffer of content.
#include "sync/delta/stored_signature.h"

#include "sync/delta/diag.h"
#include "sync/delta/rs_constant.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kHeaderBytes = 12;

} // namespace

StoredSignature::~StoredSignature() {
    close();
}

void StoredSignature::close() {
    fd_close(m_fd);
    m_stored_hash = 0;
    m_blocks = 0;
}

bool StoredSignature::open(const ustring& path, unsigned block_size, unsigned hash_size,
                           uint64_t basis_size) {
    close();
    // A zero block_size would divide by zero in the block count below. A file that cannot be
    // opened gives false without a diagnostic.
    if (block_size == 0 || fd_open_read(path.c_str(), m_fd) != 0) {
        return false;
    }
    unsigned char header[kHeaderBytes];
    uint64_t size = 0;
    if (fd_stat(m_fd, size) != 0 || ::pread(m_fd.fd, header, sizeof header, 0) !=
                                        static_cast<ssize_t>(sizeof header)) {
        DELTA_API_DIAG("stored signature '%s' cannot be read: %s (%d)", path.c_str(),
                       std::strerror(errno), errno);
        close();
        return false;
    }
    const uint64_t magic = RSConstant::getBigEndian(header, 4);
    const uint64_t block = RSConstant::getBigEndian(header + 4, 4);
    const uint64_t stored_hash = RSConstant::getBigEndian(header + 8, 4);
    // Rounded up, since a short last block has its own entry: a basis of 5000 bytes with 2048-byte
    // blocks has 3, so with 8-byte strong sums the file must be 12 + 3 * 12 = 48 bytes. An empty
    // basis leaves the header alone.
    const uint64_t blocks = (basis_size + block_size - 1) / block_size;
    if (magic != RSConstant::MAGIC_SIGNATURE || block != block_size || stored_hash < hash_size ||
        stored_hash > 16 || size != kHeaderBytes + blocks * (4 + stored_hash)) {
        DELTA_API_DIAG("stored signature '%s' does not fit the basis (%llu bytes); not used",
                       path.c_str(), static_cast<unsigned long long>(basis_size));
        close();
        return false;
    }
    // The stored sum may be longer than the hash_size asked for, so entrySize() follows the file
    // and not the caller's parameter.
    m_stored_hash = static_cast<unsigned>(stored_hash);
    m_blocks = blocks;
    return true;
}

bool StoredSignature::read(uint64_t first, size_t count, unsigned char* out) const {
    // Subtracting instead of adding first and count avoids an overflow, and the test of first
    // keeps the subtraction from wrapping. With 3 blocks, first 2 and count 2 are refused because
    // 2 > 1.
    if (!isOpen() || first > m_blocks || count > m_blocks - first) {
        return false;
    }
    const size_t length = count * entrySize();
    const uint64_t offset = kHeaderBytes + first * entrySize();
    size_t got = 0;
    // pread may return fewer bytes than asked, so the rest is requested from the advanced offset.
    // A result of 0 is the end of the file and has to fail, or the loop would never finish.
    while (got < length) {
        const ssize_t n =
            ::pread(m_fd.fd, out + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            DELTA_API_DIAG("stored signature: pread: %s (%d)",
                           n < 0 ? std::strerror(errno) : "end of file", n < 0 ? errno : 0);
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}
