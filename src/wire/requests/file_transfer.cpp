// Block file transfer. Senders read with pread at explicit 64-bit positions (stream variants
// seek with fseeko), so the announced length and the bytes sent always agree: a file that
// shrinks while it is sent fails the transfer instead of leaving the receiver waiting for bytes
// that never come, and one that grows sends only what was announced.
#include "wire/requests/file_transfer.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "wire/channel.h"
#include "wire/requests/section_fields.h"
#include "wire/requests/typed_sections.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <new>

namespace {

// Moves one file over a channel as a type section, a length section and numbered data blocks, and
// receives the same sequence into a local file. The sending entry points turn a path, a stream or
// a descriptor into a positional reader and share one block loop; the receiving ones open and
// check the target first, then share another. Failures to size or open a local file therefore
// surface before this code touches the channel. Resuming relies on both ends using the same
// offset: the length sent is that of the whole file, and each side subtracts its own offset from
// it.
const ustring kTag("proto_common_debug");

// A progress line every this many blocks.
constexpr uint64_t kProgressBlocks = 1280;

// The cast makes the argument match %llu on platforms where uint64_t is unsigned long, since
// variadic arguments are not converted to the format's type.
unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// Reads up to len bytes at pos into buf: the count (short only at end of file), or -1 with
// errno set.
using BlockReader = std::function<ssize_t(char* buf, size_t len, uint64_t pos)>;

// Repeats pread because one call may return less than asked before the end of the file. The caller
// can then read a short count as end of file: with 60 bytes left and len 100, the calls give 60,
// then 0, and the result is 60. The descriptor's own position is neither used nor moved.
ssize_t preadFull(int fd, char* buf, size_t len, uint64_t pos) {
    size_t done = 0;
    while (done < len) {
        const ssize_t n = ::pread(fd, buf + done, len - done, static_cast<off_t>(pos + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// stream_pos mirrors where fp stands, so consecutive blocks read on without a seek, and a seek
// happens just when the requested position differs. The caller must start it at the stream's true
// position, or the wrong bytes would be read without an error.
ssize_t freadAt(FILE* fp, char* buf, size_t len, uint64_t pos, uint64_t& stream_pos) {
    if (stream_pos != pos) {
        if (::fseeko(fp, static_cast<off_t>(pos), SEEK_SET) != 0) {
            return -1;
        }
        stream_pos = pos;
    }
    const size_t n = std::fread(buf, 1, len, fp);
    // A short fread means either end of file or an error, and ferror tells them apart. errno gets
    // a value if it holds none, because the caller puts its text in the log.
    if (n < len && std::ferror(fp)) {
        if (errno == 0) {
            errno = EIO;
        }
        return -1;
    }
    stream_pos += n;
    return static_cast<ssize_t>(n);
}

// Sends bytes [offset, size) in blocks of block_size, each block flushed, then flushes once
// more (which also sends the leading sections of an empty transfer).
int sendBlocks(Channel& ch, const BlockReader& read, uint64_t size, uint64_t offset,
               uint32_t block_size, bool progress) {
    // One buffer serves the whole transfer. block_size must not be zero: the loop below would
    // never advance, and the modulo after it would divide by zero.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[block_size]);
    if (!buf) {
        ORV_LOG(Logger::L_CRIT, kTag, "[CRIT] proto-common(%d): out of memory\n");
        return ERR_SYS;
    }
    const time_t start = std::time(nullptr);
    uint64_t next_mark = kProgressBlocks;
    uint64_t sent = 0;
    // Block ids count from 0 in every transfer, also in one that resumes at an offset.
    uint32_t index = 0;
    // Cannot wrap, as startTransfer has already refused an offset above size. With 250 bytes left
    // and blocks of 100, the loop sends 100, 100 and 50 bytes under ids 0, 1 and 2.
    const uint64_t total = size - offset;
    while (sent < total) {
        // The minimum is taken in 64 bits and narrowed afterwards; narrowing the remainder first
        // could cut it where size_t has 32 bits.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(block_size, total - sent));
        const ssize_t n = read(buf.get(), want, offset + sent);
        if (n < 0) {
            // errno is saved before logging, which may itself change it.
            const int err = errno;
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-common(%d): WriteFile: read: %s\n",
                    std::strerror(err));
            return ERR_SYS;
        }
        if (static_cast<size_t>(n) < want) {
            // The receiver was promised size bytes; fewer would leave it waiting.
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] proto-common(%d): WriteFile: the file ended at %llu of %llu bytes\n",
                    ull(offset + sent + static_cast<uint64_t>(n)), ull(size));
            return ERR_SYS;
        }
        if (want < block_size) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] proto-common(%d): WriteFile: Send %llu bytes\n",
                    ull(sent));
        }
        const FieldOut block[] = {
            {SPROTO_ID_DELTAID, index, "WriteFile: Failed to send delta id. %s"},
            {SPROTO_ID_DELTADATA, FieldBytes{buf.get(), static_cast<uint32_t>(want)},
             "WriteFile: Failed to send delta data. %s"},
            {FieldFlush{}, "WriteFile: Failed to send data. %s"},
        };
        if (const int rc = WriteFields(ch, kCommonFieldLog, block); rc < 0) {
            return rc;
        }
        sent += want;
        ++index;
        // index was just incremented and so equals the number of blocks sent: the first mark is
        // reached after 1280 blocks. The mark moves on even when no line is logged.
        if (progress && index == next_mark) {
            const double elapsed = std::difftime(std::time(nullptr), start);
            // std::time counts whole seconds, so a fast start can give an elapsed time of 0, which
            // must not become a divisor.
            if (elapsed >= 1.0) {
                ORV_LOG(Logger::L_INFO, kTag,
                        "[INFO] proto-common(%d): FileTransfer: %llu/%llu KB, speed: %lf Kb/s\n",
                        ull((offset + sent) / 1024), ull(size / 1024),
                        static_cast<double>(sent) / (elapsed * 128.0));
            }
            next_mark += kProgressBlocks;
        }
    }
    // A total that is an exact multiple of the block size, zero included, has no short last block,
    // so its end is logged here instead of in the loop.
    if (total % block_size == 0) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] proto-common(%d): WriteFile: End of file\n");
    }
    int rc = ch.FlushWrite(0);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): WriteFile: Failed to send data. %s\n",
                GetErrorString(rc));
        return rc;
    }
    return ERR_OK;
}

