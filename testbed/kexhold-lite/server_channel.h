// ServerChannel: the stand-in's side of one connection: read-ahead only where it is safe,
// peek, cut, read budget.
// Owned by the connection's thread; closed when it goes.
// Not thread-safe: one thread, like any channel.
//
// Peeking tells an object-form request from a section-form one; the cut is fault injection.
// No read-ahead by default: a client sends the bare TLS request's header and its handshake back
// to back, so bytes read past the header into the ring would be lost to the TLS layer, which
// reads the socket itself. The body of an object-form request may be read ahead: its client
// sends nothing more (a TLS handshake included) before it has the reply, so whatever arrives
// early belongs to the next request and stays in the ring for it.
#pragma once

#include "wire/channel.h"

#include <cstdint>

class ServerChannel : public Channel {
public:
    ServerChannel() : Channel(kDefaultCapacity) {}

    // The next byte, left in the read ring. 0 or the channel's error.
    [[nodiscard]] int PeekByte(uint8_t& byte);
    // From now on, close the connection once this many more bytes were written (-1: never).
    void SetCutBudget(int64_t bytes) { m_budget = bytes; }
    bool WasCut() const { return m_cut; }
    // From now on, fail reads (ERR_IO) once this many more bytes were asked for (-1: never).
    void SetReadBudget(int64_t bytes) { m_read_left = bytes; }
    // Bytes the connection's requests consumed and its replies buffered, TLS framing aside.
    uint64_t BytesIn() const { return m_in; }
    uint64_t BytesOut() const { return m_out; }

    // Counts against the budget; at its end writes what still fits, flushes, closes, ERR_IO.
    [[nodiscard]] int Write(const char* buf, size_t len) override;
    // Files are sent straight from the file only while no cut is set (a cut needs every byte
    // to go through Write); counted like writes.
    [[nodiscard]] bool CanSendFile() const override;
    [[nodiscard]] int SendFile(int file_fd, uint64_t offset, size_t len, size_t& sent) override;
    // Counts what is handed over (every fixed-size read goes through here).
    using Channel::Read;
    [[nodiscard]] int Read(char* buf, size_t len, size_t& total) override;
    // In plain mode receives exactly want bytes, or as many more as have arrived and fit the
    // ring while read-ahead is on; in TLS mode as Channel does.
    [[nodiscard]] int ReadMore(int want) override;
    // Whether plain-mode reads may take more than they were asked for (off at first).
    void SetReadAhead(bool on) { m_read_ahead = on; }

private:
    int64_t m_budget = -1;
    int64_t m_read_left = -1;
    bool m_cut = false;
    bool m_read_ahead = false;
    uint64_t m_in = 0;
    uint64_t m_out = 0;
};
