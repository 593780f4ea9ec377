// The request envelope and the three TLS upgrade requests against a raw socket peer: what goes
// on the wire, and how each refusal maps. (The upgrades against the stand-in, with real
// certificates, are in ui_requests_test.cpp.)
#include "wire/requests/request_envelope.h"

#include "core/error_codes.h"
#include "support/wire_bytes.h"
#include "wire/packet_header.h"
#include "wire/pstream.h"
#include "wire/requests/request_client.h"
#include "wire/requests/typed_sections.h"

#include <gtest/gtest.h>

#include <string>

using wirebytes::Header;
using wirebytes::Hex;
using wirebytes::RawPeerChannel;
using wirebytes::SecData;
using wirebytes::SecU32;
using wirebytes::SecU8;
using wirebytes::ToHex;

namespace {

// Decodes one encoded object the way the server reads it.
PObject decode(const std::string& bytes) {
    // The bytes are written at the peer's end and read from the channel end, so decoding takes the
    // same path as a real reply. The check is an EXPECT because the fatal ASSERT forms cannot be
    // used in a function that returns a value.
    RawPeerChannel w;
    w.send(bytes);
    PStream stream;
    PObject obj;
    EXPECT_EQ(stream.Recv(w.ch, obj), PStream::ERR_OK);
    return obj;
}

// Returns what reached the peer's end after Send, which makes encode followed by decode a full
// trip over the wire format. Changes made while sending, such as dropped underscores, show up in
// the result.
std::string encode(const PObject& obj) {
    RawPeerChannel w;
    PStream stream;
    EXPECT_EQ(stream.Send(w.ch, obj), PStream::ERR_OK);
    return w.pending();
}

} // namespace

TEST(RequestEnvelope, CarriesActionAndAgentWhichTravelWithoutTheUnderscore) {
    PObject request;
    InitRequest(request, "list");
    ASSERT_TRUE(request.isMap());
    // The exact size catches extra members that the checks by name would miss.
    EXPECT_EQ(request.asMap().size(), 2u);
    EXPECT_EQ(request["_action"].asString(), "list");
    EXPECT_EQ(request["_agent"]["platform"].asString(), "Linux");
    EXPECT_EQ(request["_agent"]["version"]["major"].asUInt64(), 3u);
    EXPECT_EQ(request["_agent"]["version"]["minor"].asUInt64(), 0u);
    EXPECT_EQ(request["_agent"]["version"]["build"].asUInt64(), 3109u);

    // The underscore exists only on the client's side: sending strips it, so the same object is
    // read back with action and agent in place of _action and _agent.
    const PObject server_view = decode(encode(request));
    EXPECT_EQ(server_view["action"].asString(), "list");
    EXPECT_EQ(server_view["agent"]["platform"].asString(), "Linux");
    EXPECT_FALSE(server_view.hasMember("_action"));
}

TEST(RequestEnvelope, ASecondCallReplacesTheActionAndKeepsOtherMembers) {
    // The object starts as a plain string, so the first InitRequest must turn it into a map. The
    // second call finds a map and must keep it: _action, _agent and username make the expected
    // three members.
    PObject request("not a map");
    InitRequest(request, "auth");
    request["username"] = "alice";
    InitRequest(request, "list");
    EXPECT_EQ(request.asMap().size(), 3u);
    EXPECT_EQ(request["_action"].asString(), "list");
    EXPECT_EQ(request["username"].asString(), "alice");
}

TEST(BareUpgradeRequest, IsEightHeaderBytesAfterWhatWasBuffered) {
    RawPeerChannel w;
    // These bytes stay in the channel's buffer until something flushes them. The upgrade request
    // must send them first, or they would arrive after the server had been asked to switch to TLS.
    ASSERT_EQ(w.ch.Write("abc", 3), ERR_OK);
    ASSERT_EQ(ProtoWriteSSLServiceRequest(w.ch), ERR_OK);
    // Eleven bytes are three buffered ones plus the eight of the header.
    EXPECT_EQ(ToHex(w.take(11)), ToHex("abc" + Header(SCMD_REQUEST_SSL)));
    EXPECT_EQ(w.pending(), "") << "no reply is awaited and nothing else is sent";
}

