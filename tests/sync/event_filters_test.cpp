// The worker's event filters on a real session folder, real rule files and a real filter
// database, whose rows are read back with the sqlite3 shell.
#include "sync/event_filters.h"

#include "core/black_list.h"
#include "core/error_codes.h"
#include "core/rule_file.h"
#include "detect/extension_lists.h"

#include "support/sqlite_shell.h"
#include "support/temp_dir.h"
#include "support/test_text.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Every event and session entry here carries this id. The query in rows() spells it out as 7, so
// the two must change together, or rows() comes back empty and the tests that expect a row fail.
constexpr uint64_t kSession = 7;

// Builds the full text of a rule file from the lines of its two sections. Either part may be
// empty, which leaves its section header in place with no entries: rules("", "max_size = 10") has
// an empty [Common] and one line under [File].
std::string rules(const std::string& common, const std::string& file) {
    return "[Version]\nmajor = 1\nminor = 0\n[Common]\n" + common + "\n[File]\n" + file + "\n";
}

// Runs fn in a child process as user 65534 (CI runs as root, which passes every permission
// check); fn's result is the exit status, -1 when the child could not drop its rights or died.
// One session: its folder, its lists, the system list and the filter database.
struct Session {
    // Must stay the first member. Members are initialized in declaration order, and root and
    // db_path call dir.file(); destruction runs the other way, so the folder object outlives
    // everything that has files in it.
    TempDir dir;
    std::string root = dir.file("root");
    std::string db_path = dir.file("filter.sqlite");
    FilterDB db;
    BlackList2 system;
    Registry::Entry entry;
    DBFileInfo record;

    // Prepares a session that filters nothing by itself: no rules are loaded into either black
    // list, and the white list admits every name. A test then adds just the rule it is about.
    Session() {
        ::mkdir(root.c_str(), 0755);
        // EXPECT and not ASSERT, because gtest's fatal assertions cannot be used inside a
        // constructor.
        EXPECT_EQ(db.initialize(db_path), 0);
        entry.sess_id = kSession;
        entry.local_path = root;
        entry.black_list = std::make_shared<BlackList2>();
        entry.white_list = std::make_shared<WhiteListCpp>();
        // A white list without entries filters every file, so without this default a test of some
        // other rule would see its file stopped by extension first.
        setWhite("\"*\"");
    }
    // The destructor body runs before any member is destroyed, so the database is shut while its
    // folder still exists.
    ~Session() { db.destroy(); }

    // Replaces the session's white list through a real file. The entries are pasted in as they
    // are, so the caller supplies the quotes and commas, as in "\"txt\", \"*\"". A failed load is
    // fatal only to this helper: the ASSERT returns from here and the test body goes on, marked as
    // failed.
    void setWhite(const std::string& entries) {
        const std::string f = dir.file("white.filter");
        writeText(f, "[Version]\nmajor = 1\nminor = 0\n[File]\nwhite_ext = " + entries + "\n");
        ASSERT_EQ(entry.white_list->Load(f), 0);
    }
    void setSessionRules(const std::string& text) {
        const std::string f = dir.file("session.filter");
        writeText(f, text);
        ASSERT_EQ(entry.black_list->Load(f), 0);
    }
    // Loads the list that is handed to the filters beside the session's own. The same rule text
    // can give different results in the two places, which is why the tables keep separate columns
    // for them.
    void setSystemRules(const std::string& text) {
        const std::string f = dir.file("system.filter");
        writeText(f, text);
        ASSERT_EQ(system.Load(f), 0);
    }
    // The filters get this session's own entry, record, database and system list. The tests
    // therefore finish changing rules and record before they call this.
    EventFilters filters(const Event& ev) { return EventFilters(ev, entry, record, db, system, 4); }
    // filtered_type|is_exist|file_type|base_name|file_size|path, one line per row.
    std::string rows() {
        // Starts at a failing value, so an empty string means "no rows" only when the shell really
        // ran and succeeded. Many cases expect exactly that empty string, and a broken query must
        // not satisfy them.
        int status = -1;
        const std::string out = testsupport::sqliteShell(
            db_path,
            "SELECT filtered_type, is_exist, file_type, base_name, file_size, path FROM "
            "filtered_local_event_table WHERE sess_id = 7 ORDER BY path;",
            &status);
        EXPECT_EQ(status, 0);
        return out;
    }
};

