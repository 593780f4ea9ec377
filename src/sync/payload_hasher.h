// PayloadHasher: computes a downloaded file's MD4 and block signature while it is received, so
// the file is never read back to be checked. It follows one payload key path of the stream it is
// set on; a resumed payload's bytes already in the file are read first, so the result always
// covers the whole file. A large payload is hashed on a thread of its own, overlapping the
// receive; the stream waits only when that thread falls four chunks behind.
// Owned by one worker; every call comes from that worker's thread (the hashing thread, when one
// runs, lives only from begin to end and takes buffers through its own lock).
#pragma once

#include "core/temp_file.h"
#include "core/ustring.h"
#include "sync/delta/file_reader.h"
#include "wire/payload_sink.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PayloadHasher : public PayloadSink {
public:
    // Payloads from this size on are hashed on a thread of their own.
    static constexpr uint64_t kThreadedFrom = 4u << 20;
    // Bytes handed to the hashes at once, and chunks that may wait for the hashing thread.
    static constexpr size_t kChunkSize = FileReader::kChunkSize;
    static constexpr size_t kChunksInFlight = 4;

    // Follows payloads at `keys`.
    explicit PayloadHasher(std::vector<ustring> keys);
    ~PayloadHasher() override;
    PayloadHasher(const PayloadHasher&) = delete;
    PayloadHasher& operator=(const PayloadHasher&) = delete;

    // Where the signatures of later payloads go (made when missing); none: not followed.
    void setSignDirectory(const ustring& dir) { m_sign_dir = dir; }
    // Forgets what was hashed (its signature file goes unless it was taken).
    void clear();

    bool begin(const std::vector<ustring>& keys, int fd, uint64_t start, uint64_t length) override;
    void update(const char* data, size_t length) override;
    void end(int fd, bool complete) override;

    // Whether the file open as fd is the payload followed last, whole and unchanged since its
    // last byte arrived (same inode, size and times): then its MD4 goes to hash, signature takes
    // over its block signature file, and the result is used up. False, and nothing changed,
    // otherwise (the caller reads the file itself).
    [[nodiscard]] bool takeResult(int fd, ustring& hash, TempFile& signature);

private:
    // Hands the filled part of the current buffer to the hashes (or their thread).
    void submit();
    // The hashes' own step for one buffer: false when a handler failed.
    bool hash(const unsigned char* data, size_t length);
    // Reads the file's first `start` bytes through the hashes. False when they cannot be read.
    bool hashExisting(int fd, uint64_t start);
    void stopThread();
    void run();

    std::vector<ustring> m_keys;
    ustring m_sign_dir;

    // Per payload, on the worker's thread.
    bool m_active = false;
    bool m_ok = false;   // every byte so far went through the hashes
    bool m_done = false; // a complete payload was hashed: the result below holds
    uint64_t m_total = 0;
    std::unique_ptr<SimpleFileReader> m_reader;
    ustring m_hash;
    TempFile m_signature;
    struct stat m_end_state {};
    std::unique_ptr<unsigned char[]> m_current;
    size_t m_current_size = 0;
    size_t m_capacity = 0;

    // Shared with the hashing thread under m_lock.
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    struct Chunk {
        std::unique_ptr<unsigned char[]> data;
        size_t size = 0;
    };
    std::deque<Chunk> m_full;                             // waiting to be hashed
    std::vector<std::unique_ptr<unsigned char[]>> m_free; // hashed, ready for reuse
    size_t m_allocated = 0;                               // chunk buffers made for this payload
    bool m_closing = false;
    bool m_thread_failed = false;
};
