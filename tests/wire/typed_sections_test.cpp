// Typed sections against a raw socket peer: the exact bytes of every value shape, the widths
// the attribute table enforces before anything moves, id mismatches, the string bounds, the
// scrambled strings, version texts, the keep-alive message, and logs without secrets.
#include "wire/requests/typed_sections.h"

#include "core/error_codes.h"
#include "core/sync_pass.h"
#include "support/wire_bytes.h"
#include "wire/packet_header.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using wirebytes::Be;
using wirebytes::Header;
using wirebytes::Hex;
using wirebytes::LogCapture;
using wirebytes::RawPeerChannel;
using wirebytes::SecData;
using wirebytes::SecU32;
using wirebytes::SecU64;
using wirebytes::SecU8;
using wirebytes::ToHex;

namespace {

// Flushes what the channel holds and gives the bytes the peer received.
std::string flushed(RawPeerChannel& w) {
    // Taking the bytes also empties what the peer holds, so each call returns only what was
    // written since the one before. The loops below rely on this to compare one case at a time.
    EXPECT_EQ(w.ch.FlushWrite(0), ERR_OK);
    return w.pending();
}

} // namespace

// Ids are one byte, so 255 is the highest value a caller can pass. The table has no gaps between 1
// and 53, and the lookup gives null on either side.
TEST(SectionTable, CoversIdsOneToFiftyThree) {
    EXPECT_EQ(ProtoGetSecAttr(0), nullptr);
    EXPECT_EQ(ProtoGetSecAttr(54), nullptr);
    EXPECT_EQ(ProtoGetSecAttr(255), nullptr);
    for (int id = 1; id <= 53; ++id) {
        const SYNC_SECTION_ATTR* a = ProtoGetSecAttr(static_cast<uint8_t>(id));
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->id, id);
        // The head is the id byte alone for a fixed-width value, or the id byte and a 2-byte
        // length for data. A fixed width of 0 in the table therefore marks a section that carries
        // its own length.
        EXPECT_EQ(a->headLen, a->hasLen ? 3 : 1);
        EXPECT_EQ(a->len == 0, a->hasLen);
    }
    EXPECT_STREQ(ProtoGetSecAttr(SPROTO_ID_PATCH_TOKEN)->name, "SPROTO_ID_PATCH_TOKEN");
    EXPECT_EQ(ProtoGetSecAttr(SPROTO_ID_PKG_MAJOR_VERSION)->len, 2);
    EXPECT_EQ(ProtoGetSecAttr(SPROTO_ID_SID)->len, 8);
}

