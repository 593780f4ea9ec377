// The patching reader's outputs made on helper threads, and the new signature taking entries from
// the basis' stored signature: every layout (copies on and off block boundaries, a basis shorter
// or longer than the new version, content across many buffers) gives rdiff's bytes; a stored
// signature that does not fit, or stops matching, is left for hashing; a failing write stops the
// patch without a hang.
#include "delta_test_util.h"
#include "support/temp_dir.h"
#include "sync/delta/patch_output.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace deltatest;
constexpr size_t kBlock = 2048;
constexpr size_t kBuffer = PatchOutput::kBufferSize;

struct PatchResult {
    int rc = 0;
    std::string out;
    std::string hash;
    std::string sig;
    uint64_t reused = 0;
};

// rdiff's delta from basis to fresh, applied by us with the hash and signature outputs and,
// when stored_sig is not empty, that file as the basis' stored signature.
PatchResult patchWithOutputs(TempDir& dir, const std::string& basis, const std::string& fresh,
                             const std::string& stored_sig = "") {
    writeText(dir.file("basis"), basis);
    writeText(dir.file("new"), fresh);
    EXPECT_TRUE(rdiffSignature(dir.file("basis"), dir.file("basis.rdiff.sig")));
    EXPECT_TRUE(rdiffDelta(dir.file("basis.rdiff.sig"), dir.file("new"), dir.file("delta")));
    ustring hash;
    DeltaFileReader reader;
    reader.setFile(dir.file("delta"), dir.file("basis"));
    reader.setNewFile(dir.file("out"));
    reader.setHashString(hash);
    reader.setSignature(dir.file("out.sig"), 2048, 8);
    reader.setOutputLimit(fresh.size());
    if (!stored_sig.empty()) {
        reader.setBasisSignature(stored_sig);
    }
    PatchResult r;
    r.rc = reader.readFile();
    r.out = readText(dir.file("out"));
    r.hash = hash.str();
    r.sig = readText(dir.file("out.sig"));
    r.reused = reader.reusedSignatureBlocks();
    return r;
}

// basis with `count` blocks rewritten in place, every `step` blocks from block `first`.
std::string rewriteBlocks(std::string basis, size_t first, size_t step, size_t count,
                          uint32_t seed) {
    for (size_t i = 0; i < count; ++i) {
        const size_t at = (first + i * step) * kBlock;
        if (at + kBlock <= basis.size()) {
            basis.replace(at, kBlock, randomBytes(kBlock, seed + static_cast<uint32_t>(i)));
        }
    }
    return basis;
}

struct LayoutCase {
    const char* name;
    std::function<std::string()> basis;
    std::function<std::string(const std::string&)> fresh;
    bool reuses; // some blocks can be taken from the stored signature
};

const std::vector<LayoutCase>& layoutCases() {
    static const std::vector<LayoutCase> cases = {
        {"in_place_edits_across_buffers", [] { return randomBytes(3 * kBuffer + 5000, 1); },
         [](const std::string& b) { return rewriteBlocks(b, 3, 97, 40, 100); }, true},
        {"edit_straddling_a_buffer_boundary", [] { return randomBytes(2 * kBuffer + 100, 2); },
         [](const std::string& b) {
             std::string f = b;
             f.replace(kBuffer - 3000, 6000, randomBytes(6000, 3));
             return f;
         },
         true},
        {"insert_shifts_later_copies_off_block_boundaries",
         [] { return randomBytes(kBuffer + 70000, 4); },
         [](const std::string& b) {
             std::string f = b;
             f.insert(30001, "seventeen bytes!!");
             return f;
         },
         true},
        {"basis_shorter_than_new", [] { return randomBytes(kBuffer + 3 * kBlock + 11, 5); },
         [](const std::string& b) { return b + randomBytes(kBuffer + 999, 6); }, true},
        {"basis_longer_than_new", [] { return randomBytes(2 * kBuffer + 12345, 7); },
         [](const std::string& b) { return rewriteBlocks(b.substr(0, kBuffer + 777), 1, 50, 5, 8); },
         true},
        {"basis_tail_block_kept_as_the_last", [] { return randomBytes(40 * kBlock + 300, 9); },
         [](const std::string& b) { return rewriteBlocks(b, 0, 7, 6, 10); }, true},
        {"one_buffer_only", [] { return randomBytes(20 * kBlock, 11); },
         [](const std::string& b) { return rewriteBlocks(b, 2, 5, 3, 12); }, true},
        {"nothing_copied", [] { return randomBytes(50000, 13); },
         [](const std::string&) { return randomBytes(kBuffer + 4000, 14); }, false},
        {"new_is_empty", [] { return randomBytes(9000, 15); },
         [](const std::string&) { return std::string(); }, false},
    };
    return cases;
}

class PatchLayouts : public ::testing::TestWithParam<size_t> {};

TEST_P(PatchLayouts, OutputsEqualRdiffWithAndWithoutTheStoredSignature) {
    const LayoutCase& c = layoutCases()[GetParam()];
    const std::string basis = c.basis();
    const std::string fresh = c.fresh(basis);
    TempDir dir;
    writeText(dir.file("new.copy"), fresh);
    ASSERT_TRUE(rdiffSignature(dir.file("new.copy"), dir.file("expected.sig")));
    const std::string expected_sig = readText(dir.file("expected.sig"));
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "with the stored signature" : "hashing every block");
        const PatchResult r =
            patchWithOutputs(dir, basis, fresh, stored ? dir.file("basis.rdiff.sig") : "");
        ASSERT_EQ(r.rc, 0);
        EXPECT_TRUE(r.out == fresh);
        EXPECT_EQ(r.hash, md4Hex(fresh));
        EXPECT_TRUE(r.sig == expected_sig);
        EXPECT_EQ(r.reused > 0, stored && c.reuses) << r.reused;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchLayouts, ::testing::Range<size_t>(0, layoutCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(layoutCases()[info.param].name);
                         });