// The time and hash are fixed, so rows and results depend only on the arguments. The sync id is
// not set here; the download size test fills it in afterwards, since its value decides which size
// is examined.
Event makeEvent(const std::string& path, Event::Type type, uint32_t mode, uint64_t size = 0) {
    Event ev;
    ev.m_type = type;
    ev.m_mode = mode;
    ev.m_path = path;
    ev.m_sess_id = kSession;
    ev.m_data_size = size;
    ev.m_time = 1700000000;
    ev.m_data_hash = "0123456789abcdef0123456789abcdef";
    return ev;
}

enum class Filter { Upload, Download, RemoveLocal, RemoveRemote };

// Lets one table drive all four entry points. In the tables 1 means the event passes and 0 means
// it was filtered or refused.
int run(EventFilters& f, Filter which) {
    switch (which) {
    case Filter::Upload:
        return f.TestUploadLocalFilter();
    case Filter::Download:
        return f.TestDownloadRemoteFilter();
    case Filter::RemoveLocal:
        return f.TestRemoveLocalFilter();
    case Filter::RemoveRemote:
        return f.TestRemoveRemoteFilter();
    }
    // Reached only for a value outside the enum. No table expects 99, so it would show up as a
    // failure.
    return 99;
}

TEST(EventFiltersTest, WhiteListAdmitsByExtensionIgnoringCaseAndAlwaysAdmitsFolders) {
    const struct {
        const char* list; // white_ext entries; nullptr: the empty list
        const char* path;
        bool dir;
        int common; // TestCommonFilter
    } cases[] = {
        // only "txt"
        {"\"txt\"", "/a.TXT", false, 0},
        {"\"txt\"", "/d/archive.tar.gz", false, FILTER_EXT_SELECTIVE_SYNC}, // extension gz
        {"\"txt\"", "/.profile", false, FILTER_EXT_SELECTIVE_SYNC},         // no extension
        {"\"txt\"", "/README", false, FILTER_EXT_SELECTIVE_SYNC},
        {"\"txt\"", "/folder.bin", true, 0},
        {"\"txt\"", "/", true, 0},
        {"\"txt\"", "/", false, 0},
        // the empty list filters every file, never a folder
        {nullptr, "/a.txt", false, FILTER_EXT_SELECTIVE_SYNC},
        {nullptr, "/d", true, 0},
        // "*" admits every name
        {"\"txt\", \"*\"", "/d/archive.tar.gz", false, 0},
        {"\"txt\", \"*\"", "/.profile", false, 0},
        {"\"txt\", \"*\"", "/README", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list ? c.list : "(empty)") + " " + c.path);
        // A fresh session for each case, so that lists and rows of one case cannot influence the
        // next.
        Session s;
        if (c.list != nullptr)
            s.setWhite(c.list);
        else
            s.entry.white_list->Clear();
        // The size stays 0 and no black rule is loaded, which leaves the white list as the one
        // thing that can turn TestCommonFilter away from 0.
        const Event ev =
            makeEvent(c.path, Event::EV_MODIFY, c.dir ? static_cast<uint32_t>(Event::F_DIR) : 0u);
        EventFilters f = s.filters(ev);
        EXPECT_EQ(f.TestWhiteList(), c.common == 0 ? 0 : -1);
        EXPECT_EQ(f.TestCommonFilter(), c.common);
        // The server-side filters refuse the same files, with the notice.
        for (Filter which : {Filter::Download, Filter::RemoveLocal}) {
            // Works on a copy, so the server flag does not leak into ev.
            Event server = ev;
            server.setServerEvent();
            EventFilters sf = s.filters(server);
            EXPECT_EQ(run(sf, which), c.common == 0 ? 1 : 0);
            EXPECT_EQ(sf.notifyFiltered(), c.common != 0);
        }
    }
}

