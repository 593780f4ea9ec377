// Every quit is clean, whatever is open: the built program (orvanta-desk's own start-up and
// client manager, with the probe that opens one window or box, see desk_exit_probe.cpp) gets
// SIGTERM while a box's nested event loop runs or a window is up, and must end within 5 s with
// status 0, ui.pid removed and no orvanta-syncd of its tree left. One row per kind of window.
#include "desk_e2e_fixture.h"

#include <dirent.h>

namespace {

struct QuitRow {
    const char* what;  // the probe's argument, and the mark it writes once the window is up
    bool linked;       // a server is linked: the daemon runs (else the first-run wizard is up)
    int sigterms;      // how many SIGTERMs are sent back to back
};

const QuitRow kQuitRows[] = {
    {"certificate-warning", false, 2}, // over the first-run wizard, as the connection page asks
    {"wizard", false, 1},
    {"message-box", true, 1},
    {"question-box", true, 1},
    {"folder-chooser", true, 1},
    {"control-centre", true, 1},
    {"control-centre-box", true, 1}, // a warning box over the control centre
    {"general-settings", true, 1},   // the control centre's settings dialog
    {"version-browser", true, 1},
    {"download-dialog", true, 1},
};

// The processes whose program is path (resolved), by /proc.
std::vector<pid_t> processesOf(const std::string& path) {
    std::vector<pid_t> found;
    const fs::path wanted = fs::canonical(path);
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/" + std::string(entry->d_name) + "/exe", ec);
        if (!ec && exe == wanted) {
            found.push_back(pid);
        }
    }
    ::closedir(proc);
    return found;
}

} // namespace

class DeskQuit : public DeskEndToEnd, public ::testing::WithParamInterface<QuitRow> {};

TEST_P(DeskQuit, SigtermEndsTheProgramCleanlyWhateverIsOpen) {
    const QuitRow& row = GetParam();
    std::unique_ptr<testsupport::KexholdLite> server;
    if (row.linked) {
        server = linkedServer("KX-LITE-0042", "S-DESK-0001");
        ASSERT_FALSE(HasFailure());
    }
    const std::string probe = tree() + "/bin/orvanta-desk-probe";
    fs::copy_file(ORVANTA_EXIT_PROBE, probe);
    const std::string mark = m_dir.path() + "/mark";
    std::vector<std::string> environment = env();
    environment.push_back("ORVANTA_PROBE_MARK=" + mark);
    Desk desk(probe, environment, m_dir.path() + "/desk.out", {row.what});
    ASSERT_GT(desk.pid(), 0);

    ASSERT_TRUE(waitFor([&] { return pathExists(mark); })) << deskOutput() << uiLog();
    EXPECT_EQ(testsupport::ReadBytes(mark), row.what);
    const std::string daemonProgram = tree() + "/bin/orvanta-syncd";
    if (row.linked) {
        ASSERT_TRUE(waitFor([&] { return !processesOf(daemonProgram).empty(); })) << uiLog();
    }
    ASSERT_TRUE(pathExists(data() + "/ui.pid"));

    for (int i = 0; i < row.sigterms; ++i) {
        ASSERT_EQ(::kill(desk.pid(), SIGTERM), 0);
    }
    EXPECT_EQ(desk.exitStatus(5s), 0) << deskOutput() << uiLog();
    EXPECT_FALSE(pathExists(data() + "/ui.pid"));
    EXPECT_TRUE(processesOf(daemonProgram).empty()) << uiLog();
    // The orderly road, not the deadline's forced end, when nothing hangs.
    EXPECT_EQ(uiLog().find("exit-deadline"), std::string::npos) << uiLog();
}

