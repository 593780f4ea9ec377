// Typed sections: the attribute table, the section readers and writers and the compound blocks.
//
// A reader checks the id's table record first (a width mismatch reads nothing), then consumes
// the id byte and compares it, then reads the value. A writer checks the record, then writes
// the id byte and the value into the channel's write buffer; it never flushes.
#include "wire/requests/typed_sections.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "core/sync_pass.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/requests/section_fields.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// No call below passes an argument for the %d in "proto-common(%d)", so ORV_LOG has to supply it.
// A new message must keep that %d as its first conversion or the remaining arguments shift by one.
const ustring kTag("proto_common_debug");

// The third value is the number of bytes a section takes besides its value: here the id byte
// alone. The width is the exact size of the value, which attrOfShape compares with the size of the
// caller's integer.
#define FIXED(id, width)                                                                           \
    { id, false, 1, width, #id }
// Overhead 3 is the id byte plus the two-byte length that ProtoWriteVarData puts before the data.
// The width stays 0 because the length travels with each section.
#define VARDATA(id)                                                                                \
    { id, true, 3, 0, #id }

// Indexed by id; row 0 is a placeholder that ProtoGetSecAttr never hands out.
constexpr SYNC_SECTION_ATTR kAttrs[kSectionIdMax + 1] = {
    {0, false, 0, 0, "SPROTO_ID_NONE"},
    FIXED(SPROTO_ID_RES, 1),
    FIXED(SPROTO_ID_TYPE, 1),
    VARDATA(SPROTO_ID_USER),
    VARDATA(SPROTO_ID_PASSWD),
    VARDATA(SPROTO_ID_CLIENT),
    VARDATA(SPROTO_ID_SESSION),
    VARDATA(SPROTO_ID_PATH),
    FIXED(SPROTO_ID_NOTIFY, 1),
    FIXED(SPROTO_ID_SID, 8),
    VARDATA(SPROTO_ID_PREFIX),
    FIXED(SPROTO_ID_EVT_COUNT, 8),
    FIXED(SPROTO_ID_SEQID, 4),
    FIXED(SPROTO_ID_EVTID, 8),
    FIXED(SPROTO_ID_FILETYPE, 1),
    FIXED(SPROTO_ID_FILESTATUS, 1),
    VARDATA(SPROTO_ID_FILEHASH),
    FIXED(SPROTO_ID_FILETIME, 4),
    FIXED(SPROTO_ID_FILESIZE, 8),
    VARDATA(SPROTO_ID_FILEUPDATER),
    FIXED(SPROTO_ID_FILEOP, 1),
    FIXED(SPROTO_ID_DELTALEN, 8),
    VARDATA(SPROTO_ID_DELTADATA),
    FIXED(SPROTO_ID_DELTACOUNT, 4),
    FIXED(SPROTO_ID_DELTAID, 4),
    FIXED(SPROTO_ID_DELTATYPE, 1),
    FIXED(SPROTO_ID_USRENABLE, 1),
    VARDATA(SPROTO_ID_SERIAL_NUMBER),
    FIXED(SPROTO_ID_PROTO_VERSION, 1),
    VARDATA(SPROTO_ID_SERVER_ID),
    FIXED(SPROTO_ID_ALIVE, 4),
    FIXED(SPROTO_ID_DATA_BLOCK, 4),
    FIXED(SPROTO_ID_SYNC_BLOCK, 4),
    VARDATA(SPROTO_ID_MACHASH),
    FIXED(SPROTO_ID_MACSIZE, 8),
    FIXED(SPROTO_ID_AUTH_TYPE, 1),
    FIXED(SPROTO_ID_VIEW_ID, 8),
    VARDATA(SPROTO_ID_VIEW_NAME),
    FIXED(SPROTO_ID_VIEW_COUNT, 4),
    FIXED(SPROTO_ID_META_BLOCK, 4),
    VARDATA(SPROTO_ID_FILTER_VERSION),
    VARDATA(SPROTO_ID_PROTO_VERSION_2),
    FIXED(SPROTO_ID_KEEP_ALIVE_OPTION, 4),
    FIXED(SPROTO_ID_KEEP_ALIVE_CONTROL, 4),
    FIXED(SPROTO_ID_ACK_OPTION, 4),
    FIXED(SPROTO_ID_SSL_OPTION, 4),
    FIXED(SPROTO_ID_SSL_RESPONSE_OPTION, 4),
    FIXED(SPROTO_ID_PKG_MAJOR_VERSION, 2),
    FIXED(SPROTO_ID_PKG_MINOR_VERSION, 2),
    FIXED(SPROTO_ID_PKG_BUILDNUM, 4),
    FIXED(SPROTO_ID_FOLDER_COUNT, 4),
    VARDATA(SPROTO_ID_JOB_TOKEN),
    FIXED(SPROTO_ID_FILE_OFFSET, 8),
    VARDATA(SPROTO_ID_PATCH_TOKEN),
};

#undef FIXED
#undef VARDATA

// The record when the id exists and has the shape the caller expects (width 0: variable data).
const SYNC_SECTION_ATTR* attrOfShape(uint8_t sec, uint16_t width) {
    // Ids 0 and above kSectionIdMax come back null here, so an unknown id is refused before
    // anything moves on the channel.
    const SYNC_SECTION_ATTR* attr = ProtoGetSecAttr(sec);
    if (attr == nullptr) {
        return nullptr;
    }
    // Width 0 asks for variable data and needs hasLen; another width needs a fixed section of
    // exactly that size. SPROTO_ID_SID has width 8, so a uint64_t passes, while a uint32_t (4) and
    // a string (0) are both refused.
    if (width == 0 ? !attr->hasLen : (attr->hasLen || attr->len != width)) {
        return nullptr;
    }
    return attr;
}

// The id byte of a section: consumed, then compared with the expected one.
int readSectionId(Channel& ch, uint8_t sec) {
    uint8_t id = 0;
    int rc = ch.ReadByte(&id);
    if (rc < 0) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] proto-common(%d): ReadSection: Failed to read section\n");
        return rc;
    }
    // The id byte is already consumed when the comparison fails, and the section's value is still
    // waiting in the channel. A caller therefore cannot try another id at the same position; the
    // exchange is out of step from here.
    if (id != sec) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): Expect section id #%d but get section #%d\n", int{sec},
                int{id});
        return ERR_PROTO;
    }
    return ERR_OK;
}

