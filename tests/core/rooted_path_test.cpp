// Rooted paths on real folders: every operation, with links planted in each component and
// swapped in between two steps of a walk, both through openat2 and through the forced walk.
#include "core/rooted_path.h"
#include "core/rooted_listing.h"

#include "core/file_op.h"

#include "support/file_checks.h"
#include "support/temp_dir.h"
#include "support/test_text.h"
#include "support/tree_snapshot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::TreeSnapshot;

// Closes a descriptor the operation under test returned, passing on its result.
int closed(int fd) {
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    return fd;
}

// Each test runs twice: resolved by openat2, and by the component walk.
class RootedPathTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        g_rootedPathHooks = RootedPathHooks{};
        g_rootedPathHooks.forceWalk = GetParam();
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    }
    void TearDown() override {
        g_rootedPathHooks = RootedPathHooks{};
        UnpinAllRoots();
    }

    TempDir tmp;
    std::string root = tmp.file("in");
    std::string outside = tmp.file("out");
};

INSTANTIATE_TEST_SUITE_P(Resolution, RootedPathTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Walk" : "Openat2"; });

// ---------------------------------------------------------------------------------------------
// Main paths

TEST_P(RootedPathTest, OpenCreatesAndReadsBelowTheRoot) {
    ASSERT_EQ(mkdir((root + "/a").c_str(), 0755), 0);
    // Session event paths start with "/"; "." and repeated slashes mean nothing.
    const int fd = RootedOpen(root, "/a/./new//", O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << strerror(-fd);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    // The descriptor blocks as asked (O_NONBLOCK was only for the open).
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
    EXPECT_EQ(readText(root + "/a/new"), "abc");
    struct stat st;
    ASSERT_EQ(lstat((root + "/a/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const int rd = RootedOpen(root, "a/new", O_RDONLY);
    ASSERT_GE(rd, 0);
    char buf[8] = {};
    EXPECT_EQ(read(rd, buf, sizeof(buf)), 3);
    ::close(rd);
    EXPECT_EQ(RootedOpen(root, "a/new", O_WRONLY | O_CREAT | O_EXCL), -EEXIST);
    EXPECT_EQ(RootedOpen(root, "a/missing", O_RDONLY), -ENOENT);
    EXPECT_EQ(RootedOpen(root, "missing/x", O_RDONLY), -ENOENT);
    EXPECT_EQ(RootedOpen(root, "a/new/x", O_RDONLY), -ENOTDIR);
    // A folder opens only when the caller asks for one.
    EXPECT_EQ(closed(RootedOpen(root, "a", O_RDONLY | O_DIRECTORY)), 0);
    EXPECT_EQ(RootedOpen(root, "a", O_RDONLY), -EISDIR);
    // A link asked for as a folder is reported as a link, not as "not a folder".
    ASSERT_EQ(symlink((root + "/a").c_str(), (root + "/alink").c_str()), 0);
    EXPECT_EQ(RootedOpen(root, "alink", O_RDONLY | O_DIRECTORY), -ELOOP);
    EXPECT_EQ(RootedOpen(root, "alink", O_RDONLY), -ELOOP);
}

TEST_P(RootedPathTest, SpecialFilesAreRefusedWithoutBlocking) {
    // A pipe nobody writes to would hold a plain open(O_RDONLY) for ever; one nobody reads
    // would fail with ENXIO or, once read, swallow the bytes.
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
    EXPECT_EQ(RootedOpen(root, "fifo", O_RDONLY), -ENXIO);
    EXPECT_EQ(RootedOpen(root, "fifo", O_WRONLY), -ENXIO);
    const int reader = open((root + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(RootedOpen(root, "fifo", O_WRONLY | O_CREAT | O_TRUNC), -ENXIO);
    ::close(reader);
}

TEST_P(RootedPathTest, BadRelativePathsAreRefused) {
    writeFile(outside + "/victim", "outside");
    writeFile(root + "/file", "inside");
    struct Case {
        const char* name;
        std::string rel;
        int rc;
    };
    const Case cases[] = {
        {"up and out", "../out/victim", -EXDEV},
        {"up and back in", "a/../file", -EXDEV},
        {"root itself", "/", -EINVAL},
        {"empty", "", -EINVAL},
        {"NUL inside", std::string("file\0x", 6), -EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RootedOpen(root, c.rel, O_RDWR), c.rc);
        EXPECT_EQ(RootedRemove(root, c.rel), c.rc);
        EXPECT_EQ(RootedMakeFolder(root, c.rel, 0700, true), c.rc);
        EXPECT_EQ(RootedRename(root, "file", c.rel, true), c.rc);
    }
    EXPECT_EQ(readText(outside + "/victim"), "outside");
    EXPECT_EQ(readText(root + "/file"), "inside");
    EXPECT_EQ(RootedOpen(tmp.file("missing"), "file", O_RDONLY), -ENOENT);
    EXPECT_EQ(RootedOpen("", "file", O_RDONLY), -EINVAL);
}

TEST_P(RootedPathTest, MakeFolderResults) {
    writeFile(root + "/file", "f");
    ASSERT_EQ(mkdir((root + "/dir").c_str(), 0755), 0);
    struct Case {
        const char* name;
        const char* rel;
        bool parents;
        int rc;
    };
    const Case cases[] = {
        {"new", "new", false, 0},
        {"existing folder", "dir", false, 0},
        {"existing folder, with parents", "dir", true, 0},
        {"existing file", "file", false, -EEXIST},
        {"existing file, with parents", "file", true, -EEXIST},
        {"missing parent", "p/q", false, -ENOENT},
        {"missing parents made", "p/q/r", true, 0},
        {"through a file", "file/x", true, -ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RootedMakeFolder(root, c.rel, 0700, c.parents), c.rc);
        if (c.rc == 0) {
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(root + "/" + c.rel)));
        }
    }
    EXPECT_EQ(readText(root + "/file"), "f");
}

TEST_P(RootedPathTest, RemoveTakesTreesAndLinksButNothingTheyPointTo) {
    writeFile(outside + "/keep", "keep");
    ASSERT_EQ(RootedMakeFolder(root, "tree/sub", 0755, true), 0);
    writeFile(root + "/tree/sub/file", "f");
    ASSERT_EQ(symlink(outside.c_str(), (root + "/tree/sub/to-out").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep").c_str(), (root + "/link").c_str()), 0);

    EXPECT_EQ(RootedRemove(root, "tree"), 0);
    EXPECT_FALSE(pathExists(root + "/tree"));
    EXPECT_EQ(RootedRemove(root, "link"), 0);
    EXPECT_FALSE(pathExists(root + "/link"));
    EXPECT_EQ(readText(outside + "/keep"), "keep");
    // Missing paths are already removed.
    EXPECT_EQ(RootedRemove(root, "tree"), 0);
    EXPECT_EQ(RootedRemove(root, "no/such/thing"), 0);
}

TEST_P(RootedPathTest, RenameReplacesOnlyWhenAsked) {
    writeFile(root + "/a", "A");
    writeFile(root + "/b", "B");
    ASSERT_EQ(mkdir((root + "/d").c_str(), 0755), 0);
    EXPECT_EQ(RootedRename(root, "a", "b", false), -EEXIST);
    EXPECT_EQ(readText(root + "/a"), "A");
    EXPECT_EQ(readText(root + "/b"), "B");
    EXPECT_EQ(RootedRename(root, "a", "d/a", false), 0);
    EXPECT_EQ(readText(root + "/d/a"), "A");
    EXPECT_EQ(RootedRename(root, "d/a", "b", true), 0);
    EXPECT_EQ(readText(root + "/b"), "A");
    EXPECT_FALSE(pathExists(root + "/d/a"));
    EXPECT_EQ(RootedRename(root, "missing", "c", false), -ENOENT);
}

TEST_P(RootedPathTest, StatDescribesLinksAndNeverFollowsThemOnTheWay) {
    ASSERT_EQ(mkdir((root + "/d").c_str(), 0755), 0);
    writeFile(root + "/d/f", "12345");
    ASSERT_EQ(symlink(outside.c_str(), (root + "/out").c_str()), 0);
    writeFile(outside + "/f", "outside");
    struct stat st {};
    ASSERT_EQ(RootedStat(root, "/d/f", st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 5);
    ASSERT_EQ(RootedStat(root, "/", st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(RootedStat(root, "out", st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)); // the link itself, not the folder it names
    EXPECT_EQ(RootedStat(root, "out/f", st), -ELOOP);
    EXPECT_EQ(RootedStat(root, "/d/../d/f", st), -EXDEV);
    EXPECT_EQ(RootedStat(root, "/d/missing", st), -ENOENT);
}

// What the sync actions read: a file on the way means nothing is there (a folder replaced by a
// file), while a link on the way stays an error, never "missing".
TEST_P(RootedPathTest, FileInfoTakesAFileOnTheWayForMissingButNotALink) {
    writeFile(root + "/f", "12345");
    ASSERT_EQ(symlink(outside.c_str(), (root + "/out").c_str()), 0);
    writeFile(outside + "/x", "outside");
    struct Case {
        const char* rel;
        int rc;
        bool exists;
    };
    const Case cases[] = {
        {"/f", 0, true}, {"/f/inner", 0, false}, {"/f/a/b", 0, false},
        {"/missing/x", 0, false}, {"/out/x", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        FILE_INFO info;
        ASSERT_EQ(GetRootedFileInfo(root, c.rel, info), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(info.isExist, c.exists);
            EXPECT_EQ(info.path, ustring(root + c.rel));
        }
    }
}

TEST_P(RootedPathTest, TemporaryFilesArePrivateDistinctAndBelowTheFolder) {
    ASSERT_EQ(mkdir((root + "/wd").c_str(), 0755), 0);
    std::set<std::string> seen;
    for (int i = 0; i < 10; ++i) {
        ustring rel;
        const int fd = RootedMakeTemp(root, "/wd", rel);
        ASSERT_GE(fd, 0) << strerror(-fd);
        ::close(fd);
        EXPECT_EQ(rel.str().rfind("wd/", 0), 0u) << rel;
        struct stat st;
        ASSERT_EQ(lstat((root + "/" + rel.str()).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        seen.insert(rel.str());
    }
    EXPECT_EQ(seen.size(), 10u);
    ustring rel;
    EXPECT_EQ(RootedMakeTemp(root, "missing", rel), -ENOENT);
}

// ---------------------------------------------------------------------------------------------
// Links planted in each component

// Every operation, on the path a/b/c/target below the root.
struct Op {
    const char* name;
    std::function<int(const std::string& root)> run;
    int rcWhenLastIsLink; // with a link in a middle component every operation gives -ELOOP
};

const std::vector<Op>& operations() {
    static const std::vector<Op> ops = {
        {"open to write",
         [](const std::string& r) {
             return closed(RootedOpen(r, "a/b/c/target", O_WRONLY | O_CREAT | O_TRUNC));
         },
         -ELOOP},
        {"open to read",
         [](const std::string& r) { return closed(RootedOpen(r, "a/b/c/target", O_RDONLY)); },
         -ELOOP},
        {"open to append",
         [](const std::string& r) {
             return closed(RootedOpen(r, "a/b/c/target", O_WRONLY | O_APPEND));
         },
         -ELOOP},
        // O_EXCL never opens what is there, link or not.
        {"create",
         [](const std::string& r) {
             return closed(RootedOpen(r, "a/b/c/target", O_WRONLY | O_CREAT | O_EXCL));
         },
         -EEXIST},
        {"make folder",
         [](const std::string& r) { return RootedMakeFolder(r, "a/b/c/target", 0700, false); },
         -ELOOP},
        {"make folder with parents",
         [](const std::string& r) { return RootedMakeFolder(r, "a/b/c/target/new", 0700, true); },
         -ELOOP},
        // A link as the last name does not matter to a new name beside it.
        {"make temp",
         [](const std::string& r) {
             ustring rel;
             return closed(RootedMakeTemp(r, "a/b/c", rel));
         },
         0},
        // The link itself goes; what it points to stays (checked by the snapshot).
        {"remove", [](const std::string& r) { return RootedRemove(r, "a/b/c/target"); }, 0},
        {"rename onto",
         [](const std::string& r) { return RootedRename(r, "fresh", "a/b/c/target", false); },
         -EEXIST},
        // Moving the link moves the link itself.
        {"rename from",
         [](const std::string& r) { return RootedRename(r, "a/b/c/target", "moved", false); }, 0},
    };
    return ops;
}

TEST_P(RootedPathTest, LinkInAnyComponentNeverReachesOutside) {
    const std::vector<std::string> names = {"a", "b", "c", "target"};
    for (size_t k = 0; k < names.size(); ++k) {
        for (const bool linkInside : {false, true}) {
            for (const Op& op : operations()) {
                SCOPED_TRACE(std::string(op.name) + ", link at component " + std::to_string(k) +
                             (linkInside ? " to a place inside the root" : " to outside"));
                TempDir case_dir;
                const std::string in = case_dir.file("in");
                const std::string out = case_dir.file("out");
                // The same tree inside and outside; "target" is a file, or a folder for the
                // operations that need one there.
                for (const std::string& top : {in, out, in + "/elsewhere"}) {
                    ASSERT_NO_THROW(fs::create_directories(top + "/a/b/c"));
                    writeFile(top + "/a/b/c/target", "original in " + top);
                }
                writeFile(in + "/fresh", "fresh");
                std::string prefix;
                for (size_t i = 0; i <= k; ++i)
                    prefix += "/" + names[i];
                const std::string linkTarget = (linkInside ? in + "/elsewhere" : out) + prefix;
                fs::remove_all(in + prefix);
                ASSERT_EQ(symlink(linkTarget.c_str(), (in + prefix).c_str()), 0);
                const auto outBefore = TreeSnapshot(out);
                const auto elsewhereBefore = TreeSnapshot(in + "/elsewhere");

                const int expected = k + 1 == names.size() ? op.rcWhenLastIsLink : -ELOOP;
                EXPECT_EQ(op.run(in), expected);
                EXPECT_EQ(TreeSnapshot(out), outBefore);
                EXPECT_EQ(TreeSnapshot(in + "/elsewhere"), elsewhereBefore);
                if (expected != 0) {
                    EXPECT_TRUE(isLink(in + prefix));
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// A link swapped in between two steps

// The hook's work for the current test: at the first step that has resolved `when` (or more
// below it), replace the
// folder root/`swap` by a link to `to`.
struct Swap {
    std::string root;
    std::string when;
    std::string swap;
    std::string to;
    std::vector<std::string> steps;
    bool done = false;
};
Swap g_swap;

void swapHook(const char* done) {
    g_swap.steps.push_back(done);
    if (g_swap.done || std::string(done).rfind(g_swap.when, 0) != 0)
        return;
    g_swap.done = true;
    const std::string path = g_swap.root + "/" + g_swap.swap;
    ASSERT_EQ(rename(path.c_str(), (path + ".moved").c_str()), 0);
    ASSERT_EQ(symlink(g_swap.to.c_str(), path.c_str()), 0);
}

TEST_P(RootedPathTest, LinkSwappedInBetweenStepsIsRefused) {
    // After "a" was resolved, "a/b" becomes a link to the outside. The walk meets it at its
    // next step; through openat2 there are no separate steps, so the swap lands after the
    // folder of the last name was resolved and must not matter.
    for (const Op& op : operations()) {
        SCOPED_TRACE(op.name);
        TempDir case_dir;
        const std::string in = case_dir.file("in");
        const std::string out = case_dir.file("out");
        for (const std::string& top : {in, out}) {
            ASSERT_NO_THROW(fs::create_directories(top + "/a/b/c"));
            writeFile(top + "/a/b/c/target", "original in " + top);
        }
        writeFile(in + "/fresh", "fresh");
        const auto outBefore = TreeSnapshot(out);

        g_swap = Swap{in, GetParam() ? "a" : "a/b/c", "a/b", out + "/a/b", {}, false};
        g_rootedPathHooks.afterStep = swapHook;
        const int rc = op.run(in);
        g_rootedPathHooks.afterStep = nullptr;
        ASSERT_TRUE(g_swap.done) << "the hook never saw the step; steps seen: "
                                 << testing::PrintToString(g_swap.steps);
        EXPECT_EQ(TreeSnapshot(out), outBefore);
        if (GetParam()) {
            EXPECT_EQ(rc, -ELOOP);
        } else {
            // The folder a/b/c was open before the swap: the operation happened in it, now at
            // a/b.moved/c, still below the root.
            EXPECT_TRUE(pathExists(in + "/a/b.moved/c"));
        }
    }
}

// A folder made and at once replaced by a link (or moved away) by someone else is made all the
// same: nothing is done through the link, and the caller is not told of a failure to make it.
TEST_P(RootedPathTest, AFolderReplacedRightAfterItIsMadeCountsAsMade) {
    TempDir case_dir;
    const std::string in = case_dir.file("in");
    const std::string out = case_dir.file("out");
    ASSERT_NO_THROW(fs::create_directories(in + "/a"));
    ASSERT_NO_THROW(fs::create_directories(out));
    const auto outBefore = TreeSnapshot(out);

    g_swap = Swap{in, "a/new", "a/new", out, {}, false};
    g_rootedPathHooks.afterStep = swapHook;
    const int rc = RootedMakeFolder(in, "a/new", 0700, true);
    g_rootedPathHooks.afterStep = nullptr;
    ASSERT_TRUE(g_swap.done) << "the hook never saw the step; steps seen: "
                             << testing::PrintToString(g_swap.steps);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(fs::is_symlink(in + "/a/new"));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(in + "/a/new.moved")));
    EXPECT_EQ(TreeSnapshot(out), outBefore);
}

// ---------------------------------------------------------------------------------------------
// One item, its folder opened once

// Every look and open acts on the name in the folder opened once; a link is never followed,
// and the errors are the functions' own.
TEST_P(RootedPathTest, ItemLooksAndOpensThroughItsFolder) {
    ASSERT_NO_THROW(fs::create_directories(root + "/a/b"));
    writeFile(root + "/a/b/f", "content");
    writeFile(root + "/top", "top");
    writeFile(outside + "/secret", "secret");
    ASSERT_EQ(symlink((outside + "/secret").c_str(), (root + "/a/b/link").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root + "/a/out").c_str()), 0);

    for (const char* rel : {"/a/b/f", "top"}) {
        SCOPED_TRACE(rel);
        RootedItem item;
        ASSERT_EQ(item.open(root, rel), 0);
        struct stat st {};
        ASSERT_EQ(item.stat(st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(item.access(R_OK), 0);
        const int fd = item.openFile(O_RDONLY);
        ASSERT_GE(fd, 0) << strerror(-fd);
        char buf[16] = {};
        const ssize_t n = read(fd, buf, sizeof(buf));
        ::close(fd);
        EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0),
                  std::string(rel) == "top" ? "top" : "content");
        EXPECT_EQ(item.stillLeadsHere(), 0);
    }

    // The last name a link: described as itself, never opened.
    RootedItem link;
    ASSERT_EQ(link.open(root, "a/b/link"), 0);
    struct stat st {};
    ASSERT_EQ(link.stat(st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(link.openFile(O_RDONLY), -ELOOP);
    EXPECT_EQ(link.openFile(O_WRONLY | O_TRUNC), -ELOOP);
    EXPECT_EQ(readText(outside + "/secret"), "secret");

    struct Case {
        const char* rel;
        int rc;
    };
    const Case failures[] = {
        {"a/out/secret", -ELOOP}, // a link on the way
        {"missing/f", -ENOENT},   {"a/b/f/x", -ENOTDIR}, {"a/../top", -EXDEV},
        {"/", -EINVAL},           {"", -EINVAL},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.rel);
        RootedItem item;
        EXPECT_EQ(item.open(root, c.rel), c.rc);
        EXPECT_EQ(item.error(), c.rc);
        // Every later call answers the open's error, never a look elsewhere.
        EXPECT_EQ(item.stat(st), c.rc);
        EXPECT_EQ(item.access(F_OK), c.rc);
        EXPECT_EQ(item.openFile(O_RDONLY), c.rc);
        EXPECT_EQ(item.stillLeadsHere(), c.rc);
    }
    RootedItem never;
    EXPECT_EQ(never.stat(st), -EINVAL);
}

// The hook's work: once the folder `when` is resolved, do `swap` to the tree.
std::function<void()> g_itemSwap;
std::string g_itemSwapWhen;
void itemSwapHook(const char* done) {
    if (g_itemSwap && std::string(done) == g_itemSwapWhen) {
        auto swap = std::move(g_itemSwap);
        g_itemSwap = nullptr;
        swap();
    }
}

// A folder on the way changed after the item's folder was opened: the descriptor still reads
// the folder it opened, but the path no longer leads there, and stillLeadsHere says so. Links
// are put in place of the moved folder and lead to it, so a check that followed them would
// find the very folder it opened and pass. Each change is made once between two calls, and
// once from the hook right after the open (the walk also meets "a" changed during its steps).
TEST_P(RootedPathTest, ItemsFolderMovedOrSwappedAfterItWasOpened) {
    struct Case {
        const char* name;
        std::function<void(const std::string& in, const std::string& out)> change;
        int rc;
    };
    const auto moveOutAndLink = [](const std::string& from, const std::string& to) {
        ASSERT_EQ(rename(from.c_str(), to.c_str()), 0);
        ASSERT_EQ(symlink(to.c_str(), from.c_str()), 0);
    };
    const Case cases[] = {
        {"untouched", [](const std::string&, const std::string&) {}, 0},
        {"parent renamed inside the root",
         [](const std::string& in, const std::string&) {
             ASSERT_EQ(rename((in + "/a/b").c_str(), (in + "/a/c").c_str()), 0);
         },
         -ENOENT},
        {"parent renamed and another folder made in its place",
         [](const std::string& in, const std::string&) {
             ASSERT_EQ(rename((in + "/a/b").c_str(), (in + "/a/c").c_str()), 0);
             ASSERT_EQ(mkdir((in + "/a/b").c_str(), 0755), 0);
             writeFile(in + "/a/b/f", "other");
         },
         -ESTALE},
        {"parent moved out and replaced by a link to it",
         [&](const std::string& in, const std::string& out) {
             moveOutAndLink(in + "/a/b", out + "/b");
         },
         -ELOOP},
        {"middle folder moved out and replaced by a link to it",
         [&](const std::string& in, const std::string& out) {
             moveOutAndLink(in + "/a", out + "/a");
         },
         -ELOOP},
        {"parent replaced by a link to a folder inside the root",
         [&](const std::string& in, const std::string&) {
             moveOutAndLink(in + "/a/b", in + "/elsewhere");
         },
         -ELOOP},
    };
    for (const bool fromHook : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fromHook ? ", from the hook" : ", between calls"));
            TempDir case_dir;
            const std::string in = case_dir.file("in");
            const std::string out = case_dir.file("out");
            ASSERT_NO_THROW(fs::create_directories(in + "/a/b"));
            ASSERT_NO_THROW(fs::create_directories(out));
            writeFile(in + "/a/b/f", "original");

            RootedItem item;
            if (fromHook) {
                g_itemSwap = [&] { c.change(in, out); };
                g_itemSwapWhen = "a/b";
                g_rootedPathHooks.afterStep = itemSwapHook;
            }
            const int opened = item.open(in, "/a/b/f");
            g_rootedPathHooks.afterStep = nullptr;
            ASSERT_EQ(opened, 0);
            if (fromHook) {
                ASSERT_FALSE(g_itemSwap) << "the hook never saw the folder opened";
            } else {
                c.change(in, out);
            }
            EXPECT_EQ(item.stillLeadsHere(), c.rc);
            // Whatever became of its name, the descriptor is the folder opened first.
            const int fd = item.openFile(O_RDONLY);
            ASSERT_GE(fd, 0) << strerror(-fd);
            char buf[16] = {};
            const ssize_t n = read(fd, buf, sizeof(buf));
            ::close(fd);
            EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "original");
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// A pinned root replaced

// A pinned folder (a session folder) moved away and replaced, by a link to it, a link to
// another folder, or another folder: every operation, on the root and on a path below it
// given as the root, is refused with -ESTALE, and nothing the replacement leads to changes.
// Pinned again, what is there now is taken; unpinned, the root is trusted as given again.
TEST_P(RootedPathTest, PinnedRootReplacedIsNeverFollowed) {
    struct Case {
        const char* name;
        // Replaces the folder in by something else; `away` holds it afterwards, `other` is
        // another folder with the same tree.
        std::function<void(const std::string& in, const std::string& away,
                           const std::string& other)>
            replace;
    };
    const Case cases[] = {
        {"link to the folder moved away",
         [](const std::string& in, const std::string& away, const std::string&) {
             ASSERT_EQ(rename(in.c_str(), away.c_str()), 0);
             ASSERT_EQ(symlink(away.c_str(), in.c_str()), 0);
         }},
        {"link to another folder",
         [](const std::string& in, const std::string& away, const std::string& other) {
             ASSERT_EQ(rename(in.c_str(), away.c_str()), 0);
             ASSERT_EQ(symlink(other.c_str(), in.c_str()), 0);
         }},
        {"another folder moved in its place",
         [](const std::string& in, const std::string& away, const std::string& other) {
             ASSERT_EQ(rename(in.c_str(), away.c_str()), 0);
             ASSERT_EQ(rename(other.c_str(), in.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        for (const bool below : {false, true}) {
            for (const Op& op : operations()) {
                SCOPED_TRACE(std::string(op.name) + ", " + c.name +
                             (below ? ", root below the pinned folder" : ""));
                TempDir case_dir;
                const std::string in = case_dir.file("in");
                const std::string away = case_dir.file("away");
                const std::string other = case_dir.file("other");
                // The same tree at the top and one level lower, for a root below the pin.
                for (const std::string& top : {in, in + "/w", other, other + "/w"}) {
                    ASSERT_NO_THROW(fs::create_directories(top + "/a/b/c"));
                    writeFile(top + "/a/b/c/target", "original in " + top);
                    writeFile(top + "/fresh", "fresh");
                }
                // A trailing "/" names the same folder.
                ASSERT_EQ(PinRoot(in + "/"), 0);
                c.replace(in, away, other);
                const auto awayBefore = TreeSnapshot(away);
                const auto otherBefore = TreeSnapshot(fs::exists(other) ? other : in);

                const std::string root = below ? in + "/w" : in;
                EXPECT_EQ(op.run(root), -ESTALE);
                EXPECT_EQ(closed(RootedOpenRoot(root, O_RDONLY)), -ESTALE);
                EXPECT_EQ(closed(RootedOpenRoot(root, O_PATH)), -ESTALE);
                struct stat st;
                EXPECT_EQ(RootedStat(root, "", st), -ESTALE);
                EXPECT_EQ(RootedStat(root, "fresh", st), -ESTALE);
                EXPECT_EQ(RootedRemove(root, "fresh"), -ESTALE);
                RootedItem item;
                EXPECT_EQ(item.open(root, "a/b/c/target"), -ESTALE);
                EXPECT_EQ(TreeSnapshot(away), awayBefore);
                EXPECT_EQ(TreeSnapshot(fs::exists(other) ? other : in), otherBefore);

                // Pinned again: what stands there now is the session's folder.
                if (!isLink(in)) {
                    ASSERT_EQ(PinRoot(in), 0);
                    EXPECT_EQ(RootedStat(root, "fresh", st), 0);
                } else {
                    EXPECT_EQ(PinRoot(in), -ELOOP);
                }
                UnpinRoot(in);
                // Unpinned: the root is trusted as given, as any other root.
                EXPECT_EQ(RootedStat(root, "fresh", st), 0);
            }
        }
    }
}

// A pinned folder that is still the one pinned serves as any root, and so does a path below
// it; pins of other folders do not touch it.
TEST_P(RootedPathTest, PinnedRootInPlaceServesAsAnyRoot) {
    ASSERT_NO_THROW(fs::create_directories(root + "/w/a"));
    writeFile(root + "/w/a/f", "f");
    const std::string sibling = root + "2";
    ASSERT_NO_THROW(fs::create_directories(sibling));
    ASSERT_EQ(PinRoot(root), 0);
    ASSERT_EQ(PinRoot(sibling), 0);
    struct stat st;
    EXPECT_EQ(RootedStat(root, "w/a/f", st), 0);
    EXPECT_EQ(RootedStat(root + "/w", "a/f", st), 0);
    EXPECT_EQ(RootedStat(root + "/w/a", "", st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    const int fd = RootedOpenRoot(root + "/w", O_RDONLY);
    ASSERT_GE(fd, 0) << strerror(-fd);
    ::close(fd);
    // A link below the pinned folder, given as a root, is not followed either.
    ASSERT_EQ(symlink(outside.c_str(), (root + "/link").c_str()), 0);
    EXPECT_EQ(closed(RootedOpenRoot(root + "/link", O_PATH)), -ELOOP);
    EXPECT_EQ(RootedStat(root + "/link", "x", st), -ELOOP);
    // A folder whose name merely starts with the pinned one's is not below it.
    ASSERT_EQ(rename(sibling.c_str(), (sibling + "_gone").c_str()), 0);
    EXPECT_EQ(RootedStat(root, "w/a/f", st), 0);
    EXPECT_EQ(PinRoot(root + "/w/a/f"), -ENOTDIR);
    EXPECT_EQ(PinRoot(root + "/link"), -ELOOP);
    EXPECT_EQ(PinRoot("/"), -EINVAL);
    UnpinAllRoots();
}

namespace {

// A folder's listing below the root: every entry as itself (a link too), "." and ".." left out,
// a stop taken at once, and no listing through a link, out of the root or of a swapped root.
TEST_P(RootedPathTest, ListingGivesEveryEntryAndNeverGoesThroughALink) {
    ASSERT_EQ(mkdir((root + "/d").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/d/sub").c_str(), 0755), 0);
    writeFile(root + "/d/f.txt", "x");
    ASSERT_EQ(symlink(outside.c_str(), (root + "/d/out").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root + "/link").c_str()), 0);
    writeFile(outside + "/secret", "s");

    const auto names = [&](const std::string& rel, int& rc) {
        std::set<std::string> seen;
        rc = RootedListFolder(root, ustring(rel), [&seen](int, const dirent& e) {
            seen.insert(e.d_name);
            return true;
        });
        return seen;
    };
    int rc = 1;
    EXPECT_EQ(names("/d", rc), (std::set<std::string>{"f.txt", "out", "sub"}));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(names("", rc), (std::set<std::string>{"d", "link"}));
    EXPECT_EQ(rc, 0);
    const struct {
        const char* rel;
        int rc;
    } refused[] = {{"/link", -ELOOP}, {"/d/out", -ELOOP}, {"/d/../..", -EXDEV},
                   {"/d/f.txt", -ENOTDIR}, {"/missing", -ENOENT}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.rel);
        EXPECT_TRUE(names(r.rel, rc).empty());
        EXPECT_EQ(rc, r.rc);
    }

    int calls = 0;
    EXPECT_EQ(RootedListFolder(root, ustring("/d"), [&calls](int, const dirent&) {
                  ++calls;
                  return false;
              }),
              0);
    EXPECT_EQ(calls, 1);

    // A pinned root swapped for a link is listed no more.
    ASSERT_EQ(PinRoot(ustring(root + "/d")), 0);
    fs::rename(root + "/d", root + "/moved");
    ASSERT_EQ(symlink(outside.c_str(), (root + "/d").c_str()), 0);
    EXPECT_EQ(RootedListFolder(ustring(root + "/d"), ustring(), [](int, const dirent&) {
                  ADD_FAILURE() << "listed through a swapped root";
                  return true;
              }),
              -ESTALE);
}

} // namespace
