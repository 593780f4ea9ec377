/*
 * Exercises a logger whose state is shared by the whole process: which levels are written, how a
 * line looks, how the log file is created and rotated, and what concurrent writers leave behind.
 * Most tests follow one path: initialize the logger with a file in a temporary folder, send
 * messages, then read the file back and compare text, modes or sizes. Because the state is static,
 * the fixture resets it around each test. Steps that change limits, identity, locale or standard
 * error run in a forked child, which reports through its exit code because a failed gtest check
 * there would not reach the parent.
 */
#include "core/logger.h"

#include "support/temp_dir.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Indexed by tm_mon, which counts from 0, so entry 2 is "Mar". Spelled out here so that the
// expected names do not depend on the locale in force.
const std::array<std::string, 12> kEnglishMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Splits at newlines and drops them. A last line without a newline still counts as a line, and a
// file that cannot be opened gives an empty vector, so callers check the size before they index.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Looks at the path itself without following a link, so a dangling link counts as existing. The
// error code overload keeps a failed lookup from throwing; it then reads as false.
bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// "Mar 05 14:03:07 ": an English month, then zero-padded day and time, then one blank.
bool isTimeStamp(const std::string& s) {
    // The checks below index up to s[15], so a shorter string must be turned away first.
    if (s.size() < Logger::kTimeStampLength) {
        return false;
    }
    // Only digits are asked for, not ranges: "23:59:60" passes, as a leap second must, and so
    // would an hour of 99.
    const auto digit = [&](size_t i) { return s[i] >= '0' && s[i] <= '9'; };
    bool month_ok = false;
    for (const auto& m : kEnglishMonths) {
        month_ok = month_ok || s.compare(0, 3, m) == 0;
    }
    return month_ok && s[3] == ' ' && digit(4) && digit(5) && s[6] == ' ' && digit(7) && digit(8) &&
           s[9] == ':' && digit(10) && digit(11) && s[12] == ':' && digit(13) && digit(14) &&
           s[15] == ' ';
}

// Runs fn in a forked child and returns its exit code (-1 when it died of a signal). Used for
// limits, identities and locales that must not leak into the test process.
int runInChild(const std::function<int()>& fn) {
    // Pending stdio output would be copied into the child by fork and could then be written twice,
    // so it is flushed first.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Leaves without running exit handlers, destructors or the rest of the test program. It
        // also drops unflushed stdio data, so log lines that the parent reads afterwards must have
        // reached the file while fn ran. Only the low eight bits of the result survive, hence the
        // small codes used by the callers.
        _exit(fn());
    }
    int status = 0;
    // A failed fork is tested first, because waitpid with -1 would wait for whichever child ends
    // next.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// CI runs as root, which ignores permission bits: become the unprivileged "nobody".
bool dropToNobody() {
    // A process that is not root already obeys permission bits and keeps its identity.
    if (geteuid() != 0) {
        return true;
    }
    // Groups go before the user id, since changing them needs the privilege that setresuid gives
    // up. Real, effective and saved ids are all replaced, so there is no way back: call this only
    // in a forked child.
    return setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
           setresuid(65534, 65534, 65534) == 0;
}

// One log line of exactly `total` bytes with its time stamp: the text is x's and a newline.
void logLineOfSize(size_t total) {
    // With the 16-byte stamp, a total of 1024 leaves 1024 - 16 - 1 = 1007 x's. The total must be
    // at least 17, or the unsigned subtraction wraps to a huge length.
    const std::string text(total - Logger::kTimeStampLength - 1, 'x');
    Logger::LogMsg(Logger::L_WARNING, "test", "%s\n", text.c_str());
}

// Every test starts and ends with the logger as a program finds it at start.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { Logger::ResetForTesting(); }
    void TearDown() override { Logger::ResetForTesting(); }

    // Must stay declared before log, whose initializer calls it; members are initialized in
    // declaration order. TearDown runs before either is destroyed, so the logger is reset while
    // the folder object still exists.
    TempDir dir;
    std::string log = dir.file("orvanta.log");
};

// --- Levels -------------------------------------------------------------------------------

