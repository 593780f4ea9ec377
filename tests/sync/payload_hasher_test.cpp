// The payload hasher as the stream drives it: bytes written to a real file and shown to it in
// the stream's block size, then its result taken for the file. rdiff's signature and a plain MD4
// are the oracles; sizes on both sides of the threaded size run the inline and the threaded
// path (this program also runs under ThreadSanitizer).
#include "sync/payload_hasher.h"

#include "support/rdiff_oracle.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::md4Hex;
using testsupport::randomBytes;

const std::vector<ustring> kFileData = {ustring("file"), ustring("data")};
constexpr size_t kStreamBlock = 81920;

std::string fileBytes(const std::string& path) {
    return readText(path);
}

class PayloadHasherTest : public ::testing::Test {
protected:
    // Opens `name` holding `existing`, as the stream would for a payload that continues it.
    int openPayload(const std::string& existing) {
        path = dir.file("payload");
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, existing.data(), existing.size()),
                  static_cast<ssize_t>(existing.size()));
        return fd;
    }
    // Writes bytes to the file and shows each stream block to the hasher.
    void stream(PayloadHasher& h, const std::string& bytes) {
        for (size_t at = 0; at < bytes.size(); at += kStreamBlock) {
            const size_t n = std::min(kStreamBlock, bytes.size() - at);
            ASSERT_EQ(::write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
            h.update(bytes.data() + at, n);
        }
    }
    void TearDown() override {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    TempDir dir;
    std::string path;
    int fd = -1;
    std::string sign_dir = dir.file("sign");
};

// Whole and resumed payloads, small (hashed inline) and large (on the hashing thread): the
// result is the MD4 of the whole file and rdiff's signature of it, the resumed part included.
TEST_F(PayloadHasherTest, ResultCoversTheWholeFileAndMatchesRdiff) {
    const size_t large = PayloadHasher::kThreadedFrom + 3 * kStreamBlock + 123;
    struct Case {
        const char* name;
        size_t size;
        size_t existing; // of it already in the file before the payload
    } cases[] = {
        {"empty", 0, 0},
        {"small", 5000, 0},
        {"small, resumed", 300000, 100001},
        {"large", large, 0},
        {"large, resumed past one chunk", large, PayloadHasher::kChunkSize + 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = randomBytes(c.size, c.size + 1);
        PayloadHasher h(kFileData);
        h.setSignDirectory(ustring(sign_dir));
        openPayload(content.substr(0, c.existing));
        ASSERT_TRUE(h.begin(kFileData, fd, c.existing, c.size - c.existing));
        stream(h, content.substr(c.existing));
        h.end(fd, true);

        ustring hash;
        TempFile signature;
        ASSERT_TRUE(h.takeResult(fd, hash, signature));
        EXPECT_EQ(hash.str(), md4Hex(content));
        EXPECT_TRUE(fileBytes(signature.getPath().str()) ==
                    testsupport::rdiffSignatureBytes(path, dir.file("oracle.sig")));
        // Used up: a second take finds nothing.
        ustring again;
        TempFile other;
        EXPECT_FALSE(h.takeResult(fd, again, other));
        ::close(fd);
        fd = -1;
    }
}

// No result where the file is not what was hashed, the payload did not end whole, or it was
// never followed; what the caller holds is left as it was.
TEST_F(PayloadHasherTest, NoResultForAnotherFileStateOrAnIncompletePayload) {
    const std::string content = randomBytes(PayloadHasher::kThreadedFrom + 5, 9);
    struct Case {
        const char* name;
        std::vector<ustring> keys;
        bool complete;
        // After the payload ended: 0 nothing, 1 one more byte, 2 the first byte rewritten.
        int change;
    } cases[] = {
        {"cut", kFileData, false, 0},
        {"a byte appended afterwards", kFileData, true, 1},
        {"a byte rewritten afterwards (same size)", kFileData, true, 2},
        {"another key path", {ustring("mac_attribute"), ustring("data")}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PayloadHasher h(kFileData);
        h.setSignDirectory(ustring(sign_dir));
        openPayload("");
        const bool followed = h.begin(c.keys, fd, 0, content.size());
        EXPECT_EQ(followed, c.keys == kFileData);
        if (followed) {
            stream(h, content);
            h.end(fd, c.complete);
        }
        if (c.change == 1) {
            ASSERT_EQ(::write(fd, "x", 1), 1);
        } else if (c.change == 2) {
            // File times come from a coarse clock: a rewrite in the same tick as the last
            // byte would look unchanged (as it would to any stat), so the test waits past it.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_EQ(::pwrite(fd, "x", 1, 0), 1);
        }
        ustring hash("kept");
        TempFile signature;
        EXPECT_FALSE(h.takeResult(fd, hash, signature));
        EXPECT_EQ(hash.str(), "kept");
        EXPECT_TRUE(signature.getPath().empty());
        ::close(fd);
        fd = -1;
    }
}

// Without a signature folder it can make, the payload is not followed (the caller reads it
// itself), and a resumed part that is shorter than announced gives no result.
TEST_F(PayloadHasherTest, UnusableSignatureFolderOrShortResumedPartGivesNoResult) {
    {
        PayloadHasher h(kFileData);
        h.setSignDirectory(ustring(dir.file("not-a-folder")));
        writeText(dir.file("not-a-folder"), "a file");
        openPayload("");
        EXPECT_FALSE(h.begin(kFileData, fd, 0, 10));
        ::close(fd);
        fd = -1;
    }
    {
        PayloadHasher h(kFileData);
        h.setSignDirectory(ustring(sign_dir));
        openPayload("short");
        ASSERT_TRUE(h.begin(kFileData, fd, 1000, 10));
        stream(h, "0123456789");
        h.end(fd, true);
        ustring hash;
        TempFile signature;
        EXPECT_FALSE(h.takeResult(fd, hash, signature));
    }
}

} // namespace
