/*
 * Queues the chunks that advance the MD4 stream, then drains the queue and formats the digest as
 * text; begin() comes first and end() last.
 */
#include "sync/delta/md4_hash_handler.h"

int MD4HashHandler::begin() {
    mdfour.reset();
    m_text.clear();
    return 0;
}

int MD4HashHandler::update(const void* data, size_t length) {
    m_queue.push(static_cast<const unsigned char*>(data), length);
    return 0;
}

int MD4HashHandler::end(bool complete) {
    // Queued chunks still update mdfour, so the digest can be finished only once none is left.
    m_queue.waitBacklog(0);
    mdfour.finish(result);
    if (!complete) {
        m_text.clear();
        return 0;
    }
    static const char kDigits[] = "0123456789abcdef";
    char text[33];
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[result[i] >> 4];
        text[2 * i + 1] = kDigits[result[i] & 0x0F];
    }
    text[32] = '\0';
    m_text = text;
    if (result_string != nullptr) {
        *result_string = m_text;
    }
    return 0;
}
