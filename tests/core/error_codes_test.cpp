/*
 * Pins the text behind each error code. The first test walks a table of the codes in descending
 * order from 0 and looks up every text under both signs; the second checks that values from
 * ERR_MAX outwards share a single fallback text.
 */
#include "core/error_codes.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(ErrorCodes, EveryCodeHasItsText) {
    const std::pair<int, const char*> table[] = {
        {ERR_OK, "Successful"},
        {ERR_INT, "Interrupted"},
        {ERR_IO, "I/O error"},
        {ERR_SYS, "System error"},
        {ERR_INVAL, "Invalid argument"},
        {ERR_PROTO, "Protocal error"},
        {ERR_AUTH, "Authentication failure"},
        {ERR_SERVER, "Server error"},
        {ERR_CONFLICT, "Event conflict"},
        {ERR_TIMEOUT, "Connection timeout"},
        {ERR_VERSION, "Incompatible version"},
        {ERR_NOENT, "No such entry"},
        {ERR_USER, "Invalid username"},
        {ERR_PASSWORD, "Password and username not matched"},
        {ERR_KXMDISABLE, "KXM disabled"},
        {ERR_QUOTA, "User quota not enough"},
        {ERR_DISKFULL, "Disk is full"},
        {ERR_SYNCFOLDER_MISS, "Sync Folder is miss"},
        {ERR_VIEW, "View missing/invalid"},
        {ERR_PERMISS, "no permission "},
        {ERR_VIEW_PATH, "pull event by path, but the path is missing"},
        {ERR_CH_CONNECTION_ABORT, "connection about by setting flag"},
        {ERR_LOCAL_DISKFULL, "Local Disk is full"},
        {ERR_LOCKED_FILE, "file locked or no permission"},
        {ERR_SSL_VERIFY_FAIL, "ssl certificate verify fail"},
        {ERR_PERMISS_READ_ONLY, "permission is read-only"},
    };
    // The comparison uses the value and then lowers it, so the first row must be 0, the second -1,
    // and so on. A row left out or swapped fails here.
    int expected_code = 0;
    for (const auto& [code, text] : table) {
        SCOPED_TRACE(code);
        EXPECT_EQ(code, expected_code--) << "codes run from 0 down without gaps";
        EXPECT_STREQ(GetErrorString(code), text);
        EXPECT_STREQ(GetErrorString(-code), text) << "the sign is ignored";
    }
}

TEST(ErrorCodes, OutOfRangeIsUnknown) {
    // INT_MIN has no positive counterpart in an int, so dropping the sign by plain negation would
    // overflow; INT_MIN + 1 still negates to INT_MAX.
    for (int code : {int{ERR_MAX}, -ERR_MAX, 1000, -1000, INT_MAX, INT_MIN, INT_MIN + 1}) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(GetErrorString(code), "Unknown error");
    }
}

} // namespace
