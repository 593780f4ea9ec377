// Descriptors handed to the closer are closed on its thread, every one, and draining waits for
// them: a pipe's reader sees its end only once the last write end handed over is closed.
#include "core/late_close.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

namespace {

// True when the pipe's read end reports that every write end is closed (no byte is written).
bool writersGone(int read_end) {
    struct pollfd p {read_end, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1 || (p.revents & POLLHUP) == 0)
        return false;
    char c = 0;
    return ::read(read_end, &c, 1) == 0;
}

TEST(CloseLaterTest, EveryDescriptorHandedOverIsClosedByTheDrain) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    std::vector<int> writers{ends[1]};
    for (int i = 0; i < 20; ++i) {
        const int copy = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 0);
        ASSERT_GE(copy, 0);
        writers.push_back(copy);
    }
    // Handed over while one copy is still ours: the pipe stays open.
    const int kept = writers.back();
    writers.pop_back();
    for (int fd : writers)
        CloseLater(fd);
    CloseLater(-1); // nothing, and no harm
    CloseLaterDrain();
    EXPECT_FALSE(writersGone(ends[0]));

    CloseLater(kept);
    CloseLaterDrain();
    EXPECT_TRUE(writersGone(ends[0]));
    ::close(ends[0]);
}

} // namespace
