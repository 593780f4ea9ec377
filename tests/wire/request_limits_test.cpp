// Requests against a scripted hostile server (a raw socket playing the server's side): replies
// too large in bytes or in values, a server that dribbles its reply past the request deadline,
// and download and share-link replies carrying payloads nobody asked for.
#include "wire/requests/ui_requests.h"

#include "core/error_codes.h"
#include "support/loopback_peer.h"
#include "support/request_limits.h"
#include "support/temp_dir.h"
#include "support/wire_bytes.h"
#include "wire/channel.h"
#include "wire/pstream.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using testsupport::ScopedRequestLimits;
using wirebytes::Be;
using wirebytes::Hex;
using wirebytes::RawPeerChannel;

namespace {

// Object-stream values, written by hand so a reply can be anything a server could send.
std::string str(const std::string& s) {
    // A tag byte, a two-byte length with the high byte first, then the text: docs becomes 10 00 04
    // and four letters. The length field limits a string to 65535 bytes, which is why the
    // byte-bound case uses many strings of 60000.
    return "\x10" + Be(s.size(), 2) + s;
}
// Payloads carry an eight-byte length, unlike the two bytes of a string.
std::string bin(const std::string& payload) {
    return "\x30" + Be(payload.size(), 8) + payload;
}
std::string null() {
    // Built with Hex because a plain string literal would end at its first zero byte and give an
    // empty string.
    return Hex("00 00");
}
std::string num(uint8_t v) {
    return Hex("01 01") + static_cast<char>(v);
}
// Members are a vector of pairs and not a std::map, so they keep their order and may repeat. The
// download cases depend on both: a payload ahead of the file, and the same key twice.
std::string map(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out = "\x42";
    for (const auto& [key, value] : members) {
        out += str(key) + value;
    }
    return out + "\x40";
}
// No element count is written; the end byte alone closes the array, so a reader cannot know the
// size in advance.
std::string array(const std::vector<std::string>& elements) {
    std::string out = "\x41";
    for (const std::string& e : elements) {
        out += e;
    }
    return out + "\x40";
}

// The server's side of one exchange on its own thread: the reply in pieces with a pause
// between them (a dribbling server), until all is out or the client went away.
class ScriptedServer {
public:
    ScriptedServer(int fd, std::string reply, size_t piece = SIZE_MAX,
                   std::chrono::milliseconds pause = std::chrono::milliseconds(0))
        : m_fd(fd), m_thread([fd, reply = std::move(reply), piece, pause] {
              // With the default piece of SIZE_MAX the first round sends the whole reply, and
              // adding it to pos ends the loop. With a piece of 1 each byte is a separate write
              // followed by the pause.
              for (size_t pos = 0; pos < reply.size(); pos += piece) {
                  const size_t n = std::min(piece, reply.size() - pos);
                  // A failed write ends the thread without failing the test, since a client that
                  // gives up early is the expected outcome in several cases.
                  if (!testsupport::writeAll(fd, reply.data() + pos, n)) {
                      return;
                  }
                  if (pause.count() > 0) {
                      std::this_thread::sleep_for(pause);
                  }
              }
          }) {}
    ~ScriptedServer() {
        ::shutdown(m_fd, SHUT_RDWR); // a server still sending gives up
        // The join must follow the shutdown, because a thread blocked on a full socket would
        // otherwise keep it waiting. Without a join, destroying a running std::thread terminates
        // the program.
        m_thread.join();
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

private:
    // Borrowed and never closed here. The tests declare the RawPeerChannel before the server, so
    // the server is destroyed first, while the descriptor is still open.
    int m_fd;
    std::thread m_thread;
};

size_t filesIn(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) {
        ++n;
    }
    return n;
}

// A missing file reads as an empty string, so comparing with non-empty text also proves that the
// file exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

PObject downloadRequest() {
    PObject request;
    InitRequest(request, "download");
    request["session"] = "s";
    request["view_id"] = 1;
    request["path"] = "/readme.txt";
    request["target_sync_id"] = 7;
    // The offset under file is what asks for the file's payload. A later case asks for mtime in
    // the same way, and without that its payload is refused.
    request["file"]["offset"] = 0;
    return request;
}

// The bounds are low enough for small replies to cross them, while 30 seconds is long enough that
// those cases fail on size and not on time.
RequestLimits smallLimits() {
    RequestLimits limits;
    limits.reply_bytes = 1 << 20;
    limits.reply_values = 10000;
    limits.deadline = std::chrono::seconds(30);
    return limits;
}

} // namespace