// Each case checks three things together: the result, the notice and the stored row. The row is
// what separates the rules: the selective-sync ones leave a row on upload and server removal,
// while the plain max_size and black_ext rules and the system list refuse with a notice but no
// row. Downloads and local removals leave no row even under a selective-sync rule.
TEST(EventFiltersTest, EachFilterWritesOnlyItsOwnFilteredLocalRows) {
    const std::string ext_sel = rules("", "black_ext_selective_sync = \"iso\"");
    const std::string prefix_sel = rules("black_path_prefix_selective_sync = \"/skip\"", "");
    const std::string name_sel = rules("", "black_name_selective_sync = \"secret.txt\"");
    const std::string size_sel = rules("", "max_size_selective_sync = 10");
    const std::string size_hard = rules("", "max_size = 10");
    const std::string ext_hard = rules("", "black_ext = \"tmp\"");
    const struct {
        const char* name;
        Filter which;
        std::string session_rules;
        std::string system_rules;
        const char* white; // nullptr: "*"
        const char* path;
        Event::Type type;
        uint32_t mode;
        // Removals judge size by this value and not by the event's. Each event says 20 bytes, over
        // the limit of 10, yet "server removal never synced" passes because it has no record,
        // while the same rule with a record of 50 filters the removal.
        uint64_t record_size; // with a sync id 5 record when not 0
        int result;
        bool notice;
        // The expected text of rows(). In "-12|1|0|a.iso|20|/d/a.iso" the filter type is -12, the
        // item exists, it is no folder, and its size is 20. A folder has type 1 and an empty base
        // name; a removal has 0 in the second column.
        std::string row;
    } cases[] = {
        {"upload ext rule", Filter::Upload, ext_sel, "", nullptr, "/d/a.iso", Event::EV_MODIFY, 0,
         0, 0, true, "-12|1|0|a.iso|20|/d/a.iso\n"},
        {"upload white list", Filter::Upload, "", "", "\"txt\"", "/a.bin", Event::EV_CREATE, 0, 0,
         0, true, "-12|1|0|a.bin|20|/a.bin\n"},
        {"upload path prefix", Filter::Upload, prefix_sel, "", nullptr, "/skip/b.txt",
         Event::EV_MODIFY, 0, 0, 0, true, "-13|1|0|b.txt|20|/skip/b.txt\n"},
        {"upload folder under prefix", Filter::Upload, prefix_sel, "", nullptr, "/skip/sub",
         Event::EV_CREATE, Event::F_DIR, 0, 0, true, "-13|1|1||20|/skip/sub\n"},
        {"upload name rule", Filter::Upload, name_sel, "", nullptr, "/secret.txt", Event::EV_MODIFY,
         0, 0, 0, true, "-14|1|0|secret.txt|20|/secret.txt\n"},
        {"upload session size rule", Filter::Upload, size_sel, "", nullptr, "/big.txt",
         Event::EV_MODIFY, 0, 0, 0, true, "-15|1|0|big.txt|20|/big.txt\n"},
        {"upload session hard size", Filter::Upload, size_hard, "", nullptr, "/big.txt",
         Event::EV_MODIFY, 0, 0, 0, true, ""},
        {"upload system size", Filter::Upload, "", size_hard, nullptr, "/big.txt", Event::EV_MODIFY,
         0, 0, 0, true, ""},
        {"upload black ext", Filter::Upload, ext_hard, "", nullptr, "/a.tmp", Event::EV_MODIFY, 0,
         0, 0, true, ""},
        {"upload passes", Filter::Upload, ext_sel, "", nullptr, "/big.txt", Event::EV_MODIFY, 0, 0,
         1, false, ""},
        {"download ext rule", Filter::Download, ext_sel, "", nullptr, "/d/a.iso", Event::EV_MODIFY,
         Event::F_SERVER, 0, 0, true, ""},
        {"download size rule", Filter::Download, size_sel, "", nullptr, "/big.txt",
         Event::EV_MODIFY, Event::F_SERVER, 0, 0, true, ""},
        {"local removal ext rule", Filter::RemoveLocal, ext_sel, "", nullptr, "/d/a.iso",
         Event::EV_REMOVE, Event::F_SERVER, 0, 0, true, ""},
        {"local removal ignores sizes", Filter::RemoveLocal, size_hard, "", nullptr, "/big.txt",
         Event::EV_REMOVE, Event::F_SERVER, 50, 1, false, ""},
        {"server removal ext rule", Filter::RemoveRemote, ext_sel, "", nullptr, "/d/a.iso",
         Event::EV_REMOVE, 0, 0, 0, true, "-12|0|0|a.iso|20|/d/a.iso\n"},
        {"server removal session size rule", Filter::RemoveRemote, size_sel, "", nullptr,
         "/big.txt", Event::EV_REMOVE, 0, 50, 0, true, "-15|0|0|big.txt|20|/big.txt\n"},
        {"server removal ignores system size", Filter::RemoveRemote, "", size_hard, nullptr,
         "/big.txt", Event::EV_REMOVE, 0, 50, 1, false, ""},
        {"server removal never synced", Filter::RemoveRemote, size_sel, "", nullptr, "/big.txt",
         Event::EV_REMOVE, 0, 0, 1, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        if (!c.session_rules.empty())
            s.setSessionRules(c.session_rules);
        if (!c.system_rules.empty())
            s.setSystemRules(c.system_rules);
        if (c.white != nullptr)
            s.setWhite(c.white);
        // The local item, 20 bytes (a folder for folder events).
        const std::string local = s.root + c.path;
        // Creates the folders on the way first, as writeText is then given a path such as
        // root/d/a.iso. For "/big.txt" the parent is the root, which already exists, and the call
        // changes nothing.
        std::filesystem::create_directories(std::filesystem::path(local).parent_path());
        if (c.mode & Event::F_DIR)
            std::filesystem::create_directories(local);
        else if (c.type != Event::EV_REMOVE)
            writeText(local, std::string(20, 'x'));
        if (c.record_size != 0) {
            s.record.syncID = 5;
            s.record.fileSize = c.record_size;
        }
        // The event's size equals that of the local file, so the 20 in the expected rows holds for
        // uploads as well as for removals, where no local file is made.
        const Event ev = makeEvent(c.path, c.type, c.mode, 20);
        EventFilters f = s.filters(ev);
        EXPECT_EQ(run(f, c.which), c.result);
        EXPECT_EQ(f.notifyFiltered(), c.notice);
        EXPECT_EQ(s.rows(), c.row);
    }
}

// The events carry size 0, so only what is found on disk can break the 10000-byte rule. One
// session serves all the cases, and the single look at the rows at the end covers every one of
// them.
TEST(EventFiltersTest, UploadExaminesTheLocalItemBelowTheRootOnly) {
    Session s;
    // The link "/last" itself is far smaller than its target.
    s.setSessionRules(rules("", "max_size_selective_sync = 10000"));
    const std::string outside = s.dir.file("outside");
    std::filesystem::create_directories(outside);
    // Over the limit on purpose. If "/last" were judged by its target it would be filtered by size
    // and leave a row, so its pass shows that the link is what gets measured.
    writeText(outside + "/big.txt", std::string(20000, 'x'));
    writeText(s.root + "/small.txt", "abc");
    writeText(s.root + "/plain", "not a folder");
    std::filesystem::create_directories(s.root + "/d");
    ASSERT_EQ(::symlink(outside.c_str(), (s.root + "/d/link").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/big.txt").c_str(), (s.root + "/last").c_str()), 0);
    const struct {
        const char* path;
        uint32_t mode;
        int result;
        bool notice;
    } cases[] = {
        {"/small.txt", 0, 1, false},
        {"/gone.txt", 0, 1, false}, // vanished: passes, sizes skipped
        {"/nofolder/gone.txt", 0, 1, false},
        {"/d", Event::F_DIR, 1, false},
        {"/d/link/big.txt", 0, 0, true},     // never followed out of the root, and no row
        {"/last", 0, 1, false},              // the link itself is examined, not its target
        {"/d/link", Event::F_DIR, 1, false}, // the link itself, not the folder it names
        {"/plain/x", 0, 0, true},            // a file where a folder should be: nothing to send
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Event ev = makeEvent(c.path, Event::EV_MODIFY, c.mode);
        EventFilters f = s.filters(ev);
        EXPECT_EQ(f.TestUploadLocalFilter(), c.result);
        EXPECT_EQ(f.notifyFiltered(), c.notice);
    }
    // Tells the two kinds of refusal apart: a refusal by the size rule would have stored a -15
    // row, whereas a path that leads through a link or a plain file stores nothing.
    EXPECT_EQ(s.rows(), "");
}

TEST(EventFiltersTest, UploadOfAnUnreadableItemIsALockedFile) {
    Session s;
    // The child runs as another user and has to search this folder to reach the root. If it were
    // closed to others, "/d/open.txt" could not pass either, and the two locked cases would prove
    // nothing about their own permissions.
    ASSERT_EQ(::chmod(s.dir.path().c_str(), 0755), 0);
    std::filesystem::create_directories(s.root + "/d");
    writeText(s.root + "/d/private.txt", "secret");
    writeText(s.root + "/d/open.txt", "shared");
    // Modes are set with chmod after writing, so the umask has no say in them.
    ASSERT_EQ(::chmod((s.root + "/d/private.txt").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((s.root + "/d/open.txt").c_str(), 0644), 0);
    std::filesystem::create_directories(s.root + "/closed");
    writeText(s.root + "/closed/a.txt", "x");
    ASSERT_EQ(::chmod((s.root + "/closed").c_str(), 0700), 0);
    const struct {
        const char* path;
        int result;
    } cases[] = {
        {"/d/private.txt", ERR_LOCKED_FILE},
        {"/closed/a.txt", ERR_LOCKED_FILE}, // a folder on the way that cannot be searched
        {"/d/open.txt", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Event ev = makeEvent(c.path, Event::EV_MODIFY, 0);
        // The exit status carries the result: 0 for ERR_LOCKED_FILE, 1 for a pass.
        const int status = runUnprivileged([&] {
            // No gtest checks in here: a failure noted in the child process would not reach the
            // parent, so the result travels back as a number instead.
            EventFilters f = s.filters(ev);
            const int rc = f.TestUploadLocalFilter();
            // Any other result maps to 2 through 65, which fits an exit status and cannot be
            // mistaken for 0 or 1. A filtered event (0) gives 2, and -1 gives 2 + 63 = 65.
            return rc == ERR_LOCKED_FILE ? 0 : rc == 1 ? 1 : 2 + (rc & 0x3f);
        });
        EXPECT_EQ(status, c.result == ERR_LOCKED_FILE ? 0 : 1);
    }
}

// The FAT boundary lies between 4294967294, which passes, and 4294967295, which does not. That
// refusal comes without a notice, unlike one by the session's size rule, and the 1 TiB case stays
// below the session's 2 TiB, so the FAT limit alone stops it.
TEST(EventFiltersTest, DownloadSizesAndTheFatLimit) {
    const struct {
        const char* name;
        bool fat;
        uint64_t size;
        // MAX_SYNC_ID marks the forced cases, where the record's size is examined in place of the
        // event's: an event of 5 bytes is filtered because its record holds 2^41 + 1, one byte
        // over the limit.
        uint64_t sync_id;
        uint64_t record_sync_id;
        uint64_t record_size;
        int result;
        bool notice;
    } cases[] = {
        {"fat 4294967295", true, 4294967295ull, 9, 0, 0, 0, false},
        {"fat 4294967294", true, 4294967294ull, 9, 0, 0, 1, false},
        {"fat larger", true, 1ull << 40, 9, 0, 0, 0, false},
        {"not fat 4294967295", false, 4294967295ull, 9, 0, 0, 1, false},
        // the session's max_size_selective_sync is 2 TiB below
        {"over the session size", false, (1ull << 41) + 1, 9, 0, 0, 0, true},
        {"forced, no record: no size test", false, 1ull << 40, MAX_SYNC_ID, 0, 0, 1, false},
        {"forced: the record's size", false, 5, MAX_SYNC_ID, 3, (1ull << 41) + 1, 0, true},
        {"forced: the record's size passes", false, 1ull << 40, MAX_SYNC_ID, 3, 5, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.setSessionRules(rules("", "max_size_selective_sync = 2199023255552"));
        s.entry.isMSDOS = c.fat;
        s.record.syncID = c.record_sync_id;
        s.record.fileSize = c.record_size;
        Event ev = makeEvent("/movie.mkv", Event::EV_MODIFY, Event::F_SERVER, c.size);
        ev.m_sync_id = c.sync_id;
        EventFilters f = s.filters(ev);
        EXPECT_EQ(f.TestDownloadRemoteFilter(), c.result);
        EXPECT_EQ(f.notifyFiltered(), c.notice);
    }
}

// No rule is loaded in this session, so the stored row is the only thing that can hold the removal
// back. The steps share one session and build on each other: the record gains a sync id midway,
// and the database is closed last.
TEST(EventFiltersTest, RemovalOfAFilteredPathIsRecordedNotSent) {
    Session s;
    FilterLocalEvent earlier;
    earlier.sess_id = kSession;
    earlier.path = "/big.txt";
    earlier.base_name = "big.txt";
    earlier.file_size = 20;
    // This is the -15 seen in the row below.
    earlier.filtered_type = FILTER_FILE_SIZE_SELECTIVE_SYNC;
    earlier.is_exist = 1;
    ASSERT_EQ(s.db.setLocalFilteredEvent(earlier), 0);
    ASSERT_EQ(s.rows(), "-15|1|0|big.txt|20|/big.txt\n");
    const Event removal = makeEvent("/big.txt", Event::EV_REMOVE, 0, 0);

    // Never synced: passes (the action drops it), the row stays.
    {
        EventFilters f = s.filters(removal);
        EXPECT_EQ(f.TestRemoveRemoteFilter(), 1);
        EXPECT_EQ(s.rows(), "-15|1|0|big.txt|20|/big.txt\n");
    }
    // Synced: not sent; the row now records the removal.
    s.record.syncID = 4;
    // Setting a sync id is what changes the outcome; the event and the row are the same as in the
    // step before.
    s.record.fileSize = 20;
    {
        EventFilters f = s.filters(removal);
        EXPECT_EQ(f.TestRemoveRemoteFilter(), 0);
        EXPECT_TRUE(f.notifyFiltered());
        // The filter type and the exists flag drop to 0, and the size is now 0 like that of the
        // removal event. The path still has one row: the old one was replaced, not joined by a
        // second.
        EXPECT_EQ(s.rows(), "0|0|0|big.txt|0|/big.txt\n");
    }
    // Another synced path without a row is sent.
    {
        // The record still counts as synced here, so the pass is due to the missing row and not to
        // the never-synced exception.
        const Event other = makeEvent("/other.txt", Event::EV_REMOVE, 0, 0);
        EventFilters f = s.filters(other);
        EXPECT_EQ(f.TestRemoveRemoteFilter(), 1);
        EXPECT_FALSE(f.notifyFiltered());
    }
    // When the row cannot be read the removal is held back, not sent.
    ASSERT_EQ(s.db.destroy(), 0);
    {
        // The record keeps its sync id, so the filter has to consult the closed database. The
        // result -1 differs from both a pass and a filtered event. The session's destructor calls
        // destroy() once more after this.
        EventFilters f = s.filters(removal);
        EXPECT_EQ(f.TestRemoveRemoteFilter(), -1);
    }
}

TEST(EventFiltersTest, HostileEventPathsAreRefusedBeforeAnythingIsExamined) {
    // The root does not exist: a filter that looked at the disk would answer otherwise (a clean
    // path passes every filter here, which the first row shows).
    const struct {
        const char* name;
        // A std::string and not a plain pointer, because the NUL case must keep what follows the
        // NUL. Its length of 13 is given explicitly; read as a C string it would end at "/a",
        // which is a clean path.
        std::string path;
        bool clean;
    } cases[] = {
        {"clean", "/a.txt", true},
        {"parent at the top", "/../x", false},
        {"parent below", "/a/../../b", false},
        {"empty component", "/a//b", false},
        {"trailing slash", "/a/", false},
        {"dot", "/./a", false},
        {"relative", "a", false},
        {"empty", "", false},
        {"NUL", std::string("/a\0/../../etc", 13), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.entry.local_path = s.dir.file("missing");
        // Makes a late check visible: if an unclean upload path got as far as the white list, it
        // would store a row, and the rows are expected to stay empty.
        s.setWhite("\"txt\""); // "x" and "b" would be filtered and recorded
        EXPECT_EQ(EventFilters::IsCleanEventPath(c.path), c.clean);
        for (Filter which :
             {Filter::Upload, Filter::Download, Filter::RemoveLocal, Filter::RemoveRemote}) {
            Event ev = makeEvent(
                c.path, which == Filter::RemoveRemote ? Event::EV_REMOVE : Event::EV_MODIFY,
                which == Filter::Download || which == Filter::RemoveLocal
                    ? static_cast<uint32_t>(Event::F_SERVER)
                    : 0u);
            EventFilters f = s.filters(ev);
            // The clean path passes even with no root on disk: for an upload the item counts as
            // vanished, and the server removal has no synced record.
            EXPECT_EQ(run(f, which), c.clean ? 1 : 0) << static_cast<int>(which);
            EXPECT_EQ(f.notifyFiltered(), !c.clean);
        }
        // Also shows that no filter creates the missing root as a side effect.
        EXPECT_FALSE(std::filesystem::exists(s.dir.file("missing")));
        EXPECT_EQ(s.rows(), "");
    }
}

} // namespace
