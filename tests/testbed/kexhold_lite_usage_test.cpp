// The storage-server stand-in's command line as a newcomer meets it: --help lists the options,
// and every option it lists is one the stand-in takes.
#include "support/child_process.h"
#include "support/kexhold_lite.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::ChildProcess;
using testsupport::KexholdProgram;
using testsupport::ReadBytes;

// Standard output and exit status of a run to completion; standard error into err_path.
std::string runToEnd(const std::vector<std::string>& argv, const std::string& err_path,
                     int& status) {
    ChildProcess p(argv, err_path);
    p.closeInput();
    const std::string out = p.readOutput(size_t{1} << 20, std::chrono::minutes(2));
    status = p.wait();
    return out;
}

// The "--name" words of the usage's option lines (those that begin with "  --"), each once.
std::set<std::string> optionsNamedIn(const std::string& usage) {
    std::set<std::string> names;
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) != 0) {
            continue;
        }
        for (size_t at = line.find("--"); at != std::string::npos; at = line.find("--", at + 2)) {
            size_t end = at + 2;
            while (end < line.size() &&
                   (std::islower(static_cast<unsigned char>(line[end])) || line[end] == '-')) {
                ++end;
            }
            if (end > at + 2) {
                names.insert(line.substr(at, end - at));
            }
        }
    }
    return names;
}

TEST(KexholdLiteUsageTest, HelpListsTheOptionsAndEveryListedOptionIsTaken) {
    TempDir dir;
    int status = -1;
    const std::string usage = runToEnd({KexholdProgram(), "--help"}, dir.file("help.err"), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(usage.rfind("usage: kexhold-lite --root DIR [options]\n", 0), 0u) << usage;
    EXPECT_EQ(ReadBytes(dir.file("help.err")), "");
    // The one rule a script writer trips over: a session name shorter than 8 characters is
    // refused.
    EXPECT_NE(usage.find("SESSION has at least 8 characters"), std::string::npos) << usage;

    // One start with every listed option and a value it takes ends only at the check after
    // them all (a grant for a share without a folder): an option the help lists but the
    // stand-in does not take ends it earlier, naming that option.
    const std::string config = dir.file("kexhold.conf");
    testsupport::WriteBytes(config, "serial = KXL-0002\n");
    const std::map<std::string, std::string> value_taken = {
        {"--config", config},
        {"--port", "0"},
        {"--listen", "127.0.0.1"},
        {"--cert", dir.file("cert.pem")},
        {"--key", dir.file("key.pem")},
        {"--cert-after", "2 " + dir.file("cert2.pem") + " " + dir.file("key2.pem")},
        {"--log-levels", dir.file("levels")},
        {"--trace", dir.file("trace")},
        {"--forget-state", "1"},
        {"--serial", "KXL-0003"},
        {"--server-id", "s"},
        {"--protocol-version", "70"},
        {"--alive", "300"},
        {"--pull-wait", "5"},
        {"--watch", "1"},
        {"--max-connections", "5"},
        {"--max-request-bytes", "4096"},
        {"--max-upload-bytes", "4096"},
        {"--rdiff", "/usr/bin/rdiff"},
        {"--account", "alice:pw"},
        {"--session", "12345678:alice"},
        {"--share", "1:docs"},
        {"--grant", "1:alice:read-write"},
        {"--view-name", "1:../Docs"},
        {"--view-alias", "1:../Docs"},
        {"--disabled-account", "alice"},
        {"--download-mode", "auto"},
        {"--cut-download", "5"},
        {"--download-fault", "wrong_hash:1"},
        {"--fail", "27:1"},
        {"--cut", "27:5"},
        {"--stall", "27:1"},
        {"--keepalive", "27:1"},
        {"--die", "upload:1"},
        {"--die-saved", "upload:1"},
        {"--keepalive-gap-ms", "5"},
        {"--connect-without-server", "0"},
        {"--status-excess", "0"},
        {"--link-form", "both"},
        {"--list-extra", "/:.."},
        {"--jitter", "7:50"},
    };
    const std::set<std::string> options = optionsNamedIn(usage);
    ASSERT_GE(options.size(), 30u) << usage;
    std::vector<std::string> argv = {KexholdProgram(), "--root", dir.file("state")};
    for (const std::string& option : options) {
        if (option == "--help" || option == "--root") {
            continue;
        }
        const auto value = value_taken.find(option);
        ASSERT_NE(value, value_taken.end())
            << "the help lists " << option << ": give this test a value it takes";
        argv.push_back(option);
        // Values of an option that takes several are given separated by spaces.
        std::istringstream values(value->second);
        for (std::string v; values >> v;) {
            argv.push_back(v);
        }
    }
    argv.insert(argv.end(), {"--grant", "9:alice:read-write"});
    (void)runToEnd(argv, dir.file("all.err"), status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(ReadBytes(dir.file("all.err")),
              "kexhold-lite: grant for share 9 which has no folder\n"
              "usage: kexhold-lite --root DIR [options]; kexhold-lite --help lists them\n");

    // And an option it does not take is named as such.
    (void)runToEnd({KexholdProgram(), "--root", dir.file("state"), "--no-such-option", "1"},
                   dir.file("unknown.err"), status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(ReadBytes(dir.file("unknown.err")).find("unknown option --no-such-option"),
              std::string::npos);
}

TEST(KexholdLiteUsageTest, ASessionNameShorterThanEightCharactersIsRefused) {
    for (const char* session : {"1234567:alice", "12345678:alice"}) {
        SCOPED_TRACE(session);
        TempDir dir;
        int status = -1;
        // The certificate without its key ends a start that got past the options.
        (void)runToEnd({KexholdProgram(), "--root", dir.file("state"), "--account", "alice:pw",
                        "--session", session, "--cert", dir.file("no-cert.pem")},
                       dir.file("err"), status);
        EXPECT_EQ(status, 2);
        const std::string err = ReadBytes(dir.file("err"));
        const bool short_name = std::string(session).find(':') < 8;
        EXPECT_EQ(err.find("bad value for --session") != std::string::npos, short_name) << err;
    }
}

} // namespace
