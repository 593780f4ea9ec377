/*
 * Account names are split into user and domain, the host name is compared with what the system
 * reports, and text conversions are checked to keep every byte. The cases are independent and
 * share no state.
 */
#include "core/sys_utils.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(SysUtils, ParseUsrNameSplitsAtLastSeparator) {
    struct Case {
        const char* in;
        const char* user;
        const char* domain;
    };
    const Case cases[] = {
        {"ann", "ann", ""},
        {"CORP\\ann", "ann", "CORP"},
        {"CORP/ann", "ann", "CORP"},
        {"A/B/ann", "ann", "A/B"},
        {"A\\B/ann", "ann", "A\\B"},   // "/" wins over a backslash
        {"A/B\\ann", "B\\ann", "A"},   // ... even when the backslash comes later
        {"CORP/", "", "CORP"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // The name is both input and output: it goes in whole and comes back as the user part. The
        // stale domain shows that a name without a separator clears it.
        std::string user = c.in;
        std::string domain = "stale";
        ParseUsrName(user, domain);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(domain, c.domain);
    }
}

TEST(SysUtils, HostNameIsTheMachines) {
    // The zeroed buffer and the length one short of its size keep the name terminated even if it
    // is cut.
    char expected[512] = {};
    ASSERT_EQ(gethostname(expected, sizeof(expected) - 1), 0);
    std::string host;
    EXPECT_EQ(GetSysHostName(host), 0);
    EXPECT_EQ(host, expected);
}

TEST(SysUtils, NativeConversionsAreByteCopies) {
    const std::string bytes = "h\xc3\xa9llo \xe2\x82\xac";
    ustring native;
    std::string back;
    EXPECT_EQ(UTF8ToNativeStr(bytes, native), 0);
    EXPECT_EQ(native.str(), bytes);
    EXPECT_EQ(NativeStrToUTF8(native, back), 0);
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(CodePageToNativeStr(bytes, native), 0);
    EXPECT_EQ(NativeStrToCodePage(native, back), 0);
    EXPECT_EQ(back, bytes);
}

} // namespace
