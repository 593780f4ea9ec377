// MD4HashHandler: the reader handler that computes the MD4 content hash of everything it is
// fed, as 32 lowercase hexadecimal digits.
// Owned by its FileReader; the caller's result string must outlive the reader.
// Called on the reader's thread; a large chunk is hashed on a helper thread (ChunkThread) while
// the other handlers work, so the chunk must stay unchanged until wait().
#pragma once

#include "core/legacy_crypto.h"
#include "core/ustring.h"
#include "sync/delta/chunk_thread.h"

#include <cstddef>

class MD4HashHandler {
public:
    MD4HashHandler() = default;

    [[nodiscard]] int begin();
    [[nodiscard]] int update(const void* data, size_t length);
    [[nodiscard]] int wait() { return m_thread.wait(); }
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
    ChunkThread m_thread; // declared last: destroyed first, ending a job before the state it uses
};