// The record for a reader or a writer of the given width, or null with the refusal logged in
// the reader's or the writer's words.
const SYNC_SECTION_ATTR* readerAttr(uint8_t sec, uint16_t width) {
    const SYNC_SECTION_ATTR* attr = attrOfShape(sec, width);
    if (attr == nullptr) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] proto-common(%d): ReadSection: bad attribute [sec = %d]\n", int{sec});
    }
    return attr;
}
const SYNC_SECTION_ATTR* writerAttr(uint8_t sec, uint16_t width) {
    const SYNC_SECTION_ATTR* attr = attrOfShape(sec, width);
    if (attr == nullptr) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] proto-common(%d): WriteSection: bad attribute [section = %d]\n", int{sec});
    }
    return attr;
}

// A section whose shape was checked: the id byte is consumed and compared, then read() takes
// the value. read's result, or the first error (logged).
template <typename Read> int readIdThen(Channel& ch, uint8_t sec, Read read) {
    int rc = readSectionId(ch, sec);
    if (rc < 0) {
        return rc;
    }
    // A non-negative result is passed up unchanged, because the variable-data readers return their
    // byte count through here.
    rc = read();
    if (rc < 0) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] proto-common(%d): ReadSection: Failed to read section data\n");
    }
    return rc;
}

// A section whose shape was checked: the id byte, then write() puts the value. 0 or the first
// error (logged).
template <typename Write> int writeIdThen(Channel& ch, uint8_t sec, Write write) {
    // The id goes into the buffer before the value, so a write that fails later leaves a lone id
    // behind. That is why the callers check sizes before they come here.
    int rc = ch.WriteByte(sec);
    if (rc < 0) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] proto-common(%d): WriteSection: Failed to write section (%d)\n", int{sec});
        return rc;
    }
    rc = write();
    if (rc < 0) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] proto-common(%d): WriteSection: Failed to write section data\n");
        return rc;
    }
    // Whatever non-negative number write() gave is turned into 0, so the section writers report
    // success in one way, unlike the readers, which report sizes.
    return ERR_OK;
}

