// Block file transfer over real loopback sockets and real files: the block layout on the wire,
// the three sources of each sender, resuming from an offset (also past 2 GiB, on sparse files),
// and receivers that refuse overlong blocks, wrong offsets and links.
#include "wire/requests/file_transfer.h"

#include "core/error_codes.h"
#include "support/temp_dir.h"
#include "support/wire_bytes.h"
#include "wire/requests/typed_sections.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

using wirebytes::Be;
using wirebytes::RawPeerChannel;
using wirebytes::SecData;
using wirebytes::SecU32;
using wirebytes::SecU64;
using wirebytes::SecU8;

namespace {

// Tests the file senders and receivers, both the plain forms and those that take an offset. Many
// tests put only one side under test: a sender's raw bytes are taken apart by parse(), or a
// receiver is fed sections built by hand, so an error common to both sides cannot cancel itself
// out. The others run a real sender against a real receiver through transfer(), which needs a
// ChannelPair and gives the sender a thread of its own. Files live in the fixture's directory, and
// results are judged by return code and by what the target file holds afterwards.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        // Keeps the low byte of each draw. The mt19937 sequence is fixed by the C++ standard, so
        // the same size and seed give the same content on every run.
        c = static_cast<char>(gen());
    }
    return s;
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are in the file before the caller goes on.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so comparing the result with "" does
    // not prove that the file exists.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A transfer as the wire carries it, parsed by hand from the section table.
struct Transfer {
    uint8_t is_delta = 0;
    // The size of the whole file as announced, which is more than the sum of the blocks when the
    // transfer starts at an offset.
    uint64_t length = 0;
    std::vector<uint32_t> indexes;
    std::vector<std::string> blocks;
    // True only if the last block ends exactly where the captured bytes end; a truncated block or
    // stray bytes leave it false.
    bool complete = false;
};

uint64_t beAt(const std::string& s, size_t pos, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
        // The cast to unsigned char stops bytes from 0x80 up from being sign-extended over the
        // higher bits. For the two bytes 01 BB, v becomes 1 and then 256 + 187 = 443.
        v = (v << 8) | static_cast<unsigned char>(s[pos + static_cast<size_t>(i)]);
    }
    return v;
}

Transfer parse(const std::string& wire) {
    Transfer t;
    // The lead is 11 bytes: a tag with a one-byte type, then a tag with an eight-byte length.
    // Anything else returns an empty Transfer with complete still false.
    if (wire.size() < 11 || wire[0] != SPROTO_ID_DELTATYPE || wire[2] != SPROTO_ID_DELTALEN) {
        return t;
    }
    t.is_delta = static_cast<uint8_t>(wire[1]);
    t.length = beAt(wire, 3, 8);
    size_t pos = 11;
    // Each block has 8 bytes of overhead: a tag and a four-byte index, then a tag and a two-byte
    // length. The size test comes first so that the tag at pos + 5 is never read past the end.
    while (pos + 8 <= wire.size() && wire[pos] == SPROTO_ID_DELTAID &&
           wire[pos + 5] == SPROTO_ID_DELTADATA) {
        t.indexes.push_back(static_cast<uint32_t>(beAt(wire, pos + 1, 4)));
        const size_t len = beAt(wire, pos + 6, 2);
        // substr() cuts a truncated block short, but pos still advances by the announced length.
        // It then lies beyond the end, which stops the loop and leaves complete false.
        t.blocks.push_back(wire.substr(pos + 8, len));
        pos += 8 + len;
    }
    t.complete = pos == wire.size();
    return t;
}

std::vector<size_t> sizesOf(const Transfer& t) {
    std::vector<size_t> sizes;
    for (const std::string& b : t.blocks) {
        sizes.push_back(b.size());
    }
    return sizes;
}

