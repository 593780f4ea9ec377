// The progress syncer: the condition each filter type sends, what the stand-in (run as a
// process) gives for each and how the condition's sync id moves in the filter database and the
// cache until it ends; records in a reply that ends a condition are handed over first; an
// error reply waits and keeps the condition; a session that cannot be served holds up only its
// own conditions.
#include "sync/progress_syncer.h"

#include "core/rule_file.h"
#include "support/sqlite_shell.h"

#include "puller_fixture.h"

#include <set>

namespace {

using Millis = EventPuller::Millis;

class ProgressSyncerTest : public PullerFixture {
protected:
    std::unique_ptr<ProgressSyncer> syncer() {
        auto s = std::make_unique<ProgressSyncer>(nullptr, services());
        s->SetState(Task::RUN);
        return s;
    }

    // A condition stored in the filter database and cached, as the reconciliation does.
    uint64_t addCondition(uint64_t sess_id, int type, const std::string& desc,
                          uint64_t sync_id = 0) {
        ResumeCondition c;
        c.sess_id = sess_id;
        c.sync_id = sync_id;
        c.filter_type = type;
        c.filter_desc = desc;
        uint64_t row = 0;
        EXPECT_EQ(filter_db.setResumeCondition(c, row), 0);
        cache.addProgressEntry(row, c);
        return row;
    }

    std::string resumeRows() {
        return testsupport::sqliteShell(dir.file("filter.sqlite"),
                                        "SELECT id, sync_id FROM filter_resume_table ORDER BY id;");
    }

    static std::set<std::string> asSet(const std::vector<std::string>& v) {
        return std::set<std::string>(v.begin(), v.end());
    }
};

// The request's condition by filter type; a size text that does not give both numbers, and an
// unknown type, send none.
TEST_F(ProgressSyncerTest, ConditionSentPerType) {
    const struct {
        int type;
        const char* desc;
        const char* condition; // the condition's text, "" for none
    } cases[] = {
        {FILTER_EXT_SELECTIVE_SYNC, "txt", "extension"},
        {FILTER_PATH_PREFIX_SELECTIVE_SYNC, "/docs/old", "prefix"},
        {FILTER_NAME_SELECTIVE_SYNC, "notes.md", "name"},
        {FILTER_FILE_SIZE_SELECTIVE_SYNC, "from=0,to=1048576", "size"},
        {FILTER_FILE_SIZE_SELECTIVE_SYNC, "", ""},
        {FILTER_FILE_SIZE_SELECTIVE_SYNC, "from=5", ""},
        {FILTER_FILE_SIZE_SELECTIVE_SYNC, "from=1,to=2,to=3", ""},
        {FILTER_ERROR, "x", ""},
    };
    auto s = std::make_unique<ProgressSyncer>(nullptr, services());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.desc) + " " + std::to_string(c.type));
        s->context.progress_entry.condition.sess_id = 10;
        s->context.progress_entry.condition.sync_id = 7;
        s->context.progress_entry.condition.filter_type = c.type;
        s->context.progress_entry.condition.filter_desc = c.desc;
        s->context.reg_entry.remote_path = "/";
        s->context.reg_entry.view_id = 1;
        s->context.reg_entry.recursive = true;
        PObject request;
        s->PrepareRequest(request);
        EXPECT_EQ(request["sync_id"].asUInt64(), 7u);
        EXPECT_EQ(request["_action"].asString().str(), "pull_event");
        const std::string kind = c.condition;
        if (kind.empty()) {
            EXPECT_FALSE(request.hasMember("condition"));
        } else if (kind == "size") {
            EXPECT_EQ(request["condition"]["min_size"].asUInt64(), 0u);
            EXPECT_EQ(request["condition"]["max_size"].asUInt64(), 1048576u);
        } else {
            ASSERT_TRUE(request["condition"].hasMember(c.condition));
            EXPECT_EQ(request["condition"][c.condition].asString().str(), c.desc);
        }
    }
}

