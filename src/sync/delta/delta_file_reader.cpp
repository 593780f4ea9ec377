// Patching reads the delta through a 1 MiB buffered reader and gathers the rebuilt content in the
// PatchOutput's buffers, whose outputs are made on helper threads while the next buffer fills.
// The delta is outside input: every length is checked against the output cap and every COPY
// against the basis size before a byte of it is read, so a damaged or hostile delta can neither
// size an allocation nor write more than was announced.
#include "sync/delta/delta_file_reader.h"

#include "sync/delta/diag.h"
#include "sync/delta/patch_output.h"
#include "sync/delta/rs_constant.h"
#include "sync/delta/xio.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

// State shared by the steps of readFile(). patch_offset counts delta bytes after the magic,
// produced counts content bytes of the commands already carried out. produced stays at or below
// limit during a read, which keeps limit - produced from wrapping.
struct DeltaFileReaderImpl {
    ustring patch_file;
    ustring basis_file;
    ustring rpatch_file;
    fd_t patch_fd;
    fd_bio_t patch_bio;
    uint64_t patch_offset = 0;
    fd_t basis_fd;
    uint64_t basis_size = 0;
    fd_t rpatch_fd;
    fd_bio_t rpatch_bio;
    uint64_t limit = UINT64_MAX;
    uint64_t produced = 0;
    PatchOutput out;
    // The buffer being filled (nullptr before the first byte and after each hand-over), and
    // the bytes gathered in it: a delta of small blocks is thousands of short commands, and
    // the outputs take one full buffer at a time instead of one command.
    unsigned char* buffer = nullptr;
    // At most PatchOutput::kBufferSize, so the room left in the buffer never wraps.
    size_t pending = 0;
};

DeltaFileReader::DeltaFileReader() : m_impl(std::make_unique<DeltaFileReaderImpl>()) {}

DeltaFileReader::~DeltaFileReader() {
    fd_close(m_impl->patch_fd);
    fd_close(m_impl->basis_fd);
    fd_close(m_impl->rpatch_fd);
}

void DeltaFileReader::setFile(const ustring& patch, const ustring& basis) {
    m_impl->patch_file = patch;
    m_impl->basis_file = basis;
}

void DeltaFileReader::setNewFile(const ustring& path) {
    m_impl->out.setNewFile(path);
}

void DeltaFileReader::setHashString(ustring& result) {
    m_impl->out.setHashString(result);
}

void DeltaFileReader::setSignature(const ustring& path, unsigned block_size, unsigned hash_size) {
    m_impl->out.setSignature(path, block_size, hash_size);
}

void DeltaFileReader::setBasisSignature(const ustring& path) {
    m_impl->out.setBasisSignature(path);
}

uint64_t DeltaFileReader::reusedSignatureBlocks() const {
    return m_impl->out.reusedBlocks();
}

void DeltaFileReader::setReverseDeltaFile(const ustring& path) {
    m_impl->rpatch_file = path;
}

void DeltaFileReader::setOutputLimit(uint64_t bytes) {
    m_impl->limit = bytes;
}

