// system_table keys: general options, the user's proxy, the computer name, the upgrade keys and
// the link flag, on a fresh file and after writes.
#include "client_db_fixture.h"

#include "core/sync_pass.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using KeysDBTest = clientdbtest::SystemDBTest;

// The readers treat an absent key differently: the target version fails with -1, while the query
// time and the link flag succeed with an empty string and 0.
TEST_F(KeysDBTest, FreshFileGivesDefaultsAndAbsentKeys) {
    GeneralOptions options;
    ASSERT_EQ(SystemDB::getGeneralOptions(options), 0);
    EXPECT_TRUE(options.enable_desktop_notification && options.enable_iconoverlay &&
                options.enable_startup);
    EXPECT_FALSE(options.use_bw_icon);
    EXPECT_EQ(options.sync_mode, 0);
    // The 5 must survive, since the failing reader leaves its output untouched.
    long version = 5;
    EXPECT_EQ(SystemDB::getTargetClientVersion(version), -1);
    EXPECT_EQ(version, 5);
    // Here the opposite holds: the call succeeds, so the old text has to be replaced by an empty
    // string.
    ustring time = "stale";
    ASSERT_EQ(SystemDB::getLastUpdateQueryTime(time), 0);
    EXPECT_EQ(time, "");
    int linked = 7;
    ASSERT_EQ(SystemDB::checkLinked(linked), 0);
    EXPECT_EQ(linked, 0);
}

TEST_F(KeysDBTest, GeneralOptionsRoundTripAndOnlyOneReadsTrue) {
    // The switches mix true and false, so a reader that returned the defaults or mixed up two
    // neighbouring keys would be noticed. The path has both kinds of quotes to test the escaping.
    GeneralOptions written;
    written.enable_desktop_notification = false;
    written.enable_iconoverlay = true;
    written.enable_startup = false;
    written.use_bw_icon = true;
    written.sync_mode = 2;
    written.open_folder = "/home/u/it's \"here\"";
    ASSERT_EQ(SystemDB::setGeneralOptions(written), 0);
    GeneralOptions read;
    ASSERT_EQ(SystemDB::getGeneralOptions(read), 0);
    EXPECT_EQ(read.enable_desktop_notification, false);
    EXPECT_EQ(read.enable_iconoverlay, true);
    EXPECT_EQ(read.enable_startup, false);
    EXPECT_EQ(read.use_bw_icon, true);
    EXPECT_EQ(read.sync_mode, 2);
    EXPECT_EQ(read.open_folder, written.open_folder);

    // Only 1 counts as true. The option was true after the last read, so getting false for the
    // value 2 shows that it was read again and not merely kept.
    query("UPDATE system_table SET value = '2' WHERE key = 'enable_iconoverlay';");
    ASSERT_EQ(SystemDB::getGeneralOptions(read), 0);
    EXPECT_FALSE(read.enable_iconoverlay);
}

TEST_F(KeysDBTest, UserProxyRoundTripsScrambledAndSurvivesARowWithoutAKey) {
    ProxyInfo written;
    written.use_proxy = true;
    written.use_sys_proxy = true;
    written.proxy_ip = "proxy.example";
    written.proxy_port = 65535;
    written.domain = "CORP";
    written.host = "WS-1";
    written.user_name = "bob";
    written.password = "s3cr'et-pässword";
    ASSERT_EQ(SystemDB::setUserProxyInfo(written), 0);
    // The row is compared with the output of SyncPassEnc, and that output with the clear password,
    // so storing the password unchanged would fail.
    std::string scrambled;
    SyncPassEnc(written.password, scrambled);
    EXPECT_EQ(query("SELECT value FROM system_table WHERE key = 'user_proxy_pass';"),
              scrambled + "\n");
    EXPECT_NE(scrambled, written.password);

    // A damaged row after the proxy rows must not throw away what they gave.
    query("INSERT INTO system_table VALUES (NULL, 'x');");
    ProxyInfo read;
    ASSERT_EQ(SystemDB::getUserProxyInfo(read), 0);
    EXPECT_EQ(read, written);

    // An empty password replaces the stored one and is kept as an empty string, not scrambled and
    // not NULL. read still holds the earlier password, so the last check also shows that the
    // reader clears it.
    written.password.clear();
    ASSERT_EQ(SystemDB::setUserProxyInfo(written), 0);
    EXPECT_EQ(query("SELECT quote(value) FROM system_table WHERE key = 'user_proxy_pass';"),
              "''\n");
    ASSERT_EQ(SystemDB::getUserProxyInfo(read), 0);
    EXPECT_EQ(read.password, "");
}

TEST_F(KeysDBTest, ComputerNameGoesToTheKeyAndEveryConnection) {
    for (const char* kx : {"kx-1", "kx-2"}) {
        ConnectionInfo c;
        c.kx_id = kx;
        c.computer_name = "old";
        ProxyInfo p;
        TunnelInfo t;
        ASSERT_EQ(SystemDB::setConnectionEntry(c, p, t), 0);
    }
    // The second call must replace the key's value, not add to it. DISTINCT gives a single line
    // only if both connections carry the new name, so the expected text has exactly two lines.
    ASSERT_EQ(SystemDB::setComputername("first"), 0);
    ASSERT_EQ(SystemDB::setComputername("Zweiter Rechner's"), 0);
    EXPECT_EQ(query("SELECT value FROM system_table WHERE key = 'computer_name';"
                    "SELECT DISTINCT computer_name FROM connection_table;"),
              "Zweiter Rechner's\nZweiter Rechner's\n");
}

TEST_F(KeysDBTest, UpgradeKeysLanguageAndLinkFlag) {
    // Zero and a negative version are ordinary stored values, not signs of a missing key. read
    // starts at 1, which is none of the three, so an untouched output would fail.
    for (const long v : {0L, -3L, 2147483647L}) {
        ASSERT_EQ(SystemDB::setTargetClientVersion(v), 0);
        long read = 1;
        ASSERT_EQ(SystemDB::getTargetClientVersion(read), 0);
        EXPECT_EQ(read, v);
    }
    ASSERT_EQ(SystemDB::setLastUpdateQueryTime(""), 0);
    EXPECT_EQ(query("SELECT quote(value) FROM system_table WHERE key = 'last_query_time';"),
              "''\n");
    ASSERT_EQ(SystemDB::setLastUpdateQueryTime("2026-12-13 10:00"), 0);
    ustring time;
    ASSERT_EQ(SystemDB::getLastUpdateQueryTime(time), 0);
    EXPECT_EQ(time, "2026-12-13 10:00");

    ASSERT_EQ(SystemDB::setLanguageOptions("de"), 0);
    ASSERT_EQ(SystemDB::setLanguageOptions("fr"), 0);
    // A plain INSERT of an existing key is ignored by the table; the writers replace.
    query("INSERT INTO system_table VALUES ('language', 'xx');");
    EXPECT_EQ(query("SELECT value FROM system_table WHERE key = 'language';"), "fr\n");

    // This plain INSERT takes effect because the fresh file has no linked key yet; with one
    // present it would be ignored, as for language above.
    query("INSERT INTO system_table VALUES ('linked', 1);");
    int linked = 0;
    ASSERT_EQ(SystemDB::checkLinked(linked), 0);
    EXPECT_EQ(linked, 1);

    // Clearing removes the keys written above, including language and linked, and leaves
    // release_version as the only row.
    ASSERT_EQ(SystemDB::clearSystemDB(), 0);
    EXPECT_EQ(query("SELECT key, value FROM system_table;"), "release_version|13\n");
}

} // namespace