int sizeOfFd(int fd, uint64_t& size, const char* what) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-common(%d): %s: %s (%d)\n", what,
                std::strerror(err), err);
        return ERR_SYS;
    }
    size = static_cast<uint64_t>(st.st_size);
    return ERR_OK;
}

int checkOffset(uint64_t offset, uint64_t size) {
    // An offset equal to size is valid and means nothing is left: at 500 of 500 bytes just the
    // leading sections go out, while 501 is refused.
    if (offset > size) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): WriteFile: offset %llu is larger than size %llu\n",
                ull(offset), ull(size));
        return ERR_SYS;
    }
    return ERR_OK;
}

// Sizes the file, checks the offset against the size and sends the two leading sections; what
// names the sizing in its failure line.
int startTransfer(Channel& ch, uint8_t is_delta, int fd, uint64_t offset, const char* what,
                  uint64_t& size) {
    // Both local checks come before the first section, so a bad descriptor or offset leaves the
    // channel untouched.
    int rc = sizeOfFd(fd, size, what);
    if (rc < 0) {
        return rc;
    }
    rc = checkOffset(offset, size);
    if (rc < 0) {
        return rc;
    }
    // The length is the full file size, not the remainder. For a 1000-byte file resumed at 400 the
    // section says 1000 and 600 bytes follow; sending 600 here would make the receiver miscount.
    const FieldOut leading[] = {
        {SPROTO_ID_DELTATYPE, is_delta, "WriteFile: Failed to get delta type. %s"},
        {SPROTO_ID_DELTALEN, size, "WriteFile: Failed to send block count. %s"},
    };
    return WriteFields(ch, kCommonFieldLog, leading);
}

