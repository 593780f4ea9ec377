// Block file transfer: a whole file, or its tail from an offset, as a run of sections.
// Free functions on the caller's channel and file; files are opened and closed per call.
// Thread-safe as far as the channel is: one thread uses a channel at a time.
//
// Wire form:
//   SPROTO_ID_DELTATYPE  u8   the caller's is_delta byte, carried unchanged
//   SPROTO_ID_DELTALEN   u64  the file's whole size (also when sending from an offset)
//   per block:  SPROTO_ID_DELTAID u32 (index from 0 in every transfer)
//               SPROTO_ID_DELTADATA (the bytes; full blocks except the last)
// The first form moves kFileBlockSize blocks, the second (the "2" functions, which resume from
// an offset) kFileBlock2Size blocks; a receiver takes blocks up to its own size.
//
// Offsets and sizes are 64-bit throughout, so resuming past 2 GiB works. Every sender flushes
// its last bytes, also when the file is empty. A receiver refuses a block that would carry the
// file past the announced length (ERR_PROTO, the block is not written). A receiver's file is
// never removed on failure: what arrived stays for a later resume.
#pragma once

#include "core/ustring.h"

#include <cstdint>
#include <cstdio>

class Channel;

inline constexpr uint32_t kFileBlockSize = 8192;
inline constexpr uint32_t kFileBlock2Size = 57344;

// Whole file in kFileBlockSize blocks, from a stream (rewound first), a path, or a descriptor
// (read at explicit positions from 0; its own position is left alone). 0, ERR_SYS (the file
// could not be opened, sized or read, or it shrank while being sent), or the channel's error.
[[nodiscard]] int ProtoWriteFile(Channel& ch, uint8_t is_delta, FILE* fp);
[[nodiscard]] int ProtoWriteFile(Channel& ch, uint8_t is_delta, const ustring& file_path);
[[nodiscard]] int ProtoWriteFile(Channel& ch, uint8_t is_delta, int fd);

// The file from offset to its end in kFileBlock2Size blocks. An offset above the size is
// ERR_SYS; an offset equal to the size sends the two leading sections and no block.
[[nodiscard]] int ProtoWriteFile2(Channel& ch, uint8_t is_delta, FILE* fp, uint64_t offset);
[[nodiscard]] int ProtoWriteFile2(Channel& ch, uint8_t is_delta, const ustring& file_path,
                                  uint64_t offset);
[[nodiscard]] int ProtoWriteFile2(Channel& ch, uint8_t is_delta, int fd, uint64_t offset);

// Receives a kFileBlockSize transfer into file_path (created 0600 or emptied; never through a
// symbolic link; a regular file only: a FIFO, device or socket there is ERR_SYS at once).
// 0, ERR_SYS (file), ERR_PROTO (a block too large for the buffer or past the length), or the
// channel's error. With a `root`, file_path is a path below it (core/rooted_path.h): resolved
// beneath the root, so no symbolic link on the way leads out of it.
[[nodiscard]] int ProtoReadFile(Channel& ch, uint8_t& is_delta, const ustring& file_path,
                                const ustring& root = ustring());
// Receives a kFileBlock2Size transfer. Offset 0 creates or empties the file; a non-zero offset
// appends to a regular file that must hold exactly offset bytes (otherwise ERR_SYS before
// anything is read). `root` as for ProtoReadFile.
[[nodiscard]] int ProtoReadFile2(Channel& ch, uint8_t& is_delta, const ustring& file_path,
                                 uint64_t offset, const ustring& root = ustring());
