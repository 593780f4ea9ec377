// TmpNameGen: an RC4-style generator seeded from the time of day. The names only need to be
// distinct and path-safe; anything that creates files from them still creates exclusively.
#include "core/tmp_name_gen.h"

#include <cstdio>
#include <cstring>
#include <sys/time.h>
#include <utility>

namespace {

const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";
static_assert(sizeof(kAlphabet) == 65, "64 symbols and the terminator");

} // namespace

std::mutex TmpNameGen::m_lock;

TmpNameGen& TmpNameGen::getInstance() {
    static TmpNameGen instance; // constructed once, thread-safe
    return instance;
}

TmpNameGen::TmpNameGen() {
    memset(m_key, 0, sizeof(m_key));
    memset(m_buffer, 0, sizeof(m_buffer));
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    snprintf(reinterpret_cast<char*>(m_key), sizeof(m_key), "%lu-%lu",
             static_cast<unsigned long>(tv.tv_sec), static_cast<unsigned long>(tv.tv_usec));
    for (int i = 0; i < 256; ++i)
        m_s_box[i] = static_cast<unsigned char>(i);
    // Key schedule over the whole 256-byte key, zero padding included.
    unsigned j = 0;
    for (int i = 0; i < 256; ++i) {
        j = (j + m_s_box[i] + m_key[i]) & 0xFF;
        std::swap(m_s_box[i], m_s_box[j]);
    }
}

ustring TmpNameGen::getTmpName() {
    char name[9];
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Each draw restarts the output step on the carried-over state.
        unsigned j = 0;
        for (unsigned k = 0; k < 6; ++k) {
            const unsigned i = k + 1;
            j = (j + m_s_box[i]) & 0xFF;
            std::swap(m_s_box[i], m_s_box[j]);
            m_buffer[k] = m_s_box[(m_s_box[i] + m_s_box[j]) & 0xFF];
        }
        // 3 bytes give 4 symbols of 6 bits, most significant bits first.
        for (int g = 0; g < 2; ++g) {
            const unsigned v = (static_cast<unsigned>(m_buffer[3 * g]) << 16) |
                               (static_cast<unsigned>(m_buffer[3 * g + 1]) << 8) |
                               m_buffer[3 * g + 2];
            for (int s = 0; s < 4; ++s)
                name[4 * g + s] = kAlphabet[(v >> (18 - 6 * s)) & 0x3F];
        }
    }
    name[8] = '\0';
    return ustring(name);
}

ustring TmpNameGen::getTmpPath(const ustring& folder) {
    return folder + "/" + getTmpName();
}
