// The certificate pin of a connection under its system key "ssl_pin_<id>": written with the
// row, read back by every connection reader, replaced or removed by a relink, removed with the
// row, and never half written (sqlite3 shell triggers make the second statement fail).
#include "client_db_fixture.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

namespace {

using PinDBTest = clientdbtest::SystemDBTest;

const std::string kPinA(64, 'a');
// As long as kPinA but starting with zeros, so a store that read the text as a number or trimmed
// it would give back something different.
const std::string kPinB = std::string(32, '0') + std::string(32, 'f');

// Adds a connection and returns the id that setConnectionEntry writes into the record. An empty
// pin also turns ssl_allow_untrust off, so the two fields agree as they do in the relink steps.
// EXPECT is used because ASSERT cannot be used in a function that returns a value.
uint64_t store(const std::string& kx_id, const std::string& pin) {
    ConnectionInfo c;
    c.kx_id = kx_id;
    c.server_ip = "192.0.2.1";
    c.use_ssl = true;
    c.ssl_allow_untrust = !pin.empty();
    c.ssl_pin = pin;
    EXPECT_EQ(SystemDB::setConnectionEntry(c, ProxyInfo(), TunnelInfo()), 0);
    return c.conn_id;
}

std::string pinOf(uint64_t id) {
    ConnectionEntry e;
    // The field starts with a wrong value, so an empty result means that the reader cleared it,
    // not that it was left alone.
    e.connection_info.ssl_pin = "left over";
    EXPECT_EQ(SystemDB::getConnectionEntryByConnID(id, e), 0);
    return e.connection_info.ssl_pin.str();
}

} // namespace

TEST_F(PinDBTest, EveryReaderFillsThePinStoredUnderTheConnectionsKey) {
    const uint64_t pinned = store("kx-pinned", kPinA);
    const uint64_t plain = store("kx-plain", "");
    // Two connections were stored but one key is expected: an empty pin gets no row at all,
    // instead of a row with an empty value.
    EXPECT_EQ(query("SELECT key, value FROM system_table WHERE key LIKE 'ssl_pin_%' ORDER BY key;"),
              "ssl_pin_" + std::to_string(pinned) + "|" + kPinA + "\n");

    EXPECT_EQ(pinOf(pinned), kPinA);
    EXPECT_EQ(pinOf(plain), "");
    ConnectionInfo info;
    ASSERT_EQ(SystemDB::getConnectionInfoById(pinned, info), 0);
    EXPECT_EQ(info.ssl_pin.str(), kPinA);
    // Reset so that the pin found by the first reader cannot pass for the result of the second.
    info = ConnectionInfo();
    ASSERT_EQ(SystemDB::getConnectionInfoByKXID("kx-pinned", info), 0);
    EXPECT_EQ(info.ssl_pin.str(), kPinA);

    // Both rows are marked as linked so that the linked-only list and the full list must return
    // the same two connections.
    ASSERT_EQ(SystemDB::setLinkByConnection(pinned, 1), 0);
    ASSERT_EQ(SystemDB::setLinkByConnection(plain, 1), 0);
    for (bool linked_only : {false, true}) {
        SCOPED_TRACE(linked_only);
        std::list<ConnectionEntry> list;
        ASSERT_EQ(linked_only ? SystemDB::getLinkedConnectionEntryList(list)
                              : SystemDB::getConnectionEntryList(list),
                  0);
        ASSERT_EQ(list.size(), 2u);
        for (const ConnectionEntry& e : list) {
            EXPECT_EQ(e.connection_info.ssl_pin.str(),
                      e.connection_info.conn_id == pinned ? kPinA : "");
        }
    }

    // The path lookup reaches a connection through an enabled session, so the pinned connection
    // needs one before the pin can be checked inside a PathInfo.
    SessionInfo s;
    s.conn_id = pinned;
    s.share_name = "docs";
    s.sync_folder = "/home/u/Docs";
    s.attribute = SessionInfo::kEnabled;
    s.view_id = 7;
    ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
    PathInfo path;
    ASSERT_EQ(SystemDB::getPathInfoByPath("/home/u/Docs/a.txt", path), 0);
    EXPECT_EQ(path.connection_entry.connection_info.ssl_pin.str(), kPinA);
}

