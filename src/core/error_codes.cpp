#include "core/error_codes.h"

namespace {

// Indexed by the code's magnitude. The texts are the system's own: kept character for
// character, including the spelling of -5 and the trailing blank of -19.
constexpr const char* kTexts[] = {
    "Successful",
    "Interrupted",
    "I/O error",
    "System error",
    "Invalid argument",
    "Protocal error",
    "Authentication failure",
    "Server error",
    "Event conflict",
    "Connection timeout",
    "Incompatible version",
    "No such entry",
    "Invalid username",
    "Password and username not matched",
    "KXM disabled",
    "User quota not enough",
    "Disk is full",
    "Sync Folder is miss",
    "View missing/invalid",
    "no permission ",
    "pull event by path, but the path is missing",
    "connection about by setting flag",
    "Local Disk is full",
    "file locked or no permission",
    "ssl certificate verify fail",
    "permission is read-only",
};
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == -ERR_MAX);

} // namespace

const char* GetErrorString(int code) {
    // Compare before negating: -INT_MIN overflows.
    if (code <= ERR_MAX || code >= -ERR_MAX) {
        return "Unknown error";
    }
    return kTexts[code < 0 ? -code : code];
}