// The stream stays the caller's: it is not closed here, but its position moves.
int writeStream(Channel& ch, uint8_t is_delta, FILE* fp, uint64_t offset, uint32_t block_size) {
    if (fp == nullptr) {
        return ERR_INVAL;
    }
    uint64_t size = 0;
    if (const int rc = startTransfer(ch, is_delta, ::fileno(fp), offset, "fstat", size); rc < 0) {
        return rc;
    }
    if (::fseeko(fp, static_cast<off_t>(offset), SEEK_SET) != 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): WriteFile: fail to seek to offset %llu, %s\n",
                ull(offset), std::strerror(err));
        return ERR_SYS;
    }
    // Starts in step with the seek above. The lambda holds it by reference, which is sound because
    // sendBlocks returns before this frame ends.
    uint64_t stream_pos = offset;
    BlockReader reader = [fp, &stream_pos](char* buf, size_t len, uint64_t pos) {
        return freadAt(fp, buf, len, pos, stream_pos);
    };
    return sendBlocks(ch, reader, size, offset, block_size, true);
}

int writePath(Channel& ch, uint8_t is_delta, const ustring& path, uint64_t offset,
              uint32_t block_size) {
    // Opened by descriptor and then wrapped, since O_CLOEXEC is thereby set from the start and the
    // file does not leak into a child process.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    FILE* fp = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (fp == nullptr) {
        // If fdopen fails, the descriptor still belongs to this function and has to be closed
        // here.
        if (fd >= 0) {
            ::close(fd);
        }
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): WriteFile: Failed to open file '%s'\n", path.c_str());
        return ERR_SYS;
    }
    const int rc = writeStream(ch, is_delta, fp, offset, block_size);
    // Closes the descriptor as well, which the stream owns once fdopen has succeeded; a separate
    // close could hit a number already reused by another thread.
    std::fclose(fp);
    return rc;
}

// Reads by absolute position, so it does not matter where the caller's descriptor stands, and that
// position is unchanged afterwards. The descriptor is not closed, and no progress lines are
// logged.
int writeFd(Channel& ch, uint8_t is_delta, int fd, uint64_t offset, uint32_t block_size) {
    uint64_t size = 0;
    if (const int rc = startTransfer(ch, is_delta, fd, offset, "WriteFile: stat", size); rc < 0) {
        return rc;
    }
    BlockReader reader = [fd](char* buf, size_t len, uint64_t pos) {
        return preadFull(fd, buf, len, pos);
    };
    return sendBlocks(ch, reader, size, offset, block_size, false);
}

