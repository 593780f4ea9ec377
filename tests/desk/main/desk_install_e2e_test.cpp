// The build installed as a person installs it (cmake --install into a prefix of its own) and
// the installed orvanta-desk started from there: it finds its daemon, rules and images in that
// tree and syncs against the stand-in, and the menu entry of the install and the autostart
// entry the program writes both name the installed program and pass desktop-file-validate.
#include "desk_e2e_fixture.h"

#include <signal.h>

namespace {

bool haveDesktopFileValidate() {
    return testsupport::runCommand({"sh", "-c", "command -v desktop-file-validate >/dev/null"}) == 0;
}

// The value of key in a desktop entry's text ("" when absent).
std::string entryValue(const std::string& text, const std::string& key) {
    const std::string start = "\n" + key + "=";
    const size_t at = text.find(start);
    if (at == std::string::npos) {
        return std::string();
    }
    const size_t from = at + start.size();
    return text.substr(from, text.find('\n', from) - from);
}

} // namespace

TEST_F(DeskEndToEnd, TheInstalledTreeRunsAndItsDesktopEntriesAreValid) {
    // The fixture's copy of the staged tree makes way for an install into the same place.
    fs::remove_all(tree());
    ASSERT_EQ(testsupport::runCommand(
                  {ORVANTA_CMAKE, "--install", ORVANTA_BUILD_DIR, "--prefix", tree()}),
              0);
    for (const char* part :
         {"bin/orvanta-desk", "bin/orvanta-syncd", "bin/orvanta-wdclean", "bin/orvanta-shellcmd",
          "bin/patchpilot", "conf/filter", "conf/whitelist.filter", "help/help_enu.html",
          "images/ico_72_orvanta.png", "log_template/syncfolder_c.debug",
          "share/applications/orvanta.desktop"}) {
        EXPECT_TRUE(pathExists(tree() + "/" + part)) << part;
    }

    const auto server = linkedServer("KX-LITE-0077", "S-INSTALL-01");
    ASSERT_FALSE(HasFailure());
    auto desk = startDesk();
    ASSERT_GT(desk->pid(), 0);
    ASSERT_TRUE(waitFor([&] { return pathExists(data() + "/ui.pid"); })) << deskOutput();
    testsupport::WriteBytes(folder() + "/installed.txt", "from the installed tree\n");
    const std::string share = m_dir.path() + "/server/shares/docs";
    ASSERT_TRUE(
        waitFor([&] { return sameBytes(folder() + "/installed.txt", share + "/installed.txt"); }))
        << uiLog();
    // The daemon that syncs is the installed one.
    const std::string pid_text = testsupport::ReadBytes(data() + "/config/daemon.pid");
    const std::string exe = "/proc/" + std::to_string(std::atoi(pid_text.c_str())) + "/exe";
    std::error_code error;
    EXPECT_EQ(fs::read_symlink(exe, error).string(), tree() + "/bin/orvanta-syncd")
        << pid_text << " " << error.message();
    ASSERT_EQ(::kill(desk->pid(), SIGTERM), 0);
    EXPECT_EQ(desk->exitStatus(60s), 0) << deskOutput();

    const std::string program = tree() + "/bin/orvanta-desk";
    const std::string menu = tree() + "/share/applications/orvanta.desktop";
    const std::string autostart = home() + "/.Orvanta/orvanta-autostart.desktop";
    for (const std::string& entry : {menu, autostart}) {
        SCOPED_TRACE(entry);
        const std::string text = testsupport::ReadBytes(entry);
        EXPECT_EQ(entryValue(text, "Exec"), program) << text;
        const std::string icon = entryValue(text, "Icon");
        if (!icon.empty() && icon.front() == '/') {
            EXPECT_TRUE(pathExists(icon)) << text;
        }
        if (haveDesktopFileValidate()) {
            EXPECT_EQ(testsupport::runCommand({"desktop-file-validate", entry}), 0) << text;
        }
    }
    if (!haveDesktopFileValidate()) {
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    }
}
