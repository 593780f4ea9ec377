// A same-size edit made in the second that a file's row records, whose change notice dies with
// the daemon (stopped, edited, killed): after the restart size and time still match the row,
// which was written before that second, so the file's content must decide and the edit go up.
// The file's time lies ahead of the clock, as a server's time may: the row is written while
// that second is still to come.
#include "e2e_fixture.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <csignal>
#include <ctime>
#include <string>

namespace e2e {
namespace {

void SetTime(const std::string& path, time_t t) {
    const struct timeval times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

time_t TimeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
}

class SameSecondEditTest : public TwoFoldersFixture {};

TEST_F(SameSecondEditTest, AnEditInTheRowsSecondIsSentAfterAKill) {
    const std::string name = "/victim.txt";
    const std::string before = "old content\n";
    const std::string after = "NEW CONTENT\n"; // the same size
    ASSERT_EQ(before.size(), after.size());
    // Far enough ahead that the download is recorded well before it.
    const time_t ahead = std::time(nullptr) + 90;
    WriteText(m_share + name, before);
    ASSERT_NO_FATAL_FAILURE(SetTime(m_share + name, ahead));
    reindex();
    WriteText(m_model + name, before);
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "downloaded"));
    ASSERT_EQ(TimeOf(m_a->sync() + name), ahead) << "the download did not take the server's time";
    ASSERT_LT(std::time(nullptr), ahead) << "too slow: the row was written in the file's second";

    // The edit as one made in that second leaves it: same size, same time. Its notice is
    // never read.
    ASSERT_TRUE(m_a->signal(SIGSTOP));
    WriteText(m_a->sync() + name, after);
    ASSERT_NO_FATAL_FAILURE(SetTime(m_a->sync() + name, ahead));
    ASSERT_NO_FATAL_FAILURE(m_a->killHard());
    WriteText(m_model + name, after);

    ASSERT_NO_FATAL_FAILURE(m_a->start());
    ASSERT_NO_FATAL_FAILURE(m_a->attach(m_server->port(), true));
    ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "after the restart"));
}

} // namespace
} // namespace e2e
