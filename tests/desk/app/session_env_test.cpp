// A session's local environment: the rule files, the white-list row, and the event-database
// check that removes only a broken database, never a busy or unreadable one.
#include "desk/app/session_env.h"

#include "support/child_process.h"
#include "support/sqlite_shell.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Runs PrepareSessionEnv, DBIntegrityCheck and LookAtSyncFolder on real files, with a home and a
// program tree built inside one temporary folder. SetUp fills tree/conf with the rule templates,
// and places() passes on just the home and tree/bin. A test prepares a numbered session, then
// compares what stands in that session's folder with the templates or with what it put there
// itself. gtest builds a new fixture for each test, so session numbers matter only within one
// test, where a repeated number means the same folder.
class SessionEnv : public ::testing::Test {
public:
    void SetUp() override {
        fs::create_directories(tree() + "/bin");
        fs::create_directories(tree() + "/conf");
        for (const auto& file : fs::directory_iterator(ORVANTA_STAGE_CONF)) {
            fs::copy_file(file.path(), tree() + "/conf/" + file.path().filename().string());
        }
        // The home is made but home/Sync is not, so a session from session() has no sync folder
        // until a call with the create flag makes it.
        fs::create_directories(home());
    }
    std::string home() const { return m_dir.path() + "/home"; }
    std::string tree() const { return m_dir.path() + "/tree"; }
    std::string folder(uint64_t id) const {
        return home() + "/.Orvanta/Orvanta-data/session/" + std::to_string(id);
    }
    std::string eventDb(uint64_t id) const { return folder(id) + "/db/event-db.sqlite"; }
    SessionEnvPlaces places() const { return {home(), tree() + "/bin"}; }
    SessionInfo session(uint64_t id) const {
        SessionInfo s;
        s.session_id = id;
        s.conn_id = 1;
        s.view_id = 1;
        s.sync_folder = home() + "/Sync";
        return s;
    }
    // A file that is missing or empty reads as an empty string.
    static std::string readAll(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempDir m_dir;
};

TEST_F(SessionEnv, RuleFilesComeFromTheTemplatesAndAnEditedOneSurvives) {
    SessionInfo s = session(7);
    ASSERT_EQ(PrepareSessionEnv(s, places(), true), 0);
    const std::string conf = folder(7) + "/conf";
    for (const char* name : {"blacklist.filter", "whitelist.filter", "force-hash-check-list.filter"}) {
        EXPECT_EQ(readAll(conf + "/" + name), readAll(tree() + "/conf/" + name)) << name;
    }
    // Equal texts alone would also hold for two empty reads; this shows that the copied file
    // really has content.
    EXPECT_NE(readAll(conf + "/whitelist.filter").find("white_ext = \"*\""), std::string::npos);
    EXPECT_TRUE(fs::is_directory(folder(7) + "/db"));

    // This text differs from the template, so a second preparation that copied the templates again
    // would show at once.
    const std::string edited = "[Version]\nmajor = 1\nminor = 0\n[File]\nblack_ext = \"tmp\"\n";
    std::ofstream(conf + "/blacklist.filter") << edited;
    ASSERT_EQ(PrepareSessionEnv(s, places(), true), 0);
    EXPECT_EQ(readAll(conf + "/blacklist.filter"), edited);

    // One white-list row, however often the session is prepared.
    const std::string filter_db = home() + "/.Orvanta/Orvanta-data/db/filter.sqlite";
    // The shell prints one line for each row, so a second row from the second preparation would
    // add a line and fail the comparison.
    EXPECT_EQ(testsupport::sqliteShell(filter_db,
                                       "SELECT sess_id, sync_id, filter_type, filter_desc "
                                       "FROM white_list_table;"),
              "7|0|-12|*\n");
}

TEST_F(SessionEnv, RuleFilesArePrivateWhateverTheUmask) {
    // With mask 0 a file made in the usual way gets mode 0666, with 022 it gets 0644. Neither is
    // 0600, so the private mode can't come from the umask by luck.
    for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
        SCOPED_TRACE(mask);
        // The umask belongs to the whole process. It is put back right after the call and before
        // the ASSERT, which may leave the test early.
        const mode_t old = ::umask(mask);
        // Octal 022 is 18, so the rounds use sessions 8 and 26. Each starts without a folder and
        // has its files newly made under its own mask.
        SessionInfo s = session(8 + mask);
        const int rc = PrepareSessionEnv(s, places(), true);
        ::umask(old);
        ASSERT_EQ(rc, 0);
        for (const char* name :
             {"blacklist.filter", "whitelist.filter", "force-hash-check-list.filter"}) {
            const std::string file = folder(8 + mask) + "/conf/" + name;
            EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600)) << name;
            EXPECT_EQ(readAll(file), readAll(tree() + "/conf/" + name)) << name;
        }
    }
}