TEST_F(LoggerTest, LevelFileDecidesWhichLevelsEachComponentWrites) {
    // Lower numbers are more severe, so one number describes a whole case: with "worker_debug =
    // 6x" the digits give 6, levels 0 to 6 must appear and 7 must not. In the malformed case the
    // first line is valid on its own, yet the broken second line voids it too, which leaves the
    // default of WARNING.
    const struct {
        const char* name;
        const char* level_file; // nullptr: no level file
        const char* component;
        int max_written; // highest level that must appear; every lower one appears too
    } cases[] = {
        {"absent component, no file", nullptr, "client_debug", Logger::L_WARNING},
        {"absent component, other set", "worker_debug = 7\n", "client_debug", Logger::L_WARNING},
        {"component set to 7", "worker_debug = 7\n", "worker_debug", Logger::L_DEBUG},
        {"component set to 0", "worker_debug = 0\n", "worker_debug", Logger::L_EMERG},
        {"non-numeric value counts as 0", "worker_debug = abc\n", "worker_debug", Logger::L_EMERG},
        {"leading digits count", "worker_debug = 6x\n", "worker_debug", Logger::L_INFO},
        {"tags are case-sensitive", "Worker_debug = 7\n", "worker_debug", Logger::L_WARNING},
        {"default_component is 4", nullptr, "default_component", Logger::L_WARNING},
        {"default_component raised", "default_component = 6\n", "default_component",
         Logger::L_INFO},
        {"default_component lowered", "default_component = 1\n", "default_component",
         Logger::L_ALERT},
        {"malformed file adds nothing", "worker_debug = 7\nbroken line\n", "worker_debug",
         Logger::L_WARNING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Raised levels outlive a later Initialize and log files are appended to, so without the
        // reset and the removal one case would see the levels and markers of the one before.
        Logger::ResetForTesting();
        fs::remove(log);
        std::string level_path;
        if (c.level_file != nullptr) {
            level_path = dir.file("levels.conf");
            writeText(level_path, c.level_file);
        }
        ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, level_path, 50), 0);
        for (int level = Logger::L_EMERG; level <= Logger::L_DEBUG; ++level) {
            // Asks the predicate and then sends the message regardless, so that IsEnabled and the
            // filter inside LogMsg are both held to the same limit.
            EXPECT_EQ(Logger::IsEnabled(static_cast<Logger::Level>(level), c.component),
                      level <= c.max_written)
                << "level " << level;
            Logger::LogMsg(static_cast<Logger::Level>(level), c.component,
                           "[TEST] test(%d): marker %d\n", __LINE__, level);
        }
        // Read while the logger still has the file open: a message has to be in the file by the
        // time LogMsg returns, not only after a close.
        const std::string text = readText(log);
        for (int level = Logger::L_EMERG; level <= Logger::L_DEBUG; ++level) {
            EXPECT_EQ(contains(text, "marker " + std::to_string(level) + "\n"),
                      level <= c.max_written)
                << "level " << level;
        }
    }
}

TEST_F(LoggerTest, LevelsFromSeveralInitializeCallsAccumulate) {
    const std::string levels = dir.file("levels.conf");
    writeText(levels, "worker_debug = 7\n");
    ASSERT_EQ(Logger::Initialize(Logger::STDERR_LOGGER, "", levels, 50), 0);
    // Overwrites the same file, so worker_debug is no longer in it when it is read again. Its
    // level of 7 must come from the first call, while channel_debug gets 6 and therefore INFO but
    // not DEBUG.
    writeText(levels, "channel_debug = 6\n");
    ASSERT_EQ(Logger::Initialize(Logger::STDERR_LOGGER, "", levels, 50), 0);
    EXPECT_TRUE(Logger::IsEnabled(Logger::L_DEBUG, "worker_debug"));
    EXPECT_TRUE(Logger::IsEnabled(Logger::L_INFO, "channel_debug"));
    EXPECT_FALSE(Logger::IsEnabled(Logger::L_DEBUG, "channel_debug"));
}