// Served against the stand-in: each condition brings exactly what it admits, its sync id moves
// forward in the filter database and the cache, and the next pull, with nothing newer, ends it.
TEST_F(ProgressSyncerTest, ConditionPullsWhatItAdmitsThenEnds) {
    testsupport::WriteShareFile(root, "docs", "a.txt", "a");
    testsupport::WriteShareFile(root, "docs", "b.doc", "b");
    testsupport::WriteShareFile(root, "docs", "sub/c.TXT", "c");
    testsupport::WriteShareFile(root, "docs", "big.bin", std::string(3000, 'x'));
    start();
    addConnection(kConnection);
    addSession(10, 1);
    const struct {
        int type;
        const char* desc;
        std::set<std::string> paths;
    } cases[] = {
        {FILTER_EXT_SELECTIVE_SYNC, "txt", {"/a.txt", "/sub/c.TXT"}},
        {FILTER_NAME_SELECTIVE_SYNC, "b.doc", {"/b.doc"}},
        {FILTER_PATH_PREFIX_SELECTIVE_SYNC, "/sub", {"/sub", "/sub/c.TXT"}},
        {FILTER_FILE_SIZE_SELECTIVE_SYNC, "from=1000,to=5000", {"/big.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        mgr.Clear();
        EventDrain drain(mgr);
        const uint64_t row = addCondition(10, c.type, c.desc);
        auto s = syncer();
        EXPECT_EQ(s->Visit(), Millis(0));
        EXPECT_EQ(asSet(drain.serverPaths(10)), c.paths);
        // The new sync id is in the database and the cache.
        const std::vector<ProgressCache::Entry> entries = cache.getEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_NE(entries[0].condition.sync_id, 0u);
        EXPECT_EQ(resumeRows(),
                  std::to_string(row) + "|" + std::to_string(entries[0].condition.sync_id) + "\n");
        EXPECT_EQ(s->Visit(), Millis(0));
        EXPECT_TRUE(cache.getEntries().empty());
        EXPECT_EQ(resumeRows(), "");
        EXPECT_EQ(drain.serverPaths(10).size(), c.paths.size());
    }
}

// A reply that says nothing is newer but still carries records: they are handed over and
// waited for before the condition goes.
TEST_F(ProgressSyncerTest, RecordsOfTheLastReplyAreHandedOverBeforeRemoval) {
    testsupport::WriteShareFile(root, "docs", "a.txt", "a");
    start();
    control("fault = next_equals_base\n");
    addConnection(kConnection);
    addSession(10, 1);
    EventDrain drain(mgr);
    addCondition(10, FILTER_EXT_SELECTIVE_SYNC, "txt");
    auto s = syncer();
    EXPECT_EQ(s->Visit(), Millis(0));
    EXPECT_EQ(drain.serverPaths(10), (std::vector<std::string>{"/a.txt"}));
    EXPECT_TRUE(cache.getEntries().empty());
    EXPECT_EQ(resumeRows(), "");
}

// An error reply (with records beside it) is not taken in: the retry wait, the condition kept
// as it was, nothing queued.
TEST_F(ProgressSyncerTest, ErrorReplyWaitsAndKeepsTheCondition) {
    testsupport::WriteShareFile(root, "docs", "a.txt", "a");
    start();
    control("fault = error_with_records\nerror_code = 0x7000\n");
    addConnection(kConnection);
    addSession(10, 1);
    const uint64_t row = addCondition(10, FILTER_EXT_SELECTIVE_SYNC, "txt", 0);
    auto s = syncer();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(s->Visit(), kRetry);
        EXPECT_EQ(s->getLastError(), ERR_SERVER);
    }
    EXPECT_EQ(mgr.GetAllPendingEventCount(10), 0u);
    ASSERT_EQ(cache.getEntries().size(), 1u);
    EXPECT_EQ(cache.getEntries()[0].condition.sync_id, 0u);
    EXPECT_EQ(resumeRows(), std::to_string(row) + "|0\n");
}

// The front condition's session is paused (or has server events in work): the next session's
// condition is served; a session's own conditions keep their order.
TEST_F(ProgressSyncerTest, BlockedFrontSessionDoesNotHoldUpAnother) {
    start();
    addConnection(kConnection);
    const struct {
        const char* name;
        std::function<void()> block;
        std::function<void()> unblock;
    } cases[] = {
        {"paused", [this] { addSession(10, 1, kConnection, true); },
         [this] { addSession(10, 1, kConnection, false); }},
        {"server events in work",
         [this] {
             addSession(10, 1);
             Event e;
             e.m_type = Event::EV_CREATE;
             e.m_path = "/held";
             e.m_sess_id = 10;
             mgr.PushServerEvent(e);
         },
         [this] { mgr.RemoveSession(10); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cache.clear();
        addSession(20, 2);
        c.block();
        const uint64_t first = addCondition(10, FILTER_NAME_SELECTIVE_SYNC, "one");
        const uint64_t other = addCondition(20, FILTER_NAME_SELECTIVE_SYNC, "two");
        const uint64_t second = addCondition(10, FILTER_NAME_SELECTIVE_SYNC, "three");
        auto s = syncer();
        ASSERT_EQ(s->UpdateContext(), 0);
        EXPECT_EQ(s->context.row_id, other);
        EXPECT_EQ(s->Visit(), Millis(0)); // empty share: the condition ends
        EXPECT_EQ(s->Visit(), kNotReady); // only session 10's conditions are left
        c.unblock();
        ASSERT_EQ(s->UpdateContext(), 0);
        EXPECT_EQ(s->context.row_id, first);
        EXPECT_EQ(s->Visit(), Millis(0));
        ASSERT_EQ(s->UpdateContext(), 0);
        EXPECT_EQ(s->context.row_id, second);
        reg.Clear();
    }
}

} // namespace