// Opens inputs and outputs, carries out commands until END, hands over the last buffer, writes the
// reverse delta if one is wanted, then finishes the outputs and closes the inputs. The first
// failure stays in result and skips the remaining work, but finish() and the closing still run.
// Refused arguments return before anything is opened.
int DeltaFileReader::readFile() {
    DeltaFileReaderImpl& impl = *m_impl;
    if (impl.basis_file.empty() || impl.patch_file.empty()) {
        DELTA_API_DIAG("invalid arguments (basis_file = '%s', patch_file = '%s'",
                       impl.basis_file.c_str(), impl.patch_file.c_str());
        return ERROR_ARGUMENT;
    }
    if (copy_handler || md4_hash_handler || signature_handler || delta_handler) {
        DELTA_API_DIAG("a patch makes only the outputs set with setNewFile, setHashString and "
                       "setSignature");
        return ERROR_ARGUMENT;
    }
    // Paths and limit carry over from one read to the next; these counters must start afresh.
    impl.patch_offset = 0;
    impl.produced = 0;
    impl.buffer = nullptr;
    impl.pending = 0;
    impl.out.setAbortFlag(abort_flag);
    int result = validateInput();
    // Opened even when the input is refused, so a failed patch leaves the same (empty) outputs.
    const int began = impl.out.begin(impl.basis_size);
    // An input error outranks an output error, and either one keeps the loop below from running.
    if (result == 0) {
        result = began;
    }
    const bool reverse = !impl.rpatch_file.empty();
    std::vector<PatchCommand> commands;
    // Set by the END command alone. Together with a result of 0 it marks the content as complete,
    // which finish() is told.
    bool ended = false;
    while (result == 0) {
        if (aborted()) {
            result = ERROR_ABORT;
            break;
        }
        PatchCommand command;
        // 1 means a command was read, 0 means END, and a negative value is an error code.
        const int rc = readPatchCommand(impl, command);
        if (rc < 0) {
            result = rc;
            break;
        }
        if (rc == 0) {
            ended = true;
            break;
        }
        // Subtracting avoids the overflow that produced + length could have. With a limit of 1000
        // and 900 bytes produced, a command of 100 passes and one of 101 is refused.
        if (command.length > impl.limit - impl.produced) {
            DELTA_API_DIAG("delta output exceeds %llu bytes (offset = %llu)",
                           static_cast<unsigned long long>(impl.limit),
                           static_cast<unsigned long long>(impl.patch_offset));
            result = ERROR_FILE_FORMAT;
            break;
        }
        result = doPatchCommand(impl, command);
        if (result == 0) {
            impl.produced += command.length;
            // doReversePatch() needs the commands in order, literals included, because their
            // lengths give each COPY its position in the new content. Without a reverse delta the
            // list stays empty.
            if (reverse) {
                // Running out of memory becomes an error code here, so the outputs are still
                // finished and the inputs closed.
                try {
                    commands.push_back(command);
                } catch (const std::bad_alloc&) {
                    DELTA_API_DIAG("malloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
                    result = ERROR_SYSTEM_CALL;
                }
            }
        }
    }
    // doPatchCommand() hands a buffer over only when another byte needs room, so the last bytes
    // are still waiting here even if they fill the buffer exactly.
    if (result == 0 && ended) {
        result = flushPending(impl);
    }
    // This reads the basis a second time, so basis_fd must not be closed before it.
    if (result == 0 && ended && reverse) {
        unsigned char* buffer = static_cast<unsigned char*>(std::malloc(kChunkSize));
        if (buffer == nullptr) {
            DELTA_API_DIAG("malloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
            result = ERROR_SYSTEM_CALL;
        } else {
            result = doReversePatch(commands, buffer, kChunkSize);
            std::free(buffer);
        }
    }
    // Called after a failure too, then with false; its own error counts only if nothing failed
    // earlier.
    const int finished = impl.out.finish(result == 0 && ended);
    if (result == 0 && finished != 0) {
        result = finished;
    }
    // The delta's buffer exists only if validateInput() got as far as loading it.
    if (impl.patch_bio.r_buffer) {
        fd_bio_unload(impl.patch_bio);
    }
    fd_close(impl.patch_fd);
    fd_close(impl.basis_fd);
    // The buffer came from out.buffer(), so the pointer is dropped and not freed.
    impl.buffer = nullptr;
    return result;
}

// Opens both inputs, takes the basis size that later COPY commands are checked against, and checks
// the magic. Whatever was opened before a failure is left open, because readFile() closes both
// descriptors on its way out.
int DeltaFileReader::validateInput() {
    DeltaFileReaderImpl& impl = *m_impl;
    if (fd_open_read(impl.patch_file.c_str(), impl.patch_fd) != 0 ||
        fd_open_read(impl.basis_file.c_str(), impl.basis_fd) != 0) {
        DELTA_API_DIAG("fd_open_read: %s (%d)", std::strerror(errno), errno);
        return ERROR_SYSTEM_CALL;
    }
    if (fd_stat(impl.basis_fd, impl.basis_size) != 0) {
        DELTA_API_DIAG("fd_stat: %s (%d)", std::strerror(errno), errno);
        return ERROR_SYSTEM_CALL;
    }
    if (fd_bio_load(impl.patch_bio, impl.patch_fd, kChunkSize) != 0) {
        return ERROR_SYSTEM_CALL;
    }
    // Read through patch_bio, so the next buffered read starts at the first command. patch_offset
    // stays 0 here, which is why offsets count from the end of the magic.
    unsigned char magic[4];
    if (fd_bio_read(impl.patch_bio, magic, 4) != 0) {
        DELTA_API_DIAG("fd_bio_read<int>: %s (%d)", std::strerror(errno), errno);
        return ERROR_SYSTEM_CALL;
    }
    const uint64_t value = RSConstant::getBigEndian(magic, 4);
    if (value != RSConstant::MAGIC_DELTA) {
        DELTA_API_DIAG("invalid patch file (%x)", static_cast<unsigned>(value));
        return ERROR_FILE_FORMAT;
    }
    return 0;
}

// Reads an opcode and the big-endian parameters its table entry asks for. Of a LITERAL only the
// header is consumed: doPatchCommand() must read exactly its data before the next call, or data
// bytes would be taken for opcodes.
int DeltaFileReader::readPatchCommand(DeltaFileReaderImpl& impl, PatchCommand& command) {
    unsigned char opcode;
    if (fd_bio_read(impl.patch_bio, &opcode, 1) != 0) {
        DELTA_API_DIAG("expect command byte");
        return ERROR_SYSTEM_CALL;
    }
    impl.patch_offset += 1;
    const RSConstant::CmdInfo& info = RSConstant::getInfo(opcode);
    uint64_t params[2] = {0, 0};
    const uint8_t widths[2] = {info.len_1, info.len_2};
    for (int i = 0; i < 2; ++i) {
        // A width of 0 means the opcode lacks this parameter, whose value then stays 0.
        if (widths[i] == 0) {
            continue;
        }
        // The widths come from the opcode table, not from the delta, and must not exceed these 8
        // bytes.
        unsigned char bytes[8];
        if (fd_bio_read(impl.patch_bio, bytes, widths[i]) != 0) {
            DELTA_API_DIAG("expect parameter %d with %u bytes", i + 1,
                           static_cast<unsigned>(widths[i]));
            return ERROR_SYSTEM_CALL;
        }
        params[i] = RSConstant::getBigEndian(bytes, widths[i]);
        impl.patch_offset += widths[i];
    }
    switch (info.type) {
    case RSConstant::KIND_END:
        return 0;
    case RSConstant::KIND_LITERAL:
        command.is_literal = true;
        // The header is already counted: a first command with a two-byte length parameter has its
        // data at offset 3.
        command.start = impl.patch_offset;
        // Short literals carry their length in the opcode. An immediate of 5 gives 5 bytes; with
        // an immediate of 0, the parameter bytes 01 00 give 256.
        command.length = info.immediate != 0 ? info.immediate : params[0];
        return 1;
    case RSConstant::KIND_COPY:
        command.is_literal = false;
        command.start = params[0];
        command.length = params[1];
        return 1;
    default:
        DELTA_API_DIAG("unexpected kind: %u", static_cast<unsigned>(info.type));
        return ERROR_FILE_FORMAT;
    }
}

// Gathers the command's bytes in the current buffer and splits them where it fills up. If the
// buffer held 100 bytes with 70 pending, a command of 50 would add 30, hand the buffer over and
// put 20 into the next. Bytes may still be pending on return, and a command of length 0 takes no
// buffer.
int DeltaFileReader::doPatchCommand(DeltaFileReaderImpl& impl, const PatchCommand& command) {
    if (!command.is_literal) {
        // Checked before any read: a COPY past the basis end (or one whose end overflows).
        if (command.start > impl.basis_size || command.length > impl.basis_size - command.start) {
            DELTA_API_DIAG("fd_read: copy of %llu bytes at %llu past the basis end (%llu)",
                           static_cast<unsigned long long>(command.length),
                           static_cast<unsigned long long>(command.start),
                           static_cast<unsigned long long>(impl.basis_size));
            return ERROR_SYSTEM_CALL;
        }
        // The reads below carry no position and follow on from this one, even across buffers.
        if (fd_seek(impl.basis_fd, command.start) != 0) {
            DELTA_API_DIAG("fd_seek: %s (%d)", std::strerror(errno), errno);
            DELTA_API_DIAG("fd_seek: offset = %llu",
                           static_cast<unsigned long long>(command.start));
            return ERROR_SYSTEM_CALL;
        }
    }
    const size_t size = PatchOutput::kBufferSize;
    uint64_t left = command.length;
    uint64_t basis_at = command.start;
    while (left > 0) {
        if (aborted()) {
            return ERROR_ABORT;
        }
        // Making room first means chunk is at least 1, so each turn makes progress.
        if (impl.pending == size) {
            if (const int rc = flushPending(impl); rc != 0) {
                return rc;
            }
        }
        // A buffer is fetched only once there is a byte to put in it; on nullptr the reason is in
        // out.error().
        if (impl.buffer == nullptr && (impl.buffer = impl.out.buffer()) == nullptr) {
            return impl.out.error();
        }
        // The minimum is taken in 64 bits and narrowed afterwards, so a huge length cannot be cut
        // short by size_t.
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, size - impl.pending));
        unsigned char* const data = impl.buffer + impl.pending;
        if (command.is_literal) {
            if (fd_bio_read(impl.patch_bio, data, chunk) != 0) {
                DELTA_API_DIAG("fd_bio_read: %s (%d)", std::strerror(errno), errno);
                DELTA_API_DIAG("fd_bio_read: offset = %llu, length = %u",
                               static_cast<unsigned long long>(impl.patch_offset),
                               static_cast<unsigned>(chunk));
                return ERROR_SYSTEM_CALL;
            }
            impl.patch_offset += chunk;
        } else {
            size_t got = 0;
            while (got < chunk) {
                // A read may return fewer bytes than asked for. A return of 0 means the basis
                // ended earlier than its measured size, and counts as a failure so the loop cannot
                // spin.
                const long n = fd_read(impl.basis_fd, data + got, chunk - got);
                if (n <= 0) {
                    DELTA_API_DIAG("fd_read: %s (%d)", std::strerror(errno), errno);
                    DELTA_API_DIAG("fd_read: length = %u, return code = %d",
                                   static_cast<unsigned>(chunk), static_cast<int>(n));
                    return ERROR_SYSTEM_CALL;
                }
                got += static_cast<size_t>(n);
            }
            // Must come before pending moves on, since it names the chunk's place in this buffer.
            // A copy of 50 bytes from 1000, split 30 and 20, is noted as two ranges, at 1000 and
            // at 1030.
            impl.out.noteCopy(impl.pending, chunk, basis_at);
            basis_at += chunk;
        }
        impl.pending += chunk;
        left -= chunk;
    }
    return 0;
}

