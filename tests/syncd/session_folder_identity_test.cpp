// SessionFolderIdentity on real folders: a folder keeps its identity while its content changes;
// a folder removed and made again at the same path is another, also where it is given the freed
// inode number again (as ext4 does for a folder removed and copied back at once).
#include "syncd/session_folder_identity.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The identity of folder, or "" (with a failure) when it cannot be looked at.
std::string identityOf(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << folder << ": " << std::strerror(errno);
        return {};
    }
    std::string id;
    EXPECT_EQ(SessionFolderIdentity(fd, id), 0);
    ::close(fd);
    return id;
}

TEST(SessionFolderIdentityTest, StartsWithTheDeviceAndInodeAndStaysWhileTheContentChanges) {
    TempDir dir;
    const std::string folder = dir.file("Sync");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    const std::string id = identityOf(folder);
    const std::string prefix = std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                               std::to_string(static_cast<unsigned long long>(st.st_ino));
    EXPECT_EQ(id.compare(0, prefix.size(), prefix), 0) << id;
    EXPECT_TRUE(id.size() == prefix.size() || id[prefix.size()] == ':') << id;

    std::ofstream(folder + "/f.txt") << "edited\n";
    ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0700), 0);
    EXPECT_EQ(identityOf(folder), id);
}

TEST(SessionFolderIdentityTest, AFolderMadeAgainInItsPlaceIsAnother) {
    TempDir dir;
    const std::string folder = dir.file("Sync");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string before = identityOf(folder);
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_NE(identityOf(folder), before);
}

TEST(SessionFolderIdentityTest, AClosedDescriptorIsAFailure) {
    std::string id = "untouched";
    EXPECT_EQ(SessionFolderIdentity(-1, id), EBADF);
    EXPECT_EQ(id, "untouched");
}

} // namespace