// One overload per wire width lets readFixed pick the channel call from its type parameter. The
// reference must match exactly, so a type without an overload fails to compile instead of being
// read at the wrong width.
int readValue(Channel& ch, uint8_t& v) {
    return ch.ReadByte(&v);
}
int readValue(Channel& ch, uint16_t& v) {
    return ch.ReadInt16(&v);
}
int readValue(Channel& ch, uint32_t& v) {
    return ch.ReadInt32(&v);
}
int readValue(Channel& ch, uint64_t& v) {
    return ch.ReadInt64(&v);
}
// Counterpart of readValue: the argument's type alone decides how many bytes are written, so
// callers must hold the value in the type the section's table row asks for.
int writeValue(Channel& ch, uint8_t v) {
    return ch.WriteByte(v);
}
int writeValue(Channel& ch, uint16_t v) {
    return ch.WriteInt16(v);
}
int writeValue(Channel& ch, uint32_t v) {
    return ch.WriteInt32(v);
}
int writeValue(Channel& ch, uint64_t v) {
    return ch.WriteInt64(v);
}

// The general template is declared without a body, so using readFixed or writeFixed with a new
// type needs a specialization here as well, or the program does not link.
template <typename T> const char* typeName();
template <> const char* typeName<uint8_t>() {
    return "uint8_t";
}
template <> const char* typeName<uint16_t>() {
    return "uint16_t";
}
template <> const char* typeName<uint32_t>() {
    return "uint32_t";
}
template <> const char* typeName<uint64_t>() {
    return "uint64_t";
}

// The line of a fixed-width section that moved; op is "ReadSection" or "WriteSection".
template <typename T>
void logFixed(const char* op, const SYNC_SECTION_ATTR& attr, uint8_t sec, T value) {
    // The mask replaces the value but keeps the section name and type, so a log still shows the
    // order of sections. In the other branch the cast lets one %llu format serve all four widths.
    if (ProtoIsSecretSection(sec)) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] proto-common(%d): %s: %s, %s, ***\n", op, attr.name,
                typeName<T>());
    } else {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] proto-common(%d): %s: %s, %s, %llu\n", op,
                attr.name, typeName<T>(), static_cast<unsigned long long>(value));
    }
}

// Shared body of the four integer readers. sizeof(T) is the width that the table must confirm, so
// the type of the caller's variable is part of the protocol.
template <typename T> int readFixed(Channel& ch, uint8_t sec, T& data) {
    const SYNC_SECTION_ATTR* attr = readerAttr(sec, sizeof(T));
    if (attr == nullptr) {
        return ERR_PROTO;
    }
    // The value is read into a local and copied to data after success, so a failed read leaves the
    // caller's variable as it was.
    T value = 0;
    const int rc = readIdThen(ch, sec, [&] { return readValue(ch, value); });
    if (rc < 0) {
        return rc;
    }
    data = value;
    logFixed("ReadSection", *attr, sec, value);
    // The bytes taken from the wire, id included: 2 for a uint8_t section, 5 for a uint32_t and 9
    // for a uint64_t.
    return static_cast<int>(1 + sizeof(T));
}

// Shared body of the four integer writers. A width the table does not confirm gives ERR_PROTO with
// nothing put into the buffer.
template <typename T> int writeFixed(Channel& ch, uint8_t sec, T data) {
    const SYNC_SECTION_ATTR* attr = writerAttr(sec, sizeof(T));
    if (attr == nullptr) {
        return ERR_PROTO;
    }
    const int rc = writeIdThen(ch, sec, [&] { return writeValue(ch, data); });
    if (rc < 0) {
        return rc;
    }
    logFixed("WriteSection", *attr, sec, data);
    return ERR_OK;
}

// Reads variable data of at most kSectionStringMax bytes into buf (kSectionStringMax + 1 bytes
// long); the count received. Logs as the string readers do.
int readStringBytes(Channel& ch, char* buf) {
    int n = ProtoReadVarData(ch, buf, kSectionStringMax);
    if (n < 0) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] proto-common(%d): ReadVarData: %s\n",
                GetErrorString(n));
        return n;
    }
    // n is at most kSectionStringMax, so the terminator lands at the latest in the extra last byte
    // of buf. A buffer without that extra byte would be overrun by a string of full length.
    buf[static_cast<size_t>(n)] = '\0';
    return n;
}