// Having nothing pending is no error, as with empty content. The buffer is given up even when
// submit() fails, so the next byte has to fetch a new one.
int DeltaFileReader::flushPending(DeltaFileReaderImpl& impl) {
    if (impl.pending == 0) {
        return 0;
    }
    const int rc = impl.out.submit(impl.pending);
    impl.buffer = nullptr;
    impl.pending = 0;
    return rc;
}

// Places the block before the first entry that does not start earlier, then settles overlaps from
// left to right. The list must already be sorted and free of overlaps. Wherever a block loses its
// front, new_start moves along with start, so the rest still points at the same bytes of the new
// version.
void DeltaFileReader::insertSameBlock(std::list<Block>& list, const Block& block) {
    auto pos = std::find_if(list.begin(), list.end(),
                            [&](const Block& b) { return !(b.start < block.start); });
    auto inserted = list.insert(pos, block);
    auto first = inserted;
    auto second = std::next(inserted);
    // Only the direct left neighbour can reach into the new block, because the older entries do
    // not overlap each other. If it does, the comparison begins one pair earlier.
    if (inserted != list.begin()) {
        auto prev = std::prev(inserted);
        if (inserted->start < prev->start + prev->length) {
            first = prev;
            second = inserted;
        }
    }
    while (first != list.end() && second != list.end() &&
           first->start + first->length > second->start) {
        const uint64_t first_end = first->start + first->length;
        const uint64_t second_end = second->start + second->length;
        if (first->start != second->start && second_end > first_end) {
            // A partial overlap: the shorter block gives up the shared bytes.
            if (first->length < second->length) {
                // With [0,10) and [6,20) the first is shorter and shrinks to [0,6).
                first->length = second->start - first->start;
            } else {
                // With [0,10) and [6,12) the 4 shared bytes leave the second, which becomes
                // [10,12). Blocks of equal length are settled this way too.
                const uint64_t shared = first_end - second->start;
                second->start += shared;
                second->new_start += shared;
                second->length -= shared;
            }
            // This pair is settled, but the second may still reach into the entry after it.
            first = second;
            second = std::next(second);
        } else {
            // Same start, or the second lies within the first: one block remains.
            if (second->length > first->length) {
                // Reached only when both start together, as a contained block is never longer. At
                // equal length the first stays, which for a newly inserted block means it replaces
                // the older one.
                first->length = second->length;
                first->new_start = second->new_start;
            }
            // The first stays in place, since it may cover further entries as well.
            second = list.erase(second);
        }
    }
}

