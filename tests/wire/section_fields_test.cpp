// The field walkers on a raw socket peer: a failing row logs its own text at the walk's line
// and ends the walk, rows before it keep what they did, a row without a text adds no line, and
// the reader counts the bytes of all its sections.
#include "wire/requests/section_fields.h"

#include "core/error_codes.h"
#include "support/wire_bytes.h"
#include "wire/requests/typed_sections.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <string>

using wirebytes::LogCapture;
using wirebytes::RawPeerChannel;
using wirebytes::SecData;
using wirebytes::SecU64;
using wirebytes::SecU8;
using wirebytes::ToHex;

namespace {

// What the peer sends, then the end of its side.
void sendAndEnd(RawPeerChannel& w, const std::string& bytes) {
    w.send(bytes);
    ASSERT_EQ(::shutdown(w.peer.get(), SHUT_WR), 0);
}

// A failure text is split where the error's name goes when the row is compiled.
static_assert(FieldText("Bad size. %s.").split() == 10);
static_assert(FieldText("[%s]").split() == 1);
static_assert(FieldText().empty());

} // namespace

TEST(SectionFields, AFailingRowLogsItsOwnTextAtTheWalksLineAndEndsTheWalk) {
    LogCapture log({"proto_client_debug"});
    RawPeerChannel w;
    sendAndEnd(w, SecU64(SPROTO_ID_SID, 7));
    uint64_t sid = 0;
    ustring path("kept");
    uint8_t type = 9;
    const FieldIn rows[] = {
        {SPROTO_ID_SID, sid, "Test: no sync id. %s"},
        {SPROTO_ID_PATH, path, "Test: no path (%s) here"},
        {SPROTO_ID_FILETYPE, type, "Test: never read. %s"},
    };
    const int rc = ReadFields(w.ch, kClientFieldLog, rows);
    const int walk_line = __LINE__ - 1;
    EXPECT_EQ(rc, ERR_IO);
    EXPECT_EQ(sid, 7u) << "a row before the failure keeps its value";
    EXPECT_EQ(path, "kept");
    EXPECT_EQ(type, 9);
    const std::string text = log.text();
    const std::string line = "[ERROR] proto-client(" + std::to_string(walk_line) +
                             "): Test: no path (" + GetErrorString(ERR_IO) + ") here\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find("no sync id"), std::string::npos) << text;
    EXPECT_EQ(text.find("never read"), std::string::npos) << text;
}

TEST(SectionFields, RowsAfterAFailingStepAreNotSent) {
    LogCapture log({"proto_common_debug"});
    RawPeerChannel w;
    const ustring path("/never");
    const FieldOut rows[] = {
        {SPROTO_ID_SID, uint64_t{5}, "Test: sync id. %s"},
        {[](Channel&) { return ERR_SYS; }, "Test: the step failed: %s!"},
        {SPROTO_ID_PATH, path, "Test: path. %s"},
        {FieldFlush{}, "Test: flush. %s"},
    };
    EXPECT_EQ(WriteFields(w.ch, kCommonFieldLog, rows), ERR_SYS);
    ASSERT_EQ(w.ch.FlushWrite(0), ERR_OK);
    EXPECT_EQ(ToHex(w.pending()), ToHex(SecU64(SPROTO_ID_SID, 5)));
    const std::string text = log.text();
    EXPECT_NE(
        text.find(std::string("): Test: the step failed: ") + GetErrorString(ERR_SYS) + "!\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("Test: path"), std::string::npos) << text;
}

TEST(SectionFields, ARowWithoutTextAddsNoLineOfItsOwn) {
    LogCapture log({"proto_common_debug"});
    RawPeerChannel w;
    const FieldOut rows[] = {{[](Channel&) { return ERR_PROTO; }}};
    EXPECT_EQ(WriteFields(w.ch, kCommonFieldLog, rows), ERR_PROTO);
    EXPECT_EQ(log.text(), "");
}

TEST(SectionFields, TheReaderCountsTheBytesOfAllItsSections) {
    RawPeerChannel w;
    sendAndEnd(w, SecU8(SPROTO_ID_FILETYPE, 1) + SecData(SPROTO_ID_PATH, std::string("a\0b", 3)) +
                      SecData(SPROTO_ID_DELTADATA, "xyz"));
    uint8_t type = 0;
    ustring path;
    char buf[8] = {};
    uint32_t len = 0;
    const FieldIn rows[] = {
        {SPROTO_ID_FILETYPE, type},
        {SPROTO_ID_PATH, path},
        {SPROTO_ID_DELTADATA, FieldBuffer{buf, sizeof(buf), len}},
    };
    // A path counts the bytes received, also past a zero byte that ends its text.
    EXPECT_EQ(ReadFields(w.ch, kClientFieldLog, rows), 2 + 6 + 6);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(path, "a");
    EXPECT_EQ(std::string(buf, len), "xyz");
}
