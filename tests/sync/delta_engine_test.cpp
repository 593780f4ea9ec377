// The delta engine against rdiff (the reference for every byte of the signature and delta
// layout): our signatures equal rdiff's, rdiff rebuilds from our deltas, we rebuild from rdiff's;
// exact command bytes where the layout fixes them; reverse deltas; chunk boundaries anywhere.
#include "core/file_op_syscalls.h"
#include "core/write_out_pacer.h"
#include "delta_test_util.h"
#include "support/temp_dir.h"
#include "sync/delta/rs_rolling_checksum.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

namespace {

using namespace deltatest;
constexpr size_t kBlock = 2048;

struct OracleCase {
    const char* name;
    std::function<std::string()> basis;
    std::function<std::string(const std::string&)> fresh; // the new version, from the basis
};

std::string repeatBlocks(const std::string& block, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += block;
    }
    return out;
}

const std::vector<OracleCase>& oracleCases() {
    static const std::vector<OracleCase> cases = {
        // Empty content on either side.
        {"both_empty", [] { return std::string(); },
         [](const std::string&) { return std::string(); }},
        {"empty_new", [] { return randomBytes(5000, 1); },
         [](const std::string&) { return std::string(); }},
        {"empty_basis", [] { return std::string(); },
         [](const std::string&) { return randomBytes(3000, 2); }},
        // Whole-block shapes.
        {"identical", [] { return randomBytes(10 * kBlock + 100, 3); },
         [](const std::string& b) { return b; }},
        {"shorter_than_a_block", [] { return randomBytes(1000, 4); },
         [](const std::string& b) {
             std::string n = b;
             n[500] ^= 1;
             return n;
         }},
        {"exact_multiple_of_block", [] { return randomBytes(8 * kBlock, 5); },
         [](const std::string& b) {
             std::string n = b;
             n[3 * kBlock + 7] ^= 0x55;
             return n;
         }},
        {"append_under_a_block", [] { return randomBytes(6 * kBlock, 6); },
         [](const std::string& b) { return b + randomBytes(700, 60); }},
        {"insert_mid_block", [] { return randomBytes(9 * kBlock + 11, 7); },
         [](const std::string& b) {
             std::string n = b;
             n.insert(3 * kBlock + 1000, randomBytes(100, 70));
             return n;
         }},
        // Equal weak sums: the same block many times.
        {"repeated_identical_blocks",
         [] { return repeatBlocks(randomBytes(kBlock, 8), 6) + randomBytes(kBlock, 9); },
         [](const std::string& b) {
             const std::string a = b.substr(0, kBlock);
             return repeatBlocks(a, 3) + randomBytes(kBlock, 80) + repeatBlocks(a, 2) +
                    b.substr(6 * kBlock);
         }},
        // Literal lengths at the opcode boundaries.
        {"literal_64", [] { return randomBytes(4 * kBlock, 10); },
         [](const std::string& b) { return b + randomBytes(64, 100); }},
        {"literal_65", [] { return randomBytes(4 * kBlock, 11); },
         [](const std::string& b) { return b + randomBytes(65, 110); }},
        {"literal_256", [] { return randomBytes(4 * kBlock, 12); },
         [](const std::string& b) { return b + randomBytes(256, 120); }},
        // Several MiB: runs that cross the 1 MiB chunks, with edits near the chunk edges.
        {"several_mib_across_chunks", [] { return randomBytes(5 * (1 << 20) + 333, 13); },
         [](const std::string& b) {
             std::string n = b;
             for (size_t i = (1 << 20) - 100; i < (1 << 20) + 50; ++i)
                 n[i] ^= 0x5A;
             n.insert(5 * (1 << 19), randomBytes(17, 130));
             n.erase(4 * (1 << 20), 5000);
             return n;
         }},
        // Thousands of short commands (a byte changed every 4 KiB), the rebuilt bytes gathered
        // across the 1 MiB buffer's edges in the middle of commands.
        {"many_short_commands", [] { return randomBytes(3 * (1 << 20) + 777, 15); },
         [](const std::string& b) {
             std::string n = b;
             for (size_t i = 1000; i < n.size(); i += 4096)
                 n[i] ^= 0x33;
             return n;
         }},
        {"random_16_mib", [] { return randomBytes(16 << 20, 14); },
         [](const std::string&) { return randomBytes(16 << 20, 140); }},
    };
    return cases;
}

class DeltaOracle : public ::testing::TestWithParam<size_t> {};

