/*
 * Pins down how BlackList2 loads, edits, copies and writes exclusion rules, and what its path and
 * size tests then return: 0 for allowed, otherwise the code of the rule that matched. File-based
 * tests share a fixture that writes small rule files to a temporary folder. Editing tests take the
 * Filter record with GetFilter, change its sections through static calls and give it back with
 * ReturnFilter before asking the list about paths. A failed Load must keep the earlier rules and a
 * failed Write the earlier file, so those tests look at the old state afterwards.
 */
#include "core/black_list.h"

#include "support/temp_dir.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Copies the first `used` strings in stored order, so a comparison checks content, count and order
// together.
std::vector<std::string> entries(const value_type_string_set& set) {
    std::vector<std::string> out;
    for (size_t i = 0; i < set.used; ++i) {
        out.emplace_back(set.set[i]);
    }
    return out;
}

// Everything a new or emptied instance must allow.
void expectAllowsEverything(const BlackList2& list) {
    // "/a.tmp" and "/Photos/a.jpg" are paths that good.filter excludes, so rules left over from it
    // would show here.
    for (const char* path : {"/a.tmp", "/~x", "/Photos/a.jpg", "/x/Thumbs.db"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(list.TestFilePath(path), 0);
        EXPECT_EQ(list.TestDirectoryPath(path), 0);
    }
    // The largest possible size exceeds any smaller limit, so 0 means that no such limit is in
    // force.
    EXPECT_EQ(list.TestFileSize(UINT64_MAX), 0);
    EXPECT_EQ(list.TestFullPathSize(UINT64_MAX), 0);
}

// gtest builds a new fixture for each test, so a test may overwrite one of the rule files without
// affecting the others.
class BlackListTest : public testing::Test {
protected:
    // Must stay the first member: members are initialised in declaration order, and the paths
    // below are built from it.
    TempDir dir;
    std::string good = dir.file("good.filter");
    std::string other = dir.file("other.filter");
    std::string damaged = dir.file("damaged.filter");
    std::string unknown_key = dir.file("unknown.filter");

    void SetUp() override {
        // One folder rule, one extension rule and one size limit, so a lost or leftover rule of
        // each kind can be told apart.
        writeText(good,
                  "[Version]\nmajor = 1\nminor = 0\n[Common]\nblack_dir_prefix = \"/Photos\"\n"
                  "[File]\nblack_ext = \"tmp\"\nmax_size = 100\n");
        writeText(other, "[Version]\nmajor = 1\nminor = 0\n[File]\nblack_name = \"core\"\n");
        // Rules first, then a syntax error: none of them may come through.
        writeText(damaged, "[Version]\nmajor = 1\nminor = 0\n[File]\nblack_name = \"a.txt\"\n"
                           "max_size = 12x\n");
        // The syntax is in order here; what makes Load fail is a key that version 1.0 does not
        // know.
        writeText(unknown_key, "[Version]\nmajor = 1\nminor = 0\n[File]\nnew_rule = \"x\"\n");
    }
};

TEST_F(BlackListTest, NewInstanceAllowsEverything) {
    BlackList2 list;
    expectAllowsEverything(list);
    EXPECT_EQ(list.GetMajorVersion(), 0);
    EXPECT_EQ(list.GetMinorVersion(), 0);
}

TEST_F(BlackListTest, FailedLoadOfNewInstanceStillAllowsEverything) {
    BlackList2 list;
    // There are no earlier rules to keep, so the list must stay as open as a new one and not end
    // up half filled.
    EXPECT_EQ(list.Load(damaged), -1);
    expectAllowsEverything(list);
}

TEST_F(BlackListTest, LoadAppliesTheFileRules) {
    BlackList2 list;
    ASSERT_EQ(list.Load(good), 0);
    // The file says "tmp" and "/Photos": extensions and folder prefixes match without regard to
    // case, and the folder itself is excluded along with what lies below it.
    EXPECT_EQ(list.TestFilePath("/a/x.TMP"), FILTER_EXT);
    EXPECT_EQ(list.TestDirectoryPath("/photos"), FILTER_DIR_PREFIX);
    // A folder prefix ends at a path separator, so "/Photos" does not cover "/photos2".
    EXPECT_EQ(list.TestFilePath("/photos2/a.jpg"), 0);
    // One byte over max_size = 100.
    EXPECT_EQ(list.TestFileSize(101), FILTER_FILE_SIZE);
    EXPECT_EQ(list.GetMajorVersion(), 1);
}

TEST_F(BlackListTest, FailedLoadKeepsTheRulesLoadedBefore) {
    const struct {
        const char* name;
        std::string path;
    } failures[] = {
        {"syntax error", damaged},
        {"missing file", dir.file("missing.filter")},
        {"unknown key in a 1.0 file", unknown_key},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        // A new list for each failure, so one case can't hide damage done by the one before.
        BlackList2 list;
        ASSERT_EQ(list.Load(good), 0);
        EXPECT_EQ(list.Load(f.path), -1);
        EXPECT_EQ(list.TestFilePath("/a/x.tmp"), FILTER_EXT);
        EXPECT_EQ(list.TestFilePath("/photos/a.jpg"), FILTER_DIR_PREFIX);
        // "a.txt" is the name rule that stands before the syntax error in the damaged file. It
        // would match if Load changed the live rules while still parsing.
        EXPECT_EQ(list.TestFilePath("/a/a.txt"), 0); // nothing of the damaged file came in
        EXPECT_EQ(list.TestFileSize(101), FILTER_FILE_SIZE);
    }
}

TEST_F(BlackListTest, SuccessfulLoadReplacesRatherThanMerges) {
    BlackList2 list;
    ASSERT_EQ(list.Load(good), 0);
    ASSERT_EQ(list.Load(other), 0);
    EXPECT_EQ(list.TestFilePath("/a/core"), FILTER_NAME);
    EXPECT_EQ(list.TestFilePath("/a/x.tmp"), 0);
    // The second file sets no max_size. The limit of 100 must go back to "no limit" and not
    // survive as a leftover.
    EXPECT_EQ(list.TestFileSize(101), 0);
}

TEST_F(BlackListTest, ClearAndDestroyEmptyTheRulesAndLoadWorksAfterwards) {
    BlackList2 list;
    ASSERT_EQ(list.Load(good), 0);
    // Clear and Destroy are held to the same contract: the rules are gone, the object stays
    // usable, and a later Load fills it again.
    list.Clear();
    expectAllowsEverything(list);
    ASSERT_EQ(list.Load(good), 0);
    list.Destroy();
    expectAllowsEverything(list);
    ASSERT_EQ(list.Load(good), 0);
    EXPECT_EQ(list.TestFilePath("/x.tmp"), FILTER_EXT);
}

TEST_F(BlackListTest, EditedRulesWriteAndLoadBack) {
    BlackList2 list;
    // The record stays under the instance's lock until ReturnFilter, so the edits come first and
    // Write is called after it has been given back.
    Filter* f = list.GetFilter();
    EXPECT_EQ(BlackList2::InsertFilter(&f->Version, 1, 0), 0);
    // The entry is 6 + 4000 = 4006 bytes long, which must survive both the writer and the line
    // reader. The failed-write test below uses 4097 bytes, which is too much.
    EXPECT_EQ(BlackList2::InsertFilter(&f->Common, FILTER_PATH_PREFIX_SELECTIVE_SYNC,
                                       ustring("/Work/" + std::string(4000, 'w'))),
              0);
    EXPECT_EQ(BlackList2::InsertFilter(&f->File, FILTER_EXT_SELECTIVE_SYNC, ustring("iso")), 0);
    EXPECT_EQ(BlackList2::InsertFilter(&f->File, FILTER_FILE_SIZE_SELECTIVE_SYNC, uint64_t{50}), 0);
    list.ReturnFilter();
    const std::string path = dir.file("session.filter");
    ASSERT_EQ(list.Write(path), 0);

    // A second instance proves that the rules come from the file and not from memory.
    BlackList2 back;
    ASSERT_EQ(back.Load(path), 0);
    EXPECT_EQ(back.GetMajorVersion(), 1);
    EXPECT_EQ(back.TestFilePath(ustring("/Work/" + std::string(4000, 'w') + "/a")),
              FILTER_PATH_PREFIX_SELECTIVE_SYNC);
    EXPECT_EQ(back.TestFilePath("/a.ISO"), FILTER_EXT_SELECTIVE_SYNC);
    // 80 is over the limit of 50 set above, and the code returned is the selective-sync one, not
    // FILTER_FILE_SIZE.
    EXPECT_EQ(back.TestFileSize(80), FILTER_FILE_SIZE_SELECTIVE_SYNC);
}

TEST_F(BlackListTest, FailedWriteKeepsTheOldFile) {
    BlackList2 list;
    ASSERT_EQ(list.Load(good), 0);
    Filter* f = list.GetFilter();
    // Inserting a 4097-byte entry succeeds; it is Write that refuses it. A caller therefore can't
    // take a successful insert as proof that the rules can be saved.
    ASSERT_EQ(BlackList2::InsertFilter(&f->Common, FILTER_DIR_PREFIX,
                                       ustring("/" + std::string(4096, 'x'))),
              0);
    list.ReturnFilter();
    // Writes over the file the rules came from, so a writer that truncated its target before
    // checking the entries would lose good.filter.
    EXPECT_EQ(list.Write(good), -1);
    BlackList2 back;
    ASSERT_EQ(back.Load(good), 0);
    EXPECT_EQ(back.TestFilePath("/x.tmp"), FILTER_EXT);
}

TEST(BlackListEditTest, AddingIgnoresCaseButRemovingDoesNot) {
    BlackList2 list;
    Filter* f = list.GetFilter();
    EXPECT_EQ(BlackList2::InsertFilter(&f->File, FILTER_NAME, ustring("Thumbs.db")), 0);
    // A duplicate is no error: the call returns 0, the set stays as it was and the first spelling
    // is kept.
    EXPECT_EQ(BlackList2::InsertFilter(&f->File, FILTER_NAME, ustring("THUMBS.DB")), 0);
    EXPECT_EQ(entries(f->File.black_name), (std::vector<std::string>{"Thumbs.db"}));
    // Removal is only defined for some rules; File names are not among them.
    EXPECT_EQ(BlackList2::RemoveFilter(&f->File, FILTER_NAME, ustring("Thumbs.db")), -1);

    EXPECT_EQ(BlackList2::InsertFilter(&f->Common, FILTER_PREFIX, ustring("Thumbs.db")), 0);
    // Returns 0 although nothing matched, so the result doesn't tell whether an entry was removed.
    // The set has to be looked at, as the next line does.
    EXPECT_EQ(BlackList2::RemoveFilter(&f->Common, FILTER_PREFIX, ustring("thumbs.db")), 0);
    EXPECT_EQ(entries(f->Common.black_prefix), (std::vector<std::string>{"Thumbs.db"}));
    EXPECT_EQ(BlackList2::RemoveFilter(&f->Common, FILTER_PREFIX, ustring("Thumbs.db")), 0);
    EXPECT_EQ(f->Common.black_prefix.used, 0u);
    list.ReturnFilter();
}

TEST(BlackListEditTest, RuleThatStartsWithAnExistingOneIsAddedAndAppliesOnItsOwn) {
    // "Photos2" begins with "Photos": a duplicate check that compares only the shorter text's
    // length would drop it (or, in the other order, drop "Photos").
    struct Case {
        const char* name;
        // Serves both as the rule kind to insert and as the code that the path test must return.
        int key;
        bool common; // Common section, else File
        const char* shorter;
        const char* longer;
        const char* onlyShorter; // a path only the shorter rule excludes
        const char* onlyLonger;  // a path only the longer rule excludes
    };
    const Case cases[] = {
        {"folder prefix", FILTER_DIR_PREFIX, true, "/Photos", "/Photos2", "/Photos/a.jpg",
         "/Photos2/a.jpg"},
        {"name", FILTER_NAME, true, "Photos", "Photos2", "/a/Photos", "/a/Photos2"},
        {"extension", FILTER_EXT, false, "jp", "jpg", "/a/x.jp", "/a/x.jpg"},
    };
    for (const Case& c : cases) {
        // Both orders matter, because a faulty comparison by the shorter length may drop the new
        // entry in one order and not in the other.
        for (const bool shorterFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) +
                         (shorterFirst ? ", shorter first" : ", longer first"));
            BlackList2 list;
            Filter* f = list.GetFilter();
            // The section pointer picks the InsertFilter overload, so the section is chosen by
            // branching here and not by passing a value.
            auto insert = [&](const char* text) {
                return c.common ? BlackList2::InsertFilter(&f->Common, c.key, ustring(text))
                                : BlackList2::InsertFilter(&f->File, c.key, ustring(text));
            };
            EXPECT_EQ(insert(shorterFirst ? c.shorter : c.longer), 0);
            EXPECT_EQ(insert(shorterFirst ? c.longer : c.shorter), 0);
            // A reference into the record, so `used` is read afresh after later inserts. It must
            // not be used once ReturnFilter has been called.
            const value_type_string_set& set = c.key == FILTER_DIR_PREFIX
                                                   ? f->Common.black_dir_prefix
                                               : c.key == FILTER_NAME ? f->Common.black_name
                                                                      : f->File.black_ext;
            EXPECT_EQ(set.used, 2u);
            // Adding either again still changes nothing.
            EXPECT_EQ(insert(c.longer), 0);
            EXPECT_EQ(insert(c.shorter), 0);
            EXPECT_EQ(set.used, 2u);
            // Give the record back before testing paths, since the testers use the same instance.
            list.ReturnFilter();
            // With both rules present, the code alone can't tell which one matched; that is why a
            // folder pair is tested again below with one rule removed.
            EXPECT_EQ(list.TestFilePath(c.onlyShorter), c.key);
            EXPECT_EQ(list.TestFilePath(c.onlyLonger), c.key);
        }
    }
    // Each stands alone: without the shorter rule the longer one still applies, and the other
    // way round.
    BlackList2 list;
    Filter* f = list.GetFilter();
    ASSERT_EQ(BlackList2::InsertFilter(&f->Common, FILTER_DIR_PREFIX, ustring("/Photos")), 0);
    ASSERT_EQ(BlackList2::InsertFilter(&f->Common, FILTER_DIR_PREFIX, ustring("/Photos2")), 0);
    // The removal must compare whole entries: matching by prefix would take "/Photos2" away as
    // well.
    ASSERT_EQ(BlackList2::RemoveFilter(&f->Common, FILTER_DIR_PREFIX, ustring("/Photos")), 0);
    EXPECT_EQ(entries(f->Common.black_dir_prefix), (std::vector<std::string>{"/Photos2"}));
    list.ReturnFilter();
    EXPECT_EQ(list.TestFilePath("/Photos/a.jpg"), 0);
    EXPECT_EQ(list.TestFilePath("/Photos2/a.jpg"), FILTER_DIR_PREFIX);
}

