// Requests sent ahead: the next exchange on the channel takes the reply when it asks the same,
// reads past it otherwise, and a hostile reply to the request ahead (a payload, keep-alives, no
// reply at all) costs the next exchange no more than a plain request may cost.
#include "wire/requests/request_client.h"

#include "core/error_codes.h"
#include "support/request_limits.h"
#include "support/temp_dir.h"
#include "support/wire_bytes.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/pstream.h"
#include "wire/requests/request_envelope.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using testsupport::ScopedRequestLimits;
using wirebytes::RawPeerChannel;

namespace {

// Builds the request that every test sends ahead. The view_id parameter lets a case change one
// field and nothing else: tokenRequest(2) has the same action and session as the default, yet must
// not count as the same request.
PObject tokenRequest(uint64_t view_id = 1) {
    PObject request;
    InitRequest(request, "resume_get_token");
    request["session"] = "s";
    request["view_id"] = view_id;
    return request;
}

PObject pullRequest() {
    PObject request;
    InitRequest(request, "pull_event");
    request["session"] = "s";
    request["view_id"] = 1;
    return request;
}

PObject reply(const char* key, const char* value) {
    PObject r;
    r[key] = value;
    return r;
}

// Holds nothing but the type field, so the cases can put it before a reply, or send it instead of
// one.
PObject keepAlive() {
    return reply("type", "keep_alive");
}

// The server's side on its own thread: for each request it reads, it sends the next list of
// reply objects (none: it stays silent), then reads on without answering until the client
// goes. What it read is kept as "cmd action".
class PlayedServer {
public:
    // The thread starts inside the initializer list and uses this object at once. It owns the
    // replies by move, so the caller's list need not outlive the call.
    PlayedServer(RawPeerChannel& w, std::vector<std::vector<PObject>> replies)
        : m_fd(w.peer.get()), m_thread([this, fd = w.peer.get(), replies = std::move(replies)] {
              Channel ch(Channel::kDefaultCapacity);
              // The channel works on a duplicate descriptor, while the peer keeps its own. Both
              // refer to one socket, which is why a shutdown through m_fd also ends reads here.
              if (ch.Open(::dup(fd), true) != 0) {
                  return;
              }
              ch.SetTimeout(10);
              PStream stream;
              // One list is used up per request read. An empty list still reads and records its
              // request, then sends nothing.
              for (const std::vector<PObject>& answer : replies) {
                  uint16_t len = 0;
                  uint8_t cmd = 0;
                  uint8_t version = 0;
                  PObject request;
                  if (ProtoReadHeader(ch, len, cmd, version) < 0 || stream.Recv(ch, request) < 0) {
                      return;
                  }
                  {
                      // The request is recorded before any answer goes out. Once the client holds
                      // a reply, the matching entry is therefore already in m_read, and the tests
                      // can compare it without waiting.
                      std::lock_guard<std::mutex> guard(m_lock);
                      m_read.push_back(std::to_string(cmd) + " " +
                                       request["action"].asString().str());
                  }
                  for (const PObject& object : answer) {
                      if (stream.Send(ch, object) < 0) {
                          return;
                      }
                  }
              }
              // Silent from here until the client goes.
              for (;;) {
                  char byte = 0;
                  const int rc = ch.Read(&byte, 1);
                  // A timeout only means that the client is quiet, so the loop goes on. Any other
                  // error ends the thread.
                  if (rc < 0 && rc != ERR_TIMEOUT) {
                      return;
                  }
              }
          }) {}
    // Shutting down the socket wakes a read that is blocked in the thread; without it, join could
    // wait on a client that is still connected. The descriptor is borrowed, so the RawPeerChannel
    // must outlive this object, as it does in the tests by being declared first.
    ~PlayedServer() {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
    }
    // The running thread holds a pointer to this object, so it must stay the one instance at its
    // address.
    PlayedServer(const PlayedServer&) = delete;
    PlayedServer& operator=(const PlayedServer&) = delete;

