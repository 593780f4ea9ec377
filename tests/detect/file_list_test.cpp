// FileList and StringBuffer: the walk order (against a std::sort reference over a large random
// tree), the add rules and name sharing.
#include "detect/file_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Flattens the reverse walk into strings so that a test can compare order and kind in one
// EXPECT_EQ. Entry paths carry no trailing slash, so the one added here marks a folder: a file y
// in a becomes "/a/y", then the folder "/a/".
std::vector<std::string> walk(const FileList& list) {
    std::vector<std::string> out;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        out.push_back(it->path.str() + (it->is_dir() ? "/" : ""));
    }
    return out;
}

// Cuts an absolute path into its components; the path must start with "/", because scanning begins
// at index 1. For "/a/b" the first find stops at 2 and gives "a"; the next finds nothing, so min()
// clamps npos to the size 4 and gives "b", and pos 5 ends the loop. A trailing slash would yield
// an empty last component.
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    size_t pos = 1;
    while (pos <= path.size()) {
        const size_t end = std::min(path.find('/', pos), path.size());
        parts.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

TEST(FileListTest, WalkShowsEachFolderAfterItsContentsInDescendingNameOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> adds; // path, is folder
        std::vector<std::string> expected;              // folders end in "/"
    };
    const Case cases[] = {
        {"files and a folder",
         {{"/b", false}, {"/a/y", false}, {"/a/x", false}, {"/a/c", true}},
         {"/b", "/a/y", "/a/x", "/a/c/", "/a/"}},
        // Names are ordered within a folder, not as full paths: "a b" > "a" although
        // "/a b" < "/a/x" byte-wise.
        {"name order, not path order", {{"/a b", false}, {"/a/x", false}}, {"/a b", "/a/x", "/a/"}},
        {"files and folders interleave by name",
         {{"/m", false}, {"/k/1", false}, {"/z/q", false}, {"/l", true}},
         {"/z/q", "/z/", "/m", "/l/", "/k/1", "/k/"}},
        {"bytes above 0x7f sort after ASCII",
         {{"/\xc3\xa9", false}, {"/z", false}},
         {"/\xc3\xa9", "/z"}},
        {"deep chain", {{"/a/b/c/d", false}}, {"/a/b/c/d", "/a/b/c/", "/a/b/", "/a/"}},
        {"only the root", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new buffer and list for each case, so that folders created by one case cannot show up
        // in the next walk.
        StringBuffer buf;
        FileList list(buf);
        for (const auto& [path, is_dir] : c.adds) {
            const int rc = is_dir ? list.AddDirectory(path.c_str(), 7, "")
                                  : list.AddFile(path.c_str(), 7, 1, "");
            // Success is tested as >= 0 because AddDirectory by path returns how many folders it
            // created: "/a/c" gives 1 when "/a" is already there. AddFile returns 0 on success,
            // and -1 is the refusal for both.
            ASSERT_GE(rc, 0) << path;
        }
        EXPECT_EQ(walk(list), c.expected);
    }
}

TEST(FileListTest, WalkMatchesSortedReferenceOverRandomTree) {
    // The fixed seed makes each run build the same tree, so a failure can be reproduced.
    std::mt19937 rng(20261213);
    // A small alphabet makes shared folders likely; " ", "-" and "." sort before "/", and a
    // high byte checks unsigned comparison.
    const std::string alphabet = "ab -.z\xe4";
    auto randomName = [&]() {
        std::string name;
        // One to three characters from an alphabet of seven allow 7 + 49 + 343 = 399 different
        // names, few enough for random paths to collide often.
        const int len = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < len; ++i) {
            name += alphabet[rng() % alphabet.size()];
        }
        return name;
    };
    StringBuffer buf;
    FileList list(buf);
    std::set<std::vector<std::string>> files;
    std::set<std::vector<std::string>> folders;
    // 25,000 entries still fill several of the name buffer's doubling chunks and give the top
    // folders hundreds of names each; four times as many cost a minute under the sanitizers.
    int added = 0;
    while (added < 25000) {
        const int depth = 1 + static_cast<int>(rng() % 5);
        std::string path;
        for (int i = 0; i < depth; ++i) {
            path += "/" + randomName();
        }
        const bool is_dir = rng() % 4 == 0;
        const int rc =
            is_dir ? list.AddDirectory(path.c_str(), 1, "") : list.AddFile(path.c_str(), 1, 1, "");
        // Skipping the reference update is sound because a clash needs an entry that already
        // exists, and that entry's parents exist too, so a refused path leaves no new folders
        // behind.
        if (rc < 0) {
            continue; // a name clash with an entry of the other kind
        }
        // Counts accepted calls, not distinct entries: adding an existing folder again by path
        // returns 0 and still counts, while the sets below absorb the repeat.
        ++added;
        std::vector<std::string> parts = split(path);
        (is_dir ? folders : files).insert(parts);
        // The list creates missing parents by itself, so the reference needs each proper prefix as
        // a folder: for {a, b, c} these are {a} and {a, b}.
        for (size_t n = 1; n < parts.size(); ++n) {
            folders.insert(std::vector<std::string>(parts.begin(), parts.begin() + n));
        }
    }
    // The suffix chosen further down looks a path up in folders alone, which is only right while
    // no path is in both sets.
    ASSERT_TRUE(std::none_of(files.begin(), files.end(),
                             [&](const auto& f) { return folders.count(f) != 0; }));
    // Pre-order with byte-wise names per folder is the lexicographic order of component
    // vectors; the walk is its exact reverse.
    std::vector<std::vector<std::string>> order(files.begin(), files.end());
    order.insert(order.end(), folders.begin(), folders.end());
    // A shorter vector sorts before its extensions, so {a} precedes {a, b}; reversed, the folder
    // follows its contents. The bytes are compared as unsigned char because plain char may be
    // signed, which would make 0xe4 negative and put it before "a".
    std::sort(order.begin(), order.end(), [](const auto& x, const auto& y) {
        return std::lexicographical_compare(
            x.begin(), x.end(), y.begin(), y.end(), [](const std::string& a, const std::string& b) {
                return std::lexicographical_compare(
                    a.begin(), a.end(), b.begin(), b.end(), [](char p, char q) {
                        return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
                    });
            });
    });
    std::vector<std::string> expected;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        std::string path;
        for (const std::string& part : *it) {
            path += "/" + part;
        }
        expected.push_back(path + (folders.count(*it) != 0 ? "/" : ""));
    }
    ASSERT_GT(expected.size(), 25000u);
    EXPECT_EQ(walk(list), expected);
}

