// A folder refilled from the share whose paths hold removals in the share's history, end to end
// with two daemons on one share. One client (the maker) gives four paths a history: a file
// removed and written again, a folder removed and made again with other content, a file that
// became a folder, a folder that became a file; each removal reaches the share before the path
// is written again. Then daemon a's folder is refilled: made again empty (running, the session
// offered again as the tray application does, or while stopped), another empty folder chosen
// for the share, or a backup from between the removals and the new items put in the folder's
// place; or the share removed and added again in the tray over the folder as it is, which holds
// the share's items, so that the share's whole history is pulled again over them with no record
// (the replayed removal of the file kk meets the folder kk, that of again.txt the file written
// again). In both choices of "sync_mode". Whatever the history, a's folder ends equal to the
// share, the share is unchanged, no conflict copy is made and both daemons read up to date. The
// history made on a itself or on the other client alike.
#include "e2e_fixture.h"

#include "support/child_process.h"

#include <string>
#include <vector>

namespace e2e {
namespace {

enum class Refill {
    kMadeAgainRunning,
    kMadeAgainStopped,
    kOtherFolderChosen,
    kBackupInPlace,
    kRecordsForgotten, // the share removed and added again over the folder, which holds it all
};

struct RefillCase {
    std::string name;
    Refill way;
    bool remove_mode; // "sync_mode" true: "Locally deleted files will be removed from your NAS"
    bool made_here;   // the history was made in a's folder, else in b's
};

void PrintTo(const RefillCase& c, std::ostream* os) {
    *os << c.name;
}

class RefilledAfterHistoryTest : public TwoFoldersFixture,
                                 public ::testing::WithParamInterface<RefillCase> {
protected:
    // get_status of a says the session's folder is lost.
    bool folderLostOnA() {
        PObject status = m_a->status();
        if (!status["session_list"].isArray() || status["session_list"].asArray().empty()) {
            return false;
        }
        const PObject& s = status["session_list"].asArray()[0];
        return s["status"].asString().str() == "error" &&
               s["error_type"].asInt32() == ERR_SYNCFOLDER_MISS;
    }
};

TEST_P(RefilledAfterHistoryTest, TheFolderEndsEqualToTheShare) {
    const RefillCase& c = GetParam();
    WriteText(m_share + "/keep.txt", "keep\n");
    WriteText(m_share + "/again.txt", "first words\n");
    WriteText(m_share + "/dd/old.txt", "in the first dd\n");
    WriteText(m_share + "/kk", "kk as a file\n");
    WriteText(m_share + "/ff/f.txt", "in the folder ff\n");
    reindex();
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_share), "the share's first items"));

    // Every removal reaches the share (and the other side) before anything is written again.
    const std::string maker = c.made_here ? m_a->sync() : m_b->sync();
    for (const char* gone : {"again.txt", "dd", "kk", "ff"}) {
        fs::remove_all(maker + "/" + gone);
    }
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(maker), "the removals"));
    const std::string backup = m_dir.file("backup");
    if (c.way == Refill::kBackupInPlace) {
        ASSERT_EQ(testsupport::runCommand({"cp", "-a", m_a->sync(), backup}), 0);
        fs::remove_all(backup + "/" + kWorkingFolder);
    }
    WriteText(maker + "/again.txt", "written again\n");
    WriteText(maker + "/dd/new.txt", "in dd made again\n");
    WriteText(maker + "/kk/in.txt", "in kk, now a folder\n");
    WriteText(maker + "/ff", "ff, now a file\n");
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(maker), "the items written again"));
    const Tree share = ReadTree(m_share);

    const std::string sync = m_a->sync();
    switch (c.way) {
    case Refill::kMadeAgainRunning:
        fs::remove_all(sync);
        ASSERT_TRUE(WaitUntil([&] { return folderLostOnA(); }, kSettle)) << m_a->statusText();
        fs::create_directory(sync);
        ASSERT_NO_FATAL_FAILURE(m_a->addSessionAgain(c.remove_mode));
        break;
    case Refill::kMadeAgainStopped:
        ASSERT_NO_FATAL_FAILURE(m_a->stop());
        fs::remove_all(sync);
        fs::create_directory(sync);
        ASSERT_NO_FATAL_FAILURE(m_a->start());
        ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), c.remove_mode));
        break;
    case Refill::kOtherFolderChosen:
        ASSERT_NO_FATAL_FAILURE(m_a->chooseFolder(m_dir.file("chosen"), c.remove_mode));
        break;
    case Refill::kRecordsForgotten:
        ASSERT_NO_FATAL_FAILURE(m_a->stop());
        fs::remove_all(fs::path(m_a->eventDb()).parent_path());
        ASSERT_NO_FATAL_FAILURE(m_a->start());
        ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), c.remove_mode));
        break;
    case Refill::kBackupInPlace:
        ASSERT_NO_FATAL_FAILURE(m_a->stop());
        fs::remove_all(sync);
        ASSERT_EQ(testsupport::runCommand({"cp", "-a", backup, sync}), 0);
        ASSERT_NO_FATAL_FAILURE(m_a->start());
        ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), c.remove_mode));
        break;
    }
    // Both sides and the share equal to the share as it was: nothing went from it, nothing came
    // to it (a conflict copy would), and a's folder holds all of it.
    ASSERT_NO_FATAL_FAILURE(expectConverged(share, "after a's folder was refilled"));
}

std::string CaseName(const ::testing::TestParamInfo<RefillCase>& info) {
    return info.param.name;
}

std::vector<RefillCase> AllCases() {
    struct WayName {
        Refill way;
        const char* name;
    };
    static const WayName ways[] = {{Refill::kMadeAgainRunning, "MadeAgainRunning"},
                                   {Refill::kMadeAgainStopped, "MadeAgainStopped"},
                                   {Refill::kOtherFolderChosen, "OtherFolderChosen"},
                                   {Refill::kBackupInPlace, "BackupInPlace"},
                                   {Refill::kRecordsForgotten, "RecordsForgotten"}};
    std::vector<RefillCase> cases;
    for (const WayName& w : ways) {
        for (const bool remove_mode : {false, true}) {
            cases.push_back(RefillCase{std::string(w.name) +
                                           (remove_mode ? "Removed" : "ReFetched") + "ByTheOther",
                                       w.way, remove_mode, false});
        }
    }
    // The client that made the history refilled: its records are its own uploads.
    cases.push_back(RefillCase{"MadeAgainRunningReFetchedHere", Refill::kMadeAgainRunning, false,
                               true});
    cases.push_back(RefillCase{"MadeAgainStoppedRemovedHere", Refill::kMadeAgainStopped, true,
                               true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ways, RefilledAfterHistoryTest, ::testing::ValuesIn(AllCases()),
                         CaseName);

} // namespace
} // namespace e2e
