// MD4HashHandler: the reader handler that computes the MD4 content hash of everything it is
// fed, as 32 lowercase hexadecimal digits.
// Owned by its FileReader; the caller's result string must outlive the reader.
// Runs on the reader's thread only.
#pragma once

#include "core/legacy_crypto.h"
#include "core/ustring.h"

#include <cstddef>

class MD4HashHandler {
public:
    MD4HashHandler() = default;

    [[nodiscard]] int begin();
    [[nodiscard]] int update(const void* data, size_t length);
    [[nodiscard]] int wait() { return 0; }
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
};