// Turns the commands round: ranges copied from the basis are copied back from the new version, and
// the basis bytes in between become literals. For a basis of 100 bytes and the commands LITERAL of
// 5, COPY of 30 from 20, the result is a literal of 0 to 20, a COPY of 30 from 5, a literal of 50
// to 100, and END.
int DeltaFileReader::doReversePatch(const std::vector<PatchCommand>& commands,
                                    unsigned char* buffer, size_t size) {
    DeltaFileReaderImpl& impl = *m_impl;
    uint64_t basis_size = 0;
    if (fd_stat(impl.basis_fd, basis_size) != 0) {
        DELTA_API_DIAG("fd_stat: %s (%d)", std::strerror(errno), errno);
        return ERROR_SYSTEM_CALL;
    }
    if (fd_open_write(impl.rpatch_file.c_str(), impl.rpatch_fd) != 0) {
        DELTA_API_DIAG("fd_open_write: %s (%d)", std::strerror(errno), errno);
        return ERROR_SYSTEM_CALL;
    }
    // A failure is kept in result and not returned, so the unloading and closing at the end still
    // happen.
    int result =
        fd_bio_load(impl.rpatch_bio, impl.rpatch_fd, kChunkSize) == 0 ? 0 : ERROR_SYSTEM_CALL;
    std::list<Block> blocks;
    uint64_t position = 0;
    for (const PatchCommand& command : commands) {
        if (!command.is_literal && command.length > 0) {
            insertSameBlock(blocks, Block{command.start, command.length, position});
        }
        // Literals advance the position too, because it counts bytes of the new version.
        position += command.length;
    }
    if (result == 0) {
        result = writeHeader();
    }
    // The end of the basis range written so far. Blocks are sorted without overlaps, so none
    // starts before p, and a gap in front of one becomes a literal.
    uint64_t p = 0;
    for (auto it = blocks.begin(); result == 0 && it != blocks.end(); ++it) {
        if (it->start > p) {
            result = writeLiteralCommand(p, it->start - p, buffer, size);
        }
        if (result == 0) {
            result = writeCopyCommand(it->new_start, it->length);
        }
        p = it->start + it->length;
    }
    // The basis behind the last block. Without any block this is the whole basis; an empty basis
    // yields only the magic and END.
    if (result == 0 && basis_size > p) {
        result = writeLiteralCommand(p, basis_size - p, buffer, size);
    }
    if (result == 0) {
        result = writeEndCommand();
    }
    // Commands still in the buffer must be flushed before the file is closed. After an error they
    // are dropped, as the reverse delta is incomplete anyway.
    if (impl.rpatch_bio.w_buffer) {
        if (result == 0 && fd_bio_flush(impl.rpatch_bio) != 0) {
            DELTA_API_DIAG("fd_bio_write: %s (%d)", std::strerror(errno), errno);
            result = ERROR_SYSTEM_CALL;
        }
        fd_bio_unload(impl.rpatch_bio);
    }
    fd_close(impl.rpatch_fd);
    // An abort while basis bytes are copied reports as a failed write of the reverse delta.
    return result == ERROR_ABORT ? ERROR_SYSTEM_CALL : result;
}

