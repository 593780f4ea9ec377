// Placing a copy below a root (the way a file reaches a folder on another file system): the
// order of its steps through the system-call seam, what it keeps of the source, and what each
// refusal leaves behind (never a copy, never a write through a link). Where this process can
// mount, the target folder is a tmpfs, as a mount point below a session folder is.
#include "core/rooted_copy.h"

#include "core/file_op_syscalls.h"
#include "core/rooted_path.h"
#include "core/unique_fd.h"

#include "support/folder_writes.h"
#include "support/temp_dir.h"
#include "support/unwritable_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the fsync hook saw: whether the target existed yet, the copy's size, and whether its
// name was listed in flight.
struct AtSync {
    static inline std::string target;
    static inline bool target_seen = false;
    static inline off_t size = -1;
    static inline bool in_flight = false;
    static inline int write_fails_after = -1; // writes that pass before one fails (ENOSPC)
};

class RootedCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((root + "/mnt").c_str(), 0755), 0);
        if (::geteuid() == 0 &&
            ::mount("tmpfs", (root + "/mnt").c_str(), "tmpfs", 0, "size=16m,mode=0755") == 0) {
            m_mounted = true;
        }
        AtSync::target_seen = false;
        AtSync::size = -1;
        AtSync::in_flight = false;
        AtSync::write_fails_after = -1;
        g_fileOpSyscalls.fsync = [](int fd) {
            struct stat st {};
            AtSync::target_seen = ::lstat(AtSync::target.c_str(), &st) == 0;
            AtSync::size = ::fstat(fd, &st) == 0 ? st.st_size : -1;
            char link[64];
            char name[4096];
            std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
            const ssize_t n = ::readlink(link, name, sizeof(name) - 1);
            AtSync::in_flight =
                n > 0 &&
                IsPartFileInFlight(
                    fs::path(std::string(name, static_cast<size_t>(n))).filename().string());
            return fileOpRealSyscalls().fsync(fd);
        };
        g_fileOpSyscalls.write = [](int fd, const void* b, size_t c) -> ssize_t {
            if (AtSync::write_fails_after == 0) {
                errno = ENOSPC;
                return -1;
            }
            if (AtSync::write_fails_after > 0) {
                --AtSync::write_fails_after;
            }
            return fileOpRealSyscalls().write(fd, b, c);
        };
    }
    void TearDown() override {
        g_fileOpSyscalls = fileOpRealSyscalls();
        if (m_mounted) {
            (void)::umount2((root + "/mnt").c_str(), MNT_DETACH);
        }
    }

    // The source: a file outside the root, opened for reading and read to its end (the copy
    // must not start where the descriptor stands).
    int openSource(const std::string& bytes, mode_t mode) {
        const std::string path = tmp.file("source");
        writeAll(path, bytes);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        const struct timespec times[2] = {{1500000000, 0}, {1600000000, 123}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::lseek(fd, 0, SEEK_END), static_cast<off_t>(bytes.size()));
        return fd;
    }

    TempDir tmp;
    std::string root = tmp.file("in");
    std::string outside = tmp.file("out");
    bool m_mounted = false;
};

TEST_F(RootedCopyTest, PlacesTheBytesModeAndTimesSyncedBeforeTheyAppearAtTheTarget) {
    std::string bytes((3u << 20) + 17, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 + (i >> 11));
    }
    UniqueFd source(openSource(bytes, 0751));
    AtSync::target = root + "/mnt/f.bin";
    testsupport::FolderWrites watch(root + "/mnt");
    ASSERT_TRUE(watch.watching());
    ASSERT_EQ(RootedPlaceCopy(root, source.get(), ustring("/mnt/f.bin"), false, nullptr), 0);
    // Written under its own name; at the target only the finished copy moved in (a write closed
    // there would read as the person's edit).
    const std::vector<std::string> seen = watch.take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "moved in f.bin");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "written f.bin"), 0);

    EXPECT_FALSE(AtSync::target_seen) << "the copy was in place before it was synced";
    EXPECT_EQ(AtSync::size, static_cast<off_t>(bytes.size())) << "synced before it was whole";
    EXPECT_TRUE(AtSync::in_flight);
    EXPECT_EQ(readAll(root + "/mnt/f.bin"), bytes);
    struct stat st {};
    ASSERT_EQ(::stat((root + "/mnt/f.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(namesIn(root + "/mnt"), std::vector<std::string>{"f.bin"});
    EXPECT_TRUE(fs::exists(tmp.file("source"))) << "the source is the caller's to remove";
}

// A write that takes part of what it was given is continued where it stopped: the copy placed
// holds every byte (a short write taken for the whole would place a file missing bytes).
TEST_F(RootedCopyTest, ShortWritesAreContinuedUntilEveryByteIsCopied) {
    g_fileOpSyscalls.write = [](int fd, const void* b, size_t c) -> ssize_t {
        return fileOpRealSyscalls().write(fd, b, std::min<size_t>(c, 4096));
    };
    std::string bytes(3u << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 2654435761u) >> 11);
    }
    UniqueFd source(openSource(bytes, 0644));
    AtSync::target = root + "/mnt/short.bin";
    ASSERT_EQ(RootedPlaceCopy(root, source.get(), ustring("/mnt/short.bin"), false, nullptr), 0);
    EXPECT_EQ(AtSync::size, static_cast<off_t>(bytes.size())) << "synced before it was whole";
    EXPECT_TRUE(readAll(root + "/mnt/short.bin") == bytes) << "the bytes placed differ";
}

