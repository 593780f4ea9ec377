// PStream: encodes one PObject onto a Channel and decodes one back; payloads stream in blocks.
// Owned by whoever owns the channel it serves; it keeps no reference to the channel between calls.
// One owner thread calls Send/Recv; any thread may call GetStatus (status_lock guards the status).
//
// Wire encoding (every number big-endian):
//   00 00             null
//   01 n v[n]         integer, n = 1, 2, 4 or 8 when written (0..8 accepted, 0 reads as 0)
//   10 len16 bytes    string, at most 65535 bytes
//   30 len64 bytes    binary payload
//   41 values.. 40    array
//   42 (key value).. 40   map; every key is a complete 10 string value
// Map keys go out in byte order with one leading "_" dropped (`_action` travels as `action`).
//
// Decoder bounds (malformed input gives ERR_STREAM, never a crash): containers nest at most
// kMaxDepth deep, an integer length byte is at most 8, a payload needs a target file or a
// receive folder, no length read from the wire sizes an allocation beyond 64 KiB, and with
// receive rules set one Recv consumes at most so many wire bytes, decodes at most so many
// values and takes payloads only at the key paths the rules name (see RecvRules).
// Strings are kept whole: a zero byte inside one is part of the value, never its end.
#pragma once

#include "core/ustring.h"
#include "core/write_out_pacer.h"
#include "wire/pobject.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class Channel;
class PayloadSink;

class PStream {
public:
    // Results of Send and Recv (this class's own set, not the shared error codes).
    enum {
        ERR_OK = 0,
        ERR_SYS = -1,      // a local resource failed: a file not opened, read, truncated...
        ERR_IO = -2,       // the channel failed (whatever its own code was)
        ERR_TIMEOUT = -3,  // never produced: channel time-outs arrive as ERR_IO
        ERR_DISKFULL = -4, // a received payload could not be written: the disk is full
        ERR_STREAM = -5,   // malformed input, or a value the encoding cannot carry
        ERR_INPUT = -6,    // never produced
    };

    // The tag byte that opens each encoded value.
    static constexpr uint8_t TAG_NULL = 0x00;
    static constexpr uint8_t TAG_INTEGER = 0x01;
    static constexpr uint8_t TAG_STRING = 0x10;
    static constexpr uint8_t TAG_BINARY = 0x30;
    static constexpr uint8_t TAG_END = 0x40;
    static constexpr uint8_t TAG_ARRAY = 0x41;
    static constexpr uint8_t TAG_MAP = 0x42;
    // An integer's value bytes can hold at most 64 bits.
    static constexpr unsigned kMaxIntegerLength = 8;

    // Deepest nesting of arrays and maps, in both directions (the outermost container is 1).
    static constexpr unsigned kMaxDepth = 64;
    // Payload bytes moved per channel write or read (the channel's ring must hold one block).
    static constexpr size_t kBlockSize = 81920;
    // Most payload bytes per step into their file, taken when that many have already arrived
    // (a step never waits for more than kBlockSize): fewer, larger writes cost less per byte.
    static constexpr size_t kRecvBlockSize = 1u << 20;
    // Payload bytes per step where they go straight from their file to the socket (see
    // Channel::SendFile).
    static constexpr size_t kFileSendBlockSize = 1u << 20;
    // Longest string the 16-bit length can carry; a longer one is refused, never truncated.
    static constexpr size_t kMaxStringLength = 65535;
    // A progress line is logged each time a payload has moved this many more bytes.
    static constexpr uint64_t kProgressLogInterval = 104857600;
    // Write-out of a received payload is started each time this many more bytes reached its
    // file, so the fsync before it is placed finds little left to write.
    static constexpr uint64_t kWriteOutInterval = WriteOutPacer::kInterval;

    // What one Recv may take (0: no bound). The byte and value bounds together bound the memory a
    // decoded object can take: a null costs two bytes on the wire but a PObject and its slot in
    // a container in memory, so bytes alone let a small reply grow many times its size.
    struct RecvRules {
        // Wire bytes consumed; payload bodies count unless count_payload_bodies is false (a
        // bulk transfer, whose bodies go to files under its idle limit and abort flag).
        uint64_t bytes = 0;
        bool count_payload_bodies = true;
        // Values decoded: the outermost, and every array element and map member.
        uint64_t values = 0;
        // The key paths (map keys from the outermost; no array on the way) where a payload is
        // taken, each at most once; any other payload is ERR_STREAM before a byte of it is read
        // or a file made. None (the default): every payload that has somewhere to go.
        std::optional<std::vector<std::vector<ustring>>> payload_paths;
    };

    PStream() = default;
    PStream(const PStream&) = delete;
    PStream& operator=(const PStream&) = delete;

