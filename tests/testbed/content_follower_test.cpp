// The stand-in's content follower: the hash of a file taken while it is written must be the hash
// of everything the writer wrote, however the writes and the follower's reads interleave, and
// a file that is not what it was hashed as must not pass for it.
#include "../../testbed/kexhold-lite/content_follower.h"

#include "support/temp_dir.h"
#include "support/test_bytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using testsupport::md4Hex;
using testsupport::randomBytes;

// The digest a follower kept, as hex.
std::string hexOf(const KnownContent& known) {
    return hex(std::string(reinterpret_cast<const char*>(known.md4), sizeof known.md4));
}

// Writes bytes to a new file at path in pieces of `piece` bytes, pausing after each so the
// follower catches up and waits; the last piece comes just before the caller finishes.
void writeInPieces(const std::string& path, const std::string& bytes, size_t piece,
                   std::chrono::milliseconds pause) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const size_t n = std::min(piece, bytes.size() - at);
        ASSERT_EQ(::write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
        std::this_thread::sleep_for(pause);
    }
    ASSERT_EQ(::close(fd), 0);
}

TEST(ContentFollowerTest, HashesEverythingTheWriterWrote) {
    const struct {
        const char* name;
        size_t size;
        size_t piece;
        int pause_ms;
        bool created_late; // the file appears only after the follower started
    } cases[] = {
        {"empty", 0, 1, 0, false},
        {"one byte", 1, 1, 0, false},
        {"many small pieces", 300000, 4096, 0, false},
        {"pieces with pauses the follower waits through", 3 << 20, 700000, 5, false},
        {"larger than one read, at once", (5 << 20) + 17, 5 << 20, 0, false},
        {"created after the follower started", 2 << 20, 65536, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("payload");
        const std::string bytes = randomBytes(c.size, c.size + 1);
        ContentFollower follower;
        follower.start(path);
        if (c.created_late) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        writeInPieces(path, bytes, c.piece, std::chrono::milliseconds(c.pause_ms));
        const std::optional<KnownContent> known = follower.finish();
        ASSERT_TRUE(known.has_value());
        EXPECT_EQ(hexOf(*known), md4Hex(bytes));
        EXPECT_EQ(known->size, c.size);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(known->describes(st));
    }
}

TEST(ContentFollowerTest, GivesNothingForWhatItCannotFollow) {
    TempDir dir;
    {
        ContentFollower follower;
        follower.start(dir.file("never-written"));
        EXPECT_FALSE(follower.finish().has_value());
    }
    {
        // A writer that cuts the file short after the follower may have read past the cut:
        // nothing, or the hash of what the file holds now, never of what it held.
        const std::string path = dir.file("shrunk");
        const std::string bytes = randomBytes(1 << 20, 3);
        ContentFollower follower;
        follower.start(path);
        writeInPieces(path, bytes, 1 << 20, std::chrono::milliseconds(50));
        ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
        const std::optional<KnownContent> known = follower.finish();
        if (known) {
            EXPECT_EQ(known->size, 1000u);
            EXPECT_EQ(hexOf(*known), md4Hex(bytes.substr(0, 1000)));
        }
    }
    {
        // Not a regular file.
        ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
        ContentFollower follower;
        follower.start(dir.file("fifo"));
        EXPECT_FALSE(follower.finish().has_value());
    }
    {
        // A link is never followed.
        writeInPieces(dir.file("target"), "bytes", 5, std::chrono::milliseconds(0));
        ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
        ContentFollower follower;
        follower.start(dir.file("link"));
        EXPECT_FALSE(follower.finish().has_value());
    }
    // Dropped without finishing: the thread ends with it.
    ContentFollower abandoned;
    abandoned.start(dir.file("never-finished"));
}

TEST(ContentFollowerTest, OneFollowerFollowsFileAfterFile) {
    TempDir dir;
    ContentFollower follower;
    EXPECT_FALSE(follower.finish().has_value()) << "nothing was started";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string path = dir.file("payload" + std::to_string(i));
        const std::string bytes = randomBytes(200000 + i, i);
        follower.start(path);
        writeInPieces(path, bytes, 65536, std::chrono::milliseconds(1));
        const std::optional<KnownContent> known = follower.finish();
        ASSERT_TRUE(known.has_value());
        EXPECT_EQ(hexOf(*known), md4Hex(bytes));
    }
    // A file given up (its request failed), or replaced by another name before it was done,
    // gives nothing of its own to the next one.
    follower.start(dir.file("given-up"));
    writeInPieces(dir.file("given-up"), "abc", 3, std::chrono::milliseconds(0));
    follower.cancel();
    EXPECT_FALSE(follower.finish().has_value());
    follower.start(dir.file("replaced"));
    writeInPieces(dir.file("replaced"), "first", 5, std::chrono::milliseconds(0));
    follower.start(dir.file("second"));
    writeInPieces(dir.file("second"), "second", 6, std::chrono::milliseconds(0));
    const std::optional<KnownContent> known = follower.finish();
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(hexOf(*known), md4Hex("second"));
}

TEST(ContentFollowerTest, AFileChangedAfterItWasHashedIsNotDescribed) {
    TempDir dir;
    const std::string path = dir.file("payload");
    ContentFollower follower;
    follower.start(path);
    writeInPieces(path, randomBytes(100000, 5), 100000, std::chrono::milliseconds(0));
    const std::optional<KnownContent> known = follower.finish();
    ASSERT_TRUE(known.has_value());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(known->describes(st));

    // Renamed: still the same bytes.
    ASSERT_EQ(::rename(path.c_str(), dir.file("moved").c_str()), 0);
    ASSERT_EQ(::stat(dir.file("moved").c_str(), &st), 0);
    EXPECT_TRUE(known->describes(st));

    // Rewritten in place at the same size: another modification time.
    const timespec earlier[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("moved").c_str(), earlier, 0), 0);
    ASSERT_EQ(::stat(dir.file("moved").c_str(), &st), 0);
    EXPECT_FALSE(known->describes(st));

    // Another file of the same size and time.
    writeInPieces(dir.file("other"), randomBytes(100000, 6), 100000, std::chrono::milliseconds(0));
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("other").c_str(), earlier, 0), 0);
    ASSERT_EQ(::stat(dir.file("other").c_str(), &st), 0);
    EXPECT_FALSE(known->describes(st));
}

} // namespace