TEST(RequestLimits, RepliesBeyondTheByteOrValueBoundFailTheRequest) {
    const ScopedRequestLimits scoped(smallLimits());
    const std::string view =
        map({{"name", str("docs")}, {"privilege", str("read-write")}, {"view_id", num(1)}});
    struct Case {
        const char* name;
        std::string reply;
        int expected;
        size_t views;
    };
    // Each failing reply crosses one bound only. 20000 nulls exceed 10000 values but take about
    // 40000 bytes, well under 1048576. 20 strings of 60000 bytes make 1200000 bytes but only a
    // handful of values.
    const Case cases[] = {
        {"a reply within both bounds", map({{"view_list", array({view, view})}}), ERR_OK, 2},
        // 20000 nulls are 40 KB on the wire but hundreds of KB in memory
        {"nulls past the value bound",
         map({{"view_list", array(std::vector<std::string>(20000, null()))}}), ERR_IO, 0},
        {"strings past the byte bound",
         map({{"view_list", array(std::vector<std::string>(20, str(std::string(60000, 'x'))))}}),
         ERR_IO, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeerChannel w;
        const ScriptedServer server(w.peer.get(), c.reply);
        std::list<View> views;
        PObject reply;
        EXPECT_EQ(ProtoListViewBySession(w.ch, "s", views, reply), c.expected);
        // A reply that breaks a bound must not leave a partly filled list behind.
        EXPECT_EQ(views.size(), c.views);
        w.ch.Close();
    }
}

TEST(RequestLimits, ADribblingServerFailsARequestAtItsDeadlineButNotADownload) {
    RequestLimits limits = smallLimits();
    limits.deadline = std::chrono::seconds(1);
    const ScopedRequestLimits scoped(limits);
    // Each byte comes well within the idle limit; the whole takes about four seconds.
    const auto pause = std::chrono::milliseconds(100);

    {
        SCOPED_TRACE("a listing");
        const std::string reply = map({{"view_list", array({str("a-view-name-of-some-length")})}});
        // Guards the timing: more than 40 bytes at 100 ms each take over four seconds, far beyond
        // the one-second deadline. A shorter reply could finish in time and the case would prove
        // nothing.
        ASSERT_GT(reply.size(), 40u);
        RawPeerChannel w;
        const ScriptedServer server(w.peer.get(), reply, 1, pause);
        std::list<View> views;
        PObject response;
        EXPECT_EQ(ProtoListViewBySession(w.ch, "s", views, response), ERR_IO);
        EXPECT_EQ(w.ch.GetDeadline(), nullptr) << "the request's deadline ends with it";
        w.ch.Close();
    }
    {
        SCOPED_TRACE("a download: a bulk transfer keeps only the idle limit");
        TempDir incoming;
        const std::string reply = map({{"file", map({{"data", bin("abcdefghij")}})}});
        // More than 20 bytes at 50 ms each take over one second, so the download really outlasts
        // the deadline that stops the listing.
        ASSERT_GT(reply.size(), 20u);
        RawPeerChannel w;
        const ScriptedServer server(w.peer.get(), reply, 1, pause / 2);
        PStream stream;
        stream.SetDefaultRecvLocation(incoming.path());
        PObject response;
        EXPECT_EQ(ProtoDownload(w.ch, stream, downloadRequest(), response), ERR_OK);
        // The response holds the path of the received file and not its contents, so the payload
        // has to be read back from the receive folder.
        EXPECT_EQ(readFile(response["file"]["data"].asBinary().path.str()), "abcdefghij");
        w.ch.Close();
    }
}

TEST(RequestLimits, ADownloadTakesOnlyThePayloadsItAskedFor) {
    const ScopedRequestLimits scoped(smallLimits());
    const std::string asked = map({{"data", bin("the file")}, {"size", num(8)}});
    struct Case {
        const char* name;
        std::string reply;
        int expected;
        size_t files; // files in the receive folder afterwards
    };
    // The file count shows when a reply was refused. An unrequested payload ahead of the file
    // leaves nothing. One that comes after it fails the request with the finished file still in
    // the folder, so ERR_IO does not mean that no file was written. A second payload at the same
    // path is refused as well.
    const Case cases[] = {
        {"the file asked for", map({{"file", asked}}), ERR_OK, 1},
        {"a payload in another member first", map({{"extra", bin("x")}, {"file", asked}}), ERR_IO,
         0},
        {"many payloads after the file",
         map({{"file", asked}, {"list", array(std::vector<std::string>(50, bin("x")))}}), ERR_IO,
         1},
        {"the file twice", map({{"file", asked}, {"file", asked}}), ERR_IO, 1},
        {"an attribute payload the request did not ask for",
         map({{"file", asked}, {"mtime", map({{"data", bin("x")}})}}), ERR_IO, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir incoming;
        RawPeerChannel w;
        const ScriptedServer server(w.peer.get(), c.reply);
        PStream stream;
        stream.SetDefaultRecvLocation(incoming.path());
        PObject response;
        EXPECT_EQ(ProtoDownload(w.ch, stream, downloadRequest(), response), c.expected);
        EXPECT_EQ(filesIn(incoming.path()), c.files);
        EXPECT_FALSE(stream.GetRecvRules().payload_paths.has_value())
            << "the caller's stream gets its own rules back";
        w.ch.Close();
    }

    // An attribute the request asks for the same way as the file may come with it.
    TempDir incoming;
    RawPeerChannel w;
    const ScriptedServer server(w.peer.get(),
                                map({{"file", asked}, {"mtime", map({{"data", bin("attr")}})}}));
    PStream stream;
    stream.SetDefaultRecvLocation(incoming.path());
    PObject request = downloadRequest();
    // This one member turns the refused reply shape from the table into an accepted one, so the
    // allowed payloads follow from the request and not from a fixed list of names. Two files
    // arrive: the file and the attribute.
    request["mtime"]["offset"] = 0;
    PObject response;
    EXPECT_EQ(ProtoDownload(w.ch, stream, request, response), ERR_OK);
    EXPECT_EQ(readFile(response["mtime"]["data"].asBinary().path.str()), "attr");
    EXPECT_EQ(filesIn(incoming.path()), 2u);
    w.ch.Close();
}

TEST(RequestLimits, AShareLinkReplyWithAPayloadMakesNoFile) {
    const ScopedRequestLimits scoped(smallLimits());
    TempDir incoming;
    RawPeerChannel w;
    const ScriptedServer server(w.peer.get(),
                                map({{"file", map({{"data", bin("x")}})}, {"link_id", str("L")}}));
    PStream stream;
    stream.SetDefaultRecvLocation(incoming.path()); // as the tray application's stream has
    PObject request;
    InitRequest(request, "get_link");
    request["session"] = "s";
    // The request has no member with an offset, so it asks for no payload. The one in the reply
    // fails the whole request, even though a link_id follows it, and must be refused before a file
    // is created.
    request["view_id"] = 1;
    PObject response;
    EXPECT_EQ(ProtoShareLink(w.ch, stream, request, response), ERR_IO);
    EXPECT_EQ(filesIn(incoming.path()), 0u);
    w.ch.Close();
}