// Writes the same magic validateInput() asks for, so the result can be used as a patch file
// itself.
int DeltaFileReader::writeHeader() {
    unsigned char magic[4];
    RSConstant::putBigEndian(magic, RSConstant::MAGIC_DELTA, 4);
    if (fd_bio_write(m_impl->rpatch_bio, magic, 4) != 0) {
        DELTA_API_DIAG("fd_bio_write_int<uint32_t>: %s (%d)", std::strerror(errno), errno);
        return ERROR_SYSTEM_CALL;
    }
    return 0;
}

// Copies a basis range into the reverse delta through the caller's buffer, at most size bytes at a
// time. The header announces the full length first, so a failure or an abort midway leaves a
// broken command and must fail the whole reverse delta.
int DeltaFileReader::writeLiteralCommand(uint64_t start, uint64_t length, unsigned char* buffer,
                                         size_t size) {
    DeltaFileReaderImpl& impl = *m_impl;
    unsigned char header[RSConstant::kMaxLiteralHeader];
    const size_t n = RSConstant::encodeLiteral(header, length);
    if (fd_bio_write(impl.rpatch_bio, header, n) != 0) {
        DELTA_API_DIAG("fd_bio_write: %s (%d)", std::strerror(errno), errno);
        return ERROR_SYSTEM_CALL;
    }
    // Needed for each literal: the ranges covered by COPY commands are skipped, so the file
    // position is not where the next literal begins.
    if (fd_seek(impl.basis_fd, start) != 0) {
        DELTA_API_DIAG("fd_seek: %s (%d)", std::strerror(errno), errno);
        return ERROR_SYSTEM_CALL;
    }
    uint64_t left = length;
    while (left > 0) {
        if (aborted()) {
            return ERROR_ABORT;
        }
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, size));
        size_t got = 0;
        while (got < chunk) {
            const long r = fd_read(impl.basis_fd, buffer + got, chunk - got);
            // An early end of the basis fails as well, because the header already promised these
            // bytes.
            if (r <= 0) {
                DELTA_API_DIAG("fd_read: %s (%d)", std::strerror(errno), errno);
                return ERROR_SYSTEM_CALL;
            }
            got += static_cast<size_t>(r);
        }
        if (fd_bio_write(impl.rpatch_bio, buffer, chunk) != 0) {
            DELTA_API_DIAG("fd_bio_write: %s (%d)", std::strerror(errno), errno);
            return ERROR_SYSTEM_CALL;
        }
        left -= chunk;
    }
    return 0;
}

// start is a position in the new version, which takes the role of the basis when the reverse delta
// is applied.
int DeltaFileReader::writeCopyCommand(uint64_t start, uint64_t length) {
    unsigned char command[RSConstant::kMaxCopyCommand];
    const size_t n = RSConstant::encodeCopy(command, start, length);
    if (fd_bio_write(m_impl->rpatch_bio, command, n) != 0) {
        DELTA_API_DIAG("fd_bio_write: %s (%d)", std::strerror(errno), errno);
        return ERROR_SYSTEM_CALL;
    }
    return 0;
}

// Writes the command at which readPatchCommand() returns 0; without it a reader would go on
// looking for another opcode.
int DeltaFileReader::writeEndCommand() {
    const unsigned char end_byte = RSConstant::OP_END;
    if (fd_bio_write(m_impl->rpatch_bio, &end_byte, 1) != 0) {
        DELTA_API_DIAG("fd_bio_write: %s (%d)", std::strerror(errno), errno);
        return ERROR_SYSTEM_CALL;
    }
    return 0;
}
