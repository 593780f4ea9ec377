// Typed sections: id byte plus fixed-width integer or length-prefixed data, and their blocks.
// Free functions on the caller's channel and plain records; nothing is owned or kept.
// Thread-safe as far as the channel is: one thread uses a channel at a time.
//
// A section is one id byte, then a value whose shape the id fixes: a big-endian integer of 1,
// 2, 4 or 8 bytes, or a 16-bit big-endian length and that many bytes.
// Every writer only fills the channel's write buffer (the caller flushes), except the keep-alive
// message, which flushes itself. Results are 0 (readers: the bytes consumed, see each) or a
// negative shared error code. An id or width mismatch is found before anything is written; a
// reader consumes the id byte before it compares it.
//
// Values of secret-bearing sections (password, session, tokens) never reach a log line.
#pragma once

#include "core/ustring.h"
#include "wire/connection_info.h"

#include <cstdint>
#include <string>

class Channel;

// The section ids (the value shape of each is in the attribute table, ProtoGetSecAttr).
typedef enum _SYNC_PROTO_ID_tag : uint8_t {
    SPROTO_ID_RES = 1,
    SPROTO_ID_TYPE = 2,
    SPROTO_ID_USER = 3,
    SPROTO_ID_PASSWD = 4,
    SPROTO_ID_CLIENT = 5,
    SPROTO_ID_SESSION = 6,
    SPROTO_ID_PATH = 7,
    SPROTO_ID_NOTIFY = 8,
    SPROTO_ID_SID = 9,
    SPROTO_ID_PREFIX = 10,
    SPROTO_ID_EVT_COUNT = 11,
    SPROTO_ID_SEQID = 12,
    SPROTO_ID_EVTID = 13,
    SPROTO_ID_FILETYPE = 14,
    SPROTO_ID_FILESTATUS = 15,
    SPROTO_ID_FILEHASH = 16,
    SPROTO_ID_FILETIME = 17,
    SPROTO_ID_FILESIZE = 18,
    SPROTO_ID_FILEUPDATER = 19,
    SPROTO_ID_FILEOP = 20,
    SPROTO_ID_DELTALEN = 21,
    SPROTO_ID_DELTADATA = 22,
    SPROTO_ID_DELTACOUNT = 23,
    SPROTO_ID_DELTAID = 24,
    SPROTO_ID_DELTATYPE = 25,
    SPROTO_ID_USRENABLE = 26,
    SPROTO_ID_SERIAL_NUMBER = 27,
    SPROTO_ID_PROTO_VERSION = 28,
    SPROTO_ID_SERVER_ID = 29,
    SPROTO_ID_ALIVE = 30,
    SPROTO_ID_DATA_BLOCK = 31,
    SPROTO_ID_SYNC_BLOCK = 32,
    SPROTO_ID_MACHASH = 33,
    SPROTO_ID_MACSIZE = 34,
    SPROTO_ID_AUTH_TYPE = 35,
    SPROTO_ID_VIEW_ID = 36,
    SPROTO_ID_VIEW_NAME = 37,
    SPROTO_ID_VIEW_COUNT = 38,
    SPROTO_ID_META_BLOCK = 39,
    SPROTO_ID_FILTER_VERSION = 40,
    SPROTO_ID_PROTO_VERSION_2 = 41,
    SPROTO_ID_KEEP_ALIVE_OPTION = 42,
    SPROTO_ID_KEEP_ALIVE_CONTROL = 43,
    SPROTO_ID_ACK_OPTION = 44,
    SPROTO_ID_SSL_OPTION = 45,
    SPROTO_ID_SSL_RESPONSE_OPTION = 46,
    SPROTO_ID_PKG_MAJOR_VERSION = 47,
    SPROTO_ID_PKG_MINOR_VERSION = 48,
    SPROTO_ID_PKG_BUILDNUM = 49,
    SPROTO_ID_FOLDER_COUNT = 50,
    SPROTO_ID_JOB_TOKEN = 51,
    SPROTO_ID_FILE_OFFSET = 52,
    SPROTO_ID_PATCH_TOKEN = 53,
} SYNC_PROTO_ID;

// The highest section id.
inline constexpr uint8_t kSectionIdMax = 53;
// The longest string a string reader takes; a longer one is a protocol error.
inline constexpr uint32_t kSectionStringMax = 8192;
// The longest version text ("%u.%u.%u") the version readers and writers handle.
inline constexpr uint32_t kSectionVersionTextMax = 32;
// The largest value a 16-bit length can announce.
inline constexpr int kSectionDataMax = 65535;

// One row of the static attribute table.
typedef struct SYNC_SECTION_ATTR_tag {
    uint8_t id;
    bool hasLen;      // variable data
    uint16_t headLen; // bytes before the value: 1 (fixed width) or 3 (variable data)
    uint16_t len;     // width of a fixed-width value, 0 for variable data
    const char* name; // the enumerator's name, for logs
} SYNC_SECTION_ATTR;

// The record of ids 1..53; null for 0 and anything above 53.
const SYNC_SECTION_ATTR* ProtoGetSecAttr(uint8_t sec);
// True for the ids whose values are secrets (password, session, job and patch tokens).
bool ProtoIsSecretSection(uint8_t sec);

// Values carried in sections.
typedef enum _SYNC_FILE_TYPE_tag : uint8_t { SFT_FILE = 0, SFT_DIR = 1 } SYNC_FILE_TYPE;
typedef enum FILE_STATUS_tag : uint8_t { FS_DEL = 0, FS_EXIST = 1 } FILE_STATUS;
typedef enum _SYNC_FILE_OP_tag : uint8_t {
    FOP_DEL = 0,
    FOP_CREATE = 1,
    FOP_PATCH = 2
} SYNC_FILE_OP;