INSTANTIATE_TEST_SUITE_P(EachWindow, DeskQuit, ::testing::ValuesIn(kQuitRows),
                         [](const ::testing::TestParamInfo<QuitRow>& info) {
                             std::string name = info.param.what;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A person who closes the first-run wizard, or logs out while it is open, puts the set-up off:
// the settings database that first start wrote links nothing, and every later start opens the
// wizard again, with no box about a failed database update and nothing moved aside.
TEST_F(DeskEndToEnd, AFirstStartEndedDuringTheWizardLeavesTheNextStartsAtTheWizard) {
    const std::string probe = tree() + "/bin/orvanta-desk-probe";
    fs::copy_file(ORVANTA_EXIT_PROBE, probe);
    const std::string mark = m_dir.path() + "/mark";
    std::vector<std::string> environment = env();
    environment.push_back("ORVANTA_PROBE_MARK=" + mark);
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        fs::remove(mark);
        Desk desk(probe, environment, m_dir.path() + "/desk.out", {"wizard"});
        ASSERT_GT(desk.pid(), 0);
        // A box before the wizard holds the start-up: the probe never gets to write its mark.
        ASSERT_TRUE(waitFor([&] { return pathExists(mark); }, 60s)) << deskOutput() << uiLog();
        EXPECT_EQ(testsupport::ReadBytes(mark), "wizard");
        ASSERT_EQ(::kill(desk.pid(), SIGTERM), 0);
        EXPECT_EQ(desk.exitStatus(30s), 0) << deskOutput() << uiLog();
    }
    const std::string log = uiLog();
    EXPECT_EQ(log.find("Update Failed"), std::string::npos) << log;
    EXPECT_TRUE(pathExists(data() + "/db/sys.sqlite"));
    EXPECT_FALSE(pathExists(data() + "/db/sys.sqlite.broken"));
    EXPECT_FALSE(pathExists(data() + "/session.broken"));
}

namespace {

bool haveDesktopFileValidate() {
    return testsupport::runCommand({"sh", "-c", "command -v desktop-file-validate >/dev/null"}) == 0;
}

// The lines of text that hold needle.
std::string linesWith(const std::string& text, const std::string& needle) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        if (line.find(needle) != std::string::npos) {
            out += line + "\n";
        }
        start = end + 1;
    }
    return out;
}

} // namespace

// A start with everything in order (a linked server that answers, the daemon syncing, no update
// server configured, no file manager extension, no tray offscreen) logs no error line, writes no
// debug output to standard error, and leaves a valid autostart entry naming the installed program.
TEST_F(DeskEndToEnd, AHealthyStartLogsNoErrorAndPlacesAValidAutostartEntry) {
    const auto server = linkedServer("KX-LITE-0042", "S-DESK-0001");
    ASSERT_FALSE(HasFailure());
    auto desk = startDesk();
    ASSERT_GT(desk->pid(), 0);
    ASSERT_TRUE(waitFor([&] { return pathExists(data() + "/ui.pid"); })) << deskOutput();
    // Healthy indeed: a file reaches the share.
    testsupport::WriteBytes(folder() + "/healthy.txt", "synced\n");
    const std::string share = m_dir.path() + "/server/shares/docs";
    ASSERT_TRUE(waitFor([&] { return sameBytes(folder() + "/healthy.txt", share + "/healthy.txt"); }))
        << uiLog();
    std::this_thread::sleep_for(3s); // the tray's first rounds (status, icons, upgrade check)
    ASSERT_EQ(::kill(desk->pid(), SIGTERM), 0);
    EXPECT_EQ(desk->exitStatus(60s), 0) << deskOutput();

    const std::string log = uiLog();
    EXPECT_EQ(linesWith(log, "[ERROR]"), "") << log;
    EXPECT_NE(log.find("no system tray on this desktop"), std::string::npos) << log;
    EXPECT_EQ(deskOutput().find("MarvLocale"), std::string::npos) << deskOutput();

    const std::string entry = home() + "/.Orvanta/orvanta-autostart.desktop";
    const std::string text = testsupport::ReadBytes(entry);
    EXPECT_NE(text.find("\nExec=" + tree() + "/bin/orvanta-desk\n"), std::string::npos) << text;
    if (haveDesktopFileValidate()) {
        EXPECT_EQ(testsupport::runCommand({"desktop-file-validate", entry}), 0) << text;
    }
    // "Start on system startup" is on by default: the desktop's autostart folder links it.
    const std::string link = home() + "/.config/autostart/orvanta-autostart.desktop";
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), entry);
}

// cmake --install of the tray program's folder places the menu entry, naming the program where
// it was installed.
TEST(DesktopMenuEntry, TheInstallPlacesAValidMenuEntryNamingTheInstalledProgram) {
    TempDir prefix;
    ASSERT_EQ(testsupport::runCommand({ORVANTA_CMAKE, "-DCMAKE_INSTALL_PREFIX=" + prefix.path(), "-P",
                                       ORVANTA_DESK_INSTALL_SCRIPT}),
              0);
    const std::string entry = prefix.path() + "/share/applications/orvanta.desktop";
    const std::string text = testsupport::ReadBytes(entry);
    EXPECT_NE(text.find("\nExec=" + prefix.path() + "/bin/orvanta-desk\n"), std::string::npos) << text;
    EXPECT_TRUE(pathExists(prefix.path() + "/bin/orvanta-desk"));
    if (!haveDesktopFileValidate()) {
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    }
    EXPECT_EQ(testsupport::runCommand({"desktop-file-validate", entry}), 0) << text;
}