// ORV_LOG builds a message's arguments only where some component logs its level: a level file
// that raises one component opens that level (to that component alone), and a reset closes it.
TEST_F(LoggerTest, MessagesNoComponentLogsAreDroppedBeforeTheirArgumentsAreBuilt) {
    int built = 0;
    // Counts its own calls, which shows whether the macro evaluated its arguments at all,
    // something the log text alone could not tell.
    const auto argument = [&built] {
        ++built;
        return "built";
    };
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, "", 50), 0);
    EXPECT_FALSE(Logger::MayLog(Logger::L_INFO));
    // The macro itself supplies the line number for the first %d, so only the text for %s is
    // passed here.
    ORV_LOG(Logger::L_DEBUG, "worker_debug", "[DEBUG] test(%d): %s first\n", argument());
    ORV_LOG(Logger::L_INFO, "worker_debug", "[INFO] test(%d): %s first\n", argument());
    EXPECT_EQ(built, 0);
    ORV_LOG(Logger::L_WARNING, "worker_debug", "[WARNING] test(%d): %s warning\n", argument());
    EXPECT_EQ(built, 1);

    const std::string levels = dir.file("levels.conf");
    writeText(levels, "worker_debug = 7\n");
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, levels, 50), 0);
    EXPECT_TRUE(Logger::MayLog(Logger::L_DEBUG));
    ORV_LOG(Logger::L_DEBUG, "worker_debug", "[DEBUG] test(%d): %s raised\n", argument());
    // The check before the arguments are built asks whether some component logs DEBUG, and
    // worker_debug now does. This argument is therefore built, taking the count from 1 to 3 with
    // the line above, and the message is dropped afterwards by its own component's level.
    ORV_LOG(Logger::L_DEBUG, "channel_debug", "[DEBUG] test(%d): %s other\n", argument());
    EXPECT_EQ(built, 3); // both built; only the raised component writes
    const std::string text = readText(log);
    EXPECT_TRUE(contains(text, "built warning\n"));
    EXPECT_TRUE(contains(text, "built raised\n"));
    EXPECT_FALSE(contains(text, "first"));
    EXPECT_FALSE(contains(text, "built other"));

    Logger::ResetForTesting();
    EXPECT_FALSE(Logger::MayLog(Logger::L_NOTICE));
    EXPECT_TRUE(Logger::MayLog(Logger::L_WARNING));
}

// A demotion weighs its own thread's severe lines at its floor, nests, and ends with its scope;
// other threads keep their levels.
TEST_F(LoggerTest, DemotionWeighsOnlyItsThreadsLinesUntilItEnds) {
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, "", 50), 0); // WARNING and above
    {
        // An ERR line (3) is now weighed as INFO (6), which is beyond the WARNING limit (4), so it
        // is not written.
        Logger::Demotion quiet(Logger::L_INFO);
        EXPECT_FALSE(Logger::IsEnabled(Logger::L_ERR, "worker_debug"));
        Logger::LogMsg(Logger::L_ERR, "worker_debug", "[TEST] test(%d): hushed\n", __LINE__);
        {
            // On its own this floor would let the CRIT line through, since WARNING is within the
            // limit. The line stays out only because the outer INFO floor still holds inside the
            // nested scope.
            Logger::Demotion milder(Logger::L_WARNING); // never raises a floor
            Logger::LogMsg(Logger::L_CRIT, "worker_debug", "[TEST] test(%d): still hushed\n",
                           __LINE__);
        }
        std::thread other([] {
            Logger::LogMsg(Logger::L_ERR, "worker_debug", "[TEST] test(%d): other thread\n",
                           __LINE__);
        });
        // Joined inside the scope, so the other thread certainly logs while the demotion is in
        // force on this one.
        other.join();
    }
    Logger::LogMsg(Logger::L_ERR, "worker_debug", "[TEST] test(%d): after\n", __LINE__);
    const std::string text = readText(log);
    // One search covers both messages, as "still hushed" contains the same word.
    EXPECT_FALSE(contains(text, "hushed"));
    EXPECT_TRUE(contains(text, "other thread"));
    EXPECT_TRUE(contains(text, "after"));
}

// --- Line format --------------------------------------------------------------------------

TEST_F(LoggerTest, FileLineIsTimeStampThenTheTextAsGiven) {
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, "", 50), 0);
    // The macro reports the line it stands on, so the call has to stay directly below this one.
    const int line = __LINE__ + 1;
    ORV_LOG(Logger::L_WARNING, "test", "[WARNING] test(%d): hello %s %d\n", "world", 7);
    Logger::LogMsg(Logger::L_ERR, "test", "no newline, ");
    Logger::LogMsg(Logger::L_ERR, "test", "second part\n");
    const std::vector<std::string> lines = readLines(log);
    // Three messages make two lines, because the second one ends without a newline.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(isTimeStamp(lines[0])) << lines[0];
    EXPECT_EQ(lines[0].substr(Logger::kTimeStampLength),
              "[WARNING] test(" + std::to_string(line) + "): hello world 7");
    // The logger adds no newline of its own: two messages share the second line.
    EXPECT_TRUE(isTimeStamp(lines[1]));
    // "no newline, " is 12 characters long, so the second message's stamp begins at offset 16 + 12
    // = 28 of the shared line. Each message is stamped, even in the middle of a line.
    EXPECT_EQ(lines[1].substr(Logger::kTimeStampLength, 12), "no newline, ");
    EXPECT_TRUE(isTimeStamp(lines[1].substr(Logger::kTimeStampLength + 12)));
}