// The text of n received bytes: up to the first zero byte, or all of them.
std::string textOf(const char* bytes, int n) {
    // strnlen stops at n, so the scan stays within the received bytes. Five bytes 'a', 'b', 0,
    // 'c', 'd' give "ab", while the string readers still return the received count of 5.
    return std::string(bytes, ::strnlen(bytes, static_cast<size_t>(n)));
}

// Sends a version as decimal text in one variable-data section: 3, 0 and 12 become "3.0.12", a
// length of 6 and six bytes without a terminator. what names the calling function in the log
// lines.
int writeVersionText(Channel& ch, uint8_t sec, uint32_t major, uint32_t minor, uint32_t build,
                     const char* what) {
    char text[kSectionVersionTextMax + 1];
    int len = std::snprintf(text, sizeof(text), "%u.%u.%u", major, minor, build);
    if (len < 0) {
        // errno is saved at once, since the logging calls that follow may change it.
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-common(%d): %s: snprintf: %s (%d).\n", what,
                std::strerror(err), err);
        return ERR_SYS;
    }
    // Three 32-bit numbers and two dots always fit; the bound is only belt and braces.
    if (len > static_cast<int>(kSectionVersionTextMax)) {
        // snprintf returns the length the full text would have had, not what it stored. Without
        // the clamp a cut text would make the write below read past the end of the array.
        len = static_cast<int>(kSectionVersionTextMax);
    }
    int rc = ProtoWriteSection(ch, sec, text, static_cast<uint32_t>(len));
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-common(%d): %s: fail to send version. %s.\n",
                what, GetErrorString(rc));
        return rc;
    }
    return ERR_OK;
}

// Reverse of writeVersionText. major, minor and build are set together after all three numbers
// were parsed, so a failure leaves the caller's version untouched.
int readVersionText(Channel& ch, uint8_t sec, uint32_t& major, uint32_t& minor, uint32_t& build,
                    const char* what) {
    char text[kSectionVersionTextMax + 1];
    uint32_t len = 0;
    // The limit is one less than the array's size, because this form of ProtoReadSection adds no
    // terminator and sscanf needs one; the byte left over takes it below.
    int rc = ProtoReadSection(ch, sec, text, kSectionVersionTextMax, len);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-common(%d): %s: fail to recv version. %s.\n",
                what, GetErrorString(rc));
        return rc;
    }
    text[len] = '\0';
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    // sscanf need not set errno when the text merely does not match. Clearing it first keeps an
    // older, unrelated error out of the log line.
    errno = 0;
    // The result is the number of values converted. "7.1" converts two and gives ERR_PROTO;
    // "7.1.4" converts three. Text after the third number is not looked at.
    if (std::sscanf(text, "%u.%u.%u", &a, &b, &c) != 3) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-common(%d): %s: sscanf: %s (%d).\n", what,
                std::strerror(err), err);
        return ERR_PROTO;
    }
    major = a;
    minor = b;
    build = c;
    return ERR_OK;
}

} // namespace

// The pointer leads into a constant table that lives as long as the program, so callers may keep
// it and must not free it. Null is the answer for an id without a record.
const SYNC_SECTION_ATTR* ProtoGetSecAttr(uint8_t sec) {
    if (sec == 0 || sec > kSectionIdMax) {
        return nullptr;
    }
    // The row is chosen by position and its stored id is not compared, so rows must stay in id
    // order without gaps. A row left out at the end would be zero-filled, and attrOfShape would
    // refuse it for every width.
    return &kAttrs[sec];
}

// Decides what the logs show and has no effect on the bytes sent. An id added to the table whose
// value must stay out of the logs has to be added here too, since other values are logged in
// clear.
bool ProtoIsSecretSection(uint8_t sec) {
    return sec == SPROTO_ID_PASSWD || sec == SPROTO_ID_SESSION || sec == SPROTO_ID_JOB_TOKEN ||
           sec == SPROTO_ID_PATCH_TOKEN;
}

// ---------------------------------------------------------------------------------------------
// Length-prefixed data and strings