TEST_P(DeltaOracle, MatchesRdiffInBothDirections) {
    const OracleCase& c = oracleCases()[GetParam()];
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string basis = c.basis();
    const std::string fresh = c.fresh(basis);
    writeText(dir.file("basis"), basis);
    writeText(dir.file("new"), fresh);

    // Signature of the basis, with its hash in the same pass.
    ustring basis_hash;
    {
        SimpleFileReader reader;
        reader.setFile(dir.file("basis"));
        reader.setSignature(dir.file("our.sig"), 2048, 8);
        reader.setHashString(basis_hash);
        ASSERT_EQ(reader.readFile(), 0);
    }
    EXPECT_EQ(basis_hash.str(), md4Hex(basis));
    ASSERT_TRUE(rdiffSignature(dir.file("basis"), dir.file("rdiff.sig")));
    EXPECT_EQ(hex(readText(dir.file("our.sig"))), hex(readText(dir.file("rdiff.sig"))));

    // Our delta, applied by rdiff and by us.
    ASSERT_EQ(deltaFile(dir.file("new"), dir.file("our.sig"), dir.file("our.delta")), 0);
    ASSERT_TRUE(rdiffPatch(dir.file("basis"), dir.file("our.delta"), dir.file("rdiff.out")));
    EXPECT_TRUE(readText(dir.file("rdiff.out")) == fresh);
    ASSERT_EQ(
        patchFile(dir.file("basis"), dir.file("our.delta"), dir.file("our.out"), fresh.size()), 0);
    EXPECT_TRUE(readText(dir.file("our.out")) == fresh);

    // rdiff's delta, applied by us while hashing and signing the rebuilt content.
    ASSERT_TRUE(rdiffDelta(dir.file("rdiff.sig"), dir.file("new"), dir.file("rdiff.delta")));
    ustring new_hash;
    {
        DeltaFileReader reader;
        reader.setFile(dir.file("rdiff.delta"), dir.file("basis"));
        reader.setNewFile(dir.file("patched"));
        reader.setHashString(new_hash);
        reader.setSignature(dir.file("patched.sig"), 2048, 8);
        reader.setOutputLimit(fresh.size());
        ASSERT_EQ(reader.readFile(), 0);
    }
    EXPECT_TRUE(readText(dir.file("patched")) == fresh);
    EXPECT_EQ(new_hash.str(), md4Hex(fresh));
    ASSERT_TRUE(rdiffSignature(dir.file("new"), dir.file("new.rdiff.sig")));
    EXPECT_EQ(readText(dir.file("patched.sig")), readText(dir.file("new.rdiff.sig")));
}

INSTANTIATE_TEST_SUITE_P(Cases, DeltaOracle, ::testing::Range<size_t>(0, oracleCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(oracleCases()[info.param].name);
                         });

// Block and strong-sum lengths other than the worker's, fed in parts that split blocks
// anywhere: the signature still equals rdiff's and rdiff still rebuilds from the delta.
TEST(DeltaEngine, AnyBlockSizeAndSplitStaysCompatible) {
    TempDir dir;
    const std::string basis = randomBytes(40000, 21);
    std::string fresh = basis;
    fresh.insert(12345, "inserted bytes");
    fresh.erase(30000, 777);
    fresh[100] ^= 1;
    writeText(dir.file("basis"), basis);
    writeText(dir.file("new"), fresh);
    const struct {
        unsigned block;
        unsigned hash;
    } params[] = {{16, 1}, {1000, 16}, {2048, 8}, {4096, 3}};
    const size_t splits[] = {1, 7, 2047, 2049, 65536};
    for (const auto& p : params) {
        const std::string rsig = dir.file("rdiff.sig." + std::to_string(p.block));
        ASSERT_TRUE(rdiffSignature(dir.file("basis"), rsig, p.block, p.hash));
        for (size_t split : splits) {
            SCOPED_TRACE("block " + std::to_string(p.block) + " hash " + std::to_string(p.hash) +
                         " split " + std::to_string(split));
            if (p.block == 16 && split == 1) {
                continue; // the slowest pairing adds nothing the others miss
            }
            {
                SplitReader reader(basis, split);
                reader.setSignatureHandler(dir.file("our.sig"), p.block, p.hash);
                ASSERT_EQ(reader.readFile(), 0);
            }
            EXPECT_EQ(readText(dir.file("our.sig")), readText(rsig));
            {
                SplitReader reader(fresh, split);
                reader.setDeltaHandler(dir.file("our.delta"), rsig);
                ASSERT_EQ(reader.readFile(), 0);
            }
            ASSERT_TRUE(rdiffPatch(dir.file("basis"), dir.file("our.delta"), dir.file("out")));
            EXPECT_TRUE(readText(dir.file("out")) == fresh);
        }
    }
}

