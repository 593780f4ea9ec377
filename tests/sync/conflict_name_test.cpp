// Conflict names on a real session folder with a fixed clock and TZ=UTC: where the suffix
// goes, the numbers, and that a conflict rename never replaces anything, never leaves its
// folder and never follows a link out of the session folder.
#include "sync/conflict_name.h"

#include "core/own_moves.h"
#include "core/rooted_path.h"

#include "support/file_checks.h"
#include "support/temp_dir.h"
#include "support/test_text.h"
#include "support/tree_snapshot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::TreeSnapshot;

constexpr time_t kClock = 1394011812; // 2014-03-05 09:30:12 UTC
const std::string kStamp = "Mar-05-093012-2014";

// "_pc1_<stamp>_<reason>", the suffix every name of these tests carries.
std::string suffix(const std::string& reason, const std::string& computer = "pc1") {
    return "_" + computer + "_" + kStamp + "_" + reason;
}

using Rename = std::function<int(const std::string& root, const std::string& path)>;

int conflict(const std::string& root, const std::string& path) {
    return ConflictRename(root, path, "pc1", "Conflict");
}

// The base name is the path's last name, as the upload path hands it over.
int whiteSpace(const std::string& root, const std::string& path) {
    const size_t slash = path.rfind('/');
    return WhiteSpaceConflictRename(
        root, path, slash == std::string::npos ? path : path.substr(slash + 1), "pc1");
}

class ConflictNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        had_tz = tz != nullptr;
        saved_tz = had_tz ? tz : "";
        setenv("TZ", "UTC", 1);
        tzset();
        g_conflictNameHooks.clock = [] { return kClock; };
        g_rootedPathHooks = RootedPathHooks{};
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    }
    void TearDown() override {
        g_conflictNameHooks = ConflictNameHooks{};
        g_rootedPathHooks = RootedPathHooks{};
        if (had_tz)
            setenv("TZ", saved_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    std::string at(const std::string& rel) const { return root + "/" + rel; }
    void makeFolder(const std::string& rel) const { fs::create_directories(at(rel)); }

    TempDir dir;
    const std::string root = dir.file("root");
    const std::string outside = dir.file("outside");
    bool had_tz = false;
    std::string saved_tz;
};

TEST_F(ConflictNameTest, SuffixGoesBeforeTheLastExtensionOfTheName) {
    struct Case {
        std::string path;     // the item, relative to the root
        bool folder;          // a folder with a file in it, else a file
        std::string expected; // where it must end up
    };
    const std::string s = suffix("Conflict");
    const std::vector<Case> cases = {
        {"report.txt", false, "report" + s + ".txt"},
        {"a.tar.gz", false, "a.tar" + s + ".gz"},
        {"notes.", false, "notes." + s},
        {".profile", false, s + ".profile"},
        {"dir.old/readme", false, "dir.old/readme" + s},
        {"noext", false, "noext" + s},
        {"/docs/report.txt", false, "docs/report" + s + ".txt"}, // an event path as it comes
        {"album", true, "album" + s},
        {"album.2020/", true, "album" + s + ".2020"}, // a trailing "/" names the folder itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TempDir case_dir;
        const std::string case_root = case_dir.file("root");
        const std::string item = case_root + "/" + c.path;
        fs::create_directories(fs::path(item).parent_path());
        if (c.folder) {
            fs::create_directories(item);
            writeFile(item + "/inner", "kept");
        } else {
            writeFile(item, "content of " + c.path);
        }

        ASSERT_EQ(ConflictRename(case_root, c.path, "pc1", "Conflict"), CONFLICT_RENAME_OK);

        std::map<std::string, std::string> want;
        for (fs::path p = fs::path(c.expected).parent_path(); !p.empty(); p = p.parent_path())
            want[p.string()] = "d";
        if (c.folder) {
            want[c.expected] = "d";
            want[c.expected + "/inner"] = "f:kept";
        } else {
            want[c.expected] = "f:content of " + c.path;
        }
        EXPECT_EQ(TreeSnapshot(case_root), want);
    }
}

// A conflict copy in conflict again (a copy sent up that meets another item, a folder kept
// aside whose file met one) gets the new suffix in place of its old one, never a second: the
// suffix this computer wrote, one another client wrote (its name without "_"), a numbered one,
// one a blank or tail rename wrote; the name's own "_"-joined words stay. The reported new path
// is the one taken.
TEST_F(ConflictNameTest, AConflictCopyRenamedAgainCarriesOneSuffix) {
    const std::string s = suffix("Conflict");
    const std::string older = "_pc1_Jan-02-030405-2013_Conflict";
    struct Case {
        std::string path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a" + older + ".txt", "a" + s + ".txt"},
        {"a" + older + "_3.txt", "a" + s + ".txt"},
        {"a_pc2_Jan-02-030405-2013_Conflict.txt", "a" + s + ".txt"},
        {"a_pc1_Jan-02-030405-2013_TailCharacterConflict.txt", "a" + s + ".txt"},
        {"my_old_report" + older + ".txt", "my_old_report" + s + ".txt"},
        {"zz" + older, "zz" + s},
        {"m/zz" + older + "/a" + older + ".txt", "m/zz" + older + "/a" + s + ".txt"},
        {older + ".profile", s + ".profile"},
        // Not a conflict suffix: left as it is.
        {"a_pc1_Jan-02-2013_Conflict.txt", "a_pc1_Jan-02-2013_Conflict" + s + ".txt"},
        {"a_pc1_Jan-02-030405-2013_Draft.txt", "a_pc1_Jan-02-030405-2013_Draft" + s + ".txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TempDir case_dir;
        const std::string case_root = case_dir.file("root");
        fs::create_directories(fs::path(case_root + "/" + c.path).parent_path());
        writeFile(case_root + "/" + c.path, "kept");
        ustring renamed;
        ASSERT_EQ(ConflictRename(case_root, c.path, "pc1", "Conflict", &renamed),
                  CONFLICT_RENAME_OK);
        EXPECT_EQ(renamed.str(), c.expected);
        EXPECT_EQ(readText(case_root + "/" + c.expected), "kept");
    }
}

// A computer name that holds "_" (its own, or one "/" became "_" in): a copy this computer made
// carries one suffix once renamed again, the name stripped whole, never down to its last word.
TEST_F(ConflictNameTest, AComputerNameHoldingAnUnderscoreIsStrippedWhole) {
    struct Case {
        std::string computer;
        std::string shown; // as names carry it
        std::string path;
    };
    const std::string older = "_Jan-02-030405-2013_Conflict";
    const std::vector<Case> cases = {
        {"my_pc", "my_pc", "a_my_pc" + older + ".txt"},
        {"my_pc", "my_pc", "a_my_pc" + older + "_2.txt"},
        {"lab_pc_2", "lab_pc_2", "x_y_lab_pc_2" + older},
        {"pc/1", "pc_1", "b_pc_1" + older + ".txt"},
        {"my_pc", "my_pc", "c_my_pc_Jan-02-030405-2013_TailCharacterConflict.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TempDir case_dir;
        const std::string case_root = case_dir.file("root");
        fs::create_directories(case_root);
        writeFile(case_root + "/" + c.path, "kept");
        ustring renamed;
        ASSERT_EQ(ConflictRename(case_root, c.path, c.computer, "Conflict", &renamed),
                  CONFLICT_RENAME_OK);
        const size_t cut = c.path.find("_" + c.shown + "_");
        ASSERT_NE(cut, std::string::npos);
        const size_t dot = c.path.rfind('.');
        const std::string ext = dot == std::string::npos ? "" : c.path.substr(dot);
        const std::string expected = c.path.substr(0, cut) + suffix("Conflict", c.shown) + ext;
        EXPECT_EQ(renamed.str(), expected);
        EXPECT_EQ(readText(case_root + "/" + expected), "kept");
    }
}

TEST_F(ConflictNameTest, FurtherConflictsInTheSameSecondAreNumbered) {
    const std::string s = suffix("Conflict");
    for (const char* version : {"v1", "v2", "v3"}) {
        writeFile(at("report.txt"), version);
        ASSERT_EQ(conflict(root, "report.txt"), CONFLICT_RENAME_OK) << version;
    }
    EXPECT_EQ(TreeSnapshot(root), (std::map<std::string, std::string>{
                                      {"report" + s + ".txt", "f:v1"},
                                      {"report" + s + "_1.txt", "f:v2"},
                                      {"report" + s + "_2.txt", "f:v3"},
                                  }));
}

TEST_F(ConflictNameTest, TakenNameOfAnyKindIsNeverReplaced) {
    // rename(2) would replace a file, an empty folder (with a folder) and a link; an existence
    // check through access(2) reads a dangling link as free.
    struct Case {
        std::string name;
        bool source_is_folder;
        std::function<void(const std::string& taken)> occupy;
    };
    const std::string out_file = outside + "/secret";
    writeFile(out_file, "outside");
    const std::vector<Case> cases = {
        {"file", false, [](const std::string& p) { writeFile(p, "taken"); }},
        {"empty folder", true, [](const std::string& p) { fs::create_directory(p); }},
        {"dangling link", false,
         [](const std::string& p) { ASSERT_EQ(symlink("/nonexistent/x", p.c_str()), 0); }},
        {"link to a file outside", false,
         [&](const std::string& p) { ASSERT_EQ(symlink(out_file.c_str(), p.c_str()), 0); }},
    };
    const std::string s = suffix("Conflict");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir case_dir;
        const std::string case_root = case_dir.file("root");
        fs::create_directory(case_root);
        if (c.source_is_folder) {
            fs::create_directory(case_root + "/item");
            writeFile(case_root + "/item/inner", "mine");
        } else {
            writeFile(case_root + "/item", "mine");
        }
        c.occupy(case_root + "/item" + s);
        auto want = TreeSnapshot(case_root);
        want.erase("item");
        if (c.source_is_folder) {
            want.erase("item/inner");
            want["item" + s + "_1"] = "d";
            want["item" + s + "_1/inner"] = "f:mine";
        } else {
            want["item" + s + "_1"] = "f:mine";
        }

        ASSERT_EQ(ConflictRename(case_root, "item", "pc1", "Conflict"), CONFLICT_RENAME_OK);
        EXPECT_EQ(TreeSnapshot(case_root), want);
        EXPECT_EQ(readText(out_file), "outside");
    }
}

TEST_F(ConflictNameTest, AllNamesTakenFailsAndReplacesNothing) {
    // The plain name and "_1" to "_100", for both functions; the white-space rename's trimmed
    // target is taken too, so it must go through the same hundred and one names.
    struct Case {
        std::string name;
        std::string source;
        std::string base; // the name the conflict names are made of
        std::string reason;
        Rename rename;
    };
    const std::vector<Case> cases = {
        {"ConflictRename", "report.txt", "report", "Conflict", conflict},
        {"WhiteSpaceConflictRename", "report  ", "report", "WhiteSpaceConflict", whiteSpace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir case_dir;
        const std::string case_root = case_dir.file("root");
        fs::create_directory(case_root);
        writeFile(case_root + "/" + c.source, "mine");
        writeFile(case_root + "/report", "the trimmed name");
        const std::string ext = c.source == "report.txt" ? ".txt" : "";
        writeFile(case_root + "/report" + suffix(c.reason) + ext, "taken 0");
        for (int i = 1; i <= 100; ++i) {
            writeFile(case_root + "/report" + suffix(c.reason) + "_" + std::to_string(i) + ext,
                      "taken " + std::to_string(i));
        }
        const auto before = TreeSnapshot(case_root);
        ASSERT_EQ(before.size(), 103u); // the item, "report", the plain name and 100 numbered

        EXPECT_EQ(c.rename(case_root, c.source), CONFLICT_RENAME_FAILED);
        EXPECT_EQ(TreeSnapshot(case_root), before);
    }
}

// What the hook plants, once, between the choice of a name and the rename to it.
struct Intruder {
    std::string path;
    bool planted = false;
};
Intruder g_intruder;

void plantIntruder(const char*) {
    if (g_intruder.planted)
        return;
    g_intruder.planted = true;
    writeText(g_intruder.path, "intruder");
}

TEST_F(ConflictNameTest, NameTakenJustBeforeTheRenameSurvives) {
    // The hook runs inside the rename, after the folders are resolved and before renameat2:
    // the name was free when chosen and is taken when it is used.
    struct Case {
        std::string name;
        std::string source;
        Rename rename;
        std::string planted;  // created inside the first rename attempt
        std::string expected; // where the item must end up
    };
    const std::vector<Case> cases = {
        {"conflict name", "report.txt", conflict, "report" + suffix("Conflict") + ".txt",
         "report" + suffix("Conflict") + "_1.txt"},
        {"trimmed name", "report  ", whiteSpace, "report", "report" + suffix("WhiteSpaceConflict")},
    };
    for (const bool walk : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (walk ? " (walk)" : " (openat2)"));
            TempDir case_dir;
            const std::string case_root = case_dir.file("root");
            fs::create_directory(case_root);
            writeFile(case_root + "/" + c.source, "mine");
            g_intruder = Intruder{case_root + "/" + c.planted};
            g_rootedPathHooks.forceWalk = walk;
            g_rootedPathHooks.afterStep = plantIntruder;
            const int rc = c.rename(case_root, c.source);
            g_rootedPathHooks = RootedPathHooks{};

            ASSERT_TRUE(g_intruder.planted);
            EXPECT_EQ(rc, CONFLICT_RENAME_OK);
            EXPECT_EQ(TreeSnapshot(case_root), (std::map<std::string, std::string>{
                                                   {c.planted, "f:intruder"},
                                                   {c.expected, "f:mine"},
                                               }));
        }
    }
}

TEST_F(ConflictNameTest, ComputerNameCannotMoveTheItemElsewhere) {
    struct Case {
        std::string computer;
        std::string shown; // as it must appear in the name
    };
    const std::vector<Case> cases = {
        {"pc/1", "pc_1"},
        {"../up", ".._up"},
        {std::string("pc\0x", 4), "pc_x"},
    };
    makeFolder("pc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        writeFile(at("report.txt"), c.shown);
        ASSERT_EQ(ConflictRename(root, "report.txt", c.computer, "Conflict"), CONFLICT_RENAME_OK);
        EXPECT_EQ(readText(at("report" + suffix("Conflict", c.shown) + ".txt")), c.shown);
    }
    EXPECT_EQ(TreeSnapshot(root).size(), cases.size() + 1); // the names and the folder "pc", empty
    EXPECT_TRUE(fs::is_empty(at("pc")));
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ConflictNameTest, NamesEndingInBlanksOrADot) {
    // Blanks: the name without them when it is free, else its conflict name. A dot: the
    // conflict name with the suffix at the very end.
    using Tree = std::map<std::string, std::string>;
    const std::string ws = suffix("WhiteSpaceConflict");
    const std::string tail = suffix("TailCharacterConflict");
    const Rename tailRename = [](const std::string& r, const std::string& p) {
        return ConflictRename(r, p, "pc1", "TailCharacterConflict");
    };
    struct Case {
        std::string name;
        Tree before;
        std::string source;
        Rename rename;
        Tree after;
    };
    const std::vector<Case> cases = {
        {"blanks, trimmed name free",
         {{"name   ", "f:mine"}},
         "name   ",
         whiteSpace,
         {{"name", "f:mine"}}},
        {"blanks, event path form",
         {{"sub", "d"}, {"sub/name ", "f:mine"}},
         "/sub/name ",
         whiteSpace,
         {{"sub", "d"}, {"sub/name", "f:mine"}}},
        {"blanks, trimmed name taken",
         {{"name   ", "f:mine"}, {"name", "f:other"}},
         "name   ",
         whiteSpace,
         {{"name", "f:other"}, {"name" + ws, "f:mine"}}},
        {"blanks, extension kept",
         {{"doc.txt  ", "f:mine"}, {"doc.txt", "f:other"}},
         "doc.txt  ",
         whiteSpace,
         {{"doc.txt", "f:other"}, {"doc" + ws + ".txt", "f:mine"}}},
        {"blanks, trimmed and conflict name taken",
         {{"name ", "f:mine"}, {"name", "f:other"}, {"name" + ws, "f:older"}},
         "name ",
         whiteSpace,
         {{"name", "f:other"}, {"name" + ws, "f:older"}, {"name" + ws + "_1", "f:mine"}}},
        {"blanks, trimmed name a dangling link",
         {{"name ", "f:mine"}, {"name", "l:/nonexistent/x"}},
         "name ",
         whiteSpace,
         {{"name", "l:/nonexistent/x"}, {"name" + ws, "f:mine"}}},
        {"blanks, folder over an empty folder",
         {{"dir  ", "d"}, {"dir  /f", "f:mine"}, {"dir", "d"}},
         "dir  ",
         whiteSpace,
         {{"dir", "d"}, {"dir" + ws, "d"}, {"dir" + ws + "/f", "f:mine"}}},
        {"blanks only",
         {{"sub", "d"}, {"sub/   ", "f:mine"}},
         "sub/   ",
         whiteSpace,
         {{"sub", "d"}, {"sub/" + ws, "f:mine"}}},
        {"dot, name free",
         {{"notes.", "f:mine"}},
         "notes.",
         tailRename,
         {{"notes." + tail, "f:mine"}}},
        {"dot, name taken",
         {{"notes.", "f:mine"}, {"notes." + tail, "f:older"}},
         "notes.",
         tailRename,
         {{"notes." + tail, "f:older"}, {"notes." + tail + "_1", "f:mine"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir case_dir;
        const std::string case_root = case_dir.file("root");
        fs::create_directory(case_root);
        for (const auto& [rel, what] : c.before) {
            const std::string p = case_root + "/" + rel;
            if (what == "d")
                fs::create_directory(p);
            else if (what.rfind("l:", 0) == 0)
                ASSERT_EQ(symlink(what.substr(2).c_str(), p.c_str()), 0);
            else
                writeFile(p, what.substr(2));
        }
        ASSERT_EQ(TreeSnapshot(case_root), c.before);

        EXPECT_EQ(c.rename(case_root, c.source), CONFLICT_RENAME_OK);
        EXPECT_EQ(TreeSnapshot(case_root), c.after);
    }
}

TEST_F(ConflictNameTest, FailuresLeaveEverythingInPlace) {
    struct Case {
        std::string name;
        std::string root; // "" or the fixture's root
        std::string path;
        int expected;
    };
    const std::string long_name = std::string(240, 'x') + ".txt"; // fits; with the suffix not
    writeFile(at(long_name), "long");
    writeFile(at("file"), "file");
    writeFile(at("blanks "), "blanks");
    const std::vector<Case> cases = {
        {"empty root", "", "file", CONFLICT_RENAME_BAD_ARGUMENT},
        {"empty path", root, "", CONFLICT_RENAME_BAD_ARGUMENT},
        {"the root itself", root, "/", CONFLICT_RENAME_BAD_ARGUMENT},
        {"missing item", root, "missing", CONFLICT_RENAME_SOURCE_MISSING},
        {"missing folder", root, "nofolder/blanks ", CONFLICT_RENAME_SOURCE_MISSING},
        {"a file on the way", root, "file/x", CONFLICT_RENAME_SOURCE_MISSING},
        {"name too long", root, long_name, CONFLICT_RENAME_NAME_TOO_LONG},
        {"dot-dot", root, "../outside/x", CONFLICT_RENAME_FAILED},
    };
    const auto before = TreeSnapshot(root);
    for (const auto& [fn, rename] : std::vector<std::pair<std::string, Rename>>{
             {"ConflictRename", conflict}, {"WhiteSpaceConflictRename", whiteSpace}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fn + ": " + c.name);
            EXPECT_EQ(rename(c.root, c.path), c.expected);
            EXPECT_EQ(TreeSnapshot(root), before);
            EXPECT_TRUE(fs::is_empty(outside));
            // Nothing moved: no record of the move comes, and the person's removal of the item
            // later must not be taken for the daemon's own move.
            EXPECT_FALSE(ownmoves::Expected(c.root, c.path));
        }
    }
}

// A conflict rename is the daemon's own move: its old name going is expected until the detector
// reads the record of it.
TEST_F(ConflictNameTest, ARenameIsRegisteredAsTheDaemonsOwnMove) {
    writeFile(at("report.txt"), "mine");
    writeFile(at("blanks "), "mine");
    ASSERT_EQ(conflict(root, "report.txt"), CONFLICT_RENAME_OK);
    ASSERT_EQ(whiteSpace(root, "blanks "), CONFLICT_RENAME_OK);
    EXPECT_TRUE(ownmoves::Take(root, "report.txt"));
    EXPECT_TRUE(ownmoves::Take(root, "blanks "));
}

TEST_F(ConflictNameTest, LinkedMiddleComponentReachesNothingOutside) {
    writeFile(outside + "/report.txt", "outside");
    writeFile(outside + "/name  ", "outside blanks");
    ASSERT_EQ(symlink(outside.c_str(), at("inner").c_str()), 0);
    const auto outside_before = TreeSnapshot(outside);
    const auto root_before = TreeSnapshot(root);
    for (const bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "walk" : "openat2");
        g_rootedPathHooks.forceWalk = walk;
        EXPECT_EQ(conflict(root, "inner/report.txt"), CONFLICT_RENAME_FAILED);
        EXPECT_EQ(whiteSpace(root, "inner/name  "), CONFLICT_RENAME_FAILED);
        EXPECT_EQ(TreeSnapshot(outside), outside_before);
        EXPECT_EQ(TreeSnapshot(root), root_before);
    }
}

TEST_F(ConflictNameTest, StampIsLocalTimeWithEnglishMonthWhateverTheLocale) {
    // Two hours east of UTC the clock reads 11:30:12. A French locale must not turn "Mar" into
    // "mars"; when no French locale is installed one is built into the test folder.
    setenv("TZ", "XST-2", 1);
    tzset();
    const std::string locpath = dir.file("locales");
    const std::string name = "fr_FR.UTF-8";
    bool french = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    if (!french && pathExists("/usr/share/i18n/locales/fr_FR") &&
        pathExists("/usr/bin/localedef")) {
        fs::create_directory(locpath);
        const std::string cmd =
            "localedef -i fr_FR -f UTF-8 '" + locpath + "/" + name + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            setenv("LOCPATH", locpath.c_str(), 1);
            french = std::setlocale(LC_ALL, name.c_str()) != nullptr;
        }
    }
    std::tm march{};
    march.tm_mon = 2;
    march.tm_mday = 1;
    char month[32] = "";
    ASSERT_GT(std::strftime(month, sizeof(month), "%b", &march), 0u);
    const std::string in_locale = month;

    writeFile(at("report.txt"), "mine");
    const int rc = conflict(root, "report.txt");
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");

    ASSERT_EQ(rc, CONFLICT_RENAME_OK);
    EXPECT_EQ(readText(at("report_pc1_Mar-05-113012-2014_Conflict.txt")), "mine");
    if (!french || in_locale == "Mar")
        GTEST_SKIP() << "the name is right, but no French locale was in force to show it";
}

} // namespace