int ProtoWriteVarData(Channel& ch, const char* buf, int len) {
    // A null buf is refused even with len 0. Empty data needs a valid pointer, which
    // std::string::data() gives for an empty string.
    if (buf == nullptr || len < 0 || len > kSectionDataMax) {
        return ERR_INVAL;
    }
    // The length travels in 16 bits, so kSectionDataMax must stay within 65535 or this cast would
    // cut it. "abc" goes out as the length 3 and three bytes, five in all.
    int rc = ch.WriteInt16(static_cast<uint16_t>(len));
    if (rc < 0) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] proto-common(%d): WriteVarData: Failed to write length indicator\n");
        return rc;
    }
    // Empty data is the two length bytes alone; no write of zero bytes is asked of the channel.
    if (len > 0) {
        rc = ch.Write(buf, static_cast<size_t>(len));
        if (rc < 0) {
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] proto-common(%d): WriteVarData: Failed to write data\n");
            return rc;
        }
    }
    return ERR_OK;
}

// Returns the length announced by the sender and adds no terminator. The data may fill buf
// completely, so a caller that wants a C string passes a max one below its buffer size.
int ProtoReadVarData(Channel& ch, char* buf, uint32_t max) {
    if (buf == nullptr || max == 0) {
        return ERR_INVAL;
    }
    uint16_t len = 0;
    int rc = ch.ReadInt16(&len);
    if (rc < 0) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] proto-common(%d): ReadVarData: %s\n",
                GetErrorString(rc));
        return rc;
    }
    // Checked before any data is read, since the length comes from the other side and buf holds no
    // more than max bytes. With max 16 and an announced 20, the two length bytes are consumed, the
    // 20 stay unread and the result is ERR_PROTO.
    if (len > max) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): Expect only %d bytes but %d bytes coming in\n",
                static_cast<int>(max), int{len});
        return ERR_PROTO;
    }
    // got serves the log line about a short read; the returned count is the announced length.
    size_t got = 0;
    rc = ch.Read(buf, len, got);
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] proto-common(%d): ReadVarData: %s\n",
                GetErrorString(rc));
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] proto-common(%d): Expected %d bytes but read only %d bytes\n", int{len},
                static_cast<int>(got));
        return rc;
    }
    return int{len};
}

int ProtoWriteString(Channel& ch, const std::string& str) {
    // The size is compared as size_t before it is narrowed to int. A huge string could otherwise
    // turn into a small or negative length and slip past the check in ProtoWriteVarData.
    if (str.size() > static_cast<size_t>(kSectionDataMax)) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] proto-common(%d): WriteString: %s\n",
                GetErrorString(ERR_INVAL));
        return ERR_INVAL;
    }
    int rc = ProtoWriteVarData(ch, str.data(), static_cast<int>(str.size()));
    if (rc < 0) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] proto-common(%d): WriteString: %s\n",
                GetErrorString(rc));
    }
    return rc;
}

int ProtoWriteString(Channel& ch, const ustring& str) {
    return ProtoWriteString(ch, str.str());
}

// Accepts at most kSectionStringMax bytes, which fit a buffer on the stack; a longer string is
// ERR_PROTO. On failure str keeps its value. The result is the received count, which exceeds
// str.size() when the data holds a zero byte.
int ProtoReadString(Channel& ch, std::string& str) {
    char buf[kSectionStringMax + 1];
    int n = readStringBytes(ch, buf);
    if (n < 0) {
        return n;
    }
    str = textOf(buf, n);
    return n;
}

int ProtoReadString(Channel& ch, ustring& str) {
    // The text goes through a local so that str changes on success alone.
    std::string s;
    int n = ProtoReadString(ch, s);
    if (n >= 0) {
        str = s;
    }
    return n;
}

// The size limit applies to the scrambled bytes, as these are what ProtoWriteString receives.
int ProtoWriteEncString(Channel& ch, const std::string& str) {
    std::string scrambled;
    SyncPassEnc(str, scrambled);
    return ProtoWriteString(ch, scrambled);
}

int ProtoWriteEncString(Channel& ch, const ustring& str) {
    return ProtoWriteEncString(ch, str.str());
}

int ProtoReadDecString(Channel& ch, std::string& str) {
    std::string scrambled;
    // The scrambled text is read as a string, so it ends at its first zero byte before it is
    // unscrambled.
    int n = ProtoReadString(ch, scrambled);
    if (n < 0) {
        return n;
    }
    std::string plain;
    SyncPassDec(scrambled, plain);
    str = plain;
    // This counts the unscrambled text, not the bytes taken from the wire, and ProtoReadDecSection
    // builds its own result on it.
    return static_cast<int>(str.size());
}

