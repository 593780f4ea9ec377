/*
 * Exercises a key-value text format from single lines up to whole files. The line table fixes the
 * grammar; the read tests show that files merge into the map while a malformed line empties it;
 * the write tests show that saved entries read back the same, or are refused with the old file
 * left in place. A path that can't be opened or read is a different case from a bad line and
 * leaves the map as it was. Tests that need a limit, an alarm or another user run in a forked
 * child and report through its exit code.
 */
#include "core/config.h"

#include "support/temp_dir.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Goes through entries() because looking up a missing key on a Config inserts it, which would
// change the map under test.
std::map<std::string, std::string> plain(const Config& c) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : c.entries()) {
        out[k.str()] = v.str();
    }
    return out;
}

// The order of a directory listing is unspecified. The callers expect a single name, so a
// temporary file left behind makes the comparison fail.
std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    return names;
}

// Runs fn in a forked child and returns its exit code (-1 when it died of a signal). Used for
// limits and identities that must not leak into the test process.
int runInChild(const std::function<int()>& fn) {
    // The child gets a copy of memory, so gtest failures recorded there would be lost to the
    // parent. Callers have fn return a number instead.
    const pid_t pid = fork();
    if (pid == 0) {
        // Returning would let the copy carry on with the test run, and exit() would run atexit
        // handlers and flush output buffers inherited from the parent.
        _exit(fn());
    }
    int status = 0;
    // A failed fork or wait gives -1 too, which can't be mistaken for an exit code since those run
    // from 0 to 255.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// CI runs as root, which ignores permission bits: become the unprivileged "nobody".
bool dropToNobody() {
    if (geteuid() != 0) {
        return true;
    }
    // The order counts: groups and group id go first, because after the user id has changed the
    // process may no longer change them. Setting real, effective and saved ids together leaves no
    // way back to root.
    return setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
           setresuid(65534, 65534, 65534) == 0;
}

// --- Line syntax --------------------------------------------------------------------------

struct LineCase {
    const char* name;
    // A std::string and not a char pointer, because some cases hold a NUL byte and need an
    // explicit length.
    std::string line;
    int kind; // 1 entry, 0 skipped, -1 malformed
    // Key and value are compared for entries (kind 1); the other rows leave them empty.
    const char* key;
    const char* value;
};

TEST(ConfigParseLine, AcceptsAndRejectsLinesAsTheFormatSays) {
    const LineCase cases[] = {
        // Entries.
        {"bare", "a = 1", 1, "a", "1"},
        {"double quoted with blank", "b = \"x y\"", 1, "b", "x y"},
        {"single quoted holding double", "c = 'say \"hi\"'   # note", 1, "c", "say \"hi\""},
        {"double quoted holding single", "c=\"it's\"", 1, "c", "it's"},
        {"leading blanks", "  \t key=v", 1, "key", "v"},
        {"tabs around =", "k\t=\tv\t", 1, "k", "v"},
        {"empty key", "= 5", 1, "", "5"},
        {"bare value starting with #", "key = #x", 1, "key", "#x"},
        {"# inside bare value", "k=v#c", 1, "k", "v#c"},
        {"comment after bare value", "k=v # c", 1, "k", "v"},
        {"comment right after quote", "k=\"v\"# c", 1, "k", "v"},
        {"empty double quoted", "k = \"\"", 1, "k", ""},
        {"empty single quoted", "k = ''", 1, "k", ""},
        {"carriage return at end", "k=v\r", 1, "k", "v"},
        {"quoted then carriage return", "k=\"v w\"\r", 1, "k", "v w"},
        {"key characters", "Ab-_9=x", 1, "Ab-_9", "x"},
        {"utf-8 value", "k=h\xc3\xa9llo", 1, "k", "h\xc3\xa9llo"},
        {"bare with both quote kinds", "k=a\"b'c", 1, "k", "a\"b'c"},
        {"bare with single quote", "k=a'b", 1, "k", "a'b"},
        // Skipped.
        {"empty", "", 0, "", ""},
        {"blanks only", " \t\r", 0, "", ""},
        {"comment", "# a = 1", 0, "", ""},
        {"indented comment", "   # x", 0, "", ""},
        // Malformed.
        {"key only", "onlykey", -1, "", ""},
        {"nothing after =", "k =", -1, "", ""},
        {"blanks after =", "k =   \t", -1, "", ""},
        {"text after bare value", "k = a b", -1, "", ""},
        {"unclosed quote", "k = \"abc", -1, "", ""},
        {"unclosed single quote", "k = 'abc\"", -1, "", ""},
        {"tab inside quotes", "k = \"a\tb\"", -1, "", ""},
        {"control byte after bare value", "k = a\x01", -1, "", ""},
        {"DEL after bare value", "k = a\x7f", -1, "", ""},
        {"text after closing quote", "k = \"x\" y", -1, "", ""},
        {"blank inside key", "k y = 1", -1, "", ""},
        {"dot in key", "k.x = 1", -1, "", ""},
        {"non-ASCII key", "k\xc3\xa4 = 1", -1, "", ""},
        {"NUL after value", std::string("k=a\0b", 5), -1, "", ""},
        {"NUL inside quotes", std::string("k=\"a\0b\"", 7), -1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Prefilled so that a parser which returns 1 without setting both outputs is caught. What
        // they hold after a skipped or malformed line is not checked.
        ustring key = "untouched";
        ustring value = "untouched";
        // The length is passed separately, so a NUL counts as an ordinary, forbidden byte and does
        // not end the line early.
        ASSERT_EQ(Config::parseLine(c.line.data(), c.line.size(), key, value), c.kind);
        if (c.kind == 1) {
            EXPECT_EQ(key.str(), c.key);
            EXPECT_EQ(value.str(), c.value);
        }
    }
}

// --- Reading files ------------------------------------------------------------------------

TEST(ConfigRead, ReadsEntriesOfEveryKind) {
    TempDir dir;
    const std::string path = dir.file("c.conf");
    writeText(path, "# settings\n"
                    "\n"
                    "a = 1\n"
                    "b = \"x y\"\n"
                    "c = 'he said \"hi\"'   # why\n"
                    "= 5\n"
                    "d = #x\n");
    Config c;
    ASSERT_EQ(c.read(path), 0);
    // The line "= 5" becomes an entry with an empty key, and "#x" directly after the equals sign
    // is a value, not a comment.
    const std::map<std::string, std::string> want = {
        {"a", "1"}, {"b", "x y"}, {"c", "he said \"hi\""}, {"", "5"}, {"d", "#x"}};
    EXPECT_EQ(plain(c), want);
}

TEST(ConfigRead, RepeatedKeyTakesLastValueAndEarlierEntriesStay) {
    TempDir dir;
    writeText(dir.file("one"), "a = 1\nb = 1\na = 2\n");
    writeText(dir.file("two"), "a = 3\nc = 3\n");
    Config c;
    ASSERT_EQ(c.read(dir.file("one")), 0);
    EXPECT_EQ(c["a"].str(), "2");
    // The second read adds to the map: a changes from 2 to 3, c is new, and b stays although this
    // file doesn't mention it.
    ASSERT_EQ(c.read(dir.file("two")), 0);
    const std::map<std::string, std::string> want = {{"a", "3"}, {"b", "1"}, {"c", "3"}};
    EXPECT_EQ(plain(c), want);
}

TEST(ConfigRead, CrLfLinesReadLikeLfLines) {
    TempDir dir;
    const std::string lf = "a = 1\nb = \"x y\"  # c\n\n# only a comment\nc='q'\n";
    std::string crlf;
    // Derives the CRLF text from the LF text, so the two files can't differ in anything but their
    // line ends.
    for (char ch : lf) {
        if (ch == '\n') {
            crlf += '\r';
        }
        crlf += ch;
    }
    writeText(dir.file("lf"), lf);
    writeText(dir.file("crlf"), crlf);
    Config a;
    Config b;
    ASSERT_EQ(a.read(dir.file("lf")), 0);
    ASSERT_EQ(b.read(dir.file("crlf")), 0);
    EXPECT_EQ(plain(a), plain(b));
    // Two empty maps would be equal as well; the count shows that a, b and c were really read.
    EXPECT_EQ(plain(a).size(), 3u);
}

TEST(ConfigRead, LastLineWithoutNewlineIsRead) {
    TempDir dir;
    writeText(dir.file("c"), "a = 1\nb = 2");
    Config c;
    ASSERT_EQ(c.read(dir.file("c")), 0);
    EXPECT_EQ(c["b"].str(), "2");
}

TEST(ConfigRead, OneBadLineEmptiesTheWholeMap) {
    // Each file starts with a good line, so a reader that stops at the error and keeps what it had
    // would leave an entry behind. The last file has another good line after the bad one.
    const char* files[] = {
        "a = 1\nonlykey\n",
        "a = 1\nb =   \n",
        "a = 1\nb = x y\n",
        "a = 1\nb = \"open\n",
        "a = 1\nb = \"x\" trailing\n",
        "b = 1\nbad line here\nc = 2\n",
    };
    TempDir dir;
    for (const char* text : files) {
        SCOPED_TRACE(text);
        writeText(dir.file("bad"), text);
        Config c;
        // Even an entry set before the read is lost. Callers that need the old values after a bad
        // file must keep a copy.
        c["earlier"] = "kept until now";
        EXPECT_EQ(c.read(dir.file("bad")), -1);
        EXPECT_TRUE(c.entries().empty());
    }
}

TEST(ConfigRead, MissingFileOrEmptyPathLeavesMapUnchanged) {
    TempDir dir;
    Config c;
    c["a"] = "1";
    // Nothing was read in either case, so unlike after a malformed line there is no reason to drop
    // what the map holds.
    EXPECT_EQ(c.read(dir.file("absent")), -1);
    EXPECT_EQ(c.read(""), -1);
    const std::map<std::string, std::string> want = {{"a", "1"}};
    EXPECT_EQ(plain(c), want);
}

TEST(ConfigRead, UnreadablePathLeavesMapUnchanged) {
    // A folder opens but cannot be read: that is an I/O failure, not a bad line.
    TempDir dir;
    Config c;
    c["a"] = "1";
    EXPECT_EQ(c.read(dir.path()), -1);
    EXPECT_EQ(plain(c).size(), 1u);
}

TEST(ConfigRead, PipeInPlaceOfTheFileIsRefusedAtOnce) {
    // A pipe at the path would hold open() until some writer came. The read runs in a child
    // with an alarm, so a reader that waits fails the test instead of hanging it.
    TempDir dir;
    const std::string path = dir.file("client.conf");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int rc = runInChild([&] {
        // An unhandled SIGALRM kills the child, which runInChild reports as -1.
        alarm(10);
        Config c;
        c["a"] = "1";
        const int got = c.read(path);
        // Saved at once, before the calls below can change errno.
        const int err = errno;
        // EINVAL tells the refusal of a non-regular file apart from other open or read failures.
        if (got != -1 || err != EINVAL || plain(c).size() != 1) {
            return 1;
        }
        // A writer with a good line waiting makes no difference: a pipe is no file.
        const int writer_pid = fork();
        if (writer_pid == 0) {
            // Opening a pipe for writing blocks until a reader opens it, so this process may still
            // be waiting here when the read below returns.
            const int fd = open(path.c_str(), O_WRONLY);
            _exit(fd >= 0 && write(fd, "b = 2\n", 6) == 6 ? 0 : 1);
        }
        const int again = c.read(path);
        // Ends a writer that may still be blocked in open(); waitpid then reaps it, so no process
        // is left behind.
        kill(writer_pid, SIGKILL);
        waitpid(writer_pid, nullptr, 0);
        // Exit code 1 means that the read without a writer went wrong, 2 the one with a writer.
        return again == -1 && !c.contains("b") ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
}

TEST(ConfigRead, LineLongerThanTheBufferIsAnErrorNotTwoLines) {
    TempDir dir;
    const std::string path = dir.file("long");
    // Exactly the longest line the reader takes, with and without a newline after it.
    const std::string longest = "a=" + std::string(Config::kMaxLineBytes - 2, 'x');
    // The third text puts short lines around the long one, so it doesn't start at the beginning of
    // the file and must not swallow the line after it.
    for (const std::string& text : {longest + "\n", longest, "z = 0\n" + longest + "\nb=1\n"}) {
        writeText(path, text);
        Config c;
        ASSERT_EQ(c.read(path), 0);
        EXPECT_EQ(c["a"].size(), Config::kMaxLineBytes - 2);
    }
    // One byte more. Cut at the buffer size this would read as two good lines, "a=xxx..."
    // and "b=2"; it must be refused instead.
    const std::string split_bait = "a=" + std::string(Config::kMaxLineBytes - 2, 'x') + "b=2\n";
    const std::string very_long = "a=" + std::string(100000, 'y') + "\n";
    // The last text has no newline and consists of NUL bytes, so a reader that measures lines with
    // strlen would take it for an empty line.
    for (const std::string& text : {split_bait, very_long, std::string(20000, '\0')}) {
        writeText(path, text);
        Config c;
        c["earlier"] = "1";
        EXPECT_EQ(c.read(path), -1);
        EXPECT_TRUE(c.entries().empty());
    }
}

// --- get_int --------------------------------------------------------------------------

TEST(ConfigGetInt, TakesTheLeadingDecimalInteger) {
    const struct {
        const char* value;
        int want;
    } cases[] = {
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"  42", 42},
        {"\t-7", -7},
        {"+5", 5},
        {"-", 0},
        {"0x10", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"-2147483648", INT_MIN},
        {"1 2", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Config cfg;
        cfg["k"] = c.value;
        EXPECT_EQ(cfg.get_int("k"), c.want);
    }
}

TEST(ConfigGetInt, MissingKeyIsZeroAndGetsInserted) {
    Config cfg;
    EXPECT_EQ(cfg.get_int("port"), 0);
    // The lookup leaves an empty entry behind, and a later write() would save it as port="".
    EXPECT_TRUE(cfg.contains("port"));
    EXPECT_EQ(cfg["port"].str(), "");
}

// --- Writing ------------------------------------------------------------------------------

TEST(ConfigWrite, WritesOneQuotedLinePerEntryInKeyOrder) {
    TempDir dir;
    Config c;
    // Set before "a" on purpose: the output below is sorted by key, not by order of insertion.
    c["b"] = "x y";
    c["a"] = "1";
    c["c"] = "say \"hi\"";
    c["d"] = "a\"b'c";
    c["e"] = "";
    ASSERT_EQ(c.write(dir.file("out")), 0);
    // Double quotes are the normal form, and single quotes are used when the value holds a double
    // quote. With both kinds inside, the value goes out bare, which works for d because it has no
    // blank and doesn't start with a quote.
    EXPECT_EQ(readText(dir.file("out")), "a=\"1\"\n"
                                         "b=\"x y\"\n"
                                         "c='say \"hi\"'\n"
                                         "d=a\"b'c\n"
                                         "e=\"\"\n");
}

TEST(ConfigWrite, WhatIsWrittenReadsBackTheSame) {
    TempDir dir;
    Config c;
    c["plain"] = "value";
    c["blank"] = "two words";
    c["empty"] = "";
    c["hash"] = "#not a comment";
    c["dq"] = "with \"double\" quotes";
    c["sq"] = "it's";
    // Has to be written bare. The '#' does no harm there, since it follows no blank and so starts
    // no comment.
    c["both"] = "a\"b'c#d";
    c["utf8"] = "gr\xc3\xbc\xc3\x9f dich";
    c[""] = "empty key";
    c["dash-and_under"] = "x";
    // The key has 7 letters, and the equals sign and two quotes add 3. With kMaxLineBytes - 10
    // characters of value the line is exactly as long as the reader accepts.
    c["longest"] = std::string(Config::kMaxLineBytes - 10, 'v');
    const std::string path = dir.file("round");
    ASSERT_EQ(c.write(path), 0);
    Config back;
    ASSERT_EQ(back.read(path), 0);
    EXPECT_EQ(plain(back), plain(c));
}

TEST(ConfigWrite, RefusesEntriesThatWouldNotReadBackAndLeavesTheFileAlone) {
    const struct {
        const char* name;
        std::string key;
        // Values fail for a byte the format can't hold, or because no quoting fits: with both
        // quote kinds inside, a blank or a leading quote rules out the bare form. The newline case
        // would otherwise read back as a second entry, b = 1.
        std::string value;
    } cases[] = {
        {"tab in value", "k", "a\tb"},
        {"newline in value", "k", "a\nb = 1"},
        {"carriage return in value", "k", "a\r"},
        {"DEL in value", "k", "a\x7f"},
        {"NUL in value", "k", std::string("a\0b", 3)},
        {"both quotes and a blank", "k", "a\"b 'c"},
        {"both quotes, leading double quote", "k", "\"a'b"},
        {"both quotes, leading single quote", "k", "'a\"b"},
        {"blank in key", "a b", "1"},
        {"= in key", "a=b", "1"},
        {"# starting key", "#a", "1"},
        {"non-ASCII key", "k\xc3\xa4", "1"},
        {"newline in key", "a\nb", "1"},
        {"line too long", "k", std::string(Config::kMaxLineBytes, 'v')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("client.conf");
        writeText(path, "keep = 1\n");
        Config cfg;
        // A valid entry next to the bad one: one bad entry must stop the whole write and not just
        // be left out.
        cfg["good"] = "fine";
        cfg[ustring(c.key)] = ustring(c.value);
        EXPECT_EQ(cfg.write(path), -1);
        EXPECT_EQ(readText(path), "keep = 1\n");
        // Looks for a temporary file left in the folder, which would show up as a second name.
        EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"client.conf"});
    }
}

TEST(ConfigWrite, EmptyPathIsRefused) {
    Config c;
    // The entry is valid, so the empty path is what makes the write fail.
    c["a"] = "1";
    EXPECT_EQ(c.write(""), -1);
}

TEST(ConfigWrite, NewFileIsPrivateAndReplacesALinkNotItsTarget) {
    TempDir dir;
    const std::string elsewhere = dir.file("elsewhere");
    writeText(elsewhere, "other = 1\n");
    const std::string path = dir.file("client.conf");
    // A writer that opened the path directly would follow this link and overwrite the other file.
    fs::create_symlink(elsewhere, path);
    Config c;
    c["a"] = "1";
    ASSERT_EQ(c.write(path), 0);
    struct stat st {};
    // lstat looks at the path itself. stat would follow a surviving link and report its target as
    // a regular file.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask drops the file type bits; what remains must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readText(elsewhere), "other = 1\n");
    EXPECT_EQ(readText(path), "a=\"1\"\n");
}

TEST(ConfigWrite, FailedWriteRemovesTheTemporaryAndKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("client.conf");
    writeText(path, "keep = 1\n");
    // A file-size limit makes write(2) fail part-way, as a full disk would.
    const int rc = runInChild([&] {
        // By default this signal kills the process. Ignored, it lets the write past the limit fail
        // with an error that Config can handle.
        signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit in bytes. The line is over 1000 bytes long, so it can't fit.
        const rlimit small{100, 100};
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) {
            return 2;
        }
        Config c;
        c["big"] = std::string(1000, 'x');
        // 0 means refused as wanted, 1 that the write claimed success, 2 that the limit could not
        // be set.
        return c.write(path) == -1 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readText(path), "keep = 1\n");
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"client.conf"});
}

TEST(ConfigWrite, FolderWithoutWritePermissionFailsAndKeepsTheOldFile) {
    TempDir dir;
    const std::string folder = dir.file("conf");
    fs::create_directory(folder);
    const std::string path = folder + "/client.conf";
    writeText(path, "keep = 1\n");
    // Root-owned 0755 folders are read-only to nobody; a non-root runner drops write itself.
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(folder.c_str(), geteuid() == 0 ? 0755 : 0555), 0);
    // For a non-root runner the file itself stays writable, so a writer that changed it in place
    // would succeed. The folder's missing write permission must be what stops the replacement.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const int rc = runInChild([&] {
        // Done in the child because the switch can't be undone, and the parent still has to read
        // and clean up the folder.
        if (!dropToNobody()) {
            return 2;
        }
        Config c;
        c["a"] = "1";
        return c.write(path) == -1 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readText(path), "keep = 1\n");
    EXPECT_EQ(folderNames(folder), std::vector<std::string>{"client.conf"});
}

} // namespace