// Writes all of len bytes to fd.
bool writeAll(int fd, const char* buf, size_t len) {
    while (len > 0) {
        // write may take part of the buffer, so buf and len advance by what was accepted until
        // nothing is left.
        const ssize_t n = ::write(fd, buf, len);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A zero result sets no errno and would make the loop spin, so it is turned into an I/O
        // error.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Receives the blocks of one transfer into fd, which already holds offset bytes.
int receiveBlocks(Channel& ch, int fd, uint8_t& is_delta, uint64_t offset, uint32_t block_size,
                  bool progress) {
    uint64_t length = 0;
    // is_delta is the caller's variable and is filled here, before any block arrives.
    const FieldIn leading[] = {
        {SPROTO_ID_DELTATYPE, is_delta, "ReadFile: Failed to get delta type. %s"},
        {SPROTO_ID_DELTALEN, length, "ReadFile: Failed to get file length. %s"},
    };
    if (const int rc = ReadFields(ch, kCommonFieldLog, leading); rc < 0) {
        return rc;
    }
    if (length < offset) {
        // The file already holds more than the sender has: appending cannot make them agree.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): ReadFile: length %llu is below offset %llu\n",
                ull(length), ull(offset));
        return ERR_PROTO;
    }
    std::unique_ptr<char[]> buf(new (std::nothrow) char[block_size]);
    if (!buf) {
        ORV_LOG(Logger::L_CRIT, kTag, "[CRIT] proto-common(%d): out of memory\n");
        return ERR_SYS;
    }
    uint64_t received = 0;
    uint64_t next_mark = 0;
    // When length equals offset no block is read and the transfer succeeds at once, matching a
    // sender that has nothing left to send.
    while (offset + received < length) {
        uint32_t index = 0;
        uint32_t len = 0;
        const FieldIn block[] = {
            {SPROTO_ID_DELTAID, index, "ReadFile: Failed to get block id. %s"},
            {SPROTO_ID_DELTADATA, FieldBuffer{buf.get(), block_size, len},
             "ReadFile: Failed to get block data. %s"},
        };
        if (const int rc = ReadFields(ch, kCommonFieldLog, block); rc < 0) {
            return rc;
        }
        // Stays above zero inside the loop because the check below keeps received within length -
        // offset. With length 1000, offset 400 and 550 received, 50 remain, and a block of 60 is
        // refused before any of it is written.
        const uint64_t remaining = length - offset - received;
        if (len == 0 || len > remaining) {
            // An empty block never ends a transfer; a long one would overrun the length.
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] proto-common(%d): ReadFile: block %u holds %u bytes but %llu remain\n",
                    index, len, ull(remaining));
            return ERR_PROTO;
        }
        if (!writeAll(fd, buf.get(), len)) {
            const int err = errno;
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-common(%d): ReadFile: write: %s\n",
                    std::strerror(err));
            return ERR_SYS;
        }
        received += len;
        // The peer's block id drives nothing but this log line; data is written in order of
        // arrival. next_mark starts at 0, so block 0 is logged, then 1280 and so on.
        if (progress && index == next_mark) {
            ORV_LOG(Logger::L_INFO, kTag, "[INFO] proto-common(%d): FileTransfer: %llu/%llu KB\n",
                    ull((offset + received) / 1024), ull(length / 1024));
            // Widened before the addition: in 32 bits, an id near the maximum would wrap to a
            // small mark.
            next_mark = uint64_t{index} + kProgressBlocks;
        }
    }
    return ERR_OK;
}

// Takes over fd and closes it on success and failure alike. Some file systems report a failed
// write only at close, so a close error turns success into ERR_SYS, while an earlier error in rc
// is kept as the more telling one.
int closeReceived(int fd, int rc) {
    if (::close(fd) != 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-common(%d): ReadFile: close: %s\n",
                std::strerror(err));
        return rc < 0 ? rc : ERR_SYS;
    }
    return rc;
}

// O_NONBLOCK: a FIFO put at the target would otherwise block open() until a reader came.
// Anything but a regular file is then refused, before a byte is written or cut away.
// With a root, path lies below it and is resolved beneath it, so no link on the way leads out.
int openRegularTarget(const ustring& path, int flags, const ustring& root = ustring()) {
    int fd = -1;
    if (root.empty()) {
        // O_NOFOLLOW refuses a symbolic link as the last path component. O_NONBLOCK can stay set
        // afterwards, as it has no effect on regular files. Mode 0600 applies only when flags hold
        // O_CREAT and the file is new.
        fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags,
                    0600);
    } else if (const int got = RootedOpen(root, path, O_WRONLY | O_NONBLOCK | flags, 0600);
               got >= 0) {
        fd = got;
    } else {
        // RootedOpen's failure value is used as a negated errno, so both branches can share the
        // error report below.
        errno = -got;
    }
    if (fd < 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-common(%d): ReadFile: open: , %s  %s\n",
                path.c_str(), std::strerror(err));
        return -1;
    }
    struct stat st {};
    // Checks the opened descriptor, not the path, so the object tested is the one later written to
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-common(%d): ReadFile: %s is not a file\n",
                path.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