TEST_F(LoggerTest, TimeStampUsesEnglishMonthsAndZeroPadding) {
    for (int month = 0; month < 12; ++month) {
        SCOPED_TRACE(month);
        std::tm tm{};
        tm.tm_mon = month;
        // Day, hour, minute and second are single digits, so each field shows its leading zero.
        tm.tm_mday = 5;
        tm.tm_hour = 4;
        tm.tm_min = 3;
        tm.tm_sec = 7;
        char out[64];
        const size_t n = Logger::FormatTimeStamp(tm, out, sizeof(out));
        EXPECT_EQ(std::string(out, n), kEnglishMonths[month] + " 05 04:03:07 ");
        EXPECT_EQ(n, Logger::kTimeStampLength);
    }
    std::tm tm{};
    tm.tm_mon = 2;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 60; // leap second
    char small[8];
    // When the buffer is too small, the text is cut and the result is the number of characters
    // stored, not the length that was needed: 8 bytes hold the 7 characters of "Mar 31 " and the
    // terminator.
    EXPECT_EQ(Logger::FormatTimeStamp(tm, small, sizeof(small)), sizeof(small) - 1);
    EXPECT_STREQ(small, "Mar 31 ");
}

TEST_F(LoggerTest, MonthStaysEnglishUnderAnotherLocale) {
    // Needs a locale whose month abbreviations all differ from English. Build one into the
    // test folder when the system has the locale sources but not the compiled locale.
    const std::string locpath = dir.file("locales");
    const std::string name = "fr_FR.UTF-8";
    if (std::setlocale(LC_ALL, name.c_str()) == nullptr) {
        if (!exists("/usr/share/i18n/locales/fr_FR") || !exists("/usr/bin/localedef")) {
            std::setlocale(LC_ALL, "C");
            GTEST_SKIP() << "no French locale and no locale sources to build one";
        }
        fs::create_directory(locpath);
        const std::string cmd =
            "localedef -i fr_FR -f UTF-8 '" + locpath + "/" + name + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // The probe above changed the locale of the whole test process. It is put back here, and only
    // the child switches again.
    std::setlocale(LC_ALL, "C");

    // Code 2 means that the locale could not be set and turns into a skip; codes 3 to 7 name the
    // step that failed.
    const int rc = runInChild([&] {
        if (exists(locpath)) {
            // Has to be set before setlocale, which looks there for compiled locales. The folder
            // exists only if the locale was built above; otherwise the system's own copy is used.
            setenv("LOCPATH", locpath.c_str(), 1);
        }
        if (std::setlocale(LC_ALL, name.c_str()) == nullptr) {
            return 2;
        }
        // The locale is really in force: strftime now gives French names.
        std::tm march{};
        march.tm_mon = 2;
        march.tm_mday = 1;
        char fr[32];
        // A result of 0 leaves the buffer's contents unspecified, so it is tested before the text.
        // Without this check the test could pass under a locale that still says "Mar".
        if (std::strftime(fr, sizeof(fr), "%b", &march) == 0 || std::string(fr) == "Mar") {
            return 3;
        }
        for (int month = 0; month < 12; ++month) {
            std::tm tm{};
            tm.tm_mon = month;
            tm.tm_mday = 1;
            char out[64];
            const size_t n = Logger::FormatTimeStamp(tm, out, sizeof(out));
            if (std::string(out, n).substr(0, 4) != kEnglishMonths[month] + " ") {
                return 4;
            }
        }
        if (Logger::Initialize(Logger::FILE_LOGGER, log, "", 50) != 0) {
            return 5;
        }
        // Taken before the message is logged, so the line's month can be this one or the next, but
        // not an earlier one. For December the next index is (11 + 1) % 12 = 0, January.
        const time_t now = time(nullptr);
        Logger::LogMsg(Logger::L_ERR, "test", "[ERROR] test(%d): under a French locale\n", 1);
        std::tm local{};
        localtime_r(&now, &local);
        const std::vector<std::string> lines = readLines(log);
        if (lines.size() != 1 || !isTimeStamp(lines[0])) {
            return 6;
        }
        // The line's month is this month in English (a month change in between is harmless:
        // the line then carries the next English name, which the stamp check accepts).
        return lines[0].compare(0, 3, kEnglishMonths[local.tm_mon]) == 0 ||
                       lines[0].compare(0, 3, kEnglishMonths[(local.tm_mon + 1) % 12]) == 0
                   ? 0
                   : 7;
    });
    if (rc == 2) {
        GTEST_SKIP() << "locale " << name << " could not be set";
    }
    EXPECT_EQ(rc, 0);
}

TEST_F(LoggerTest, WarningsGoToStandardErrorWithTimeStampsBeforeInitialize) {
    const std::string captured = dir.file("stderr");
    // The child takes over descriptor 2 for the capture file, so the parent's standard error stays
    // as it was. Initialize is left out on purpose: the subject is how the logger behaves straight
    // after a reset.
    const int rc = runInChild([&] {
        const int fd = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) {
            return 2;
        }
        Logger::LogMsg(Logger::L_WARNING, "anything", "[WARNING] test(%d): shown\n", 1);
        Logger::LogMsg(Logger::L_NOTICE, "anything", "[NOTE] test(%d): hidden\n", 2);
        return 0;
    });
    ASSERT_EQ(rc, 0);
    const std::vector<std::string> lines = readLines(captured);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(isTimeStamp(lines[0]));
    EXPECT_EQ(lines[0].substr(Logger::kTimeStampLength), "[WARNING] test(1): shown");
}

