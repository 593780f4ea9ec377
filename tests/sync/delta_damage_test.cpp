// The delta engine on damaged and hostile input, on aborts and on failing outputs: each case
// gives its result code, stays within its cap, closes every output, and (under the sanitizers
// of the test build) neither crashes nor reads out of bounds.
#include "delta_test_util.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace deltatest;

std::string bytesOf(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

const std::string kDeltaMagic = bytesOf({0x72, 0x73, 0x02, 0x36});
const std::string kSigMagic = bytesOf({0x72, 0x73, 0x01, 0x36});

size_t openDescriptors() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

// dir's "delta" patched onto "basis" into "out", its hash into `hash` and its signature into
// "sig", under `abort_flag`; the reader's result, every output closed.
int patchUnderAbortFlag(const TempDir& dir, int* abort_flag, ustring& hash) {
    DeltaFileReader reader;
    reader.setFile(dir.file("delta"), dir.file("basis"));
    reader.setNewFile(dir.file("out"));
    reader.setHashString(hash);
    reader.setSignature(dir.file("sig"), 2048, 8);
    reader.setAbortFlag(abort_flag);
    return reader.readFile();
}

TEST(DeltaDamage, PatchRefusesDamagedDeltas) {
    const std::string basis = randomBytes(1000, 1);
    struct Row {
        const char* name;
        std::string delta;
        uint64_t cap;
        int expected;
    };
    const uint64_t none = UINT64_MAX;
    const std::vector<Row> rows = {
        // Framing.
        {"magic_and_end_is_empty_output", kDeltaMagic + bytesOf({0}), none, 0},
        {"empty_file", "", none, FileReader::ERROR_SYSTEM_CALL},
        {"short_magic", kDeltaMagic.substr(0, 3), none, FileReader::ERROR_SYSTEM_CALL},
        {"signature_magic", kSigMagic + bytesOf({0}), none, FileReader::ERROR_FILE_FORMAT},
        {"missing_end", kDeltaMagic + bytesOf({3}) + "abc", none, FileReader::ERROR_SYSTEM_CALL},
        {"missing_end_after_copy", kDeltaMagic + bytesOf({0x45, 0, 10}), none,
         FileReader::ERROR_SYSTEM_CALL},
        // Truncated parameters.
        {"literal_n1_without_length", kDeltaMagic + bytesOf({0x41}), none,
         FileReader::ERROR_SYSTEM_CALL},
        {"literal_n8_short_length", kDeltaMagic + bytesOf({0x44, 0, 0, 0}), none,
         FileReader::ERROR_SYSTEM_CALL},
        {"copy_without_length", kDeltaMagic + bytesOf({0x45, 0}), none,
         FileReader::ERROR_SYSTEM_CALL},
        {"copy_n8_n8_short", kDeltaMagic + bytesOf({0x54, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), none,
         FileReader::ERROR_SYSTEM_CALL},
        {"literal_longer_than_delta", kDeltaMagic + bytesOf({0x42, 0x10, 0x00}) + "0123456789",
         none, FileReader::ERROR_SYSTEM_CALL},
        // COPY outside the basis.
        {"copy_past_basis_end", kDeltaMagic + bytesOf({0x49, 0x03, 0xDE, 20, 0}), none,
         FileReader::ERROR_SYSTEM_CALL},
        {"copy_offset_past_basis", kDeltaMagic + bytesOf({0x49, 0x10, 0x00, 1, 0}), none,
         FileReader::ERROR_SYSTEM_CALL},
        {"copy_end_overflows",
         kDeltaMagic + bytesOf({0x51, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0x20, 0}),
         none, FileReader::ERROR_SYSTEM_CALL},
        {"copy_huge_length",
         kDeltaMagic + bytesOf({0x54, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0}),
         none, FileReader::ERROR_SYSTEM_CALL},
        // Output cap (the size the server announced).
        {"literal_over_cap",
         kDeltaMagic + bytesOf({0x41, 101}) + std::string(101, 'x') + bytesOf({0}), 100,
         FileReader::ERROR_FILE_FORMAT},
        {"second_copy_over_cap", kDeltaMagic + bytesOf({0x45, 0, 60, 0x45, 60, 60, 0}), 100,
         FileReader::ERROR_FILE_FORMAT},
        {"huge_literal_over_cap", kDeltaMagic + bytesOf({0x44, 0x10, 0, 0, 0, 0, 0, 0, 0}), 100,
         FileReader::ERROR_FILE_FORMAT},
        {"exactly_the_cap", kDeltaMagic + bytesOf({0x45, 0, 60, 0x45, 60, 40, 0}), 100, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        writeText(dir.file("basis"), basis);
        writeText(dir.file("delta"), row.delta);
        const size_t fds = openDescriptors();
        EXPECT_EQ(patchFile(dir.file("basis"), dir.file("delta"), dir.file("out"), row.cap),
                  row.expected);
        EXPECT_EQ(openDescriptors(), fds);
        if (row.cap != UINT64_MAX) {
            EXPECT_LE(std::filesystem::file_size(dir.file("out")), row.cap);
        }
    }
}


// A COPY that runs past the basis end is refused before a byte of it is written. The basis is
// larger than one work chunk, so a copy that were read first and judged at the end of the
// basis would already have handed a whole chunk to the new file and its hash.
TEST(DeltaDamage, CopyPastTheBasisEndWritesNothing) {
    const uint64_t size = FileReader::kChunkSize + FileReader::kChunkSize / 2;
    const std::string basis = randomBytes(size, 5);
    // COPY_N4_N4: offset and length in four bytes each.
    const auto copy = [](uint64_t offset, uint64_t length) {
        std::string out = bytesOf({0x4F});
        for (uint64_t v : {offset, length}) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                out += static_cast<char>((v >> shift) & 0xFF);
            }
        }
        return out;
    };
    const struct {
        const char* name;
        uint64_t offset;
        uint64_t length;
    } rows[] = {
        {"whole basis and one byte more", 0, size + 1},
        {"ends one byte past the end", 1, size},
        {"starts inside, ends far past", size - 10, 3 * FileReader::kChunkSize},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        writeText(dir.file("basis"), basis);
        writeText(dir.file("delta"), kDeltaMagic + copy(row.offset, row.length) + bytesOf({0}));
        DeltaFileReader reader;
        reader.setFile(dir.file("delta"), dir.file("basis"));
        reader.setNewFile(dir.file("out"));
        ustring hash;
        reader.setHashString(hash);
        EXPECT_EQ(reader.readFile(), FileReader::ERROR_SYSTEM_CALL);
        std::error_code ec;
        const auto written = std::filesystem::file_size(dir.file("out"), ec);
        EXPECT_EQ(ec ? 0u : written, 0u) << "bytes of a refused copy reached the new file";
        EXPECT_TRUE(hash.empty()) << "a refused copy was hashed";
    }
    // The same copy within the basis is taken, so the refusal above is the range's doing.
    TempDir dir;
    writeText(dir.file("basis"), basis);
    writeText(dir.file("delta"), kDeltaMagic + copy(1, size - 1) + bytesOf({0}));
    ASSERT_EQ(patchFile(dir.file("basis"), dir.file("delta"), dir.file("out")), 0);
    EXPECT_EQ(readText(dir.file("out")), basis.substr(1));
}
TEST(DeltaDamage, EveryReservedOpcodeIsAFormatError) {
    TempDir dir;
    writeText(dir.file("basis"), "basis");
    for (int op = 0x55; op <= 0xFF; ++op) {
        SCOPED_TRACE(op);
        writeText(dir.file("delta"), kDeltaMagic + bytesOf({op, 0, 0, 0, 0}));
        EXPECT_EQ(patchFile(dir.file("basis"), dir.file("delta"), dir.file("out")),
                  FileReader::ERROR_FILE_FORMAT);
    }
}

TEST(DeltaDamage, DeltaHandlerRefusesBadSignatures) {
    auto be32 = [](uint32_t v) {
        return bytesOf({int(v >> 24), int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)});
    };
    auto header = [&](uint32_t block, uint32_t hash) {
        return kSigMagic + be32(block) + be32(hash);
    };
    struct Row {
        const char* name;
        std::string signature;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"header_only", header(2048, 8), true},
        {"largest_values", header(1 << 20, 16) + std::string(20, 'e'), true},
        {"delta_magic", kDeltaMagic + be32(2048) + be32(8), false},
        {"short_header", header(2048, 8).substr(0, 10), false},
        {"empty_file", "", false},
        {"block_zero", header(0, 8), false},
        {"block_over_1mib", header((1 << 20) + 1, 8), false},
        {"block_huge", header(0xFFFFFFFFu, 8), false},
        {"hash_zero", header(2048, 0), false},
        {"hash_17", header(2048, 17), false},
        {"hash_huge", header(2048, 0xFFFFFFFFu), false},
        {"ends_mid_entry", header(2048, 8) + std::string(12 + 5, 'e'), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        writeText(dir.file("new"), randomBytes(5000, 2));
        writeText(dir.file("sig"), row.signature);
        const size_t fds = openDescriptors();
        EXPECT_EQ(deltaFile(dir.file("new"), dir.file("sig"), dir.file("delta")),
                  row.accepted ? 0 : FileReader::ERROR_HANDLER_CALL);
        EXPECT_EQ(openDescriptors(), fds);
        if (!row.accepted) {
            // No delta that could pass for a whole one (it would have ended with END).
            const std::string delta = readText(dir.file("delta"));
            EXPECT_TRUE(delta.empty() || delta.back() != '\0');
        }
    }
    TempDir dir;
    writeText(dir.file("new"), "x");
    EXPECT_EQ(deltaFile(dir.file("new"), dir.file("missing.sig"), dir.file("delta")),
              FileReader::ERROR_HANDLER_CALL);
}