int ProtoReadDecString(Channel& ch, ustring& str) {
    std::string s;
    int n = ProtoReadDecString(ch, s);
    if (n >= 0) {
        str = s;
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// Sections

int ProtoReadSection(Channel& ch, uint8_t sec, uint8_t& data) {
    // The four integer overloads differ in the type of data alone, and that type selects the width
    // checked against the table. Reading SPROTO_ID_FILETIME, four bytes wide, into a uint64_t
    // gives ERR_PROTO and leaves the channel where it was.
    return readFixed(ch, sec, data);
}
int ProtoReadSection(Channel& ch, uint8_t sec, uint16_t& data) {
    return readFixed(ch, sec, data);
}
int ProtoReadSection(Channel& ch, uint8_t sec, uint32_t& data) {
    return readFixed(ch, sec, data);
}
int ProtoReadSection(Channel& ch, uint8_t sec, uint64_t& data) {
    return readFixed(ch, sec, data);
}

// Reads raw bytes and keeps zero bytes, unlike the ustring form. buf gets no terminator, and len
// is set on success alone. A null buf or a max of 0 is refused by ProtoReadVarData, by which time
// the id has been consumed.
int ProtoReadSection(Channel& ch, uint8_t sec, char* buf, uint32_t max, uint32_t& len) {
    const SYNC_SECTION_ATTR* attr = readerAttr(sec, 0);
    if (attr == nullptr) {
        return ERR_PROTO;
    }
    const int n = readIdThen(ch, sec, [&] { return ProtoReadVarData(ch, buf, max); });
    if (n < 0) {
        return n;
    }
    len = static_cast<uint32_t>(n);
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] proto-common(%d): ReadSection: %s, variable-length data, data length = %d\n",
            attr->name, n);
    // The data plus the id byte and the two length bytes: 10 bytes of data give 13.
    return n + 3;
}

int ProtoReadSection(Channel& ch, uint8_t sec, ustring& str) {
    const SYNC_SECTION_ATTR* attr = readerAttr(sec, 0);
    if (attr == nullptr) {
        return ERR_PROTO;
    }
    char buf[kSectionStringMax + 1];
    // readStringBytes is used instead of ProtoReadString to keep both the raw bytes and their
    // count here; the count feeds the result, and textOf cuts the text at a zero byte.
    const int n = readIdThen(ch, sec, [&] { return readStringBytes(ch, buf); });
    if (n < 0) {
        return n;
    }
    str = textOf(buf, n);
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] proto-common(%d): ReadSection: %s, string, %s\n",
            attr->name, ProtoIsSecretSection(sec) ? "***" : str.c_str());
    return n + 3;
}

int ProtoReadDecSection(Channel& ch, uint8_t sec, ustring& str) {
    const SYNC_SECTION_ATTR* attr = readerAttr(sec, 0);
    if (attr == nullptr) {
        return ERR_PROTO;
    }
    std::string plain;
    // The lambda fills plain rather than str, so a failed read leaves the caller's string alone.
    const int n = readIdThen(ch, sec, [&] { return ProtoReadDecString(ch, plain); });
    if (n < 0) {
        return n;
    }
    str = plain;
    // A scrambled value is a secret whatever its id: its key is built into every program.
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] proto-common(%d): ReadSection: %s, string, ***\n",
            attr->name);
    return n + 3;
}

int ProtoWriteSection(Channel& ch, uint8_t sec, uint8_t data) {
    // As with the readers, the argument's type selects the width. A bare literal is an int and
    // matches none of these overloads exactly, so callers spell the type out, as in uint32_t{0}.
    return writeFixed(ch, sec, data);
}
int ProtoWriteSection(Channel& ch, uint8_t sec, uint16_t data) {
    return writeFixed(ch, sec, data);
}
int ProtoWriteSection(Channel& ch, uint8_t sec, uint32_t data) {
    return writeFixed(ch, sec, data);
}
int ProtoWriteSection(Channel& ch, uint8_t sec, uint64_t data) {
    return writeFixed(ch, sec, data);
}

