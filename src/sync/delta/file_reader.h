// FileReader: the one-pass reader base. It feeds each chunk of content to up to four handlers
// (copy, delta, signature, MD4 hash) so one read of a file yields every output.
// Owns its handlers; the abort flag and the hash result string are borrowed and must outlive it.
// Driven by one thread; the hash and delta handlers work through large chunks on helper threads
// of their own until wait() (the hash, queued, up to waitBacklog()). The abort flag is written by
// another thread (read before each chunk).
#pragma once

#include "core/ustring.h"
#include "sync/delta/copy_handler.h"
#include "sync/delta/delta_handler.h"
#include "sync/delta/md4_hash_handler.h"
#include "sync/delta/signature_handler.h"

#include <cstddef>
#include <memory>

class FileReader {
public:
    // Results of every reader; 0 is success. Each names its usual cause.
    enum {
        ERROR_ARGUMENT = -1,     // the caller left out a path (caller bug)
        ERROR_SYSTEM_CALL = -2,  // a file could not be opened, read or sought (disk, or a
                                 // delta that ends early or copies past its basis)
        ERROR_HANDLER_CALL = -3, // an output could not be made or written (disk)
        ERROR_ABORT = -4,        // the abort flag was set (caller's choice)
        ERROR_FILE_FORMAT = -5,  // a delta is malformed or outgrows its cap (peer)
    };
    // Content moves through the handlers in chunks of this size.
    static constexpr size_t kChunkSize = 1048576;
    // The whole-file hash, which only one thread can make, may lag this many chunks behind
    // the reader (SimpleFileReader keeps one buffer more), so it never waits for the others.
    // The delta lags at most one chunk: the reader reads the next chunk while it works.
    static constexpr size_t kHashBacklog = 3;

    FileReader() = default;
    virtual ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    [[nodiscard]] virtual int readFile() = 0;

    void setAbortFlag(int* flag) { abort_flag = flag; }
    void setCopyHandler(const ustring& path);
    void setMD4HashHandler(ustring& result);
    // A block size of 0 keeps 2048; a hash size outside 1..16 keeps 8.
    void setSignatureHandler(const ustring& path, unsigned block_size, unsigned hash_size);
    void setDeltaHandler(const ustring& delta_path, const ustring& signature_path);
    // The same, writing to an open descriptor (borrowed; see DeltaHandler).
    void setDeltaHandler(int delta_fd, const ustring& signature_path);

    // Call the matching operation of every present handler in the order copy, delta,
    // signature, hash (update calls the hash before the signature, so that its helper thread
    // starts before the signature takes this one); every handler is called even after an
    // earlier one failed. A handler may still read the chunk until wait(). With a delta and
    // a signature of the same block layout, update() gives the content to the delta alone,
    // which makes the signature entries as well. 0 or ERROR_HANDLER_CALL.
    [[nodiscard]] int begin();
    [[nodiscard]] int update(const void* data, size_t length);
    [[nodiscard]] int wait() { return waitBacklog(0); }
    // wait(), except that the hash may still be working through the last `hash_backlog` chunks
    // given to update() and, when that is above 0, the delta (with the signature it feeds)
    // through the last one: their buffers stay untouched until a later wait lets them go. A
    // failure of such a late chunk shows at a later wait.
    [[nodiscard]] int waitBacklog(size_t hash_backlog);
    // Closes every output. `complete` is true only when all the content went through: then
    // the trailers (last signature entry, END of a delta) are written and the hash reaches
    // the caller's string; otherwise the outputs are closed as they stand.
    [[nodiscard]] int end(bool complete);

protected:
    bool aborted() const;

    int* abort_flag = nullptr;
    std::unique_ptr<CopyHandler> copy_handler;
    std::unique_ptr<MD4HashHandler> md4_hash_handler;
    std::unique_ptr<SignatureHandler> signature_handler;
    std::unique_ptr<DeltaHandler> delta_handler;
    // The delta handler makes the signature too (see DeltaHandler::feedSignature).
    bool m_signature_fed = false;
};

// SimpleFileReader: reads one file and feeds it to the handlers.
class SimpleFileReader : public FileReader {
public:
    void setFile(const ustring& path) { file = path; }
    // Reads this open descriptor (borrowed: never closed here, read from its current offset)
    // instead of opening the file, so a caller that opened it safely keeps what is read; the
    // path set with setFile then only names it in diagnostics.
    void setInput(int fd) { input_fd = fd; }
    void setCopyFile(const ustring& path) { setCopyHandler(path); }
    void setHashString(ustring& result) { setMD4HashHandler(result); }
    void setSignature(const ustring& path, unsigned block_size, unsigned hash_size) {
        setSignatureHandler(path, block_size, hash_size);
    }
    void setDelta(const ustring& delta_path, const ustring& signature_path) {
        setDeltaHandler(delta_path, signature_path);
    }
    void setDelta(int delta_fd, const ustring& signature_path) {
        setDeltaHandler(delta_fd, signature_path);
    }

    [[nodiscard]] int readFile() override;

private:
    ustring file;
    int input_fd = -1;
};
