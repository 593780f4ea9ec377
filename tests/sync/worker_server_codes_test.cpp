// The worker's mapping of server statuses to shared error codes: only the "ok" status reads as
// success, and the wire layer's mapping of section-form result codes keeps its own table.
#include "sync/worker_server_codes.h"

#include "core/error_codes.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"

#include "support/wire_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

enum class Line { NONE, SERVER_ERROR, UNHANDLED };

TEST(WorkerServerCodesTest, StatusTable) {
    const struct {
        uint32_t code;
        int result;
        Line line; // the CRIT line the mapping writes
    } cases[] = {
        // The one success.
        {SPROTO_ERR_OK, ERR_OK, Line::NONE},
        // Exact statuses, before their class.
        {SPROTO_ERR_ACCESS_DENY, ERR_PERMISS, Line::NONE},
        {SPROTO_ERR_VIEW_INVALID_PATH, ERR_VIEW_PATH, Line::NONE},
        {SPROTO_ERR_READ_ONLY, ERR_PERMISS_READ_ONLY, Line::NONE},
        {SPROTO_ERR_QUOTA, ERR_QUOTA, Line::NONE},
        {SPROTO_ERR_DISKFULL, ERR_DISKFULL, Line::NONE},
        // Classes with a code of their own.
        {SPROTO_ERR_USER_PASSWD, ERR_AUTH, Line::NONE},
        {SPROTO_ERR_SESSION_MISS, ERR_AUTH, Line::NONE},
        {SPROTO_ERR_INVALID_VIEW_ID, ERR_VIEW, Line::NONE},
        {SPROTO_ERR_VIEW, ERR_VIEW, Line::NONE},
        {SPROTO_ERR_VERSION_TOO_LOW, ERR_VERSION, Line::NONE},
        {SPROTO_ERR_DOWNLOAD_NOFILE, ERR_INT, Line::NONE},
        {SPROTO_ERR_UPLOAD_BASE_CHANGED, ERR_INT, Line::NONE},
        {SPROTO_ERR_REMOVE_NOFILE, ERR_INT, Line::NONE},
        // Statuses that once read as success: each is a server failure, retried.
        {SPROTO_ERR_ERR, ERR_SERVER, Line::UNHANDLED},
        {SPROTO_ERR_UPGRADE, ERR_SERVER, Line::UNHANDLED},
        {0x0000, ERR_SERVER, Line::UNHANDLED},
        {SPROTO_ERR_SYSTEM, ERR_SERVER, Line::UNHANDLED},
        {0x4003, ERR_SERVER, Line::UNHANDLED},
        {SPROTO_ERR_CONFLICT_MAC_ATTR, ERR_SERVER, Line::UNHANDLED},
        {0x7005, ERR_SERVER, Line::SERVER_ERROR},
        {SPROTO_ERR_INTERNAL, ERR_SERVER, Line::SERVER_ERROR},
        {SPROTO_ERR_RESUME_NOTOKEN, ERR_SERVER, Line::UNHANDLED},
        {0xF001, ERR_SERVER, Line::UNHANDLED},
        // Bits above the class never turn a status into "ok".
        {0x10001, ERR_SERVER, Line::UNHANDLED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code);
        wirebytes::LogCapture log({"worker_debug"});
        EXPECT_EQ(worker_codes::ProtoResp2ErrorCode(c.code), c.result);
        const std::string text = log.text();
        const std::string number = std::to_string(c.code);
        EXPECT_EQ(text.find("server error: " + number) != std::string::npos,
                  c.line == Line::SERVER_ERROR)
            << text;
        EXPECT_EQ(text.find("unhandled error code: " + number) != std::string::npos,
                  c.line == Line::UNHANDLED)
            << text;
    }
}

TEST(WorkerServerCodesTest, OnlyTheOkStatusIsSuccessInEveryClass) {
    wirebytes::LogCapture log({"worker_debug"}); // keeps the CRIT lines out of the test output
    for (uint32_t cls = 0; cls <= 0xF; ++cls) {
        for (const uint32_t low : {0x000u, 0x001u, 0x002u, 0x003u, 0x00Au, 0xFFFu}) {
            const uint32_t code = (cls << 12) | low;
            const int result = worker_codes::ProtoResp2ErrorCode(code);
            if (code == SPROTO_ERR_OK) {
                EXPECT_EQ(result, ERR_OK);
            } else {
                EXPECT_LT(result, 0) << "code 0x" << std::hex << code;
                EXPECT_GT(result, ERR_MAX) << "code 0x" << std::hex << code;
            }
        }
    }
}

// The section-form mapping of the wire layer is a different table and stays as it is.
TEST(WorkerServerCodesTest, WireSectionMappingUnchanged) {
    const struct {
        int rsp;
        int result;
    } cases[] = {
        {SPROTO_RES_OK, ERR_OK},
        {SPROTO_RES_ERR, ERR_SERVER},
        {SPROTO_RES_PASSERR, ERR_PASSWORD},
        {SPROTO_RES_SESSIONERR, ERR_AUTH},
        {SPROTO_RES_QUOTA, ERR_QUOTA},
        {SPROTO_RES_UPTODATE, ERR_SYS},
        {0, ERR_SYS},
        {23, ERR_SYS},
        {-1, ERR_SYS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProtoResp2ErrorCode(c.rsp), c.result) << "section code " << c.rsp;
    }
}

} // namespace