int ProtoWriteSection(Channel& ch, uint8_t sec, const char* buf, uint32_t buf_size) {
    const SYNC_SECTION_ATTR* attr = writerAttr(sec, 0);
    if (attr == nullptr) {
        return ERR_PROTO;
    }
    // ProtoWriteVarData makes the same checks, but by then the id byte would be in the buffer.
    // Refusing here leaves the buffer as it was.
    if (buf == nullptr || buf_size > static_cast<uint32_t>(kSectionDataMax)) {
        return ERR_INVAL;
    }
    const int rc = writeIdThen(
        ch, sec, [&] { return ProtoWriteVarData(ch, buf, static_cast<int>(buf_size)); });
    if (rc < 0) {
        return rc;
    }
    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] proto-common(%d): WriteSection: %s, variable-length data, len = %d\n",
            attr->name, static_cast<int>(buf_size));
    return ERR_OK;
}

namespace {

// The string writers share everything but the bytes sent and what the log shows.
int writeStringSection(Channel& ch, uint8_t sec, const std::string& bytes, const char* shown) {
    const SYNC_SECTION_ATTR* attr = writerAttr(sec, 0);
    if (attr == nullptr) {
        return ERR_PROTO;
    }
    // Checked ahead of the id byte, so that a string too long for the length field does not leave
    // half a section in the buffer.
    if (bytes.size() > static_cast<size_t>(kSectionDataMax)) {
        return ERR_INVAL;
    }
    const int rc = writeIdThen(ch, sec, [&] { return ProtoWriteString(ch, bytes); });
    if (rc < 0) {
        return rc;
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] proto-common(%d): WriteSection: %s, string, %s\n",
            attr->name, shown);
    return ERR_OK;
}

} // namespace

int ProtoWriteSection(Channel& ch, uint8_t sec, const ustring& str) {
    // The text for the log is chosen here, so writeStringSection does not have to know which
    // sections are secret.
    return writeStringSection(ch, sec, str.str(), ProtoIsSecretSection(sec) ? "***" : str.c_str());
}

int ProtoWriteEncSection(Channel& ch, uint8_t sec, const ustring& str) {
    std::string scrambled;
    SyncPassEnc(str.str(), scrambled);
    // The mask does not depend on the id, so even a section that ProtoIsSecretSection does not
    // list is hidden when it is sent scrambled.
    return writeStringSection(ch, sec, scrambled, "***");
}

// ---------------------------------------------------------------------------------------------
// Compound blocks

int ProtoWriteObjectMetadata(Channel& ch, const ObjectMetadata& meta) {
    // The order of the rows is the order on the wire and must match ProtoReadObjectMetadata, since
    // a reader accepts no id but the one it expects next. With a 32-byte hash the block is 9 + 5 +
    // 35 = 49 bytes.
    const FieldOut rows[] = {
        {SPROTO_ID_FILESIZE, meta.size, "WriteObjectMetadata: Failed to send size. %s"},
        {SPROTO_ID_FILETIME, meta.mtime, "WriteObjectMetadata: Failed to send modified time. %s"},
        {SPROTO_ID_FILEHASH, meta.hash, "WriteObjectMetadata: Failed to send file checksum. %s"},
    };
    return WriteFields(ch, kCommonFieldLog, rows);
}

int ProtoReadObjectMetadata(Channel& ch, ObjectMetadata& meta) {
    const FieldIn rows[] = {
        {SPROTO_ID_FILESIZE, meta.size, "ReadObjectMetadata: Failed to parse size. %s"},
        {SPROTO_ID_FILETIME, meta.mtime, "ReadObjectMetadata: Failed to parse modified time. %s"},
        {SPROTO_ID_FILEHASH, meta.hash, "ReadObjectMetadata: Failed to parse file hash. %s"},
    };
    const int rc = ReadFields(ch, kCommonFieldLog, rows);
    // Turns a non-negative result into ERR_OK, so callers of the block readers get 0 or an error,
    // while the single-section readers return a size.
    return rc < 0 ? rc : ERR_OK;
}

int ProtoWriteObjectId(Channel& ch, const ObjectID& id) {
    // The sync id comes first, then the path, as in ProtoReadObjectId. For the path "/a" that is 9
    // bytes and 5 bytes, 14 in all.
    const FieldOut rows[] = {
        {SPROTO_ID_SID, id.sync_id},
        {SPROTO_ID_PATH, id.path},
    };
    return WriteFields(ch, kCommonFieldLog, rows);
}