TEST(FileListTest, AddRulesRefuseClashesAndBadArguments) {
    StringBuffer buf;
    FileList list(buf);
    // The set-up fixes the numbers used below: the root is folder 0, and AddDirectory with a
    // parent number returns the new folder's own number, here 1 and 2. That makes 3 the first
    // number not given out.
    ASSERT_EQ(list.AddFile("/x", 1, 1, ""), 0);
    ASSERT_EQ(list.AddDirectory(0, "d", 1, ""), 1);
    ASSERT_EQ(list.AddDirectory(0, "e", 1, ""), 2);

    struct Case {
        const char* name;
        int rc;
    };
    const std::string too_long_name(FileList::kMaxNameBytes + 1, 'n');
    const std::string too_long_path = "/" + std::string(FileList::kMaxPathBytes, 'p');
    // The calls run in order while this array is initialised, all on the same list; the loop below
    // only checks the stored results.
    const Case cases[] = {
        {"file below a file", list.AddFile("x/y", 1, 1, "")},
        {"folder below a file", list.AddDirectory("/x/y", 1, "")},
        {"path ending in /", list.AddFile("/d/", 1, 1, "")},
        {"duplicate file", list.AddFile("/x", 1, 1, "")},
        {"file named like a folder", list.AddFile(0, "d", 1, 1, "")},
        {"folder named like a file", list.AddDirectory(0, "x", 1, "")},
        {"duplicate folder by number", list.AddDirectory(0, "d", 1, "")},
        {"negative folder number", list.AddFile(-1, "n", 1, 1, "")},
        // A number the list never gave out is an error result, not an exception.
        {"folder number out of range", list.AddFile(3, "n", 1, 1, "")},
        {"folder number far out of range", list.AddDirectory(1 << 30, "n", 1, "")},
        {"component too long", list.AddFile(("/" + too_long_name + "/f").c_str(), 1, 1, "")},
        {"path too long", list.AddFile(too_long_path.c_str(), 1, 1, "")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rc, -1) << c.name;
    }
    // Only the three set-up entries may remain, so a refused add must not leave anything behind,
    // not even a parent folder.
    EXPECT_EQ(walk(list), (std::vector<std::string>{"/x", "/e/", "/d/"}));
}