// Abort before the first chunk: ERROR_ABORT, every output closed, no trailer that would make an
// output look whole, and the caller's hash string untouched.
TEST(DeltaDamage, AbortBeforeTheFirstChunkClosesEveryOutput) {
    TempDir dir;
    writeText(dir.file("in"), randomBytes(3 << 20, 3));
    writeText(dir.file("old"), randomBytes(10000, 4));
    ASSERT_EQ(signFile(dir.file("old"), dir.file("old.sig")), 0);
    int abort_flag = 1;
    ustring hash = "before";
    const size_t fds = openDescriptors();
    {
        SimpleFileReader reader;
        reader.setFile(dir.file("in"));
        reader.setAbortFlag(&abort_flag);
        reader.setCopyFile(dir.file("copy"));
        reader.setHashString(hash);
        reader.setSignature(dir.file("sig"), 2048, 8);
        reader.setDelta(dir.file("delta"), dir.file("old.sig"));
        EXPECT_EQ(reader.readFile(), FileReader::ERROR_ABORT);
        EXPECT_EQ(openDescriptors(), fds);
    }
    EXPECT_EQ(hash.str(), "before");
    EXPECT_EQ(std::filesystem::file_size(dir.file("copy")), 0u);
    EXPECT_EQ(readText(dir.file("sig")).size(), 12u);
    EXPECT_EQ(readText(dir.file("delta")), kDeltaMagic);
}