TEST_F(LoggerTest, CStyleEntryPointForwardsWithClampedLevels) {
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, "", 50), 0);
    const auto call = [](int level, const char* text) {
        // Builds a va_list as a C module's callback would receive it.
        const auto forward = [](int lvl, const char* fmt, ...) {
            // The list is only valid inside this variadic function, so it is started, handed on
            // and ended here.
            va_list args;
            va_start(args, fmt);
            char component[] = "proxy_debug";
            LogMSG_c(lvl, component, fmt, args);
            va_end(args);
        };
        forward(level, "[TEST] proxy(%d): %s\n", 9, text);
    };
    call(Logger::L_ERR, "error shown");
    call(Logger::L_DEBUG, "debug hidden");
    // 99 is clamped to DEBUG (7), beyond the WARNING limit, and -3 to EMERG (0), within it.
    // Without clamping, neither number would be a level.
    call(99, "out of range clamps to debug, hidden");
    call(-3, "negative clamps to emergency, shown");
    const std::string text = readText(log);
    EXPECT_TRUE(contains(text, "[TEST] proxy(9): error shown\n"));
    // Both unwanted messages contain this word, so one search covers them.
    EXPECT_FALSE(contains(text, "hidden"));
    EXPECT_TRUE(contains(text, "negative clamps to emergency, shown\n"));
}

// --- Log file -----------------------------------------------------------------------------

TEST_F(LoggerTest, LogFileIsCreatedPrivate) {
    // A fixed, permissive mask: a file created with 0666 would come out as 0644. That way 0600 can
    // only come from the logger and not from a strict mask in the caller's environment.
    const mode_t old_mask = umask(022);
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, "", 50), 0);
    Logger::LogMsg(Logger::L_ERR, "test", "[ERROR] test(%d): x\n", 1);
    ASSERT_EQ(Logger::Rotate(), 0);
    umask(old_mask);
    // Rotation leaves two files with different histories: the one created by Initialize, now at
    // _0, and the one created by Rotate at the log path.
    for (const std::string& path : {log, log + "_0"}) {
        SCOPED_TRACE(path);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(LoggerTest, ExistingLogFileIsMadePrivateAndSoIsItsRotatedCopy) {
    writeText(log, "from an earlier run\n");
    // Set explicitly so that the starting mode does not depend on the umask.
    ASSERT_EQ(chmod(log.c_str(), 0644), 0);
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, "", 50), 0);
    struct stat st {};
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Logger::LogMsg(Logger::L_ERR, "test", "[ERROR] test(%d): x\n", 1);
    ASSERT_EQ(Logger::Rotate(), 0);
    for (const std::string& path : {log, log + "_0"}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // The old text has to survive, which shows that Initialize appends to an existing file rather
    // than truncating it.
    EXPECT_TRUE(contains(readText(log + "_0"), "from an earlier run\n"));
}

