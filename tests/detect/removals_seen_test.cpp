// The detector's reports of what went and what is there again, as written to the session's
// event database: per path the reports of one write, in order, decide its note; a folder gone
// and there again at once keeps the notes of the recorded items it held.
#include "daemon/registry.h"
#include "detect/file_event_db.h"
#include "detect/removals_seen.h"
#include "recorded_rows.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Case {
    const char* name;
    std::vector<std::pair<std::string, bool>> reports; // path, gone
    std::set<std::string> notes;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class RemovalsSeenTest : public testing::TestWithParam<Case> {
protected:
    TempDir dir;
    Registry reg;
    std::shared_ptr<FileEventDB> db = std::make_shared<FileEventDB>();

    void SetUp() override {
        ASSERT_EQ(db->initialize(dir.file("event.sqlite")), 0);
        ASSERT_NO_FATAL_FAILURE(RecordRows(*db, {"/f", "/g", "/g/a", "/g/b"}, "/g"));
        Registry::Entry e;
        e.sess_id = 1;
        e.local_path = dir.file("s");
        e.event_db = db;
        reg.Set(e);
    }
    void TearDown() override { db->destroy(); }
};

TEST_P(RemovalsSeenTest, OneWriteNotesWhatTheReportsLeaveGone) {
    RemovalsSeen seen;
    for (const auto& [path, gone] : GetParam().reports) {
        seen.Add(1, path, gone);
    }
    seen.Add(2, "/f", true); // a session that is not registered: dropped
    seen.Write(reg);
    EXPECT_TRUE(seen.empty());
    std::set<std::string> notes;
    ASSERT_EQ(db->getRemovalsSeen(notes), 0);
    EXPECT_EQ(notes, GetParam().notes);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, RemovalsSeenTest,
    testing::Values(
        Case{"FileGone", {{"/f", true}}, {"/f"}},
        Case{"FileGoneThenBack", {{"/f", true}, {"/f", false}}, {}},
        Case{"FileBackThenGone", {{"/f", false}, {"/f", true}}, {"/f"}},
        Case{"FolderGone", {{"/g", true}}, {"/g", "/g/a", "/g/b"}},
        // Moved away and made again at once (the daemon's downloads make it again): what it
        // held went with it.
        Case{"FolderGoneThenMadeAgain", {{"/g", true}, {"/g", false}}, {"/g/a", "/g/b"}},
        Case{"FolderGoneThenAFileBack", {{"/g", true}, {"/g", false}, {"/g/a", false}},
             {"/g/b"}},
        Case{"NeverRecorded", {{"/new", true}}, {}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
