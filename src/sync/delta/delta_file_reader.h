// DeltaFileReader: the patching reader. It rebuilds a new version from a basis file and a delta
// and feeds the rebuilt content to its handlers (the new file, its hash, its signature); on
// request it also writes a reverse delta that rebuilds the basis from the new version.
// Owns its handlers and its DeltaFileReaderImpl; borrowed abort flag and hash string.
// One thread; only the abort flag is written by another thread (read before each command and
// chunk).
#pragma once

#include "sync/delta/file_reader.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

struct DeltaFileReaderImpl;

class DeltaFileReader : public FileReader {
public:
    // One command of a delta. LITERAL: `start` is where its data lies in the delta, counted from
    // the end of the magic. COPY: `start` is the position in the basis.
    struct PatchCommand {
        uint64_t start = 0;
        uint64_t length = 0;
        bool is_literal = false;
    };
    // A basis range that the new version holds at `new_start`.
    struct Block {
        uint64_t start = 0;
        uint64_t length = 0;
        uint64_t new_start = 0;
    };

    DeltaFileReader();
    ~DeltaFileReader() override;

    void setFile(const ustring& patch, const ustring& basis);
    void setNewFile(const ustring& path) { setCopyHandler(path); }
    void setHashString(ustring& result) { setMD4HashHandler(result); }
    void setSignature(const ustring& path, unsigned block_size, unsigned hash_size) {
        setSignatureHandler(path, block_size, hash_size);
    }
    void setReverseDeltaFile(const ustring& path);
    // The most bytes the rebuilt content may have: the size the server announced. A delta that
    // would produce more is refused with ERROR_FILE_FORMAT before the command is read further.
    // Without a call there is no cap.
    void setOutputLimit(uint64_t bytes);

    [[nodiscard]] int readFile() override;

    // Keeps `list` sorted by start and free of overlaps (the reverse delta's block list).
    static void insertSameBlock(std::list<Block>& list, const Block& block);

private:
    [[nodiscard]] int validateInput();
    [[nodiscard]] int readPatchCommand(DeltaFileReaderImpl& impl, PatchCommand& command);
    [[nodiscard]] int doPatchCommand(DeltaFileReaderImpl& impl, const PatchCommand& command,
                                     unsigned char* buffer, size_t size);
    // Hands the bytes gathered in buffer to the handlers: 0 or ERROR_HANDLER_CALL.
    [[nodiscard]] int flushPending(DeltaFileReaderImpl& impl, unsigned char* buffer);
    [[nodiscard]] int doReversePatch(const std::vector<PatchCommand>& commands,
                                     unsigned char* buffer, size_t size);
    [[nodiscard]] int writeHeader();
    [[nodiscard]] int writeLiteralCommand(uint64_t start, uint64_t length, unsigned char* buffer,
                                          size_t size);
    [[nodiscard]] int writeCopyCommand(uint64_t start, uint64_t length);
    [[nodiscard]] int writeEndCommand();

    std::unique_ptr<DeltaFileReaderImpl> m_impl;
};