TEST_F(LoggerTest, LinkAtTheLogPathIsRefused) {
    // Whoever can put a link where the log goes must not make us append to (or create) a file
    // of their choosing.
    const std::string victim = dir.file("victim");
    writeText(victim, "precious");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    const struct {
        const char* name;
        std::string target;
    } cases[] = {
        {"link to an existing file", victim},
        {"dangling link", dir.file("would-be-created")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link left by the previous case, not the file it points to; symlink would
        // fail on a name that is taken.
        fs::remove(log);
        ASSERT_EQ(symlink(c.target.c_str(), log.c_str()), 0);
        EXPECT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, "", 50), -1);
        // Sent after the refusal to show that the message does not reach the link's target by
        // another way.
        Logger::LogMsg(Logger::L_ERR, "test", "[ERROR] test(%d): must not arrive\n", 1);
    }
    EXPECT_EQ(readText(victim), "precious");
    struct stat st {};
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    // Initialize tightens an existing log to 0600. An unchanged 0644 shows that this was not done
    // through the link either.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_FALSE(exists(dir.file("would-be-created")));
    // A pipe at the path is refused at once as well (under an alarm, so a wait fails here).
    fs::remove(log);
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    // Opening a pipe for writing normally waits for a reader. If that happened here, the alarm's
    // signal would end the child and runInChild would return -1 instead of 0.
    EXPECT_EQ(runInChild([&] {
                  alarm(10);
                  return Logger::Initialize(Logger::FILE_LOGGER, log, "", 50) == -1 ? 0 : 1;
              }),
              0);
}

TEST_F(LoggerTest, InitializeFailureKeepsTheEarlierFile) {
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, "", 50), 0);
    // Two different failures, a folder that does not exist and an empty file name; neither may
    // close or replace the file opened above.
    EXPECT_EQ(Logger::Initialize(Logger::FILE_LOGGER, dir.file("missing/x.log"), "", 50), -1);
    EXPECT_EQ(Logger::Initialize(Logger::FILE_LOGGER, "", "", 50), -1);
    Logger::LogMsg(Logger::L_ERR, "test", "[ERROR] test(%d): still here\n", 1);
    const std::string text = readText(log);
    // The failure is itself reported through the logger, so it shows up in the earlier file.
    EXPECT_TRUE(contains(text, "cannot open log file"));
    EXPECT_TRUE(contains(text, "still here\n"));
    EXPECT_FALSE(exists(dir.file("missing")));
}

TEST_F(LoggerTest, DestroyClosesTheFileAndStopsCounting) {
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, "", 50), 0);
    Logger::LogMsg(Logger::L_ERR, "test", "[ERROR] test(%d): x\n", 1);
    EXPECT_GT(Logger::CurrentLogSize(), 0);
    Logger::Destroy();
    // -1 stands for no open file, unlike 0, which means a file with nothing counted yet. Rotate
    // fails in the same state and renames nothing.
    EXPECT_EQ(Logger::CurrentLogSize(), -1);
    EXPECT_EQ(Logger::Rotate(), -1);
    EXPECT_FALSE(exists(log + "_0"));
}

// --- Rotation -----------------------------------------------------------------------------

TEST_F(LoggerTest, RotatesOnlyOnceMoreThanTheLimitWasWritten) {
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, "", 50), 0);
    // The exact comparison after the loop needs the limit to be a multiple of 1024; otherwise this
    // division would round down and the count would end below the limit.
    const int lines_to_limit = Logger::kRotateBytes / 1024;
    for (int i = 0; i < lines_to_limit; ++i) {
        logLineOfSize(1024);
    }
    // Exactly at the limit: not yet more than it.
    EXPECT_EQ(Logger::CurrentLogSize(), Logger::kRotateBytes);
    EXPECT_FALSE(exists(log + "_0"));
    logLineOfSize(1024);
    EXPECT_EQ(Logger::CurrentLogSize(), 0);
    ASSERT_TRUE(exists(log + "_0"));
    // The line that passes the limit is still written whole to the old file and the rotation
    // follows it, so the rotated copy is one line larger than the limit.
    EXPECT_EQ(fs::file_size(log + "_0"), static_cast<uintmax_t>(Logger::kRotateBytes + 1024));
    EXPECT_EQ(fs::file_size(log), 0u);
    logLineOfSize(100);
    EXPECT_EQ(fs::file_size(log), 100u);
    EXPECT_EQ(Logger::CurrentLogSize(), 100);
}

