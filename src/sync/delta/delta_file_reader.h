// DeltaFileReader: the patching reader. It rebuilds a new version from a basis file and a delta
// and makes the rebuilt content's outputs (the new file, its hash, its signature) through a
// PatchOutput; on request it also writes a reverse delta that rebuilds the basis from the new
// version.
// Owns its DeltaFileReaderImpl (and the outputs in it); borrowed abort flag and hash string.
// Driven by one thread, which reads the delta and the basis; the outputs are made on helper
// threads of the PatchOutput. The abort flag is written by another thread (read before each
// command and chunk, and by the helpers before each buffer).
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
    void setNewFile(const ustring& path);
    void setHashString(ustring& result);
    // A block size of 0 keeps 2048; a hash size outside 1..16 keeps 8.
    void setSignature(const ustring& path, unsigned block_size, unsigned hash_size);
    // The signature recorded for the basis, with the parameters of setSignature: the new
    // signature takes its entries for basis blocks the delta copies whole to a block boundary,
    // each checked against the weak sum of the bytes read (the first mismatch ends its use).
    // The caller passes it only when it belongs to the basis' current content.
    void setBasisSignature(const ustring& path);
    void setReverseDeltaFile(const ustring& path);
    // The most bytes the rebuilt content may have: the size the server announced. A delta that
    // would produce more is refused with ERROR_FILE_FORMAT before the command is read further.
    // Without a call there is no cap.
    void setOutputLimit(uint64_t bytes);

    // The outputs are the ones set above; handlers set through FileReader's own setters are
    // refused (ERROR_ARGUMENT).
    [[nodiscard]] int readFile() override;

    // Signature entries the last readFile took from the basis' signature.
    uint64_t reusedSignatureBlocks() const;

    // Keeps `list` sorted by start and free of overlaps (the reverse delta's block list).
    static void insertSameBlock(std::list<Block>& list, const Block& block);

private:
    [[nodiscard]] int validateInput();
    [[nodiscard]] int readPatchCommand(DeltaFileReaderImpl& impl, PatchCommand& command);
    [[nodiscard]] int doPatchCommand(DeltaFileReaderImpl& impl, const PatchCommand& command);
    // Hands the bytes gathered in the current buffer to the outputs: 0 or their error.
    [[nodiscard]] int flushPending(DeltaFileReaderImpl& impl);
    [[nodiscard]] int doReversePatch(const std::vector<PatchCommand>& commands,
                                     unsigned char* buffer, size_t size);
    [[nodiscard]] int writeHeader();
    [[nodiscard]] int writeLiteralCommand(uint64_t start, uint64_t length, unsigned char* buffer,
                                          size_t size);
    [[nodiscard]] int writeCopyCommand(uint64_t start, uint64_t length);
    [[nodiscard]] int writeEndCommand();

    std::unique_ptr<DeltaFileReaderImpl> m_impl;
};
