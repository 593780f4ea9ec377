// The white and force-hash-check lists read from real rule files and tested on names.
#include "detect/extension_lists.h"

#include "support/temp_dir.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Both arguments are pasted in unquoted, so callers supply the quotes around each extension. The
// extra text lands after the white_ext line: "extra = 1" becomes one more key of [File], while
// "[Other]" opens a new section.
std::string whiteFile(const std::string& version, const std::string& entries,
                      const std::string& extra = "") {
    return "[Version]\n" + version + "\n[File]\nwhite_ext = " + entries + "\n" + extra;
}

TEST(ExtensionListsTest, ExtensionTestsOnNames) {
    TempDir dir;
    const std::string file = dir.file("whitelist.filter");
    writeText(file, whiteFile("major = 1\nminor = 0", "\"jpg\", \"png\""));
    WhiteListCpp white;
    ASSERT_EQ(white.Load(file), 0);
    // Test answers 0 for a listed name and -1 otherwise. Case is ignored, and only the text after
    // the last dot counts, so "archive.tar.gz" is judged as "gz".
    const struct {
        const char* name;
        int white;
    } cases[] = {
        {"photo.JPG", 0}, {"a.png", 0}, {"archive.tar.gz", -1},
        {".png", -1},     {"png", -1},  {"x.jpg.txt", -1},
        {"", -1},         {"a.", -1},   {"..png", 0}, // the last dot is not the first character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(white.Test(c.name), c.white) << c.name;
    }

    // The star entry accepts even a name without an extension, but an empty name is still refused.
    writeText(file, whiteFile("major = 1\nminor = 0", "\"*\""));
    ASSERT_EQ(white.Load(file), 0);
    EXPECT_EQ(white.Test("noext"), 0);
    EXPECT_EQ(white.Test(""), -1);

    const std::string force = dir.file("force-hash-check-list.filter");
    writeText(force, "[Version]\nmajor = 1\nminor = 0\n[File]\nforce_hash_ext = \"DOC\"\n");
    ForceHashCheckListCpp hash;
    // The answers differ from the white list's: 1 means forced, 0 not forced and -1 an empty name.
    EXPECT_EQ(hash.Test("a.doc"), 0) << "empty list forces nothing";
    EXPECT_EQ(hash.Test(""), -1);
    ASSERT_EQ(hash.Load(force), 0);
    EXPECT_EQ(hash.Test("a.doc"), 1);
    EXPECT_EQ(hash.Test("a.docx"), 0);
}

TEST(ExtensionListsTest, ReadAcceptsOnlyKnownKeysOrALaterMinorRevision) {
    TempDir dir;
    const std::string file = dir.file("whitelist.filter");
    WhiteListCpp white;
    // An unknown key passes only in 1.1; the same key in 1.0 or 2.1 fails the whole read.
    const struct {
        const char* name;
        std::string text;
        int rc;
    } cases[] = {
        {"plain 1.0", whiteFile("major = 1\nminor = 0", "\"jpg\""), 0},
        {"unknown key in 1.0", whiteFile("major = 1\nminor = 0", "\"jpg\"", "extra = 1\n"), -1},
        {"unknown key in 1.1", whiteFile("major = 1\nminor = 1", "\"jpg\"", "extra = 1\n"), 0},
        {"unknown key in 2.1", whiteFile("major = 2\nminor = 1", "\"jpg\"", "extra = 1\n"), -1},
        {"unknown section", whiteFile("major = 1\nminor = 0", "\"jpg\"", "[Other]\n"), -1},
        {"syntax error", "[Version\n", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading a missing file first empties the list, so "jpg" from an earlier case cannot
        // satisfy the check below.
        ASSERT_EQ(white.Load(dir.file("missing")), -1);
        writeText(file, c.text);
        EXPECT_EQ(white.Load(file), c.rc);
        // A failed read leaves the list empty: nothing listed.
        EXPECT_EQ(white.Test("a.jpg"), c.rc == 0 ? 0 : -1);
    }
    // A failure after a success empties what the success loaded.
    writeText(file, whiteFile("major = 1\nminor = 0", "\"jpg\""));
    ASSERT_EQ(white.Load(file), 0);
    ASSERT_EQ(white.Load(dir.file("missing")), -1);
    EXPECT_EQ(white.Test("a.jpg"), -1);
}

} // namespace
