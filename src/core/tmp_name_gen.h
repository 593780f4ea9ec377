// TmpNameGen: the process-wide source of random eight-symbol names for temporary files and
// received payloads (symbols 0-9 a-z A-Z - _, safe in paths). Not for secrets.
// One instance, built on first use and destroyed at process exit.
// Thread-safe: getTmpName draws and encodes under the class-wide m_lock.
#pragma once

#include "core/ustring.h"

#include <mutex>

class TmpNameGen {
public:
    static TmpNameGen& getInstance();

    // A new name of 8 symbols of the alphabet.
    ustring getTmpName();
    // folder + "/" + getTmpName(); creates nothing and does not check the folder.
    ustring getTmpPath(const ustring& folder);

    TmpNameGen(const TmpNameGen&) = delete;
    TmpNameGen& operator=(const TmpNameGen&) = delete;

private:
    TmpNameGen();

    unsigned char m_s_box[256]; // generator state
    unsigned char m_key[256];   // seed text, padded with zero bytes
    unsigned char m_buffer[6];  // the last random bytes drawn
    static std::mutex m_lock;   // guards all of the above once constructed
};
