// The item helpers the worker's actions share: the path below the session folder (the one test
// that keeps a sibling folder with the same prefix, or the folder itself, from reading as an
// item of the session), the FAT time grain, and the unchanged-file test on real descriptors.
#include "sync/worker_files.h"

#include "support/file_checks.h"
#include "support/temp_dir.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

struct BelowCase {
    const char* root;
    const char* full;
    const char* rel; // "" when full is not an item below root
};

TEST(WorkerFilesTest, RelBelowRootTakesOnlyItemsBelowTheFolder) {
    const BelowCase cases[] = {
        {"/s/root", "/s/root/a/b.txt", "/a/b.txt"},
        {"/s/root/", "/s/root/a", "/a"}, // the stored form may end in "/"
        {"/s/root//", "/s/root/a", "/a"},
        {"/s/root", "/s/root", ""}, // the folder itself
        {"/s/root", "/s/root/", ""},
        {"/s/root", "/s/rootx/a", ""}, // a sibling sharing the prefix
        {"/s/root", "/s/roo", ""},
        {"/s/root", "/other/a", ""},
        {"", "/a", ""}, // no session folder
    };
    for (const BelowCase& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " | " + c.full);
        EXPECT_EQ(RelBelowRoot(ustring(c.root), ustring(c.full)), c.rel);
    }
    EXPECT_EQ(TrimmedRoot(ustring("/s/root//")), "/s/root");
    EXPECT_EQ(TrimmedRoot(ustring("/")), "/");
}

TEST(WorkerFilesTest, GrainedTimeClearsBitZeroOnlyForFat) {
    EXPECT_EQ(GrainedTime(1700000001, true), 1700000000u);
    EXPECT_EQ(GrainedTime(1700000001, false), 1700000001u);
    EXPECT_EQ(GrainedTime(1700000000, true), 1700000000u);
}

// A write of the same size within the same second still shows, and so does another file.
TEST(WorkerFilesTest, SameFileStateSeesEveryWrite) {
    TempDir dir;
    const std::string path = dir.file("f");
    writeText(path, "abcd");
    ScopedFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    struct stat before {};
    ASSERT_EQ(::fstat(fd.get(), &before), 0);
    struct stat again {};
    ASSERT_EQ(::fstat(fd.get(), &again), 0);
    EXPECT_TRUE(SameFileState(before, again));

    // Same size, and the times put back to the second: only the nanoseconds or ctime differ.
    ASSERT_EQ(::pwrite(fd.get(), "wxyz", 4, 0), 4);
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    times[1].tv_nsec = 0;
    ASSERT_EQ(::futimens(fd.get(), times), 0);
    struct stat after {};
    ASSERT_EQ(::fstat(fd.get(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_FALSE(SameFileState(before, after));

    const std::string other = dir.file("g");
    writeText(other, "abcd");
    struct stat other_st {};
    ASSERT_EQ(::stat(other.c_str(), &other_st), 0);
    EXPECT_FALSE(SameFileState(after, other_st));
}

// The guard closes what it holds, when replaced and when it goes.
TEST(WorkerFilesTest, ScopedFdClosesWhatItHolds) {
    int first = -1;
    int second = -1;
    {
        ScopedFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        first = fd.get();
        ASSERT_GE(first, 0);
        fd.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        second = fd.get();
        ASSERT_GE(second, 0);
        if (second != first) {
            EXPECT_EQ(::fcntl(first, F_GETFD), -1);
        }
        EXPECT_NE(::fcntl(second, F_GETFD), -1);
    }
    EXPECT_EQ(::fcntl(second, F_GETFD), -1);
}

// The lock test of an item as an unprivileged user (user 65534, in a child process): a file it
// may not write, a folder it may not enter, and the same file behind a link on the way, which
// is never looked at (nothing of the session is there, so nothing is locked).
TEST(WorkerFilesTest, ItemLockedLooksBelowTheRootOnly) {
    TempDir tmp;
    const std::string in = tmp.file("in");
    const std::string outside = tmp.file("outside");
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    for (const std::string& folder : {in, in + "/real", in + "/closed", outside}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    }
    for (const std::string& file : {in + "/real/f.txt", in + "/closed/f.txt", outside + "/f.txt"}) {
        writeFile(file, "x");
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0); // root's: user 65534 may read, not write
    }
    ASSERT_EQ(::chmod((in + "/closed").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (in + "/up").c_str()), 0);

    const struct {
        const char* rel;
        int mode;
        bool locked;
    } cases[] = {
        {"/real/f.txt", W_OK, true},
        {"/real/f.txt", R_OK, false},
        {"/closed/f.txt", R_OK, true},
        {"/up/f.txt", W_OK, false},
        {"/missing/f.txt", W_OK, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
                ::_exit(2);
            }
            ::_exit(ItemLocked(ustring(in), ustring(c.rel), c.mode) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "cannot become user 65534";
        EXPECT_EQ(WEXITSTATUS(status) == 1, c.locked);
    }
}

} // namespace
