// Selective-sync reconciliation over a real filter database (checked with the sqlite3 shell)
// and the real resume cache: each step reloads a session's rules and states which rows the
// database then holds and which resume conditions were recorded.
#include "detect/selective_sync_reconciler.h"

#include "core/rule_file.h"
#include "detect/extension_lists.h"
#include "detect/filter_db.h"
#include "sync/progress_cache.h"

#include "support/sqlite_shell.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kSess = 7;

std::set<FilterInfo> infos(std::initializer_list<const char*> texts, uint64_t sync_id) {
    std::set<FilterInfo> out;
    for (const char* t : texts) out.insert(FilterInfo{sync_id, t});
    return out;
}

// A session's rule files as the reconciliation reads them (already converted).
struct Rules {
    std::initializer_list<const char*> prefix;
    std::initializer_list<const char*> name;
    std::initializer_list<const char*> black_ext;
    std::initializer_list<const char*> white_ext;
    const char* size;
};

class ReconcilerTest : public testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("filter.sqlite");
    FilterDB db;
    ProgressCache cache;
    SelectiveSyncReconciler rec{db, [this](uint64_t row, const ResumeCondition& c) {
                                    cache.addProgressEntry(row, c);
                                }};

    void SetUp() override { ASSERT_EQ(db.initialize(path), 0); }
    void TearDown() override { db.destroy(); }

    // What the daemon's filter reconciliation does: new rules from the files (at the session's
    // sync id), old rules from the database, then the four comparisons in order.
    int reconcile(const Rules& r, uint64_t sync_id) {
        SelectiveSyncInfo now;
        now.black_prefix = infos(r.prefix, sync_id);
        now.black_name = infos(r.name, sync_id);
        now.black_ext = infos(r.black_ext, sync_id);
        now.white_ext = infos(r.white_ext, sync_id);
        now.black_size = FilterInfo{sync_id, r.size};
        SelectiveSyncInfo stored;
        if (db.ConvertFilterDBToSelectiveSyncInfo(kSess, stored) != 0 ||
            db.ConvertWhiteFilterDBToSelectiveSyncInfo(kSess, stored) != 0)
            return -1;
        if (rec.CompareFilterList(kSess, FILTER_PATH_PREFIX_SELECTIVE_SYNC, stored.black_prefix,
                                  now.black_prefix, "/sync") != 0 ||
            rec.CompareFilterList(kSess, FILTER_NAME_SELECTIVE_SYNC, stored.black_name,
                                  now.black_name, "/sync") != 0 ||
            rec.CompareExtensionFilterList(kSess, stored, now, "/sync") != 0 ||
            rec.CompareSizeFilter(kSess, stored.black_size, now.black_size) != 0)
            return -1;
        return 0;
    }
    std::string rows() {
        int status = -1;
        const std::string out = testsupport::sqliteShell(
            path,
            "SELECT 'f', filter_type, filter_desc, sync_id FROM filter_table UNION ALL "
            "SELECT 'w', filter_type, filter_desc, sync_id FROM white_list_table UNION ALL "
            "SELECT 'r', filter_type, filter_desc, sync_id FROM filter_range_table "
            "ORDER BY 1, 2, 3;",
            &status);
        EXPECT_EQ(status, 0);
        return out;
    }
    std::string resumeRows() {
        int status = -1;
        const std::string out = testsupport::sqliteShell(
            path, "SELECT sess_id, sync_id, filter_type, filter_desc FROM filter_resume_table "
                  "ORDER BY id;",
            &status);
        EXPECT_EQ(status, 0);
        return out;
    }
    // The cache entries added since the last call, as "sync_id|type|desc" lines; each must
    // match a database row of the same id.
    std::string newConditions() {
        std::string out;
        const auto entries = cache.getEntries();
        for (size_t i = m_seen; i < entries.size(); ++i) {
            const auto& c = entries[i].condition;
            EXPECT_EQ(c.sess_id, kSess);
            int status = -1;
            const std::string row = testsupport::sqliteShell(
                path, "SELECT sync_id, filter_type, filter_desc FROM filter_resume_table WHERE id = " +
                          std::to_string(entries[i].row_id) + ";",
                &status);
            const std::string line = std::to_string(c.sync_id) + "|" +
                                     std::to_string(c.filter_type) + "|" + c.filter_desc.str();
            EXPECT_EQ(row, line + "\n");
            out += line + "\n";
        }
        m_seen = entries.size();
        return out;
    }
    size_t m_seen = 0;
};

