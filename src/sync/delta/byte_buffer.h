// ByteBuffer: a growable byte array whose growth reports failure instead of throwing, for the
// delta engine's entry, command and input buffers.
// Owned by one handler; frees its memory on destruction. Not thread-safe (one reader thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

struct ByteBuffer {
    unsigned char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;

    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer() { std::free(data); }

    // Makes room for at least `wanted` bytes in all (grows by doubling); false when memory
    // cannot be had (the held bytes stay).
    [[nodiscard]] bool reserve(size_t wanted) {
        if (wanted <= capacity) {
            return true;
        }
        size_t next = capacity == 0 ? 512 : capacity;
        while (next < wanted) {
            next = next > (SIZE_MAX / 2) ? wanted : next * 2;
        }
        void* grown = std::realloc(data, next);
        if (grown == nullptr) {
            return false;
        }
        data = static_cast<unsigned char*>(grown);
        capacity = next;
        return true;
    }

    [[nodiscard]] bool append(const void* bytes, size_t length) {
        if (length == 0) {
            return true;
        }
        if (!reserve(size + length)) {
            return false;
        }
        std::memcpy(data + size, bytes, length);
        size += length;
        return true;
    }

    void release() {
        std::free(data);
        data = nullptr;
        size = 0;
        capacity = 0;
    }
};
