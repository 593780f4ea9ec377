// File operations on real temporary folders: stat, copy, moves within and across file systems,
// removal, folder creation, temporary files, listing and traversal.
#include "core/atomic_write.h"
#include "core/file_op.h"
#include "core/file_op_syscalls.h"
#include "support/file_checks.h"
#include "support/temp_dir.h"
#include "support/test_text.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Describes the entry itself, not what a link points to. A failing lstat is recorded without
// stopping the test, so the struct is zeroed first and the caller then compares zeros instead of
// stack garbage.
struct stat lstatOf(const std::string& path) {
    struct stat st;
    memset(&st, 0, sizeof(st));
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path << ": " << strerror(errno);
    return st;
}

// Collects the entry names without the two dot entries, in whatever order the folder yields them.
// A folder that cannot be opened gives an empty list, the same as a folder with nothing in it, so
// callers that expect names compare with the full list.
std::vector<std::string> listNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR_HANDLE dh;
    if (FSOpenDir(folder, 0, dh) != 0)
        return names;
    DIR_ENTRY e;
    while (FSReadDir(dh, e) == 1) {
        if (e.name != "." && e.name != "..")
            names.push_back(e.name.str());
    }
    FSCloseDir(dh);
    return names;
}

// Runs fn in a child process as the unprivileged user 65534 (the tests run as root in CI, and
// root passes every permission check). Returns fn's result as the child's exit status.
// A private folder on /dev/shm, which is another file system than the test's temporary folder.
class ShmDir {
public:
    // mkdtemp replaces the XXXXXX in the string's own buffer. On failure m_path stays empty, which
    // is the only sign of it: CrossDeviceTest::SetUp tests for that, and the destructor then
    // removes nothing.
    ShmDir() {
        std::string pattern = "/dev/shm/orvanta-test-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~ShmDir() {
        if (!m_path.empty()) {
            // The overload taking an error code keeps a failed cleanup from throwing out of the
            // destructor.
            std::error_code ec;
            std::filesystem::remove_all(m_path, ec);
        }
    }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Swaps entries of the syscall table for one test and restores the real calls afterwards.
class SyscallFaults {
public:
    // The constructor clears counters left over from an earlier test, since they are static and
    // outlive each instance. SyscallRecorder replaces the same global table, so an instance of one
    // must be gone before the other is created.
    SyscallFaults() { reset(); }
    ~SyscallFaults() { g_fileOpSyscalls = fileOpRealSyscalls(); }