TEST_F(ReconcilerTest, RuleChangesUpdateTheDatabaseAndResumeWhatTheyAllow) {
    struct Step {
        const char* name;
        Rules rules;
        uint64_t sync_id;
        const char* rows;       // database rows afterwards: kind|type|text|sync id
        const char* conditions; // conditions recorded by this step: sync id|type|text
    };
    const Step steps[] = {
        // ---- first take-over: new exclusions are only stored; an allowed extension is
        // resumed from the start like every newly allowed one
        {"first load", {{"/a", "/b"}, {"tmp"}, {"iso"}, {"doc"}, "0"}, 100,
         "f|-14|tmp|100\nf|-13|/a|0\nf|-13|/b|0\nf|-12|iso|100\nw|-12|doc|100\n",
         "0|-12|doc\n"},
        // ---- unchanged files record nothing
        {"reload unchanged", {{"/a", "/b"}, {"tmp"}, {"iso"}, {"doc"}, "0"}, 300,
         "f|-14|tmp|100\nf|-13|/a|0\nf|-13|/b|0\nf|-12|iso|100\nw|-12|doc|100\n", ""},
        // ---- exclusions: removed ones are resumed from the sync id they were stored with
        {"prefix /a out, /c in; name removed",
         {{"/b", "/c"}, {}, {"iso"}, {"doc"}, "0"}, 500,
         "f|-13|/b|0\nf|-13|/c|0\nf|-12|iso|100\nw|-12|doc|100\n",
         "0|-13|/a\n100|-14|tmp\n"},
        // ---- allowed extensions: an added one is resumed from the start, a dropped one not
        {"white doc -> doc,pdf", {{"/b", "/c"}, {}, {"iso"}, {"doc", "pdf"}, "0"}, 600,
         "f|-13|/b|0\nf|-13|/c|0\nf|-12|iso|100\nw|-12|doc|100\nw|-12|pdf|600\n", "0|-12|pdf\n"},
        {"white doc,pdf -> doc", {{"/b", "/c"}, {}, {"iso"}, {"doc"}, "0"}, 610,
         "f|-13|/b|0\nf|-13|/c|0\nf|-12|iso|100\nw|-12|doc|100\n", ""},
        {"white doc -> *", {{"/b", "/c"}, {}, {"iso"}, {"*"}, "0"}, 620,
         "f|-13|/b|0\nf|-13|/c|0\nf|-12|iso|100\nw|-12|*|0\n", "0|-12|*\n"},
        {"white * -> doc, black iso removed", {{"/b", "/c"}, {}, {}, {"doc"}, "0"}, 630,
         "f|-13|/b|0\nf|-13|/c|0\nw|-12|doc|630\n", "100|-12|iso\n"},
        // The other extensions of a list that also holds "*" are kept, so reloading the same
        // list finds it unchanged (before, they were resumed again on every reload).
        {"white doc -> *,odt", {{"/b", "/c"}, {}, {}, {"*", "odt"}, "0"}, 640,
         "f|-13|/b|0\nf|-13|/c|0\nw|-12|*|0\nw|-12|odt|640\n", "0|-12|*\n"},
        {"reload *,odt unchanged", {{"/b", "/c"}, {}, {}, {"*", "odt"}, "0"}, 650,
         "f|-13|/b|0\nf|-13|/c|0\nw|-12|*|0\nw|-12|odt|640\n", ""},
        // ---- size limit
        {"size none -> 100", {{"/b", "/c"}, {}, {}, {"*", "odt"}, "100"}, 700,
         "f|-13|/b|0\nf|-13|/c|0\nr|-15|100|700\nw|-12|*|0\nw|-12|odt|640\n", ""},
        {"size 100 -> 200", {{"/b", "/c"}, {}, {}, {"*", "odt"}, "200"}, 710,
         "f|-13|/b|0\nf|-13|/c|0\nr|-15|200|700\nw|-12|*|0\nw|-12|odt|640\n",
         "700|-15|from=100,to=200\n"},
        {"size 200 -> 50", {{"/b", "/c"}, {}, {}, {"*", "odt"}, "50"}, 720,
         "f|-13|/b|0\nf|-13|/c|0\nr|-15|50|700\nw|-12|*|0\nw|-12|odt|640\n", ""},
        // A removed limit is "no limit" again: no row, every size above the old limit resumed.
        {"size 50 -> none", {{"/b", "/c"}, {}, {}, {"*", "odt"}, "0"}, 730,
         "f|-13|/b|0\nf|-13|/c|0\nw|-12|*|0\nw|-12|odt|640\n",
         "700|-15|from=50,to=18446744073709551615\n"},
        {"reload without limit", {{"/b", "/c"}, {}, {}, {"*", "odt"}, "0"}, 740,
         "f|-13|/b|0\nf|-13|/c|0\nw|-12|*|0\nw|-12|odt|640\n", ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(reconcile(s.rules, s.sync_id), 0);
        EXPECT_EQ(rows(), s.rows);
        EXPECT_EQ(newConditions(), s.conditions);
    }
}

TEST_F(ReconcilerTest, FailedRecordLeavesTheCacheAlone) {
    ASSERT_EQ(reconcile({{"/a"}, {}, {}, {}, "0"}, 1), 0);
    db.destroy(); // every statement now fails
    SelectiveSyncInfo stored;
    stored.black_prefix = infos({"/a"}, 0);
    EXPECT_EQ(rec.CompareFilterList(kSess, FILTER_PATH_PREFIX_SELECTIVE_SYNC, stored.black_prefix,
                                    {}, "/sync"),
              -1);
    EXPECT_EQ(rec.CompareSizeFilter(kSess, FilterInfo{0, "100"}, FilterInfo{0, "0"}), -1);
    EXPECT_TRUE(cache.getEntries().empty());
    ASSERT_EQ(db.initialize(path), 0);
    EXPECT_EQ(rows(), "f|-13|/a|0\n"); // the rule is still there: the next reload resumes it
    EXPECT_EQ(resumeRows(), "");
}

TEST(ResumeSizeDesc, EncodeAndDecode) {
    ustring out;
    EXPECT_EQ(SelectiveSyncReconciler::EncodeResumeSizeFilterDesc(200, 100, out), 0);
    EXPECT_EQ(out.str(), "from=100,to=200");
    struct Case {
        const char* text;
        int rc;
        uint64_t lower, upper;
    } cases[] = {
        {"from=1,to=2", 0, 1, 2},
        {"from=5,to=18446744073709551615", 0, 5, UINT64_MAX},
        {"", -1, 9, 9},
        {"from=1", -1, 9, 9},
        {"to=1,from=2", -1, 9, 9},
        {"from=1,to=2junk", -1, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t lo = 9, hi = 9;
        EXPECT_EQ(SelectiveSyncReconciler::DecodeResumeSizeFilterDesc(c.text, lo, hi), c.rc);
        EXPECT_EQ(lo, c.lower);
        EXPECT_EQ(hi, c.upper);
    }
}

TEST(SelectiveSyncConvert, RuleFilesBecomeRuleSets) {
    Filter f{};
    WhiteList w{};
    ASSERT_EQ(vt_string_set_insert(&f.Common.black_path_prefix_selective_sync, "/p"), 0);
    ASSERT_EQ(vt_string_set_insert(&f.File.black_name_selective_sync, "n"), 0);
    ASSERT_EQ(vt_string_set_insert(&f.File.black_ext_selective_sync, "e"), 0);
    ASSERT_EQ(vt_string_set_insert(&w.File.white_ext, "doc"), 0);
    f.File.max_size_selective_sync = 4096;
    SelectiveSyncInfo info;
    EXPECT_EQ(SelectiveSyncReconciler::ConvertFilterFileToSelectiveSyncInfo(kSess, 42, f, info), 0);
    EXPECT_EQ(SelectiveSyncReconciler::ConvertWhiteFilterFileToSelectiveSyncInfo(kSess, 42, w, info), 0);
    EXPECT_EQ(info.black_prefix, infos({"/p"}, 42));
    EXPECT_EQ(info.black_name, infos({"n"}, 42));
    EXPECT_EQ(info.black_ext, infos({"e"}, 42));
    EXPECT_EQ(info.white_ext, infos({"doc"}, 42));
    EXPECT_EQ(info.black_size.filter_desc.str(), "4096");
    EXPECT_EQ(info.black_size.sync_id, 42u);
    vt_string_set_destroy(&f.Common.black_path_prefix_selective_sync);
    vt_string_set_destroy(&f.File.black_name_selective_sync);
    vt_string_set_destroy(&f.File.black_ext_selective_sync);
    vt_string_set_destroy(&w.File.white_ext);
}

} // namespace