TEST(FileListTest, AddDirectoryByPathCountsCreatedFoldersAndReplacesAttributes) {
    StringBuffer buf;
    FileList list(buf);
    EXPECT_EQ(list.AddDirectory("/a/b/c", FileList::Attribute{5, 99, "h1"}), 3);
    // Repeated slashes count as one, and nothing is created, hence 0. Only the last folder named,
    // /a/b, takes the new attributes; /a keeps its empty ones.
    EXPECT_EQ(list.AddDirectory("//a//b", FileList::Attribute{9, 99, "h2"}), 0);
    // "/" addresses the root itself. Its attributes are readable through Root(), but the walk
    // leaves the root out, so four entries are expected below rather than five.
    EXPECT_EQ(list.AddDirectory("/", FileList::Attribute{11, 0, "root"}), 0);
    EXPECT_EQ(list.Root()->attr.mtime, 11u);
    ASSERT_EQ(list.AddFile(2, "f", 3, 42, "fh"), 0); // folder number 2 is /a/b

    std::vector<FileList::Entry> entries;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        entries.push_back(*it);
    }
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].path, "/a/b/f");
    EXPECT_EQ(entries[0].attr.size, 42u);
    EXPECT_EQ(entries[1].path, "/a/b/c");
    EXPECT_EQ(entries[1].attr.acl_hash, "h1");
    EXPECT_EQ(entries[2].path, "/a/b");
    EXPECT_EQ(entries[2].attr.mtime, 9u);
    EXPECT_EQ(entries[2].attr.acl_hash, "h2");
    EXPECT_EQ(entries[2].attr.size, 0u) << "a folder's size is always 0";
    EXPECT_TRUE(entries[3].is_dir());
    EXPECT_EQ(entries[3].attr.mtime, 0u) << "created on the way: empty attributes";
}

TEST(FileListTest, ListsOnOneBufferStoreANameOnce) {
    StringBuffer buf;
    const size_t before = buf.bytesUsed();
    {
        FileList first(buf);
        FileList second(buf);
        ASSERT_EQ(first.AddFile("/x", 1, 1, ""), 0);
        ASSERT_EQ(second.AddFile("/x", 1, 1, ""), 0);
        ASSERT_EQ(second.AddFile("/d/x", 1, 1, ""), 0);
    }
    // Each name takes two bytes, 3 * 2 = 6, although "x" was added three times and both lists have
    // a root. The count is read after the lists are destroyed, so the names belong to the buffer
    // and outlive them.
    EXPECT_EQ(buf.bytesUsed() - before, 6u) << "\"/\", \"x\" and \"d\", each with its NUL";

    // Names larger than a chunk make new chunks and stay intact.
    std::vector<std::string> names;
    // Lengths grow from 301 to 2252 characters, about 51,000 bytes in total, which forces the
    // buffer to grow several times.
    for (int i = 0; i < 40; ++i) {
        names.push_back(std::string(300 + i * 50, static_cast<char>('a' + i % 26)) +
                        std::to_string(i));
    }
    std::vector<StringBuffer::String> stored;
    for (const std::string& name : names) {
        StringBuffer::String s;
        ASSERT_EQ(buf.insert(name.c_str(), s), 0);
        stored.push_back(s);
    }
    EXPECT_GT(buf.chunksUsed(), 1);
    EXPECT_LE(buf.chunksUsed(), StringBuffer::kMaxChunks);
    // The pointers are read back only after the last insert, so this fails if adding a chunk moves
    // or overwrites names stored earlier.
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(std::string(stored[i].ptr), names[i]);
    }
}

TEST(FileListTest, EmptyListWalkIsEmpty) {
    StringBuffer buf;
    FileList list(buf);
    // The root alone does not count as an entry, so begin and end coincide on a new list.
    EXPECT_TRUE(list.rbegin() == list.rend());
    auto it = list.rend();
    ++it; // stepping past the end stays at the end
    EXPECT_TRUE(it == list.rend());
}

} // namespace