int ProtoReadObjectId(Channel& ch, ObjectID& id) {
    const FieldIn rows[] = {
        {SPROTO_ID_SID, id.sync_id},
        {SPROTO_ID_PATH, id.path},
    };
    const int rc = ReadFields(ch, kCommonFieldLog, rows);
    return rc < 0 ? rc : ERR_OK;
}

int ProtoWriteCommonAttributeBlock(Channel& ch, const CommonAttributeBlock& attr) {
    // The block is a single section of five bytes. A further attribute needs a row both here and
    // in the reader, at the same place, or the two sides fall out of step.
    const FieldOut rows[] = {{SPROTO_ID_FILETIME, attr.mtime}};
    return WriteFields(ch, kCommonFieldLog, rows);
}

int ProtoReadCommonAttributeBlock(Channel& ch, CommonAttributeBlock& attr) {
    const FieldIn rows[] = {{SPROTO_ID_FILETIME, attr.mtime}};
    const int rc = ReadFields(ch, kCommonFieldLog, rows);
    return rc < 0 ? rc : ERR_OK;
}

int ProtoWriteView(Channel& ch, const View& view) {
    // The view id takes 9 bytes and the name 3 plus its length. Both are sent even when the name
    // is empty, because ProtoReadView expects both sections.
    const FieldOut rows[] = {
        {SPROTO_ID_VIEW_ID, view.view_id, "WriteView: fail to send view id. %s."},
        {SPROTO_ID_VIEW_NAME, view.name, "WriteView: fail to send view name. %s."},
    };
    return WriteFields(ch, kCommonFieldLog, rows);
}

int ProtoReadView(Channel& ch, View& view) {
    const FieldIn rows[] = {
        {SPROTO_ID_VIEW_ID, view.view_id, "ReadView: fail to recv view id. %s."},
        {SPROTO_ID_VIEW_NAME, view.name, "ReadView: fail to recv view name. %s."},
    };
    const int rc = ReadFields(ch, kCommonFieldLog, rows);
    return rc < 0 ? rc : ERR_OK;
}

int ProtoWriteProtocolVersion(Channel& ch, const ProtocolVersion& ver) {
    // The text form has an id of its own; SPROTO_ID_PROTO_VERSION is a fixed section of one byte
    // and cannot carry three numbers.
    return writeVersionText(ch, SPROTO_ID_PROTO_VERSION_2, ver.major, ver.minor, ver.build,
                            "WriteProtocolVersion");
}

int ProtoReadProtocolVersion(Channel& ch, ProtocolVersion& ver) {
    return readVersionText(ch, SPROTO_ID_PROTO_VERSION_2, ver.major, ver.minor, ver.build,
                           "ReadProtocolVersion");
}

int ProtoWriteFilterVersion(Channel& ch, const FilterVersion& ver) {
    // Same text as the protocol version but under another id, so a reader waiting for one kind of
    // version refuses the other with ERR_PROTO.
    return writeVersionText(ch, SPROTO_ID_FILTER_VERSION, ver.major, ver.minor, ver.build,
                            "WriteFilterVersion");
}

int ProtoReadFilterVersion(Channel& ch, FilterVersion& ver) {
    return readVersionText(ch, SPROTO_ID_FILTER_VERSION, ver.major, ver.minor, ver.build,
                           "ReadFilterVersion");
}

// ---------------------------------------------------------------------------------------------
// Keep-alive control

int ProtoWriteKeepAliveControl(Channel& ch, uint32_t seconds) {
    // The rows make one complete message: the header, three sections of five bytes each (15 in
    // all), then the flush. The flush has to be last, because the section writers leave their
    // bytes in the channel's buffer. seconds is sent as given, without a range check, and no reply
    // is read here.
    const FieldOut rows[] = {
        {FieldHeader{SCMD_KEEP_ALIVE}, "fail to send keep-alive header. %s"},
        {SPROTO_ID_KEEP_ALIVE_OPTION, uint32_t{0}, "fail to send keep-alive option. %s."},
        {SPROTO_ID_KEEP_ALIVE_CONTROL, uint32_t{1}, "fail to send keep-alive control. %s."},
        {SPROTO_ID_ALIVE, seconds, "fail to send keep-alive time. %s."},
        {FieldFlush{}, "fail to send keep-alive data. %s."},
    };
    return WriteFields(ch, kCommonFieldLog, rows);
}
