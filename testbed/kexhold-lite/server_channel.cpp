/*
 * Puts byte counts and two budgets over the wire channel, and receives plain bytes itself so that
 * it decides how far past a request a read may go. Writes spend the cut budget until it runs out,
 * after which m_cut stays set and later writes fail. File sends are refused while a budget is set,
 * so they cannot bypass that count. Reads are checked whole against the read budget before any
 * byte is taken.
 */
#include "server_channel.h"

#include "core/error_codes.h"

#include <algorithm>
#include <chrono>

int ServerChannel::PeekByte(uint8_t& byte) {
    if (r_size == 0) {
        int rc = ReadMore(1);
        if (rc < 0) {
            return rc;
        }
    }
    byte = static_cast<uint8_t>(r_buf[r_head]);
    return ERR_OK;
}

int ServerChannel::Write(const char* buf, size_t len) {
    if (m_cut) {
        return ERR_IO;
    }
    if (m_budget >= 0) {
        // With 10 bytes left, a write of 6 passes and leaves 4; a second write of 6 sends its
        // first 4 and cuts. A write that fits exactly passes, and the cut waits for the next byte.
        if (static_cast<uint64_t>(m_budget) < len) {
            const size_t part = static_cast<size_t>(m_budget);
            if (part > 0 && Channel::Write(buf, part) == ERR_OK) {
                m_out += part;
                (void)Channel::FlushWrite(0); // the cut happens whether or not this arrives
            }
            m_cut = true;
            ClearWrite();
            // Closed by the connection loop once this request's trace line is written, so that
            // the client's retry is never traced before the request it repeats.
            return ERR_IO;
        }
        m_budget -= static_cast<int64_t>(len);
    }
    const int rc = Channel::Write(buf, len);
    if (rc == ERR_OK) {
        m_out += len;
    }
    return rc;
}

bool ServerChannel::CanSendFile() const {
    return m_budget < 0 && !m_cut && Channel::CanSendFile();
}

int ServerChannel::SendFile(int file_fd, uint64_t offset, size_t len, size_t& sent) {
    if (!CanSendFile()) {
        sent = 0;
        return ERR_INVAL;
    }
    const int rc = Channel::SendFile(file_fd, offset, len, sent);
    m_out += sent;
    return rc;
}

int ServerChannel::Read(char* buf, size_t len, size_t& total) {
    if (m_read_left >= 0 && len > static_cast<uint64_t>(m_read_left)) {
        total = 0;
        return ERR_IO; // past the budget: nothing more is taken from this peer
    }
    const int rc = Channel::Read(buf, len, total);
    m_in += total;
    if (m_read_left >= 0) {
        m_read_left -= static_cast<int64_t>(total);
    }
    return rc;
}

int ServerChannel::ReadMore(int want) {
    if (isSSL() || want <= 0) {
        return Channel::ReadMore(want);
    }
    if (static_cast<size_t>(want) > capacity - r_size) {
        return ERR_INVAL;
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    size_t got = 0;
    while (got < static_cast<size_t>(want)) {
        if (abortFlagIsSet(flag)) {
            return ERR_INT;
        }
        if (r_size == 0) {
            r_head = 0;
        }
        size_t pos = r_head + r_size;
        // Only an unbroken stretch can be filled in one read: up to the buffer's end, or the free
        // part before r_head once the tail has wrapped. With capacity 8, head 6 and size 2, pos 8
        // becomes 0 and room is 6.
        size_t room = pos < capacity ? capacity - pos : capacity - r_size;
        if (pos >= capacity) {
            pos -= capacity;
        }
        if (!m_read_ahead) {
            room = std::min(room, static_cast<size_t>(want) - got);
        }
        const int n = m_ops.read(m_ops.context, r_buf.get() + pos, room, m_timeout, flag);
        if (n == ERR_TIMEOUT) {
            // last moves with each arrival, so this bounds the silence between bytes, not the
            // whole receive; 0 means no bound.
            if (channel_timeout != 0 &&
                Clock::now() - last >= std::chrono::seconds(channel_timeout)) {
                return ERR_TIMEOUT;
            }
            continue;
        }
        if (n < 0) {
            return n;
        }
        r_size += static_cast<size_t>(n);
        got += static_cast<size_t>(n);
        last = Clock::now();
    }
    return ERR_OK;
}
