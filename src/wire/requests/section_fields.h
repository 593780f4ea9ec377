// Section fields: a section-form message as a table of its steps, one row each (the packet
// header, a section with its id and value, the flush), walked by one writer or one reader.
// Rows point at the caller's values and live only for the call that walks them.
// Thread-safe as far as the channel is: one thread uses a channel at a time.
//
// A message is an array of rows where it is written, each with the text of its own failure:
//   const FieldOut rows[] = {
//       {FieldHeader{SCMD_AUTH}, "WriteAuthRequest: Failed to send header. %s"},
//       {SPROTO_ID_USER, username, "WriteAuthRequest: Failed to send username. %s"},
//       {FieldFlush{}, "WriteAuthRequest: Failed to send data. %s"},
//   };
//   return WriteFields(ch, kClientFieldLog, rows);
// The value's C++ type picks the section's width (uint8_t..uint64_t, a string, data), and the
// section table refuses an id of another shape as the section functions always do. The first
// failing row ends the walk: "[ERROR] <module>(<line>): <text>" is logged under the owner's
// component with the error's name in place of the text's "%s" and a line end after it (the line
// number is the source line of the walker's call), and the row's error is returned. A row
// without a text adds no line of its own; the section functions under every row log as they always
// do.
#pragma once

#include "core/ustring.h"

#include <cstdint>
#include <functional>
#include <source_location>
#include <span>
#include <variant>

class Channel;

// Who logs a failed row: the component tag and the module word of the line.
struct FieldLog {
    const char* tag;
    const char* module;
};
inline constexpr FieldLog kCommonFieldLog{"proto_common_debug", "proto-common"};
inline constexpr FieldLog kClientFieldLog{"proto_client_debug", "proto-client"};

// A row's failure text: one "%s" where the error's name goes and no other conversion, which is
// checked when the row is compiled (a text that breaks the rule does not build).
class FieldText {
public:
    // No line of the row's own.
    constexpr FieldText() = default;
    consteval FieldText(const char* text) : m_text(text), m_split(splitOf(text)) {}

    constexpr bool empty() const { return m_text == nullptr; }
    // The text, and where its "%s" begins.
    constexpr const char* text() const { return m_text; }
    constexpr int split() const { return m_split; }

private:
    static consteval int splitOf(const char* text) {
        int split = -1;
        for (int i = 0; text[i] != '\0'; ++i) {
            if (text[i] != '%') {
                continue;
            }
            if (text[i + 1] != 's' || split >= 0) {
                throw "a field's failure text holds one %s and no other conversion";
            }
            split = i;
        }
        if (split < 0) {
            throw "a field's failure text names the error with one %s";
        }
        return split;
    }

    const char* m_text = nullptr;
    int m_split = 0;
};

// Steps that are not sections, and the value shapes that need more than a type.
struct FieldHeader {
    uint8_t command;
    uint16_t pkt_len = 0;
};
struct FieldFlush {};
// A string sent scrambled (SyncPassEnc): a password. Like every string row it points at the
// caller's string, so a temporary (gone before the walk) is refused.
struct FieldScrambled {
    explicit FieldScrambled(const ustring& t) : text(t) {}
    FieldScrambled(const ustring&&) = delete;
    const ustring& text;
};
// Data sent as it is: at most kSectionDataMax bytes.
struct FieldBytes {
    const char* data;
    uint32_t len;
};
// Data received into the caller's buffer of max bytes; len is set to the count received.
struct FieldBuffer {
    char* data;
    uint32_t max;
    uint32_t& len;
};
// Any other step of the exchange: a whole message of its own, or the reading of a reply's head.
using FieldStep = std::function<int(Channel&)>;

// One row of a message that is sent.
class FieldOut {
public:
    FieldOut(uint8_t id, uint8_t v, FieldText fail = {});
    FieldOut(uint8_t id, uint16_t v, FieldText fail = {});
    FieldOut(uint8_t id, uint32_t v, FieldText fail = {});
    FieldOut(uint8_t id, uint64_t v, FieldText fail = {});
    FieldOut(uint8_t id, const ustring& v, FieldText fail = {});
    FieldOut(uint8_t id, const ustring&& v, FieldText fail = {}) = delete;
    FieldOut(uint8_t id, FieldScrambled v, FieldText fail = {});
    FieldOut(uint8_t id, FieldBytes v, FieldText fail = {});
    FieldOut(FieldHeader h, FieldText fail = {});
    FieldOut(FieldFlush f, FieldText fail = {});
    FieldOut(FieldStep step, FieldText fail = {});

    // Sends the row: 0 or its error (not yet logged).
    int send(Channel& ch) const;
    const FieldText& fail() const { return m_fail; }

private:
    using Value = std::variant<uint8_t, uint16_t, uint32_t, uint64_t, const ustring*,
                               FieldScrambled, FieldBytes, FieldHeader, FieldFlush, FieldStep>;

    FieldOut(Value v, uint8_t id, FieldText fail);

    uint8_t m_id; // the section id; unused by the steps that are no section
    Value m_value;
    FieldText m_fail;
};

// One row of a message that is received: the value is set only when its section arrived whole.
class FieldIn {
public:
    FieldIn(uint8_t id, uint8_t& v, FieldText fail = {});
    FieldIn(uint8_t id, uint16_t& v, FieldText fail = {});
    FieldIn(uint8_t id, uint32_t& v, FieldText fail = {});
    FieldIn(uint8_t id, uint64_t& v, FieldText fail = {});
    FieldIn(uint8_t id, ustring& v, FieldText fail = {});
    FieldIn(uint8_t id, FieldBuffer v, FieldText fail = {});

    // Receives the row: the bytes its section took, or its error (not yet logged).
    int receive(Channel& ch) const;
    const FieldText& fail() const { return m_fail; }

private:
    using Value = std::variant<uint8_t*, uint16_t*, uint32_t*, uint64_t*, ustring*, FieldBuffer>;

    FieldIn(Value v, uint8_t id, FieldText fail);

    uint8_t m_id;
    Value m_value;
    FieldText m_fail;
};

// Sends the rows in order: 0, or the first failing row's error (logged).
[[nodiscard]] int WriteFields(Channel& ch, const FieldLog& log, std::span<const FieldOut> rows,
                              std::source_location at = std::source_location::current());
// Receives the rows in order: the bytes all their sections took, or the first failing row's
// error (logged); the rows before it keep what they received.
[[nodiscard]] int ReadFields(Channel& ch, const FieldLog& log, std::span<const FieldIn> rows,
                             std::source_location at = std::source_location::current());
