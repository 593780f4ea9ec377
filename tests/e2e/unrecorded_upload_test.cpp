// A daemon killed after the server took its upload but before the reply was recorded, and the
// item then changed by the user: removed, renamed away or edited, while the daemon was down or
// once it runs again. The server's version is the daemon's own upload, so it must be taken as
// what was synced, and the user's later change must win: nothing comes back, and no conflict
// copy appears that no edit of another side caused.
#include "e2e_fixture.h"

#include <sys/wait.h>

#include <string>

namespace e2e {
namespace {

enum class Change { kRemove, kRename, kEdit };
enum class When { kWhileDown, kAfterRestart };

struct Story {
    const char* name;
    bool synced_before; // the item had a record (an edit's upload), else a new item
    bool folder;        // an empty folder in place of a file
    Change change;
    When when;
    // The pulls wait until the restarted daemon's upload was answered (the server's version
    // reaches it only after the upload met it).
    bool pulls_late = false;
};

void PrintTo(const Story& story, std::ostream* out) {
    *out << story.name;
}

const Story kStories[] = {
    {"NewFileRemovedWhileDown", false, false, Change::kRemove, When::kWhileDown},
    {"NewFileRemovedAfterRestart", false, false, Change::kRemove, When::kAfterRestart},
    {"EditedFileRemovedWhileDown", true, false, Change::kRemove, When::kWhileDown},
    {"EditedFileRenamedWhileDown", true, false, Change::kRename, When::kWhileDown},
    {"EditedFileEditedAgainWhileDown", true, false, Change::kEdit, When::kWhileDown},
    {"EditedFileEditedAgainAfterRestart", true, false, Change::kEdit, When::kAfterRestart},
    {"NewFileRenamedWhileDown", false, false, Change::kRename, When::kWhileDown},
    {"NewFileEditedAgainWhileDown", false, false, Change::kEdit, When::kWhileDown},
    {"NewFileEditedAgainAfterRestartPullsLate", false, false, Change::kEdit, When::kAfterRestart,
     true},
    {"NewFileEditedAgainAfterRestart", false, false, Change::kEdit, When::kAfterRestart},
    {"NewFolderRemovedWhileDown", false, true, Change::kRemove, When::kWhileDown},
};

// Longer than any story's wait for the upload; ended by the story itself.
constexpr int kHoldSeconds = 240;

class UnrecordedUploadTest : public TwoFoldersFixture,
                             public ::testing::WithParamInterface<Story> {
protected:
    void onBothSides(const std::function<void(const std::string&)>& change) {
        change(m_a->sync());
        change(m_model);
    }

    // Started again and its folder watched: a change made from here on is seen as it happens.
    // (One made before the watch is found only by the rescan that follows the first pull, which
    // the stories holding the pulls never let come.)
    void startAgain() {
        const char* const watched = "' is added to watch";
        const size_t before = CountOf(m_a->log(), watched);
        m_a->env.clear();
        ASSERT_NO_FATAL_FAILURE(m_a->start());
        ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), true));
        ASSERT_TRUE(WaitUntil([&] { return CountOf(m_a->log(), watched) > before; }, kSettle))
            << "a's folder was never watched";
    }
};

TEST_P(UnrecordedUploadTest, TheUsersLaterChangeWins) {
    const Story& story = GetParam();
    const std::string item = "docs/item.txt";
    onBothSides([](const std::string& root) { WriteText(root + "/docs/kept.txt", "kept\n"); });
    if (story.synced_before) {
        onBothSides([&](const std::string& root) { WriteText(root + "/" + item, "first\n"); });
    }
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "before"));

    // Armed from a start of its own; the one upload that follows is the item's.
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    m_a->env["ORVANTA_CRASH_AT"] = "upload-replied:1";
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), true));
    if (story.folder) {
        onBothSides([&](const std::string& root) { fs::create_directories(root + "/" + item); });
    } else {
        onBothSides(
            [&](const std::string& root) { WriteText(root + "/" + item, "uploaded, unrecorded\n"); });
    }
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return m_a->ended(status); }, kSettle)) << "a was never killed";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_TRUE(fs::exists(m_share + "/" + item)) << "the server never took the upload";

    const auto change = [&] {
        onBothSides([&](const std::string& root) {
            const std::string path = root + "/" + item;
            switch (story.change) {
            case Change::kRemove:
                fs::remove_all(path);
                break;
            case Change::kRename:
                fs::rename(path, root + "/docs/renamed.txt");
                break;
            case Change::kEdit:
                WriteText(path, "edited after the kill, longer than before\n");
                break;
            }
        });
    };
    // With the pulls held, the restarted daemon's upload meets the server's version first.
    const size_t trace_at = testsupport::ReadBytes(m_trace).size();
    const auto answered = [&] {
        const std::string log = m_a->log();
        return CountOf(log, "' conflict.") + CountOf(log, "wait for the pull");
    };
    const size_t answered_before = answered();
    if (story.pulls_late) {
        ASSERT_NO_FATAL_FAILURE(HoldPulls(m_server->port(), kHoldSeconds));
    }
    if (story.when == When::kWhileDown) {
        change();
        ASSERT_NO_FATAL_FAILURE(startAgain());
    } else {
        ASSERT_NO_FATAL_FAILURE(startAgain());
        change();
    }
    if (story.pulls_late) {
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::string trace = "\n" + testsupport::ReadBytes(m_trace).substr(trace_at);
                return CountOf(trace, "\nupload ") > 0 && answered() > answered_before;
            },
            kSettle))
            << "the restarted daemon's upload never met the server's version";
        ASSERT_NO_FATAL_FAILURE(HoldPulls(m_server->port(), 0));
    }
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the change"));
}

