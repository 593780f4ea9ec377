// Temporary names, temporary files (counted and uncounted), scoped locks and the default
// data and temporary folders.
#include "core/critical_section.h"
#include "core/data_folder.h"
#include "core/file_op.h"
#include "core/sf_file.h"
#include "core/temp_file.h"
#include "core/tmp_name_gen.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// These are 64 symbols without "/" or ".", so a name made of them is always a single path
// component and cannot be "." or "..".
const std::string kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";

// lstat does not follow links, so a dangling symbolic link still counts as existing.
bool exists(const ustring& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The "." and ".." entries are left out, so an empty folder gives 0. A folder that cannot be
// opened gives 0 as well, so the result alone does not prove that the folder is there.
size_t entryCount(const std::string& folder) {
    size_t n = 0;
    DIR_HANDLE dh;
    if (FSOpenDir(folder, 0, dh) != 0)
        return 0;
    DIR_ENTRY e;
    while (FSReadDir(dh, e) == 1) {
        if (e.name != "." && e.name != "..")
            ++n;
    }
    FSCloseDir(dh);
    return n;
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // The old value is copied because the pointer from getenv may become invalid once the
        // variable changes. The name is kept only as a pointer and must outlive this object; the
        // value is needed only during construction.
        if (const char* old = getenv(name))
            m_old = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // An empty optional means the variable was not set before, which differs from being set to
        // an empty string, so it is removed again.
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// ---------------------------------------------------------------------------------------------
// TmpNameGen

TEST(TmpNameGenTest, NamesAreEightSymbolsOfTheAlphabetAndDistinct) {
    TmpNameGen& gen = TmpNameGen::getInstance();
    EXPECT_EQ(&gen, &TmpNameGen::getInstance());
    std::set<std::string> names;
    std::set<char> symbols;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = gen.getTmpName().str();
        ASSERT_EQ(name.size(), 8u) << name;
        ASSERT_EQ(name.find_first_not_of(kAlphabet), std::string::npos) << name;
        names.insert(name);
        symbols.insert(name.begin(), name.end());
    }
    EXPECT_EQ(names.size(), 2000u);
    // 2000 names of 8 symbols make 16000 draws, so a generator using the whole alphabet of 64
    // should show more than 60 of them.
    EXPECT_GT(symbols.size(), 60u); // the whole alphabet is in use, not a corner of it
}

TEST(TmpNameGenTest, ConcurrentCallersGetDistinctNames) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    // The outer vector has its full size before any thread starts and each thread appends only to
    // its own element, so the test needs no lock. The results are read only after all joins.
    std::vector<std::vector<std::string>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&got, t] {
            for (int i = 0; i < kEach; ++i)
                got[t].push_back(TmpNameGen::getInstance().getTmpName().str());
        });
    }
    for (std::thread& th : threads)
        th.join();
    std::set<std::string> all;
    for (const auto& v : got)
        all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(TmpNameGenTest, PathIsTheFolderSlashAName) {
    const std::string path = TmpNameGen::getInstance().getTmpPath("/tmp/x").str();
    ASSERT_EQ(path.size(), 7u + 8u);
    EXPECT_EQ(path.substr(0, 7), "/tmp/x/");
    EXPECT_EQ(path.find_first_not_of(kAlphabet, 7), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// TempFile

class TempFileTest : public ::testing::Test {
protected:
    TempDir tmp;
};

TEST_F(TempFileTest, CreatedFileIsPrivateAndCreateTwiceFails) {
    TempFile f(tmp.path());
    EXPECT_TRUE(f.getPath().empty());
    ASSERT_EQ(f.create(), 0);
    const ustring path = f.getPath();
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(path.str().rfind(tmp.path() + "/", 0), 0u) << path;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A handle owns at most one file. The second call is refused and must leave the first path in
    // place.
    EXPECT_EQ(f.create(), -1);
    EXPECT_EQ(f.getPath(), path);
}

TEST_F(TempFileTest, HandleWithoutFileLeavesNothing) {
    { TempFile f(tmp.path()); }
    {
        TempFile a(tmp.path());
        TempFile b(tmp.path());
        // Neither handle has a file, so the assignment must cope with empty state on both sides
        // and leave nothing on disk.
        b = a;
    }
    EXPECT_EQ(entryCount(tmp.path()), 0u);
    TempFile missing(tmp.file("no-such-folder"));
    EXPECT_EQ(missing.create(), -1);
    EXPECT_TRUE(missing.getPath().empty());
}

TEST_F(TempFileTest, AssignedCopiesShareTheFileUntilTheLastGoes) {
    ustring path;
    // Declared outside the block below, this handle becomes the last holder. The count goes from
    // one to three with the two assignments, then down to two at first.reset() and to one when
    // third leaves its scope. Only second.reset() may delete the file.
    auto second = std::make_unique<TempFile>(tmp.path());
    {
        auto first = std::make_unique<TempFile>(tmp.path());
        ASSERT_EQ(first->create(), 0);
        path = first->getPath();
        *second = *first;
        EXPECT_EQ(second->getPath(), path);
        TempFile third(tmp.path());
        third = *first; // three holders; this one goes at the end of the scope
        first.reset();
        EXPECT_TRUE(exists(path));
    }
    EXPECT_TRUE(exists(path));
    second.reset();
    EXPECT_FALSE(exists(path));
}

TEST_F(TempFileTest, AssigningOverAHandleLetsGoOfItsFile) {
    TempFile a(tmp.path());
    ASSERT_EQ(a.create(), 0);
    const ustring old = a.getPath();
    TempFile empty(tmp.path());
    // a is the sole holder, so taking over the empty state drops the last reference and deletes
    // the old file at once.
    a = empty;
    EXPECT_FALSE(exists(old));
    EXPECT_TRUE(a.getPath().empty());
    EXPECT_EQ(a.create(), 0); // a fresh count: the handle can create again
    TempFile& alias = a;
    // If the old file were let go before the right side is taken over, the only holder would
    // delete its own file here.
    a = alias; // self-assignment keeps the file
    EXPECT_TRUE(exists(a.getPath()));
}

TEST_F(TempFileTest, PermanentFileSurvivesItsHolders) {
    ustring path;
    {
        TempFile a(tmp.path());
        ASSERT_EQ(a.create(), 0);
        path = a.getPath();
        // The mark is set before the copy is made, so the file survives only if neither holder
        // deletes it on the way out.
        a.convert_permanent();
        TempFile b(tmp.path());
        b = a; // the copy carries the mark
    }
    EXPECT_TRUE(exists(path));
}

TEST_F(TempFileTest, RemoveByOneSharerEndsTheFileForAll) {
    ustring path;
    {
        TempFile a(tmp.path());
        ASSERT_EQ(a.create(), 0);
        path = a.getPath();
        TempFile b(tmp.path());
        TempFile c(tmp.path());
        b = a;
        c = a;
        // The file goes at once, although a and c still refer to it. Their destructors must later
        // cope with a file that is already gone.
        b.remove();
        EXPECT_FALSE(exists(path));
        EXPECT_TRUE(b.getPath().empty());
        // b starts afresh; a and c must not count b's new file as theirs.
        ASSERT_EQ(b.create(), 0);
        EXPECT_NE(b.getPath(), path);
        // From here path names b's second file. b is its only holder, so it must vanish at the end
        // of the block together with the handles of the first.
        path = b.getPath();
    }
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(entryCount(tmp.path()), 0u);
}

// ---------------------------------------------------------------------------------------------
// SFFile

TEST_F(TempFileTest, SFFileIsCreatedOnceAndNeverRemovedByItself) {
    ustring path;
    {
        SFFile f(tmp.path());
        ASSERT_EQ(f.create(), 0);
        path = f.getPath();
        // Unlike TempFile, which answers a second create() with -1, this class reports success and
        // keeps the same file.
        EXPECT_EQ(f.create(), 0); // uses the existing file
        EXPECT_EQ(f.getPath(), path);
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        SFFile copy(f);
        EXPECT_EQ(copy.getPath(), path);
        // truncate also lengthens a file. The copy reports 1234 although the size was changed
        // behind its back, so the size has to come from the disk.
        ASSERT_EQ(truncate(path.c_str(), 1234), 0);
        EXPECT_EQ(copy.getSize(), 1234u);
    }
    EXPECT_TRUE(exists(path));
    SFFile g(tmp.path());
    EXPECT_EQ(g.getSize(), 0u);
    ASSERT_EQ(g.create(), 0);
    g.remove();
    EXPECT_TRUE(g.getPath().empty());
    // The one entry left is the file from the block above, which outlived both of its holders. The
    // file of g went through the explicit remove().
    EXPECT_EQ(entryCount(tmp.path()), 1u);
    SFFile missing(tmp.file("no-such-folder"));
    EXPECT_EQ(missing.create(), -1);
}

// ---------------------------------------------------------------------------------------------
// Default folders

TEST_F(TempFileTest, DataAndTempFoldersComeFromTheEnvironment) {
    const std::string home = tmp.file("home");
    const std::string runtime = tmp.file("run");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    // HOME stays redirected for the whole test, while each block below sets XDG_RUNTIME_DIR and
    // restores it at its closing brace. The home folder itself is not created, so the expected
    // paths do not depend on its presence.
    ScopedEnv setHome("HOME", home.c_str());
    {
        ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ(dataFolderPath(), ustring(home + "/.Orvanta/Orvanta-data"));
        EXPECT_EQ(defaultTempFolder(), ustring(home + "/.Orvanta/Orvanta-data/tmp"));
    }
    {
        ScopedEnv setRuntime("XDG_RUNTIME_DIR", runtime.c_str());
        EXPECT_EQ(defaultTempFolder(), ustring(runtime));
    }
    {
        // The variable is set but its folder does not exist. The result must be the same as with
        // no variable at all.
        ScopedEnv missingRuntime("XDG_RUNTIME_DIR", tmp.file("gone").c_str());
        EXPECT_EQ(defaultTempFolder(), ustring(home + "/.Orvanta/Orvanta-data/tmp"));
    }
}

TEST_F(TempFileTest, DataFolderFallsBackToThePasswordEntry) {
    ScopedEnv noHome("HOME", nullptr);
    const std::string data = dataFolderPath().str();
    ASSERT_FALSE(data.empty());
    // The home folder depends on the account that runs the test, so only the fixed end of the path
    // is compared.
    EXPECT_TRUE(data.ends_with("/.Orvanta/Orvanta-data")) << data;
}

TEST_F(TempFileTest, DefaultTempFolderIsPrivateAndNotShared) {
    // The built-in default is the user's own folder, never the shared /tmp.
    EXPECT_EQ(TempFile::default_prefix, defaultTempFolder());
    // These comparisons come before the environment is changed below, because the prefixes were
    // set under the original one and defaultTempFolder() follows the current one.
    EXPECT_EQ(SFFile::default_prefix, defaultTempFolder());
    EXPECT_NE(TempFile::default_prefix, ustring("/tmp"));

    const std::string home = tmp.file("home");
    ScopedEnv setHome("HOME", home.c_str());
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    // The prefix is shared by the whole process. It is saved here and put back at the end, so that
    // later handles do not use this test's folder.
    const ustring saved = TempFile::default_prefix;
    EXPECT_EQ(TempFile::initialize(defaultTempFolder()), 0);
    {
        TempFile f;
        ASSERT_EQ(f.create(), 0); // makes the missing folders on the way
        EXPECT_EQ(f.getPath().str().rfind(home + "/.Orvanta/Orvanta-data/tmp/", 0), 0u);
        // None of these folders existed before create(), not even home, so each one has to be made
        // on the way and must be open to the owner only.
        for (const std::string& folder : {home, home + "/.Orvanta", home + "/.Orvanta/Orvanta-data",
                                          home + "/.Orvanta/Orvanta-data/tmp"}) {
            SCOPED_TRACE(folder);
            struct stat st;
            ASSERT_EQ(lstat(folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u);
        }
    }
    EXPECT_EQ(TempFile::initialize(saved), 0);
}

// ---------------------------------------------------------------------------------------------
// CriticalSection

TEST(CriticalSectionTest, MutexStartTwiceThenEndOnceFreesTheLock) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    {
        CriticalSection cs(&mutex);
        ASSERT_EQ(cs.start(), 0);
        // The pthread functions return the error code directly and leave errno alone. EBUSY proves
        // that the lock is held, even when asked from the same thread.
        EXPECT_EQ(pthread_mutex_trylock(&mutex), EBUSY);
        ASSERT_EQ(cs.start(), 0); // held already: no second lock, no deadlock
        // Starts are not counted: two start() calls and one end() leave the mutex free, as the
        // trylock below shows.
        EXPECT_EQ(cs.end(), 0);
        ASSERT_EQ(pthread_mutex_trylock(&mutex), 0);
        ASSERT_EQ(pthread_mutex_unlock(&mutex), 0);
        // Left held on purpose, so that leaving the block tests the release by the destructor.
        ASSERT_EQ(cs.start(), 0);
    } // the destructor releases it
    ASSERT_EQ(pthread_mutex_trylock(&mutex), 0);
    ASSERT_EQ(pthread_mutex_unlock(&mutex), 0);
    pthread_mutex_destroy(&mutex);
}

TEST_F(TempFileTest, FileLockStartTwiceThenEndOnceFreesTheLock) {
    const std::string lockPath = tmp.file("lock");
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // A second open file description stands for another process taking the same lock.
    const int other = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    {
        CriticalSection cs(fd);
        ASSERT_EQ(cs.start(), 0);
        // flock locks belong to an open file description, so the two separate open() calls
        // conflict even within one process. LOCK_NB makes the attempt fail at once, where a
        // blocking call would hang the test.
        EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
        EXPECT_EQ(errno, EWOULDBLOCK);
        ASSERT_EQ(cs.start(), 0);
        EXPECT_EQ(cs.end(), 0);
        ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        ASSERT_EQ(flock(other, LOCK_UN), 0);
        ASSERT_EQ(cs.start(), 0);
    }
    // fd is still open here, so the lock was released by the destructor and not by closing the
    // file.
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
    close(fd);
    // An invalid descriptor is reported by start(), since the constructor has no result to return.
    CriticalSection bad(-1);
    EXPECT_EQ(bad.start(), -1);
}

} // namespace
