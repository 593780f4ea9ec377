// PStream over a real socketpair: one end is a Channel, the other a raw descriptor the test
// writes exact bytes into or reads exact bytes from. Covers the encoding byte for byte, the
// decoder's refusals, resumable payload receipt (cut channel, full disk, failing write) and
// progress seen from another thread.
#include "wire/pstream.h"

#include "core/file_op_syscalls.h"
#include "core/logger.h"
#include "support/pipe_signal.h"
#include "support/temp_dir.h"
#include "wire/channel.h"
#include "wire/payload_sink.h"
#include "wire/pobject.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::PipeSignalAs;

// "01 02 01 2C" -> the four bytes.
std::string hex(const char* text) {
    std::string out;
    unsigned value = 0;
    int digits = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == ' ') {
            continue;
        }
        value = value * 16 + static_cast<unsigned>(std::stoi(std::string(1, *p), nullptr, 16));
        if (++digits == 2) {
            out += static_cast<char>(value);
            value = 0;
            digits = 0;
        }
    }
    return out;
}

std::string toHex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", c);
        out += buf;
    }
    return out;
}

std::string be64(uint64_t v) {
    std::string out;
    for (int i = 7; i >= 0; --i) {
        out += static_cast<char>(v >> (8 * i));
    }
    return out;
}

std::string binaryWire(uint64_t announced, const std::string& payload) {
    return std::string(1, '\x30') + be64(announced) + payload;
}

std::string pattern(size_t n, unsigned seed = 1) {
    std::string out(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = static_cast<char>(x >> 24);
    }
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool sendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A socketpair: `ch` is a Channel on one end, `raw` the other end for the test.
class ChannelPair {
public:
    ChannelPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            ADD_FAILURE() << "socketpair: " << std::strerror(errno);
            return;
        }
        raw = fds[1];
        EXPECT_EQ(ch.Open(fds[0], true), 0);
    }
    ~ChannelPair() {
        if (writer.joinable()) {
            writer.join();
        }
        closeRaw();
        ch.Close();
    }

    // Writes the bytes from a thread (they may exceed the socket buffer), then ends the stream
    // unless keep_open.
    void feed(std::string bytes, bool keep_open = false) {
        writer = std::thread([this, bytes = std::move(bytes), keep_open] {
            sendAll(raw, bytes);
            if (!keep_open) {
                ::shutdown(raw, SHUT_WR);
            }
        });
    }
    void finishFeed() {
        if (writer.joinable()) {
            writer.join();
        }
    }
    // Everything the channel has sent so far (the sender flushed before returning).
    std::string drain() {
        std::string out;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(raw, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    // Blocks until exactly n bytes arrived (or the channel end closed).
    std::string readExactly(size_t n) {
        std::string out(n, '\0');
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::recv(raw, out.data() + got, n - got, 0);
            if (r <= 0) {
                break;
            }
            got += static_cast<size_t>(r);
        }
        out.resize(got);
        return out;
    }
    void closeRaw() {
        if (raw >= 0) {
            ::close(raw);
            raw = -1;
        }
    }

    Channel ch{Channel::kDefaultCapacity};
    int raw = -1;
    std::thread writer;
};

class PStreamTest : public ::testing::Test {
protected:
    std::string encode(const PObject& obj, int expected_rc = PStream::ERR_OK) {
        ChannelPair pair;
        PStream stream;
        EXPECT_EQ(stream.Send(pair.ch, obj), expected_rc);
        return pair.drain();
    }
    int decode(const std::string& wire, PObject& out) {
        ChannelPair pair;
        pair.feed(wire);
        PStream stream;
        stream.SetDefaultRecvLocation(recv_dir.path());
        return stream.Recv(pair.ch, out);
    }
    // Receives a payload (the given wire bytes, then end of stream) into a slice target.
    int receiveInto(PObject::binary_type& slice, const std::string& wire) {
        PObject target;
        target = slice;
        const int rc = decode(wire, target);
        slice = target.asBinary();
        return rc;
    }

    TempDir recv_dir;
    TempDir files;
};

// ---------------------------------------------------------------------------------------------
// The encoding, byte for byte, both directions