TEST(BlackListEditTest, EachSectionTakesOnlyItsOwnRules) {
    BlackList2 list;
    Filter* f = list.GetFilter();
    const ustring t("x");
    // The calls run in written order while this array is being built; the loop below merely
    // compares the stored results. Accepted limits get the distinct values 9, 8 and 7, and refused
    // ones get 1, so a number landing in the wrong field is caught by the checks after the loop.
    const struct {
        const char* name;
        int rc;
        int expected;
    } cases[] = {
        // Common
        {"Common ext", BlackList2::InsertFilter(&f->Common, FILTER_EXT, t), -1},
        {"Common char", BlackList2::InsertFilter(&f->Common, FILTER_CHAR, t), 0},
        {"Common prefix", BlackList2::InsertFilter(&f->Common, FILTER_PREFIX, t), 0},
        {"Common name", BlackList2::InsertFilter(&f->Common, FILTER_NAME, t), 0},
        {"Common dir prefix", BlackList2::InsertFilter(&f->Common, FILTER_DIR_PREFIX, t), 0},
        {"Common selective prefix",
         BlackList2::InsertFilter(&f->Common, FILTER_PATH_PREFIX_SELECTIVE_SYNC, t), 0},
        {"Common length", BlackList2::InsertFilter(&f->Common, FILTER_LENGTH, uint64_t{9}), 0},
        {"Common path size", BlackList2::InsertFilter(&f->Common, FILTER_PATH_SIZE, uint64_t{8}),
         0},
        {"Common file size", BlackList2::InsertFilter(&f->Common, FILTER_FILE_SIZE, uint64_t{1}),
         -1},
        {"Common remove name", BlackList2::RemoveFilter(&f->Common, FILTER_NAME, t), -1},
        // File
        {"File char", BlackList2::InsertFilter(&f->File, FILTER_CHAR, t), -1},
        {"File ext", BlackList2::InsertFilter(&f->File, FILTER_EXT, t), 0},
        {"File selective ext", BlackList2::InsertFilter(&f->File, FILTER_EXT_SELECTIVE_SYNC, t), 0},
        {"File selective name", BlackList2::InsertFilter(&f->File, FILTER_NAME_SELECTIVE_SYNC, t),
         0},
        {"File prefix", BlackList2::InsertFilter(&f->File, FILTER_PREFIX, t), 0},
        {"File length", BlackList2::InsertFilter(&f->File, FILTER_LENGTH, uint64_t{1}), -1},
        {"File size", BlackList2::InsertFilter(&f->File, FILTER_FILE_SIZE, uint64_t{7}), 0},
        {"File remove ext", BlackList2::RemoveFilter(&f->File, FILTER_EXT, t), -1},
        // Directory
        {"Directory name", BlackList2::InsertFilter(&f->Directory, FILTER_NAME, t), 0},
        {"Directory prefix", BlackList2::InsertFilter(&f->Directory, FILTER_PREFIX, t), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rc, c.expected);
    }
    EXPECT_STREQ(f->Common.black_char.str, "x");
    EXPECT_EQ(f->Common.max_length, 9u);
    EXPECT_EQ(f->Common.max_path, 8u);
    EXPECT_EQ(f->File.max_size, 7u);
    // A refused insert must also leave its field alone: FILTER_CHAR was refused for File and
    // FILTER_PREFIX for Directory, so both are still empty.
    EXPECT_EQ(f->File.black_char.str, nullptr);
    EXPECT_EQ(f->Directory.black_prefix.used, 0u);
    list.ReturnFilter();
}