TEST(ObjectUpgradeRequest, SendsTheVersionAndMapsTheReply) {
    SSLServiceReq req;
    req.proto_ver = ProtocolVersion(7, 0, 0);
    req.ssl_option = 0;
    // Replies hand-encoded: 42 map, 10 key, 01 integer (length, bytes), 40 end.
    const std::string kError = Hex("10 00 05") + "error";
    const std::string kCode = Hex("10 00 04") + "code";
    // The upgrade reply reads as outer map, key error, inner map, key code, a one-byte integer 0a
    // (10), then two end bytes closing the inner and the outer map. An empty map means granted:
    // success is the absence of an error member. An error without a code must still fail, as
    // ERR_SYS.
    struct Case {
        const char* name;
        std::string reply;
        int rc;
    } cases[] = {
        {"granted", Hex("42 40"), ERR_OK},
        {"upgrade the client", Hex("42") + kError + Hex("42") + kCode + Hex("01 01 0a 40 40"),
         ERR_VERSION},
        {"server error", Hex("42") + kError + Hex("42") + kCode + Hex("01 01 02 40 40"),
         ERR_SERVER},
        {"version too low", Hex("42") + kError + Hex("42") + kCode + Hex("01 02 50 01 40 40"),
         ERR_SYS},
        {"error without code", Hex("42") + kError + Hex("42 40 40"), ERR_SYS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeerChannel w;
        ASSERT_EQ(w.ch.Write("q", 1), ERR_OK); // the object form sends no pre-flush of its own
        // The reply is queued before the request is sent. The socket buffers it, so the exchange
        // runs on one thread.
        w.send(c.reply);
        EXPECT_EQ(ProtoWriteSSLServiceRequest2(w.ch, req), c.rc);
        const std::string sent = w.pending();
        // Nine bytes are the buffered q plus the eight-byte header. The fatal check keeps
        // substr(9) below from throwing on a shorter request and ensures there is an object to
        // decode.
        ASSERT_GT(sent.size(), 9u);
        EXPECT_EQ(ToHex(sent.substr(0, 9)), ToHex("q" + Header(SCMD_REQUEST_SSL_2)));
        const PObject request = decode(sent.substr(9));
        EXPECT_EQ(request["action"].asString(), "encrypt_channel");
        EXPECT_EQ(request["proto_ver"]["major"].asUInt64(), 7u);
        EXPECT_EQ(request["proto_ver"]["minor"].asUInt64(), 0u);
        EXPECT_EQ(request["ssl_option"].asUInt64(), 0u);
        EXPECT_TRUE(request.hasMember("agent"));
    }

    RawPeerChannel gone;
    // With the peer's end closed before the call there is nobody to answer, and that must surface
    // as ERR_IO and not as a server refusal.
    gone.peer.reset();
    EXPECT_EQ(ProtoWriteSSLServiceRequest2(gone.ch, req), ERR_IO);
}

TEST(SectionUpgradeRequest, GoldenBytesAndResultCodes) {
    SSLServiceReq req;
    req.proto_ver = ProtocolVersion(7, 0, 0);
    req.ssl_option = 5;
    // In this form the version travels as the text 7.0.0 and not as separate numbers. The bytes
    // are compared as a whole, so the order of the two sections counts too.
    const std::string request = Header(SCMD_REQUEST_SSL_2) +
                                SecData(SPROTO_ID_PROTO_VERSION_2, "7.0.0") +
                                SecU32(SPROTO_ID_SSL_OPTION, 5);
    struct Case {
        const char* name;
        std::string reply;
        int rc;
        size_t left; // reply bytes the request must leave unread
    } cases[] = {
        {"granted",
         Header(SCMD_REQUEST_SSL_2) + SecU8(SPROTO_ID_RES, 1) +
             SecU32(SPROTO_ID_SSL_RESPONSE_OPTION, 0),
         ERR_OK, 0},
        {"server error",
         Header(SCMD_REQUEST_SSL_2) + SecU8(SPROTO_ID_RES, 2) +
             SecU32(SPROTO_ID_SSL_RESPONSE_OPTION, 0),
         ERR_SERVER, 0},
        {"upgrade: no option follows",
         Header(SCMD_REQUEST_SSL_2) + SecU8(SPROTO_ID_RES, 10) +
             SecU32(SPROTO_ID_SSL_RESPONSE_OPTION, 0),
         ERR_VERSION, 5},
        {"a reply to another command", Header(SCMD_TEST_CONN) + SecU8(SPROTO_ID_RES, 1), ERR_PROTO,
         2},
        {"code 0",
         Header(SCMD_REQUEST_SSL_2) + SecU8(SPROTO_ID_RES, 0) +
             SecU32(SPROTO_ID_SSL_RESPONSE_OPTION, 0),
         ERR_SYS, 0},
        {"code 11",
         Header(SCMD_REQUEST_SSL_2) + SecU8(SPROTO_ID_RES, 11) +
             SecU32(SPROTO_ID_SSL_RESPONSE_OPTION, 0),
         ERR_SYS, 0},
    };
    // The unread count shows where reading stopped. Code 10 ends the request before the option
    // section, leaving 5 bytes, while a reply to another command leaves 2. Code 11 gives ERR_SYS
    // here although ProtoResp2ErrorCode turns 11 into ERR_NOENT, so the two mappings cannot be
    // swapped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeerChannel w;
        ASSERT_EQ(w.ch.Write("pre", 3), ERR_OK);
        w.send(c.reply);
        EXPECT_EQ(ProtoWriteSSLServiceRequest2OLD(w.ch, req), c.rc);
        EXPECT_EQ(ToHex(w.pending()), ToHex("pre" + request)) << "pre-flushed, then the request";
        // Unread bytes may already sit in the channel's buffer or still be in the socket. Only the
        // sum is independent of how much the channel reads at a time.
        EXPECT_EQ(w.ch.readBuffered() + testsupport::readableNow(w.ch.getFd()), c.left);
    }
}