// The caller's last look before the rename (its item at the target may have changed while the
// bytes were copied): a refusal is returned, nothing is placed, no copy is left, and the look
// comes once the copy is synced, while the copy is listed in flight.
TEST_F(RootedCopyTest, TheLookBeforeTheRenameCanStopThePlacing) {
    for (const int answer : {0, -EAGAIN}) {
        SCOPED_TRACE(answer);
        for (const auto& entry : fs::directory_iterator(root + "/mnt")) {
            fs::remove_all(entry.path());
        }
        writeAll(root + "/mnt/t", "mine");
        UniqueFd source(openSource("theirs", 0644));
        AtSync::target = root + "/mnt/t";
        AtSync::size = -1;
        bool looked = false;
        bool copy_listed = false;
        const int rc = RootedPlaceCopy(root, source.get(), ustring("/mnt/t"), true, nullptr, [&] {
            looked = true;
            for (const auto& entry : fs::directory_iterator(root + "/mnt")) {
                copy_listed = copy_listed || IsPartFileInFlight(entry.path().filename().string());
            }
            return answer;
        });
        EXPECT_EQ(rc, answer);
        EXPECT_TRUE(looked);
        EXPECT_TRUE(copy_listed);
        EXPECT_EQ(AtSync::size, 6) << "looked before the copy was synced";
        EXPECT_EQ(readAll(root + "/mnt/t"), answer == 0 ? "theirs" : "mine");
        EXPECT_EQ(namesIn(root + "/mnt"), std::vector<std::string>{"t"});
    }
}

// The form of a copy's name (the first sieve before its record is asked): the prefix and eight
// symbols of the temporary-name alphabet.
TEST(PartFileNameTest, OnlyTheCopiesOwnNamesAreTakenForThem) {
    const std::string prefix = kPartFilePrefix;
    struct Case {
        std::string name;
        bool part;
    };
    const std::vector<Case> cases = {
        {prefix + "mD717XUI", true},
        {prefix + "a-b_c0Z9", true},
        {prefix + "mD717XU", false},      // one symbol short
        {prefix + "mD717XUI9", false},    // one too many
        {prefix + "mD717X.I", false},     // outside the alphabet
        {prefix + "mD717X I", false},
        {"x" + prefix + "mD717XUI", false},
        {".orvanta-part_mD717XUI", false},
        {"notes.txt", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPartFileName(c.name), c.part) << c.name;
    }
}

// Records of what each step saw: the copy noted before it exists, forgotten once it is placed
// or removed; a copy that cannot be noted is never made. Each entry: "noted" or "forgotten",
// and whether a file stood at the copy's path then.
class ListedCopies : public CopyRecords {
public:
    explicit ListedCopies(std::string root) : m_root(std::move(root)) {}
    int noteCopy(const ustring& path) override {
        steps.push_back("noted" + there(path));
        noted.push_back(path.str());
        return fail_note ? -1 : 0;
    }
    int forgetCopy(const ustring& path) override {
        steps.push_back("forgotten" + there(path));
        forgotten.push_back(path.str());
        return 0;
    }
    int isCopy(const ustring&) override { return 0; }

    std::vector<std::string> steps;
    std::vector<std::string> noted;
    std::vector<std::string> forgotten;
    bool fail_note = false;

private:
    std::string there(const ustring& path) const {
        struct stat st {};
        return ::lstat((m_root + path.str()).c_str(), &st) == 0 ? ", there" : "";
    }
    std::string m_root;
};