TEST_F(LoggerTest, ExistingContentDoesNotCountTowardsRotation) {
    // If these 900 KiB were counted, the limit would be passed inside the loop below and a _0 file
    // would appear too early.
    const std::string earlier(900 * 1024, 'e');
    writeText(log, earlier);
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, "", 50), 0);
    EXPECT_EQ(Logger::CurrentLogSize(), 0);
    for (int i = 0; i < Logger::kRotateBytes / 1024; ++i) {
        logLineOfSize(1024);
    }
    EXPECT_FALSE(exists(log + "_0"));
    EXPECT_EQ(fs::file_size(log), earlier.size() + Logger::kRotateBytes);
    logLineOfSize(1024);
    ASSERT_TRUE(exists(log + "_0"));
    EXPECT_EQ(fs::file_size(log + "_0"), earlier.size() + Logger::kRotateBytes + 1024);
}

TEST_F(LoggerTest, SixtyRotationsKeepFortyNineFilesNewestFirst) {
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, "", 50), 0);
    const int rotations = 60;
    for (int gen = 1; gen <= rotations; ++gen) {
        // One line per generation makes each rotated file recognizable by its number.
        Logger::LogMsg(Logger::L_ERR, "test", "[ERROR] test(%d): generation %d\n", 1, gen);
        ASSERT_EQ(Logger::Rotate(), 0) << gen;
    }
    for (int k = 0; k <= 48; ++k) {
        SCOPED_TRACE(k);
        const std::vector<std::string> lines = readLines(log + "_" + std::to_string(k));
        ASSERT_EQ(lines.size(), 1u);
        // Suffix 0 is the newest: _0 holds generation 60 and _48 holds generation 60 - 48 = 12.
        // Generations 1 to 11 have been pushed out.
        EXPECT_EQ(lines[0].substr(Logger::kTimeStampLength),
                  "[ERROR] test(1): generation " + std::to_string(rotations - k));
    }
    // With 50 given to Initialize, the current file and the 49 copies from _0 to _48 make up the
    // whole set.
    EXPECT_FALSE(exists(log + "_49"));
    EXPECT_FALSE(exists(log + "_50"));
    EXPECT_EQ(fs::file_size(log), 0u);
}

TEST_F(LoggerTest, FailedRenameKeepsLoggingToTheSameFile) {
    const std::string folder = dir.file("logs");
    fs::create_directory(folder);
    const std::string path = folder + "/orvanta.log";
    // As root, the test folder must let "nobody" pass through, and the log folder must belong to
    // it, since the child both creates files there and changes the folder's mode.
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    }
    const int rc = runInChild([&] {
        if (!dropToNobody()) {
            return 2;
        }
        if (Logger::Initialize(Logger::FILE_LOGGER, path, "", 50) != 0) {
            return 3;
        }
        logLineOfSize(1024);
        // The folder turns read-only: no rename can succeed any more.
        if (chmod(folder.c_str(), 0500) != 0) {
            return 4;
        }
        // Together with the line written before, this makes one line more than the limit holds, so
        // only the last call of the loop triggers a rotation.
        for (int i = 0; i < Logger::kRotateBytes / 1024; ++i) {
            logLineOfSize(1024); // the last one passes the limit and tries to rotate
        }
        // The count starts again even though the rename failed. The next attempt therefore comes
        // after another full limit's worth of lines, not with each further line.
        if (Logger::CurrentLogSize() != 0) {
            return 5;
        }
        Logger::LogMsg(Logger::L_ERR, "test", "[ERROR] test(%d): after the failed rotation\n", 1);
        return Logger::Rotate() == -1 ? 0 : 6;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_FALSE(exists(path + "_0"));
    const std::string text = readText(path);
    EXPECT_TRUE(contains(text, "cannot rename"));
    EXPECT_TRUE(contains(text, "after the failed rotation\n"));
}

TEST_F(LoggerTest, FailedReopenKeepsLoggingToTheRotatedFileAndRecoversLater) {
    const int rc = runInChild([&] {
        if (Logger::Initialize(Logger::FILE_LOGGER, log, "", 50) != 0) {
            return 2;
        }
        Logger::LogMsg(Logger::L_ERR, "test", "[ERROR] test(%d): before\n", 1);
        // With the descriptor limit at the lowest free descriptor, no file can be opened.
        const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (probe < 0) {
            return 3;
        }
        // Closed again at once, as only its number matters: open takes the lowest free descriptor,
        // which must be below the limit. If the probe was 5, a limit of 5 allows 0 to 4, which are
        // all in use.
        close(probe);
        rlimit saved{};
        getrlimit(RLIMIT_NOFILE, &saved);
        // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
        // later without privileges.
        const rlimit tight{static_cast<rlim_t>(probe), saved.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &tight) != 0) {
            return 4;
        }
        // Renaming needs no descriptor, so the log does move to _0; only opening its successor
        // fails. The stream that is still open follows the renamed file and takes the next
        // message.
        const int first = Logger::Rotate();
        Logger::LogMsg(Logger::L_ERR, "test", "[ERROR] test(%d): after failed reopen\n", 1);
        if (setrlimit(RLIMIT_NOFILE, &saved) != 0) {
            return 5;
        }
        // The next rotation finds no file at the log path and opens it anew.
        const int second = Logger::Rotate();
        Logger::LogMsg(Logger::L_ERR, "test", "[ERROR] test(%d): recovered\n", 1);
        return first == -1 && second == -1 ? 0 : 6;
    });
    ASSERT_EQ(rc, 0);
    // The stream that stayed open moved from _0 to _1 with the second rotation.
    const std::string kept = readText(log + "_1");
    EXPECT_TRUE(contains(kept, "before\n"));
    EXPECT_TRUE(contains(kept, "cannot open"));
    EXPECT_TRUE(contains(kept, "after failed reopen\n"));
    // Nothing was at the log path to move here, so the shift left this place empty.
    EXPECT_FALSE(exists(log + "_0"));
    const std::string current = readText(log);
    EXPECT_TRUE(contains(current, "recovered\n"));
    EXPECT_FALSE(contains(current, "before"));
}