int openForReceive(const ustring& path, const ustring& root = ustring()) {
    const int fd = openRegularTarget(path, O_CREAT, root);
    // Truncation waits until the target is known to be a regular file, which O_TRUNC in the open
    // flags would not do. From here on the old contents are gone, even if the transfer later
    // fails.
    if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-common(%d): ReadFile: truncate %s: %s\n",
                path.c_str(), std::strerror(err));
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int ProtoWriteFile(Channel& ch, uint8_t is_delta, FILE* fp) {
    return writeStream(ch, is_delta, fp, 0, kFileBlockSize);
}

int ProtoWriteFile(Channel& ch, uint8_t is_delta, const ustring& file_path) {
    return writePath(ch, is_delta, file_path, 0, kFileBlockSize);
}

int ProtoWriteFile(Channel& ch, uint8_t is_delta, int fd) {
    return writeFd(ch, is_delta, fd, 0, kFileBlockSize);
}

// The resumable form uses its own block size, the same constant that sizes the buffer in
// ProtoReadFile2; ProtoWriteFile and ProtoReadFile share the other one. Change either constant for
// both directions together.
int ProtoWriteFile2(Channel& ch, uint8_t is_delta, FILE* fp, uint64_t offset) {
    return writeStream(ch, is_delta, fp, offset, kFileBlock2Size);
}

int ProtoWriteFile2(Channel& ch, uint8_t is_delta, const ustring& file_path, uint64_t offset) {
    return writePath(ch, is_delta, file_path, offset, kFileBlock2Size);
}

int ProtoWriteFile2(Channel& ch, uint8_t is_delta, int fd, uint64_t offset) {
    return writeFd(ch, is_delta, fd, offset, kFileBlock2Size);
}

// The target is opened and emptied before anything is read from the channel. If the transfer then
// fails, the blocks written so far stay in the file.
int ProtoReadFile(Channel& ch, uint8_t& is_delta, const ustring& file_path, const ustring& root) {
    const int fd = openForReceive(file_path, root);
    if (fd < 0) {
        return ERR_SYS;
    }
    const int rc = receiveBlocks(ch, fd, is_delta, 0, kFileBlockSize, false);
    return closeReceived(fd, rc);
}

int ProtoReadFile2(Channel& ch, uint8_t& is_delta, const ustring& file_path, uint64_t offset,
                   const ustring& root) {
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-common(%d): ReadFile: offset is %llu \n",
            ull(offset));
    int fd = -1;
    // Offset 0 means a fresh start: the file is created if missing and emptied if not, so its
    // earlier size does not matter.
    if (offset == 0) {
        fd = openForReceive(file_path, root);
        if (fd < 0) {
            return ERR_SYS;
        }
    } else {
        // Never created here: a missing file cannot hold the offset's bytes.
        fd = openRegularTarget(file_path, O_APPEND, root);
        // O_APPEND makes every write land at the end of the file, so the received blocks follow
        // the bytes already there.
        if (fd < 0) {
            return ERR_SYS;
        }
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0) {
            const int err = errno;
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-common(%d): ReadFile: fseek fail %s , %s\n",
                    file_path.c_str(), std::strerror(err));
            ::close(fd);
            return ERR_SYS;
        }
        const uint64_t size = static_cast<uint64_t>(end);
        // The sizes must match exactly. With offset 400, a 380-byte file would end up missing 20
        // bytes in the middle and a 420-byte one would have 20 extra, so both are refused before
        // the channel is read.
        if (size != offset) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] proto-common(%d): ReadFile: open: %s offset is %llu but size is "
                    "%llu\n",
                    file_path.c_str(), ull(offset), ull(size));
            ::close(fd);
            return ERR_SYS;
        }
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] proto-common(%d): ReadFile: open: %s offset is %llu size is %llu\n",
                file_path.c_str(), ull(offset), ull(size));
    }
    const int rc = receiveBlocks(ch, fd, is_delta, offset, kFileBlock2Size, true);
    return closeReceived(fd, rc);
}
