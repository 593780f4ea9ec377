// Section-form requests against golden bytes written from the section table (raw socket
// peers), and the connection test and connect against the storage-server stand-in.
#include "wire/requests/section_requests.h"

#include "core/error_codes.h"
#include "core/sync_pass.h"
#include "support/kexhold_lite.h"
#include "support/loopback_peer.h"
#include "support/request_limits.h"
#include "support/temp_dir.h"
#include "support/wire_bytes.h"
#include "wire/packet_header.h"
#include "wire/requests/request_client.h"
#include "wire/requests/ui_requests.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <thread>
#include <vector>

using wirebytes::Header;
using wirebytes::RawPeerChannel;
using wirebytes::SecData;
using wirebytes::SecU32;
using wirebytes::SecU64;
using wirebytes::SecU8;
using wirebytes::ToHex;

namespace {

// The reply head of a section-form answer.
std::string head(uint8_t cmd, uint8_t result) {
    // The result section has no length field: it is its id and one byte. A reader that stops at
    // the header therefore leaves exactly two bytes of this reply.
    return Header(cmd) + SecU8(SPROTO_ID_RES, result);
}

// One event of an event list.
std::string event(uint32_t seq, uint64_t sid, uint8_t type, uint8_t status,
                  const std::string& path) {
    // The sections stand in the order the reader takes them. The sequence id is a parameter of its
    // own, so that a test can send one that does not fit the event's place in the list.
    return SecU32(SPROTO_ID_SEQID, seq) + SecU64(SPROTO_ID_SID, sid) +
           SecU8(SPROTO_ID_FILETYPE, type) + SecU8(SPROTO_ID_FILESTATUS, status) +
           SecData(SPROTO_ID_PATH, path);
}

// Bytes the channel left unread, in its ring and on the socket.
size_t unread(RawPeerChannel& w) {
    // The channel can hold bytes in its ring that no call has consumed yet, so counting the socket
    // alone would give too few.
    return w.ch.readBuffered() + testsupport::readableNow(w.ch.getFd());
}

// Joins type, mode, sync id and path with slashes. A path that begins with a slash therefore shows
// two in a row, as in 1/3/101//photos.
std::string describe(const Event& e) {
    return std::to_string(e.m_type) + "/" + std::to_string(e.m_mode) + "/" +
           std::to_string(e.m_sync_id) + "/" + e.m_path.str();
}

} // namespace

TEST(ConnectionTest, GoldenRequestAndReply) {
    RawPeerChannel w;
    // The reply is queued before the request goes out, so one thread can play both sides: the call
    // writes its request and finds the answer waiting.
    w.send(head(SCMD_TEST_CONN, SPROTO_RES_OK) + SecU8(SPROTO_ID_PROTO_VERSION, 70) +
           SecData(SPROTO_ID_SERIAL_NUMBER, "SN-0042") + SecData(SPROTO_ID_SERVER_ID, "../id"));
    int version = 0;
    ustring serial;
    ustring id;
    ASSERT_EQ(ProtoTestConnection(w.ch, version, serial, id), ERR_OK);
    EXPECT_EQ(ToHex(w.pending()), ToHex(Header(SCMD_TEST_CONN)));
    EXPECT_EQ(version, 70);
    EXPECT_EQ(serial, "SN-0042");
    EXPECT_EQ(id, "../id") << "server texts are data, passed on as sent";
}