// Links in the folders above a sync folder are resolved; a link (or a file) standing at its own
// name is never followed: the session's folder is not there, whatever the link points to.
TEST_F(SessionEnv, OnlyLinksAboveTheSyncFolderAreResolved) {
    fs::create_directories(m_dir.path() + "/disk/Sync");
    fs::create_directories(m_dir.path() + "/other");
    // Disk links to the parent of a real Sync folder, Linked to an empty folder, and ToTheFolder
    // to the real Sync folder itself.
    fs::create_directory_symlink(m_dir.path() + "/disk", home() + "/Disk");
    fs::create_directory_symlink(m_dir.path() + "/other", home() + "/Linked");
    fs::create_directory_symlink(m_dir.path() + "/disk/Sync", home() + "/ToTheFolder");
    std::ofstream{home() + "/AFile"} << "not a folder\n";
    struct Case {
        const char* name;
        std::string folder;
        int result;
        std::string after; // sync_folder afterwards
    };
    const std::string disk_sync = m_dir.path() + "/disk/Sync";
    // In the first row the "." and the link Disk both disappear from the stored path. A refused
    // row must keep its text exactly, even the closing slash. That slash has a row of its own
    // because the system follows a link when a path ends in one.
    const Case cases[] = {
        {"a link above", home() + "/./Disk/Sync", 0, disk_sync},
        {"a link at the name", home() + "/Linked", -1, home() + "/Linked"},
        {"a link at the name, written with a slash", home() + "/Linked/", -1, home() + "/Linked/"},
        {"a link to the folder itself", home() + "/ToTheFolder", -1, home() + "/ToTheFolder"},
        {"a file at the name", home() + "/AFile", -1, home() + "/AFile"},
    };
    // Ten calls take sessions 3 to 12, so none finds a folder left by an earlier one.
    uint64_t id = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result must not depend on the create flag: what is refused stays refused, and the
        // folder behind Disk already exists.
        for (const bool create : {false, true}) {
            SessionInfo s = session(id++);
            s.sync_folder = c.folder;
            EXPECT_EQ(PrepareSessionEnv(s, places(), create), c.result);
            EXPECT_EQ(s.sync_folder.str(), c.after);
        }
    }
    EXPECT_TRUE(fs::is_empty(m_dir.path() + "/other")) << "nothing is made in a link's target";
    EXPECT_EQ(LookAtSyncFolder(ustring(disk_sync)), SyncFolderShape::kFolder);
    EXPECT_EQ(LookAtSyncFolder(ustring(home() + "/Gone")), SyncFolderShape::kMissing);
    EXPECT_EQ(LookAtSyncFolder(ustring(home() + "/Linked")), SyncFolderShape::kReplaced);
}

TEST_F(SessionEnv, AMissingSyncFolderIsMadeOnlyWhenAsked) {
    // The same session goes through all the calls, so the second one also shows that a refusal
    // leaves nothing behind that blocks a later success.
    SessionInfo s = session(4);
    EXPECT_EQ(PrepareSessionEnv(s, places(), false), -1);
    EXPECT_FALSE(fs::exists(home() + "/Sync"));
    EXPECT_EQ(PrepareSessionEnv(s, places(), true), 0);
    EXPECT_TRUE(fs::is_directory(home() + "/Sync"));
    // One level only: a folder whose parent is gone (an unmounted disk) is not made.
    s.sync_folder = home() + "/media/disk/Sync";
    EXPECT_EQ(PrepareSessionEnv(s, places(), true), -1);
    EXPECT_FALSE(fs::exists(home() + "/media"));
}

