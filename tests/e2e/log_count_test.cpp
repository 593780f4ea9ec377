// LogCount, the count the end-to-end waits use for a daemon's log lines: against the daemon's
// own logger rotating its file, and against files written and renamed by hand.
#include "core/logger.h"
#include "log_count.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace e2e {
namespace {

class LogCountTest : public ::testing::Test {
protected:
    void SetUp() override { Logger::ResetForTesting(); }
    void TearDown() override { Logger::ResetForTesting(); }

    void append(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << bytes;
        ASSERT_TRUE(out.flush()) << path;
    }

    TempDir m_dir;
};

// A note, then more than a log file holds of other lines, over and over: the logger keeps three
// earlier files, so the files with the first notes are removed while the count goes on.
TEST_F(LogCountTest, FollowsEveryNoteWhileRotationsRemoveTheOldest) {
    const std::string log = m_dir.file("daemon.log");
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, "", 4), 0);
    LogCount notes(log, "queue overflow noted", 50);
    const std::string filler(200, 'x');
    const size_t rounds = 12;
    for (size_t round = 1; round <= rounds; ++round) {
        ORV_LOG(Logger::L_ERR, "logcount", "[ERROR] logcount(%d): queue overflow noted %zu\n",
                round);
        EXPECT_EQ(notes.count(), round) << "just after note " << round;
        for (int k = 0; k < 7000; ++k) {
            ORV_LOG(Logger::L_ERR, "logcount", "[ERROR] logcount(%d): %s %d\n", filler.c_str(), k);
        }
        EXPECT_EQ(notes.count(), round) << "after the lines that follow note " << round;
    }
    // The files left hold only the last few notes: a count over them would have shrunk.
    std::string left;
    for (const char* name : {"_2", "_1", "_0", ""}) {
        std::ifstream in(log + name, std::ios::binary);
        left += std::string(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_FALSE(std::filesystem::exists(log + "_3"));
    EXPECT_LT(CountOf(left, "queue overflow noted"), rounds);
}

// Only whole lines count, each once, whatever the file holding it is called by then; a new file
// under an old name is another file.
TEST_F(LogCountTest, CountsEachWholeLineOnceUnderAnyName) {
    const std::string log = m_dir.file("daemon.log");
    LogCount notes(log, "queue overflow noted", 3);
    EXPECT_EQ(notes.count(), 0u) << "no log yet";

    ASSERT_NO_FATAL_FAILURE(
        append(log, "Dec 15 [NOTE] queue overflow noted\nDec 15 [NOTE] queue over"));
    EXPECT_EQ(notes.count(), 1u) << "the second line is not whole yet";
    ASSERT_NO_FATAL_FAILURE(append(log, "flow noted"));
    EXPECT_EQ(notes.count(), 1u) << "still no line break";
    ASSERT_NO_FATAL_FAILURE(append(log, "\nDec 15 [DEBUG] other\n"));
    EXPECT_EQ(notes.count(), 2u) << "the line split over three writes";

    // Rotated by hand: the file read so far moves on through the earlier names.
    ASSERT_EQ(std::rename(log.c_str(), (log + "_0").c_str()), 0);
    EXPECT_EQ(notes.count(), 2u) << "the same file as _0";
    ASSERT_NO_FATAL_FAILURE(append(log + "_0", "Dec 15 [NOTE] queue overflow noted\n"));
    ASSERT_NO_FATAL_FAILURE(append(log, "Dec 15 [NOTE] queue overflow noted\n"));
    EXPECT_EQ(notes.count(), 4u) << "a line added to _0 and one in the new file";
    ASSERT_EQ(std::rename((log + "_0").c_str(), (log + "_2").c_str()), 0);
    ASSERT_EQ(std::rename(log.c_str(), (log + "_0").c_str()), 0);
    EXPECT_EQ(notes.count(), 4u) << "both files under other names";

    // Removed, and the name taken by a file holding as many bytes: counted anew. The removed
    // files are held open meanwhile, so that the new file cannot be given one of their inode
    // numbers (a file system may hand a freed one out again at once, and a file with the same
    // number, size and text cannot be told from the one removed).
    const std::string old_text = "Dec 15 [NOTE] queue overflow noted\n";
    const int held_2 = ::open((log + "_2").c_str(), O_RDONLY | O_CLOEXEC);
    const int held_0 = ::open((log + "_0").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held_2, 0);
    ASSERT_GE(held_0, 0);
    ASSERT_TRUE(std::filesystem::remove(log + "_2"));
    ASSERT_TRUE(std::filesystem::remove(log + "_0"));
    EXPECT_EQ(notes.count(), 4u) << "removed files keep their count";
    ASSERT_NO_FATAL_FAILURE(append(log + "_0", old_text));
    EXPECT_EQ(notes.count(), 5u);
    ::close(held_2);
    ::close(held_0);
}

} // namespace
} // namespace e2e