// A stored signature that is not the basis': one of another file of the same size, one whose
// single entry differs, one of another length or block size. The new signature is still rdiff's;
// entries are taken only up to the first block whose weak sum disagrees.
TEST(PatchStoredSignature, AStaleOrUnfitSignatureIsNotTrusted) {
    const std::string basis = randomBytes(2 * kBuffer + 777, 21);
    const std::string fresh = rewriteBlocks(basis, 5, 101, 8, 200);
    const size_t blocks = (basis.size() + kBlock - 1) / kBlock;
    TempDir dir;
    writeText(dir.file("new.copy"), fresh);
    ASSERT_TRUE(rdiffSignature(dir.file("new.copy"), dir.file("expected.sig")));
    const std::string expected_sig = readText(dir.file("expected.sig"));
    writeText(dir.file("b"), basis);
    ASSERT_TRUE(rdiffSignature(dir.file("b"), dir.file("true.sig")));
    const std::string true_sig = readText(dir.file("true.sig"));

    const size_t bad_block = 300; // a copied block (no rewrite lands on it)
    std::string one_off = true_sig;
    one_off[12 + bad_block * 12] ^= 0x40; // its weak sum
    writeText(dir.file("other"), randomBytes(basis.size(), 22));
    ASSERT_TRUE(rdiffSignature(dir.file("other"), dir.file("other.sig")));
    writeText(dir.file("short"), basis.substr(0, basis.size() - kBlock));
    ASSERT_TRUE(rdiffSignature(dir.file("short"), dir.file("short.sig")));
    ASSERT_TRUE(rdiffSignature(dir.file("b"), dir.file("small_blocks.sig"), 1024, 8));
    writeText(dir.file("one_off.sig"), one_off);
    writeText(dir.file("truncated.sig"), true_sig.substr(0, true_sig.size() - 1));

    struct Row {
        const char* name;
        std::string sig;
        uint64_t most_reused;
    };
    const std::vector<Row> rows = {
        {"of another file", dir.file("other.sig"), 0},
        {"one entry differs", dir.file("one_off.sig"), bad_block},
        {"of a shorter basis", dir.file("short.sig"), 0},
        {"other block size", dir.file("small_blocks.sig"), 0},
        {"cut short", dir.file("truncated.sig"), 0},
        {"missing", dir.file("no-such.sig"), 0},
        {"the basis' own", dir.file("true.sig"), blocks},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir work;
        const PatchResult r = patchWithOutputs(work, basis, fresh, row.sig);
        ASSERT_EQ(r.rc, 0);
        EXPECT_TRUE(r.out == fresh);
        EXPECT_EQ(r.hash, md4Hex(fresh));
        EXPECT_TRUE(r.sig == expected_sig);
        EXPECT_LE(r.reused, row.most_reused);
    }
    // The one that fits is used for every copied block (all but the rewritten ones and the
    // short last block).
    TempDir work;
    EXPECT_EQ(patchWithOutputs(work, basis, fresh, dir.file("true.sig")).reused, blocks - 1 - 8);
    // The one differing entry stops its use exactly there.
    TempDir work2;
    EXPECT_EQ(patchWithOutputs(work2, basis, fresh, dir.file("one_off.sig")).reused,
              bad_block - 3); // blocks 5, 106 and 207 before it were rewritten
}

// A write that fails part-way (the file-size limit here, as a full disk would): the patch
// reports the output failure instead of hanging on the helpers, and the hash is not given.
TEST(PatchOutputs, AWriteFailingPartWayEndsThePatch) {
    const std::string basis = randomBytes(4 * kBuffer, 31);
    const std::string fresh = rewriteBlocks(basis, 1, 300, 6, 300);
    TempDir dir;
    writeText(dir.file("basis"), basis);
    writeText(dir.file("new"), fresh);
    ASSERT_TRUE(rdiffSignature(dir.file("basis"), dir.file("basis.sig")));
    ASSERT_TRUE(rdiffDelta(dir.file("basis.sig"), dir.file("new"), dir.file("delta")));

    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_limit;
    limit.rlim_cur = kBuffer + kBuffer / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    ustring hash = "before";
    int rc = 0;
    {
        DeltaFileReader reader;
        reader.setFile(dir.file("delta"), dir.file("basis"));
        reader.setNewFile(dir.file("out"));
        reader.setHashString(hash);
        reader.setSignature(dir.file("out.sig"), 2048, 8);
        reader.setBasisSignature(dir.file("basis.sig"));
        rc = reader.readFile();
    }
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(rc, FileReader::ERROR_HANDLER_CALL);
    EXPECT_EQ(hash.str(), "before");
    // The signature never describes more than the new file holds.
    const std::string out = readText(dir.file("out"));
    EXPECT_LE(readText(dir.file("out.sig")).size(), 12 + (out.size() / kBlock) * 12);
}

} // namespace
