#include "sync/delta/file_reader.h"

#include "sync/delta/diag.h"
#include "sync/delta/xio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

FileReader::~FileReader() {
    stopHashHelper();
}

void FileReader::startHash(const void* data, size_t length) {
    if (length < kParallelHashFrom || hash_helper_failed) {
        hash_ok = md4_hash_handler->update(data, length) == 0;
        return;
    }
    if (!hash_helper.joinable()) {
        try {
            hash_helper = std::thread(&FileReader::runHashHelper, this);
        } catch (const std::system_error& e) {
            // Hashed here instead: slower, never wrong.
            DELTA_API_DIAG("no hashing thread: %s", e.what());
            hash_helper_failed = true;
            hash_ok = md4_hash_handler->update(data, length) == 0;
            return;
        }
    }
    {
        std::lock_guard<std::mutex> guard(hash_lock);
        hash_data = data;
        hash_length = length;
        hash_pending = true;
    }
    hash_changed.notify_all();
}

bool FileReader::finishHash() {
    std::unique_lock<std::mutex> guard(hash_lock);
    hash_changed.wait(guard, [this] { return !hash_pending; });
    return hash_ok;
}

void FileReader::runHashHelper() {
    std::unique_lock<std::mutex> guard(hash_lock);
    for (;;) {
        hash_changed.wait(guard, [this] { return hash_pending || hash_stop; });
        if (!hash_pending) {
            return;
        }
        const void* data = hash_data;
        const size_t length = hash_length;
        guard.unlock();
        const bool ok = md4_hash_handler->update(data, length) == 0;
        guard.lock();
        hash_ok = ok;
        hash_pending = false;
        hash_changed.notify_all();
    }
}

void FileReader::stopHashHelper() {
    if (!hash_helper.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(hash_lock);
        hash_stop = true;
    }
    hash_changed.notify_all();
    hash_helper.join();
    hash_stop = false;
}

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
    return ok ? 0 : ERROR_HANDLER_CALL;
}

int FileReader::update(const void* data, size_t length) {
    bool ok = true;
    // The content MD4 (as long as all the others together) goes first, beside them.
    const bool beside = md4_hash_handler && (copy_handler || delta_handler || signature_handler);
    if (beside) {
        startHash(data, length);
    }
    if (copy_handler && copy_handler->update(data, length) != 0) {
        ok = false;
    }
    if (delta_handler && delta_handler->update(data, length) != 0) {
        ok = false;
    }
    if (signature_handler && signature_handler->update(data, length) != 0) {
        ok = false;
    }
    if (beside) {
        if (!finishHash()) {
            ok = false;
        }
    } else if (md4_hash_handler && md4_hash_handler->update(data, length) != 0) {
        ok = false;
    }
    return ok ? 0 : ERROR_HANDLER_CALL;
}

int FileReader::wait() {
    bool ok = true;
    if (copy_handler && copy_handler->wait() != 0) {
        ok = false;
    }
    if (delta_handler && delta_handler->wait() != 0) {
        ok = false;
    }
    if (signature_handler && signature_handler->wait() != 0) {
        ok = false;
    }
    return ok ? 0 : ERROR_HANDLER_CALL;
}

int FileReader::end(bool complete) {
    stopHashHelper();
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
    int result = begin();
    fd_t input;
    unsigned char* chunk = nullptr;
    if (result == 0) {
        if (input_fd >= 0) {
            input.fd = input_fd;
        } else if (fd_open_read(file.c_str(), input) != 0) {
            DELTA_API_DIAG("fd_open_read: %s (%d)", std::strerror(errno), errno);
            result = ERROR_SYSTEM_CALL;
        }
        if (result == 0 &&
            (chunk = static_cast<unsigned char*>(std::malloc(kChunkSize))) == nullptr) {
            DELTA_API_DIAG("malloc: %s (%d)", std::strerror(ENOMEM), ENOMEM);
            result = ERROR_SYSTEM_CALL;
        }
    }
    while (result == 0) {
        if (aborted()) {
            result = ERROR_ABORT;
            break;
        }
        const long n = fd_read(input, chunk, kChunkSize);
        if (n < 0) {
            DELTA_API_DIAG("fd_read: %s (%d)", std::strerror(errno), errno);
            result = ERROR_SYSTEM_CALL;
            break;
        }
        if (n == 0) {
            break;
        }
        // wait() runs even after a failed update, so no write still reads the chunk.
        const int updated = update(chunk, static_cast<size_t>(n));
        const int waited = wait();
        if (updated != 0 || waited != 0) {
            result = ERROR_HANDLER_CALL;
        }
    }
    const int ended = end(result == 0);
    if (result == 0 && ended != 0) {
        result = ERROR_HANDLER_CALL;
    }
    if (input_fd < 0) {
        fd_close(input); // a borrowed descriptor stays open for its owner
    }
    std::free(chunk);
    return result;
}
