// What tells one disk from another across device numbers: the UUID read from a folder of links
// as udev makes /dev/disk/by-uuid (a folder of the test's own here, as this machine may have
// none), and real disk images of each kind at loop devices: two disks of one size at one device
// are two, one disk at two devices is one. The images skip where this process cannot make or
// attach them.
#include "detect/medium_identity.h"

#include "support/loop_disks.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The folder of links as udev lays it out: each named by a UUID and leading to a device node
// ("../../loop0"); beside them what must not count.
TEST(FileSystemUuidTest, TheLinkLeadingToTheBlockDeviceNamesIt) {
    TempDir dir;
    const std::string nodes = dir.file("dev");
    const std::string links = dir.file("dev/disk/by-uuid");
    fs::create_directories(links);
    const struct {
        const char* name;
        mode_t kind;
        dev_t device;
    } made[] = {
        {"loop0", S_IFBLK, makedev(7, 200)},
        {"loop1", S_IFBLK, makedev(7, 201)},
        {"loop2", S_IFBLK, makedev(7, 202)},
        {"tty", S_IFCHR, makedev(7, 203)},
    };
    for (const auto& node : made) {
        if (::mknod((nodes + "/" + node.name).c_str(), node.kind | 0600, node.device) != 0) {
            GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
        }
    }
    std::ofstream(nodes + "/plain") << "not a device\n";
    fs::create_symlink("../../loop0", links + "/f6f47e82-af53-4606-bf46-9f4e9025dfb3");
    fs::create_symlink(nodes + "/loop1", links + "/1234-ABCD");
    fs::create_symlink("../../loop2", links + "/with space"); // no record may carry it
    fs::create_symlink("../../tty", links + "/0000-char");
    fs::create_symlink("../../plain", links + "/0000-file");
    fs::create_symlink("../../gone", links + "/0000-dangling");

    const struct {
        const char* name;
        dev_t device;
        const char* uuid;
    } cases[] = {
        {"a relative link", makedev(7, 200), "f6f47e82-af53-4606-bf46-9f4e9025dfb3"},
        {"an absolute link", makedev(7, 201), "1234-ABCD"},
        {"a name a record cannot carry", makedev(7, 202), ""},
        {"a character device of that number", makedev(7, 203), ""},
        {"a regular file (its rdev is 0)", makedev(0, 0), ""},
        {"no link leads to it", makedev(7, 204), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileSystemUuid(c.device, links), c.uuid);
    }
    EXPECT_EQ(FileSystemUuid(makedev(7, 200), dir.file("missing")), "") << "no udev";
}

// One kind of disk: whether the kernel gives it an fsid of its own (ext4 does, from its UUID;
// xfs gives the device number again), and its type as statfs names it.
struct DiskKind {
    const char* kind;
    bool own_fsid;
    const char* type_hex;
};

void PrintTo(const DiskKind& k, std::ostream* os) {
    *os << k.kind;
}

class DiskIdentityTest : public testing::TestWithParam<DiskKind> {
protected:
    void TearDown() override {
        if (m_mounted) {
            (void)::umount2(m_target.c_str(), MNT_DETACH);
        }
    }

    // The identity of the disk at device, mounted on m_target for the look (and unmounted
    // after), as the links in uuid_folder list it; its device number in st_dev.
    std::string identityAt(const std::string& device, const std::string& uuid_folder, dev_t& st_dev,
                           std::string* below = nullptr) {
        if (::mount(device.c_str(), m_target.c_str(), GetParam().kind, 0, nullptr) != 0) {
            ADD_FAILURE() << "cannot mount " << device << ": " << std::strerror(errno);
            return std::string();
        }
        m_mounted = true;
        const int fd = ::open(m_target.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        struct stat st {};
        EXPECT_EQ(::fstat(fd, &st), 0);
        st_dev = st.st_dev;
        const std::string id = FileSystemIdentity(fd, uuid_folder);
        ::close(fd);
        if (below != nullptr) {
            // A folder on the disk: the disk's identity, whatever the folder's own birth time.
            fs::create_directories(m_target + "/a/b");
            const int sub = ::open((m_target + "/a/b").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            EXPECT_GE(sub, 0) << std::strerror(errno);
            *below = FileSystemIdentity(sub, uuid_folder);
            ::close(sub);
        }
        EXPECT_EQ(::umount(m_target.c_str()), 0) << std::strerror(errno);
        m_mounted = false;
        return id;
    }

    TempDir m_dir;
    std::string m_target = m_dir.file("m");
    bool m_mounted = false;
    testsupport::LoopDisks m_loops;
};

TEST_P(DiskIdentityTest, TwoDisksOfOneSizeAtOneDeviceAreTwoAndOneDiskAtTwoDevicesIsOne) {
    const DiskKind& k = GetParam();
    fs::create_directories(m_target);
    const std::string first = m_dir.file("first.img");
    const std::string second = m_dir.file("second.img");
    for (const std::string& image : {first, second}) {
        if (const std::string why = testsupport::LoopDisks::makeImage(image, k.kind);
            !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    std::string why;
    const std::string loop = m_loops.attach(first, why);
    if (loop.empty()) {
        GTEST_SKIP() << why;
    }
    // The UUID as udev would list it, in a folder of the test's own.
    const std::string links = m_dir.file("by-uuid");
    fs::create_directories(links);
    fs::create_symlink(loop, links + "/5e1f-uuid-of-the-first");
    const std::string none = m_dir.file("no-udev");

    dev_t dev_first = 0;
    std::string first_below;
    const std::string first_id = identityAt(loop, none, dev_first, &first_below);
    dev_t dev_listed = 0;
    const std::string listed_id = identityAt(loop, links, dev_listed);
    if (k.own_fsid) {
        EXPECT_EQ(first_id.size(), 16u) << first_id;
        EXPECT_EQ(listed_id, first_id) << "its own fsid comes first";
    } else {
        EXPECT_EQ(first_id.rfind(std::string("traits=") + k.type_hex + ".", 0), 0u) << first_id;
        EXPECT_EQ(listed_id, "uuid=5e1f-uuid-of-the-first," + first_id);
    }
    EXPECT_EQ(first_below, first_id) << "a folder on the disk";

    // Two sticks in one port: the other disk at the same device number.
    ASSERT_TRUE(m_loops.detach(loop));
    if (m_loops.attach(second, why, loop) != loop) {
        GTEST_SKIP() << "the freed loop device was taken meanwhile: " << why;
    }
    dev_t dev_second = 0;
    const std::string second_id = identityAt(loop, none, dev_second);
    EXPECT_EQ(dev_second, dev_first) << "the same device number";
    EXPECT_NE(second_id, first_id);
    EXPECT_FALSE(SameMedium("7:0", first_id, "7:0", second_id));

    // One stick in another port: the second disk at another device as well.
    const std::string other = m_loops.attach(second, why);
    ASSERT_FALSE(other.empty()) << why;
    dev_t dev_other = 0;
    const std::string other_id = identityAt(other, none, dev_other);
    EXPECT_NE(dev_other, dev_second) << "another device number";
    EXPECT_EQ(other_id, second_id);
    EXPECT_TRUE(SameMedium("7:0", second_id, "7:1", other_id));

    // The folder of this test's own file system is another disk.
    const int fd = ::open(m_dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(FileSystemIdentity(fd, none), first_id);
    ::close(fd);
}

const DiskKind kKinds[] = {
    {"ext4", true, "ef53"},
    {"xfs", false, "58465342"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, DiskIdentityTest, testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.kind); });

} // namespace
