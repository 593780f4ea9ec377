// Transcripts of the section-form readers and writers: every compound block, section request and
// block transfer is run with representative values, then once per failing channel write, and
// its reply is fed whole, cut before and inside each section, and with each section's first byte
// corrupted. What each run returned, sent, left unread and logged is compared line by line with
// the golden transcripts in golden/, so the bytes on the wire and every log text stay as they
// are. Source line numbers and time stamps are masked; the temporary folder reads "<dir>".
#include "core/error_codes.h"
#include "support/loopback_peer.h"
#include "support/temp_dir.h"
#include "support/wire_bytes.h"
#include "wire/packet_header.h"
#include "wire/requests/file_transfer.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/section_requests.h"
#include "wire/requests/typed_sections.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using wirebytes::Header;
using wirebytes::LogCapture;
using wirebytes::SecData;
using wirebytes::SecU16;
using wirebytes::SecU32;
using wirebytes::SecU64;
using wirebytes::SecU8;
using wirebytes::ToHex;

namespace {

// A channel whose write-side call number fail_at (from 1; 0: none) fails with ERR_IO, as a
// connection that breaks there would. Only the caller's calls count, not those the channel
// makes on itself (an integer write goes through Write).
class FaultyChannel : public Channel {
public:
    FaultyChannel() : Channel(kDefaultCapacity) {}

    // Zero never matches, because the first counted call already raises calls to 1.
    int fail_at = 0;
    // The caller's calls so far. If it is still below fail_at after a run, the fault was never
    // reached.
    int calls = 0;

    // Each override goes through step, so a write counts once whatever its width. A write-side
    // method without an override would drop out of the numbering, and its failure would not be
    // tried.
    int WriteByte(uint8_t v) override {
        return step([&] { return Channel::WriteByte(v); });
    }
    int WriteInt16(uint16_t v) override {
        return step([&] { return Channel::WriteInt16(v); });
    }
    int WriteInt32(uint32_t v) override {
        return step([&] { return Channel::WriteInt32(v); });
    }
    int WriteInt64(uint64_t v) override {
        return step([&] { return Channel::WriteInt64(v); });
    }
    int Write(const char* buf, size_t len) override {
        return step([&] { return Channel::Write(buf, len); });
    }
    int FlushWrite(int want) override {
        return step([&] { return Channel::FlushWrite(want); });
    }

private:
    // The depth is tested first, so nested calls do not raise the count. A caller's WriteInt64
    // runs at depth 0 and counts as one; the Write it makes on the channel finds depth 1 and
    // passes uncounted. An injected failure returns before the channel is touched, so nothing of
    // that call is sent. Just the one call fails: code that carried on after it would show its
    // later bytes in the transcript.
    template <typename F> int step(F call) {
        if (m_depth == 0 && ++calls == fail_at) {
            return ERR_IO;
        }
        ++m_depth;
        const int rc = call();
        --m_depth;
        return rc;
    }

    // How many write-side calls of this channel are running; 0 means that the next one comes from
    // the code under test.
    int m_depth = 0;
};

// A run under test: calls the functions on the channel, returns their code and may describe
// what they produced in out.
using WireCall = std::function<int(Channel& ch, std::string& out)>;

// Up to 96 bytes appear in full as hex, longer data as its length and a hash. A change in long
// data then shows as another hash, without telling where it is.
std::string shown(const std::string& bytes) {
    if (bytes.size() <= 96) {
        return ToHex(bytes);
    }
    // The golden transcripts hold hashes made with this start value and multiplier, so changing
    // either changes the line of every long transfer. The unsigned product wraps at 64 bits, which
    // the hash relies on.
    uint64_t h = 1469598103934665603ull;
    // Unsigned, so that a byte from 0x80 up is not sign-extended and the hash is the same whether
    // plain char is signed or not.
    for (unsigned char c : bytes) {
        h = (h ^ c) * 1099511628211ull;
    }
    // At most 20 digits of length, 14 characters of text and 16 hex digits, 50 in all, so the
    // result is not cut.
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%zu bytes, fnv1a %016llx", bytes.size(),
                  static_cast<unsigned long long>(h));
    return buf;
}

// Writes the transcript of each run into one text; each run's log is captured for the two
// section-form components.
class Transcript {
public:
    // The folder's path is kept only to be masked in log lines.
    explicit Transcript(const TempDir& dir) : m_dir(dir.path()) {}