// One read making the delta and the new signature together: the signature takes the old
// entries of blocks the delta matched in place and sums the rest; it must be rdiff's signature
// of the new content whatever the edit, the block length against the parts fed, and a tail of
// any length; an old signature of another layout leaves the signature to itself.
TEST(DeltaEngine, SignatureMadeWithTheDeltaIsTheNewContentsSignature) {
    TempDir dir;
    const std::string basis = randomBytes(50000, 31);
    struct Edit {
        const char* name;
        std::string fresh;
    };
    std::vector<Edit> edits;
    edits.push_back({"same", basis});
    {
        std::string in_place = basis;
        for (size_t i = 5; i < in_place.size(); i += 7000)
            in_place[i] ^= 0x21;
        edits.push_back({"in place", in_place});
    }
    {
        // Shifted by an insertion: the blocks after it match off their offsets.
        std::string shifted = basis;
        shifted.insert(3001, "xyz");
        edits.push_back({"shifted", shifted});
    }
    {
        // Shifted, then shifted back onto the offsets by a removal of the same length.
        std::string back = basis;
        back.insert(2500, "12345");
        back.erase(20000, 5);
        edits.push_back({"shifted back", back});
    }
    edits.push_back({"shorter tail", basis.substr(0, 49999)});
    edits.push_back({"longer", basis + randomBytes(3333, 32)});
    edits.push_back({"smaller than a block", basis.substr(0, 100)});
    edits.push_back({"empty", std::string()});
    writeText(dir.file("basis"), basis);
    const struct {
        unsigned block;
        unsigned hash;
    } layouts[] = {{1000, 8}, {2048, 8}, {4096, 3}};
    const size_t splits[] = {999, 4096, 65536};
    for (const auto& layout : layouts) {
        const std::string old_sig = dir.file("old.sig");
        ASSERT_TRUE(rdiffSignature(dir.file("basis"), old_sig, layout.block, layout.hash));
        for (const Edit& edit : edits) {
            writeText(dir.file("new"), edit.fresh);
            ASSERT_TRUE(rdiffSignature(dir.file("new"), dir.file("want.sig"), layout.block,
                                       layout.hash));
            const std::string want = readText(dir.file("want.sig"));
            for (size_t split : splits) {
                SCOPED_TRACE(std::string(edit.name) + ", block " + std::to_string(layout.block) +
                             ", split " + std::to_string(split));
                {
                    SplitReader reader(edit.fresh, split);
                    reader.setDeltaHandler(dir.file("our.delta"), old_sig);
                    reader.setSignatureHandler(dir.file("our.sig"), layout.block, layout.hash);
                    ASSERT_EQ(reader.readFile(), 0);
                }
                EXPECT_TRUE(readText(dir.file("our.sig")) == want);
                ASSERT_TRUE(
                    rdiffPatch(dir.file("basis"), dir.file("our.delta"), dir.file("out")));
                EXPECT_TRUE(readText(dir.file("out")) == edit.fresh);
            }
        }
    }
    // The old signature's blocks are not the new one's: each handler does its own work.
    const std::string& fresh = edits[1].fresh;
    ASSERT_TRUE(rdiffSignature(dir.file("basis"), dir.file("old.sig"), 1024, 8));
    writeText(dir.file("new"), fresh);
    ASSERT_TRUE(rdiffSignature(dir.file("new"), dir.file("want.sig"), 2048, 8));
    SplitReader reader(fresh, 4096);
    reader.setDeltaHandler(dir.file("our.delta"), dir.file("old.sig"));
    reader.setSignatureHandler(dir.file("our.sig"), 2048, 8);
    ASSERT_EQ(reader.readFile(), 0);
    EXPECT_TRUE(readText(dir.file("our.sig")) == readText(dir.file("want.sig")));
    ASSERT_TRUE(rdiffPatch(dir.file("basis"), dir.file("our.delta"), dir.file("out")));
    EXPECT_TRUE(readText(dir.file("out")) == fresh);
}

