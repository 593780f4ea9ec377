// Files missing from another folder put in the place of daemon a's session folder while it was
// down (a copy that lacks them) come back through the forced downloads its first rescan
// queues, fetched from the server or copied from another synced file with the same content.
// No pull brings them again, so a kill before one is placed and recorded must leave what makes
// the next start fetch it once more, although the folder is the one that start recorded: after
// the restart every side is equal again, nothing was removed from the share, and a is up to
// date.
#include "e2e_fixture.h"

#include "support/child_process.h"

#include <sys/wait.h>

#include <string>
#include <vector>

namespace e2e {
namespace {

struct Story {
    const char* name;
    // Files synced before a goes down (content: their name); one stays, or the folder found
    // empty would stop the session.
    std::vector<std::string> synced;
    std::vector<std::string> copies;  // synced files holding the content of the file before
    // In the copy put in the folder's place; "" target: left out of it.
    std::vector<std::pair<std::string, std::string>> renamed;
    const char* crash_at;
};

void PrintTo(const Story& story, std::ostream* out) {
    *out << story.name;
}

// Large enough for a transfer of several blocks.
std::string ContentOf(const std::string& name) {
    std::string text;
    while (text.size() < 300 * 1024) {
        text += "content of " + name + " at " + std::to_string(text.size()) + "\n";
    }
    return text;
}

const Story kStories[] = {
    {"RemovedKilledInTheTransfer", {"/k.txt", "/other.txt"}, {}, {{"/k.txt", ""}},
     "download-block:1"},
    {"RemovedKilledAfterTheLocalCopy", {"/k.txt"}, {"/m.txt"}, {{"/k.txt", ""}},
     "download-copied:1"},
    // Renamed: the old names come back, fetched by the start's pull (its records of them
    // are handed to the worker, which fetches what went unseen) or copied from the new names
    // once those are recorded, whichever comes first; the kill follows the first placing.
    {"RenamedKilledOncePlaced",
     {"/k1.txt", "/k2.txt", "/k3.txt", "/k4.txt"},
     {},
     {{"/k1.txt", "/m1.txt"}, {"/k2.txt", "/m2.txt"}, {"/k3.txt", "/m3.txt"},
      {"/k4.txt", "/m4.txt"}},
     "download-placed:1"},
};

class ForcedDownloadKillTest : public TwoFoldersFixture,
                               public ::testing::WithParamInterface<Story> {};

TEST_P(ForcedDownloadKillTest, AKillBeforeItIsRecordedLosesNothing) {
    const Story& story = GetParam();
    std::string last;
    for (const std::string& f : story.synced) {
        last = ContentOf(f);
        WriteText(m_a->sync() + f, last);
        WriteText(m_model + f, last);
    }
    for (const std::string& f : story.copies) {
        WriteText(m_a->sync() + f, last);
        WriteText(m_model + f, last);
    }
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "before"));

    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    // cp -a Sync Sync_copy; mv Sync Sync_old; mv Sync_copy Sync
    const std::string copy = m_dir.file("sync_copy");
    ASSERT_EQ(testsupport::runCommand({"cp", "-a", m_a->sync(), copy}), 0);
    ASSERT_EQ(::rename(m_a->sync().c_str(), m_dir.file("sync_old").c_str()), 0);
    ASSERT_EQ(::rename(copy.c_str(), m_a->sync().c_str()), 0);
    for (const auto& [from, to] : story.renamed) {
        if (to.empty()) {
            fs::remove(m_a->sync() + from);
        } else {
            fs::rename(m_a->sync() + from, m_a->sync() + to);
            WriteText(m_model + to, ContentOf(from));
        }
    }
    // Started as the user starts it (no sync mode): its first rescan merges.
    m_a->env["ORVANTA_CRASH_AT"] = story.crash_at;
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return m_a->ended(status); }, kSettle))
        << "a never reached " << story.crash_at;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    m_a->env.clear();
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port()));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the restart"));
}

INSTANTIATE_TEST_SUITE_P(Stories, ForcedDownloadKillTest, ::testing::ValuesIn(kStories),
                         [](const ::testing::TestParamInfo<Story>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace e2e