TEST(ConnectionTest, RefusalsAndBreaksLeaveTheOutputsAsTheyWere) {
    // Each row gives a reply, whether the peer then ends its side, and what must hold afterwards;
    // left counts the bytes the call must not have taken. In the first row the trailing X shows
    // that reading stops at the result. In the second the two bytes left are the result section,
    // as the header already names another command. The third shows that outputs are not all
    // handled alike: the serial turns "new" at once, while version stays 5 although 71 was
    // received.
    struct Case {
        const char* name;
        std::string reply;
        bool close_after;
        int rc;
        int version;
        const char* serial;
        size_t left;
    } cases[] = {
        {"password refused", head(SCMD_TEST_CONN, SPROTO_RES_PASSERR) + "X", false, ERR_PASSWORD, 5,
         "old", 1},
        {"reply to another command", head(SCMD_RESPONSE, SPROTO_RES_OK), false, ERR_PROTO, 5, "old",
         2},
        {"broken before the server id",
         head(SCMD_TEST_CONN, SPROTO_RES_OK) + SecU8(SPROTO_ID_PROTO_VERSION, 71) +
             SecData(SPROTO_ID_SERIAL_NUMBER, "new"),
         true, ERR_IO, 5, "new", 0},
        {"wrong magic", wirebytes::Be(0x12345678, 4) + wirebytes::Hex("46 0b 00 00"), false,
         ERR_PROTO, 5, "old", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeerChannel w;
        w.send(c.reply);
        // Ending the peer's side turns the missing server id into an end of stream. With the side
        // left open, the reader would go on waiting for it.
        if (c.close_after) {
            ::shutdown(w.peer.get(), SHUT_WR);
        }
        // Start values that occur in none of the replies, so an output that was written by mistake
        // shows.
        int version = 5;
        ustring serial("old");
        ustring id("old id");
        EXPECT_EQ(ProtoTestConnection(w.ch, version, serial, id), c.rc);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(serial, c.serial);
        EXPECT_EQ(id, "old id");
        EXPECT_EQ(unread(w), c.left);
    }
}

TEST(EventList, GoldenEventsBecomeServerEvents) {
    RawPeerChannel w;
    w.send(SecU64(SPROTO_ID_SID, 900) + SecU64(SPROTO_ID_EVT_COUNT, 3) +
           event(0, 101, SFT_DIR, FS_EXIST, "/photos") +
           event(1, 102, SFT_FILE, FS_DEL, "/photos/old.jpg") +
           event(2, 103, SFT_FILE, FS_EXIST, "/a/../../etc/passwd"));
    uint64_t to_id = 0;
    std::list<Event> events;
    ASSERT_EQ(ProtoReadEvents(w.ch, to_id, events), ERR_OK);
    EXPECT_EQ(to_id, 900u);
    std::vector<std::string> got;
    for (const Event& e : events) {
        got.push_back(describe(e));
    }
    // The type comes from the status and the mode from the file type: FS_EXIST gives 1 and FS_DEL
    // 2, SFT_DIR gives 3 and SFT_FILE 2. So the existing folder reads 1/3 and the deleted file
    // 2/2. The last path keeps its dot segments, because the reader passes paths on as they came.
    EXPECT_EQ(got, (std::vector<std::string>{"1/3/101//photos", "2/2/102//photos/old.jpg",
                                             "1/2/103//a/../../etc/passwd"}));
    EXPECT_TRUE(events.front().isDir());
    EXPECT_TRUE(events.back().isServerEvent());

    // A count of 0 reads nothing more.
    w.send(SecU64(SPROTO_ID_SID, 5) + SecU64(SPROTO_ID_EVT_COUNT, 0) + "Z");
    ASSERT_EQ(ProtoReadEvents(w.ch, to_id, events), ERR_OK);
    EXPECT_EQ(to_id, 5u);
    // Reading appends to the list and does not clear it, so the three events of the first read are
    // still there.
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(unread(w), 1u);
}

TEST(EventList, ABadSequenceIdStopsAfterTheEventsBeforeIt) {
    RawPeerChannel w;
    // Sequence ids count up from 0 in steps of one, so the second event's 2 stands where 1 is due.
    w.send(SecU64(SPROTO_ID_SID, 900) + SecU64(SPROTO_ID_EVT_COUNT, 2) +
           event(0, 101, SFT_FILE, FS_EXIST, "/one") + event(2, 102, SFT_FILE, FS_EXIST, "/two"));
    uint64_t to_id = 0;
    // One entry is there from the start, which lets the size tell appending from replacing.
    std::list<Event> events(1);
    EXPECT_EQ(ProtoReadEvents(w.ch, to_id, events), ERR_PROTO);
    ASSERT_EQ(events.size(), 2u) << "the earlier event and the one read before the bad id";
    EXPECT_EQ(events.back().m_path, "/one");
}

TEST(EventList, ListsAboveTheCountOrPathLimitAreRefused) {
    RequestLimits limits;
    // Small limits let the rows sit exactly on a bound or one past it without long replies.
    limits.max_events = 3;
    limits.max_event_path = 16;
    const testsupport::ScopedRequestLimits scoped(limits);
    const std::string path16(16, 'p');
    struct Case {
        const char* name;
        uint64_t count;
        std::vector<std::string> paths;
        int expected;
        size_t events; // appended to the list
    };
    // The first path is a slash and fifteen letters, 16 bytes, so just at the limit; the last
    // row's second path has 17. That row still appends one event, because a path is checked when
    // its own event is read, while a count above the limit is refused before the first event.
    const Case cases[] = {
        {"at both limits", 3, {"/" + path16.substr(1), "/a", "/b"}, ERR_OK, 3},
        {"one event more than the limit", 4, {"/a", "/b", "/c", "/d"}, ERR_PROTO, 0},
        // refused on the count alone: nothing is read for the events it announces
        {"a count no server could send", uint64_t{1} << 40, {}, ERR_PROTO, 0},
        {"a path one byte longer than the limit", 2, {"/a", path16 + "q"}, ERR_PROTO, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeerChannel w;
        // The count is sent independently of the paths, so a row can announce events that never
        // come.
        std::string wire = SecU64(SPROTO_ID_SID, 900) + SecU64(SPROTO_ID_EVT_COUNT, c.count);
        for (size_t i = 0; i < c.paths.size(); ++i) {
            wire += event(static_cast<uint32_t>(i), 100 + i, SFT_FILE, FS_EXIST, c.paths[i]);
        }
        w.send(wire);
        w.peer.reset(); // a reader that wanted more than was sent fails at once
        uint64_t to_id = 0;
        std::list<Event> events;
        EXPECT_EQ(ProtoReadEvents(w.ch, to_id, events), c.expected);
        EXPECT_EQ(events.size(), c.events);
    }
}

// ProtoReadEvents by itself leaves the events read before a failure in the list it is given.
// SFAPIPullEvent must not pass that on: the caller's list and sync id change only when the whole
// answer was read.
TEST(EventList, AFailedPullKeepsTheCallersListAndSyncId) {
    testsupport::LoopbackListener listener;
    AuthInfo ai;
    ai.ip = "127.0.0.1";
    ai.port = listener.port();
    ai.session = "sess-1";
    const std::string request =
        Header(SCMD_EVT_PULL) + SecData(SPROTO_ID_SESSION, "sess-1") + SecU64(SPROTO_ID_SID, 77);
    // The server's answers, one per pull.
    const std::string good = head(SCMD_EVT_PULL, SPROTO_RES_OK) + SecU64(SPROTO_ID_SID, 80) +
                             SecU64(SPROTO_ID_EVT_COUNT, 1) +
                             event(0, 80, SFT_FILE, FS_EXIST, "/n");
    // Announces two events but ends after the second one's sequence id, so the failure comes when
    // one event has already been read.
    const std::string broken = head(SCMD_EVT_PULL, SPROTO_RES_OK) + SecU64(SPROTO_ID_SID, 90) +
                               SecU64(SPROTO_ID_EVT_COUNT, 2) +
                               event(0, 81, SFT_FILE, FS_EXIST, "/x") + SecU32(SPROTO_ID_SEQID, 1);
    const std::string refused = head(SCMD_EVT_PULL, SPROTO_RES_SESSIONERR);
    std::string received[3];
    // Each pull opens its own connection, so the server accepts three times. It takes the whole
    // request before it answers, and it ends its side afterwards so that the cut answer fails with
    // ERR_IO instead of leaving the client waiting.
    std::thread server([&] {
        const std::string answers[] = {good, broken, refused};
        for (int i = 0; i < 3; ++i) {
            testsupport::UniqueFd peer = listener.accept();
            received[i] = testsupport::readExact(peer.get(), request.size());
            testsupport::writeAll(peer.get(), answers[i]);
            ::shutdown(peer.get(), SHUT_WR);
            (void)testsupport::readExact(peer.get(), 1); // until the client closes
        }
    });

    std::list<Event> list(1);
    list.front().m_path = "/earlier";
    uint64_t to_id = 1;
    EXPECT_EQ(SFAPIPullEvent(ai, 77, to_id, list), ERR_OK);
    EXPECT_EQ(to_id, 80u);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.back().m_path, "/n");

    // The cut answer carried sync id 90, yet the 80 of the pull before has to stay.
    EXPECT_EQ(SFAPIPullEvent(ai, 77, to_id, list), ERR_IO);
    EXPECT_EQ(to_id, 80u);
    ASSERT_EQ(list.size(), 2u) << "neither the earlier events lost nor half a batch added";
    EXPECT_EQ(list.front().m_path, "/earlier");

    EXPECT_EQ(SFAPIPullEvent(ai, 77, to_id, list), ERR_AUTH);
    EXPECT_EQ(list.size(), 2u);
    // The server thread writes the received strings, so they may be compared only after it has
    // ended.
    server.join();
    for (const std::string& r : received) {
        EXPECT_EQ(ToHex(r), ToHex(request));
    }

    testsupport::RefusingPort nobody;
    // Nothing accepts on this port; a failed connect gives the same code as an answer that breaks
    // off.
    ai.port = nobody.port();
    EXPECT_EQ(SFAPIPullEvent(ai, 77, to_id, list), ERR_IO);
}

TEST(NodeOperations, RemovalReadsNoObjectAndCreationReadsOne) {
    // An object's description in wire order. A folder's ends with the updater, while a file's goes
    // on with size and hash.
    const std::string dir_info =
        SecU64(SPROTO_ID_SID, 55) + SecU8(SPROTO_ID_FILETYPE, SFT_DIR) +
        SecU8(SPROTO_ID_FILESTATUS, FS_EXIST) + SecU32(SPROTO_ID_FILETIME, 1700000000) +
        SecData(SPROTO_ID_PATH, "/made") + SecData(SPROTO_ID_FILEUPDATER, "pc-1");
    {
        RawPeerChannel w;
        // The reply carries a description that a removal does not read. It has to stay in the
        // channel in full, or the call would have consumed bytes that are not its own.
        w.send(head(SCMD_EVT_RECV, SPROTO_RES_OK) + dir_info);
        ObjectInfo info;
        info.path = "untouched";
        EXPECT_EQ(ProtoDoNodeOperation(w.ch, "s", 9, SFT_DIR, FOP_DEL, "/gone", info), ERR_OK);
        EXPECT_EQ(info.path, "untouched");
        EXPECT_EQ(unread(w), dir_info.size());
        EXPECT_EQ(ToHex(w.pending()),
                  ToHex(Header(SCMD_EVT_RECV) + SecData(SPROTO_ID_SESSION, "s") +
                        SecU64(SPROTO_ID_SID, 9) + SecU8(SPROTO_ID_FILETYPE, SFT_DIR) +
                        SecU8(SPROTO_ID_FILEOP, FOP_DEL) + SecData(SPROTO_ID_PATH, "/gone")));
    }
    {
        RawPeerChannel w;
        w.send(head(SCMD_EVT_RECV, SPROTO_RES_OK) + dir_info);
        ObjectInfo info;
        // A leftover that must be replaced. The folder's description has no size section, so the 0
        // expected below does not come from the wire.
        info.metadata.size = 99;
        EXPECT_EQ(ProtoDoNodeOperation(w.ch, "s", 9, SFT_DIR, FOP_CREATE, "/made", info), ERR_OK);
        EXPECT_EQ(info.sync_id, 55u);
        EXPECT_EQ(info.type, SFT_DIR);
        EXPECT_EQ(info.path, "/made");
        EXPECT_EQ(info.updator, "pc-1");
        EXPECT_EQ(info.metadata.size, 0u) << "a folder has no size";
        EXPECT_EQ(unread(w), 0u);
    }
    {
        RawPeerChannel w;
        w.send(head(SCMD_EVT_RECV, SPROTO_RES_CONFLICT));
        ObjectInfo info;
        EXPECT_EQ(ProtoDoNodeOperation(w.ch, "s", 9, SFT_FILE, FOP_CREATE, "/c", info),
                  ERR_CONFLICT);
    }
    {
        // A file description stops at a missing hash and leaves the record alone.
        RawPeerChannel w;
        // A result section stands where the hash is due, so the section id does not match. The
        // sync id 1 has been read by then, but info is filled only on success and keeps its 0.
        w.send(SecU64(SPROTO_ID_SID, 1) + SecU8(SPROTO_ID_FILETYPE, SFT_FILE) +
               SecU8(SPROTO_ID_FILESTATUS, FS_EXIST) + SecU32(SPROTO_ID_FILETIME, 1) +
               SecData(SPROTO_ID_PATH, "/f") + SecData(SPROTO_ID_FILEUPDATER, "u") +
               SecU64(SPROTO_ID_FILESIZE, 3) + SecU8(SPROTO_ID_RES, 1));
        ObjectInfo info;
        EXPECT_EQ(ProtoReadObjectInfo(w.ch, info), ERR_PROTO);
        EXPECT_EQ(info.sync_id, 0u);
    }
}

TEST(LibraryRequests, AuthCheckUserConnectAndDownloadBytes) {
    RawPeerChannel w;
    // All replies are queued at once, so the readers below must be called in this order and each
    // must take exactly its own reply. One byte too many or too few would make the next reader
    // start in the wrong place.
    w.send(head(SCMD_AUTH, SPROTO_RES_OK) + SecData(SPROTO_ID_SESSION, "tok") +
           head(SCMD_USER_CHECK, SPROTO_RES_USRERR) + head(SCMD_REQUEST_CONNECT, 13) +
           head(SCMD_REQUEST_CONNECT, SPROTO_RES_OK) + SecU32(SPROTO_ID_ALIVE, 120));
    ASSERT_EQ(ProtoWriteAuthRequest(w.ch, "alice", "pw", "laptop"), ERR_OK);
    // The password goes out scrambled. Equal input gives equal text, so one value serves for both
    // requests that carry it.
    std::string scrambled;
    SyncPassEnc("pw", scrambled);
    EXPECT_EQ(ToHex(w.pending()),
              ToHex(Header(SCMD_AUTH) + SecData(SPROTO_ID_USER, "alice") +
                    SecData(SPROTO_ID_PASSWD, scrambled) + SecData(SPROTO_ID_CLIENT, "laptop")));
    ustring session;
    EXPECT_EQ(ProtoReadAuthResult(w.ch, session), ERR_OK);
    EXPECT_EQ(session, "tok");

    ASSERT_EQ(ProtoWriteCheckUser(w.ch, "alice", "pw"), ERR_OK);
    EXPECT_EQ(ToHex(w.pending()), ToHex(Header(SCMD_USER_CHECK) + SecData(SPROTO_ID_USER, "alice") +
                                        SecData(SPROTO_ID_PASSWD, scrambled)));
    ustring serial("kept");
    EXPECT_EQ(ProtoReadCheckUserResult(w.ch, serial), ERR_USER);
    EXPECT_EQ(serial, "kept");

    ASSERT_EQ(ProtoWriteConnRequest(w.ch, "tok"), ERR_OK);
    EXPECT_EQ(ToHex(w.pending()),
              ToHex(Header(SCMD_REQUEST_CONNECT) + SecData(SPROTO_ID_SESSION, "tok")));
    uint32_t alive = 7;
    // A refusal sets alive to 0, unlike the serial above, which kept its value. Result 13 is
    // reported as ERR_AUTH.
    EXPECT_EQ(ProtoReadConnResponse(w.ch, alive), ERR_AUTH);
    EXPECT_EQ(alive, 0u);
    // Success returns the bytes of the alive section instead of ERR_OK: one for the id and four
    // for the value. A caller has to test for a positive result.
    EXPECT_EQ(ProtoReadConnResponse(w.ch, alive), 5);
    EXPECT_EQ(alive, 120u);

    ASSERT_EQ(ProtoWriteDownloadRequest(w.ch, "tok", 31, "/f"), ERR_OK);
    EXPECT_EQ(ToHex(w.pending()), ToHex(Header(SCMD_EVT_SEND) + SecData(SPROTO_ID_SESSION, "tok") +
                                        SecU64(SPROTO_ID_SID, 31) + SecData(SPROTO_ID_PATH, "/f")));
}

TEST(AgainstTheStandIn, ConnectionTestAndSectionConnect) {
    TempDir dir;
    // The values given here are the ones that must come back over the wire: version, serial and
    // server id through the connection test, the alive time through the connect.
    testsupport::KexholdLite server(dir.path(),
                                    {"--account", "alice:pw", "--alive", "77", "--serial", "SN-9",
                                     "--server-id", "ID-9", "--protocol-version", "71"});
    int version = 0;
    ustring serial;
    ustring id;
    ASSERT_EQ(SFAPITestConnection("127.0.0.1", server.port(), version, serial, id), ERR_OK);
    EXPECT_EQ(version, 71);
    EXPECT_EQ(serial, "SN-9");
    EXPECT_EQ(id, "ID-9");
    testsupport::RefusingPort nobody;
    EXPECT_EQ(SFAPITestConnection("127.0.0.1", nobody.port(), version, serial, id), ERR_IO);

    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ch.Open("127.0.0.1", server.port()), ERR_OK);
    ustring session;
    PObject reply;
    // The connect needs a session that the server has issued, so the login comes first.
    ASSERT_EQ(ProtoAuth2(ch, "alice", "pw", "laptop", 0, session, reply), 0);
    uint32_t alive = 0;
    ASSERT_EQ(ProtoWriteConnRequest(ch, session), ERR_OK);
    EXPECT_GT(ProtoReadConnResponse(ch, alive), 0);
    EXPECT_EQ(alive, 77u);
    // The same channel goes on after the accepted connect, and the refusal must also clear the 77
    // left in alive.
    ASSERT_EQ(ProtoWriteConnRequest(ch, "not-a-session"), ERR_OK);
    EXPECT_EQ(ProtoReadConnResponse(ch, alive), ERR_AUTH);
    EXPECT_EQ(alive, 0u);
}