    // Makes the nth hooked call (counting from 1, over all hooked calls) fail with err.
    static void failNth(int n, int err) {
        // Each call starts counting afresh, so n always refers to the calls made after it. hit()
        // raises the counter before comparing, so the first call is number 1 and n = 0 matches
        // none: failNth(0, 0) leaves the hooks installed but lets everything through. It also
        // zeroes calls(), which therefore has to be read before it.
        reset();
        s_failAt = n;
        s_err = err;
        g_fileOpSyscalls.read = [](int fd, void* b, size_t c) -> ssize_t {
            return hit() ? -1 : fileOpRealSyscalls().read(fd, b, c);
        };
        g_fileOpSyscalls.write = [](int fd, const void* b, size_t c) -> ssize_t {
            return hit() ? -1 : fileOpRealSyscalls().write(fd, b, c);
        };
        g_fileOpSyscalls.fsync = [](int fd) { return hit() ? -1 : fileOpRealSyscalls().fsync(fd); };
        g_fileOpSyscalls.close = [](int fd) {
            if (hit()) {
                ::close(fd); // a failed close still releases the descriptor
                // hit() has set errno already, but the real close in between may have changed it,
                // so it is set again for the caller.
                errno = s_err;
                return -1;
            }
            return fileOpRealSyscalls().close(fd);
        };
        g_fileOpSyscalls.rename = [](const char* a, const char* b) {
            return hit() ? -1 : fileOpRealSyscalls().rename(a, b);
        };
    }
    static int calls() { return s_calls; }

private:
    static void reset() {
        g_fileOpSyscalls = fileOpRealSyscalls();
        s_calls = 0;
        s_failAt = 0;
        s_err = 0;
    }
    static bool hit() {
        // Only the one call whose number equals s_failAt fails. Calls after it succeed again, so
        // the cleanup done by the code under test runs against the real system.
        if (++s_calls != s_failAt)
            return false;
        errno = s_err;
        return true;
    }
    // The hooks are lambdas that capture nothing, so what they share has to be static. Nothing
    // guards these counters, so the hooked calls are expected from one thread.
    static inline int s_calls = 0;
    static inline int s_failAt = 0;
    static inline int s_err = 0;
};

class FileOpTest : public ::testing::Test {
protected:
    TempDir tmp;
};

// ---------------------------------------------------------------------------------------------
// FSStat

TEST_F(FileOpTest, StatReportsTypeAndExistenceWithoutFollowingLinks) {
    writeFile(tmp.file("file"), "12345");
    ASSERT_EQ(mkdir(tmp.file("dir").c_str(), 0755), 0);
    ASSERT_EQ(symlink(tmp.file("nowhere").c_str(), tmp.file("dangling").c_str()), 0);
    ASSERT_EQ(symlink(tmp.file("dir").c_str(), tmp.file("dirlink").c_str()), 0);
    ASSERT_EQ(mkfifo(tmp.file("fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        int rc;
        bool isExist;
        FILE_TYPE type;
        uint64_t size;
    };
    const Case cases[] = {
        // A missing path is not an error.
        {"missing", 0, false, FT_FILE, 0},
        {"file", 0, true, FT_FILE, 5},
        {"dir", 0, true, FT_DIR, 0},
        // Links are reported as links, also when they dangle or point to a folder.
        {"dangling", 0, true, FT_SLINK, 0},
        {"dirlink", 0, true, FT_SLINK, 0},
        {"fifo", 0, true, FT_FIFO, 0},
        // lstat through a regular file fails with ENOTDIR: an error, not "missing".
        {"file/inner", -2, false, FT_ERR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILE_INFO info;
        ASSERT_EQ(FSStat(tmp.file(c.name), info), c.rc);
        if (c.rc != 0)
            continue;
        EXPECT_EQ(info.isExist, c.isExist);
        EXPECT_EQ(info.type, c.type);
        // The path is handed back as it was given, while the name field is not filled in by
        // FSStat.
        EXPECT_EQ(info.path, ustring(tmp.file(c.name)));
        EXPECT_TRUE(info.name.empty());
        // Sizes are compared for the missing path, the regular file and the pipe. A folder's size
        // depends on the file system and a link's on the length of the temporary path, so the size
        // column does not count for those rows.
        if (c.type != FT_DIR && c.type != FT_SLINK) {
            EXPECT_EQ(info.size, c.size);
        }
    }
    FILE_INFO info;
    EXPECT_EQ(FSStat("", info), -1);
}

TEST_F(FileOpTest, StatOfMissingPathGivesCurrentTimeAndZeroOwner) {
    FILE_INFO info;
    // Seeded with a value other than 0, so that the zeros expected below prove FSStat wrote the
    // owner fields and did not merely leave them alone.
    info.uid = 7;
    info.gid = 7;
    // Read before the call, so the reported time can be equal or later but not earlier. The cast
    // matches the 32-bit time the result is compared with.
    const uint32_t before = static_cast<uint32_t>(time(nullptr));
    ASSERT_EQ(FSStat(tmp.file("missing"), info), 0);
    EXPECT_FALSE(info.isExist);
    EXPECT_GE(info.mtime, before);
    EXPECT_EQ(info.uid, 0u);
    EXPECT_EQ(info.gid, 0u);
}

// ---------------------------------------------------------------------------------------------
// FSCopy

TEST_F(FileOpTest, CopyKeepsOrRemovesTheSource) {
    for (bool del : {false, true}) {
        SCOPED_TRACE(del ? "delete origin" : "keep origin");
        const std::string src = tmp.file(del ? "src-del" : "src-keep");
        const std::string dst = src + ".copy";
        // The bytes follow i * 31 cut to 8 bits, for example i = 9 gives 279, stored as 23. As 31
        // is odd, all 256 byte values occur before the pattern repeats, so a lost or shifted block
        // shows unless the shift is a multiple of 256.
        std::string content(100000, '\0');
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 31);
        writeFile(src, content);
        writeFile(dst, std::string(300000, 'x')); // a longer target is truncated
        ASSERT_EQ(FSCopy(src, dst, del), 0);
        EXPECT_EQ(readText(dst), content);
        EXPECT_EQ(pathExists(src), !del);
    }
}

TEST_F(FileOpTest, CopyOntoItselfFailsAndKeepsTheBytes) {
    writeFile(tmp.file("src"), "only copy");
    ASSERT_EQ(link(tmp.file("src").c_str(), tmp.file("hardlink").c_str()), 0);
    // The hard link has another name but the same inode, so comparing the two paths as text would
    // not notice it. Opening such a destination with truncation would empty the source, and the
    // delete flag is on as well, so a missed match would lose the only copy.
    for (const char* dst : {"src", "hardlink"}) {
        SCOPED_TRACE(dst);
        EXPECT_EQ(FSCopy(tmp.file("src"), tmp.file(dst), true), -1);
        EXPECT_EQ(readText(tmp.file("src")), "only copy");
    }
}

TEST_F(FileOpTest, CopyOfMissingSourceFailsAndCreatesNothing) {
    EXPECT_EQ(FSCopy(tmp.file("missing"), tmp.file("dst"), false), -1);
    EXPECT_FALSE(pathExists(tmp.file("dst")));
}

TEST_F(FileOpTest, CopyNeverWritesThroughALinkAtTheDestination) {
    writeFile(tmp.file("src"), "new bytes");
    writeFile(tmp.file("victim"), "precious");
    ASSERT_EQ(symlink(tmp.file("victim").c_str(), tmp.file("dst").c_str()), 0);
    EXPECT_EQ(FSCopy(tmp.file("src"), tmp.file("dst"), true), -1);
    EXPECT_EQ(readText(tmp.file("victim")), "precious");
    EXPECT_EQ(readText(tmp.file("src")), "new bytes"); // source kept on failure
    EXPECT_EQ(lstatOf(tmp.file("dst")).st_mode & S_IFMT, static_cast<mode_t>(S_IFLNK));
}

TEST_F(FileOpTest, CopyRefusesAnythingButRegularFilesWithoutBlocking) {
    // A pipe nobody writes to would hold open(O_RDONLY) for ever, one nobody reads would hold
    // open(O_WRONLY); a device would take or give bytes that are no file's. (A full disk is
    // the seam's "write fails for lack of space" case below.)
    writeFile(tmp.file("src"), "some bytes");
    ASSERT_EQ(mkfifo(tmp.file("fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string src;
        std::string dst;
    };
    const Case cases[] = {
        {"pipe as source", tmp.file("fifo"), tmp.file("dst")},
        {"pipe as destination", tmp.file("src"), tmp.file("fifo")},
        {"device as source", "/dev/zero", tmp.file("dst")},
        {"device as destination", tmp.file("src"), "/dev/full"},
        {"folder as source", tmp.path(), tmp.file("dst")},
    };
    // Each copy runs in a child under an alarm: one that waits fails here instead of hanging.
    auto copyInChild = [](const std::string& src, const std::string& dst) {
        // SIGALRM ends a process by default, so a copy that blocks for ten seconds dies by signal.
        // WIFEXITED is then false and the parent gets 99, which no row expects.
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(10);
            // An exit status carries only 0 to 255, so the result is negated here and turned back
            // in the parent: -1 leaves as 1 and returns as -1. _exit keeps the forked child from
            // running the test program's own exit handlers.
            _exit(-FSCopy(src, dst, true));
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return 99; // killed by the alarm: the copy blocked
        return -WEXITSTATUS(status);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(copyInChild(c.src, c.dst), -1);
        EXPECT_EQ(readText(tmp.file("src")), "some bytes");
        EXPECT_FALSE(pathExists(tmp.file("dst"))); // a refused source creates no destination
    }
    // A pipe with a reader waiting is refused as well, and gets none of the bytes.
    const int reader = open(tmp.file("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    // Opening the read end with O_NONBLOCK succeeds without a writer. From here on a write-only
    // open of the pipe would succeed at once, so the refusal must come from the file type and not
    // from a missing reader.
    ASSERT_GE(reader, 0);
    EXPECT_EQ(copyInChild(tmp.file("src"), tmp.file("fifo")), -1);
    char buf[16];
    // With no writer left and nothing buffered, read returns 0. A positive count would mean that
    // the copy had put bytes into the pipe before failing.
    EXPECT_EQ(read(reader, buf, sizeof(buf)), 0);
    close(reader);
    EXPECT_EQ(readText(tmp.file("src")), "some bytes");
}

TEST_F(FileOpTest, CopyReportsEveryFailingStepAndLeavesThePartialDestination) {
    // The call numbers in the table hold only while the whole content passes in one read and one
    // write. Larger content could add read and write pairs and shift the numbers of fsync and
    // close.
    const std::string content(4096, 'c');
    writeFile(tmp.file("src"), content);
    SyscallFaults faults;
    struct Case {
        const char* name;
        int call; // hooked calls in order: read, write, read (end), fsync, close
        int err;
        // A full disk has its own result, -2, whether write or fsync reports it; the other
        // failures give -1.
        int rc;
    };
    const Case cases[] = {
        {"read fails", 1, EIO, -1},
        {"write fails for lack of space", 2, ENOSPC, -2},
        {"write fails otherwise", 2, EIO, -1},
        {"fsync fails", 4, EIO, -1},
        {"fsync finds the disk full", 4, ENOSPC, -2},
        {"close fails", 5, EIO, -1},
        {"nothing fails", 99, EIO, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row gets its own destination, such as dst-2-5 for call 2 with errno 5, so finding
        // the file afterwards proves that this very copy opened it and not an earlier one.
        const std::string dst =
            tmp.file(std::string("dst-") + std::to_string(c.call) + "-" + std::to_string(c.err));
        SyscallFaults::failNth(c.call, c.err);
        EXPECT_EQ(FSCopy(tmp.file("src"), dst, true), c.rc);
        SyscallFaults::failNth(0, 0);
        EXPECT_TRUE(pathExists(dst)); // the destination was opened and stays
        // The delete flag is on in every row, so the source may disappear only when the copy
        // reports success.
        EXPECT_EQ(pathExists(tmp.file("src")), c.rc != 0);
        if (c.rc != 0)
            continue;
        EXPECT_EQ(readText(dst), content);
        // The successful copy has deleted the source, so it is written again to keep the table
        // free to hold further rows after this one.
        writeFile(tmp.file("src"), content);
    }
}

// ---------------------------------------------------------------------------------------------
// FSRename

TEST_F(FileOpTest, RenameResultsFollowTheSystemError) {
    writeFile(tmp.file("src"), "x");
    // Linux file systems commonly limit one path component to 255 bytes, so 300 makes rename fail
    // with ENAMETOOLONG.
    const std::string longName(300, 'n');
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        int rc;
    };
    // The last row and the missing source both make rename(2) fail with ENOENT, yet FSRename must
    // tell them apart: -2 when the source is missing, -3 when the target's folder is. An empty
    // path gives -1 and an overlong name -100.
    const Case cases[] = {
        {"empty source", "", tmp.file("to"), -1},
        {"empty target", tmp.file("src"), "", -1},
        {"missing source", tmp.file("missing"), tmp.file("to"), -2},
        {"component too long", tmp.file("src"), tmp.file(longName), -100},
        {"target folder missing", tmp.file("src"), tmp.file("no/such"), -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source is shared by all rows, so each failed rename has to leave it in place with
        // its content.
        EXPECT_EQ(FSRename(c.from, c.to), c.rc);
        EXPECT_EQ(readText(tmp.file("src")), "x");
    }
}

TEST_F(FileOpTest, RenameReplacesAnExistingTarget) {
    writeFile(tmp.file("src"), "new");
    writeFile(tmp.file("dst"), "old");
    ASSERT_EQ(FSRename(tmp.file("src"), tmp.file("dst")), 0);
    EXPECT_EQ(readText(tmp.file("dst")), "new");
    EXPECT_FALSE(pathExists(tmp.file("src")));
}

class CrossDeviceTest : public FileOpTest {
protected:
    // Googletest does not run the test body after a fatal failure in SetUp. That matters here
    // because with an empty shm path, shm.file("x") would be "/x" in the root folder.
    void SetUp() override {
        ASSERT_FALSE(shm.path().empty()) << "cannot create a folder on /dev/shm";
        // The moves below only test the copy path when the two folders are on different
        // file systems: make sure they are.
        ASSERT_NE(lstatOf(shm.path()).st_dev, lstatOf(tmp.path()).st_dev)
            << "/dev/shm and " << tmp.path() << " are on the same file system";
    }
    ShmDir shm;
};

TEST_F(CrossDeviceTest, FileMoveKeepsContentModeAndTime) {
    const std::string src = shm.file("file");
    const std::string content = "content that crosses file systems";
    writeFile(src, content);
    ASSERT_EQ(chmod(src.c_str(), 0640), 0);
    // The arguments are access time and then modification time, so 1234567890 is the value that
    // has to arrive at the target. A plain copy would carry the current time instead.
    ASSERT_EQ(FSUTime(src, 1000000000, 1234567890), 0);
    writeFile(tmp.file("file"), "an older target");

    ASSERT_EQ(FSRename(src, tmp.file("file")), 0);
    EXPECT_FALSE(pathExists(src));
    EXPECT_EQ(readText(tmp.file("file")), content);
    const struct stat st = lstatOf(tmp.file("file"));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtime, 1234567890);
    // Nothing but the target is left beside it.
    EXPECT_EQ(listNames(tmp.path()), std::vector<std::string>{"file"});
}

TEST_F(CrossDeviceTest, FolderTreeMoveBringsEverythingAndRemovesTheSource) {
    const std::string src = shm.file("tree");
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((src + "/sub").c_str(), 0750), 0);
    ASSERT_EQ(mkdir((src + "/sub/deeper").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((src + "/empty").c_str(), 0700), 0);
    writeFile(src + "/top.txt", "top");
    writeFile(src + "/sub/mid.txt", "mid");
    writeFile(src + "/sub/deeper/leaf.bin", std::string(70000, 'L'));
    ASSERT_EQ(chmod((src + "/sub/mid.txt").c_str(), 0600), 0);
    // Set after the files and subfolder are in place, because creating an entry updates the
    // modification time of the folder holding it.
    ASSERT_EQ(FSUTime(src + "/sub", 1100000000, 1200000000), 0);

    const std::string dst = tmp.file("moved");
    ASSERT_EQ(FSRename(src, dst), 0);
    EXPECT_FALSE(pathExists(src));
    EXPECT_EQ(readText(dst + "/top.txt"), "top");
    EXPECT_EQ(readText(dst + "/sub/mid.txt"), "mid");
    EXPECT_EQ(readText(dst + "/sub/deeper/leaf.bin"), std::string(70000, 'L'));
    EXPECT_EQ(lstatOf(dst + "/empty").st_mode & S_IFMT, static_cast<mode_t>(S_IFDIR));
    EXPECT_EQ(lstatOf(dst + "/sub/mid.txt").st_mode & 07777, 0600u);
    EXPECT_EQ(lstatOf(dst + "/sub").st_mode & 07777, 0750u);
    EXPECT_EQ(lstatOf(dst + "/empty").st_mode & 07777, 0700u);
    // Filling the target folder changes its modification time too, so this holds only if the move
    // sets a folder's times after its content has arrived. Setting them right after creating the
    // folder would leave the current time here.
    EXPECT_EQ(lstatOf(dst + "/sub").st_mtime, 1200000000);
}

TEST_F(CrossDeviceTest, FolderMoveTakesOnlyThePlaceOfAnEmptyFolder) {
    // Like rename(2): an empty folder is replaced, a folder holding files is left alone and
    // none of its files are overwritten by the source's files of the same names.
    const std::string src = shm.file("tree");
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    writeFile(src + "/same.txt", "from the source");

    const std::string full = tmp.file("full");
    ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
    writeFile(full + "/same.txt", "the user's own file");
    // Both folders hold a same.txt with different text, so a move that merged the trees would show
    // up as an overwritten file in the target or a missing one in the source.
    EXPECT_EQ(FSRename(src, full), -3);
    EXPECT_EQ(readText(full + "/same.txt"), "the user's own file");
    EXPECT_EQ(readText(src + "/same.txt"), "from the source");

    writeFile(tmp.file("plain"), "a file");
    EXPECT_EQ(FSRename(src, tmp.file("plain")), -3);
    EXPECT_EQ(readText(tmp.file("plain")), "a file");

    const std::string empty = tmp.file("empty");
    // The mode differs from the source's 0755 on purpose: the check below can then tell that the
    // moved folder's mode was applied and not the replaced folder's kept.
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    ASSERT_EQ(FSRename(src, empty), 0);
    EXPECT_EQ(readText(empty + "/same.txt"), "from the source");
    EXPECT_EQ(lstatOf(empty).st_mode & 07777, 0755u);
    EXPECT_FALSE(pathExists(src));
}

TEST_F(CrossDeviceTest, SpecialFilesAreNotMovedAndReportFailure) {
    writeFile(shm.file("target"), "t");
    ASSERT_EQ(symlink(shm.file("target").c_str(), shm.file("link").c_str()), 0);
    ASSERT_EQ(mkfifo(shm.file("fifo").c_str(), 0600), 0);
    for (const char* name : {"link", "fifo"}) {
        SCOPED_TRACE(name);
        const mode_t type = lstatOf(shm.file(name)).st_mode & S_IFMT;
        // rename(2) can move links and pipes within one file system, but between two the move has
        // to copy, and that path refuses them. The entry must stay at the source with its type
        // unchanged, and nothing may appear at the target.
        EXPECT_EQ(FSRename(shm.file(name), tmp.file(name)), -3);
        EXPECT_FALSE(pathExists(tmp.file(name)));
        EXPECT_EQ(lstatOf(shm.file(name)).st_mode & S_IFMT, type);
    }
}

TEST_F(CrossDeviceTest, FolderMoveStopsAtAnEntryThatCannotMoveAndLosesNothing) {
    const std::string src = shm.file("tree");
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    const std::vector<std::string> files = {"a", "b", "c", "d"};
    for (const std::string& f : files)
        writeFile(src + "/" + f, f);
    ASSERT_EQ(symlink("a", (src + "/link").c_str()), 0);

    const std::string dst = tmp.file("tree");
    // The folder yields its entries in no fixed order, so any number of the four files may have
    // moved before the link stops the walk. The checks therefore do not say which files moved,
    // only that none is lost, doubled or cut short.
    EXPECT_EQ(FSRename(src, dst), -3);
    // The link could not move, so the source folder stays with it.
    EXPECT_EQ(lstatOf(src + "/link").st_mode & S_IFMT, static_cast<mode_t>(S_IFLNK));
    // Every file is in exactly one of the two places, whole.
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const bool atSource = pathExists(src + "/" + f);
        const bool atTarget = pathExists(dst + "/" + f);
        EXPECT_NE(atSource, atTarget);
        // Each file contains its own name, so this also catches content that ended up under the
        // wrong name.
        EXPECT_EQ(readText((atSource ? src : dst) + "/" + f), f);
    }
}

// For N = 1, 2, ...: the Nth hooked system call of a cross-device move fails. The source must
// stay whole and the target must hold either its old or its new content, until a run succeeds.
TEST_F(CrossDeviceTest, FileMoveSurvivesAFailureAtEveryStep) {
    const std::string src = shm.file("file");
    const std::string dst = tmp.file("file");
    const std::string content(50000, 'n');
    writeFile(src, content);
    writeFile(dst, "old");
    SyscallFaults faults;
    int n = 1;
    // The limit only keeps the loop from running on if the move never succeeds; the normal way out
    // is the first run that makes fewer than n calls. Source and target carry over from one run to
    // the next, since a failed move has to leave both usable.
    for (; n < 50; ++n) {
        SCOPED_TRACE(n);
        SyscallFaults::failNth(n, EIO);
        const int rc = FSRename(src, dst);
        // Taken before the hooks are disarmed, because failNth(0, 0) sets the counter back to 0.
        const int calls = SyscallFaults::calls();
        SyscallFaults::failNth(0, 0);
        if (rc == 0) {
            // Success with the nth call reached would mean that an injected error was swallowed.
            // With n = 12, for instance, a successful move must have made at most 11 hooked calls.
            EXPECT_LT(calls, n); // no call was failed
            break;
        }
        EXPECT_EQ(rc, -3);
        EXPECT_EQ(readText(src), content);
        const std::string now = readText(dst);
        // A failure before the rename into place leaves the old text; one after it, such as in the
        // sync of the folder, leaves the new text while the source still exists. Anything else
        // would be a half-written target.
        EXPECT_TRUE(now == "old" || now == content) << now.size();
        // A failed copy leaves no partial file beside the target.
        for (const std::string& name : listNames(tmp.path()))
            EXPECT_EQ(name, "file");
    }
    // The loop ends on the first n that succeeds, so a value above 4 shows that at least the first
    // four calls were each made to fail once.
    EXPECT_GT(n, 4); // rename, read, write, fsync, close, rename into place were all tried
    EXPECT_FALSE(pathExists(src));
    EXPECT_EQ(readText(dst), content);
}

// ---------------------------------------------------------------------------------------------
// Durability order, seen through the system-call seam

// Records, in order, the durability calls that go through the seam and what each acted on:
// "fsync-file <inode>", "fsync-dir <inode>", "rename <inode of source> <target>",
// "unlink <path>".
class SyscallRecorder {
public:
    SyscallRecorder() {
        // The record is static and survives the instance, so it is emptied here; otherwise events
        // of an earlier test could satisfy at().
        s_events.clear();
        g_fileOpSyscalls = fileOpRealSyscalls();
        g_fileOpSyscalls.fsync = [](int fd) {
            struct stat st;
            if (fstat(fd, &st) == 0) {
                s_events.push_back(std::string(S_ISDIR(st.st_mode) ? "fsync-dir " : "fsync-file ") +
                                   std::to_string(st.st_ino));
            }
            return fileOpRealSyscalls().fsync(fd);
        };
        g_fileOpSyscalls.rename = [](const char* from, const char* to) {
            struct stat st;
            // The inode has to be read before the real call, because after a successful rename
            // nothing is left under the old name. The event is recorded even when the rename then
            // fails, as the direct attempt between two file systems does.
            const std::string ino = lstat(from, &st) == 0 ? std::to_string(st.st_ino) : "?";
            s_events.push_back("rename " + ino + " " + to);
            return fileOpRealSyscalls().rename(from, to);
        };
        g_fileOpSyscalls.unlink = [](const char* path) {
            s_events.push_back(std::string("unlink ") + path);
            return fileOpRealSyscalls().unlink(path);
        };
    }
    ~SyscallRecorder() { g_fileOpSyscalls = fileOpRealSyscalls(); }

    // Where the event is in the record; fails the test when it is missing.
    static long at(const std::string& event) {
        // Finds the first match. A missing event is reported without stopping the test and gives
        // the position past the end, so the order checks that follow may fail as well.
        const auto it = std::find(s_events.begin(), s_events.end(), event);
        EXPECT_NE(it, s_events.end())
            << event << " missing from " << testing::PrintToString(s_events);
        return it - s_events.begin();
    }
    static std::string inode(const std::string& path) {
        return std::to_string(lstatOf(path).st_ino);
    }

private:
    static inline std::vector<std::string> s_events;
};

TEST_F(CrossDeviceTest, FileMoveSyncsTheCopyRenamesItThenSyncsTheFolderThenRemovesTheSource) {
    const std::string src = shm.file("file");
    const std::string dst = tmp.file("file");
    writeFile(src, "content that crosses file systems");
    SyscallRecorder recorder;
    ASSERT_EQ(FSRename(src, dst), 0);
    // The name of the temporary copy is not known here, but rename keeps the inode, so the
    // target's inode after the move identifies the copy in the earlier events too. It also
    // separates the rename into place from the direct attempt that came first, which was recorded
    // under the source's inode.
    const std::string copy = SyscallRecorder::inode(dst);
    const long synced = SyscallRecorder::at("fsync-file " + copy);
    const long renamed = SyscallRecorder::at("rename " + copy + " " + dst);
    const long folder = SyscallRecorder::at("fsync-dir " + SyscallRecorder::inode(tmp.path()));
    const long removed = SyscallRecorder::at("unlink " + src);
    EXPECT_LT(synced, renamed); // the copy is on disk before it takes the target's name
    EXPECT_LT(renamed, folder); // the new name is on disk...
    EXPECT_LT(folder, removed); // ...before the only other copy goes
}

TEST_F(FileOpTest, AtomicWriteSyncsTheFileBeforeTheRenameAndTheFolderAfter) {
    const std::string path = tmp.file("settings.conf");
    writeFile(path, "old");
    {
        // The inner block ends the recorder's life before SyscallFaults is created below. Both
        // replace the same table, and the destructor of one would wipe out the hooks of the other.
        SyscallRecorder recorder;
        ASSERT_EQ(WriteFileAtomically(path, "new text", "test"), 0);
        // Taken after the write, when the path already names the new file. As the rename kept its
        // inode, this is the number under which the temporary file was synced.
        const std::string file = SyscallRecorder::inode(path);
        const long synced = SyscallRecorder::at("fsync-file " + file);
        const long renamed = SyscallRecorder::at("rename " + file + " " + path);
        const long folder = SyscallRecorder::at("fsync-dir " + SyscallRecorder::inode(tmp.path()));
        EXPECT_LT(synced, renamed);
        EXPECT_LT(renamed, folder);
    }
    EXPECT_EQ(readText(path), "new text");
    // When the file cannot be synced it never takes the path's place.
    SyscallFaults faults;
    SyscallFaults::failNth(1, EIO); // the first call through the seam is that fsync
    EXPECT_EQ(WriteFileAtomically(path, "never synced", "test"), -1);
    SyscallFaults::failNth(0, 0);
    EXPECT_EQ(readText(path), "new text");
    // The failed write also has to take its temporary file away, so the folder holds the settings
    // file alone.
    EXPECT_EQ(listNames(tmp.path()), std::vector<std::string>{"settings.conf"});
}

// ---------------------------------------------------------------------------------------------
// FSRemove

TEST_F(FileOpTest, RemoveTakesTheTreeButNotWhatLinksPointTo) {
    const std::string other = tmp.file("other");
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    writeFile(other + "/keep.txt", "keep");
    const std::string tree = tmp.file("tree");
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
    writeFile(tree + "/sub/file", "f");
    // The link leads from inside the tree to a folder outside it. A removal that looked at the
    // link's target would descend there and delete keep.txt; the link itself has to go and its
    // target has to stay.
    ASSERT_EQ(symlink(other.c_str(), (tree + "/sub/to-other").c_str()), 0);
    ASSERT_EQ(mkfifo((tree + "/fifo").c_str(), 0600), 0);

    ASSERT_EQ(FSRemove(tree), 0);
    EXPECT_FALSE(pathExists(tree));
    EXPECT_EQ(readText(other + "/keep.txt"), "keep");
}

TEST_F(FileOpTest, RemoveOfMissingOrEmptyPath) {
    // A path that is already gone counts as removed, also when its parent is missing; only the
    // empty path is an error.
    EXPECT_EQ(FSRemove(tmp.file("missing")), 0);
    EXPECT_EQ(FSRemove(""), -1);
    EXPECT_EQ(FSRemove(tmp.file("missing/inner")), 0);
}

// Permission errors: run as an unprivileged user in a child process.
class UnprivilegedTest : public FileOpTest {
protected:
    // Mode 0711 gives other users search permission only: the child can reach entries whose names
    // it knows but cannot list the test folder.
    void SetUp() override {
        // Let the unprivileged user reach into the test folder.
        ASSERT_EQ(chmod(tmp.path().c_str(), 0711), 0);
    }
    // Creates a folder owned by the unprivileged user (when running as root) with this mode.
    void makeOwnedFolder(const std::string& path, mode_t mode) {
        // The final mode is set with chmod because mkdir subtracts the umask: asking for 0755
        // under a umask of 077 would give 0700. The owner is changed only as root; otherwise the
        // folder belongs to the running user already.
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
};

TEST_F(UnprivilegedTest, RemoveOfAnUnlistableFolderFailsAndKeepsIt) {
    const std::string folder = tmp.file("locked");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    writeFile(folder + "/inside", "i");
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    }
    // Entries can still be deleted by name in such a folder, but their names cannot be found out.
    // The file inside is therefore written and the owner changed before this, and FSRemove has to
    // report failure because it cannot empty the folder.
    ASSERT_EQ(chmod(folder.c_str(), 0300), 0); // write and search, but no listing

    // The result is negated because it travels as an exit status: the 3 expected here stands for
    // -3 from FSRemove.
    EXPECT_EQ(runUnprivileged([&] { return -FSRemove(folder); }), 3);
    EXPECT_EQ(readText(folder + "/inside"), "i");
}

TEST_F(UnprivilegedTest, TraverseOfAnUnopenableFolderStops) {
    const std::string folder = tmp.file("walk");
    makeOwnedFolder(folder, 0755);
    makeOwnedFolder(folder + "/closed", 0300);
    auto cb = [](const ustring&, void*) { return 0; };
    // The outer folder can be walked, so the failure arises one level down and must come up
    // through the recursion as -2. A starting folder that cannot be walked at all gives -1, as
    // TraverseResults shows.
    EXPECT_EQ(runUnprivileged([&] { return -TraverseDir(folder, cb, nullptr); }), 2);
}

TEST_F(UnprivilegedTest, LockedFilesAreThoseAccessRefuses) {
    writeFile(tmp.file("private"), "p");
    ASSERT_EQ(chmod(tmp.file("private").c_str(), 0600), 0);
    writeFile(tmp.file("public"), "p");
    ASSERT_EQ(chmod(tmp.file("public").c_str(), 0644), 0);
    if (geteuid() != 0)
        GTEST_SKIP() << "the private file would be the runner's own";
    struct Case {
        const char* name;
        int mode;
        bool locked;
    };
    // The files belong to root, so the child is judged by the permissions for others: none in
    // 0600, and read but not write in 0644. That is why the public file counts as locked for W_OK
    // only.
    const Case cases[] = {
        {"private", R_OK, true},
        {"public", R_OK, false},
        {"public", W_OK, true},
        {"missing", R_OK, false}, // a missing file is not locked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        const std::string path = tmp.file(c.name);
        EXPECT_EQ(runUnprivileged([&] { return isFileLocked(path, c.mode) ? 1 : 0; }),
                  c.locked ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------------------------
// FSMKDir and FSMKDirP

TEST_F(FileOpTest, MakeFolderResults) {
    writeFile(tmp.file("file"), "f");
    ASSERT_EQ(mkdir(tmp.file("dir").c_str(), 0755), 0);
    struct Case {
        const char* name;
        std::string path;
        bool parents;
        int rc;
        bool isFolderAfter;
    };
    // The order of the rows matters: "p/q" must fail while p does not exist, and the later "p/q/r"
    // row creates p. An existing folder counts as success, -2 is kept for a missing parent, and a
    // file anywhere in the way gives -1.
    const Case cases[] = {
        {"empty path", "", true, -1, false},
        {"existing file", tmp.file("file"), false, -1, false},
        {"existing file, with parents", tmp.file("file"), true, -1, false},
        {"existing folder", tmp.file("dir"), false, 0, true},
        {"new folder", tmp.file("new"), false, 0, true},
        {"missing parent", tmp.file("p/q"), false, -2, false},
        {"missing parent, with parents", tmp.file("p/q/r"), true, 0, true},
        {"through a file", tmp.file("file/x"), true, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FSMKDir(c.path, c.parents), c.rc);
        if (c.path.empty())
            continue;
        struct stat st;
        EXPECT_EQ(stat(c.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode), c.isFolderAfter);
    }
    EXPECT_EQ(readText(tmp.file("file")), "f");
}

TEST_F(FileOpTest, MakeFolderPathStopsAtAFileUnlessForced) {
    ASSERT_EQ(mkdir(tmp.file("a").c_str(), 0755), 0);
    writeFile(tmp.file("a/b"), "in the way");
    // Kept in a variable because FSMKDirP sets stop to a position inside this string's buffer;
    // with a temporary the pointer would dangle after the call.
    const ustring path = tmp.file("a/b/c");

    const char* stop = nullptr;
    // Cleared so that the value checked below must come from this call and not from an earlier
    // failure.
    errno = 0;
    EXPECT_EQ(FSMKDirP(path, &stop, false, 0xFFFFFFFFu), -1);
    EXPECT_EQ(errno, ENOTDIR);
    // The text from the start of the path up to stop is the part ending with the component that
    // blocked the way: here "a/b", with stop at the slash before "c".
    EXPECT_EQ(std::string(path.c_str(), stop), tmp.file("a/b"));
    EXPECT_EQ(readText(tmp.file("a/b")), "in the way");

    // The file as the last component gives EEXIST.
    errno = 0;
    EXPECT_EQ(FSMKDirP(tmp.file("a/b"), nullptr, false, 0xFFFFFFFFu), -1);
    EXPECT_EQ(errno, EEXIST);

    // The third argument lets the call replace the file a/b with a folder. On success stop is at
    // the terminating null, meaning that the whole path was dealt with.
    ASSERT_EQ(FSMKDirP(path, &stop, true, 0xFFFFFFFFu), 0);
    EXPECT_EQ(*stop, '\0');
    EXPECT_EQ(stop, path.c_str() + path.size());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(FileOpTest, MakeFolderPathGivesTheExactModeAndLeavesTheUmaskAlone) {
    // Under this umask a plain mkdir with 0775 would give 0750, so finding 0775 on all three
    // levels shows that the umask did not cut the requested mode.
    const mode_t old = umask(027);
    const ustring path = tmp.file("x/y/z");
    const int rc = FSMKDirP(path, nullptr, false, 0775);
    // umask can only be read by setting it, so this one call both restores the old value and tells
    // what FSMKDirP left behind. It comes before the assertion, so a failure does not leak the
    // changed umask into later tests.
    const mode_t during = umask(old);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(during, 027u);
    for (const char* p : {"x", "x/y", "x/y/z"}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(lstatOf(tmp.file(p)).st_mode & 07777, 0775u);
    }
    // Without a mode, folders follow the umask.
    umask(077);
    const int rc2 = FSMKDirP(tmp.file("u/v"), nullptr, false, 0xFFFFFFFFu);
    umask(old);
    ASSERT_EQ(rc2, 0);
    // 0777 without the bits of 077 leaves 0700.
    EXPECT_EQ(lstatOf(tmp.file("u/v")).st_mode & 07777, 0700u);
    // Repeated and trailing slashes are harmless.
    EXPECT_EQ(FSMKDirP(tmp.path() + "//m///n/", nullptr, false, 0700), 0);
    EXPECT_EQ(lstatOf(tmp.file("m/n")).st_mode & 07777, 0700u);
}

// ---------------------------------------------------------------------------------------------
// Temporary files and paths

TEST_F(FileOpTest, TemporaryFilesArePrivateAndDistinct) {
    const mode_t old = umask(0); // mkstemp must not depend on the umask
    std::set<std::string> paths;
    for (int i = 0; i < 20; ++i) {
        ustring path;
        ASSERT_EQ(FSMktemp(tmp.path(), path), 0);
        // rfind limited to position 0 tests whether the path starts with the folder and a slash.
        EXPECT_EQ(path.str().rfind(tmp.path() + "/", 0), 0u) << path;
        const struct stat st = lstatOf(path.str());
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        // The set drops duplicates, so 20 entries at the end mean that all 20 paths were
        // different.
        paths.insert(path.str());
    }
    umask(old);
    EXPECT_EQ(paths.size(), 20u);
    ustring path;
    EXPECT_EQ(FSMktemp(tmp.file("missing"), path), -1);
    EXPECT_EQ(FSMktemp("", path), -1);
}

TEST_F(FileOpTest, TempPathIsARandomNameInTheFolderAndCreatesNothing) {
    ustring a;
    ustring b;
    ASSERT_EQ(FSCreateTempPath(tmp.path(), a), 0);
    ASSERT_EQ(FSCreateTempPath(tmp.path(), b), 0);
    // Neither call creates a file, so the second cannot have avoided the first by finding its name
    // taken; the names have to differ by chance alone.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), tmp.path().size() + 9);
    EXPECT_FALSE(pathExists(a.str()));
}

// ---------------------------------------------------------------------------------------------
// Listing and traversal

TEST_F(FileOpTest, TraverseVisitsEachFolderBeforeItsEntriesAndDoesNotFollowLinks) {
    const std::string root = tmp.file("root");
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/d1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/d1/d2").c_str(), 0755), 0);
    writeFile(root + "/f", "f");
    writeFile(root + "/d1/g", "g");
    writeFile(root + "/d1/d2/h", "h");
    ASSERT_EQ(symlink((root + "/d1").c_str(), (root + "/link").c_str()), 0);

    std::vector<std::string> seen;
    // The callback captures nothing and gets its list through the untyped pointer that TraverseDir
    // passes on. Returning 0 means carry on.
    auto record = [](const ustring& path, void* priv) {
        static_cast<std::vector<std::string>*>(priv)->push_back(path.str());
        return 0;
    };
    ASSERT_EQ(TraverseDir(root, record, &seen), 0);
    const std::set<std::string> expected = {root,          root + "/d1",   root + "/d1/d2",
                                            root + "/f",   root + "/d1/g", root + "/d1/d2/h",
                                            root + "/link"};
    // Compared as a set because the order of entries within one folder is not fixed. The set would
    // hide a repeated visit, so the count is checked separately below.
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), expected);
    EXPECT_EQ(seen.size(), expected.size()); // each once: the link was not walked
    // Gives the position of the visit, so a smaller number means an earlier one. Only the order of
    // parent and child is checked; siblings may come in any order.
    auto at = [&](const std::string& p) {
        return std::find(seen.begin(), seen.end(), p) - seen.begin();
    };
    EXPECT_EQ(at(root), 0);
    EXPECT_LT(at(root + "/d1"), at(root + "/d1/g"));
    EXPECT_LT(at(root + "/d1"), at(root + "/d1/d2"));
    EXPECT_LT(at(root + "/d1/d2"), at(root + "/d1/d2/h"));
}

TEST_F(FileOpTest, TraverseResults) {
    writeFile(tmp.file("file"), "f");
    ASSERT_EQ(mkdir(tmp.file("dir").c_str(), 0755), 0);
    writeFile(tmp.file("dir/a"), "a");
    ASSERT_EQ(symlink(tmp.file("dir").c_str(), tmp.file("dirlink").c_str()), 0);
    auto ok = [](const ustring&, void*) { return 0; };
    // Any path ending in "/a" returns 1. Even a positive value stops the walk, and TraverseDir
    // reports it as -2 in place of the callback's own number.
    auto stopAtEntries = [](const ustring& path, void*) {
        return path.str().ends_with("/a") ? 1 : 0;
    };
    EXPECT_EQ(TraverseDir("", ok, nullptr), -1);
    EXPECT_EQ(TraverseDir(tmp.file("dir"), nullptr, nullptr), -1);
    EXPECT_EQ(TraverseDir(tmp.file("missing"), ok, nullptr), -1);
    EXPECT_EQ(TraverseDir(tmp.file("file"), ok, nullptr), -1);
    // The starting path is held to the same rule as the entries: a link is refused even when it
    // points to a folder.
    EXPECT_EQ(TraverseDir(tmp.file("dirlink"), ok, nullptr), -1);
    EXPECT_EQ(TraverseDir(tmp.file("dir"), stopAtEntries, nullptr), -2);
    EXPECT_EQ(TraverseDir(tmp.path(), stopAtEntries, nullptr), -2); // stops inside a subfolder
}

TEST_F(FileOpTest, ReadDirGivesTypesAndOnRequestTimeAndSize) {
    const std::string root = tmp.file("root");
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    writeFile(root + "/file", "12345");
    ASSERT_EQ(FSUTime(root + "/file", 1000, 2000), 0);
    ASSERT_EQ(mkdir((root + "/dir").c_str(), 0755), 0);
    ASSERT_EQ(symlink("file", (root + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);

    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        DIR_HANDLE dh;
        ASSERT_EQ(FSOpenDir(root, flag, dh), 0);
        EXPECT_EQ(dh.path, ustring(root));
        std::map<std::string, DIR_ENTRY> got;
        DIR_ENTRY e;
        int rc;
        // FSReadDir gives 1 for each entry, and the loop stops at any other value. The check of rc
        // below tells the normal end, 0, from a read error.
        while ((rc = FSReadDir(dh, e)) == 1)
            got[e.name.str()] = e;
        EXPECT_EQ(rc, 0);
        FSCloseDir(dh);
        EXPECT_EQ(dh.dp, nullptr);
        EXPECT_TRUE(dh.path.empty());

        // The six are the two dot entries, the file, the folder, the link and the pipe. The count
        // comes first because got[...] would silently add a default entry for a missing name.
        ASSERT_EQ(got.size(), 6u); // "." and ".." are listed too
        EXPECT_EQ(got["."].type, FT_DIR);
        EXPECT_EQ(got["file"].type, FT_FILE);
        EXPECT_EQ(got["dir"].type, FT_DIR);
        EXPECT_EQ(got["link"].type, FT_SLINK);
        EXPECT_EQ(got["fifo"].type, FT_FIFO);
        EXPECT_EQ(got["file"].size, flag ? 5u : 0u);
        EXPECT_EQ(got["file"].mtime, flag ? 2000u : 0u);
        // The link's target is the text "file", and the size of a link is the length of that text,
        // hence 4. Following it would have given the 5 bytes of the file.
        EXPECT_EQ(got["link"].size, flag ? 4u : 0u); // the link itself, not its target
    }
    DIR_HANDLE dh;
    EXPECT_EQ(FSOpenDir(tmp.file("missing"), 0, dh), -1);
    EXPECT_EQ(dh.dp, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Small tests

TEST_F(FileOpTest, PathQueries) {
    writeFile(tmp.file("file"), "f");
    ASSERT_EQ(mkdir(tmp.file("dir").c_str(), 0755), 0);
    ASSERT_EQ(symlink(tmp.file("dir").c_str(), tmp.file("dirlink").c_str()), 0);
    ASSERT_EQ(symlink(tmp.file("nowhere").c_str(), tmp.file("dangling").c_str()), 0);

    EXPECT_TRUE(IsFileExist(tmp.file("file")));
    EXPECT_FALSE(IsFileExist(tmp.file("missing")));
    EXPECT_FALSE(IsFileExist(tmp.file("dangling"))); // access follows the link
    EXPECT_FALSE(IsFileExist(""));

    EXPECT_TRUE(IsValidSyncFolder(tmp.file("dir")));
    EXPECT_FALSE(IsValidSyncFolder(tmp.file("dirlink")));
    EXPECT_FALSE(IsValidSyncFolder(tmp.file("file")));
    EXPECT_FALSE(IsValidSyncFolder(tmp.file("missing")));

    EXPECT_FALSE(IsMSDOS(tmp.path()));
    EXPECT_FALSE(IsMSDOS(tmp.file("missing")));

    // The path goes through the link, back up and down again, with "." and a trailing slash at the
    // end. The string is both input and output: it is replaced by the resolved path on success and
    // stays as it was on failure.
    ustring real = tmp.file("dirlink/../dir/./");
    ASSERT_EQ(FSGetRealPath(real), 0);
    // The expected value is resolved too, because the temporary folder's own path may contain
    // links. Given a null buffer, realpath allocates the result, which has to be freed.
    char* expected = realpath(tmp.file("dir").c_str(), nullptr);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(real, ustring(expected));
    free(expected);
    ustring missing = tmp.file("missing/x");
    EXPECT_EQ(FSGetRealPath(missing), -1);
    EXPECT_EQ(missing, ustring(tmp.file("missing/x")));

    ASSERT_EQ(FSUTime(tmp.file("file"), 111, 222), 0);
    EXPECT_EQ(lstatOf(tmp.file("file")).st_mtime, 222);
    EXPECT_EQ(lstatOf(tmp.file("file")).st_atime, 111);
    EXPECT_EQ(FSUTime(tmp.file("missing"), 1, 2), -1);
}

} // namespace
