// ControlRequestScanner: tells when the bytes of one control request form a whole encoded
// object and picks out its top-level "ipc_token", without building the object or logging; and
// decodeControlRequest, which builds the object from a whole frame once its token passed.
// A scanner belongs to one pending control connection and lives as long as it; plain value.
// Not thread-safe: the daemon's main thread alone uses it.
//
// Why a scanner beside the stream decoder: the decoder logs what it reads (its debug trace, the
// key path of a failure), and nothing a peer sent may reach the log before its token has been
// checked. The scanner walks only the framing (tags and lengths, the bounds the decoder keeps),
// so a frame it calls whole is one the decoder takes, and the decoder then sees only requests
// whose token matched. encodeControlRequest is the sending side: the bytes of one object, for a
// sender that writes several at once.
#pragma once

#include "wire/pobject.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ControlRequestScanner {
public:
    enum class Result {
        NEED_MORE, // the object is not whole yet
        WHOLE,     // one whole object: frameLength() bytes
        MALFORMED, // no control request can begin so: unknown tag, a payload, a non-text key,
                   // an end marker out of place, an integer longer than 8 bytes, nesting
                   // deeper than the decoder takes
        TOO_LARGE, // more bytes or more values than the limits allow, and still not whole
    };
    // What the top-level map holds under "ipc_token".
    enum class Token {
        ABSENT,   // no such key, or the object is no map
        TEXT,     // once, as text: tokenText()
        NOT_TEXT, // once, as something else
        REPEATED, // more than once: refused whatever the values are
    };

    // A request may take at most max_bytes on the wire and hold at most max_values values (the
    // outermost, every array element, every map member): bytes alone would let an array of
    // nulls, two bytes each, decode to many times its size.
    ControlRequestScanner(size_t max_bytes, size_t max_values)
        : m_max_bytes(max_bytes), m_max_values(max_values) {}

    // Scans what was added to bytes since the last call; bytes holds everything received on the
    // connection so far (only ever appended to). Once it is not NEED_MORE it stays so.
    [[nodiscard]] Result scan(std::string_view bytes);
    size_t frameLength() const { return m_frame_length; }
    Token token() const { return m_token; }
    // The token's bytes inside bytes (valid while token() is TEXT), whole: a zero byte in it
    // stays.
    std::string_view tokenText(std::string_view bytes) const {
        return bytes.substr(m_token_offset, m_token_length);
    }

private:
    struct Level {
        bool is_map;
        bool expect_key; // maps only: the next item is a key (or the end marker)
    };
    Result finishValue();
    // Counts one more value; false once past the limit.
    bool chargeValue() { return ++m_values <= m_max_values; }

    size_t m_max_bytes;  // immutable after construction
    size_t m_max_values; // immutable after construction
    size_t m_values = 0;
    size_t m_pos = 0;          // where the next item begins
    std::vector<Level> m_open; // open containers, outermost first
    bool m_next_is_token = false;
    Token m_token = Token::ABSENT;
    size_t m_token_offset = 0;
    size_t m_token_length = 0;
    size_t m_frame_length = 0;
    Result m_result = Result::NEED_MORE;
};

// Decodes one whole frame (as the scanner found it, so within its limits) into out, reading at
// most frame.size() bytes. True on success; a failure is logged by the decoder (call it only
// after the token passed).
[[nodiscard]] bool decodeControlRequest(std::string_view frame, PObject& out);
// Appends msg's encoding (what PStream sends on a channel) to out, so that several objects can
// leave in one write. False when msg cannot be encoded (out is then as it was; the stream logs
// why).
[[nodiscard]] bool encodeControlRequest(const PObject& msg, std::string& out);