TEST_F(RootedCopyTest, ACopyIsRecordedBeforeItExistsAndForgottenOnceGone) {
    struct Case {
        const char* name;
        bool fail_note;
        int answer; // before the rename
        int rc;
        std::vector<std::string> steps;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {"placed", false, 0, 0, {"noted", "forgotten"}, {"t"}},
        {"refused before the rename", false, -EAGAIN, -EAGAIN, {"noted", "forgotten"}, {}},
        {"not recorded", true, 0, -EIO, {"noted"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(root + "/mnt")) {
            fs::remove_all(entry.path());
        }
        ListedCopies records(root);
        records.fail_note = c.fail_note;
        bool copy_there = false;
        UniqueFd source(openSource("bytes", 0644));
        EXPECT_EQ(RootedPlaceCopy(root, source.get(), ustring("/mnt/t"), false, &records,
                                  [&] {
                                      struct stat st {};
                                      copy_there =
                                          !records.noted.empty() &&
                                          ::lstat((root + records.noted[0]).c_str(), &st) == 0;
                                      return c.answer;
                                  }),
                  c.rc);
        EXPECT_EQ(records.steps, c.steps);
        ASSERT_EQ(records.noted.size(), 1u);
        EXPECT_EQ(records.noted[0].rfind(std::string("/mnt/") + kPartFilePrefix, 0), 0u)
            << records.noted[0];
        if (!c.fail_note) {
            EXPECT_TRUE(copy_there) << "the record names another file than the copy";
            EXPECT_EQ(records.forgotten, records.noted);
        }
        EXPECT_EQ(namesIn(root + "/mnt"), c.left);
    }
}

// Each refusal leaves the target as it was and no copy behind.
TEST_F(RootedCopyTest, ARefusedPlacingLeavesTheTargetAndNoCopy) {
    struct Case {
        const char* name;
        std::function<void(const std::string& root, const std::string& outside)> plant;
        const char* to;
        bool replace;
        int rc;
        const char* folder; // listed afterwards, below the root
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {"an item at the target, no replace",
         [](const std::string& r, const std::string&) { writeAll(r + "/mnt/t", "mine"); },
         "/mnt/t",
         false,
         -EEXIST,
         "/mnt",
         {"t"}},
        {"a link on the way",
         [](const std::string& r, const std::string& o) {
             fs::create_directory_symlink(o, r + "/mnt/lnk");
         },
         "/mnt/lnk/t",
         true,
         -ELOOP,
         "/mnt",
         {"lnk"}},
        {"a missing folder",
         [](const std::string&, const std::string&) {},
         "/mnt/none/t",
         false,
         -ENOENT,
         "/mnt",
         {}},
        {"the disk full while copying",
         [](const std::string&, const std::string&) { AtSync::write_fails_after = 2; },
         "/mnt/t",
         false,
         -ENOSPC,
         "/mnt",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(root + "/mnt")) {
            fs::remove_all(entry.path());
        }
        AtSync::write_fails_after = -1;
        c.plant(root, outside);
        UniqueFd source(openSource(std::string(3u << 20, 'n'), 0644));
        EXPECT_EQ(RootedPlaceCopy(root, source.get(), ustring(c.to), c.replace, nullptr), c.rc);
        EXPECT_EQ(namesIn(root + c.folder), c.left);
        EXPECT_TRUE(fs::is_empty(outside)) << "written through the link";
        if (fs::exists(root + "/mnt/t") && !fs::is_symlink(root + "/mnt/t")) {
            EXPECT_EQ(readAll(root + "/mnt/t"), "mine");
        }
    }
}

// A folder that refuses writes (a read-only mount where this process can mount one; an
// immutable folder otherwise) refuses the copy for permission, which callers judge lasting.
TEST_F(RootedCopyTest, AFolderThatTakesNoWritesRefusesTheCopy) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a read-only mount or an immutable folder";
    }
    int expected = -EPERM;
    std::unique_ptr<UnwritableFolder> immutable;
    if (m_mounted && ::mount(nullptr, (root + "/mnt").c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
                             "size=16m,mode=0755") == 0) {
        expected = -EROFS;
    } else {
        immutable = std::make_unique<UnwritableFolder>(root + "/mnt");
    }
    UniqueFd source(openSource("bytes", 0644));
    EXPECT_EQ(RootedPlaceCopy(root, source.get(), ustring("/mnt/t"), false, nullptr), expected);
    EXPECT_TRUE(fs::is_empty(root + "/mnt"));
}

TEST_F(RootedCopyTest, OnlyARegularFileIsCopied) {
    UniqueFd folder(::open(outside.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(RootedPlaceCopy(root, folder.get(), ustring("/mnt/t"), false, nullptr), -EINVAL);
    EXPECT_TRUE(fs::is_empty(root + "/mnt"));
}

} // namespace