    // One run: input is what the peer sends (then it ends its side); fail_at as FaultyChannel.
    // Returns whether the injected fault was reached.
    bool run(const std::string& title, const WireCall& run, const std::string& input, int fail_at) {
        // Each run gets a fresh connection and channel, so neither bytes left over nor a failure
        // can reach the next run.
        auto pair = testsupport::tcpPair();
        FaultyChannel ch;
        // release gives up the pair's ownership of the descriptor, which from here on belongs to
        // the channel.
        if (ch.Open(pair.first.release(), true) != 0) {
            ADD_FAILURE() << "the channel cannot adopt its socket";
            return false;
        }
        testsupport::UniqueFd peer = std::move(pair.second);
        // All input is sent and the peer's side ended before the call starts. One thread is
        // therefore enough, and a reader that wants more meets the end of the stream instead of
        // waiting. The input has to fit into the socket buffers, since nothing reads it yet.
        if (!testsupport::writeAll(peer.get(), input) || ::shutdown(peer.get(), SHUT_WR) != 0) {
            ADD_FAILURE() << "the peer cannot send";
            return false;
        }
        // What is left unread must not depend on how fast the loopback delivers.
        if (!queued(ch.getFd(), input.size())) {
            ADD_FAILURE() << "the peer's bytes never arrived";
            return false;
        }
        ch.fail_at = fail_at;
        std::string out;
        // Begins after the setup, so the log holds what the call itself writes.
        LogCapture log({"proto_common_debug", "proto_client_debug"});
        const int rc = run(ch, out);
        // Worked out before the flush below, which counts as a further call. fail_at is cleared
        // for the same reason: after three calls with fail_at 4, that flush would be the fourth
        // and would fail.
        const bool reached = fail_at > 0 && ch.calls >= fail_at;
        const std::string logged = log.text();
        ch.fail_at = 0;
        const size_t unread = ch.readBuffered() + testsupport::readableNow(ch.getFd());
        // Everything the call sent, up to the end the channel's side now marks.
        (void)ch.FlushWrite(0);
        // The read below ends at the end of the stream. Without this shutdown it would wait for a
        // full 1 MiB, because the channel is still open.
        if (::shutdown(ch.getFd(), SHUT_WR) != 0) {
            ADD_FAILURE() << "the channel's side cannot be ended";
        }
        const std::string sent = testsupport::readExact(peer.get(), size_t{1} << 20);

        // The order and wording of these lines are the golden format. An empty output, nothing
        // sent and nothing unread leave their line out, so a missing line is a result too.
        m_text << "== " << title << "\n";
        m_text << "rc " << rc << "\n";
        if (!out.empty()) {
            m_text << "out " << out << "\n";
        }
        if (!sent.empty()) {
            m_text << "sent " << shown(sent) << "\n";
        }
        if (unread != 0) {
            m_text << "unread " << unread << "\n";
        }
        appendLog(logged);
        return reached;
    }

    // The run with no fault, then once per write-side call failing, up to the last call.
    void writer(const std::string& name, const WireCall& call, const std::string& input = "") {
        run(name + ": whole", call, input, 0);
        // The loop ends with the first run that does not reach its fault. A call with three writes
        // gives runs 1 to 3 with a failure and a run 4 that goes through; that last one is in the
        // transcript as well, although its title says that write 4 fails. An added or dropped
        // write therefore changes the number of runs, not just their text.
        for (int k = 1; run(name + ": write " + std::to_string(k) + " fails", call, input, k);
             ++k) {
        }
    }

    // The reply as pieces (header, sections): whole, then for each piece: cut before it, cut
    // after its first byte, and with its first byte corrupted.
    void reader(const std::string& name, const WireCall& call,
                const std::vector<std::string>& pieces) {
        // With n pieces there are at most 3n + 1 runs; five pieces of two bytes or more give 16.
        std::string whole;
        for (const std::string& p : pieces) {
            whole += p;
        }
        run(name + ": whole", call, whole, 0);
        // The undamaged pieces ahead of the current one, so that each run gets through them and
        // meets its fault at piece i.
        std::string before;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const std::string at = " piece " + std::to_string(i);
            const std::string& p = pieces[i];
            run(name + ": cut before" + at, call, before, 0);
            // A piece of one byte has no inside: cutting after that byte would leave it whole.
            if (p.size() > 1) {
                run(name + ": cut inside" + at, call, before + p.substr(0, 1), 0);
            }
            // Flipping seven bits always gives a different byte, so the damaged start cannot match
            // by chance. This needs a piece that is not empty. The following pieces are sent
            // unchanged, so the failure comes from the wrong byte and not from missing ones.
            std::string corrupt = p;
            corrupt[0] = static_cast<char>(corrupt[0] ^ 0x7f);
            std::string rest;
            for (size_t j = i + 1; j < pieces.size(); ++j) {
                rest += pieces[j];
            }
            run(name + ": corrupt" + at, call, before + corrupt + rest, 0);
            before += p;
        }
    }

    std::string text() const { return m_text.str(); }

private:
    // Waits until n bytes are queued on fd.
    static bool queued(int fd, size_t n) {
        // A bound on the wait, so bytes that never arrive fail the run instead of hanging the
        // test. Runs without input, such as the cut before piece 0, do not enter the loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (testsupport::readableNow(fd) < n) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Keeps the lines of the two section-form modules, without their time stamp and with the
    // source line number masked.
    void appendLog(const std::string& logged) {
        std::istringstream in(logged);
        std::string line;
        while (std::getline(in, line)) {
            // A line no longer than the stamp has no text to keep. It stays as it is, and the
            // check of its head below decides about it.
            if (line.size() > Logger::kTimeStampLength) {
                line = line.substr(Logger::kTimeStampLength);
            }
            // Drops the lines of other modules and also lines without a head of their own, such as
            // the later lines of a message that spans several.
            if (!maskLineNumber(line)) {
                continue;
            }
            // The folder's name differs from one test run to the next, so a single place left
            // unmasked would break the comparison. The loop covers lines that name it more than
            // once.
            for (size_t at = line.find(m_dir); at != std::string::npos; at = line.find(m_dir, at)) {
                line.replace(at, m_dir.size(), "<dir>");
            }
            m_text << "log " << line << "\n";
        }
    }

    // "[LEVEL] proto-common(123): " becomes "[LEVEL] proto-common(#): "; false for a line of
    // another module.
    static bool maskLineNumber(std::string& line) {
        // Traced on "[ERROR] proto-common(123): x": level_end is 6, the module name starts at 8,
        // open becomes 20 at the bracket, and close moves from 21 to 24. The three digits from 21
        // on give way to one #.
        const size_t level_end = line.find("] ");
        if (line.empty() || line[0] != '[' || level_end == std::string::npos) {
            return false;
        }
        size_t open = std::string::npos;
        // The names include the opening bracket, so a module whose name merely begins the same way
        // does not match.
        for (const char* module : {"proto-common(", "proto-client("}) {
            if (line.compare(level_end + 2, std::strlen(module), module) == 0) {
                open = level_end + 2 + std::strlen(module) - 1;
            }
        }
        if (open == std::string::npos) {
            return false;
        }
        size_t close = open + 1;
        while (close < line.size() && line[close] >= '0' && line[close] <= '9') {
            ++close;
        }
        // Requires at least one digit and the exact text after it. If the digits run to the end of
        // the line, compare sees an empty rest and reports a difference; it does not throw, as
        // close is never past the end.
        if (close == open + 1 || line.compare(close, 3, "): ") != 0) {
            return false;
        }
        line.replace(open + 1, close - open - 1, "#");
        return true;
    }

    std::string m_dir;
    std::ostringstream m_text;
};