    // Encodes obj and flushes the channel. On failure the key path of the member being sent is
    // logged; history and counters are cleared before it returns in every case.
    [[nodiscard]] int Send(Channel& ch, const PObject& obj);
    // Decodes one value into obj, reusing what obj already holds where the kind matches: a
    // slice already in place names the file its payload goes to (offset > 0 resumes it; see
    // pstream.cpp). A failure leaves obj partly filled: treat it as invalid.
    [[nodiscard]] int Recv(Channel& ch, PObject& obj);
    // The folder for received payloads whose target slice names no file.
    void SetDefaultRecvLocation(const ustring& folder) { recv_path = folder; }
    // Where the fresh names of such payloads come from (given the folder; empty: the process's
    // random names). Tests plant names that are taken: a name that exists, as a file or a hard
    // link, is never written into; the next name is tried, up to three in all.
    // Follows every payload later Recv calls take (see PayloadSink); nullptr: none. Borrowed:
    // it must outlive its use, and is not cleared by Recv.
    void SetPayloadSink(PayloadSink* sink) { payload_sink = sink; }
    void SetRecvNameSource(std::function<ustring(const ustring& folder)> source) {
        name_source = std::move(source);
    }
    // The most wire bytes one Recv may consume, payload bytes included; 0 (the default): no
    // limit. A value that would pass it gives ERR_STREAM before its bytes are read, so a peer
    // that never ends its object costs at most this much input (and the memory it decodes to).
    void SetRecvLimit(uint64_t bytes) { rules.bytes = bytes; }
    // All the bounds and the payload paths of later Recv calls (see RecvRules).
    void SetRecvRules(RecvRules r) { rules = std::move(r); }
    const RecvRules& GetRecvRules() const { return rules; }
    // Any thread: the key path of the member in transfer ("file.file.data" while the member
    // data of the map file moves; see keyPathText), bytes moved and the payload's size.
    void GetStatus(ustring& key_path, uint64_t& sent, uint64_t& size) const;
    void GetVersion(unsigned& major, unsigned& minor, unsigned& mini) const;

private:
    // Encoding, one step per kind.
    int SendObject(Channel& ch, const PObject& obj);
    int SendNull(Channel& ch);
    int SendInteger(Channel& ch, PObject::integer_type v);
    int SendString(Channel& ch, const PObject::string_type& s);
    int SendBinary(Channel& ch, const PObject::binary_type& b);
    int SendMap(Channel& ch, const PObject::map_type& m);
    int SendArray(Channel& ch, const PObject::array_type& a);
    int WriteBytes(Channel& ch, const char* buf, size_t len);

    // Decoding: RecvObject reads a tag and hands it to RecvDispatch.
    int RecvTag(Channel& ch, uint8_t& tag);
    int RecvObject(Channel& ch, PObject& obj);
    int RecvDispatch(Channel& ch, uint8_t tag, PObject& obj);
    int RecvInteger(Channel& ch, PObject::integer_type& v);
    int RecvString(Channel& ch, PObject::string_type& s);
    int RecvBinary(Channel& ch, PObject::binary_type& b);
    int RecvMap(Channel& ch, PObject::map_type& m);
    int RecvArray(Channel& ch, PObject::array_type& a);
    // Counts n more wire bytes against the receive limit: ERR_OK, or ERR_STREAM (logged) when
    // they would pass it; the caller then reads nothing more.
    int ChargeRecv(uint64_t n);
    // Counts one more decoded value against the value bound, as ChargeRecv does bytes.
    int ChargeValue();
    // Whether the payload at the current key path may be taken (logged when not); marks its
    // path as used.
    bool PayloadAllowedHere(uint64_t length);
    // Moves `length` payload bytes from the channel into fd, whose file holds `start` bytes
    // before them; `written` counts what reached it. The sink, when given, sees those bytes.
    int RecvPayload(Channel& ch, int fd, const ustring& path, uint64_t start, uint64_t length,
                    uint64_t& written, PayloadSink* sink);

    void PushKey(ustring key);
    void PopKey();
    void UpdateStatus(uint64_t sent, uint64_t size);
    void ClearHistory();
    void DumpHistory() const;
    // k1 + "." + k1 + "." + k2 ... (the first key appears twice; see GetStatus).
    ustring GetHistory() const;
    // Debug trace helpers: the current indentation, and whether a secret key encloses the value.
    const char* Indent() const;
    bool InSecret() const;
    static int ChannelFailed(int code);

    // Guarded by status_lock.
    std::vector<ustring> history; // keys of the maps enclosing the current value, outermost first
    uint64_t total_size = 0;      // byte count of the payload in transfer, else 0
    uint64_t total_sent = 0;      // bytes of it moved so far
    mutable std::mutex status_lock;

    // Owner thread only.
    bool trace = false;       // debug trace on for the current Send/Recv
    unsigned indent = 0;      // nesting depth of the current value (debug indent and kMaxDepth)
    unsigned arrays_open = 0; // arrays enclosing the current value (key paths skip them)
    ustring recv_path;        // folder for payloads without a target file; empty refuses them
    PayloadSink* payload_sink = nullptr; // follows received payloads (borrowed), or none
    // Fresh payload names; empty: the process's random names.
    std::function<ustring(const ustring&)> name_source;
    RecvRules rules;          // bounds and payload paths of each Recv
    uint64_t recv_used = 0;   // wire bytes the current Recv consumed so far
    uint64_t values_used = 0; // values the current Recv decoded so far
    // Per rules.payload_paths entry: whether the current Recv took its payload yet.
    std::vector<bool> payload_taken;
};