// --- Threads ------------------------------------------------------------------------------

TEST_F(LoggerTest, ConcurrentWritersNeverInterleaveLinesAcrossARotation) {
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, "", 50), 0);
    constexpr int kThreads = 8;
    constexpr int kLines = 2000;
    const std::string pad(80, 'p'); // ~130-byte lines: 16000 of them pass one rotation
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied because the loop variable changes, while pad can be shared
        // by reference: it is only read, and it outlives the threads, which are joined below.
        threads.emplace_back([t, &pad] {
            for (int i = 0; i < kLines; ++i) {
                Logger::LogMsg(Logger::L_WARNING, "test",
                               "[WARNING] test(%d): thread %d line %d %s\n", 7, t, i, pad.c_str());
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }

    ASSERT_TRUE(exists(log + "_0"));
    std::vector<std::string> files;
    // Goes from the oldest copy to the newest and ends with the current log, so that lines are
    // read in the order they were written and the per-thread counters can simply count up.
    for (int k = 48; k >= 0; --k) {
        if (exists(log + "_" + std::to_string(k))) {
            files.push_back(log + "_" + std::to_string(k));
        }
    }
    files.push_back(log);
    std::vector<int> next(kThreads, 0);
    int total = 0;
    for (const auto& file : files) {
        for (const std::string& line : readLines(file)) {
            ASSERT_TRUE(isTimeStamp(line)) << line;
            int t = -1;
            int i = -1;
            const std::string body = line.substr(Logger::kTimeStampLength);
            ASSERT_EQ(std::sscanf(body.c_str(), "[WARNING] test(7): thread %d line %d", &t, &i), 2)
                << line;
            // Checked before t is used as an index into next.
            ASSERT_TRUE(t >= 0 && t < kThreads) << line;
            char want[256];
            std::snprintf(want, sizeof(want), "[WARNING] test(7): thread %d line %d %s", t, i,
                          pad.c_str());
            // Rebuilding the whole expected line also catches foreign text spliced into the
            // padding, which the scan above does not look at.
            ASSERT_EQ(body, want);
            // Each thread's lines arrive whole and in its own order.
            ASSERT_EQ(i, next[t]) << line;
            ++next[t];
            ++total;
        }
    }
    // The counters notice a gap only when a later line of the same thread follows. The total also
    // catches lines lost at the end: 8 * 2000 = 16000 must be there.
    EXPECT_EQ(total, kThreads * kLines);
}

} // namespace