// Compares with golden/<name>; on a difference names the first differing line and leaves the
// whole transcript in <name>.actual in the working folder.
void expectGolden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(ORVANTA_WIRE_GOLDEN_DIR) + "/" + name;
    std::ifstream in(path);
    // A failed ASSERT leaves just this function, not the test that called it. The tests here make
    // this call their last step, so nothing runs on after it.
    ASSERT_TRUE(in) << "no golden transcript " << path;
    const std::string expected((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (expected == actual) {
        return;
    }
    // Written before the search for the first difference, so the whole text is at hand whatever
    // line is reported.
    std::ofstream(name + ".actual") << actual;
    std::istringstream e(expected);
    std::istringstream a(actual);
    std::string el;
    std::string al;
    std::string title;
    // Walks both texts in step. The end of either counts as a difference, so the loop always
    // stops. If the texts differ only in a final newline, all lines compare equal and both sides
    // are reported as <end>.
    for (int n = 1;; ++n) {
        const bool more_e = static_cast<bool>(std::getline(e, el));
        const bool more_a = static_cast<bool>(std::getline(a, al));
        // The title is taken from the actual text, so it names the run in which the new output
        // departs from the golden one.
        if (more_a && al.rfind("== ", 0) == 0) {
            title = al;
        }
        if (!more_e || !more_a || el != al) {
            ADD_FAILURE() << name << " differs at line " << n << " (in " << title << ")\n"
                          << "expected: " << (more_e ? el : "<end>") << "\n"
                          << "actual:   " << (more_a ? al : "<end>") << "\n"
                          << "whole transcript: " << name << ".actual";
            return;
        }
    }
}

// Header and result in one string. Given to reader as a single piece, it is cut and corrupted only
// at the start of the header, not at the result section.
std::string reply(uint8_t cmd, uint8_t result) {
    return Header(cmd) + SecU8(SPROTO_ID_RES, result);
}

// Fixed, because it is part of the golden bytes of the requests that carry it.
const ustring kSession("sess-0001");

// The fields stand in a fixed order with one space between them. A text left empty shows as spaces
// in a row, so a record that was not filled can be told from a filled one.
std::string describe(const ObjectInfo& o) {
    return std::to_string(o.sync_id) + " " + std::to_string(o.type) + " " +
           std::to_string(o.status) + " " + o.path.str() + " " + o.updator.str() + " " +
           std::to_string(o.metadata.mtime) + " " + std::to_string(o.metadata.size) + " " +
           o.metadata.hash.str();
}

// One bracket per event and nothing for an empty list, so the golden line also shows how many
// events a broken read left behind.
std::string describe(const std::list<Event>& events) {
    std::string out;
    for (const Event& e : events) {
        out += "[" + std::to_string(e.m_type) + " " + std::to_string(e.m_mode) + " " +
               std::to_string(e.m_sync_id) + " " + e.m_path.str() + "]";
    }
    return out;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "<none>";
    }
    return ToHex(
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

} // namespace

TEST(SectionTranscript, TypedSectionsAndCompoundBlocks) {
    TempDir dir;
    Transcript t(dir);

    // The sections themselves, one per value shape, secret and not.
    t.writer("WriteSection u8", [](Channel& ch, std::string&) {
        return ProtoWriteSection(ch, SPROTO_ID_FILETYPE, uint8_t{1});
    });
    t.writer("WriteSection u16", [](Channel& ch, std::string&) {
        // The two bytes differ, so the transcript pins down their order. The u64 below does the
        // same with eight different bytes.
        return ProtoWriteSection(ch, SPROTO_ID_PKG_MAJOR_VERSION, uint16_t{0x0102});
    });
    t.writer("WriteSection u32", [](Channel& ch, std::string&) {
        return ProtoWriteSection(ch, SPROTO_ID_ALIVE, uint32_t{300});
    });
    t.writer("WriteSection u64", [](Channel& ch, std::string&) {
        return ProtoWriteSection(ch, SPROTO_ID_SID, uint64_t{0x0102030405060708});
    });
    t.writer("WriteSection string", [](Channel& ch, std::string&) {
        return ProtoWriteSection(ch, SPROTO_ID_PATH, ustring("/a/b"));
    });
    t.writer("WriteSection secret string", [](Channel& ch, std::string&) {
        return ProtoWriteSection(ch, SPROTO_ID_SESSION, kSession);
    });
    t.writer("WriteEncSection", [](Channel& ch, std::string&) {
        return ProtoWriteEncSection(ch, SPROTO_ID_PASSWD, ustring("pw"));
    });
    t.writer("WriteSection data", [](Channel& ch, std::string&) {
        // The literal is a zero byte and an x, because the octal escape ends at the first
        // character that is not an octal digit. The length is passed separately, so the zero does
        // not end the data.
        return ProtoWriteSection(ch, SPROTO_ID_DELTADATA, "\0x", 2);
    });
    // The sync id is an eight-byte value in the other runs, and here four bytes are offered. The
    // transcript records the code, the bytes sent and the log of the mismatch.
    t.writer("WriteSection wrong width", [](Channel& ch, std::string&) {
        return ProtoWriteSection(ch, SPROTO_ID_SID, uint32_t{1});
    });
    // In the replies of these tests the result section holds a single byte, so a text is of the
    // wrong shape for it.
    t.writer("WriteSection string into a number", [](Channel& ch, std::string&) {
        return ProtoWriteSection(ch, SPROTO_ID_RES, ustring("x"));
    });
    t.reader("ReadSection u8",
             [](Channel& ch, std::string& out) {
                 uint8_t v = 0;
                 const int rc = ProtoReadSection(ch, SPROTO_ID_FILETYPE, v);
                 // Filled whatever the read returned, so the cut and corrupt runs also show what a
                 // failed call left in its output. The other readers below do the same.
                 out = std::to_string(v);
                 return rc;
             },
             {SecU8(SPROTO_ID_FILETYPE, 1)});
    t.reader("ReadSection u16",
             [](Channel& ch, std::string& out) {
                 uint16_t v = 0;
                 const int rc = ProtoReadSection(ch, SPROTO_ID_PKG_MINOR_VERSION, v);
                 out = std::to_string(v);
                 return rc;
             },
             {SecU16(SPROTO_ID_PKG_MINOR_VERSION, 0xBEEF)});
    t.reader("ReadSection secret string",
             [](Channel& ch, std::string& out) {
                 ustring v;
                 const int rc = ProtoReadSection(ch, SPROTO_ID_JOB_TOKEN, v);
                 out = v.str();
                 return rc;
             },
             {SecData(SPROTO_ID_JOB_TOKEN, "tok")});
    t.reader("ReadDecSection",
             [](Channel& ch, std::string& out) {
                 ustring v;
                 const int rc = ProtoReadDecSection(ch, SPROTO_ID_PASSWD, v);
                 out = v.str();
                 return rc;
             },
             {SecData(SPROTO_ID_PASSWD, "\x01\x02")});
    t.reader("ReadSection data over its buffer",
             [](Channel& ch, std::string& out) {
                 // Room for four bytes while the section brings five. The length shown afterwards
                 // tells what the call leaves in len on this path.
                 char buf[4];
                 uint32_t len = 0;
                 const int rc = ProtoReadSection(ch, SPROTO_ID_DELTADATA, buf, sizeof(buf), len);
                 out = std::to_string(len);
                 return rc;
             },
             {SecData(SPROTO_ID_DELTADATA, "12345")});

    // Compound blocks: each written from values, then read from the bytes its writer sends.
    struct Block {
        std::string name;
        WireCall write;
        WireCall read;
        // Built by hand from the section helpers and not taken from what write sends, so the two
        // directions are checked independently of each other.
        std::vector<std::string> wire;
    };
    const Block blocks[] = {
        {"ObjectMetadata",
         [](Channel& ch, std::string&) {
             // The order of these assignments says nothing about the wire, where the size goes
             // before the time and the hash comes last, as the pieces of this block show.
             ObjectMetadata m;
             m.mtime = 1700000000;
             m.size = 12345;
             m.hash = "0123abcd";
             return ProtoWriteObjectMetadata(ch, m);
         },
         [](Channel& ch, std::string& out) {
             ObjectMetadata m;
             const int rc = ProtoReadObjectMetadata(ch, m);
             out = std::to_string(m.mtime) + " " + std::to_string(m.size) + " " + m.hash.str();
             return rc;
         },
         {SecU64(SPROTO_ID_FILESIZE, 12345), SecU32(SPROTO_ID_FILETIME, 1700000000),
          SecData(SPROTO_ID_FILEHASH, "0123abcd")}},
        {"ObjectId",
         [](Channel& ch, std::string&) {
             ObjectID id;
             id.sync_id = 77;
             id.path = "/docs/a.txt";
             return ProtoWriteObjectId(ch, id);
         },
         [](Channel& ch, std::string& out) {
             ObjectID id;
             const int rc = ProtoReadObjectId(ch, id);
             out = std::to_string(id.sync_id) + " " + id.path.str();
             return rc;
         },
         {SecU64(SPROTO_ID_SID, 77), SecData(SPROTO_ID_PATH, "/docs/a.txt")}},
        {"CommonAttributeBlock",
         [](Channel& ch, std::string&) {
             CommonAttributeBlock a;
             a.mtime = 42;
             return ProtoWriteCommonAttributeBlock(ch, a);
         },
         [](Channel& ch, std::string& out) {
             CommonAttributeBlock a;
             const int rc = ProtoReadCommonAttributeBlock(ch, a);
             out = std::to_string(a.mtime);
             return rc;
         },
         {SecU32(SPROTO_ID_FILETIME, 42)}},
        {"View",
         [](Channel& ch, std::string&) {
             View v;
             v.view_id = 9;
             v.name = "Team";
             return ProtoWriteView(ch, v);
         },
         [](Channel& ch, std::string& out) {
             View v;
             const int rc = ProtoReadView(ch, v);
             out = std::to_string(v.view_id) + " " + v.name.str();
             return rc;
         },
         {SecU64(SPROTO_ID_VIEW_ID, 9), SecData(SPROTO_ID_VIEW_NAME, "Team")}},
    };
    // The blocks enter the golden file in array order, writer runs before reader runs, so a block
    // added in the middle moves everything behind it.
    for (const Block& b : blocks) {
        t.writer("Write" + b.name, b.write);
        t.reader("Read" + b.name, b.read, b.wire);
    }
    t.writer("WriteProtocolVersion", [](Channel& ch, std::string&) {
        return ProtoWriteProtocolVersion(ch, ProtocolVersion(1, 2, 3));
    });
    // A version travels as one dotted text in a single section, not as three numbers.
    t.reader("ReadProtocolVersion",
             [](Channel& ch, std::string& out) {
                 ProtocolVersion v;
                 const int rc = ProtoReadProtocolVersion(ch, v);
                 out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                       std::to_string(v.build);
                 return rc;
             },
             {SecData(SPROTO_ID_PROTO_VERSION_2, "1.2.3")});
    // The text lacks its third number. The major value in the output tells whether the part that
    // is there got through to the caller.
    t.reader("ReadProtocolVersion two numbers",
             [](Channel& ch, std::string& out) {
                 ProtocolVersion v;
                 const int rc = ProtoReadProtocolVersion(ch, v);
                 out = std::to_string(v.major);
                 return rc;
             },
             {SecData(SPROTO_ID_PROTO_VERSION_2, "1.2")});
    t.writer("WriteFilterVersion", [](Channel& ch, std::string&) {
        FilterVersion v;
        v.major = 4;
        v.minor = 5;
        v.build = 6;
        return ProtoWriteFilterVersion(ch, v);
    });
    // The same dotted form as the protocol version, but under a section id and in a type of its
    // own.
    t.reader("ReadFilterVersion",
             [](Channel& ch, std::string& out) {
                 FilterVersion v;
                 const int rc = ProtoReadFilterVersion(ch, v);
                 out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                       std::to_string(v.build);
                 return rc;
             },
             {SecData(SPROTO_ID_FILTER_VERSION, "4.5.6")});
    t.writer("WriteKeepAliveControl",
             [](Channel& ch, std::string&) { return ProtoWriteKeepAliveControl(ch, 30); });

    // One comparison covers the whole test. A run added, dropped or moved above makes the
    // transcript differ from that point on.
    expectGolden("typed_sections.txt", t.text());
}

TEST(SectionTranscript, SectionRequests) {
    TempDir dir;
    Transcript t(dir);

    t.reader("ReadResponse",
             [](Channel& ch, std::string& out) {
                 // No result byte can give -1, so the golden line shows whether the call wrote
                 // rsp.
                 int rsp = -1;
                 const int rc = ProtoReadResponse(ch, SCMD_AUTH, rsp);
                 out = std::to_string(rsp);
                 return rc;
             },
             {Header(SCMD_AUTH), SecU8(SPROTO_ID_RES, SPROTO_RES_OK)});
    // The result itself is OK, so a failure of the undamaged reply can come only from the command
    // in its header.
    t.reader("ReadResponse other command",
             [](Channel& ch, std::string&) {
                 int rsp = -1;
                 return ProtoReadResponse(ch, SCMD_AUTH, rsp);
             },
             {Header(SCMD_EVT_PULL), SecU8(SPROTO_ID_RES, SPROTO_RES_OK)});
    t.writer("WriteBasicRequest", [](Channel& ch, std::string&) {
        return ProtoWriteBasicRequest(ch, SCMD_EVT_PULL, 0, kSession);
    });

    // Writes the request and reads the reply in one call, so it is run through reader as well as
    // writer. The reader transcripts then also hold the request sent, and the writer transcripts
    // count the reply bytes that a failed write left unread.
    const WireCall test_conn = [](Channel& ch, std::string& out) {
        int version = -1;
        ustring serial("before");
        ustring id("before");
        const int rc = ProtoTestConnection(ch, version, serial, id);
        out = std::to_string(version) + " " + serial.str() + " " + id.str();
        return rc;
    };
    // Split at the section borders, because reader cuts and corrupts at the start of each string.
    const std::vector<std::string> test_conn_reply = {
        Header(SCMD_TEST_CONN), SecU8(SPROTO_ID_RES, SPROTO_RES_OK),
        SecU8(SPROTO_ID_PROTO_VERSION, 70), SecData(SPROTO_ID_SERIAL_NUMBER, "SN-0042"),
        SecData(SPROTO_ID_SERVER_ID, "srv")};
    t.reader("TestConnection", test_conn, test_conn_reply);
    // The writer runs need the complete reply. Without it the run with no fault would end at the
    // missing answer instead of succeeding.
    t.writer("TestConnection", test_conn,
             test_conn_reply[0] + test_conn_reply[1] + test_conn_reply[2] + test_conn_reply[3] +
                 test_conn_reply[4]);
    // A refusal ends with the result. Outputs that still read -1 and "before" show that nothing
    // was handed to the caller.
    t.reader("TestConnection refused", test_conn,
             {Header(SCMD_TEST_CONN), SecU8(SPROTO_ID_RES, SPROTO_RES_ERR)});

    t.writer("WriteAuthRequest", [](Channel& ch, std::string&) {
        return ProtoWriteAuthRequest(ch, ustring("alice"), ustring("secret"), ustring("client-1"));
    });
    const WireCall auth_result = [](Channel& ch, std::string& out) {
        // Differs from the session in the reply, so the output tells a kept value from a received
        // one.
        ustring session("before");
        const int rc = ProtoReadAuthResult(ch, session);
        out = session.str();
        return rc;
    };
    t.reader("ReadAuthResult", auth_result,
             {Header(SCMD_AUTH), SecU8(SPROTO_ID_RES, SPROTO_RES_OK),
              SecData(SPROTO_ID_SESSION, "sess-xyz")});
    t.reader("ReadAuthResult refused", auth_result, {reply(SCMD_AUTH, SPROTO_RES_ERR)});

    t.writer("WriteCheckUser", [](Channel& ch, std::string&) {
        return ProtoWriteCheckUser(ch, ustring("alice"), ustring("secret"));
    });
    const WireCall check_user = [](Channel& ch, std::string& out) {
        ustring serial("before");
        const int rc = ProtoReadCheckUserResult(ch, serial);
        out = serial.str();
        return rc;
    };
    t.reader("ReadCheckUserResult", check_user,
             {Header(SCMD_USER_CHECK), SecU8(SPROTO_ID_RES, SPROTO_RES_OK),
              SecData(SPROTO_ID_SERIAL_NUMBER, "SN-7")});
    t.reader("ReadCheckUserResult refused", check_user, {reply(SCMD_USER_CHECK, SPROTO_RES_ERR)});

    t.writer("WriteConnRequest",
             [](Channel& ch, std::string&) { return ProtoWriteConnRequest(ch, kSession); });
    const WireCall conn_response = [](Channel& ch, std::string& out) {
        // 99 is neither the 45 of the good reply nor the 0 that a refusal sets, so the three
        // outcomes look different in the transcript.
        uint32_t alive = 99;
        const int rc = ProtoReadConnResponse(ch, alive);
        out = std::to_string(alive);
        return rc;
    };
    t.reader("ReadConnResponse", conn_response,
             {Header(SCMD_REQUEST_CONNECT), SecU8(SPROTO_ID_RES, SPROTO_RES_OK),
              SecU32(SPROTO_ID_ALIVE, 45)});
    t.reader("ReadConnResponse refused", conn_response,
             {reply(SCMD_REQUEST_CONNECT, SPROTO_RES_ERR)});

    t.writer("WritePullEventRequest", [](Channel& ch, std::string&) {
        return ProtoWritePullEventRequest(ch, kSession, 1234);
    });
    const WireCall events = [](Channel& ch, std::string& out) {
        uint64_t to_id = 0;
        std::list<Event> list;
        const int rc = ProtoReadEvents(ch, to_id, list);
        // ProtoReadEvents keeps the events it had read when it fails, so a cut in the second event
        // still shows the first one here.
        out = std::to_string(to_id) + " " + describe(list);
        return rc;
    };
    // Twelve pieces, two for the head of the list and five for each event, which makes 37 runs.
    // The sequence ids are 0 and 1, as the reader demands, and the second event is a removed
    // folder, so both file types and both states occur.
    t.reader("ReadEvents", events,
             {SecU64(SPROTO_ID_SID, 900), SecU64(SPROTO_ID_EVT_COUNT, 2),
              SecU32(SPROTO_ID_SEQID, 0), SecU64(SPROTO_ID_SID, 800),
              SecU8(SPROTO_ID_FILETYPE, SFT_FILE), SecU8(SPROTO_ID_FILESTATUS, FS_EXIST),
              SecData(SPROTO_ID_PATH, "/a.txt"), SecU32(SPROTO_ID_SEQID, 1),
              SecU64(SPROTO_ID_SID, 801), SecU8(SPROTO_ID_FILETYPE, SFT_DIR),
              SecU8(SPROTO_ID_FILESTATUS, FS_DEL), SecData(SPROTO_ID_PATH, "/d")});
    // The first event carries sequence id 5 where 0 is due; its other sections are well formed.
    t.reader("ReadEvents out of sequence", events,
             {SecU64(SPROTO_ID_SID, 900), SecU64(SPROTO_ID_EVT_COUNT, 1),
              SecU32(SPROTO_ID_SEQID, 5), SecU64(SPROTO_ID_SID, 800),
              SecU8(SPROTO_ID_FILETYPE, SFT_FILE), SecU8(SPROTO_ID_FILESTATUS, FS_EXIST),
              SecData(SPROTO_ID_PATH, "/a.txt")});
    // The largest count that 64 bits can hold, with nothing sent after it. A reader that went on
    // to the events would meet the end of the stream, and its code and log would differ from a
    // refusal of the count.
    t.reader("ReadEvents too many", events,
             {SecU64(SPROTO_ID_SID, 900), SecU64(SPROTO_ID_EVT_COUNT, ~uint64_t{0})});

    t.writer("WriteUploadRequest", [](Channel& ch, std::string&) {
        return ProtoWriteUploadRequest(ch, kSession, 55, SFT_DIR, FOP_CREATE, ustring("/new"));
    });
    const WireCall object_info = [](Channel& ch, std::string& out) {
        ObjectInfo info;
        // A mark that shows whether a failed read leaves the caller's record as it was.
        info.path = "before";
        const int rc = ProtoReadObjectInfo(ch, info);
        out = describe(info);
        return rc;
    };
    // A file's description has eight sections. The last two, size and hash, are missing in the
    // folder's below, where the reader has to stop after the updater.
    t.reader("ReadObjectInfo file", object_info,
             {SecU64(SPROTO_ID_SID, 56), SecU8(SPROTO_ID_FILETYPE, SFT_FILE),
              SecU8(SPROTO_ID_FILESTATUS, FS_EXIST), SecU32(SPROTO_ID_FILETIME, 1700000000),
              SecData(SPROTO_ID_PATH, "/f.bin"), SecData(SPROTO_ID_FILEUPDATER, "client-2"),
              SecU64(SPROTO_ID_FILESIZE, 4096), SecData(SPROTO_ID_FILEHASH, "feed")});
    t.reader("ReadObjectInfo folder", object_info,
             {SecU64(SPROTO_ID_SID, 57), SecU8(SPROTO_ID_FILETYPE, SFT_DIR),
              SecU8(SPROTO_ID_FILESTATUS, FS_EXIST), SecU32(SPROTO_ID_FILETIME, 1700000001),
              SecData(SPROTO_ID_PATH, "/d"), SecData(SPROTO_ID_FILEUPDATER, "client-2")});

    const WireCall node_op = [](Channel& ch, std::string& out) {
        ObjectInfo info;
        const int rc =
            ProtoDoNodeOperation(ch, kSession, 55, SFT_DIR, FOP_CREATE, ustring("/new"), info);
        out = describe(info);
        return rc;
    };
    // A creation is answered with the result and the description of the new folder: pieces 2 to 7
    // are the sections that ProtoReadObjectInfo takes for a folder.
    const std::vector<std::string> node_reply = {Header(SCMD_EVT_RECV),
                                                 SecU8(SPROTO_ID_RES, SPROTO_RES_OK),
                                                 SecU64(SPROTO_ID_SID, 57),
                                                 SecU8(SPROTO_ID_FILETYPE, SFT_DIR),
                                                 SecU8(SPROTO_ID_FILESTATUS, FS_EXIST),
                                                 SecU32(SPROTO_ID_FILETIME, 1700000001),
                                                 SecData(SPROTO_ID_PATH, "/new"),
                                                 SecData(SPROTO_ID_FILEUPDATER, "client-1")};
    t.reader("DoNodeOperation", node_op, node_reply);
    // The writer takes its reply as one string, so the pieces used for the reader runs are joined
    // here.
    std::string node_whole;
    for (const std::string& p : node_reply) {
        node_whole += p;
    }
    t.writer("DoNodeOperation", node_op, node_whole);
    t.reader("DoNodeOperation conflict", node_op, {reply(SCMD_EVT_RECV, SPROTO_RES_CONFLICT)});
    // A removal is answered by the result alone. No description is read, so the output shows the
    // record as it was constructed.
    t.reader("DoNodeOperation removal",
             [](Channel& ch, std::string& out) {
                 ObjectInfo info;
                 const int rc = ProtoDoNodeOperation(ch, kSession, 55, SFT_FILE, FOP_DEL,
                                                     ustring("/old"), info);
                 out = describe(info);
                 return rc;
             },
             {Header(SCMD_EVT_RECV), SecU8(SPROTO_ID_RES, SPROTO_RES_OK)});

    t.writer("WriteDownloadRequest", [](Channel& ch, std::string&) {
        return ProtoWriteDownloadRequest(ch, kSession, 56, ustring("/f.bin"));
    });

    t.writer("WriteSSLServiceRequest",
             [](Channel& ch, std::string&) { return ProtoWriteSSLServiceRequest(ch); });
    // Despite its name this call also takes a reply, so it is run both ways, like the connection
    // test.
    const WireCall upgrade = [](Channel& ch, std::string&) {
        SSLServiceReq req;
        req.proto_ver = ProtocolVersion(1, 2, 3);
        req.ssl_option = 1;
        return ProtoWriteSSLServiceRequest2OLD(ch, req);
    };
    const std::vector<std::string> upgrade_reply = {Header(SCMD_REQUEST_SSL_2),
                                                    SecU8(SPROTO_ID_RES, SPROTO_RES_OK),
                                                    SecU32(SPROTO_ID_SSL_RESPONSE_OPTION, 4)};
    t.reader("WriteSSLServiceRequest2OLD", upgrade, upgrade_reply);
    t.writer("WriteSSLServiceRequest2OLD", upgrade,
             upgrade_reply[0] + upgrade_reply[1] + upgrade_reply[2]);
    // This result comes without the option section, so a reader that still asked for it would run
    // into the end of the stream.
    t.reader("WriteSSLServiceRequest2OLD upgrade", upgrade,
             {Header(SCMD_REQUEST_SSL_2), SecU8(SPROTO_ID_RES, SPROTO_RES_UPGRADE)});

    expectGolden("section_requests.txt", t.text());
}

TEST(SectionTranscript, BlockTransfer) {
    TempDir dir;
    Transcript t(dir);
    const std::string small = dir.file("small");
    const std::string empty = dir.file("empty");
    const std::string block = dir.file("block");
    // The streams are temporaries that are flushed and closed at the end of each statement, so the
    // files are complete before the first transfer opens them.
    std::ofstream(small, std::ios::binary) << "hello";
    std::ofstream(empty, std::ios::binary) << "";
    // Exactly one block, the border at which a loop over blocks could send one too many or one too
    // few.
    std::ofstream(block, std::ios::binary) << std::string(kFileBlockSize, 'b');

    for (const auto& [name, path] :
         {std::pair{"small", small}, std::pair{"empty", empty}, std::pair{"one block", block}}) {
        // Lambdas cannot capture a structured binding before C++20, hence the copy under a name of
        // its own.
        const std::string p = path;
        t.writer(std::string("WriteFile path ") + name, [p](Channel& ch, std::string&) {
            return ProtoWriteFile(ch, uint8_t{1}, ustring(p));
        });
    }
    t.writer("WriteFile descriptor", [small](Channel& ch, std::string&) {
        // Opened inside the call, because writer runs it once per fault and each run has to start
        // at the first byte. A descriptor shared by the runs would stand at the end of the file
        // after the first.
        const int fd = ::open(small.c_str(), O_RDONLY | O_CLOEXEC);
        const int rc = ProtoWriteFile(ch, uint8_t{0}, fd);
        ::close(fd);
        return rc;
    });
    t.writer("WriteFile stream", [small](Channel& ch, std::string&) {
        // A new stream for each run, for the same reason as the descriptor above.
        FILE* fp = std::fopen(small.c_str(), "rb");
        const int rc = ProtoWriteFile(ch, uint8_t{0}, fp);
        std::fclose(fp);
        return rc;
    });
    // This file is never created. A log line that names its path shows the folder as "<dir>", so
    // the golden text does not depend on where the test runs.
    t.writer("WriteFile missing", [&dir](Channel& ch, std::string&) {
        return ProtoWriteFile(ch, uint8_t{0}, ustring(dir.file("missing")));
    });
    // Of the five bytes "hello", the three from offset 2 on remain to be sent.
    t.writer("WriteFile2 path from 2", [small](Channel& ch, std::string&) {
        return ProtoWriteFile2(ch, uint8_t{1}, ustring(small), 2);
    });
    t.writer("WriteFile2 offset past the end", [small](Channel& ch, std::string&) {
        return ProtoWriteFile2(ch, uint8_t{1}, ustring(small), 9);
    });

    const std::string target = dir.file("recv");
    const WireCall read_file = [target](Channel& ch, std::string& out) {
        ::unlink(target.c_str());
        // The replies carry 0 or 1 here, so a 9 in the output means that the call never set it.
        // The target is removed just before, since a file left by the previous run would otherwise
        // pass for a result of this one.
        uint8_t is_delta = 9;
        const int rc = ProtoReadFile(ch, is_delta, ustring(target));
        out = std::to_string(is_delta) + " " + readAll(target);
        return rc;
    };
    // The length 7 is the sum of both blocks, 3 and 4 bytes, and the block ids count up from 0.
    t.reader("ReadFile", read_file,
             {SecU8(SPROTO_ID_DELTATYPE, 1), SecU64(SPROTO_ID_DELTALEN, 7),
              SecU32(SPROTO_ID_DELTAID, 0), SecData(SPROTO_ID_DELTADATA, "hel"),
              SecU32(SPROTO_ID_DELTAID, 1), SecData(SPROTO_ID_DELTADATA, "lo!!")});
    // The block brings three bytes although only two were announced.
    t.reader("ReadFile block past the length", read_file,
             {SecU8(SPROTO_ID_DELTATYPE, 0), SecU64(SPROTO_ID_DELTALEN, 2),
              SecU32(SPROTO_ID_DELTAID, 0), SecData(SPROTO_ID_DELTADATA, "abc")});
    // A block without bytes brings the transfer no closer to the two that were announced, so a
    // loop that accepted it would make no progress.
    t.reader("ReadFile empty block", read_file,
             {SecU8(SPROTO_ID_DELTATYPE, 0), SecU64(SPROTO_ID_DELTALEN, 2),
              SecU32(SPROTO_ID_DELTAID, 0), SecData(SPROTO_ID_DELTADATA, "")});
    const WireCall read_file2 = [target](Channel& ch, std::string& out) {
        // This reader continues a file whose first bytes are already there. They are written anew
        // for each run, because what an earlier run appended would make the size differ from the
        // offset 2.
        std::ofstream(target, std::ios::binary | std::ios::trunc) << "ab";
        uint8_t is_delta = 9;
        const int rc = ProtoReadFile2(ch, is_delta, ustring(target), 2);
        out = std::to_string(is_delta) + " " + readAll(target);
        return rc;
    };
    // The length is that of the whole file and not of the part still to come: 2 bytes present and
    // 3 sent make 5.
    t.reader("ReadFile2 from 2", read_file2,
             {SecU8(SPROTO_ID_DELTATYPE, 1), SecU64(SPROTO_ID_DELTALEN, 5),
              SecU32(SPROTO_ID_DELTAID, 0), SecData(SPROTO_ID_DELTADATA, "cde")});
    // A whole length of 1 contradicts the two bytes that the file already has.
    t.reader("ReadFile2 length below the offset", read_file2,
             {SecU8(SPROTO_ID_DELTATYPE, 1), SecU64(SPROTO_ID_DELTALEN, 1)});
    t.reader("ReadFile2 size differs from the offset",
             [target](Channel& ch, std::string& out) {
                 // The file holds three bytes while the call is told to continue from 2. Reading
                 // it back afterwards shows whether the call changed it.
                 std::ofstream(target, std::ios::binary | std::ios::trunc) << "abc";
                 uint8_t is_delta = 9;
                 const int rc = ProtoReadFile2(ch, is_delta, ustring(target), 2);
                 out = std::to_string(is_delta) + " " + readAll(target);
                 return rc;
             },
             {SecU8(SPROTO_ID_DELTATYPE, 1)});

    expectGolden("block_transfer.txt", t.text());
}
