// SessionFolderFault: which failures are the session folder's own (it cannot be written, its
// disk is full) and which are not, on real folders: an immutable folder and a read-only bind
// mount (both stop root too, as CI runs), a full tmpfs, an ext4 file system full but for the
// blocks it keeps for root, a missing folder.
#include "sync/session_fault.h"

#include "core/error_codes.h"
#include "support/temp_dir.h"
#include "sync/lasting_failure.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

enum class Folder { kPlain, kImmutable, kReadOnlyMount, kFullDisk, kFullButTheReserve, kMissing };

struct FaultCase {
    const char* name;
    Folder folder;
    int code;     // the action's failure
    int expected; // the fault found
    const char* reason;
};

class SessionFaultTest : public ::testing::TestWithParam<FaultCase> {
protected:
    void TearDown() override {
        if (m_immutable) {
            (void)std::system(("chattr -i '" + m_root + "' 2>/dev/null").c_str());
        }
        if (m_mounted) {
            (void)::umount2(m_root.c_str(), MNT_DETACH);
        }
    }

    // Makes the folder of the case at m_root; false (skipped) where this machine cannot.
    bool make(Folder folder, std::string& why) {
        m_root = m_dir.file("session");
        if (folder == Folder::kMissing) {
            return true;
        }
        fs::create_directories(m_root);
        switch (folder) {
        case Folder::kImmutable:
            m_immutable = std::system(("chattr +i '" + m_root + "' 2>/dev/null").c_str()) == 0;
            why = "chattr +i is not available here";
            return m_immutable;
        case Folder::kReadOnlyMount:
            m_mounted = ::mount(m_root.c_str(), m_root.c_str(), nullptr, MS_BIND, nullptr) == 0;
            if (m_mounted && ::mount(nullptr, m_root.c_str(), nullptr,
                                     MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                why = std::string("cannot make a read-only bind mount: ") + std::strerror(errno);
                return false;
            }
            why = std::string("cannot bind-mount (needs root): ") + std::strerror(errno);
            return m_mounted;
        case Folder::kFullDisk: {
            m_mounted = ::mount("tmpfs", m_root.c_str(), "tmpfs", 0, "size=256k,mode=0755") == 0;
            if (!m_mounted) {
                why = std::string("cannot mount a tmpfs (needs root): ") + std::strerror(errno);
                return false;
            }
            std::ofstream out(m_root + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
            return true;
        }
        case Folder::kFullButTheReserve:
            return makeFullButTheReserve(why);
        default:
            return true;
        }
    }

    // An ext4 image mounted at m_root and filled by a user who is not root: the blocks the file
    // system keeps for root stay free, so free blocks remain while none are available.
    bool makeFullButTheReserve(std::string& why) {
        const std::string image = m_dir.file("reserve.img");
        if (std::system(("truncate -s 8M '" + image + "' && mkfs.ext4 -q -F -m 5 '" + image +
                         "' >/dev/null 2>&1")
                            .c_str()) != 0) {
            why = "mkfs.ext4 is not available here";
            return false;
        }
        m_mounted =
            std::system(("mount -o loop '" + image + "' '" + m_root + "' 2>/dev/null").c_str()) ==
            0;
        if (!m_mounted) {
            why = "cannot loop-mount an ext4 image (needs root and a loop device)";
            return false;
        }
        // Written in small pieces and synced between rounds: the file system's own estimates
        // keep a few blocks back until the writes before are on the disk.
        const std::string filler = m_root + "/filler";
        for (int round = 0; round < 8; ++round) {
            struct statvfs vfs {};
            if (::statvfs(m_root.c_str(), &vfs) != 0) {
                ADD_FAILURE() << "statvfs: " << std::strerror(errno);
                return false;
            }
            if (vfs.f_bavail == 0) {
                EXPECT_GT(vfs.f_bfree, 0u) << "the reserve is gone: the case shows nothing";
                return true;
            }
            const pid_t pid = ::fork();
            if (pid == 0) {
                const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                if (fd < 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                    ::setresuid(65534, 65534, 65534) != 0) {
                    ::_exit(1);
                }
                static const char block[1024] = {};
                while (::write(fd, block, sizeof(block)) > 0) {
                }
                (void)::fsync(fd);
                ::_exit(0);
            }
            int status = 0;
            if (pid < 0 || ::waitpid(pid, &status, 0) != pid || status != 0) {
                ADD_FAILURE() << "the filler as user 65534 failed (status " << status << ")";
                return false;
            }
            ::sync();
        }
        ADD_FAILURE() << "the file system still has blocks available after filling it";
        return false;
    }

    TempDir m_dir;
    std::string m_root;
    bool m_immutable = false;
    bool m_mounted = false;
};

TEST_P(SessionFaultTest, JudgesTheFolderOnlyForLocalFailures) {
    const FaultCase& c = GetParam();
    std::string why;
    if (!make(c.folder, why)) {
        GTEST_SKIP() << why;
    }
    ustring reason("unchanged");
    EXPECT_EQ(SessionFolderFault(ustring(m_root), c.code, reason), c.expected);
    EXPECT_EQ(reason.str(), c.reason);
    const bool writable = c.folder != Folder::kImmutable && c.folder != Folder::kReadOnlyMount;
    EXPECT_EQ(SessionFolderWritable(ustring(m_root)), writable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionFaultTest,
    ::testing::Values(
        // A plain folder: only the stream's own "disk full" is the folder's.
        FaultCase{"PlainSys", Folder::kPlain, ERR_SYS, 0, "unchanged"},
        FaultCase{"PlainLocked", Folder::kPlain, ERR_LOCKED_FILE, 0, "unchanged"},
        FaultCase{"PlainDiskFull", Folder::kPlain, ERR_LOCAL_DISKFULL, ERR_LOCAL_DISKFULL,
                  kLastingDiskFull},
        // Folders that refuse writing, also to root.
        FaultCase{"ImmutableSys", Folder::kImmutable, ERR_SYS, ERR_PERMISS_READ_ONLY,
                  kFolderNotWritable},
        FaultCase{"ImmutableLocked", Folder::kImmutable, ERR_LOCKED_FILE, ERR_PERMISS_READ_ONLY,
                  kFolderNotWritable},
        FaultCase{"ReadOnlyMountSys", Folder::kReadOnlyMount, ERR_SYS, ERR_PERMISS_READ_ONLY,
                  kFolderNotWritable},
        // Failures of the network, the server or the folder's absence are never the folder's.
        FaultCase{"ImmutableButNetwork", Folder::kImmutable, ERR_IO, 0, "unchanged"},
        FaultCase{"ImmutableButServer", Folder::kImmutable, ERR_SERVER, 0, "unchanged"},
        FaultCase{"ReadOnlyMountButTimeout", Folder::kReadOnlyMount, ERR_TIMEOUT, 0, "unchanged"},
        FaultCase{"MissingFolder", Folder::kMissing, ERR_SYS, 0, "unchanged"},
        // A full disk, whatever failure the action saw first.
        FaultCase{"FullDiskSys", Folder::kFullDisk, ERR_SYS, ERR_LOCAL_DISKFULL, kLastingDiskFull},
        FaultCase{"FullDiskButNetwork", Folder::kFullDisk, ERR_IO, 0, "unchanged"},
        // What is kept for root is no space for the files: the disk is full.
        FaultCase{"FullButTheReserveSys", Folder::kFullButTheReserve, ERR_SYS, ERR_LOCAL_DISKFULL,
                  kLastingDiskFull}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

} // namespace