// Abort during a long COPY. The rebuilt file is a FIFO read by this test, with a pipe of 64 KiB:
// the write of the first 1 MiB chunk cannot finish before the test has read most of it, and the
// test raises the flag as soon as its first bytes arrive, so the reader sees the flag before its
// second chunk, whatever the timing.
TEST(DeltaDamage, AbortDuringALongCopyStopsAndClosesEveryOutput) {
    TempDir dir;
    const size_t kChunk = FileReader::kChunkSize;
    writeText(dir.file("basis"), randomBytes(3 * kChunk, 5));
    // COPY offset 0 (1 byte), length 3 MiB (4 bytes), END.
    writeText(dir.file("delta"), kDeltaMagic + bytesOf({0x47, 0, 0x00, 0x30, 0x00, 0x00, 0}));
    ASSERT_EQ(::mkfifo(dir.file("out").c_str(), 0600), 0);
    int abort_flag = 0; // raised from the drain thread, as the control thread would
    size_t taken = 0;
    const size_t fds = openDescriptors();
    std::thread drain([&] {
        const int fd = ::open(dir.file("out").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_GE(::fcntl(fd, F_SETPIPE_SZ, 65536), 65536);
        std::vector<char> buf(65536);
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n <= 0) {
                break;
            }
            taken += static_cast<size_t>(n);
            __atomic_store_n(&abort_flag, 1, __ATOMIC_RELEASE);
        }
        ::close(fd);
    });
    ustring hash = "before";
    EXPECT_EQ(patchUnderAbortFlag(dir, &abort_flag, hash), FileReader::ERROR_ABORT);
    drain.join();
    EXPECT_EQ(taken, kChunk);
    EXPECT_EQ(openDescriptors(), fds);
    EXPECT_EQ(hash.str(), "before");
    // The signature holds the entries of the one chunk that went through, and nothing more.
    EXPECT_EQ(readText(dir.file("sig")).size(), 12 + (taken / 2048) * 12);
}