// The weak sum: a buffer added at once, byte by byte, rolled or with its front removed, always
// equals the formula over the window's bytes.
TEST(DeltaEngine, RollingChecksumAgreesWithItsFormula) {
    auto formula = [](const std::string& w) {
        uint32_t a = 0;
        uint32_t b = 0;
        const size_t n = w.size();
        for (size_t i = 0; i < n; ++i) {
            const uint32_t x = static_cast<unsigned char>(w[i]) + 31u;
            a += x;
            b += static_cast<uint32_t>(n - i) * x;
        }
        return ((b & 0xFFFFu) << 16) | (a & 0xFFFFu);
    };
    const std::string data = randomBytes(70000, 51) + std::string(5000, '\xFF');
    const size_t lengths[] = {0,   1,    15,   16,   17,   31,    32,   33,
                              100, 2047, 2048, 2049, 4113, 70000, 75000};
    using Path = RSRollingChecksum::SumPath;
    for (Path path : {Path::Widest, Path::Sse2, Path::Scalar})
        for (size_t prefix : {size_t{0}, size_t{1}, size_t{13}, size_t{2048}}) {
            RSRollingChecksum::setSumPath(path);
            for (size_t len : lengths) {
                if (prefix + len > data.size()) {
                    continue;
                }
                SCOPED_TRACE("path " + std::to_string(static_cast<int>(path)) + " prefix " +
                             std::to_string(prefix) + " length " + std::to_string(len));
                RSRollingChecksum at_once;
                RSRollingChecksum by_byte;
                at_once.update(reinterpret_cast<const uint8_t*>(data.data()), prefix);
                at_once.update(reinterpret_cast<const uint8_t*>(data.data()) + prefix, len);
                for (size_t i = 0; i < prefix + len; ++i) {
                    by_byte.roll_in(static_cast<uint8_t>(data[i]));
                }
                EXPECT_EQ(at_once.digest(), formula(data.substr(0, prefix + len)));
                EXPECT_EQ(by_byte.digest(), at_once.digest());
                EXPECT_EQ(at_once.size(), prefix + len);
            }
        }
    RSRollingChecksum::setSumPath(Path::Widest);
    RSRollingChecksum window;
    window.update(reinterpret_cast<const uint8_t*>(data.data()), kBlock);
    for (size_t p = 0; p < 3000; ++p) {
        window.rotate(static_cast<uint8_t>(data[p]), static_cast<uint8_t>(data[p + kBlock]));
    }
    EXPECT_EQ(window.digest(), formula(data.substr(3000, kBlock)));
    window.roll_out(static_cast<uint8_t>(data[3000]));
    EXPECT_EQ(window.digest(), formula(data.substr(3001, kBlock - 1)));
    EXPECT_EQ(window.size(), kBlock - 1);
}

// An update that yields more entries than a small synchronous write takes goes through the
// asynchronous write path; the file must be the same.
TEST(DeltaEngine, LargeEntryBatchesWrittenAsynchronouslyStayInOrder) {
    TempDir dir;
    const std::string data = randomBytes(2 << 20, 61);
    writeText(dir.file("data"), data);
    ASSERT_TRUE(rdiffSignature(dir.file("data"), dir.file("rdiff.sig"), 64, 16));
    SplitReader reader(data, data.size()); // 32768 entries of 20 bytes in one update
    reader.setSignatureHandler(dir.file("our.sig"), 64, 16);
    ASSERT_EQ(reader.readFile(), 0);
    EXPECT_TRUE(readText(dir.file("our.sig")) == readText(dir.file("rdiff.sig")));
}