// updateConnectionEntry finds its rows by kx_id, not by id. Both kx-1 rows must follow each step,
// the record gets the id of the first, and kx-2 must keep its pin throughout.
TEST_F(PinDBTest, ARelinkStoresTheNewPinOrRemovesIt) {
    // Two rows of one server (a server stored twice) and one of another.
    const uint64_t first = store("kx-1", kPinA);
    const uint64_t second = store("kx-1", kPinA);
    const uint64_t other = store("kx-2", kPinA);
    struct Step {
        const char* what;
        bool allow_untrust;
        std::string pin;
    };
    // The order matters because each step starts from what the last one left: replace A by B,
    // write B over B, remove it, then insert A where no key exists.
    const Step steps[] = {
        {"a newly accepted certificate", true, kPinB},
        {"the same again", true, kPinB},
        {"no longer untrusted", false, ""},
        {"accepted again", true, kPinA},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ConnectionInfo c;
        c.kx_id = "kx-1";
        c.ssl_allow_untrust = step.allow_untrust;
        c.ssl_pin = step.pin;
        ASSERT_EQ(SystemDB::updateConnectionEntry(c, ProxyInfo(), TunnelInfo()), 0);
        EXPECT_EQ(c.conn_id, first);
        EXPECT_EQ(pinOf(first), step.pin);
        EXPECT_EQ(pinOf(second), step.pin);
        EXPECT_EQ(pinOf(other), kPinA);
    }
    // One key each for first, second and other. A rewrite that added a row beside the old one
    // would push the count above 3.
    EXPECT_EQ(query("SELECT count(*) FROM system_table WHERE key LIKE 'ssl_pin_%';"), "3\n");
}

TEST_F(PinDBTest, DeletingAConnectionRemovesItsPinOnly) {
    const uint64_t gone = store("kx-1", kPinA);
    const uint64_t kept = store("kx-2", kPinB);
    ASSERT_EQ(SystemDB::deleteConnection(gone), 0);
    EXPECT_EQ(query("SELECT key FROM system_table WHERE key LIKE 'ssl_pin_%';"),
              "ssl_pin_" + std::to_string(kept) + "\n");
    EXPECT_EQ(pinOf(kept), kPinB);
    // A row that does not exist: nothing else is touched.
    EXPECT_EQ(SystemDB::deleteConnection(gone), -1);
    EXPECT_EQ(pinOf(kept), kPinB);
}

TEST_F(PinDBTest, AStalePinNeverComesWithANewRow) {
    // A key left behind for the id the next row gets (by a tool, or an earlier release).
    query("INSERT INTO system_table VALUES ('ssl_pin_1', '" + kPinB + "');");
    // The planted key is ssl_pin_1, so the test means something only if the new row gets id 1;
    // hence the ASSERT below. Storing with no pin must then delete the old key, or the new
    // connection would inherit it.
    const uint64_t id = store("kx-1", "");
    ASSERT_EQ(id, 1u);
    EXPECT_EQ(pinOf(id), "");
    EXPECT_EQ(query("SELECT count(*) FROM system_table WHERE key LIKE 'ssl_pin_%';"), "0\n");
}

TEST_F(PinDBTest, APinThatCannotBeWrittenOrRemovedUndoesTheWholeWrite) {
    const uint64_t kept = store("kx-1", kPinA);
    // The triggers are created after the first pin is stored, since they would have refused that
    // one too. They abort inserts and deletes of pin keys while leaving connection_table writable,
    // so the failure comes from the pin statement alone.
    query("CREATE TRIGGER no_pin_in BEFORE INSERT ON system_table WHEN NEW.key LIKE 'ssl_pin_%' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
          "CREATE TRIGGER no_pin_out BEFORE DELETE ON system_table WHEN OLD.key LIKE 'ssl_pin_%' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END;");

    ConnectionInfo fresh;
    fresh.kx_id = "kx-2";
    fresh.ssl_allow_untrust = true;
    fresh.ssl_pin = kPinB;
    EXPECT_EQ(SystemDB::setConnectionEntry(fresh, ProxyInfo(), TunnelInfo()), -1);
    // The count is still 1, so the new connection row was rolled back with its refused pin.
    EXPECT_EQ(query("SELECT count(*) FROM connection_table;"), "1\n");

    ConnectionInfo relink;
    relink.kx_id = "kx-1";
    relink.server_ip = "203.0.113.5";
    EXPECT_EQ(SystemDB::updateConnectionEntry(relink, ProxyInfo(), TunnelInfo()), -1);
    EXPECT_EQ(query("SELECT server_ip FROM connection_table;"), "192.0.2.1\n");
    EXPECT_EQ(pinOf(kept), kPinA);

    // Deleting the connection also has to delete its key. With that refused, the row itself must
    // survive, so that row and pin still belong together.
    EXPECT_EQ(SystemDB::deleteConnection(kept), -1);
    EXPECT_EQ(query("SELECT count(*) FROM connection_table;"), "1\n");
    EXPECT_EQ(pinOf(kept), kPinA);
}
