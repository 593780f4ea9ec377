// Daemon a killed after a file was renamed into place for the server's version and before its
// row was written, on each way a file is placed (a whole download, a patched one, a batch of
// small ones, a copy of a synced file, a copy from the recycle folder). While a is down the
// share removes the file's folder. Started again, a must know the file for the server's (its
// placing was recorded before the rename), so the folder's removal holds on every side instead
// of the file going back up. A file the person changed after the kill is the person's, and
// stays on every side.
#include "crash_suite.h"

#include <sys/wait.h>

#include <sstream>
#include <string>

namespace e2e {
namespace {

enum class Way { kWhole, kPatched, kBatch, kFromSessionFolder, kFromRecycleFolder };

struct Story {
    const char* name;
    Way way;
    bool edited_while_down; // the person rewrote the placed file while a was down
};

void PrintTo(const Story& story, std::ostream* out) {
    *out << story.name;
}

const Story kStories[] = {
    {"WholeDownload", Way::kWhole, false},
    {"PatchedDownload", Way::kPatched, false},
    {"BatchOfSmallDownloads", Way::kBatch, false},
    {"CopyOfASyncedFile", Way::kFromSessionFolder, false},
    {"CopyFromTheRecycleFolder", Way::kFromRecycleFolder, false},
    {"CopyFromTheRecycleFolderEditedWhileDown", Way::kFromRecycleFolder, true},
};

// Above the size a batch takes: placed on its own.
constexpr size_t kLarge = (1u << 20) + 300 * 1024;
const char* const kPersons = "the person's own, written while the daemon was down\n";

class PlacedBeforeKillTest : public TwoFoldersFixture, public ::testing::WithParamInterface<Story> {
protected:
    void onShare(const std::string& rel, const std::string& bytes) {
        WriteText(m_share + rel, bytes);
    }
    void onAAndModel(const std::string& rel, const std::string& bytes) {
        WriteText(m_a->sync() + rel, bytes);
        WriteText(m_model + rel, bytes);
    }
    // Bytes the stand-in sent for downloads after the trace's first `from` bytes (only a
    // downloads after that).
    uint64_t downloadedSince(size_t from) const {
        std::istringstream lines(testsupport::ReadBytes(m_trace).substr(from));
        uint64_t sum = 0;
        for (std::string line; std::getline(lines, line);) {
            const size_t out = line.find(" out=");
            if ((line.rfind("download ", 0) == 0 || line.rfind("resume_download ", 0) == 0) &&
                out != std::string::npos) {
                sum += std::stoull(line.substr(out + 5));
            }
        }
        return sum;
    }
};

TEST_P(PlacedBeforeKillTest, TheSharesRemovalOfItsFolderHolds) {
    const Story& story = GetParam();
    const std::string kept = CrashNoise(kLarge, 7);
    onAAndModel("/keep.txt", "kept\n");
    onAAndModel("/g/other.txt", "other\n");
    if (story.way == Way::kPatched) {
        onAAndModel("/g/n.bin", kept);
    }
    if (story.way == Way::kFromSessionFolder) {
        onAAndModel("/same.bin", kept);
    }
    if (story.way == Way::kFromRecycleFolder) {
        onAAndModel("/g/n12.bin", kept);
    }
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "before"));

    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    m_a->env["ORVANTA_CRASH_AT"] = "download-placed:1";
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    ASSERT_NO_FATAL_FAILURE(waitUptodate());
    if (story.way == Way::kFromRecycleFolder) {
        // Into a's recycle folder, where the copy comes from (a start empties its records).
        fs::remove(m_share + "/g/n12.bin");
        reindex();
        ASSERT_TRUE(WaitUntil([&] { return !fs::exists(m_a->sync() + "/g/n12.bin"); }, kSettle))
            << "a never recycled n12.bin";
        ASSERT_NO_FATAL_FAILURE(waitUptodate());
    }
    const size_t trace_at = testsupport::ReadBytes(m_trace).size();
    std::string placed; // the file the kill catches in place
    switch (story.way) {
    case Way::kWhole:
        placed = "/g/n.bin";
        onShare(placed, CrashNoise(kLarge, 8));
        break;
    case Way::kPatched: {
        // Edited through b: the share keeps the version a has, which a delta needs.
        placed = "/g/n.bin";
        std::string edited = kept;
        edited.replace(kLarge / 2, 12, "edited here!");
        WriteText(m_b->sync() + placed, edited);
        break;
    }
    case Way::kBatch:
        placed = ""; // whichever of the batch the kill catches
        for (const char* name : {"/g/s1.txt", "/g/s2.txt", "/g/s3.txt"}) {
            onShare(name, std::string("small, one of a batch: ") + name + "\n");
        }
        break;
    case Way::kFromSessionFolder:
        placed = "/g/copy.bin";
        onShare(placed, kept);
        break;
    case Way::kFromRecycleFolder:
        placed = "/g/n12.bin.r17";
        onShare(placed, kept);
        break;
    }
    if (story.way != Way::kPatched) {
        reindex();
    }
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return m_a->ended(status); }, kSettle))
        << "a never placed " << placed;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(CountOf(m_a->standardError(), "crash point download-placed reached"), 1u);
    if (story.way == Way::kBatch) {
        // The batch places its files in an order of its own; the first one placed is killed.
        for (const char* name : {"/g/s1.txt", "/g/s2.txt", "/g/s3.txt"}) {
            if (placed.empty() && fs::is_regular_file(m_a->sync() + name)) {
                placed = name;
            }
        }
        ASSERT_FALSE(placed.empty()) << "no file of the batch was in place";
    }
    ASSERT_TRUE(fs::is_regular_file(m_a->sync() + placed)) << placed << " was not in place";
    // Placed the way the story means.
    if (story.way == Way::kPatched) {
        EXPECT_LT(downloadedSince(trace_at), kLarge / 4) << "not patched";
    }
    if (story.way == Way::kFromSessionFolder) {
        EXPECT_GT(CountOf(m_a->log(), "Copy file from syncfolder"), 0u);
    }
    if (story.way == Way::kFromRecycleFolder) {
        EXPECT_GT(CountOf(m_a->log(), "Copy file from recycle bin"), 0u);
    }

    if (story.edited_while_down) {
        WriteText(m_a->sync() + placed, kPersons);
    }
    // Removed on the share while a is down; b follows.
    fs::remove_all(m_share + "/g");
    fs::remove_all(m_model + "/g");
    reindex();
    if (story.edited_while_down) {
        WriteText(m_model + placed, kPersons);
    }

    m_a->env.clear();
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the restart"));
}