// Exact bytes where the layout fixes them.
TEST(DeltaEngine, WritesTheNarrowestCommands) {
    const std::string blocks = randomBytes(5 * kBlock, 31); // 5 blocks, all different
    const std::string big = randomBytes(33 * kBlock, 32);   // block 32 starts at 65536
    TempDir dir;
    auto deltaOf = [&](const std::string& basis, const std::string& fresh) {
        writeText(dir.file("b"), basis);
        writeText(dir.file("n"), fresh);
        EXPECT_EQ(signFile(dir.file("b"), dir.file("s")), 0);
        EXPECT_EQ(deltaFile(dir.file("n"), dir.file("s"), dir.file("d")), 0);
        const std::string d = readText(dir.file("d"));
        EXPECT_EQ(hex(d.substr(0, 4)), "72730236");
        return hex(d.substr(std::min<size_t>(4, d.size())));
    };
    // k identical blocks: one COPY of offset 0 and k*2048 (0x2800 needs a 2-byte length: 0x46).
    EXPECT_EQ(deltaOf(blocks, blocks), "46"
                                       "00"
                                       "2800"
                                       "00");
    // Appending fewer than a block: COPY, then an immediate LITERAL of the 10 bytes.
    const std::string tail = randomBytes(10, 33);
    EXPECT_EQ(deltaOf(blocks, blocks + tail), "46"
                                              "00"
                                              "2800"
                                              "0a" +
                                                  hex(tail) + "00");
    // Literal lengths: 64 in the opcode, 65 with 0x41 and one byte, 256 with 0x42 and two.
    for (const auto& [len, head] :
         std::vector<std::pair<size_t, std::string>>{{64, "40"}, {65, "4141"}, {256, "420100"}}) {
        SCOPED_TRACE(len);
        const std::string lit = randomBytes(len, 34 + len);
        EXPECT_EQ(deltaOf("", lit), head + hex(lit) + "00");
    }
    // A copy offset of 65536 takes the 4-byte offset field (0x45 + 4*2 + 1 = 0x4E for a 2-byte
    // length).
    EXPECT_EQ(deltaOf(big, big.substr(32 * kBlock)), "4e"
                                                     "00010000"
                                                     "0800"
                                                     "00");
    // Empty content: the signature is the header only, the delta magic and END.
    writeText(dir.file("empty"), "");
    ASSERT_EQ(signFile(dir.file("empty"), dir.file("empty.sig")), 0);
    EXPECT_EQ(hex(readText(dir.file("empty.sig"))), "72730136"
                                                    "00000800"
                                                    "00000008");
    EXPECT_EQ(deltaOf(blocks, ""), "00");
    // The last old block, full and matched at the very end of the new data, ends the run.
    EXPECT_EQ(deltaOf(blocks, blocks.substr(3 * kBlock)), "4a"
                                                          "1800"
                                                          "1000"
                                                          "00");
}

TEST(DeltaEngine, EmptyContentHashIsTheKnownDigestAndOpensslAgrees) {
    TempDir dir;
    writeText(dir.file("empty"), "");
    ustring hash = "unchanged";
    SimpleFileReader reader;
    reader.setFile(dir.file("empty"));
    reader.setHashString(hash);
    ASSERT_EQ(reader.readFile(), 0);
    EXPECT_EQ(hash.str(), "31d6cfe0d16ae931b73c59d7e0c089c0");
    testsupport::ChildProcess openssl({"openssl", "dgst", "-md4", "-provider", "legacy",
                                       "-provider", "default", dir.file("empty")});
    openssl.closeInput();
    const std::string out = openssl.readOutput(4096);
    EXPECT_EQ(openssl.wait(), 0);
    EXPECT_NE(out.find("31d6cfe0d16ae931b73c59d7e0c089c0"), std::string::npos) << out;
}

