// Exact statuses first, then the class table. Only SPROTO_ERR_OK reads as success: an action
// that took any other status for 0 would finish its event as done while the server refused it.
#include "sync/worker_server_codes.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "wire/requests/request_envelope.h"

namespace worker_codes {

namespace {

constexpr const char* kTag = "worker_debug";

struct ExactCode {
    uint32_t code;
    int result;
};

constexpr ExactCode kExactCodes[] = {
    {SPROTO_ERR_ACCESS_DENY, ERR_PERMISS},         {SPROTO_ERR_VIEW_INVALID_PATH, ERR_VIEW_PATH},
    {SPROTO_ERR_READ_ONLY, ERR_PERMISS_READ_ONLY}, {SPROTO_ERR_QUOTA, ERR_QUOTA},
    {SPROTO_ERR_DISKFULL, ERR_DISKFULL},
};

// By class (bits 12 to 15). 0 marks a class with no code of its own: "unhandled", which the
// worker treats as a server failure.
constexpr int kUnhandled = 0;
constexpr int kClassCodes[16] = {
    kUnhandled,  // 0x0 SPROTO_ERR_OK, SPROTO_ERR_ERR, SPROTO_ERR_UPGRADE (OK is answered above)
    ERR_AUTH,    // 0x1 SPROTO_ERR_USER
    ERR_AUTH,    // 0x2 SPROTO_ERR_SESSION
    ERR_VIEW,    // 0x3 SPROTO_ERR_VIEW
    kUnhandled,  // 0x4 SPROTO_ERR_SYSTEM
    ERR_VERSION, // 0x5 SPROTO_ERR_VERSION
    kUnhandled,  // 0x6 SPROTO_ERR_CONFLICT
    ERR_SERVER,  // 0x7 SPROTO_ERR_INTERNAL (logged as a server error below)
    ERR_INT,     // 0x8 SPROTO_ERR_DOWNLOAD
    ERR_INT,     // 0x9 SPROTO_ERR_UPLOAD
    ERR_INT,     // 0xA SPROTO_ERR_REMOVE
    kUnhandled,  // 0xB SPROTO_ERR_RESUME (the download answers it before it maps a code)
    kUnhandled,  // 0xC
    kUnhandled,  // 0xD
    kUnhandled,  // 0xE
    kUnhandled,  // 0xF
};

} // namespace

int ProtoResp2ErrorCode(uint32_t code) {
    if (code == SPROTO_ERR_OK) {
        return ERR_OK;
    }
    for (const ExactCode& exact : kExactCodes) {
        if (exact.code == code) {
            return exact.result;
        }
    }
    const uint32_t cls = (code >> 12) & 0xFu;
    if (cls == (SPROTO_ERR_INTERNAL >> 12)) {
        ORV_LOG(Logger::L_CRIT, kTag, "[CRIT] worker(%d): server error: %lu\n",
                static_cast<unsigned long>(code));
        return ERR_SERVER;
    }
    const int result = kClassCodes[cls];
    if (result == kUnhandled) {
        ORV_LOG(Logger::L_CRIT, kTag, "[CRIT] worker(%d): unhandled error code: %lu\n",
                static_cast<unsigned long>(code));
        return ERR_SERVER;
    }
    return result;
}

} // namespace worker_codes