// Two channels joined by a loopback connection: a sender and a receiver. Neither waits long: a
// side that stops early makes the other fail within seconds, never at the test's time limit.
struct ChannelPair {
    static constexpr auto kDeadline = std::chrono::seconds(30);
    Channel sender{Channel::kDefaultCapacity};
    Channel receiver{Channel::kDefaultCapacity};
    ChannelPair() {
        auto pair = testsupport::tcpPair();
        // EXPECT is used because the ASSERT macros return from the enclosing function and cannot
        // be used in a constructor.
        EXPECT_EQ(sender.Open(pair.first.release(), true), ERR_OK);
        EXPECT_EQ(receiver.Open(pair.second.release(), true), ERR_OK);
        for (Channel* ch : {&sender, &receiver}) {
            ch->SetTimeout(5);
            ch->SetDeadline(std::chrono::steady_clock::now() + kDeadline);
        }
    }
};

// Runs send on its own thread while receive runs here; both results. A side that fails closes
// its end, so the other sees the end of the stream at once instead of waiting for bytes.
std::pair<int, int> transfer(ChannelPair& p, const std::function<int(Channel&)>& send,
                             const std::function<int(Channel&)>& receive) {
    int sent = 1;
    // With sender and receiver on one thread, a file larger than the socket buffers would block
    // the sender before the receiver had read anything.
    std::thread t([&] {
        sent = send(p.sender);
        if (sent != ERR_OK) {
            p.sender.Close();
        }
    });
    const int received = receive(p.receiver);
    if (received != ERR_OK) {
        p.receiver.Close(); // let a blocked sender end
    }
    // The join must come before sent is read: the other thread writes that variable, and it also
    // holds references to locals of this function.
    t.join();
    return {sent, received};
}

} // namespace

class FileTransferTest : public ::testing::Test {
protected:
    // Resumes a transfer of a sparse file at offset, from a descriptor and from a path.
    void resumeSparse(uint64_t offset);

    // GoogleTest constructs a new fixture object for each test, so names such as "src" or "out"
    // can be reused without clashing between tests.
    TempDir dir;
};