TEST(BlackListEditTest, StringSetValueExistIgnoresCaseAndHandlesEmptySets) {
    // The braces zero the struct, which gives an empty set that lookup and insert must both
    // accept.
    value_type_string_set set{};
    EXPECT_FALSE(BlackList2::StringSetValueExist(&set, "a"));
    ASSERT_EQ(vt_string_set_insert(&set, "Desktop.ini"), 0);
    EXPECT_TRUE(BlackList2::StringSetValueExist(&set, "DESKTOP.INI"));
    // One character short of the stored name. Lengths must agree too, or a prefix would count as
    // present.
    EXPECT_FALSE(BlackList2::StringSetValueExist(&set, "Desktop.in"));
    vt_string_set_destroy(&set);
}

TEST_F(BlackListTest, CopiesAreDeepAndIndependent) {
    BlackList2 original;
    ASSERT_EQ(original.Load(good), 0);
    BlackList2 copy(original);
    BlackList2 assigned;
    assigned = original;
    // Emptying the source exposes shared storage: a shallow copy would lose its rules here or
    // point to freed memory.
    original.Clear();
    EXPECT_EQ(copy.TestFilePath("/x.tmp"), FILTER_EXT);
    EXPECT_EQ(assigned.TestFilePath("/x.tmp"), FILTER_EXT);
    expectAllowsEverything(original);

    // Aliasing through a reference avoids the warning some compilers give for a plain x = x.
    BlackList2& same = assigned;
    assigned = same; // self-assignment changes nothing (and does not deadlock)
    EXPECT_EQ(assigned.TestFilePath("/x.tmp"), FILTER_EXT);
}

} // namespace
