#include "sync/delta/file_reader.h"

#include "sync/delta/diag.h"
#include "sync/delta/xio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

FileReader::~FileReader() = default;

bool FileReader::aborted() const {
    // Written by the control thread; an atomic load keeps the read well defined.
    return abort_flag != nullptr && __atomic_load_n(abort_flag, __ATOMIC_ACQUIRE) != 0;
}

void FileReader::setCopyHandler(const ustring& path) {
    copy_handler = std::make_unique<CopyHandler>(path);
}

void FileReader::setMD4HashHandler(ustring& result) {
    md4_hash_handler = std::make_unique<MD4HashHandler>();
    md4_hash_handler->setResultString(result);
}

void FileReader::setSignatureHandler(const ustring& path, unsigned block_size, unsigned hash_size) {
    signature_handler = std::make_unique<SignatureHandler>(path);
    signature_handler->setBlockSize(block_size);
    signature_handler->setHashSize(hash_size);
}

void FileReader::setDeltaHandler(const ustring& delta_path, const ustring& signature_path) {
    delta_handler = std::make_unique<DeltaHandler>(delta_path, signature_path);
}

void FileReader::setDeltaHandler(int delta_fd, const ustring& signature_path) {
    delta_handler = std::make_unique<DeltaHandler>(delta_fd, signature_path);
}

int FileReader::begin() {
    bool ok = true;
    if (copy_handler) {
        copy_handler->setAsync(delta_handler || signature_handler || md4_hash_handler);
    }
    if (copy_handler && copy_handler->begin() != 0) {
        ok = false;
    }
    if (delta_handler && delta_handler->begin() != 0) {
        ok = false;
    }
    if (signature_handler && signature_handler->begin() != 0) {
        ok = false;
    }
    if (md4_hash_handler && md4_hash_handler->begin() != 0) {
        ok = false;
    }
    // The delta sums every window it compares: the blocks of the new content among them need
    // no second sum for the signature.
    m_signature_fed = ok && delta_handler && signature_handler &&
                      delta_handler->feedSignature(*signature_handler);
    return ok ? 0 : ERROR_HANDLER_CALL;
}

int FileReader::update(const void* data, size_t length) {
    bool ok = true;
    if (copy_handler && copy_handler->update(data, length) != 0) {
        ok = false;
    }
    if (delta_handler && delta_handler->update(data, length) != 0) {
        ok = false;
    }
    // The hash starts on its helper thread before the signature takes the reader's thread.
    if (md4_hash_handler && md4_hash_handler->update(data, length) != 0) {
        ok = false;
    }
    if (signature_handler && !m_signature_fed && signature_handler->update(data, length) != 0) {
        ok = false;
    }
    return ok ? 0 : ERROR_HANDLER_CALL;
}

int FileReader::waitBacklog(size_t hash_backlog) {
    bool ok = true;
    if (copy_handler && copy_handler->wait() != 0) {
        ok = false;
    }
    // Behind by one chunk at most: its next update waits for the last one first.
    const bool delta_behind = hash_backlog > 0 && delta_handler;
    if (delta_handler && !delta_behind && delta_handler->wait() != 0) {
        ok = false;
    }
    // Fed by the delta, the signature is its business until the delta is waited for.
    if (signature_handler && !(delta_behind && m_signature_fed) && signature_handler->wait() != 0) {
        ok = false;
    }
    if (md4_hash_handler) {
        md4_hash_handler->waitBacklog(hash_backlog); // hashing cannot fail
    }
    return ok ? 0 : ERROR_HANDLER_CALL;
}

int FileReader::end(bool complete) {
    bool ok = true;
    if (copy_handler && copy_handler->end(complete) != 0) {
        ok = false;
    }
    if (delta_handler && delta_handler->end(complete) != 0) {
        ok = false;
    }
    if (signature_handler && signature_handler->end(complete) != 0) {
        ok = false;
    }
    if (md4_hash_handler && md4_hash_handler->end(complete) != 0) {
        ok = false;
    }
    return ok ? 0 : ERROR_HANDLER_CALL;
}

int SimpleFileReader::readFile() {
    if (file.empty() && input_fd < 0) {
        DELTA_API_DIAG("invalid arguments (file = '%s')", file.c_str());
        return ERROR_ARGUMENT;
    }
    // With a hash or a delta, chunks rotate through several buffers: the one read next is the
    // one they finished longest ago. A buffer is allocated when the content first reaches it.
    const size_t ring = md4_hash_handler ? kHashBacklog + 1 : delta_handler ? 2 : 1;
    const size_t backlog = ring - 1;
    std::vector<std::unique_ptr<unsigned char[]>> chunks(ring);
    int result = begin();
    fd_t input;
    if (result == 0) {
        if (input_fd >= 0) {
            input.fd = input_fd;
        } else if (fd_open_read(file.c_str(), input) != 0) {
            DELTA_API_DIAG("fd_open_read: %s (%d)", std::strerror(errno), errno);
            result = ERROR_SYSTEM_CALL;
        }
    }
    for (size_t index = 0; result == 0; index = (index + 1) % ring) {
        if (aborted()) {
            result = ERROR_ABORT;
            break;
        }
        if (!chunks[index]) {
            chunks[index].reset(new (std::nothrow) unsigned char[kChunkSize]);
            if (!chunks[index]) {
                DELTA_API_DIAG("malloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
                result = ERROR_SYSTEM_CALL;
                break;
            }
        }
        unsigned char* chunk = chunks[index].get();
        const long n = fd_read(input, chunk, kChunkSize);
        if (n < 0) {
            DELTA_API_DIAG("fd_read: %s (%d)", std::strerror(errno), errno);
            result = ERROR_SYSTEM_CALL;
            break;
        }
        if (n == 0) {
            break;
        }
        // The wait runs even after a failed update, so no write still reads the chunk; the
        // hash may keep the last `backlog` chunks and the delta the last one, never the buffer
        // read next.
        const int updated = update(chunk, static_cast<size_t>(n));
        const int waited = waitBacklog(backlog);
        if (updated != 0 || waited != 0) {
            result = ERROR_HANDLER_CALL;
        }
    }
    // Every handler is done with every buffer before they go.
    const int drained = wait();
    const int ended = end(result == 0 && drained == 0);
    if (result == 0 && (drained != 0 || ended != 0)) {
        result = ERROR_HANDLER_CALL;
    }
    if (input_fd < 0) {
        fd_close(input); // a borrowed descriptor stays open for its owner
    }
    return result;
}
