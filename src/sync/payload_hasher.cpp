// The hashes are the delta engine's own handlers (a SimpleFileReader's MD4 and signature), fed
// in chunks of the engine's size so the signature file is written as a file read would write
// it. With a thread, filled chunks queue for it and empty ones come back; the receiving side
// copies each block once into the chunk it fills.
#include "sync/payload_hasher.h"

#include "core/file_op.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "sync/worker_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>

namespace {

const char* const kTag = "worker_debug";

} // namespace

PayloadHasher::PayloadHasher(std::vector<ustring> keys) : m_keys(std::move(keys)) {}

PayloadHasher::~PayloadHasher() {
    stopThread();
}

void PayloadHasher::clear() {
    stopThread();
    m_reader.reset();
    m_active = false;
    m_ok = false;
    m_done = false;
    m_total = 0;
    m_hash = ustring();
    m_signature = TempFile(); // its file goes unless a taker shares it
    m_current.reset();
    m_current_size = 0;
    m_capacity = 0;
    m_full.clear();
    m_free.clear();
    m_allocated = 0;
    m_closing = false;
    m_thread_failed = false;
}

bool PayloadHasher::begin(const std::vector<ustring>& keys, int fd, uint64_t start,
                          uint64_t length) {
    clear();
    if (keys.size() != m_keys.size() ||
        !std::equal(keys.begin(), keys.end(), m_keys.begin(),
                    [](const ustring& a, const ustring& b) { return a.str() == b.str(); })) {
        return false;
    }
    m_signature.setPrefix(m_sign_dir);
    // The folder is made by the worker before the transfer; only a folder gone since is made
    // again here (looking for it first would cost every payload three system calls).
    const auto made = [&] {
        return m_signature.create() == 0 ||
               (FSMKDirP(m_sign_dir, nullptr, false, 0700) == 0 && m_signature.create() == 0);
    };
    if (m_sign_dir.empty() || !made()) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): no signature file in '%s'; the payload is checked after "
                "it arrived\n",
                EscapeForLog(m_sign_dir).c_str());
        m_signature = TempFile();
        return false;
    }
    m_reader = std::make_unique<SimpleFileReader>();
    m_reader->setHashString(m_hash);
    m_reader->setSignature(m_signature.getPath(), kSignatureBlockSize, kSignatureHashSize);
    const uint64_t whole = start + length;
    m_capacity = static_cast<size_t>(std::clamp<uint64_t>(whole, 1, kChunkSize));
    m_current.reset(new (std::nothrow) unsigned char[m_capacity]);
    if (!m_current || m_reader->begin() != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): the payload's hashes cannot start; it is checked after it "
                "arrived\n");
        clear();
        return false;
    }
    m_active = true;
    m_ok = true;
    m_allocated = 1;
    if (whole >= kThreadedFrom) {
        try {
            m_thread = std::thread(&PayloadHasher::run, this);
        } catch (const std::system_error& e) {
            // Hashed on this thread instead: slower, never wrong.
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): no hashing thread (%s); hashing as it arrives\n",
                    e.what());
        }
    }
    if (start > 0 && !hashExisting(fd, start)) {
        m_ok = false;
    }
    return true;
}

bool PayloadHasher::hashExisting(int fd, uint64_t start) {
    // The bytes are read from the very file the stream writes to, through a descriptor of
    // its own for reading.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): the received part of the payload cannot be read: %s\n",
                std::strerror(errno));
        return false;
    }
    uint64_t done = 0;
    while (done < start) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(start - done, m_capacity - m_current_size));
        const ssize_t n =
            ::pread(in.get(), m_current.get() + m_current_size, want, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): the received part of the payload ends early (%s)\n",
                    n < 0 ? std::strerror(errno) : "end of file");
            return false;
        }
        m_current_size += static_cast<size_t>(n);
        done += static_cast<uint64_t>(n);
        m_total += static_cast<uint64_t>(n);
        if (m_current_size == m_capacity) {
            submit();
        }
    }
    return true;
}

void PayloadHasher::update(const char* data, size_t length) {
    if (!m_active || !m_ok) {
        return;
    }
    m_total += length;
    while (length > 0) {
        const size_t take = std::min(length, m_capacity - m_current_size);
        std::memcpy(m_current.get() + m_current_size, data, take);
        m_current_size += take;
        data += take;
        length -= take;
        if (m_current_size == m_capacity) {
            submit();
        }
    }
}

void PayloadHasher::submit() {
    if (m_current_size == 0 || !m_current) {
        return;
    }
    if (!m_thread.joinable()) {
        if (!hash(m_current.get(), m_current_size)) {
            m_ok = false;
        }
        m_current_size = 0;
        return;
    }
    std::unique_lock<std::mutex> guard(m_lock);
    m_full.push_back(Chunk{std::move(m_current), m_current_size});
    m_current_size = 0;
    m_changed.notify_all();
    if (m_free.empty() && m_allocated < kChunksInFlight) {
        m_current.reset(new (std::nothrow) unsigned char[m_capacity]);
        if (m_current) {
            ++m_allocated;
            return;
        }
    }
    m_changed.wait(guard, [this] { return !m_free.empty(); });
    m_current = std::move(m_free.back());
    m_free.pop_back();
}

bool PayloadHasher::hash(const unsigned char* data, size_t length) {
    // wait() runs even after a failed update, so no write still reads the chunk.
    const int updated = m_reader->update(data, length);
    const int waited = m_reader->wait();
    return updated == 0 && waited == 0;
}

void PayloadHasher::run() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_changed.wait(guard, [this] { return !m_full.empty() || m_closing; });
        if (m_full.empty()) {
            return;
        }
        Chunk chunk = std::move(m_full.front());
        m_full.pop_front();
        const bool failed = m_thread_failed;
        guard.unlock();
        // After a failure the rest is only handed back: the result is lost anyway.
        const bool ok = failed || hash(chunk.data.get(), chunk.size);
        guard.lock();
        if (!ok) {
            m_thread_failed = true;
        }
        m_free.push_back(std::move(chunk.data));
        m_changed.notify_all();
    }
}

void PayloadHasher::stopThread() {
    if (!m_thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void PayloadHasher::end(int fd, bool complete) {
    if (!m_active) {
        return;
    }
    if (m_ok) {
        submit();
    }
    stopThread();
    const bool whole = complete && m_ok && !m_thread_failed;
    const bool ended = m_reader->end(whole) == 0;
    m_active = false;
    m_current.reset();
    m_free.clear();
    m_full.clear();
    if (!whole || !ended) {
        if (complete) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): the payload could not be hashed as it arrived; it is "
                    "checked after it arrived\n");
        }
        return;
    }
    if (::fstat(fd, &m_end_state) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): the received payload cannot be looked at: %s\n",
                std::strerror(errno));
        return;
    }
    m_done = static_cast<uint64_t>(m_end_state.st_size) == m_total;
}

bool PayloadHasher::takeResult(int fd, ustring& hash, TempFile& signature) {
    struct stat now {};
    if (!m_done || ::fstat(fd, &now) != 0 || !SameFileState(m_end_state, now)) {
        return false;
    }
    hash = m_hash;
    signature = m_signature;
    clear();
    return true;
}