// Abort raised only after the reader has handed every buffer over: the writer, still on the
// first one (the FIFO drains only after a pause), sees the flag before the second, so no more
// reaches the new file, the patch reports the abort and the hash is not given.
TEST(DeltaDamage, AbortAfterTheLastBufferWasHandedOverStopsTheWriter) {
    TempDir dir;
    const size_t kChunk = FileReader::kChunkSize;
    writeText(dir.file("basis"), randomBytes(4 * kChunk, 5));
    // COPY offset 0 (1 byte), length 4 MiB (4 bytes), END.
    writeText(dir.file("delta"), kDeltaMagic + bytesOf({0x47, 0, 0x00, 0x40, 0x00, 0x00, 0}));
    ASSERT_EQ(::mkfifo(dir.file("out").c_str(), 0600), 0);
    int abort_flag = 0;
    size_t taken = 0;
    std::thread drain([&] {
        const int fd = ::open(dir.file("out").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_GE(::fcntl(fd, F_SETPIPE_SZ, 65536), 65536);
        // Time for the reader to fill and hand over every buffer; shorter only weakens the test
        // (the reader then sees the flag itself).
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        __atomic_store_n(&abort_flag, 1, __ATOMIC_RELEASE);
        std::vector<char> buf(65536);
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n <= 0) {
                break;
            }
            taken += static_cast<size_t>(n);
        }
        ::close(fd);
    });
    ustring hash = "before";
    EXPECT_EQ(patchUnderAbortFlag(dir, &abort_flag, hash), FileReader::ERROR_ABORT);
    drain.join();
    EXPECT_EQ(taken, kChunk);
    EXPECT_EQ(hash.str(), "before");
    EXPECT_EQ(readText(dir.file("sig")).size(), 12 + (kChunk / 2048) * 12);
}

TEST(DeltaDamage, FailuresGiveTheirResultsAndCloseTheOutputs) {
    TempDir dir;
    writeText(dir.file("in"), randomBytes(5000, 6));
    const size_t fds = openDescriptors();
    ustring hash = "before";
    {
        // An input that cannot be opened: the outputs begin opened are closed again.
        SimpleFileReader reader;
        reader.setFile(dir.file("missing"));
        reader.setCopyFile(dir.file("copy"));
        reader.setHashString(hash);
        EXPECT_EQ(reader.readFile(), FileReader::ERROR_SYSTEM_CALL);
        EXPECT_EQ(openDescriptors(), fds);
    }
    {
        // An output that cannot be made: the read fails as a whole, the others are closed.
        SimpleFileReader reader;
        reader.setFile(dir.file("in"));
        reader.setCopyFile(dir.file("no/such/folder/copy"));
        reader.setSignature(dir.file("sig"), 2048, 8);
        reader.setHashString(hash);
        EXPECT_EQ(reader.readFile(), FileReader::ERROR_HANDLER_CALL);
        EXPECT_EQ(openDescriptors(), fds);
    }
    EXPECT_EQ(hash.str(), "before");
    {
        SimpleFileReader reader;
        EXPECT_EQ(reader.readFile(), FileReader::ERROR_ARGUMENT);
        DeltaFileReader patcher;
        patcher.setFile(dir.file("in"), "");
        EXPECT_EQ(patcher.readFile(), FileReader::ERROR_ARGUMENT);
    }
    {
        // The basis is missing.
        writeText(dir.file("delta"), kDeltaMagic + bytesOf({0}));
        EXPECT_EQ(patchFile(dir.file("missing"), dir.file("delta"), dir.file("out")),
                  FileReader::ERROR_SYSTEM_CALL);
        EXPECT_EQ(openDescriptors(), fds);
    }
}

} // namespace
