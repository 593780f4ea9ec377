// MD4HashHandler: the reader handler that computes the MD4 content hash of everything it is
// fed, as 32 lowercase hexadecimal digits.
// Owned by its FileReader; the caller's result string must outlive the reader.
// Called on the reader's thread; large chunks are queued to a helper thread (ChunkQueue) that
// hashes them in order while the reader goes on with the next ones, so a chunk must stay
// unchanged until waitBacklog() has let it go (wait() lets every chunk go).
#pragma once

#include "core/legacy_crypto.h"
#include "core/ustring.h"
#include "sync/delta/chunk_queue.h"

#include <cstddef>

class MD4HashHandler {
public:
    MD4HashHandler() = default;

    [[nodiscard]] int begin();
    [[nodiscard]] int update(const void* data, size_t length);
    // Once it returns at most `backlog` of the chunks fed are still being hashed; the older
    // ones are done.
    void waitBacklog(size_t backlog) { m_queue.waitBacklog(backlog); }
    [[nodiscard]] int wait() {
        m_queue.waitBacklog(0);
        return 0;
    }
    // Finishes the digest. Only a complete read stores the hash in the result string: after a
    // failed or aborted read the caller's string keeps what it held.
    [[nodiscard]] int end(bool complete = true);

    ustring getResult() const { return m_text; }
    void setResultString(ustring& result) { result_string = &result; }

    Md4Stream mdfour;
    unsigned char result[16] = {};
    ustring* result_string = nullptr;

private:
    ustring m_text;
    // Declared last: destroyed first, finishing the queued chunks before the state they use.
    ChunkQueue m_queue{[this](const unsigned char* data, size_t length) {
        mdfour.update(data, length);
    }};
};