TEST_F(PStreamTest, GoldenBytesBothDirections) {
    PObject empty_map;
    empty_map.asMap();
    PObject empty_array;
    empty_array.asArray();
    PObject n_is_1;
    n_is_1["n"] = 1;
    PObject mixed_array;
    mixed_array.asArray() = {PObject(1), PObject("a"), PObject()};
    PObject nested;
    nested["a"].asArray().push_back(empty_map);

    struct Case {
        const char* name;
        PObject value;
        const char* wire;
    };
    const Case cases[] = {
        // Examples given for the format.
        {"integer 300", PObject(300), "01 02 01 2C"},
        {"string abc", PObject("abc"), "10 00 03 61 62 63"},
        {"null", PObject(), "00 00"},
        {"empty map", empty_map, "42 40"},
        {"map n=1", n_is_1, "42 10 00 01 6E 01 01 01 40"},
        // Every integer width, at its edges.
        {"integer 0", PObject(0), "01 01 00"},
        {"integer 255", PObject(255), "01 01 FF"},
        {"integer 256", PObject(256), "01 02 01 00"},
        {"integer 65535", PObject(65535), "01 02 FF FF"},
        {"integer 65536", PObject(65536), "01 04 00 01 00 00"},
        {"integer 2^32-1", PObject(4294967295u), "01 04 FF FF FF FF"},
        {"integer 2^32", PObject(PObject::integer_type{4294967296u}),
         "01 08 00 00 00 01 00 00 00 00"},
        {"integer 2^64-1", PObject(-1), "01 08 FF FF FF FF FF FF FF FF"},
        // Strings, arrays, nesting.
        {"empty string", PObject(""), "10 00 00"},
        {"empty array", empty_array, "41 40"},
        {"array", mixed_array, "41 01 01 01 10 00 01 61 00 00 40"},
        {"nested", nested, "42 10 00 01 61 41 42 40 40 40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toHex(encode(c.value)), toHex(hex(c.wire)));
        PObject decoded;
        ASSERT_EQ(decode(hex(c.wire), decoded), PStream::ERR_OK);
        EXPECT_EQ(decoded, c.value);
    }
}

TEST_F(PStreamTest, DecoderAcceptsAnyIntegerWidthUpToEight) {
    const struct {
        const char* wire;
        uint64_t value;
    } cases[] = {
        {"01 00", 0},                           // a length byte of 0 reads as 0
        {"01 03 01 00 00", 65536},              // widths the writer never uses
        {"01 08 00 00 00 00 00 00 01 2C", 300}, // wider than needed
        {"01 08 80 00 00 00 00 00 00 01", 0x8000000000000001u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        PObject decoded;
        ASSERT_EQ(decode(hex(c.wire), decoded), PStream::ERR_OK);
        ASSERT_TRUE(decoded.isInteger());
        EXPECT_EQ(decoded.asUInt64(), c.value);
    }
}

TEST_F(PStreamTest, UnderscoreKeysTravelWithoutItAndMapOrderIsByteOrder) {
    PObject request;
    request["b"] = 1;
    request["_agent"] = "x";
    request["B"] = 2;
    // "B" (0x42) < "_agent" (0x5F) < "b" (0x62): the "_" member goes before lower-case ones.
    EXPECT_EQ(toHex(encode(request)), toHex(hex("42 10 00 01 42 01 01 02"
                                                " 10 00 05 61 67 65 6E 74 10 00 01 78"
                                                " 10 00 01 62 01 01 01 40")));

    PObject decoded;
    ASSERT_EQ(decode(encode(request), decoded), PStream::ERR_OK);
    EXPECT_TRUE(decoded.hasMember("agent"));
    EXPECT_FALSE(decoded.hasMember("_agent"));
    EXPECT_EQ(decoded["agent"].asString(), ustring("x"));
    EXPECT_EQ(decoded["b"].asUInt64(), 1u);
    EXPECT_EQ(decoded["B"].asUInt64(), 2u);
}

TEST_F(PStreamTest, BinarySliceGoldenBytesBothDirections) {
    const std::string source = files.file("source");
    writeFile(source, "hello");
    PObject::binary_type slice;
    slice.offset = 1;
    slice.length = 3;
    slice.path = source;
    PObject obj;
    obj = slice;
    EXPECT_EQ(toHex(encode(obj)), toHex(binaryWire(3, "ell")));

    PObject decoded;
    ASSERT_EQ(decode(binaryWire(3, "xyz"), decoded), PStream::ERR_OK);
    ASSERT_TRUE(decoded.isBinary());
    const PObject::binary_type& got = decoded.asBinary();
    EXPECT_EQ(got.offset, 3u);
    EXPECT_EQ(got.length, 3u);
    EXPECT_EQ(std::filesystem::path(got.path.str()).parent_path(), recv_dir.path());
    EXPECT_EQ(readFile(got.path.str()), "xyz");
    struct stat st {};
    ASSERT_EQ(::lstat(got.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(PStreamTest, LongestStringTravelsAndALongerOneIsRefusedWhole) {
    PObject longest(ustring(std::string(PStream::kMaxStringLength, 's')));
    PObject decoded;
    ASSERT_EQ(decode(encode(longest), decoded), PStream::ERR_OK);
    EXPECT_EQ(decoded, longest);

    PObject too_long;
    too_long["k"] = ustring(std::string(PStream::kMaxStringLength + 1, 's'));
    const std::string sent = encode(too_long, PStream::ERR_STREAM);
    // Nothing of the string went out: no prefix of it could pass for the whole value.
    EXPECT_EQ(sent.find("sss"), std::string::npos);
}

TEST_F(PStreamTest, ReceivedStringKeepsEveryByteAfterAZero) {
    // Cut at its zero byte, "<x>\0junk" would be the same text as "<x>" (a token that passes).
    const std::string whole("<x>\0junk", 8);
    struct Case {
        const char* name;
        std::string wire;
        std::function<const PObject&(const PObject&)> pick;
    };
    const Case cases[] = {
        {"a string value", hex("10 00 08") + whole,
         [](const PObject& o) -> const PObject& { return o; }},
        {"a member of a map",
         hex("42 10 00 09") + "ipc_token" + hex("10 00 08") + whole + hex("40"),
         [](const PObject& o) -> const PObject& { return o["ipc_token"]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PObject decoded;
        ASSERT_EQ(decode(c.wire, decoded), PStream::ERR_OK);
        const std::string got = c.pick(decoded).asString().str();
        EXPECT_EQ(got, whole);
        EXPECT_NE(got, "<x>");
        // And it goes out again as it came in.
        EXPECT_EQ(toHex(encode(c.pick(decoded))), toHex(hex("10 00 08") + whole));
    }
}

// ---------------------------------------------------------------------------------------------
// Malformed input and the decoder's bounds

std::string nestedArrays(int depth) {
    return std::string(static_cast<size_t>(depth), '\x41') +
           std::string(static_cast<size_t>(depth), '\x40');
}

std::string nestedMaps(int depth) {
    std::string wire;
    for (int i = 0; i < depth; ++i) {
        wire += hex("42 10 00 01 6B");
    }
    wire += hex("00 00");
    for (int i = 0; i < depth; ++i) {
        wire += '\x40';
    }
    return hex("41") + wire + hex("40"); // one array around them: depth + 1 containers
}

TEST_F(PStreamTest, MalformedInputIsRefused) {
    struct Case {
        const char* name;
        std::string wire;
        int expected;
    };
    const Case cases[] = {
        // Malformed data.
        {"unknown tag", hex("02"), PStream::ERR_STREAM},
        {"null followed by 01", hex("00 01"), PStream::ERR_STREAM},
        {"end tag where a value is due", hex("40"), PStream::ERR_STREAM},
        {"non-string key", hex("42 01 01 01 01 01 02 40"), PStream::ERR_STREAM},
        {"unknown tag inside an array", hex("41 02 40"), PStream::ERR_STREAM},
        // The decoder's bounds.
        {"integer length byte 9", hex("01 09 00 00 00 00 00 00 00 00 01"), PStream::ERR_STREAM},
        {"integer length byte 255", hex("01 FF"), PStream::ERR_STREAM},
        {"arrays nested 65 deep", nestedArrays(65), PStream::ERR_STREAM},
        {"maps nested 65 deep", nestedMaps(64), PStream::ERR_STREAM},
        // Input that ends early: the channel reports it.
        {"nothing", "", PStream::ERR_IO},
        {"string cut short", hex("10 00 05 61"), PStream::ERR_IO},
        {"integer cut short", hex("01 04 00"), PStream::ERR_IO},
        {"unterminated map", hex("42 10 00 01 61 00 00"), PStream::ERR_IO},
        {"payload cut short", binaryWire(10, "abc"), PStream::ERR_IO},
        // A length from the wire never sizes an allocation.
        {"payload of 2^64-1 bytes announced", binaryWire(UINT64_MAX, "abc"), PStream::ERR_IO},
        {"string of 65535 bytes announced", hex("10 FF FF 61"), PStream::ERR_IO},
        // Valid at the bounds.
        {"arrays nested 64 deep", nestedArrays(64), PStream::ERR_OK},
        {"maps nested 64 deep", nestedMaps(63), PStream::ERR_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PObject decoded;
        EXPECT_EQ(decode(c.wire, decoded), c.expected);
    }
}

TEST_F(PStreamTest, PayloadWithoutReceiveFolderIsRefused) {
    ChannelPair pair;
    pair.feed(binaryWire(3, "abc"));
    PStream stream; // no receive folder
    PObject decoded;
    EXPECT_EQ(stream.Recv(pair.ch, decoded), PStream::ERR_STREAM);
    EXPECT_TRUE(decoded.asBinary().path.empty());
    EXPECT_TRUE(std::filesystem::is_empty(recv_dir.path()));
}

// ---------------------------------------------------------------------------------------------
// The receive limit: the wire bytes one Recv may consume

TEST_F(PStreamTest, ReceiveLimitCountsEveryWireByteOfOneObject) {
    const std::string small_map = hex("42 10 00 01 61 10 00 02 62 63 40"); // {"a": "bc"}, 11 bytes
    const std::string wide_integer = hex("01 08 00 00 00 00 00 00 01 00"); // 10 bytes
    const std::string payload = binaryWire(3, "abc");                      // 12 bytes
    struct Case {
        const char* name;
        uint64_t limit;
        std::string wire;
        int expected;
    };
    const Case cases[] = {
        {"no limit", 0, small_map, PStream::ERR_OK},
        {"map that fills the limit exactly", 11, small_map, PStream::ERR_OK},
        {"map one byte over", 10, small_map, PStream::ERR_STREAM},
        {"integer whose value bytes pass it", 9, wide_integer, PStream::ERR_STREAM},
        {"string whose text passes it", 8, hex("10 00 06 61 62 63 64 65 66"), PStream::ERR_STREAM},
        {"payload that fills the limit exactly", 12, payload, PStream::ERR_OK},
        {"payload one byte over", 11, payload, PStream::ERR_STREAM},
        {"payload announced far beyond it", 1 << 20, binaryWire(UINT64_MAX, "abc"),
         PStream::ERR_STREAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelPair pair;
        pair.feed(c.wire);
        PStream stream;
        stream.SetDefaultRecvLocation(recv_dir.path());
        stream.SetRecvLimit(c.limit);
        PObject decoded;
        EXPECT_EQ(stream.Recv(pair.ch, decoded), c.expected);
        if (c.expected != PStream::ERR_OK && decoded.isBinary()) {
            // A refused payload never reaches a file.
            EXPECT_TRUE(decoded.asBinary().path.empty());
            EXPECT_EQ(decoded.asBinary().offset, 0u);
        }
    }
    // Refused payloads created nothing; accepted ones one file each.
    size_t created = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(recv_dir.path())) {
        ++created;
    }
    EXPECT_EQ(created, 1u);
}

TEST_F(PStreamTest, ReceiveLimitEndsAnArrayThatNeverEnds) {
    // An array of nulls that goes on past the limit: the receive gives up at the limit instead
    // of decoding (and holding) everything the peer sends.
    constexpr uint64_t kLimit = 1 << 20;
    std::string wire = hex("41");
    wire.append(4 * kLimit, '\0'); // 2 Mi nulls, never closed
    ChannelPair pair;
    pair.feed(wire, /*keep_open=*/true);
    PStream stream;
    stream.SetRecvLimit(kLimit);
    PObject decoded;
    EXPECT_EQ(stream.Recv(pair.ch, decoded), PStream::ERR_STREAM);
    ASSERT_TRUE(decoded.isArray());
    EXPECT_LE(decoded.asArray().size(), kLimit / 2);
    // The writer is still blocked on the unread rest: closing our end releases it.
    pair.ch.Close();
    pair.finishFeed();
}

TEST_F(PStreamTest, ReceiveRulesCountValuesAsWellAsBytes) {
    // Two bytes a null on the wire, a PObject and a slot in memory: bytes alone do not bound it.
    std::string nulls = hex("41");
    for (int i = 0; i < 1000; ++i) {
        nulls += hex("00 00");
    }
    nulls += hex("40");
    const std::string members = hex("42 10 00 01 61 00 00 10 00 01 62 01 01 07 40"); // 3 values
    const std::string payload = binaryWire(5000, std::string(5000, 'p'));
    struct Case {
        const char* name;
        PStream::RecvRules rules;
        std::string wire;
        int expected;
    };
    auto rules = [](uint64_t bytes, uint64_t values, bool bodies) {
        PStream::RecvRules r;
        r.bytes = bytes;
        r.values = values;
        r.count_payload_bodies = bodies;
        return r;
    };
    const Case cases[] = {
        // values: the outermost value counts, and each element and member
        {"nulls within the byte bound, past the value bound", rules(1 << 20, 1000, true), nulls,
         PStream::ERR_STREAM},
        {"nulls that fill the value bound exactly", rules(1 << 20, 1001, true), nulls,
         PStream::ERR_OK},
        {"map of two members: three values", rules(0, 3, true), members, PStream::ERR_OK},
        {"map of two members over a bound of two", rules(0, 2, true), members, PStream::ERR_STREAM},
        // payload bodies go to a file: a bulk transfer counts only the bytes around them
        {"payload body counted", rules(100, 0, true), payload, PStream::ERR_STREAM},
        {"payload body not counted", rules(100, 0, false), payload, PStream::ERR_OK},
        {"its length field is still counted", rules(8, 0, false), payload, PStream::ERR_STREAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelPair pair;
        pair.feed(c.wire);
        PStream stream;
        stream.SetDefaultRecvLocation(recv_dir.path());
        stream.SetRecvRules(c.rules);
        PObject decoded;
        EXPECT_EQ(stream.Recv(pair.ch, decoded), c.expected);
    }
}

TEST_F(PStreamTest, PayloadsAreTakenOnlyWhereTheRulesSay) {
    const std::string bin = binaryWire(3, "abc");
    auto key = [](const char* k) {
        return hex("10 00") + std::string(1, static_cast<char>(std::strlen(k))) + k;
    };
    const std::string file_data = key("file") + hex("42") + key("data") + bin + hex("40");
    struct Case {
        const char* name;
        std::optional<std::vector<std::vector<ustring>>> paths;
        std::string wire;
        int expected;
        size_t files; // files in the receive folder afterwards
    };
    const std::vector<std::vector<ustring>> file_only{{"file", "data"}};
    const Case cases[] = {
        {"no rule: any payload", std::nullopt, hex("42") + key("x") + bin + file_data + hex("40"),
         PStream::ERR_OK, 2},
        {"the path asked for", file_only, hex("42") + file_data + hex("40"), PStream::ERR_OK, 1},
        {"another member", file_only, hex("42") + key("extra") + bin + hex("40"),
         PStream::ERR_STREAM, 0},
        {"the same path twice", file_only, hex("42") + file_data + file_data + hex("40"),
         PStream::ERR_STREAM, 1},
        {"an array on the way", file_only,
         hex("42") + key("file") + hex("42") + key("data") + hex("41") + bin + hex("40 40 40"),
         PStream::ERR_STREAM, 0},
        {"a payload as the whole object", file_only, bin, PStream::ERR_STREAM, 0},
        {"a longer path below the one asked for", file_only,
         hex("42") + key("file") + hex("42") + key("data") + hex("42") + key("data") + bin +
             hex("40 40 40"),
         PStream::ERR_STREAM, 0},
        {"an empty list: none", std::vector<std::vector<ustring>>{},
         hex("42") + file_data + hex("40"), PStream::ERR_STREAM, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        ChannelPair pair;
        pair.feed(c.wire);
        PStream stream;
        stream.SetDefaultRecvLocation(folder.path());
        PStream::RecvRules rules;
        rules.payload_paths = c.paths;
        stream.SetRecvRules(rules);
        PObject decoded;
        EXPECT_EQ(stream.Recv(pair.ch, decoded), c.expected);
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path())) {
            ++files;
        }
        EXPECT_EQ(files, c.files);
    }
}

TEST_F(PStreamTest, ReceiveLimitAppliesToEachReceiveAfresh) {
    const std::string object = hex("10 00 03 61 62 63"); // "abc", 6 bytes
    ChannelPair pair;
    pair.feed(object + object + object);
    PStream stream;
    stream.SetRecvLimit(6);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        PObject decoded;
        ASSERT_EQ(stream.Recv(pair.ch, decoded), PStream::ERR_OK);
        EXPECT_EQ(decoded.asString().str(), "abc");
    }
}

// depth arrays, each the only element of the one around it (the outermost counts as 1).
PObject nestedArrayObject(int depth) {
    PObject root;
    root.asArray();
    PObject* cur = &root;
    for (int i = 1; i < depth; ++i) {
        cur->asArray().emplace_back();
        cur = &cur->asArray().back();
        cur->asArray();
    }
    return root;
}

TEST_F(PStreamTest, SenderRefusesNestingDeeperThanTheDecoderTakes) {
    EXPECT_EQ(toHex(encode(nestedArrayObject(64))), toHex(nestedArrays(64)));
    encode(nestedArrayObject(65), PStream::ERR_STREAM);
}

// Through the channel's buffer or straight from the file: a file shorter than its slice sends
// what it has, then the stream fails.
TEST_F(PStreamTest, ShortSourceFileSendsWhatItHasThenFails) {
    const std::string source = files.file("short");
    writeFile(source, "abcde");
    PObject::binary_type slice;
    slice.offset = 2;
    slice.length = 10;
    slice.path = source;
    PObject obj;
    obj = slice;
    for (const bool from_file : {false, true}) {
        SCOPED_TRACE(from_file ? "straight from the file" : "through the buffer");
        PipeSignalAs pipe_signal(from_file ? SIG_IGN : SIG_DFL);
        // A failed Send does not flush; what it wrote may wait in the channel's ring.
        ChannelPair pair;
        EXPECT_EQ(pair.ch.CanSendFile(), from_file);
        PStream stream;
        EXPECT_EQ(stream.Send(pair.ch, obj), PStream::ERR_STREAM);
        ASSERT_EQ(pair.ch.FlushWrite(0), 0);
        EXPECT_EQ(toHex(pair.drain()), toHex(binaryWire(10, "cde")));
    }

    slice.path = files.file("missing");
    obj = slice;
    encode(obj, PStream::ERR_SYS);
}

// A payload of several large steps from the middle of its file, behind other members, puts the
// same bytes on the wire whether it goes through the channel's buffer or straight from the file.
TEST_F(PStreamTest, PayloadStraightFromItsFileHasTheBufferedBytes) {
    const std::string content = pattern((3u << 20) + 20000, 9);
    const std::string source = files.file("large");
    writeFile(source, content);
    PObject::binary_type slice;
    slice.offset = 12345;
    slice.length = content.size() - slice.offset - 7;
    slice.path = source;
    PObject obj;
    obj["a"] = "before";
    obj["b"] = slice;
    obj["c"] = 7;
    const std::string expected = hex("42 10 00 01") + "a" + hex("10 00 06") + "before" +
                                 hex("10 00 01") + "b" +
                                 binaryWire(slice.length, content.substr(12345, slice.length)) +
                                 hex("10 00 01") + "c" + hex("01 01 07 40");
    for (const bool from_file : {false, true}) {
        SCOPED_TRACE(from_file ? "straight from the file" : "through the buffer");
        PipeSignalAs pipe_signal(from_file ? SIG_IGN : SIG_DFL);
        ChannelPair pair;
        std::string wire;
        std::thread reader([&] { wire = pair.readExactly(expected.size() + 1); });
        PStream stream;
        EXPECT_EQ(stream.Send(pair.ch, obj), PStream::ERR_OK);
        pair.ch.Close(); // the reader sees the end after the object
        reader.join();
        EXPECT_TRUE(wire == expected) << wire.size() << " bytes of " << expected.size();
    }
}

// ---------------------------------------------------------------------------------------------
// Receiving into what the target already holds

TEST_F(PStreamTest, ReceiveReusesTheTargetsValues) {
    const std::string target_file = files.file("x.data");
    PObject target;
    PObject::binary_type slice;
    slice.path = target_file;
    target["x"] = slice;
    target["kept"] = "old";
    target["list"].asArray().push_back(PObject("first"));

    PObject incoming_list;
    incoming_list.asArray().push_back(PObject("second"));
    const std::string wire = hex("42") + hex("10 00 04") + "list" + hex("41 10 00 06") + "second" +
                             hex("40") + hex("10 00 01") + "x" + binaryWire(4, "DATA") + hex("40");
    ASSERT_EQ(decode(wire, target), PStream::ERR_OK);

    EXPECT_EQ(readFile(target_file), "DATA");
    EXPECT_EQ(target["x"].asBinary().path, ustring(target_file));
    EXPECT_EQ(target["x"].asBinary().length, 4u);
    EXPECT_EQ(target["kept"].asString(), ustring("old"));
    ASSERT_EQ(target["list"].asArray().size(), 2u);
    EXPECT_EQ(target["list"].asArray()[0].asString(), ustring("first"));
    EXPECT_EQ(target["list"].asArray()[1].asString(), ustring("second"));
    EXPECT_TRUE(std::filesystem::is_empty(recv_dir.path()));
}

// ---------------------------------------------------------------------------------------------
// Resumable payload receipt: offset and length always say how much of the file is there

TEST_F(PStreamTest, ResumeOffsetsDecideWhereBytesGo) {
    struct Case {
        const char* name;
        size_t existing; // bytes in the file before ("" when 0 and no file)
        uint64_t offset;
        uint64_t length;
        std::string payload;
        int expected;
        std::string content; // the file afterwards
        uint64_t end;        // offset and length afterwards
    };
    const std::string a1000(1000, 'A');
    const Case cases[] = {
        {"cut to the offset, then append", 5000, 1000, 5000, "BBB", PStream::ERR_OK, a1000 + "BBB",
         1003},
        {"offset equals length: append", 1000, 1000, 1000, "BBB", PStream::ERR_OK, a1000 + "BBB",
         1003},
        {"file longer than offset=length: cut, never append after stale bytes", 1500, 1000, 1000,
         "BBB", PStream::ERR_OK, a1000 + "BBB", 1003},
        {"offset 0 empties the file", 5000, 0, 5000, "BBB", PStream::ERR_OK, "BBB", 3},
        {"empty payload empties the file", 5000, 0, 0, "", PStream::ERR_OK, "", 0},
        {"file shorter than the offset is refused", 500, 1000, 1000, "BBB", PStream::ERR_SYS,
         std::string(500, 'A'), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.file("resume");
        writeFile(path, std::string(c.existing, 'A'));
        PObject::binary_type slice;
        slice.offset = c.offset;
        slice.length = c.length;
        slice.path = path;
        EXPECT_EQ(receiveInto(slice, binaryWire(c.payload.size(), c.payload)), c.expected);
        EXPECT_EQ(readFile(path), c.content);
        EXPECT_EQ(slice.offset, c.end);
        EXPECT_EQ(slice.length, c.end);
    }
}

TEST_F(PStreamTest, ResumeBeyondFourGibibytesOnASparseFile) {
    // Past every 32-bit position: a 32-bit offset anywhere would cut or place the tail wrongly.
    const uint64_t offset = (uint64_t{1} << 32) + 4097;
    const std::string path = files.file("sparse");
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // A stale byte past the offset that the resume must cut away first.
        ASSERT_EQ(::pwrite(fd, "Z", 1, static_cast<off_t>(offset + 10)), 1);
        ASSERT_EQ(::pwrite(fd, "H", 1, static_cast<off_t>(offset - 1)), 1);
        ::close(fd);
    }
    PObject::binary_type slice;
    slice.offset = offset;
    slice.length = offset + 100;
    slice.path = path;
    ASSERT_EQ(receiveInto(slice, binaryWire(3, "abc")), PStream::ERR_OK);
    EXPECT_EQ(slice.offset, offset + 3);
    EXPECT_EQ(slice.length, offset + 3);
    EXPECT_EQ(std::filesystem::file_size(path), offset + 3);
    char got[4] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pread(fd, got, 4, static_cast<off_t>(offset - 1)), 4);
    ::close(fd);
    EXPECT_EQ(std::string(got, 4), "Habc");
}

TEST_F(PStreamTest, AFreshNameThatIsTakenIsNeverWrittenInto) {
    // Names planted in the receive folder before the payload arrives: a file and a hard link to
    // a file elsewhere. Each is skipped for the next name; nothing that was there changes.
    const std::string victim = files.file("victim");
    writeFile(victim, "keep");
    const std::string taken = recv_dir.file("taken");
    writeFile(taken, "mine");
    const std::string linked = recv_dir.file("linked");
    ASSERT_EQ(::link(victim.c_str(), linked.c_str()), 0);
    struct Case {
        const char* name;
        std::vector<std::string> names; // the names handed out, in order
        int expected;
        std::string received_at; // where the payload went ("" when nowhere)
    };
    const Case cases[] = {
        {"a file, then a free name", {"taken", "fresh1"}, PStream::ERR_OK, "fresh1"},
        {"a hard link, then a free name", {"linked", "fresh2"}, PStream::ERR_OK, "fresh2"},
        {"three taken names give up", {"taken", "linked", "taken"}, PStream::ERR_SYS, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelPair pair;
        pair.feed(binaryWire(3, "new"));
        PStream stream;
        stream.SetDefaultRecvLocation(recv_dir.path());
        size_t next = 0;
        stream.SetRecvNameSource([&](const ustring& folder) {
            return next < c.names.size() ? ustring(folder.str() + "/" + c.names[next++])
                                         : ustring();
        });
        PObject decoded;
        EXPECT_EQ(stream.Recv(pair.ch, decoded), c.expected);
        if (!c.received_at.empty()) {
            EXPECT_EQ(decoded.asBinary().path.str(), recv_dir.file(c.received_at));
            EXPECT_EQ(readFile(recv_dir.file(c.received_at)), "new");
        }
        EXPECT_EQ(readFile(taken), "mine");
        EXPECT_EQ(readFile(victim), "keep");
    }
}

TEST_F(PStreamTest, EmptyPayloadCreatesTheTargetFile) {
    const std::string path = files.file("new");
    PObject::binary_type slice;
    slice.path = path;
    ASSERT_EQ(receiveInto(slice, binaryWire(0, "")), PStream::ERR_OK);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(PStreamTest, ResumeOfAMissingFileIsRefused) {
    const std::string path = files.file("gone");
    PObject::binary_type slice;
    slice.offset = 10;
    slice.length = 10;
    slice.path = path;
    EXPECT_EQ(receiveInto(slice, binaryWire(3, "abc")), PStream::ERR_SYS);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(slice.offset, 10u);
    EXPECT_EQ(slice.length, 10u);
}

TEST_F(PStreamTest, TargetThatIsASymbolicLinkIsNotFollowed) {
    const std::string victim = files.file("victim");
    writeFile(victim, "keep");
    const std::string link = files.file("link");
    std::filesystem::create_symlink(victim, link);
    PObject::binary_type slice;
    slice.path = link;
    EXPECT_EQ(receiveInto(slice, binaryWire(3, "bad")), PStream::ERR_SYS);
    EXPECT_EQ(readFile(victim), "keep");
}

TEST_F(PStreamTest, TargetBelowTheReceiveFolderIsNotReachedThroughALinkedFolder) {
    // recv/sub is a link to a folder outside the receive folder: a target below it must not
    // land outside, whether it would create a file there or overwrite one.
    writeFile(files.file("victim"), "keep");
    std::filesystem::create_directory_symlink(files.path(), recv_dir.file("sub"));
    for (const char* name : {"victim", "created"}) {
        SCOPED_TRACE(name);
        PObject::binary_type slice;
        slice.path = recv_dir.file(std::string("sub/") + name);
        EXPECT_EQ(receiveInto(slice, binaryWire(3, "bad")), PStream::ERR_SYS);
    }
    EXPECT_EQ(readFile(files.file("victim")), "keep");
    EXPECT_FALSE(std::filesystem::exists(files.file("created")));
    // A real folder in the same place works.
    std::filesystem::remove(recv_dir.file("sub"));
    std::filesystem::create_directory(recv_dir.file("sub"));
    PObject::binary_type slice;
    slice.path = recv_dir.file("sub/ok");
    EXPECT_EQ(receiveInto(slice, binaryWire(3, "yes")), PStream::ERR_OK);
    EXPECT_EQ(readFile(recv_dir.file("sub/ok")), "yes");
}

// Small payloads and large ones of many blocks alike.
TEST_F(PStreamTest, ChannelCutMidPayloadResumesWithNothingLostOrRepeated) {
    struct Case {
        const char* name;
        size_t size;
        size_t first_cut;  // bytes of the first attempt
        size_t second_cut; // bytes of the resumed attempt
    } cases[] = {
        {"small", 300000, 150000, 70001},
        {"large", (10u << 20) + 3, (5u << 20) + 1, (1u << 20) + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string full = pattern(c.size);
        const std::string path = files.file(std::string("download-") + c.name);
        PObject::binary_type slice;
        slice.path = path;

        // First attempt: part of the bytes, then the peer goes away.
        EXPECT_EQ(receiveInto(slice, binaryWire(full.size(), full.substr(0, c.first_cut))),
                  PStream::ERR_IO);
        EXPECT_EQ(slice.offset, c.first_cut);
        EXPECT_EQ(slice.length, c.first_cut);
        EXPECT_TRUE(readFile(path) == full.substr(0, c.first_cut));

        // Second attempt resumes there and is cut again.
        const size_t second_end = c.first_cut + c.second_cut;
        EXPECT_EQ(receiveInto(slice, binaryWire(full.size() - c.first_cut,
                                                full.substr(c.first_cut, c.second_cut))),
                  PStream::ERR_IO);
        EXPECT_EQ(slice.offset, second_end);
        EXPECT_EQ(slice.length, second_end);

        // Third attempt completes.
        EXPECT_EQ(receiveInto(slice, binaryWire(full.size() - second_end, full.substr(second_end))),
                  PStream::ERR_OK);
        EXPECT_EQ(slice.offset, full.size());
        EXPECT_EQ(slice.length, full.size());
        EXPECT_TRUE(readFile(path) == full);
    }
}

// A large payload stops being received once its writes fail: the peer is not read to the end.
TEST_F(PStreamTest, FullDiskGivesDiskFullAndCountsNothing) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    for (const size_t size : {size_t{5}, size_t{64u << 20}}) {
        SCOPED_TRACE(size);
        ChannelPair pair;
        pair.feed(binaryWire(size, std::string(size, 'x')));
        PStream stream;
        PObject target;
        PObject::binary_type slice;
        slice.path = "/dev/full";
        target = slice;
        EXPECT_EQ(stream.Recv(pair.ch, target), PStream::ERR_DISKFULL);
        EXPECT_EQ(target.asBinary().offset, 0u);
        EXPECT_EQ(target.asBinary().length, 0u);
        pair.ch.Close(); // ends the feed the receiver gave up on
    }
}

TEST_F(PStreamTest, PipeAtTheTargetIsRefusedWithoutHanging) {
    const std::string path = files.file("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    PObject::binary_type slice;
    slice.path = path;
    // No reader: the open itself fails at once instead of waiting for one.
    EXPECT_EQ(receiveInto(slice, binaryWire(5, "abcde")), PStream::ERR_SYS);
    // With a reader the pipe opens, and is then refused as not a file: nothing is written.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(receiveInto(slice, binaryWire(5, "abcde")), PStream::ERR_SYS);
    char buf[8];
    EXPECT_EQ(::read(reader, buf, sizeof(buf)), 0) << "no payload bytes went into the pipe";
    ::close(reader);
    EXPECT_EQ(slice.offset, 0u);
}

// A file-size limit makes write() fail part-way through the payload (EFBIG): the slice must
// count exactly what reached the file, and a resume must complete it, for a payload of many
// blocks as for a small one. Runs in a child so the limit touches nothing else.
TEST_F(PStreamTest, FailingWriteMidPayloadLeavesExactOffset) {
    struct Case {
        const char* name;
        size_t size;
        rlim_t limit;
    } cases[] = {
        {"small", 150000, 100000},
        {"large", 6u << 20, (4u << 20) + 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string full = pattern(c.size, 7);
        const std::string path = files.file(std::string("limited-") + c.name);

        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        int results[2];
        ASSERT_EQ(::pipe(results), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[1]);
            ::close(results[0]);
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.limit, c.limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            Channel ch(Channel::kDefaultCapacity);
            uint64_t report[3] = {99, 0, 0};
            if (ch.Open(fds[0], true) == 0) {
                PStream stream;
                PObject target;
                PObject::binary_type slice;
                slice.path = path;
                target = slice;
                report[0] = static_cast<uint64_t>(stream.Recv(ch, target));
                report[1] = target.asBinary().offset;
                report[2] = target.asBinary().length;
            }
            const bool reported = ::write(results[1], report, sizeof report) == sizeof report;
            ::_exit(reported ? 0 : 1);
        }
        ::close(fds[0]);
        ::close(results[1]);
        sendAll(fds[1], binaryWire(full.size(), full)); // fails once the child has gone: fine
        ::close(fds[1]);
        uint64_t report[3] = {};
        EXPECT_EQ(::read(results[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
        ::close(results[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        EXPECT_EQ(static_cast<int>(report[0]), PStream::ERR_SYS);
        EXPECT_EQ(report[1], c.limit);
        EXPECT_EQ(report[2], c.limit);
        EXPECT_TRUE(readFile(path) == full.substr(0, c.limit));

        PObject::binary_type slice;
        slice.path = path;
        slice.offset = report[1];
        slice.length = report[2];
        ASSERT_EQ(receiveInto(slice, binaryWire(full.size() - c.limit, full.substr(c.limit))),
                  PStream::ERR_OK);
        EXPECT_TRUE(readFile(path) == full);
    }
}

// ---------------------------------------------------------------------------------------------
// Progress seen from another thread

struct Status {
    std::string key_path;
    uint64_t sent = 0;
    uint64_t size = 0;
};

Status statusOf(const PStream& stream) {
    ustring path;
    Status s;
    stream.GetStatus(path, s.sent, s.size);
    s.key_path = path.str();
    return s;
}

TEST_F(PStreamTest, SendProgressIsVisibleFromAnotherThread) {
    constexpr uint64_t kSize = 8u << 20; // far more than the socket and ring can hold
    const std::string source = files.file("big");
    writeFile(source, pattern(kSize));
    PObject::binary_type slice;
    slice.length = kSize;
    slice.path = source;
    PObject request;
    request["x"] = slice;

    ChannelPair pair;
    PStream stream;
    std::atomic<int> send_rc{1};
    std::thread sender([&] { send_rc = stream.Send(pair.ch, request); });

    // Nobody reads yet, so the sender stalls part-way with its progress published.
    Status s = statusOf(stream);
    while (s.sent == 0) {
        std::this_thread::yield();
        s = statusOf(stream);
    }
    EXPECT_EQ(s.key_path, "x.x"); // the first key appears twice
    EXPECT_EQ(s.size, kSize);
    EXPECT_LT(s.sent, kSize);

    // Reading lets it go on; the count never goes back.
    const size_t wire_size = 1 + 4 + 9 + kSize + 1;
    size_t got = 0;
    uint64_t last = s.sent;
    while (got < wire_size) {
        got += pair.readExactly(std::min<size_t>(65536, wire_size - got)).size();
        const Status now = statusOf(stream);
        if (now.size == kSize) {
            EXPECT_GE(now.sent, last);
            last = now.sent;
        }
    }
    sender.join();
    EXPECT_EQ(send_rc.load(), PStream::ERR_OK);
    const Status after = statusOf(stream);
    EXPECT_EQ(after.key_path, "");
    EXPECT_EQ(after.sent, 0u);
    EXPECT_EQ(after.size, 0u);
}

TEST_F(PStreamTest, ReceiveProgressIsVisibleFromAnotherThread) {
    constexpr uint64_t kBlocks = 6;
    constexpr uint64_t kSize = kBlocks * PStream::kBlockSize;
    const std::string payload = pattern(kSize, 3);

    ChannelPair pair;
    PStream stream;
    stream.SetDefaultRecvLocation(recv_dir.path());
    PObject reply;
    std::atomic<int> recv_rc{1};
    std::thread receiver([&] { recv_rc = stream.Recv(pair.ch, reply); });

    ASSERT_TRUE(sendAll(pair.raw, hex("42 10 00 04") + "file" + hex("42 10 00 04") + "data" +
                                      hex("30") + be64(kSize)));
    for (uint64_t block = 1; block <= kBlocks; ++block) {
        ASSERT_TRUE(sendAll(
            pair.raw, payload.substr((block - 1) * PStream::kBlockSize, PStream::kBlockSize)));
        if (block == kBlocks) {
            break; // the receiver may finish and clear its status at any moment now
        }
        Status s = statusOf(stream);
        while (s.sent < block * PStream::kBlockSize) {
            std::this_thread::yield();
            s = statusOf(stream);
        }
        EXPECT_EQ(s.sent, block * PStream::kBlockSize);
        EXPECT_EQ(s.size, kSize);
        EXPECT_EQ(s.key_path, "file.file.data");
    }
    ASSERT_TRUE(sendAll(pair.raw, hex("40 40")));
    receiver.join();
    ASSERT_EQ(recv_rc.load(), PStream::ERR_OK);
    EXPECT_EQ(readFile(reply["file"]["data"].asBinary().path.str()), payload);
}

// ---------------------------------------------------------------------------------------------
// The debug trace never shows a secret

TEST_F(PStreamTest, DebugTraceHidesSecretValues) {
    const std::string log_path = files.file("trace.log");
    const std::string level_path = files.file("levels");
    writeFile(level_path, "stream = 7\n");
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log_path, level_path, 2), 0);

    PObject request;
    request["user"] = "visible-user";
    request["password"] = "hunter2-secret";
    request["_resume_token"] = "tok-secret";
    request["auth"]["session"] = "sess-secret";
    PObject decoded;
    const int rc = decode(encode(request), decoded);
    Logger::Destroy();
    ASSERT_EQ(rc, PStream::ERR_OK);

    const std::string log = readFile(log_path);
    EXPECT_NE(log.find("visible-user"), std::string::npos) << log;
    EXPECT_NE(log.find("***"), std::string::npos);
    for (const char* secret : {"hunter2", "tok-secret", "sess-secret"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in:\n" << log;
    }
}

// ---------------------------------------------------------------------------------------------
// A payload sink and the early write-out

// Records what a sink is shown, and the write-out starts between its calls, in one order.
struct RecordingSink : PayloadSink {
    bool follow = true;
    std::vector<std::string> keys;
    uint64_t start = 0;
    uint64_t length = 0;
    std::string bytes;
    int begins = 0;
    int ends = 0;
    bool complete = false;
    off_t file_size_at_end = -1;

    bool begin(const std::vector<ustring>& k, int, uint64_t s, uint64_t l) override {
        ++begins;
        keys.clear();
        for (const ustring& key : k) {
            keys.push_back(key.str());
        }
        start = s;
        length = l;
        return follow;
    }
    void update(const char* data, size_t n) override { bytes.append(data, n); }
    void end(int fd, bool c) override {
        ++ends;
        complete = c;
        struct stat st {};
        file_size_at_end = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    }
};

// {"file": {"data": <payload announced as `announced` bytes>}} on the wire; the maps are closed
// only after a payload sent whole (a cut one ends the stream).
std::string fileDataWire(uint64_t announced, const std::string& payload) {
    const auto key = [](const std::string& k) {
        return std::string(1, '\x10') + std::string(1, '\0') + std::string(1, char(k.size())) + k;
    };
    // Appended piece by piece: GCC's optimizer warns (-Wrestrict, a false positive) on an
    // operator+ that puts a literal before a temporary string.
    std::string wire = "\x42";
    wire += key("file");
    wire += '\x42';
    wire += key("data");
    wire += binaryWire(announced, payload);
    if (payload.size() == announced) {
        wire += "\x40\x40";
    }
    return wire;
}

// The ranges whose write-out was started, in order; `fail` makes every start fail (EINVAL).
struct WriteOutLog {
    static inline std::vector<std::pair<off_t, off_t>> ranges;
    static inline bool fail = false;
    explicit WriteOutLog(bool failing) {
        ranges.clear();
        fail = failing;
        g_fileOpSyscalls.start_write_out = [](int, off_t offset, off_t length) {
            ranges.emplace_back(offset, length);
            if (fail) {
                errno = EINVAL;
                return -1;
            }
            return 0;
        };
    }
    ~WriteOutLog() { g_fileOpSyscalls = fileOpRealSyscalls(); }
};

// The sink sees exactly the bytes that reached the file, after the part a resume keeps, with
// the payload's key path; write-out is started in contiguous steps of the interval over what
// was written, from the resume offset on, and a file system that refuses it costs one attempt
// and nothing else.
TEST_F(PStreamTest, PayloadSinkSeesTheWrittenBytesAndWriteOutFollowsThem) {
    constexpr uint64_t kStep = PStream::kWriteOutInterval;
    const std::string payload = pattern(static_cast<size_t>(2 * kStep + kStep / 2), 3);
    struct Case {
        const char* name;
        size_t existing; // bytes already in the file, continued from there (0: a fresh one)
        size_t sent;     // payload bytes the peer sends of those announced
        bool write_out_fails;
        int expected;
    } cases[] = {
        {"fresh, whole", 0, payload.size(), false, PStream::ERR_OK},
        {"resumed after 1000 bytes", 1000, payload.size(), false, PStream::ERR_OK},
        {"cut after one step and a half", 0, static_cast<size_t>(kStep + kStep / 2), false,
         PStream::ERR_IO},
        {"write-out refused", 0, payload.size(), true, PStream::ERR_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.file("sunk");
        writeFile(path, std::string(c.existing, 'A'));
        WriteOutLog log(c.write_out_fails);
        RecordingSink sink;
        PObject target;
        PObject::binary_type slice;
        slice.path = path;
        slice.offset = c.existing;
        slice.length = c.existing;
        target["file"]["data"] = slice;
        ChannelPair pair;
        pair.feed(fileDataWire(payload.size(), payload.substr(0, c.sent)));
        PStream stream;
        stream.SetDefaultRecvLocation(recv_dir.path());
        stream.SetPayloadSink(&sink);
        EXPECT_EQ(stream.Recv(pair.ch, target), c.expected);

        EXPECT_EQ(sink.keys, (std::vector<std::string>{"file", "data"}));
        EXPECT_EQ(sink.start, c.existing);
        EXPECT_EQ(sink.length, payload.size());
        EXPECT_TRUE(sink.bytes == payload.substr(0, c.sent)) << sink.bytes.size();
        EXPECT_EQ(readFile(path), std::string(c.existing, 'A') + sink.bytes);
        EXPECT_EQ(sink.ends, 1);
        EXPECT_EQ(sink.complete, c.expected == PStream::ERR_OK);
        EXPECT_EQ(sink.file_size_at_end, static_cast<off_t>(c.existing + c.sent));

        if (c.write_out_fails) {
            EXPECT_EQ(log.ranges.size(), 1u);
            continue;
        }
        ASSERT_EQ(log.ranges.size(), c.sent / kStep);
        off_t next = static_cast<off_t>(c.existing);
        for (const auto& [offset, length] : log.ranges) {
            EXPECT_EQ(offset, next);
            EXPECT_GE(length, static_cast<off_t>(kStep));
            next = offset + length;
        }
        EXPECT_LE(next, static_cast<off_t>(c.existing + c.sent));
    }
}

// Bytes already waiting are taken in one step larger than a block (at most kRecvBlockSize), and
// every byte still reaches the file and the sink in order.
TEST_F(PStreamTest, PayloadBytesAlreadyWaitingAreTakenInLargerSteps) {
    struct StepSink : RecordingSink {
        std::vector<size_t> steps;
        void update(const char* data, size_t n) override {
            steps.push_back(n);
            RecordingSink::update(data, n);
        }
    } sink;
    const std::string payload = pattern(4u << 20, 5);
    const std::string path = files.file("stepped");
    PObject target;
    PObject::binary_type slice;
    slice.path = path;
    target["file"]["data"] = slice;
    ChannelPair pair;
    pair.feed(fileDataWire(payload.size(), payload));
    // The sender fills the socket's queue before the stream reads a byte.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pair.ch.readableNow() <= PStream::kBlockSize + 64) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << pair.ch.readableNow();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PStream stream;
    stream.SetDefaultRecvLocation(recv_dir.path());
    stream.SetPayloadSink(&sink);
    ASSERT_EQ(stream.Recv(pair.ch, target), PStream::ERR_OK);
    ASSERT_FALSE(sink.steps.empty());
    EXPECT_GT(sink.steps.front(), PStream::kBlockSize);
    for (size_t step : sink.steps) {
        EXPECT_LE(step, PStream::kRecvBlockSize);
    }
    EXPECT_TRUE(sink.bytes == payload);
    EXPECT_TRUE(readFile(path) == payload);
}

// A large payload whose writes fail shows its sink only bytes that reached the file, and ends it
// incomplete.
TEST_F(PStreamTest, SinkOfAPayloadWhoseWritesFailEndsIncomplete) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    const std::string payload = pattern(size_t{8u << 20}, 5);
    RecordingSink sink;
    ChannelPair pair;
    pair.feed(fileDataWire(payload.size(), payload));
    PStream stream;
    stream.SetPayloadSink(&sink);
    PObject target;
    PObject::binary_type slice;
    slice.path = "/dev/full";
    target["file"]["data"] = slice;
    EXPECT_EQ(stream.Recv(pair.ch, target), PStream::ERR_DISKFULL);
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.ends, 1);
    EXPECT_FALSE(sink.complete);
    EXPECT_TRUE(sink.bytes.empty()) << sink.bytes.size();
    pair.ch.Close(); // ends the feed the receiver gave up on
}

// A sink that declines a payload sees nothing more of it; the payload still lands whole.
TEST_F(PStreamTest, DeclinedPayloadIsNotShownToTheSink) {
    const std::string payload = pattern(300000, 4);
    RecordingSink sink;
    sink.follow = false;
    ChannelPair pair;
    pair.feed(fileDataWire(payload.size(), payload));
    PStream stream;
    stream.SetDefaultRecvLocation(recv_dir.path());
    stream.SetPayloadSink(&sink);
    PObject target;
    ASSERT_EQ(stream.Recv(pair.ch, target), PStream::ERR_OK);
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.ends, 0);
    EXPECT_TRUE(sink.bytes.empty());
    EXPECT_TRUE(readFile(target["file"]["data"].asBinary().path.str()) == payload);
}

} // namespace
