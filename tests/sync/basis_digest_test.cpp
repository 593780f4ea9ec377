// The basis digest read beside a patch: it gives the file's MD4 only while the file shows the
// status it had for the whole read and its last change lies clearly before the read.
#include "sync/basis_digest.h"

#include "support/item_stat.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::md4Hex;
using testsupport::randomBytes;
using testsupport::SetTimes;

constexpr time_t kOldTime = 1600000000;

class BasisDigestTest : public ::testing::Test {
public:
    TempDir dir;
    std::string path = dir.file("basis.bin");
    std::string content = randomBytes(BasisDigest::kThreadedFrom + 12345, 7);
    int abort_flag = 0;

    // A file whose last change lies well before any read that follows.
    void settledFile() {
        writeText(path, content);
        SetTimes(path, kOldTime);
        std::this_thread::sleep_for(std::chrono::nanoseconds(BasisDigest::kSettledNs) +
                                    std::chrono::milliseconds(50));
    }
    struct stat statNow() const {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st;
    }
    // Starts a digest of the file through a descriptor of the caller's, closed at once.
    bool startOn(BasisDigest& digest) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const bool started = digest.start(fd, &abort_flag);
        ::close(fd);
        return started;
    }
};

TEST_F(BasisDigestTest, ASettledFileGetsItsMD4) {
    settledFile();
    BasisDigest digest;
    ASSERT_TRUE(startOn(digest));
    ustring md4;
    ASSERT_TRUE(digest.digestFor(statNow(), md4));
    EXPECT_EQ(md4.str(), md4Hex(content));
    EXPECT_EQ(digest.taken(), 1u);
    // Forgotten once cleared.
    digest.clear();
    EXPECT_FALSE(digest.digestFor(statNow(), md4));
}

// Whatever happens to the file after the read, its status shows it and the digest is refused,
// even when the size and the modification time are put back as they were.
TEST_F(BasisDigestTest, AnyChangeAfterTheReadRefusesTheDigest) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
    };
    const std::vector<Case> cases = {
        {"same-size rewrite, old time put back",
         [&](const std::string& p) {
             std::string edited = content;
             edited[100] = static_cast<char>(edited[100] ^ 1);
             writeText(p, edited);
             SetTimes(p, kOldTime);
         }},
        {"grown by a byte", [&](const std::string& p) { writeText(p, content + "x"); }},
        {"replaced by another file of the same content and time",
         [&](const std::string& p) {
             const std::string other = p + ".new";
             writeText(other, content);
             SetTimes(other, kOldTime);
             ASSERT_EQ(::rename(other.c_str(), p.c_str()), 0);
         }},
        {"mode changed", [&](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0640), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settledFile();
        BasisDigest digest;
        ASSERT_TRUE(startOn(digest));
        digest.finish();
        c.change(path);
        ustring md4;
        EXPECT_FALSE(digest.digestFor(statNow(), md4));
        EXPECT_EQ(digest.taken(), 0u);
    }
}

// A change within the moments before the read could be followed by a write that leaves every
// time as it was, so such a file is read again by the test.
TEST_F(BasisDigestTest, AFreshlyChangedFileIsNotTrusted) {
    writeText(path, content);
    BasisDigest digest;
    ASSERT_TRUE(startOn(digest));
    ustring md4;
    EXPECT_FALSE(digest.digestFor(statNow(), md4));

    std::this_thread::sleep_for(std::chrono::nanoseconds(BasisDigest::kSettledNs) +
                                std::chrono::milliseconds(50));
    ASSERT_TRUE(startOn(digest));
    ASSERT_TRUE(digest.digestFor(statNow(), md4));
    EXPECT_EQ(md4.str(), md4Hex(content));
}

TEST_F(BasisDigestTest, SmallFilesFoldersAndAbortedReadsGiveNoDigest) {
    BasisDigest digest;
    ustring md4;

    writeText(path, "small");
    EXPECT_FALSE(startOn(digest));

    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_FALSE(digest.start(folder, &abort_flag));
    ::close(folder);

    settledFile();
    abort_flag = 1;
    ASSERT_TRUE(startOn(digest));
    EXPECT_FALSE(digest.digestFor(statNow(), md4));
    EXPECT_EQ(digest.taken(), 0u);
}

} // namespace