// The sizes cover three endings: 20000 leaves 20000 - 2 * 8192 = 3616 bytes for a short last
// block, 16384 is an exact multiple and must not be followed by an empty block, and 1 is a lone
// tiny block.
TEST_F(FileTransferTest, BlocksAreFullExceptTheLastAndNeverEmpty) {
    struct Case {
        size_t size;
        std::vector<size_t> blocks;
    } cases[] = {
        {20000, {8192, 8192, 3616}},
        {16384, {8192, 8192}},
        {1, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string content = randomBytes(c.size, static_cast<unsigned>(c.size));
        writeFile(dir.file("src"), content);
        RawPeerChannel w;
        ASSERT_EQ(ProtoWriteFile(w.ch, 1, ustring(dir.file("src"))), ERR_OK);
        // Asks for exactly the expected amount. For 20000 bytes in three blocks that is 11 + 24 +
        // 20000 = 20035, and the check for pending bytes further down catches any surplus.
        const Transfer t = parse(w.take(11 + c.blocks.size() * 8 + c.size));
        EXPECT_TRUE(t.complete);
        EXPECT_EQ(t.is_delta, 1);
        EXPECT_EQ(t.length, c.size);
        EXPECT_EQ(sizesOf(t), c.blocks);
        EXPECT_EQ(t.indexes.front(), 0u);
        EXPECT_EQ(t.indexes.back(), c.blocks.size() - 1);
        std::string joined;
        for (const std::string& b : t.blocks) {
            joined += b;
        }
        EXPECT_EQ(joined, content);
        EXPECT_EQ(w.pending(), "") << "nothing after the last block";
    }
}

TEST_F(FileTransferTest, EverySourceSendsTheSameBytes) {
    const std::string content = randomBytes(70000, 7);
    writeFile(dir.file("src"), content);
    using Send = std::function<int(Channel&)>;
    const std::string path = dir.file("src");
    const std::pair<const char*, Send> senders[] = {
        {"path", [&](Channel& c) { return ProtoWriteFile(c, 0, ustring(path)); }},
        {"stream",
         [&](Channel& c) {
             FILE* fp = std::fopen(path.c_str(), "rb");
             std::fseek(fp, 1000, SEEK_SET); // the stream is rewound
             const int rc = ProtoWriteFile(c, 0, fp);
             std::fclose(fp);
             return rc;
         }},
        {"descriptor",
         [&](Channel& c) {
             const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
             ::lseek(fd, 1000, SEEK_SET); // the whole file still goes out
             const int rc = ProtoWriteFile(c, 0, fd);
             ::close(fd);
             return rc;
         }},
    };
    for (const auto& [name, send] : senders) {
        SCOPED_TRACE(name);
        ChannelPair p;
        // Starts at a value no sender here uses, so finding 0 afterwards proves that the receiver
        // stored what came over the wire.
        uint8_t is_delta = 9;
        // Each sender gets its own output file; with a shared one, the result of an earlier round
        // could pass for that of a later one.
        const std::string out = dir.file(std::string("out-") + name);
        auto [sent, received] =
            transfer(p, send, [&](Channel& c) { return ProtoReadFile(c, is_delta, ustring(out)); });
        EXPECT_EQ(sent, ERR_OK);
        EXPECT_EQ(received, ERR_OK);
        EXPECT_EQ(is_delta, 0);
        EXPECT_EQ(readFile(out), content);
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        // The output file did not exist before, so these are the permissions the receiver created
        // it with: readable and writable by the owner only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// The offset form uses larger blocks than the plain form, 57344 bytes instead of 8192. From offset
// 70000 of 200000 bytes, 130000 remain: two full blocks and one of 15312. Block indexes count from
// the start of this transfer, not from the start of the file.
TEST_F(FileTransferTest, ResumeAppendsTheTailWithIndexesFromZero) {
    const std::string content = randomBytes(200000, 11);
    writeFile(dir.file("src"), content);
    const uint64_t offset = 70000;
    RawPeerChannel w;
    ASSERT_EQ(ProtoWriteFile2(w.ch, 1, ustring(dir.file("src")), offset), ERR_OK);
    const size_t tail = content.size() - offset;
    const Transfer t = parse(w.take(11 + 3 * 8 + tail));
    EXPECT_TRUE(t.complete);
    EXPECT_EQ(t.length, content.size()) << "the whole size, also from an offset";
    EXPECT_EQ(sizesOf(t), (std::vector<size_t>{57344, 57344, tail - 2 * 57344}));
    EXPECT_EQ(t.indexes, (std::vector<uint32_t>{0, 1, 2}));

    ChannelPair p;
    // The receiver must already hold exactly the first 70000 bytes, since it appends to this part
    // and leaves the start as it is.
    writeFile(dir.file("partial"), content.substr(0, offset));
    uint8_t is_delta = 0;
    // The sections carry the total length but no offset, so both sides have to be called with the
    // same one. The receiver expects the length minus its own offset in block data.
    auto [sent, received] = transfer(
        p, [&](Channel& c) { return ProtoWriteFile2(c, 1, ustring(dir.file("src")), offset); },
        [&](Channel& c) {
            return ProtoReadFile2(c, is_delta, ustring(dir.file("partial")), offset);
        });
    EXPECT_EQ(sent, ERR_OK);
    EXPECT_EQ(received, ERR_OK);
    EXPECT_EQ(is_delta, 1);
    EXPECT_EQ(readFile(dir.file("partial")), content);
}

TEST_F(FileTransferTest, ResumePastTwoGibibytesOnSparseFiles) {
    // Past every signed 32-bit position, and past every unsigned one.
    for (const uint64_t offset : {(uint64_t{3} << 30) + 123, (uint64_t{1} << 32) + 123}) {
        // The offsets are 3221225595, which is negative when read as a signed 32-bit number, and
        // 4294967419, which is cut to 123 when only 32 bits are kept. Either mistake would put the
        // tail in the wrong place or have the resume refused.
        SCOPED_TRACE(offset);
        resumeSparse(offset);
        // A failed ASSERT inside resumeSparse() only leaves that function, so the loop has to ask
        // for it and stop by itself.
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Builds a source that is a hole up to offset followed by 100000 random bytes, and a partial file
// that is all hole. Gigabytes of file size thus take hardly any disk space where the file system
// supports sparse files, and only the tail crosses the connection. It returns void because the
// ASSERT macros require that.
void FileTransferTest::resumeSparse(uint64_t offset) {
    const std::string tail = randomBytes(100000, 3);
    const int src = ::open(dir.file("big").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(src, 0);
    ASSERT_EQ(::pwrite(src, tail.data(), tail.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(tail.size()));
    const int part = ::open(dir.file("part").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(part, 0);
    ASSERT_EQ(::ftruncate(part, static_cast<off_t>(offset)), 0);
    ::close(part);

    for (bool by_descriptor : {true, false}) {
        SCOPED_TRACE(by_descriptor ? "descriptor" : "path");
        // The first round has grown the partial file by the tail. It is cut back to offset before
        // each round, because a resume accepts only a file of exactly that size.
        ASSERT_EQ(::truncate(dir.file("part").c_str(), static_cast<off_t>(offset)), 0);
        ChannelPair p;
        uint8_t is_delta = 0;
        auto [sent, received] = transfer(
            p,
            [&](Channel& c) {
                return by_descriptor ? ProtoWriteFile2(c, 0, src, offset)
                                     : ProtoWriteFile2(c, 0, ustring(dir.file("big")), offset);
            },
            [&](Channel& c) {
                return ProtoReadFile2(c, is_delta, ustring(dir.file("part")), offset);
            });
        EXPECT_EQ(sent, ERR_OK);
        EXPECT_EQ(received, ERR_OK);
        struct stat st {};
        ASSERT_EQ(::stat(dir.file("part").c_str(), &st), 0);
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), offset + tail.size());
        std::string got(tail.size(), '\0');
        const int fd = ::open(dir.file("part").c_str(), O_RDONLY | O_CLOEXEC);
        // Reads back only the tail; loading the whole file would need several gigabytes of memory.
        ASSERT_EQ(::pread(fd, got.data(), got.size(), static_cast<off_t>(offset)),
                  static_cast<ssize_t>(got.size()));
        ::close(fd);
        // Compared inside EXPECT_TRUE, since a failing EXPECT_EQ would print both 100000-byte
        // strings.
        EXPECT_TRUE(got == tail);
    }
    ::close(src);
}

TEST_F(FileTransferTest, OffsetAtTheEndSendsNoBlockAndPastTheEndNothing) {
    writeFile(dir.file("src"), "0123456789");
    RawPeerChannel w;
    // An offset equal to the size is valid and means that nothing is left to send. The lead still
    // goes out with the full length of 10, so the receiver can tell that it is done.
    ASSERT_EQ(ProtoWriteFile2(w.ch, 0, ustring(dir.file("src")), 10), ERR_OK);
    EXPECT_EQ(wirebytes::ToHex(w.take(11)),
              wirebytes::ToHex(SecU8(SPROTO_ID_DELTATYPE, 0) + SecU64(SPROTO_ID_DELTALEN, 10)));
    const int fd = ::open(dir.file("src").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(ProtoWriteFile2(w.ch, 0, ustring(dir.file("src")), 11), ERR_SYS);
    EXPECT_EQ(ProtoWriteFile2(w.ch, 0, fd, 11), ERR_SYS);
    ::close(fd);
    // Pushes out whatever the channel may still be buffering. Without this, a lead written before
    // the offset was rejected could sit there unnoticed and the next check would pass.
    EXPECT_EQ(w.ch.FlushWrite(0), ERR_OK);
    EXPECT_EQ(w.pending(), "");
    EXPECT_EQ(ProtoWriteFile(w.ch, 0, ustring(dir.file("missing"))), ERR_SYS);
}

TEST_F(FileTransferTest, AnEmptyFileStillSendsItsLeadingSections) {
    writeFile(dir.file("empty"), "");
    const std::string path = dir.file("empty");
    // All the senders share one signature so that the loop can treat them alike; those that work
    // from a path ignore the descriptor.
    const std::pair<const char*, std::function<int(Channel&, int)>> senders[] = {
        {"descriptor", [](Channel& c, int fd) { return ProtoWriteFile(c, 0, fd); }},
        {"descriptor from 0", [](Channel& c, int fd) { return ProtoWriteFile2(c, 0, fd, 0); }},
        {"path", [&](Channel& c, int) { return ProtoWriteFile(c, 0, ustring(path)); }},
        {"path from 0", [&](Channel& c, int) { return ProtoWriteFile2(c, 0, ustring(path), 0); }},
    };
    for (const auto& [name, send] : senders) {
        SCOPED_TRACE(name);
        RawPeerChannel w;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(send(w.ch, fd), ERR_OK);
        ::close(fd);
        // No flush by the caller: the sections are already on the wire.
        EXPECT_EQ(wirebytes::ToHex(w.take(11)),
                  wirebytes::ToHex(SecU8(SPROTO_ID_DELTATYPE, 0) + SecU64(SPROTO_ID_DELTALEN, 0)));
    }
}

// A block is checked before it is written, and a bad one is dropped whole. With length 10 and
// "012345" stored, 4 bytes remain, so the six bytes of "6789AB" are refused and not even "6789"
// reaches the file. An empty block is refused too, as it would bring the transfer no nearer to its
// end. The 8193-byte block would fit in the announced 9000 but exceeds the plain form's block
// size.
TEST_F(FileTransferTest, ReceiverRefusesBlocksBeyondTheLength) {
    const std::string lead = SecU8(SPROTO_ID_DELTATYPE, 0) + SecU64(SPROTO_ID_DELTALEN, 10);
    const auto block = [](uint32_t i, const std::string& bytes) {
        return SecU32(SPROTO_ID_DELTAID, i) + SecData(SPROTO_ID_DELTADATA, bytes);
    };
    struct Case {
        const char* name;
        std::string wire;
        std::string kept; // what the file holds afterwards
    } cases[] = {
        {"one block longer than the file", lead + block(0, "0123456789AB"), ""},
        {"last block longer than what remains", lead + block(0, "012345") + block(1, "6789AB"),
         "012345"},
        {"an empty block", lead + block(0, ""), ""},
        {"a block beyond the block size",
         SecU8(SPROTO_ID_DELTATYPE, 0) + SecU64(SPROTO_ID_DELTALEN, 9000) +
             block(0, std::string(8193, 'x')),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeerChannel w;
        w.send(c.wire);
        uint8_t is_delta = 0;
        EXPECT_EQ(ProtoReadFile(w.ch, is_delta, ustring(dir.file("out"))), ERR_PROTO);
        // All cases write to the same file, so this also shows that the receiver empties an
        // existing target: the "012345" left by the second case must be gone after the third.
        EXPECT_EQ(readFile(dir.file("out")), c.kept);
    }
}

TEST_F(FileTransferTest, ResumeNeedsAFileOfExactlyTheOffset) {
    // Offset 0 starts the file afresh.
    writeFile(dir.file("f"), "old content that is longer");
    {
        RawPeerChannel w;
        w.send(SecU8(SPROTO_ID_DELTATYPE, 0) + SecU64(SPROTO_ID_DELTALEN, 3) +
               SecU32(SPROTO_ID_DELTAID, 0) + SecData(SPROTO_ID_DELTADATA, "new"));
        uint8_t is_delta = 0;
        EXPECT_EQ(ProtoReadFile2(w.ch, is_delta, ustring(dir.file("f")), 0), ERR_OK);
        EXPECT_EQ(readFile(dir.file("f")), "new");
    }
    // A file of another size, or none, is refused before anything is read.
    for (uint64_t offset : {uint64_t{2}, uint64_t{4}}) {
        SCOPED_TRACE(offset);
        RawPeerChannel w;
        w.send(SecU8(SPROTO_ID_DELTATYPE, 0));
        uint8_t is_delta = 0;
        // The file now holds the 3 bytes of "new", so 2 and 4 are the nearest wrong offsets on
        // either side.
        EXPECT_EQ(ProtoReadFile2(w.ch, is_delta, ustring(dir.file("f")), offset), ERR_SYS);
        EXPECT_EQ(readFile(dir.file("f")), "new");
        uint8_t first = 0;
        // The type tag is still the next byte to read, which proves that the refusal came before
        // the channel was touched.
        ASSERT_EQ(w.ch.ReadByte(&first), ERR_OK);
        EXPECT_EQ(first, SPROTO_ID_DELTATYPE);
    }
    uint8_t is_delta = 0;
    RawPeerChannel w;
    // Nothing has been sent on this channel yet, so the receiver has to refuse on the missing file
    // alone. The channel stays unused and serves the next check as well.
    EXPECT_EQ(ProtoReadFile2(w.ch, is_delta, ustring(dir.file("none")), 5), ERR_SYS);
    EXPECT_FALSE(std::ifstream(dir.file("none")).good()) << "never created for a resume";
    // A sender whose file is shorter than the part already held.
    w.send(SecU8(SPROTO_ID_DELTATYPE, 0) + SecU64(SPROTO_ID_DELTALEN, 2));
    // Here the local file does match the offset of 3, but the peer announces a total of 2. That is
    // the peer's contradiction, hence ERR_PROTO and not the ERR_SYS of a local mismatch.
    EXPECT_EQ(ProtoReadFile2(w.ch, is_delta, ustring(dir.file("f")), 3), ERR_PROTO);
    EXPECT_EQ(readFile(dir.file("f")), "new");
}

TEST_F(FileTransferTest, ReceiverNeverWritesThroughALink) {
    writeFile(dir.file("victim"), "keep me");
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("link").c_str()), 0);
    // The victim is 7 bytes long, so offset 7 would satisfy the size check if the link were
    // followed. The 8-byte block would then exceed the one byte remaining and give ERR_PROTO, so
    // ERR_SYS shows that the link itself was refused.
    for (uint64_t offset : {uint64_t{0}, uint64_t{7}}) {
        SCOPED_TRACE(offset);
        RawPeerChannel w;
        w.send(SecU8(SPROTO_ID_DELTATYPE, 0) + SecU64(SPROTO_ID_DELTALEN, 8) +
               SecU32(SPROTO_ID_DELTAID, 0) + SecData(SPROTO_ID_DELTADATA, "replaced"));
        uint8_t is_delta = 0;
        const int rc = offset == 0
                           ? ProtoReadFile(w.ch, is_delta, ustring(dir.file("link")))
                           : ProtoReadFile2(w.ch, is_delta, ustring(dir.file("link")), offset);
        EXPECT_EQ(rc, ERR_SYS);
        EXPECT_EQ(readFile(dir.file("victim")), "keep me");
    }
}

// Refusing a link in the last path component is not enough here: "sub/victim" ends in a regular
// file, and the link is the folder before it. The receiver is therefore given the root and the
// relative path separately, and each folder on the way counts.
TEST_F(FileTransferTest, ReceiverBelowARootNeverLeavesItThroughALinkedFolder) {
    // root/sub is a link to a folder outside the root: neither a new file nor a resumed one
    // may land there.
    const std::string root = dir.file("root");
    const std::string out = dir.file("out");
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    writeFile(out + "/victim", "keep me");
    ASSERT_EQ(::symlink(out.c_str(), (root + "/sub").c_str()), 0);
    const std::string body = SecU8(SPROTO_ID_DELTATYPE, 0) + SecU64(SPROTO_ID_DELTALEN, 8) +
                             SecU32(SPROTO_ID_DELTAID, 0) +
                             SecData(SPROTO_ID_DELTADATA, "replaced");
    const struct {
        const char* rel;
        uint64_t offset;
    } cases[] = {{"sub/victim", 0}, {"sub/victim", 7}, {"sub/new", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rel) + " at " + std::to_string(c.offset));
        RawPeerChannel w;
        w.send(body);
        uint8_t is_delta = 0;
        const int rc =
            c.offset == 0 ? ProtoReadFile(w.ch, is_delta, ustring(c.rel), ustring(root))
                          : ProtoReadFile2(w.ch, is_delta, ustring(c.rel), c.offset, ustring(root));
        EXPECT_EQ(rc, ERR_SYS);
    }
    EXPECT_EQ(readFile(out + "/victim"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(out + "/new"));

    // A real folder in its place receives as usual.
    ASSERT_EQ(::unlink((root + "/sub").c_str()), 0);
    ASSERT_EQ(::mkdir((root + "/sub").c_str(), 0700), 0);
    RawPeerChannel w;
    w.send(body);
    uint8_t is_delta = 0;
    EXPECT_EQ(ProtoReadFile(w.ch, is_delta, ustring("sub/new"), ustring(root)), ERR_OK);
    EXPECT_EQ(readFile(root + "/sub/new"), "replaced");
}

// Opening a pipe for writing normally blocks until someone reads from it. With a reader present
// the open succeeds, and so does opening a device, so the receiver also has to check what kind of
// file it got.
TEST_F(FileTransferTest, ReceiverTakesOnlyARegularFileAndNeverWaitsForAPipe) {
    const std::string transfer_bytes =
        SecU8(SPROTO_ID_DELTATYPE, 0) + SecU64(SPROTO_ID_DELTALEN, 3) +
        SecU32(SPROTO_ID_DELTAID, 0) + SecData(SPROTO_ID_DELTADATA, "abc");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    struct Case {
        const char* name;
        std::string path;
        bool reader; // a reader holds the pipe open, so opening it would not block
        uint64_t offset;
        bool second_form;
    };
    const Case cases[] = {
        {"pipe without a reader", fifo, false, 0, false},
        {"pipe without a reader, resumable form", fifo, false, 0, true},
        {"pipe without a reader, resumed", fifo, false, 7, true},
        {"pipe with a reader", fifo, true, 0, false},
        {"device", "/dev/null", false, 0, false},
        {"device, resumable form", "/dev/null", false, 0, true},
        {"folder", dir.file("folder"), false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::UniqueFd reader;
        if (c.reader) {
            // A non-blocking open for reading succeeds at once even though the pipe has no writer.
            // The descriptor is closed at the end of the round, so later cases start without a
            // reader.
            reader.reset(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            ASSERT_TRUE(reader.valid());
        }
        RawPeerChannel w;
        w.send(transfer_bytes);
        // Runs on another thread so that a receiver stuck in open() shows up as a timeout and does
        // not hang the whole test. The launch policy is explicit because a deferred call would not
        // start until it was waited for.
        auto done = std::async(std::launch::async, [&] {
            uint8_t is_delta = 0;
            return c.second_form ? ProtoReadFile2(w.ch, is_delta, ustring(c.path), c.offset)
                                 : ProtoReadFile(w.ch, is_delta, ustring(c.path));
        });
        if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the receiver blocked on the target";
            // Release it: a reader lets a blocked open of the pipe go on.
            testsupport::UniqueFd release(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            // Once the open is released, the receiver may go on to read from the channel; closing
            // the peer ends that too. Waiting here is required either way, as the lambda uses w
            // and c by reference.
            w.peer.reset();
            done.wait();
            continue;
        }
        EXPECT_EQ(done.get(), ERR_SYS);
        if (reader.valid()) {
            char buf[8];
            // End of file gives 0 and an empty pipe with a writer still attached gives -1; only a
            // positive count would mean that transfer bytes got in.
            EXPECT_LE(::read(reader.get(), buf, sizeof(buf)), 0) << "nothing went into the pipe";
        }
    }
}

TEST_F(FileTransferTest, ADroppedConnectionKeepsWhatArrived) {
    RawPeerChannel w;
    // The first block is complete with 10 bytes. The second announces 50 but only the 3 bytes of
    // "cut" follow before the connection closes.
    w.send(SecU8(SPROTO_ID_DELTATYPE, 0) + SecU64(SPROTO_ID_DELTALEN, 100) +
           SecU32(SPROTO_ID_DELTAID, 0) + SecData(SPROTO_ID_DELTADATA, "first part") +
           SecU32(SPROTO_ID_DELTAID, 1) + Be(22, 1) + Be(50, 2) + "cut");
    w.peer.reset();
    uint8_t is_delta = 0;
    EXPECT_EQ(ProtoReadFile(w.ch, is_delta, ustring(dir.file("out"))), ERR_IO);
    // The unfinished block leaves no trace, so the file ends on a block boundary. Its size of 10
    // is then exactly the offset from which a resume can continue.
    EXPECT_EQ(readFile(dir.file("out")), "first part");
}