TEST_F(SessionEnv, OnlyABrokenEventDatabaseIsRemoved) {
    struct Case {
        const char* name;
        std::function<void(const std::string& db)> make;
        bool removed;
    };
    // An empty file counts as broken here, although SQLite itself would open one as a new, empty
    // database.
    const std::vector<Case> cases = {
        {"0 bytes", [](const std::string& db) { std::ofstream{db}; }, true},
        {"random bytes",
         [](const std::string& db) {
             // The standard fixes the sequence of mt19937, so seed 5 gives the same 8192 bytes on
             // every run.
             std::mt19937 rng(5);
             std::string bytes(8192, '\0');
             for (char& c : bytes) {
                 c = static_cast<char>(rng());
             }
             std::ofstream(db, std::ios::binary) << bytes;
         },
         true},
        {"sound",
         [](const std::string& db) {
             testsupport::sqliteShell(db, "CREATE TABLE e(x); INSERT INTO e VALUES(1);");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionInfo s = session(9);
        // All cases share session 9, so what the previous case left must go first.
        fs::remove_all(folder(9));
        fs::create_directories(folder(9) + "/db");
        c.make(eventDb(9));
        // A neighbour of the database: it disappears only if the whole db folder is cleared, not
        // just the database file.
        std::ofstream(folder(9) + "/db/companion") << "x";
        ASSERT_EQ(PrepareSessionEnv(s, places(), true), 0);
        EXPECT_EQ(fs::exists(folder(9) + "/db/companion"), !c.removed);
        EXPECT_TRUE(fs::is_directory(folder(9) + "/db")); // made again for the daemon
        // After a removal there is no sound database at this path, and a kept one must still pass
        // the check.
        EXPECT_EQ(DBIntegrityCheck(eventDb(9)) == EventDbState::kSound, !c.removed);
    }
}

TEST_F(SessionEnv, ALockedEventDatabaseIsKept) {
    SessionInfo s = session(5);
    fs::create_directories(folder(5) + "/db");
    testsupport::sqliteShell(eventDb(5), "CREATE TABLE e(x); INSERT INTO e VALUES(1);");
    // The lock is held by another process, through its own connection to the file.
    testsupport::ChildProcess holder({"sqlite3", "-batch", eventDb(5)});
    // The shell runs its input in order, so "held" is printed only after the exclusive transaction
    // has begun. Waiting for that word makes sure the lock is there before the check.
    ASSERT_TRUE(holder.writeInput("BEGIN EXCLUSIVE;\nINSERT INTO e VALUES(2);\nSELECT 'held';\n"));
    std::string line;
    ASSERT_TRUE(holder.waitForLine("held", line));
    // The short limit keeps the test quick. A busy database must give its own state, because a
    // broken one is removed.
    EXPECT_EQ(DBIntegrityCheck(eventDb(5), std::chrono::milliseconds(200)),
              EventDbState::kUnexamined);
    ASSERT_EQ(PrepareSessionEnv(s, places(), true), 0);
    EXPECT_TRUE(fs::exists(eventDb(5)));
    // Commit, end of input and exit come in this order, so the lock is gone before the last check,
    // which then finds the kept file sound.
    holder.writeInput("COMMIT;\n");
    holder.closeInput();
    holder.wait();
    EXPECT_EQ(DBIntegrityCheck(eventDb(5)), EventDbState::kSound);
}

TEST_F(SessionEnv, AnEventDatabaseThatCannotBeReadIsKept) {
    fs::create_directories(folder(6) + "/db");
    testsupport::sqliteShell(eventDb(6), "CREATE TABLE e(x); INSERT INTO e VALUES(1);");
    // Sets the mode to exactly 0600, so group and others cannot read the file whatever the umask
    // left.
    fs::permissions(eventDb(6), fs::perms::owner_read | fs::perms::owner_write);
    // The check as another user, who may walk the folders but not read the file.
    fs::permissions(m_dir.path(), fs::perms::others_exec, fs::perm_options::add);
    // Climbs from the db folder to home and stops at the temporary folder, which got its own
    // permission above. With each folder on the way open, only the file's mode can stop the other
    // user.
    for (std::string p = folder(6) + "/db"; p.size() > m_dir.path().size();
         p = fs::path(p).parent_path().string()) {
        fs::permissions(p, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
    }
    const int state = runUnprivileged([&] { return static_cast<int>(DBIntegrityCheck(eventDb(6))); });
    EXPECT_EQ(state, static_cast<int>(EventDbState::kUnexamined));
    // The owner finds the same file sound, so the earlier answer came from the permissions and not
    // from the content.
    EXPECT_EQ(DBIntegrityCheck(eventDb(6)), EventDbState::kSound);
}
