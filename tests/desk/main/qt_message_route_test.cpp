// The toolkit's messages go to our log, never to standard error while the program runs: before
// the log opens they wait, bounded; a route that ends with no log tells only its warnings.
#include "core/logger.h"
#include "desk/main/qt_message_route.h"
#include "support/file_checks.h"
#include "support/kexhold_lite.h"
#include "support/temp_dir.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Standard error into a file while it lives.
class CapturedStderr {
public:
    // Flushes first, so that text buffered earlier goes to the real standard error and not into
    // the file. The duplicate in m_saved is the way back.
    explicit CapturedStderr(const std::string& path) : m_path(path) {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~CapturedStderr() { restore(); }
    // Ends the capture before reading, so the file is complete; anything written to standard error
    // afterwards goes to the real one.
    std::string text() {
        restore();
        return testsupport::ReadBytes(m_path);
    }

private:
    // Runs from both text() and the destructor; -1 in m_saved marks it done, so the second call
    // does nothing. The flush comes before the switch back, or buffered text would miss the file.
    void restore() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
        }
    }
    std::string m_path;
    int m_saved = -1;
};

class QtMessageRouteTest : public ::testing::Test {
protected:
    // Written before any test calls openLog(), which passes this file's path to the logger.
    void SetUp() override { writeFile(m_dir.file("levels"), "qt_debug = 7\n"); }
    void TearDown() override { Logger::ResetForTesting(); }
    // A failed ASSERT here returns only from this helper; the calling test carries on, marked as
    // failed.
    void openLog() {
        ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, ustring(m_dir.file("ui.log")),
                                     ustring(m_dir.file("levels")), 5),
                  0);
    }
    std::string log() const { return testsupport::ReadBytes(m_dir.file("ui.log")); }

    TempDir m_dir;
};

TEST_F(QtMessageRouteTest, MessagesBeforeAndAfterTheLogOpensReachItInOrderAndNotStandardError) {
    // Outlives the route in the inner block, so anything written while the route ends is captured
    // too.
    CapturedStderr err(m_dir.file("stderr"));
    {
        QtMessageRoute route;
        qDebug("locale chosen early");
        qWarning("QStandardPaths: XDG_RUNTIME_DIR not set");
        openLog();
        // Opening the logger alone does not pass on the waiting messages; the call to logOpened()
        // does.
        EXPECT_EQ(log().find("locale chosen early"), std::string::npos) << "not before logOpened";
        QtMessageRoute::logOpened();
        qInfo("after the log opened");
    }
    EXPECT_EQ(err.text(), "");
    const std::string text = log();
    const size_t debug = text.find("[DEBUG] qt: ");
    const size_t early = text.find("locale chosen early");
    const size_t warning = text.find("[WARNING] qt: ");
    const size_t xdg = text.find("XDG_RUNTIME_DIR not set");
    const size_t later = text.find("[INFO] qt: ");
    ASSERT_NE(early, std::string::npos) << text;
    ASSERT_NE(xdg, std::string::npos) << text;
    ASSERT_NE(later, std::string::npos) << text;
    // The chain also catches a missing level tag: npos is the largest size_t, so a tag not found
    // could not be less than the position after it.
    EXPECT_LT(debug, early);
    EXPECT_LT(early, warning);
    EXPECT_LT(warning, xdg);
    EXPECT_LT(xdg, later);
}

// A second start hands over before its log opens: its warnings still reach a person, its debug
// lines do not.
TEST_F(QtMessageRouteTest, ARouteEndingWithoutALogWritesOnlyWarningsToStandardError) {
    CapturedStderr err(m_dir.file("stderr"));
    {
        QtMessageRoute route;
        qDebug("locale chosen");
        qInfo("an information line");
        qWarning("a warning worth seeing");
        qCritical("an error worth seeing");
    }
    // Comparing the whole text also proves that the debug and information lines are absent and
    // that the order is kept.
    EXPECT_EQ(err.text(), "orvanta-desk: a warning worth seeing\norvanta-desk: an error worth seeing\n");
}

TEST_F(QtMessageRouteTest, WaitingMessagesAreBoundedAndTheRestCounted) {
    QtMessageRoute route;
    // Sends numbers 0 to kMaxWaiting + 6: those up to kMaxWaiting - 1 fit, and the remaining seven
    // are only counted.
    for (size_t i = 0; i < QtMessageRoute::kMaxWaiting + 7; ++i) {
        qDebug("waiting %zu", i);
    }
    openLog();
    QtMessageRoute::logOpened();
    const std::string text = log();
    // The newline makes the match exact: "waiting 12" would also be found in "waiting 123", but
    // with the newline it is not.
    const std::string last = "waiting " + std::to_string(QtMessageRoute::kMaxWaiting - 1) + "\n";
    const std::string first_dropped = "waiting " + std::to_string(QtMessageRoute::kMaxWaiting) + "\n";
    EXPECT_NE(text.find(last), std::string::npos);
    EXPECT_EQ(text.find(first_dropped), std::string::npos);
    EXPECT_NE(text.find("7 more messages came before the log opened"), std::string::npos) << text;
}

} // namespace
