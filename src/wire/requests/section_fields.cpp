// Section fields: each row hands its value to the section function of its shape; the walkers
// stop at the first failure and log the row's text.
#include "wire/requests/section_fields.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/requests/typed_sections.h"

namespace {

// Merges several lambdas into one callable by inheriting from each and exposing all their call
// operators. std::visit then picks the branch by ordinary overload resolution, and the guide below
// lets the list of lambdas name the types.
template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

// The row's failure line, as ORV_LOG would write it from the walker's call.
void logFailure(const FieldLog& log, const FieldText& fail, const std::source_location& at,
                int rc) {
    // A row without a text stays silent here, and its error still reaches the caller through the
    // walker's return value.
    if (fail.empty()) {
        return;
    }
    // The text is printed in two pieces around its "%s" and is never used as a format itself. For
    // "TestConnection: %s" the split is 16, so the precision prints the first 16 characters, the
    // error's name follows, and text + 18 is the empty tail.
    const char* text = fail.text();
    Logger::LogMsg(Logger::L_ERR, ustring(log.tag), "[ERROR] %s(%d): %.*s%s%s\n", log.module,
                   static_cast<int>(at.line()), fail.split(), text, GetErrorString(rc),
                   text + fail.split() + 2);
}

} // namespace

FieldOut::FieldOut(Value v, uint8_t id, FieldText fail)
    : m_id(id), m_value(std::move(v)), m_fail(fail) {}

FieldOut::FieldOut(uint8_t id, uint8_t v, FieldText fail) : FieldOut(Value(v), id, fail) {}
FieldOut::FieldOut(uint8_t id, uint16_t v, FieldText fail) : FieldOut(Value(v), id, fail) {}
FieldOut::FieldOut(uint8_t id, uint32_t v, FieldText fail) : FieldOut(Value(v), id, fail) {}
FieldOut::FieldOut(uint8_t id, uint64_t v, FieldText fail) : FieldOut(Value(v), id, fail) {}
// Only the address is kept, so the string must outlive the row and must not change before the
// walk.
FieldOut::FieldOut(uint8_t id, const ustring& v, FieldText fail) : FieldOut(Value(&v), id, fail) {}
FieldOut::FieldOut(uint8_t id, FieldScrambled v, FieldText fail) : FieldOut(Value(v), id, fail) {}
FieldOut::FieldOut(uint8_t id, FieldBytes v, FieldText fail) : FieldOut(Value(v), id, fail) {}
FieldOut::FieldOut(FieldHeader h, FieldText fail) : FieldOut(Value(h), 0, fail) {}
FieldOut::FieldOut(FieldFlush f, FieldText fail) : FieldOut(Value(f), 0, fail) {}
FieldOut::FieldOut(FieldStep step, FieldText fail) : FieldOut(Value(std::move(step)), 0, fail) {}

// The variant's type picks the wire function. The last, generic branch takes the four integer
// widths; the branches with a named type win over it because a non-template match is preferred. A
// new value type without its own branch would fall into the generic one.
int FieldOut::send(Channel& ch) const {
    return std::visit(
        Overload{
            [&](const ustring* v) { return ProtoWriteSection(ch, m_id, *v); },
            [&](const FieldScrambled& v) { return ProtoWriteEncSection(ch, m_id, v.text); },
            [&](const FieldBytes& v) { return ProtoWriteSection(ch, m_id, v.data, v.len); },
            [&](const FieldHeader& h) { return ProtoWriteHeader(ch, h.pkt_len, h.command); },
            [&](const FieldFlush&) { return ch.FlushWrite(0); },
            [&](const FieldStep& step) { return step(ch); },
            [&](auto v) { return ProtoWriteSection(ch, m_id, v); },
        },
        m_value);
}

FieldIn::FieldIn(Value v, uint8_t id, FieldText fail) : m_id(id), m_value(v), m_fail(fail) {}

FieldIn::FieldIn(uint8_t id, uint8_t& v, FieldText fail) : FieldIn(Value(&v), id, fail) {}
FieldIn::FieldIn(uint8_t id, uint16_t& v, FieldText fail) : FieldIn(Value(&v), id, fail) {}
FieldIn::FieldIn(uint8_t id, uint32_t& v, FieldText fail) : FieldIn(Value(&v), id, fail) {}
FieldIn::FieldIn(uint8_t id, uint64_t& v, FieldText fail) : FieldIn(Value(&v), id, fail) {}
FieldIn::FieldIn(uint8_t id, ustring& v, FieldText fail) : FieldIn(Value(&v), id, fail) {}
FieldIn::FieldIn(uint8_t id, FieldBuffer v, FieldText fail) : FieldIn(Value(v), id, fail) {}

// Integers and strings share the pointer branch, where the pointed-to type picks the
// ProtoReadSection overload. A buffer needs its own branch because it also passes its capacity and
// the reference that takes the received length.
int FieldIn::receive(Channel& ch) const {
    return std::visit(
        Overload{
            [&](const FieldBuffer& b) { return ProtoReadSection(ch, m_id, b.data, b.max, b.len); },
            [&](auto* v) { return ProtoReadSection(ch, m_id, *v); },
        },
        m_value);
}

int WriteFields(Channel& ch, const FieldLog& log, std::span<const FieldOut> rows,
                std::source_location at) {
    // Rows sent before a failing one are not taken back, so after an error the peer may hold part
    // of a message.
    for (const FieldOut& row : rows) {
        const int rc = row.send(ch);
        if (rc < 0) {
            logFailure(log, row.fail(), at, rc);
            return rc;
        }
    }
    return ERR_OK;
}

int ReadFields(Channel& ch, const FieldLog& log, std::span<const FieldIn> rows,
               std::source_location at) {
    int taken = 0;
    for (const FieldIn& row : rows) {
        const int rc = row.receive(ch);
        if (rc < 0) {
            logFailure(log, row.fail(), at, rc);
            return rc;
        }
        // The sum lets a caller work out a section's size: with a single row, the total is that
        // row's own count. ProtoReadEvents measures a path this way.
        taken += rc;
    }
    return taken;
}