// patch(new, reverse) == basis: the reverse delta rebuilds the old version.
TEST(DeltaEngine, ReverseDeltaRebuildsTheBasis) {
    const std::string a = randomBytes(kBlock, 41);
    const std::string b = randomBytes(kBlock, 42);
    const std::string c = randomBytes(3 * kBlock + 500, 43);
    struct Row {
        const char* name;
        std::string basis;
        std::string fresh;
    };
    const std::vector<Row> rows = {
        {"edit_and_insert", c + a + b,
         a + "xyz" + c.substr(0, 2 * kBlock) + randomBytes(900, 44) + b},
        {"basis_block_used_twice", a + b + c, b + a + b + randomBytes(100, 45) + a},
        {"new_is_empty", a + b, ""},
        {"nothing_shared", a, randomBytes(5000, 46)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        writeText(dir.file("basis"), row.basis);
        writeText(dir.file("new"), row.fresh);
        ASSERT_EQ(signFile(dir.file("basis"), dir.file("sig")), 0);
        ASSERT_EQ(deltaFile(dir.file("new"), dir.file("sig"), dir.file("delta")), 0);
        DeltaFileReader reader;
        reader.setFile(dir.file("delta"), dir.file("basis"));
        reader.setNewFile(dir.file("out"));
        reader.setReverseDeltaFile(dir.file("reverse"));
        ASSERT_EQ(reader.readFile(), 0);
        ASSERT_TRUE(readText(dir.file("out")) == row.fresh);
        ASSERT_EQ(patchFile(dir.file("out"), dir.file("reverse"), dir.file("back")), 0);
        EXPECT_TRUE(readText(dir.file("back")) == row.basis);
        ASSERT_TRUE(rdiffPatch(dir.file("out"), dir.file("reverse"), dir.file("back.rdiff")));
        EXPECT_TRUE(readText(dir.file("back.rdiff")) == row.basis);
    }
}

// The reverse delta's block list: sorted by start, no overlaps, the longer (or the later of two
// equally long) block kept for one basis position.
// The rebuilt file starts its write-out as it grows: contiguous ranges of at least the
// interval, from its first byte on, each on the new file and never past what was written.
TEST(DeltaEngine, PatchedFileStartsItsWriteOutAsItGrows) {
    static std::vector<std::pair<off_t, off_t>> ranges;
    static ino_t out_inode = 0;
    static bool other_file = false;
    ranges.clear();
    TempDir dir;
    const std::string basis = randomBytes(2 * WriteOutPacer::kInterval + 300000, 71);
    std::string fresh = basis;
    for (size_t at = 1000; at < fresh.size(); at += 3 << 20) {
        fresh[at] = static_cast<char>(fresh[at] ^ 0x11);
    }
    writeText(dir.file("basis"), basis);
    writeText(dir.file("new"), fresh);
    ASSERT_TRUE(rdiffSignature(dir.file("basis"), dir.file("basis.sig")));
    ASSERT_TRUE(rdiffDelta(dir.file("basis.sig"), dir.file("new"), dir.file("delta")));
    writeText(dir.file("patched"), "");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("patched").c_str(), &st), 0);
    out_inode = st.st_ino;
    g_fileOpSyscalls.start_write_out = [](int fd, off_t offset, off_t length) {
        struct stat at {};
        if (::fstat(fd, &at) != 0 || at.st_ino != out_inode) {
            other_file = true;
        }
        ranges.emplace_back(offset, length);
        return fileOpRealSyscalls().start_write_out(fd, offset, length);
    };
    ustring hash;
    int rc = 0;
    {
        DeltaFileReader reader;
        reader.setFile(dir.file("delta"), dir.file("basis"));
        reader.setNewFile(dir.file("patched"));
        reader.setHashString(hash);
        reader.setOutputLimit(fresh.size());
        rc = reader.readFile();
    }
    g_fileOpSyscalls = fileOpRealSyscalls();
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(readText(dir.file("patched")) == fresh);
    EXPECT_EQ(hash.str(), md4Hex(fresh));
    EXPECT_FALSE(other_file);
    ASSERT_EQ(ranges.size(), 2u);
    off_t next = 0;
    for (const auto& [offset, length] : ranges) {
        EXPECT_EQ(offset, next);
        EXPECT_GE(length, static_cast<off_t>(WriteOutPacer::kInterval));
        next = offset + length;
    }
    EXPECT_LE(next, static_cast<off_t>(fresh.size()));
}

TEST(DeltaEngine, InsertSameBlockResolvesOverlaps) {
    using Block = DeltaFileReader::Block;
    struct Row {
        const char* name;
        std::vector<Block> inserts;
        std::vector<Block> expected;
    };
    const std::vector<Row> rows = {
        {"sorted_without_overlap",
         {{100, 10, 0}, {0, 10, 50}, {50, 10, 70}},
         {{0, 10, 50}, {50, 10, 70}, {100, 10, 0}}},
        {"same_start_longer_wins", {{0, 10, 0}, {0, 20, 100}}, {{0, 20, 100}}},
        {"same_start_shorter_loses", {{0, 20, 0}, {0, 10, 100}}, {{0, 20, 0}}},
        {"same_start_equal_later_wins", {{0, 10, 0}, {0, 10, 100}}, {{0, 10, 100}}},
        {"inside_an_earlier_block", {{0, 30, 0}, {10, 5, 100}}, {{0, 30, 0}}},
        {"partial_overlap_first_shorter", {{0, 10, 0}, {5, 20, 100}}, {{0, 5, 0}, {5, 20, 100}}},
        {"partial_overlap_second_shorter", {{0, 20, 0}, {15, 10, 100}}, {{0, 20, 0}, {20, 5, 105}}},
        {"covers_several_later_blocks", {{10, 5, 0}, {20, 5, 10}, {0, 40, 100}}, {{0, 40, 100}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::list<Block> list;
        for (const Block& b : row.inserts) {
            DeltaFileReader::insertSameBlock(list, b);
        }
        ASSERT_EQ(list.size(), row.expected.size());
        auto it = list.begin();
        for (const Block& e : row.expected) {
            EXPECT_EQ(it->start, e.start);
            EXPECT_EQ(it->length, e.length);
            EXPECT_EQ(it->new_start, e.new_start);
            ++it;
        }
    }
}

} // namespace