// Numbers travel high byte first after the id, so the u16 0x0102 under id 0x2f becomes 2f 01 02.
// Strings and data put a 2-byte length between id and bytes. The data case contains a zero byte
// and passes its length explicitly, so it shows that the writer does not stop at the zero.
TEST(SectionWriters, EachShapeHasItsExactBytesAndWaitsForTheFlush) {
    RawPeerChannel w;
    struct Case {
        const char* name;
        std::function<int(Channel&)> write;
        const char* wire;
    } cases[] = {
        {"u8", [](Channel& c) { return ProtoWriteSection(c, SPROTO_ID_RES, uint8_t{1}); }, "01 01"},
        {"u16",
         [](Channel& c) {
             return ProtoWriteSection(c, SPROTO_ID_PKG_MAJOR_VERSION, uint16_t{0x0102});
         },
         "2f 01 02"},
        {"u32",
         [](Channel& c) { return ProtoWriteSection(c, SPROTO_ID_SEQID, uint32_t{0x01020304}); },
         "0c 01 02 03 04"},
        {"u64",
         [](Channel& c) {
             return ProtoWriteSection(c, SPROTO_ID_SID, uint64_t{0x0102030405060708});
         },
         "09 01 02 03 04 05 06 07 08"},
        {"string", [](Channel& c) { return ProtoWriteSection(c, SPROTO_ID_PATH, ustring("/a")); },
         "07 00 02 2f 61"},
        {"data", [](Channel& c) { return ProtoWriteSection(c, SPROTO_ID_DELTADATA, "\0x", 2); },
         "16 00 02 00 78"},
        {"empty data", [](Channel& c) { return ProtoWriteSection(c, SPROTO_ID_DELTADATA, "", 0); },
         "16 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.write(w.ch), ERR_OK);
        // Nothing may reach the peer before the explicit flush, so that several sections can be
        // gathered into one message.
        EXPECT_EQ(w.pending(), "") << "a writer never flushes";
        EXPECT_EQ(ToHex(flushed(w)), ToHex(Hex(c.wire)));
    }
}

// The overload chosen by the value's C++ type sets the width, and the table must agree with it.
// The same id with uint64_t instead of uint32_t would be accepted for the sync id.
TEST(SectionWriters, WrongWidthOrUnknownIdWritesNothing) {
    RawPeerChannel w;
    const std::pair<const char*, std::function<int(Channel&)>> cases[] = {
        {"sync id is 8 bytes",
         [](Channel& c) { return ProtoWriteSection(c, SPROTO_ID_SID, uint32_t{1}); }},
        {"result is 1 byte",
         [](Channel& c) { return ProtoWriteSection(c, SPROTO_ID_RES, uint16_t{1}); }},
        {"path is data",
         [](Channel& c) { return ProtoWriteSection(c, SPROTO_ID_PATH, uint8_t{1}); }},
        {"result is no string",
         [](Channel& c) { return ProtoWriteSection(c, SPROTO_ID_RES, ustring("x")); }},
        {"id 0", [](Channel& c) { return ProtoWriteSection(c, 0, uint8_t{1}); }},
        {"id 54", [](Channel& c) { return ProtoWriteSection(c, 54, ustring("x")); }},
        {"scrambled into a number",
         [](Channel& c) { return ProtoWriteEncSection(c, SPROTO_ID_ALIVE, ustring("x")); }},
    };
    for (const auto& [name, write] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(write(w.ch), ERR_PROTO);
        // The flush shows that nothing was left in the channel's buffer either. A lone id byte
        // there would put the peer out of step with every later section.
        EXPECT_EQ(flushed(w), "");
    }
}

// The count covers the whole section: 1 id byte plus the value gives 2, 3, 5 and 9 for the four
// widths. Data adds 2 length bytes, so "abc" counts 6 and "srv-1" counts 8. The reads must follow
// the order in which the sections were sent.
TEST(SectionReaders, CountTheBytesTheyConsume) {
    RawPeerChannel w;
    w.send(SecU8(SPROTO_ID_RES, 5) + wirebytes::SecU16(SPROTO_ID_PKG_MINOR_VERSION, 0xBEEF) +
           SecU32(SPROTO_ID_ALIVE, 300) + SecU64(SPROTO_ID_FILESIZE, 0x1122334455667788ull) +
           SecData(SPROTO_ID_FILEHASH, "abc") + SecData(SPROTO_ID_SERVER_ID, "srv-1"));
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    char buf[16];
    uint32_t len = 0;
    ustring str;
    EXPECT_EQ(ProtoReadSection(w.ch, SPROTO_ID_RES, u8), 2);
    EXPECT_EQ(u8, 5);
    EXPECT_EQ(ProtoReadSection(w.ch, SPROTO_ID_PKG_MINOR_VERSION, u16), 3);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(ProtoReadSection(w.ch, SPROTO_ID_ALIVE, u32), 5);
    EXPECT_EQ(u32, 300u);
    EXPECT_EQ(ProtoReadSection(w.ch, SPROTO_ID_FILESIZE, u64), 9);
    EXPECT_EQ(u64, 0x1122334455667788ull);
    EXPECT_EQ(ProtoReadSection(w.ch, SPROTO_ID_FILEHASH, buf, sizeof(buf), len), 6);
    // The buffer form reports the data's length separately, so the text is built from len and not
    // from a terminator.
    EXPECT_EQ(std::string(buf, len), "abc");
    EXPECT_EQ(ProtoReadSection(w.ch, SPROTO_ID_SERVER_ID, str), 8);
    EXPECT_EQ(str, "srv-1");
}

// The reader has to take the id byte off the stream to compare it, and does not put it back. After
// this error a second read with the right id would start at the value, so the stream is out of
// step.
TEST(SectionReaders, ADifferentIdIsConsumedAndRefused) {
    RawPeerChannel w;
    w.send(SecU8(SPROTO_ID_PROTO_VERSION, 70));
    uint8_t v = 9;
    EXPECT_EQ(ProtoReadSection(w.ch, SPROTO_ID_RES, v), ERR_PROTO);
    EXPECT_EQ(v, 9) << "the target is unchanged";
    // The id byte is gone; its value is still there.
    uint8_t next = 0;
    ASSERT_EQ(w.ch.ReadByte(&next), ERR_OK);
    EXPECT_EQ(next, 70);
}

// The width is checked against the table before the channel is touched, unlike the id mismatch
// above. That is why the same section survives two refused reads and the third, with the right
// type, still gets all 9 bytes.
TEST(SectionReaders, AWidthMismatchReadsNothing) {
    RawPeerChannel w;
    w.send(SecU64(SPROTO_ID_SID, 7));
    uint32_t narrow = 0;
    EXPECT_EQ(ProtoReadSection(w.ch, SPROTO_ID_SID, narrow), ERR_PROTO);
    ustring text;
    EXPECT_EQ(ProtoReadSection(w.ch, SPROTO_ID_SID, text), ERR_PROTO);
    uint64_t sid = 0;
    EXPECT_EQ(ProtoReadSection(w.ch, SPROTO_ID_SID, sid), 9);
    EXPECT_EQ(sid, 7u);
}

TEST(SectionReaders, AClosedPeerIsTheChannelsError) {
    RawPeerChannel w;
    w.send(Hex("09 00 00")); // a sync id cut short
    // Closing the peer ends the stream after 2 of the 8 value bytes. The reader passes on the
    // channel's own error and does not report a protocol error for the short value.
    w.peer.reset();
    uint64_t sid = 0;
    EXPECT_EQ(ProtoReadSection(w.ch, SPROTO_ID_SID, sid), ERR_IO);
}

// This layer is the 2-byte length and the bytes, without an id. The longest data it can describe
// is 65535 bytes; 65536 cut to 16 bits would be announced as 0.
TEST(VarData, LengthsAndBounds) {
    RawPeerChannel w;
    EXPECT_EQ(ProtoWriteVarData(w.ch, "", 0), ERR_OK);
    EXPECT_EQ(ToHex(flushed(w)), "00 00");
    EXPECT_EQ(ProtoWriteVarData(w.ch, nullptr, 1), ERR_INVAL);
    EXPECT_EQ(ProtoWriteVarData(w.ch, "x", -1), ERR_INVAL);
    const std::string big(65536, 'b');
    EXPECT_EQ(ProtoWriteVarData(w.ch, big.data(), 65536), ERR_INVAL) << "never truncated";
    EXPECT_EQ(flushed(w), "");

    char buf[4];
    // A buffer without room or a null one is refused before the channel is used; nothing has been
    // sent at this point.
    EXPECT_EQ(ProtoReadVarData(w.ch, buf, 0), ERR_INVAL);
    EXPECT_EQ(ProtoReadVarData(w.ch, nullptr, 4), ERR_INVAL);
    w.send(Be(5, 2) + "12345");
    // The announced length of 5 exceeds the buffer's 4. The length itself has been read by then,
    // so the next byte on the stream is the first data byte.
    EXPECT_EQ(ProtoReadVarData(w.ch, buf, 4), ERR_PROTO);
    // The refused data stays unread.
    uint8_t first = 0;
    ASSERT_EQ(w.ch.ReadByte(&first), ERR_OK);
    EXPECT_EQ(first, '1');
}

// The limit is inclusive: 8192 bytes are accepted and count 8195 with the id and length, while
// 8193 are refused. The refused read leaves the caller's string as it was.
TEST(Strings, AtMost8192BytesAreTaken) {
    RawPeerChannel w;
    const std::string exact(kSectionStringMax, 's');
    w.send(SecData(SPROTO_ID_PATH, exact));
    ustring got;
    EXPECT_EQ(ProtoReadSection(w.ch, SPROTO_ID_PATH, got), 8192 + 3);
    EXPECT_EQ(got.str(), exact);

    w.send(SecData(SPROTO_ID_PATH, exact + "t"));
    ustring kept("kept");
    EXPECT_EQ(ProtoReadSection(w.ch, SPROTO_ID_PATH, kept), ERR_PROTO);
    EXPECT_EQ(kept, "kept");
}

// All 5 bytes are taken off the stream although the text ends after "ab", so the next section
// starts in the right place. ProtoReadString counts the data bytes alone and returns 5; the
// section reader adds its 3 head bytes and returns 8.
TEST(Strings, TextEndsAtAZeroByteButTheCountDoesNot) {
    RawPeerChannel w;
    w.send(Be(5, 2) + std::string("ab\0cd", 5));
    std::string s;
    EXPECT_EQ(ProtoReadString(w.ch, s), 5);
    EXPECT_EQ(s, "ab");
    w.send(SecData(SPROTO_ID_CLIENT, std::string("ab\0cd", 5)));
    ustring u;
    EXPECT_EQ(ProtoReadSection(w.ch, SPROTO_ID_CLIENT, u), 8);
    EXPECT_EQ(u, "ab");
}

TEST(Strings, ScrambledTravelScrambledAndReadBackPlain) {
    RawPeerChannel w;
    ASSERT_EQ(ProtoWriteEncSection(w.ch, SPROTO_ID_PASSWD, ustring("pa55 wörd")), ERR_OK);
    const std::string wire = flushed(w);
    std::string scrambled;
    // Scrambling the same text again must give the same bytes, since the expected section is built
    // from a second, separate call.
    SyncPassEnc("pa55 wörd", scrambled);
    EXPECT_EQ(ToHex(wire), ToHex(SecData(SPROTO_ID_PASSWD, scrambled)));
    EXPECT_EQ(wire.find("pa55"), std::string::npos);

    w.send(wire);
    ustring plain;
    EXPECT_EQ(ProtoReadDecSection(w.ch, SPROTO_ID_PASSWD, plain),
              static_cast<int>(std::string("pa55 wörd").size()) + 3);
    EXPECT_EQ(plain, "pa55 wörd");
}

// The wire order is set by the protocol functions and not by the order of assignment here: size
// goes before time although mtime is assigned first. Blocks have no marker of their own, so the
// reads must repeat the order of the writes.
TEST(CompoundBlocks, FieldsTravelInTheirOrderAndReadBack) {
    RawPeerChannel w;
    ObjectMetadata meta;
    meta.mtime = 0x5F000000;
    meta.size = 20000;
    meta.hash = "d41d8cd9";
    ASSERT_EQ(ProtoWriteObjectMetadata(w.ch, meta), ERR_OK);
    View view;
    view.view_id = 3;
    view.name = "Docs";
    view.is_ro = true;
    ASSERT_EQ(ProtoWriteView(w.ch, view), ERR_OK);
    ObjectID id;
    id.sync_id = 12;
    id.path = "/x";
    ASSERT_EQ(ProtoWriteObjectId(w.ch, id), ERR_OK);
    const std::string wire = flushed(w);
    EXPECT_EQ(ToHex(wire),
              ToHex(SecU64(SPROTO_ID_FILESIZE, 20000) + SecU32(SPROTO_ID_FILETIME, 0x5F000000) +
                    SecData(SPROTO_ID_FILEHASH, "d41d8cd9") + SecU64(SPROTO_ID_VIEW_ID, 3) +
                    SecData(SPROTO_ID_VIEW_NAME, "Docs") + SecU64(SPROTO_ID_SID, 12) +
                    SecData(SPROTO_ID_PATH, "/x")));

    w.send(wire);
    ObjectMetadata meta2;
    View view2;
    ObjectID id2;
    ASSERT_EQ(ProtoReadObjectMetadata(w.ch, meta2), ERR_OK);
    ASSERT_EQ(ProtoReadView(w.ch, view2), ERR_OK);
    ASSERT_EQ(ProtoReadObjectId(w.ch, id2), ERR_OK);
    EXPECT_EQ(meta2.size, 20000u);
    EXPECT_EQ(meta2.mtime, 0x5F000000u);
    EXPECT_EQ(meta2.hash, "d41d8cd9");
    EXPECT_EQ(view2.view_id, 3u);
    EXPECT_EQ(view2.name, "Docs");
    EXPECT_FALSE(view2.is_ro) << "the read-only flag does not travel";
    EXPECT_EQ(id2.sync_id, 12u);
    EXPECT_EQ(id2.path, "/x");

    // A block stops at its first missing section.
    w.send(SecU64(SPROTO_ID_FILESIZE, 1) + SecU8(SPROTO_ID_RES, 1));
    // The size section is read, then the reader expects the file time and meets a result section
    // instead, so the whole block fails.
    EXPECT_EQ(ProtoReadObjectMetadata(w.ch, meta2), ERR_PROTO);
}

// The 9s are marker values: a text that does not parse must leave the caller's version untouched.
// 4294967295 is the largest value a uint32_t holds, so the full range has to survive the parsing.
TEST(VersionTexts, ThreeNumbersOrAProtocolError) {
    RawPeerChannel w;
    ASSERT_EQ(ProtoWriteProtocolVersion(w.ch, ProtocolVersion(7, 0, 0)), ERR_OK);
    EXPECT_EQ(ToHex(flushed(w)), ToHex(SecData(SPROTO_ID_PROTO_VERSION_2, "7.0.0")));

    struct Case {
        const char* text;
        int rc;
        uint32_t major, minor, build;
    } cases[] = {
        {"7.0.0", ERR_OK, 7, 0, 0},
        {"4294967295.1.22", ERR_OK, 4294967295u, 1, 22},
        {"7.0", ERR_PROTO, 9, 9, 9},
        {"seven", ERR_PROTO, 9, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        w.send(SecData(SPROTO_ID_PROTO_VERSION_2, c.text));
        ProtocolVersion v(9, 9, 9);
        EXPECT_EQ(ProtoReadProtocolVersion(w.ch, v), c.rc);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.build, c.build);
    }
    // A version text longer than 32 bytes is refused.
    w.send(SecData(SPROTO_ID_FILTER_VERSION, std::string(33, '1')));
    FilterVersion f;
    EXPECT_EQ(ProtoReadFilterVersion(w.ch, f), ERR_PROTO);
}

TEST(KeepAlive, IsAFlushedMessageOfItsOwn) {
    RawPeerChannel w;
    ASSERT_EQ(ProtoWriteKeepAliveControl(w.ch, 60), ERR_OK);
    // No flush is called here, because this writer sends its message itself, unlike the section
    // writers above. The 23 bytes are the 8-byte header and three sections of 5 bytes each, a
    // 1-byte id and a 4-byte number.
    EXPECT_EQ(ToHex(w.take(8 + 15)),
              ToHex(Header(SCMD_KEEP_ALIVE) + SecU32(SPROTO_ID_KEEP_ALIVE_OPTION, 0) +
                    SecU32(SPROTO_ID_KEEP_ALIVE_CONTROL, 1) + SecU32(SPROTO_ID_ALIVE, 60)));
}

TEST(SectionLogs, SecretValuesNeverReachTheLog) {
    // The capture starts before the first write, so both the writing and the reading of each
    // secret fall under the checks below.
    LogCapture log({"proto_common_debug"});
    RawPeerChannel w;
    ASSERT_EQ(ProtoWriteEncSection(w.ch, SPROTO_ID_PASSWD, ustring("pw-hunter2")), ERR_OK);
    ASSERT_EQ(ProtoWriteSection(w.ch, SPROTO_ID_SESSION, ustring("sess-cafe01")), ERR_OK);
    ASSERT_EQ(ProtoWriteSection(w.ch, SPROTO_ID_JOB_TOKEN, ustring("job-beef02")), ERR_OK);
    ASSERT_EQ(ProtoWriteSection(w.ch, SPROTO_ID_PATCH_TOKEN, ustring("patch-f00d03")), ERR_OK);
    ASSERT_EQ(ProtoWriteSection(w.ch, SPROTO_ID_PATH, ustring("/visible/path")), ERR_OK);
    const std::string wire = flushed(w);
    std::string scrambled;
    SyncPassEnc("pw-hunter2", scrambled);
    w.send(wire);
    ustring pw;
    ustring session;
    ustring job;
    ustring patch;
    ustring path;
    ASSERT_GT(ProtoReadDecSection(w.ch, SPROTO_ID_PASSWD, pw), 0);
    ASSERT_GT(ProtoReadSection(w.ch, SPROTO_ID_SESSION, session), 0);
    ASSERT_GT(ProtoReadSection(w.ch, SPROTO_ID_JOB_TOKEN, job), 0);
    ASSERT_GT(ProtoReadSection(w.ch, SPROTO_ID_PATCH_TOKEN, patch), 0);
    ASSERT_GT(ProtoReadSection(w.ch, SPROTO_ID_PATH, path), 0);
    EXPECT_EQ(pw, "pw-hunter2");
    EXPECT_EQ(session, "sess-cafe01");

    const std::string text = log.text();
    EXPECT_NE(text.find("SPROTO_ID_SESSION, string, ***"), std::string::npos) << text;
    // The ordinary path must be in the log. Without this, the searches for secrets would also pass
    // if nothing had been logged at all.
    EXPECT_NE(text.find("/visible/path"), std::string::npos) << text;
    // The scrambled password counts as a secret too, because ProtoReadDecSection turns it back
    // into the plain text. Searching for "hunter2" alone also catches a log line that shows only
    // the end of the password.
    for (const std::string& secret :
         {std::string("hunter2"), std::string("sess-cafe01"), std::string("job-beef02"),
          std::string("patch-f00d03"), scrambled}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
    }
}
