// orvanta-shellcmd run as a program against the tray application's stand-in (ui_listener, which
// checks the token). The relay finds client.conf through the password database, so each run
// gets its home from a private mount namespace in which a copy of /etc/passwd is bound over the
// real one (root's home there is the test's folder); that needs root, as CI runs.
#include "support/child_process.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

struct RunResult {
    int status = -1;
    std::string out;
};

class ShellcmdTest : public testing::Test {
protected:
    TempDir dir;
    std::string home = dir.file("home");
    std::string files = dir.file("files");
    std::string passwd = dir.file("passwd");
    peer::PeerProcess listener;
    int port = 0;

    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root for a private mount namespace";
        }
        fs::create_directories(home + "/.Orvanta/Orvanta-data/config");
        fs::create_directories(files);
        // root's entry with the test's home; every other line as it is.
        std::ifstream in("/etc/passwd");
        std::ofstream out(passwd);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("root:", 0) == 0) {
                std::vector<std::string> fields;
                std::stringstream ss(line);
                for (std::string f; std::getline(ss, f, ':');) {
                    fields.push_back(f);
                }
                ASSERT_GE(fields.size(), 6u);
                fields[5] = home;
                line.clear();
                for (size_t i = 0; i < fields.size(); ++i) {
                    line += (i ? ":" : "") + fields[i];
                }
                if (fields.size() == 6) {
                    line += ":";
                }
            }
            out << line << "\n";
        }
        out.close();
        if (run({"x", "y"}, "").status != 0) {
            GTEST_SKIP() << "no private mount namespace here";
        }
    }

    void startListener(const std::vector<std::string>& prefix) {
        std::vector<std::string> argv = prefix;
        for (const char* a : {ORVANTA_UI_LISTENER, "--port", "0", "--token", kToken}) {
            argv.push_back(a);
        }
        listener.start(argv, dir.file("listener.log"), true);
        const std::string first = listener.readLine(std::chrono::seconds(20));
        ASSERT_EQ(first.rfind("listening on port ", 0), 0u) << first;
        port = std::stoi(first.substr(18));
    }

    void writeConf(const std::string& text) {
        std::ofstream(home + "/.Orvanta/Orvanta-data/config/client.conf", std::ios::trunc)
            << text;
    }
    void writeConfFor(int ui_port) {
        writeConf("ipc_token=\"" + std::string(kToken) + "\"\nui_port=\"" +
                  std::to_string(ui_port) + "\"\n");
    }

    // Runs the relay with args in the folder `cwd` (files when empty), as root with the test's
    // home, or as user 65534 when `as` says "nobody".
    RunResult run(const std::vector<std::string>& args, const std::string& as) {
        std::vector<std::string> argv{"unshare", "--mount", "sh", "-c",
                                      "cd \"$1\" && mount --bind \"$0\" /etc/passwd && shift && "
                                      "exec \"$@\"",
                                      passwd, files};
        if (as == "nobody") {
            for (const char* a : {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}) {
                argv.push_back(a);
            }
        }
        argv.push_back(ORVANTA_SHELLCMD);
        argv.insert(argv.end(), args.begin(), args.end());
        testsupport::ChildProcess p(argv, dir.file("relay.log"));
        p.closeInput();
        RunResult r;
        r.out = p.readOutput(size_t{1} << 20, std::chrono::minutes(2));
        r.status = p.wait();
        return r;
    }

    // What the listener printed for the runs since the last call: the relay sends a marker
    // command, and the lines before it are the earlier runs' (one connection at a time, in
    // order).
    std::vector<std::string> delivered() {
        static int markers = 0;
        const std::string marker = "marker-" + std::to_string(++markers);
        std::vector<std::string> lines;
        if (run({marker, "/"}, "").out != "") {
            lines.push_back("marker not sent");
            return lines;
        }
        for (;;) {
            const std::string line = listener.readLine(std::chrono::seconds(20));
            if (line.empty()) {
                lines.push_back("marker not seen");
                return lines;
            }
            if (line.find(marker) != std::string::npos) {
                return lines;
            }
            lines.push_back(line);
        }
    }
};

std::string received(const std::string& action, const std::string& path) {
    return "received: {\"action\": \"" + action + "\", \"ipc_token\": ***, \"path\": \"" + path +
           "\"}";
}

TEST_F(ShellcmdTest, RelaysOneObjectPerRunWithTheTokenAndTheResolvedPath) {
    startListener({});
    writeConfFor(port);
    std::ofstream(files + "/real.txt") << "x";
    fs::create_symlink(files + "/real.txt", files + "/link.txt");
    const std::string usage =
        std::string("useage: ") + ORVANTA_SHELLCMD + " <command> <file path>";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
        std::vector<std::string> got;
    };
    const Case cases[] = {
        {"no argument", {}, usage, {}},
        {"one argument", {"list_version"}, usage, {}},
        {"a link names its target",
         {"list_version", files + "/link.txt"},
         "",
         {received("list_version", files + "/real.txt")}},
        {"relative made absolute, third ignored",
         {"share_link", "real.txt", "extra"},
         "",
         {received("share_link", files + "/real.txt")}},
        {"missing file sent as given", {"share_link", "gone.txt"}, "", {received("share_link", "gone.txt")}},
        {"any command word", {"whatever", "/"}, "", {received("whatever", "/")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.args, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(delivered(), c.got);
    }
}

TEST_F(ShellcmdTest, WithoutAUsablePortNothingIsDelivered) {
    startListener({});
    struct Case {
        const char* name;
        std::string conf;
        std::string out;
    };
    const Case cases[] = {
        {"no ui_port", "ipc_token=\"" + std::string(kToken) + "\"\n", "port: 0"},
        {"not a number", "ui_port=\"abc\"\n", "port: 0"},
        {"out of range", "ui_port=\"70000\"\n", "port: 70000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeConf(c.conf);
        const RunResult r = run({"list_version", "/"}, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        writeConfFor(port);
        EXPECT_EQ(delivered(), std::vector<std::string>{});
    }
}

TEST_F(ShellcmdTest, SendsNothingToAnotherUsersListener) {
    // The port is held by user 65534: neither the path nor the token goes there.
    startListener({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    writeConfFor(port);
    const RunResult r = run({"share_link", "/"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "port: " + std::to_string(port));
    // The connection the owner check needed closes without a byte: the stand-in reports an
    // empty connection as an unreadable object, and nothing else.
    const std::string line = listener.readLine(std::chrono::seconds(2));
    EXPECT_TRUE(line.empty() || line == "unreadable object") << line;
    EXPECT_EQ(listener.readLine(std::chrono::seconds(1)), "");
}

} // namespace