    // What the server read so far (it may still be reading: the client waits on the replies).
    std::vector<std::string> read() {
        std::lock_guard<std::mutex> guard(m_lock);
        // Returns a copy made under the lock, so the caller can compare it while the thread still
        // runs.
        return m_read;
    }

private:
    int m_fd;
    std::mutex m_lock;
    std::vector<std::string> m_read;
    // Declared last because members are built in declaration order: the lock and the list must
    // exist before the thread touches them.
    std::thread m_thread;
};

// Cuts only the deadline, to two seconds, and leaves the other limits at their defaults, so that
// cases with a silent server end soon.
RequestLimits shortLimits() {
    RequestLimits limits;
    limits.deadline = std::chrono::seconds(2);
    return limits;
}

} // namespace

TEST(RequestAhead, TheNextExchangeTakesTheReplyOnlyWhenItAsksTheSame) {
    const ScopedRequestLimits scoped(shortLimits());
    // Entries have the form PlayedServer records: the command number, a space, then the action.
    // SCMD_RESUME_TRANSFER appears as 27 and SCMD_EVT_PULL as 6.
    const std::string token = "27 resume_get_token";
    const std::string pull = "6 pull_event";
    struct Case {
        const char* name;
        uint8_t cmd;
        PObject request;
        // The first list answers the request sent ahead; a second one, where present, answers the
        // case's own request.
        std::vector<std::vector<PObject>> replies;
        // One entry means the exchange sent nothing itself and used the reply ahead; two mean it
        // sent its own request as well.
        std::vector<std::string> server_read;
        const char* expected_key;
        const char* expected_value;
    };
    // To match, both the command and the request's content must be equal. Where both replies use
    // the key resume_token, the values differ, so getting "t2" shows that "t1" was read past and
    // not returned.
    const Case cases[] = {
        {"the same request",
         SCMD_RESUME_TRANSFER,
         tokenRequest(),
         {{reply("resume_token", "t1")}},
         {token},
         "resume_token",
         "t1"},
        {"the same request, after keep-alives",
         SCMD_RESUME_TRANSFER,
         tokenRequest(),
         {{keepAlive(), keepAlive(), reply("resume_token", "t1")}},
         {token},
         "resume_token",
         "t1"},
        {"another action",
         SCMD_EVT_PULL,
         pullRequest(),
         {{reply("resume_token", "t1")}, {reply("events", "e")}},
         {token, pull},
         "events",
         "e"},
        {"another view of the same action",
         SCMD_RESUME_TRANSFER,
         tokenRequest(2),
         {{reply("resume_token", "t1")}, {reply("resume_token", "t2")}},
         {token, token},
         "resume_token",
         "t2"},
        {"another command with the same request",
         SCMD_EVT_PULL,
         tokenRequest(),
         {{reply("resume_token", "t1")}, {reply("resume_token", "t2")}},
         {token, "6 resume_get_token"},
         "resume_token",
         "t2"},
        {"another action, the reply ahead after keep-alives",
         SCMD_EVT_PULL,
         pullRequest(),
         {{keepAlive(), reply("resume_token", "t1")}, {keepAlive(), reply("events", "e")}},
         {token, pull},
         "events",
         "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeerChannel w;
        PlayedServer server(w, c.replies);
        PStream stream;
        ASSERT_EQ(SendAhead(w.ch, stream, SCMD_RESUME_TRANSFER, tokenRequest()), ERR_OK);
        EXPECT_TRUE(w.ch.HasRequestAhead());
        PObject response;
        ExchangeRules rules;
        rules.skip_keep_alives = true;
        ASSERT_EQ(RunProtocol(w.ch, stream, c.cmd, c.request, response, rules), ERR_OK);
        EXPECT_EQ(response[c.expected_key].asString().str(), c.expected_value);
        // The mark is gone in both outcomes, whether the reply was taken or read past.
        EXPECT_FALSE(w.ch.HasRequestAhead());
        EXPECT_EQ(server.read(), c.server_read);
        w.ch.Close();
    }
}

TEST(RequestAhead, AHostileReplyAheadFailsTheNextExchangeWithinItsBounds) {
    const ScopedRequestLimits scoped(shortLimits());
    TempDir dir;
    const std::string payload_file = dir.file("payload");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // server sends it.
    std::ofstream(payload_file) << "not asked for";
    PObject with_payload;
    PObject::binary_type data;
    data.offset = 0;
    // The length of "not asked for", so the payload is the whole file.
    data.length = 13;
    data.path = payload_file.c_str();
    with_payload["file"]["data"] = data;
    // Goes out under the same command as the request ahead but with another action, so the
    // exchange has to read past the reply ahead first.
    PObject download;
    InitRequest(download, "resume_download");
    download["session"] = "s";
    download["view_id"] = 1;

    struct Case {
        const char* name;
        std::vector<std::vector<PObject>> replies;
    };
    // Each case has exactly one list. Even {{}} holds one empty list, so the server still reads
    // and records the token request before it falls silent.
    const Case cases[] = {
        // Dropped under a plain request's rules: a payload may not reach the disk, even when
        // the exchange now running takes payloads at that place.
        {"a payload in the reply ahead", {{with_payload}}},
        // A bulk exchange has no deadline of its own; the reply ahead still has one.
        {"no reply ahead at all", {{}}},
        {"only keep-alives ahead, then silence", {std::vector<PObject>(40, keepAlive())}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory per case, set below as the stream's receive location, so any file
        // found in it came from this exchange.
        TempDir incoming;
        RawPeerChannel w;
        PlayedServer server(w, c.replies);
        PStream stream;
        stream.SetDefaultRecvLocation(incoming.path());
        ASSERT_EQ(SendAhead(w.ch, stream, SCMD_RESUME_TRANSFER, tokenRequest()), ERR_OK);
        ExchangeRules rules;
        rules.bulk = true;
        // Names the same place, file then data, where the hostile reply carries its payload. The
        // download's own rules would accept it there, so a refusal must come from the rules for
        // the reply ahead.
        rules.payloads = std::vector<std::vector<ustring>>{{ustring("file"), ustring("data")}};
        rules.skip_keep_alives = true;
        ExchangeReport report;
        rules.report = &report;
        PObject response;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunProtocol(w.ch, stream, SCMD_RESUME_TRANSFER, download, response, rules),
                  ERR_IO);
        // Well above the two-second deadline, so a wait that ends at the deadline passes and an
        // unbounded one does not.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
        EXPECT_NE(report.failed, ExchangeReport::Step::kNone);
        EXPECT_TRUE(std::filesystem::is_empty(incoming.path()));
        EXPECT_EQ(server.read(), std::vector<std::string>{"27 resume_get_token"})
            << "the download itself was never sent";
        w.ch.Close();
    }
}

// No server thread runs here: nothing answers, and the bytes sent stay at the peer to be
// inspected.
TEST(RequestAhead, OneAtATimeAndForgottenWithTheConnection) {
    RawPeerChannel w;
    PStream stream;
    ASSERT_EQ(SendAhead(w.ch, stream, SCMD_RESUME_TRANSFER, tokenRequest()), ERR_OK);
    // A second request is refused while the first is outstanding, even though the two are
    // identical.
    EXPECT_EQ(SendAhead(w.ch, stream, SCMD_RESUME_TRANSFER, tokenRequest()), ERR_INVAL);
    const std::string sent = w.pending();
    EXPECT_EQ(sent.substr(0, 8), wirebytes::Header(SCMD_RESUME_TRANSFER)) << "sent once, at once";
    // The search starts after the first 8-byte header. Finding no other header shows that the
    // refused call wrote no second request.
    EXPECT_EQ(sent.find(wirebytes::Header(SCMD_RESUME_TRANSFER), 8), std::string::npos);
    w.ch.Close();
    EXPECT_FALSE(w.ch.HasRequestAhead());

    // A channel that cannot send keeps nothing ahead.
    Channel closed(Channel::kDefaultCapacity);
    // This channel was never opened. The test accepts any negative result and does not fix a
    // particular error code.
    EXPECT_LT(SendAhead(closed, stream, SCMD_RESUME_TRANSFER, tokenRequest()), 0);
    EXPECT_FALSE(closed.HasRequestAhead());
}