INSTANTIATE_TEST_SUITE_P(Stories, UnrecordedUploadTest, ::testing::ValuesIn(kStories),
                         [](const ::testing::TestParamInfo<Story>& info) {
                             return std::string(info.param.name);
                         });

// A's upload lands and a kill loses its row; B, which got that version, changes the file and
// then writes back the text A's row still records. At A's start the server's version has the
// row's content, but B's versions lie between: it is not A's own. B's last text stays on every
// side and A's bytes are kept beside it as a conflict copy; nothing of either side is lost.
class WrittenBackTest : public TwoFoldersFixture {};

TEST_F(WrittenBackTest, RowContentWrittenBackByAnotherClientIsNotTakenForOurs) {
    const std::string item = "/docs/f.txt";
    const std::string old_text = "the text both sides synced\n";
    const std::string ours = "a's edit, uploaded, its answer lost\n";
    const std::string theirs = "b's change over a's edit\n";
    WriteText(m_a->sync() + item, old_text);
    Tree start;
    start["/docs"] = TreeEntry{'d', "", false};
    start[item] = TreeEntry{'f', old_text, false};
    ASSERT_NO_FATAL_FAILURE(expectConverged(start, "before"));

    // Armed from a start of its own; the one upload that follows is the item's.
    ASSERT_NO_FATAL_FAILURE(m_a->stop());
    m_a->env["ORVANTA_CRASH_AT"] = "upload-replied:1";
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), true));
    WriteText(m_a->sync() + item, ours);
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return m_a->ended(status); }, kSettle)) << "a was never killed";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(testsupport::ReadBytes(m_share + item), ours) << "the server never took the upload";

    // B gets a's version, changes it, then writes the old text back, each change on the share.
    const auto holds = [](const std::string& path, const std::string& text) {
        return [path, text] { return testsupport::ReadBytes(path) == text; };
    };
    ASSERT_TRUE(WaitUntil(holds(m_b->sync() + item, ours), kSettle)) << "b never got a's edit";
    ASSERT_TRUE(WaitUntil([&] { return m_b->uptodate(); }, kSettle));
    WriteText(m_b->sync() + item, theirs);
    ASSERT_TRUE(WaitUntil(holds(m_share + item, theirs), kSettle)) << "b's change never went up";
    WriteText(m_b->sync() + item, old_text);
    ASSERT_TRUE(WaitUntil(holds(m_share + item, old_text), kSettle))
        << "b's second change never went up";

    m_a->env.clear();
    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), true));
    expectSettled(
        [&](const Tree& t) -> std::string {
            std::string wrong;
            const auto it = t.find(item);
            if (it == t.end() || it->second.bytes != old_text) {
                wrong += "  " + item + " is not b's last text\n";
            }
            size_t copies = 0;
            for (const auto& [path, e] : t) {
                if (path.rfind("/docs/f_", 0) == 0 && path.find("Conflict") != std::string::npos) {
                    ++copies;
                    if (e.bytes != ours) {
                        wrong += "  " + path + " does not hold a's edit\n";
                    }
                }
            }
            if (copies != 1) {
                wrong += "  " + std::to_string(copies) + " conflict copies of f.txt, not one\n";
            }
            if (t.size() != 3) {
                wrong += "  " + std::to_string(t.size()) + " entries, not three\n";
            }
            return wrong;
        },
        "after a's start");
}

} // namespace
} // namespace e2e