// Compound records carried as runs of sections.
struct ObjectMetadata {
    uint32_t mtime = 0;
    uint64_t size = 0;
    ustring hash;
};
struct ObjectID {
    uint64_t sync_id = 0;
    ustring path;
};
struct CommonAttributeBlock {
    uint32_t mtime = 0;
};
struct FilterVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
};

// Length-prefixed data: a 16-bit length, then the bytes. ERR_INVAL for a null buffer, a
// negative length or one above kSectionDataMax.
[[nodiscard]] int ProtoWriteVarData(Channel& ch, const char* buf, int len);
// Reads one run of length-prefixed data into buf; the byte count, ERR_INVAL (null buffer or
// max 0), ERR_PROTO (announced length above max, the data left unread) or the channel's error.
[[nodiscard]] int ProtoReadVarData(Channel& ch, char* buf, uint32_t max);

// Strings as variable data (their UTF-8 bytes). The reader takes at most kSectionStringMax
// bytes, keeps the text up to the first zero byte, and returns the count received; on failure
// the string is unchanged.
[[nodiscard]] int ProtoWriteString(Channel& ch, const std::string& str);
[[nodiscard]] int ProtoWriteString(Channel& ch, const ustring& str);
[[nodiscard]] int ProtoReadString(Channel& ch, std::string& str);
[[nodiscard]] int ProtoReadString(Channel& ch, ustring& str);
// Scrambled strings (SyncPassEnc / SyncPassDec); the reader returns the unscrambled length.
[[nodiscard]] int ProtoWriteEncString(Channel& ch, const std::string& str);
[[nodiscard]] int ProtoWriteEncString(Channel& ch, const ustring& str);
[[nodiscard]] int ProtoReadDecString(Channel& ch, std::string& str);
[[nodiscard]] int ProtoReadDecString(Channel& ch, ustring& str);

// Section readers: ERR_PROTO for an id outside the table, a width that differs from the
// reader's (nothing read) or a different id on the wire (its byte consumed). On success the
// bytes consumed: 2, 3, 5, 9 for the integers, data length + 3 for variable data.
[[nodiscard]] int ProtoReadSection(Channel& ch, uint8_t sec, uint8_t& data);
[[nodiscard]] int ProtoReadSection(Channel& ch, uint8_t sec, uint16_t& data);
[[nodiscard]] int ProtoReadSection(Channel& ch, uint8_t sec, uint32_t& data);
[[nodiscard]] int ProtoReadSection(Channel& ch, uint8_t sec, uint64_t& data);
[[nodiscard]] int ProtoReadSection(Channel& ch, uint8_t sec, char* buf, uint32_t max,
                                   uint32_t& len);
[[nodiscard]] int ProtoReadSection(Channel& ch, uint8_t sec, ustring& str);
[[nodiscard]] int ProtoReadDecSection(Channel& ch, uint8_t sec, ustring& str);

// Section writers: 0, ERR_PROTO for an id outside the table or a width that differs (nothing
// written), or the channel's error.
[[nodiscard]] int ProtoWriteSection(Channel& ch, uint8_t sec, uint8_t data);
[[nodiscard]] int ProtoWriteSection(Channel& ch, uint8_t sec, uint16_t data);
[[nodiscard]] int ProtoWriteSection(Channel& ch, uint8_t sec, uint32_t data);
[[nodiscard]] int ProtoWriteSection(Channel& ch, uint8_t sec, uint64_t data);
[[nodiscard]] int ProtoWriteSection(Channel& ch, uint8_t sec, const char* buf, uint32_t buf_size);
[[nodiscard]] int ProtoWriteSection(Channel& ch, uint8_t sec, const ustring& str);
[[nodiscard]] int ProtoWriteEncSection(Channel& ch, uint8_t sec, const ustring& str);

// Compound blocks: 0 or the first failing section's error (logged).
[[nodiscard]] int ProtoWriteObjectMetadata(Channel& ch, const ObjectMetadata& meta);
[[nodiscard]] int ProtoReadObjectMetadata(Channel& ch, ObjectMetadata& meta);
[[nodiscard]] int ProtoWriteObjectId(Channel& ch, const ObjectID& id);
[[nodiscard]] int ProtoReadObjectId(Channel& ch, ObjectID& id);
[[nodiscard]] int ProtoWriteCommonAttributeBlock(Channel& ch, const CommonAttributeBlock& attr);
[[nodiscard]] int ProtoReadCommonAttributeBlock(Channel& ch, CommonAttributeBlock& attr);
[[nodiscard]] int ProtoWriteView(Channel& ch, const View& view);
[[nodiscard]] int ProtoReadView(Channel& ch, View& view);
// Versions travel as the text "%u.%u.%u"; a text with fewer than three numbers is ERR_PROTO.
[[nodiscard]] int ProtoWriteProtocolVersion(Channel& ch, const ProtocolVersion& ver);
[[nodiscard]] int ProtoReadProtocolVersion(Channel& ch, ProtocolVersion& ver);
[[nodiscard]] int ProtoWriteFilterVersion(Channel& ch, const FilterVersion& ver);
[[nodiscard]] int ProtoReadFilterVersion(Channel& ch, FilterVersion& ver);

// The keep-alive control message (header with SCMD_KEEP_ALIVE, option 0, control 1, the time),
// flushed. 0 or the first failure's error.
[[nodiscard]] int ProtoWriteKeepAliveControl(Channel& ch, uint32_t seconds);