INSTANTIATE_TEST_SUITE_P(Ways, PlacedBeforeKillTest, ::testing::ValuesIn(kStories),
                         [](const ::testing::TestParamInfo<Story>& info) {
                             return std::string(info.param.name);
                         });

// Daemon a killed after a batch of small downloads made their new folder and before any file
// of it was placed. While a is down the share removes the folder. Started again, a must know the
// folder for the server's (it was recorded before it was made), so it goes on every side instead
// of coming back, empty, to the share.
class FolderMadeBeforeKillTest : public TwoFoldersFixture {};

TEST_F(FolderMadeBeforeKillTest, TheSharesRemovalOfTheFolderHolds) {
    WriteText(m_a->sync() + "/keep.txt", "kept\n");
    WriteText(m_model + "/keep.txt", "kept\n");
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "before"));

    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    m_a->env["ORVANTA_CRASH_AT"] = "download-complete:1";
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    ASSERT_NO_FATAL_FAILURE(waitUptodate());
    for (const char* name : {"/h/i/s1.txt", "/h/i/s2.txt", "/h/s3.txt"}) {
        WriteText(m_share + name, std::string("small, one of a batch: ") + name + "\n");
    }
    reindex();
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return m_a->ended(status); }, kSettle))
        << "a never came to place the batch";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(CountOf(m_a->standardError(), "crash point download-complete reached"), 1u);
    ASSERT_TRUE(fs::is_directory(m_a->sync() + "/h")) << "the folder was not made";
    for (const char* name : {"/h/i/s1.txt", "/h/i/s2.txt", "/h/s3.txt"}) {
        ASSERT_FALSE(fs::exists(m_a->sync() + name)) << name << " was placed";
    }

    // Removed on the share while a is down; b follows.
    fs::remove_all(m_share + "/h");
    reindex();

    m_a->env.clear();
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the restart"));
    // And it stays so: a folder a sent up again would reach the share, then b, only later.
    for (int round = 0; round < 2; ++round) {
        ASSERT_NO_FATAL_FAILURE(waitEmptyPulls());
    }
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "once more pulls came back empty"));
}

} // namespace
} // namespace e2e
