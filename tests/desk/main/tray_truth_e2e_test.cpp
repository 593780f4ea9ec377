// The tray tells the truth at every moment, end to end (offscreen): the client manager of
// ManagerFixture with the real orvanta-syncd it starts and kexhold-lite linked by seed_link. A
// sampler reads what the tray shows (mode, icon, status line) every 200 ms and compares it with
// the ground truth, the sync folder against the stand-in's share: "Up to date" must never show
// while they differ (beyond the few seconds a daemon needs to notice a change made while it
// runs). Each row brings a fault (a first sync of 3,000 files, a stopped daemon, a daemon that
// hangs at every start or dies while answering link, a pause and a killed daemon, a Pause and a
// Resume clicked on a stopped daemon, a removed folder, a folder replaced by a link, a folder
// that turns unwritable, a folder inside the share that cannot be written (also one with a
// 200-character name), a folder made again empty in one go, a synced folder that is a disk
// unmounted while the tray was closed or while it runs, a name that is not valid UTF-8, a full
// disk, a stopped server), checks that the right state shows within its bound, removes the cause
// and checks that syncing resumes.
// A row's failure message holds the sampler's first wrong sample.
#include "manager_fixture.h"

#include "core/working_folder.h"
#include "desk/app/daemon_manager.h"
#include "desk/app/monitor.h"
#include "desk/app/system_settings.h"
#include "desk/prefs/kx_list_widget.h"
#include "desk/prefs/list_setting_button.h"
#include "desk/prefs/session_setting_btn.h"
#include "desk/prefs/share_setting_page.h"
#include "desk/prefs/share_table.h"
#include "desk/prefs/stacked_setting_page.h"
#include "desk/widgets/marv_button.h"
#include "desk/shell/sys_tray.h"
#include "support/child_process.h"
#include "support/kexhold_lite.h"
#include "support/unwritable_folder.h"

#include <QAction>
#include <QCheckBox>
#include <QFontMetrics>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

constexpr const char* kSerial = "KX-TRUTH-0001";
constexpr const char* kSession = "S-TRUTH-0001";

// How long a daemon that runs may take to notice a change made in the folder and say so: the
// folder watch, one status poll and one notifier tick, on a loaded machine.
constexpr Ms kNoticeGrace = 5s;
// The same for a change made on the share: the stand-in's index, the daemon's next pull (a pull
// that waits for a change may first run out its wait) and then the same.
constexpr Ms kShareNoticeGrace = 10s;
// How long a state already reached may take to show again after a change of the test's making.
constexpr Ms kShowBound = 15s;
// The bounds the tray is held to.
constexpr Ms kHangBound = 15s;
// From a server's going away to the tray's showing it: the daemon's noticing (its pull fails)
// and one status poll, on a loaded machine; well below the loss limit of 30 s.
constexpr Ms kServerLostBound = 20s;
// From a click on a stopped daemon to the next daemon's running, on a loaded machine.
constexpr Ms kClickRestartBound = 30s;
// From a click on a stopped daemon to the menu's offering what follows it: the request's
// deadline (3 s) on a loaded machine.
constexpr Ms kChoiceBound = 8s;
constexpr Ms kFolderErrorBound = 10s;
constexpr Ms kDiskFullBound = 10s;
// How long the files may take to reach the other side once the cause is gone.
constexpr Ms kResumeBound = 60s;

enum class Row {
    kFirstSync,
    kDaemonStopped,
    kHangsAtEveryStart,
    kDiesDuringLink,
    kPauseThenKill,
    kClickWhileStopped,
    kHeldShare,
    kReplacedByLink,
    kChooseAnotherFolder,
    kChooseEmptyFolder,
    kUnwritableFolder,
    kUnwritableSubfolder,
    kLongNameUnwritable,
    kFolderMadeAgain,
    kDiskUnmountedWhileClosed,
    kDiskUnmountedWhileRunning,
    kBadName,
    kFullDisk,
    kServerRestart,
    kServerStartedAgain,
    kRelinkReFetched,
    kRelinkRemoved,
};

struct RowCase {
    const char* name;
    Row row;
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

std::string modeName(int mode) {
    switch (mode) {
    case SysTray::TrayModeNormal:
        return "normal";
    case SysTray::TrayModePause:
        return "pause";
    case SysTray::TrayModeDisable:
        return "disable";
    case SysTray::TrayModeWizard:
        return "wizard";
    default:
        return "error";
    }
}

// The mode as the menu shows it: Pause only in the normal mode, Resume only in the pause mode,
// the settings entry in the disabled mode, no status line in the wizard's.
int shownMode(SysTray* tray) {
    if (tray->entry(SysTray::EntryResume)->isVisible()) {
        return SysTray::TrayModePause;
    }
    if (tray->entry(SysTray::EntryPause)->isVisible()) {
        return SysTray::TrayModeNormal;
    }
    if (tray->entry(SysTray::EntryPreference)->isVisible()) {
        return SysTray::TrayModeDisable;
    }
    if (!tray->entry(SysTray::EntryStatus)->isVisible()) {
        return SysTray::TrayModeWizard;
    }
    return SysTray::TrayModeErr;
}

// The regular files below root by path relative to it, with their sizes; the client's working
// folder at the root is left out.
std::map<std::string, uintmax_t> filesBelow(const std::string& root) {
    std::map<std::string, uintmax_t> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code fec;
        if (it.depth() == 0 && it->path().filename() == kWorkingFolderName) {
            it.disable_recursion_pending();
        } else if (it->is_regular_file(fec)) {
            files[fs::relative(it->path(), root, fec).string()] = it->file_size(fec);
        }
    }
    return files;
}

// How the two trees differ, in short ("" when they hold the same files of the same sizes).
std::string treeDifference(const std::string& folder, const std::string& share) {
    const auto local = filesBelow(folder);
    const auto remote = filesBelow(share);
    size_t only_local = 0;
    size_t only_remote = 0;
    size_t sizes = 0;
    std::string example;
    for (const auto& [path, size] : local) {
        const auto other = remote.find(path);
        if (other == remote.end()) {
            ++only_local;
            example = example.empty() ? "only in the folder: " + path : example;
        } else if (other->second != size) {
            ++sizes;
            example = example.empty() ? "sizes differ: " + path : example;
        }
    }
    for (const auto& [path, size] : remote) {
        if (local.find(path) == local.end()) {
            ++only_remote;
            example = example.empty() ? "only on the share: " + path : example;
        }
    }
    if (only_local + only_remote + sizes == 0) {
        return "";
    }
    return std::to_string(only_local) + " only in the folder, " + std::to_string(only_remote) +
           " only on the share, " + std::to_string(sizes) + " of other sizes (" + example + ")";
}

bool processStopped(int pid) {
    const std::string stat = testsupport::ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

} // namespace

// What the tray showed at one moment, and the truth then.
struct TraySample {
    Ms at{0}; // since the row began
    int mode = -1;
    int icon = -1;
    QString line;
    std::string difference; // "" while the folder and the share hold the same files
    // The menu's Pause and Resume entries as a person finds them: shown, and usable (the entry
    // and the menu enabled).
    bool pause_shown = false;
    bool pause_usable = false;
    bool resume_shown = false;
    bool resume_usable = false;
};

std::ostream& operator<<(std::ostream& out, const TraySample& s) {
    return out << "at " << s.at.count() << " ms: mode " << modeName(s.mode) << ", icon " << s.icon
               << ", \"" << s.line.toStdString() << "\", Pause " << (s.pause_shown ? "shown" : "hidden")
               << (s.pause_usable ? " usable" : "") << ", Resume "
               << (s.resume_shown ? "shown" : "hidden") << (s.resume_usable ? " usable" : "")
               << "; folder and share "
               << (s.difference.empty() ? "the same" : "differ: " + s.difference);
}

class TrayTruth : public ManagerFixture, public ::testing::WithParamInterface<RowCase> {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // The install's orvanta-syncd is a script that runs a copy of the real daemon, so that a
        // row can change how each daemon starts.
        fs::remove(tree() + "/bin/orvanta-syncd");
        fs::copy_file(ORVANTA_SYNCD_PATH, real());
        useDaemon("exec \"$(dirname \"$0\")/orvanta-syncd.real\" \"$@\"\n");
        // seed_link makes the settings database itself and refuses an existing one.
        SystemDB::destroy();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            fs::remove(data() + "/db/sys.sqlite" + suffix);
        }
        ::setenv("ORVANTA_KEXHOLD_BIN", ORVANTA_KEXHOLD_PROGRAM, 0);
        fs::create_directories(folder());
        m_start = Clock::now();
    }

    void TearDown() override {
        if (m_sampler != nullptr) {
            m_sampler->stop();
        }
        if (HasFailure()) {
            std::cout << "What the tray showed (at each change):\n";
            for (const TraySample& s : m_changes) {
                std::cout << "  " << s << "\n";
            }
        }
        // A stopped daemon answers the stop again, so the shutdown needs no kill.
        if (const int pid = daemonPid(); pid > 0 && processStopped(pid)) {
            ::kill(pid, SIGCONT);
        }
        m_unwritable.reset();
        m_mgr.reset();
        delete m_sampler;
        m_sampler = nullptr;
        if (m_mounted) {
            EXPECT_EQ(testsupport::runCommand({"umount", "-l", folder()}), 0);
        }
        m_server.reset();
        ManagerFixture::TearDown();
    }

    std::string srv() const { return m_dir.file("srv"); }
    // The share's folder: home/Docs, or the one the row chose for it instead.
    std::string folder() const { return m_folder.empty() ? home() + "/Docs" : m_folder; }
    std::string share() const { return srv() + "/shares/docs"; }
    std::string real() const { return tree() + "/bin/orvanta-syncd.real"; }

    // tree/bin/orvanta-syncd as a shell script with this body.
    void useDaemon(const std::string& body) {
        const std::string path = tree() + "/bin/orvanta-syncd";
        fs::remove(path);
        testsupport::WriteBytes(path, "#!/bin/sh\n" + body);
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }

    void startServer(int port = 0, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"--account", "alice:secret", "--share",   "1:docs",
                                      "--grant",   "1:alice:read-write", "--session",
                                      std::string(kSession) + ":alice", "--serial", kSerial,
                                      // A pull that finds nothing waits for the next change, so
                                      // a change on the share reaches the daemon at once.
                                      "--pull-wait", m_pull_wait};
        if (port != 0) {
            args.insert(args.end(), {"--port", std::to_string(port)});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), m_server_extra.begin(), m_server_extra.end());
        m_server = std::make_unique<testsupport::KexholdLite>(srv(), std::move(args));
    }

    void link() {
        startServer();
        ASSERT_EQ(testsupport::runCommand({ORVANTA_SEED_LINK, "--home", home(), "--port",
                                           std::to_string(m_server->port()), "--serial", kSerial,
                                           "--session", kSession, "--user", "alice", "--view-id",
                                           "1", "--share", "docs", "--folder", folder()}),
                  0);
        ASSERT_EQ(SystemDB::initialize(data() + "/db/sys.sqlite"), 0);
        ConnectionInfo info;
        ASSERT_EQ(SystemDB::getConnectionInfoByKXID(kSerial, info), 0);
        m_conn = info.conn_id;
    }

    // The share indexed again after the test changed its folder on disk; the daemon learns of
    // it by its pull, so the truth gives it longer to notice.
    void reindex() {
        m_grace = kShareNoticeGrace;
        EXPECT_EQ(testsupport::runCommand({ORVANTA_CTL_PATH, "--port",
                                           std::to_string(m_server->port()), "--command", "240",
                                           "action=reindex", std::string("session=") + kSession,
                                           "view_id=1"}),
                  0);
    }

    // The client manager with the real daemon, and the sampler from now on. A difference there
    // already is no change the daemon must first notice: it gets no grace.
    ClientManager& startDesk(int give_up_failures = 5) {
        ClientManager::Config c = config();
        c.daemon.start_wait = 30s;
        c.daemon.report_wait = 15s;
        c.daemon.stop_wait = 30s;
        // A short back-off: the rows wait for restarts, not for the back-off's length.
        c.daemon.restart_first = 500ms;
        c.daemon.restart_most = 2s;
        c.daemon.give_up_failures = give_up_failures;
        ClientManager& m = makeManager(std::move(c));
        // A screen wide enough for the texts the rows compare: the tooltip shows each whole.
        m.tray()->setScreenWidth(3840);
        m_sampler = new QTimer();
        m_sampler->setInterval(200);
        QObject::connect(m_sampler, &QTimer::timeout, [this] { sample(); });
        m_differ_since = Clock::now() - 2 * kShareNoticeGrace;
        sample();
        m_sampler->start();
        m.startService(false);
        return m;
    }

    void sample() {
        if (!m_mgr || m_mgr->tray() == nullptr) {
            return;
        }
        SysTray* tray = m_mgr->tray();
        TraySample s;
        const auto now = Clock::now();
        s.at = std::chrono::duration_cast<Ms>(now - m_start);
        s.mode = shownMode(tray);
        s.icon = tray->iconType();
        s.line = tray->trayStatusStatement(); // whole, also where the menu elides it
        const bool menu_usable = tray->trayMenu()->isEnabled();
        QAction* pause = tray->entry(SysTray::EntryPause);
        QAction* resume = tray->entry(SysTray::EntryResume);
        s.pause_shown = pause->isVisible();
        s.pause_usable = s.pause_shown && pause->isEnabled() && menu_usable;
        s.resume_shown = resume->isVisible();
        s.resume_usable = s.resume_shown && resume->isEnabled() && menu_usable;
        s.difference = treeDifference(folder(), share());
        if (s.difference.empty()) {
            m_differ_since.reset();
        } else if (!m_differ_since) {
            m_differ_since = now;
        }
        if (showsUpToDate(s) && m_differ_since && now - *m_differ_since >= m_grace &&
            !m_wrong) {
            m_wrong = s;
        }
        if (m_changes.empty() || m_changes.back().mode != s.mode ||
            m_changes.back().icon != s.icon || m_changes.back().line != s.line ||
            m_changes.back().pause_usable != s.pause_usable ||
            m_changes.back().pause_shown != s.pause_shown ||
            m_changes.back().resume_usable != s.resume_usable ||
            m_changes.back().resume_shown != s.resume_shown ||
            m_changes.back().difference.empty() != s.difference.empty()) {
            m_changes.push_back(s);
        }
        m_last = s;
        ++m_samples;
        // The most files the status line counted ("Processing N file(s)...").
        const QStringList around = StrTable::LoadStr(StrTable::tray_syncing_file_cnt).split("%1");
        if (around.size() == 2 && s.line.startsWith(around[0]) && s.line.endsWith(around[1])) {
            const long long files =
                s.line.mid(around[0].size(), s.line.size() - around[0].size() - around[1].size())
                    .toLongLong();
            m_most_counted = std::max(m_most_counted, files);
        }
    }

    static bool showsUpToDate(const TraySample& s) {
        return s.icon == SysTray::ICON_UPTODATE || s.icon == SysTray::ICON_NEW_SHARE ||
               s.line == StrTable::LoadStr(StrTable::tray_uptodate);
    }
    static bool showsConnecting(const TraySample& s) {
        return s.icon == SysTray::ICON_WIZARD &&
               s.line == StrTable::LoadStr(StrTable::msg_linking);
    }
    static bool showsPaused(const TraySample& s) {
        return s.mode == SysTray::TrayModePause && s.icon == SysTray::ICON_PAUSE &&
               s.line == StrTable::LoadStr(StrTable::tray_status_paused);
    }
    // The share's error: the abnormal icon, the line naming the folder and the reason as the
    // control centre does (its detail is that text followed by the steps to another folder).
    bool showsShareError(const TraySample& s, int description) {
        const QString named = StrTable::LoadStr(description).arg(QString::fromStdString(folder()));
        if (s.icon != SysTray::ICON_ABNORMAL || s.line != named) {
            return false;
        }
        KXManager::KXStatus status = KXManager::KX_STAUTS_MAX;
        bool all_error = false;
        if (m_kx->getKXStatusByConnId(m_conn, status, all_error) != 0) {
            return false;
        }
        return m_kx->KXStatusToDetailString(status, m_conn).startsWith(named);
    }
    // Paused with "Out of space", as the tray shows a full local disk.
    static bool showsOutOfSpace(const TraySample& s) {
        return s.mode == SysTray::TrayModePause && s.icon == SysTray::ICON_PAUSE &&
               s.line == StrTable::LoadStr(StrTable::tray_status_paused) + ": " +
                             StrTable::LoadStr(StrTable::err_full_short);
    }
    // Given up: no longer connecting, and the status line says where the daemon's log is.
    bool showsGivenUp(const TraySample& s) const {
        return !showsConnecting(s) && !showsUpToDate(s) &&
               (s.line.contains(QString::fromStdString(data() + "/log")) ||
                s.line.contains(QStringLiteral("daemon.log")));
    }

    // Waits up to limit for the latest sample to satisfy cond; the last sample on failure.
    ::testing::AssertionResult shows(const char* what,
                                     const std::function<bool(const TraySample&)>& cond,
                                     Ms limit) {
        const auto from = Clock::now();
        const size_t before = m_samples;
        // A sample taken after the call, so a state shown before the change does not count.
        if (waitFor([&] { return m_samples > before + 1 && cond(m_last); }, limit)) {
            return ::testing::AssertionSuccess()
                   << what << " after "
                   << std::chrono::duration_cast<Ms>(Clock::now() - from).count() << " ms";
        }
        return ::testing::AssertionFailure()
               << what << " not shown within " << limit.count() << " ms; last " << m_last;
    }

    // Every change seen since the first one at or after change `from` that satisfied cond
    // satisfies it too (the sampler records each change, so this holds for every sample).
    ::testing::AssertionResult keptSince(size_t from, const char* what,
                                         const std::function<bool(const TraySample&)>& cond) {
        auto it = std::find_if(m_changes.begin() + static_cast<std::ptrdiff_t>(from),
                               m_changes.end(), cond);
        if (it == m_changes.end()) {
            return ::testing::AssertionFailure() << what << " never shown";
        }
        for (; it != m_changes.end(); ++it) {
            if (!cond(*it)) {
                return ::testing::AssertionFailure() << what << " no longer shown " << *it;
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Waits up to limit for a sample that finds the same files in the folder and the share.
    ::testing::AssertionResult inSync(Ms limit) {
        const size_t before = m_samples;
        if (waitFor([&] { return m_samples > before && m_last.difference.empty(); }, limit)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "folder and share still differ after " << limit.count()
               << " ms: " << m_last.difference << "\n"
               << tail(testsupport::ReadBytes(data() + "/log/daemon.log"));
    }

    // The first sample that showed "Up to date" against the truth, if any.
    ::testing::AssertionResult neverUpToDateAgainstTheTruth() const {
        if (!m_wrong) {
            return ::testing::AssertionSuccess() << m_samples << " samples";
        }
        return ::testing::AssertionFailure() << "\"Up to date\" shown while the folder and the "
                                                "share differed; first wrong sample "
                                             << *m_wrong;
    }

    int daemonPid() const {
        return std::atoi(testsupport::ReadBytes(data() + "/config/daemon.pid").c_str());
    }
    // Waits for a daemon other than old that has been linked (its port reported).
    ::testing::AssertionResult newDaemon(int old, Ms limit) {
        int pid = 0;
        if (waitFor([&] {
                pid = daemonPid();
                return pid > 0 && pid != old && ::kill(pid, 0) == 0;
            }, limit)) {
            return ::testing::AssertionSuccess() << "daemon " << pid;
        }
        return ::testing::AssertionFailure() << "no new daemon after " << old << " within "
                                             << limit.count() << " ms\n"
                                             << tail(logText());
    }

    void trigger(SysTray::Entry which) { m_mgr->tray()->entry(which)->trigger(); }

    void autoConnectFindsTheServer() {
        DaemonManager* dm = m_mgr->daemonManager();
        const uint64_t conn = m_conn;
        QMetaObject::invokeMethod(dm, [dm, conn] { dm->handleAutoConnResult(conn, AC_NOCHANGE); },
                                  Qt::QueuedConnection);
    }

    static std::string tail(const std::string& text) {
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }

    void runRow(Row row);

    std::unique_ptr<testsupport::KexholdLite> m_server;
    std::string m_pull_wait = "5";           // the stand-in's --pull-wait
    std::vector<std::string> m_server_extra; // options of every stand-in the row starts
    std::unique_ptr<UnwritableFolder> m_unwritable;
    uint64_t m_conn = 0;
    bool m_mounted = false;
    std::string m_folder; // set by a row that chooses another folder for the share
    QTimer* m_sampler = nullptr;
    Clock::time_point m_start;
    std::optional<Clock::time_point> m_differ_since;
    Ms m_grace = kNoticeGrace;
    std::optional<TraySample> m_wrong;
    TraySample m_last;
    std::vector<TraySample> m_changes; // the samples that showed something new
    size_t m_samples = 0;
    long long m_most_counted = 0;
};

void TrayTruth::runRow(Row row) {
    const std::string meanwhile = folder() + "/meanwhile.txt";
    const std::string meanwhile_bytes = "written while the share could not sync\n";
    const auto meanwhileOnShare = [&] {
        return testsupport::ReadBytes(share() + "/meanwhile.txt") == meanwhile_bytes;
    };
    const auto upToDate = [](const TraySample& s) { return showsUpToDate(s); };

    if (row == Row::kFirstSync) {
        // 3,000 small files in 30 folders on the share before the client starts.
        for (int d = 0; d < 30; ++d) {
            for (int f = 0; f < 100; ++f) {
                testsupport::WriteShareFile(srv(), "docs",
                                            "set-" + std::to_string(d) + "/file-" +
                                                std::to_string(f) + ".txt",
                                            "small file " + std::to_string(d * 100 + f) + "\n");
            }
        }
    }
    if (row == Row::kFullDisk) {
        // A small tmpfs as the sync folder (mounted before the link, which only records it).
        if (testsupport::runCommand({"mount", "-t", "tmpfs", "-o", "size=1m,mode=0755", "tmpfs",
                                     folder()}) != 0) {
            GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root or "
                            "CAP_SYS_ADMIN); the full-disk row cannot run";
        }
        m_mounted = true;
    }
    if (row == Row::kHangsAtEveryStart) {
        // Every daemon stops itself (SIGSTOP) a few seconds after its start, whether it has
        // reported its port by then or not.
        useDaemon("( sleep 3; kill -STOP $$ ) >/dev/null 2>&1 &\n"
                  "exec \"$(dirname \"$0\")/orvanta-syncd.real\" \"$@\"\n");
    }
    if (row == Row::kDiesDuringLink) {
        // The first daemon is killed by its crash point as it begins to answer link; the ones
        // started after it run normally.
        useDaemon("mark=\"$(dirname \"$0\")/died-during-link\"\n"
                  "if [ ! -e \"$mark\" ]; then : > \"$mark\"; ORVANTA_CRASH_AT=link:1; "
                  "export ORVANTA_CRASH_AT; fi\n"
                  "exec \"$(dirname \"$0\")/orvanta-syncd.real\" \"$@\"\n");
    }
    if (row == Row::kServerStartedAgain) {
        // Pulls answered at once: between two of them no request rests at the server, so a stop
        // just after one ends only resting connections. The trace tells when one was answered.
        m_pull_wait = "0";
        m_server_extra = {"--trace", m_dir.file("trace")};
    }
    if (row == Row::kDiskUnmountedWhileRunning) {
        // The share does not change for as long as the stand-in lets a pull wait: no pull
        // brings the daemon to the folder meanwhile, only its watch of the folder can.
        m_pull_wait = "30";
    }
    if (row == Row::kDiskUnmountedWhileClosed || row == Row::kDiskUnmountedWhileRunning) {
        // The folder a disk of its own (a bind mount of another folder), an older copy of its
        // file underneath (mounted before the link, which only records it).
        testsupport::WriteBytes(folder() + "/a.txt", "the older copy underneath\n");
        fs::create_directories(m_dir.file("disk"));
        testsupport::WriteBytes(m_dir.file("disk") + "/a.txt", "the disk's copy\n");
        if (testsupport::runCommand({"mount", "--bind", m_dir.file("disk"), folder()}) != 0) {
            GTEST_SKIP() << "mounting is not permitted here (needs root or CAP_SYS_ADMIN); the "
                            "unmounted-disk row cannot run";
        }
        m_mounted = true;
    }
    ASSERT_NO_FATAL_FAILURE(link());
    if (row == Row::kRelinkReFetched || row == Row::kRelinkRemoved) {
        // The choice of the general settings' "Choose a default action when re-linking
        // occurs:", stored as the options page stores it.
        GeneralOptions options;
        ASSERT_EQ(SystemDB::getGeneralOptions(options), 0);
        options.sync_mode = row == Row::kRelinkRemoved ? 1 : 0;
        ASSERT_EQ(SystemSettings::setGeneralOption(options), 0);
    }
    if (row == Row::kDiesDuringLink) {
        // A change the daemon must carry once it runs: until then nothing is up to date.
        testsupport::WriteBytes(meanwhile, meanwhile_bytes);
    }
    startDesk(row == Row::kHangsAtEveryStart ? 3 : 5);

    switch (row) {
    case Row::kFirstSync: {
        EXPECT_TRUE(inSync(150s));
        // A text that says files counts files: never the 30 folders too.
        EXPECT_LE(m_most_counted, 3000);
        EXPECT_GT(m_most_counted, 0) << "no count shown during the first sync";
        EXPECT_TRUE(shows("up to date after the first sync", upToDate, kShowBound));
        break;
    }
    case Row::kHangsAtEveryStart: {
        int pid = 0;
        ASSERT_TRUE(waitFor([&] {
            pid = daemonPid();
            return pid > 0 && processStopped(pid);
        }, 60s)) << tail(logText());
        // A change no hung daemon carries: from now on nothing is up to date.
        testsupport::WriteBytes(meanwhile, meanwhile_bytes);
        EXPECT_TRUE(shows("connecting", [](const TraySample& s) { return showsConnecting(s); },
                          kHangBound));
        // Three hangs: given up, and the status line says where to look.
        EXPECT_TRUE(shows("the give-up text", [this](const TraySample& s) {
            return showsGivenUp(s);
        }, 120s)) << tail(logText());
        break;
    }
    case Row::kDiesDuringLink: {
        ASSERT_TRUE(waitFor([&] { return meanwhileOnShare(); }, kResumeBound))
            << "no daemon carried the change after the one that died during link\n"
            << tail(logText());
        EXPECT_TRUE(inSync(kResumeBound));
        EXPECT_TRUE(shows("up to date", upToDate, kShowBound));
        break;
    }
    default: {
        // The rows of a fault in a running client: first a file synced and shown so.
        testsupport::WriteBytes(folder() + "/base.txt", "synced before the fault\n");
        ASSERT_TRUE(inSync(kResumeBound));
        ASSERT_TRUE(shows("up to date at first", upToDate, 60s)) << tail(logText());
        break;
    }
    }

    switch (row) {
    case Row::kDaemonStopped: {
        const int pid = daemonPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        EXPECT_TRUE(shows("connecting while the daemon hangs",
                          [](const TraySample& s) { return showsConnecting(s); }, kHangBound));
        // A change made while it hangs: not up to date until it is on the share.
        testsupport::WriteBytes(meanwhile, meanwhile_bytes);
        ::kill(pid, SIGCONT); // gone already when the hang was ended by a restart
        ASSERT_TRUE(waitFor(meanwhileOnShare, kResumeBound)) << tail(logText());
        break;
    }
    case Row::kPauseThenKill: {
        trigger(SysTray::EntryPause);
        EXPECT_TRUE(shows("paused", [](const TraySample& s) { return showsPaused(s); },
                          kShowBound));
        const int pid = daemonPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        testsupport::WriteBytes(meanwhile, meanwhile_bytes);
        ASSERT_TRUE(newDaemon(pid, 60s));
        // The user's pause outlives the restart: paused again, and nothing is sent.
        EXPECT_TRUE(shows("paused after the restart",
                          [](const TraySample& s) { return showsPaused(s); }, kShowBound));
        EXPECT_FALSE(waitFor(meanwhileOnShare, 5s)) << "the restarted daemon synced while paused";
        EXPECT_TRUE(showsPaused(m_last)) << m_last;
        trigger(SysTray::EntryResume);
        ASSERT_TRUE(waitFor(meanwhileOnShare, kResumeBound)) << tail(logText());
        break;
    }
    case Row::kClickWhileStopped: {
        // A click on a daemon that has just stopped answering: neither the judging of the hang
        // nor the restart waits for the click's request, and the click takes effect through
        // the restart. The menu is usable again once the request's deadline has passed and
        // offers what follows the person's choice from then on, while the icon reads
        // connecting.
        const auto connecting = [](const TraySample& s) { return showsConnecting(s); };
        const auto offersResume = [](const TraySample& s) {
            return s.resume_usable && !s.pause_shown;
        };
        const auto offersPause = [](const TraySample& s) {
            return s.pause_usable && !s.resume_shown;
        };
        EXPECT_TRUE(offersPause(m_last)) << m_last;
        const int pid = daemonPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        trigger(SysTray::EntryPause);
        testsupport::WriteBytes(meanwhile, meanwhile_bytes);
        const size_t paused_at = m_changes.size();
        EXPECT_TRUE(shows("Resume offered after Pause on the stopped daemon", offersResume,
                          kChoiceBound));
        EXPECT_TRUE(shows("connecting after Pause on the stopped daemon", connecting, kHangBound));
        ASSERT_TRUE(newDaemon(pid, kClickRestartBound));
        EXPECT_TRUE(shows("paused after the restart",
                          [](const TraySample& s) { return showsPaused(s); }, kShowBound));
        EXPECT_FALSE(waitFor(meanwhileOnShare, 5s)) << "the restarted daemon synced while paused";
        EXPECT_TRUE(keptSince(paused_at, "Resume offered", offersResume));
        // The same for Resume.
        const int paused_pid = daemonPid();
        ASSERT_EQ(::kill(paused_pid, SIGSTOP), 0);
        trigger(SysTray::EntryResume);
        const size_t resumed_at = m_changes.size();
        EXPECT_TRUE(shows("Pause offered after Resume on the stopped daemon", offersPause,
                          kChoiceBound));
        EXPECT_TRUE(shows("connecting after Resume on the stopped daemon", connecting,
                          kHangBound));
        ASSERT_TRUE(newDaemon(paused_pid, kClickRestartBound));
        ASSERT_TRUE(waitFor(meanwhileOnShare, kResumeBound)) << tail(logText());
        EXPECT_TRUE(keptSince(resumed_at, "Pause offered", offersPause));
        break;
    }
    case Row::kHeldShare: {
        // The folder goes as an unmounted disk goes: its files are not deleted one by one (a
        // deletion of the user's would rightly reach the share).
        const std::string away = home() + "/Docs.away";
        fs::rename(folder(), away);
        const auto missing = [this](const TraySample& s) {
            return showsShareError(s, StrTable::status_desc_folder_missing);
        };
        EXPECT_TRUE(shows("the missing folder", missing, kFolderErrorBound));
        trigger(SysTray::EntryPause);
        EXPECT_TRUE(shows("paused or the error",
                          [&](const TraySample& s) { return showsPaused(s) || missing(s); },
                          kShowBound));
        trigger(SysTray::EntryResume);
        EXPECT_TRUE(shows("the missing folder after Resume", missing, kFolderErrorBound));
        // The server goes away and comes back on its port; the auto-connect check finds it.
        const int port = m_server->port();
        m_server.reset();
        startServer(port);
        autoConnectFindsTheServer();
        EXPECT_TRUE(shows("the missing folder after the server came back", missing,
                          kFolderErrorBound));
        EXPECT_FALSE(fs::exists(folder())) << "a missing sync folder is never made again";
        fs::rename(away, folder());
        testsupport::WriteBytes(meanwhile, meanwhile_bytes);
        ASSERT_TRUE(waitFor(meanwhileOnShare, kResumeBound)) << tail(logText());
        EXPECT_EQ(testsupport::ReadBytes(share() + "/base.txt"), "synced before the fault\n")
            << "the share's file was lost";
        break;
    }
    case Row::kReplacedByLink: {
        // The folder moved aside and a link to it put in its place: the line and the tooltip
        // name the folder and say that a link stands there, as the control centre does.
        const std::string away = home() + "/Docs.away";
        fs::rename(folder(), away);
        fs::create_directory_symlink(away, folder());
        const auto replaced = [this](const TraySample& s) {
            return showsShareError(s, StrTable::status_desc_folder_replaced);
        };
        EXPECT_TRUE(shows("the folder replaced by a link", replaced, kFolderErrorBound))
            << tail(logText());
        const QString named = StrTable::LoadStr(StrTable::status_desc_folder_replaced)
                                  .arg(QString::fromStdString(folder()));
        EXPECT_EQ(m_mgr->tray()->toolTip(),
                  StrTable::LoadStr(StrTable::app_name) + QStringLiteral("\n") + named);
        fs::remove(folder());
        fs::rename(away, folder());
        testsupport::WriteBytes(meanwhile, meanwhile_bytes);
        ASSERT_TRUE(waitFor(meanwhileOnShare, kResumeBound)) << tail(logText());
        break;
    }
    case Row::kChooseAnotherFolder:
    case Row::kChooseEmptyFolder: {
        // The folder moved away, and the texts' way to another one followed in the control
        // centre: untick the share and Apply, choose the folder, tick the share and Apply. The
        // folder chosen is where the old one now is, or a new empty one, which gets the share's
        // content.
        const bool empty = row == Row::kChooseEmptyFolder;
        const std::string chosen = home() + (empty ? "/Fresh/Docs" : "/Moved/Docs");
        fs::create_directories(home() + "/Moved");
        fs::rename(folder(), empty ? home() + "/Moved/Docs" : chosen);
        if (empty) {
            fs::create_directories(chosen);
            testsupport::WriteShareFile(srv(), "docs", "waiting.txt", "on the share already\n");
            reindex();
        }
        EXPECT_TRUE(shows("the missing folder", [this](const TraySample& s) {
            return showsShareError(s, StrTable::status_desc_folder_missing);
        }, kFolderErrorBound));
        const QString steps = StrTable::LoadStr(StrTable::status_desc_choose_folder_steps);
        KXManager::KXStatus status = KXManager::KX_STAUTS_MAX;
        bool all_error = false;
        ASSERT_EQ(m_kx->getKXStatusByConnId(m_conn, status, all_error), 0);
        EXPECT_TRUE(m_kx->KXStatusToDetailString(status, m_conn).endsWith(steps));
        EXPECT_TRUE(statCode2String(1, -6, 0, 0).endsWith(steps));
        m_mgr->showPreferenceFromManage();
        ControlCenterDialog* centre = m_mgr->controlCenter();
        centre->serverList()->setCurrentRow(0);
        centre->tabStrip()->setCurrentRow(ControlCenterDialog::PFR_SHARE);
        ShareSettingPage* page = centre->pages()->sharePage();
        ShareTable* table = page->shareTable();
        // The server's listing of its shares goes through the fixture's scripted monitors,
        // which do not answer: the table is loaded from the settings as its answer would.
        centre->slotLoadShareTable();
        centre->unblockShareLoadUI();
        ASSERT_TRUE(waitFor([&] {
            return table->rowCount() == 1 && !centre->isProcessingBlockerShown() &&
                   !centre->isShareLoadBlockerShown();
        }, 30s)) << "the share table did not load: " << table->rowCount() << " rows, blockers "
                 << centre->isProcessingBlockerShown() << centre->isShareLoadBlockerShown()
                 << ", page shown " << page->isVisible() << "\n" << tail(logText());
        EXPECT_FALSE(table->rowButtons(0)->folderButton()->isEnabled())
            << "another folder is chosen only for a share not ticked";
        table->rowCheckBox(0)->click();
        page->applyButton()->click();
        ASSERT_TRUE(waitFor([&] {
            return !centre->isProcessingBlockerShown() && table->rowCount() == 1 &&
                   !table->isRowChecked(0) && table->rowButtons(0)->folderButton()->isEnabled();
        }, 30s)) << "the folder button stays grey after the share was unticked and applied";
        m_prompts.folders = {QString::fromStdString(chosen)};
        table->rowButtons(0)->folderButton()->click();
        table->rowCheckBox(0)->click();
        ASSERT_TRUE(table->isRowChecked(0));
        m_grace = kShareNoticeGrace;
        m_folder = chosen;
        page->applyButton()->click();
        ASSERT_TRUE(waitFor([&] { return !centre->isProcessingBlockerShown(); }, 30s));
        testsupport::WriteBytes(chosen + "/meanwhile.txt", meanwhile_bytes);
        ASSERT_TRUE(waitFor(meanwhileOnShare, kResumeBound)) << tail(logText());
        if (empty) {
            EXPECT_TRUE(waitFor([&] { return fs::exists(chosen + "/waiting.txt"); }, kResumeBound))
                << "the share's content did not come into the folder chosen\n"
                << tail(testsupport::ReadBytes(data() + "/log/daemon.log"));
        }
        centre->hide();
        break;
    }
    case Row::kUnwritableFolder: {
        m_unwritable = std::make_unique<UnwritableFolder>(folder());
        testsupport::WriteShareFile(srv(), "docs", "arrived.txt", "a file for a locked folder\n");
        reindex();
        EXPECT_TRUE(shows("the unwritable folder", [this](const TraySample& s) {
            return showsShareError(s, StrTable::status_desc_folder_read_only);
        }, kFolderErrorBound)) << tail(testsupport::ReadBytes(data() + "/log/daemon.log"));
        m_unwritable->undo();
        ASSERT_TRUE(waitFor([&] { return fs::exists(folder() + "/arrived.txt"); }, kResumeBound))
            << tail(logText());
        break;
    }
    case Row::kUnwritableSubfolder: {
        // A folder inside the share that cannot be written, and a file for it on the share: the
        // tray's line and the control centre's detail name that folder, where it lies here.
        fs::create_directories(folder() + "/ro");
        testsupport::WriteBytes(folder() + "/ro/kept.txt", "there before the folder was locked\n");
        ASSERT_TRUE(inSync(kResumeBound));
        m_unwritable = std::make_unique<UnwritableFolder>(folder() + "/ro");
        testsupport::WriteShareFile(srv(), "docs", "ro/new.txt", "a file for a locked folder\n");
        reindex();
        const QString named = StrTable::LoadStr(StrTable::status_desc_folder_not_writable)
                                  .arg(QString::fromStdString(folder() + "/ro"));
        EXPECT_TRUE(shows("the folder on the tray's line",
                          [&](const TraySample& s) { return s.line == named; }, 60s))
            << tail(testsupport::ReadBytes(data() + "/log/daemon.log"));
        EXPECT_TRUE(shows("only the folder left: abnormal, still named", [&](const TraySample& s) {
            return s.icon == SysTray::ICON_ABNORMAL && s.line == named;
        }, 60s));
        KXManager::KXStatus status = KXManager::KX_STAUTS_MAX;
        bool all_error = false;
        ASSERT_EQ(m_kx->getKXStatusByConnId(m_conn, status, all_error), 0);
        EXPECT_EQ(m_kx->KXStatusToDetailString(status, m_conn), named);
        m_unwritable->undo();
        ASSERT_TRUE(waitFor([&] { return fs::exists(folder() + "/ro/new.txt"); }, kResumeBound))
            << tail(logText());
        break;
    }
    case Row::kLongNameUnwritable: {
        // A folder inside the share with a 200-character name that cannot be written: the line
        // keeps both ends of the name and what is wrong at every screen width.
        std::string name = "Begin-";
        while (name.size() < 196) {
            name += static_cast<char>('a' + name.size() % 26);
        }
        name += "-End";
        fs::create_directories(folder() + "/" + name);
        testsupport::WriteBytes(folder() + "/" + name + "/kept.txt", "there before\n");
        ASSERT_TRUE(inSync(kResumeBound));
        m_unwritable = std::make_unique<UnwritableFolder>(folder() + "/" + name);
        testsupport::WriteShareFile(srv(), "docs", name + "/new.txt", "for a locked folder\n");
        reindex();
        const QString named = StrTable::LoadStr(StrTable::status_desc_folder_not_writable)
                                  .arg(QString::fromStdString(folder() + "/" + name));
        EXPECT_TRUE(shows("the long name on the tray's line",
                          [&](const TraySample& s) { return s.line == named; }, 60s))
            << tail(testsupport::ReadBytes(data() + "/log/daemon.log"));
        SysTray* tray = m_mgr->tray();
        const QString written = QStringLiteral("-End cannot be written.");
        for (int screen : {1600, 1024, 800}) {
            SCOPED_TRACE(screen);
            tray->setScreenWidth(screen);
            tray->setTrayStatusStatement(tray->trayStatusStatement());
            const QString shown = tray->entry(SysTray::EntryStatus)->text();
            EXPECT_TRUE(shown.startsWith(QStringLiteral("The folder "))) << shown.toStdString();
            EXPECT_TRUE(shown.contains(QStringLiteral("/Begin-"))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(written)) << shown.toStdString();
            EXPECT_LE(QFontMetrics(tray->trayMenu()->font()).horizontalAdvance(shown),
                      tray->statusLineRoom());
        }
        m_unwritable->undo();
        ASSERT_TRUE(waitFor([&] { return fs::exists(folder() + "/" + name + "/new.txt"); },
                            kResumeBound))
            << tail(logText());
        break;
    }
    case Row::kFolderMadeAgain: {
        // The folder removed and made again, empty, in one go while the tray runs
        // (`rm -rf ~/docs && mkdir ~/docs`): when the tray hears of the loss the folder stands
        // again. It is offered to the daemon, which alone knows it was never a disk, and which
        // gives it the share's content; nothing is removed from the share on the way. The
        // share's history first holds removals at paths it holds items at now (a file removed
        // and written again, a file that became a folder, a folder that became a file), made in
        // this folder: all of them come back too, and the tray never reads "Up to date" before.
        const auto onShare = [&](const std::string& rel, const std::string& bytes) {
            return testsupport::ReadBytes(share() + "/" + rel) == bytes;
        };
        testsupport::WriteBytes(folder() + "/again.txt", "first words\n");
        testsupport::WriteBytes(folder() + "/kk", "kk as a file\n");
        testsupport::WriteBytes(folder() + "/ff/f.txt", "in the folder ff\n");
        ASSERT_TRUE(waitFor([&] { return onShare("again.txt", "first words\n") &&
                                         onShare("kk", "kk as a file\n") &&
                                         onShare("ff/f.txt", "in the folder ff\n"); },
                            kResumeBound))
            << tail(logText());
        for (const char* gone : {"again.txt", "kk", "ff"}) {
            fs::remove_all(folder() + "/" + gone);
        }
        ASSERT_TRUE(waitFor([&] { return !fs::exists(share() + "/again.txt") &&
                                         !fs::exists(share() + "/kk") &&
                                         !fs::exists(share() + "/ff"); },
                            kResumeBound))
            << tail(logText());
        const std::map<std::string, std::string> written = {
            {"again.txt", "written again\n"}, {"kk/in.txt", "in kk, now a folder\n"},
            {"ff", "ff, now a file\n"}, {"base.txt", "synced before the fault\n"}};
        for (const auto& [rel, bytes] : written) {
            testsupport::WriteBytes(folder() + "/" + rel, bytes);
        }
        ASSERT_TRUE(waitFor([&] {
            return std::all_of(written.begin(), written.end(),
                               [&](const auto& item) { return onShare(item.first, item.second); });
        }, kResumeBound))
            << tail(logText());
        fs::remove_all(folder());
        fs::create_directory(folder());
        const auto refilled = [&] {
            return testsupport::ReadBytes(folder() + "/base.txt") == "synced before the fault\n";
        };
        // Offered at once, not at a refused share's pace (30 s).
        EXPECT_TRUE(waitFor(refilled, kShowBound))
            << "the share's file did not come back; last " << m_last << "\n"
            << tail(logText());
        EXPECT_TRUE(waitFor([&] {
            return std::all_of(written.begin(), written.end(), [&](const auto& item) {
                return testsupport::ReadBytes(folder() + "/" + item.first) == item.second;
            });
        }, kResumeBound)) << "an item whose path holds a removal did not come back\n"
                          << tail(logText());
        for (const auto& [rel, bytes] : written) {
            EXPECT_TRUE(onShare(rel, bytes)) << rel << " changed on the share";
        }
        const QString empty = StrTable::LoadStr(StrTable::status_desc_folder_empty)
                                  .arg(QString::fromStdString(folder()));
        EXPECT_TRUE(std::none_of(m_changes.begin(), m_changes.end(), [&](const TraySample& s) {
            return s.line == empty;
        })) << "held as an empty folder by the tray's own look";
        testsupport::WriteBytes(meanwhile, meanwhile_bytes);
        ASSERT_TRUE(waitFor(meanwhileOnShare, kResumeBound)) << tail(logText());
        break;
    }
    case Row::kDiskUnmountedWhileClosed: {
        // The synced folder is a disk of its own (a bind mount here), and the home disk's folder
        // underneath still holds an older copy of its file, as when the files were moved onto a
        // new disk mounted at the same path. Exit; the disk unmounted; the tray started again:
        // the share is held, named for its disk, and never reads as working on the folder
        // underneath. A removal and a new file there, and a new file of another client's, change
        // nothing for a few of the tray's polls: the share keeps its files, nothing is fetched
        // onto the home disk and nothing of it is sent. Mounted back, everything is as it was,
        // with the other client's file.
        const std::string shown_before = testsupport::ReadBytes(folder() + "/a.txt");
        ASSERT_EQ(shown_before, "the disk's copy\n");
        m_sampler->stop();
        delete m_sampler;
        m_sampler = nullptr;
        m_mgr.reset(); // Exit: the daemon is stopped with it
        ASSERT_EQ(testsupport::runCommand({"umount", folder()}), 0);
        m_mounted = false;
        ASSERT_EQ(testsupport::ReadBytes(folder() + "/a.txt"), "the older copy underneath\n");
        fs::remove(folder() + "/a.txt");
        testsupport::WriteBytes(folder() + "/underneath.txt", "written on the home disk\n");
        testsupport::WriteShareFile(srv(), "docs", "other.txt", "another client's file\n");
        reindex();
        const auto shareBefore = filesBelow(share());
        const auto underneath = filesBelow(folder());
        const size_t restarted = m_changes.size();
        startDesk();
        const QString named = StrTable::LoadStr(StrTable::status_desc_folder_medium_missing)
                                  .arg(QString::fromStdString(folder()));
        const auto held = [&](const TraySample& s) {
            return s.icon == SysTray::ICON_ABNORMAL && s.line == named;
        };
        ASSERT_TRUE(shows("held for its disk", held, kFolderErrorBound)) << tail(logText());
        const size_t from = m_changes.size() - 1;
        // A few of the tray's polls (one a second) and its offers: the daemon holds the folder
        // at once, whatever the tray sends.
        (void)waitFor([] { return false; }, 4s);
        EXPECT_TRUE(keptSince(from, "held for its disk", held)) << tail(logText());
        // Never read as working on the folder underneath since the start.
        const QString working =
            StrTable::LoadStr(StrTable::tray_syncing_file_cnt).split("%1").front();
        EXPECT_TRUE(std::none_of(m_changes.begin() + static_cast<std::ptrdiff_t>(restarted),
                                 m_changes.end(),
                                 [&](const TraySample& s) {
                                     return s.icon == SysTray::ICON_SYNCING ||
                                            s.line == StrTable::LoadStr(StrTable::msg_progress) ||
                                            s.line.startsWith(working);
                                 }))
            << "read as working on the folder underneath";
        EXPECT_EQ(filesBelow(share()), shareBefore) << "the share changed";
        EXPECT_EQ(filesBelow(folder()), underneath) << "fetched onto the home disk";
        KXManager::KXStatus status = KXManager::KX_STAUTS_MAX;
        bool all_error = false;
        ASSERT_EQ(m_kx->getKXStatusByConnId(m_conn, status, all_error), 0);
        EXPECT_TRUE(m_kx->KXStatusToDetailString(status, m_conn).startsWith(named));
        EXPECT_EQ(m_mgr->tray()->toolTip(),
                  StrTable::LoadStr(StrTable::app_name) + QStringLiteral("\n") + named);
        // The disk back.
        ASSERT_EQ(testsupport::runCommand({"mount", "--bind", m_dir.file("disk"), folder()}), 0);
        m_mounted = true;
        EXPECT_TRUE(waitFor([&] { return fs::exists(folder() + "/other.txt"); }, kResumeBound))
            << "the other client's file did not come onto the disk\n"
            << tail(logText());
        EXPECT_EQ(testsupport::ReadBytes(folder() + "/a.txt"), "the disk's copy\n");
        EXPECT_EQ(testsupport::ReadBytes(share() + "/a.txt"), "the disk's copy\n");
        EXPECT_FALSE(fs::exists(share() + "/underneath.txt")) << "the home disk's file was sent";
        for (const auto& [path, size] : filesBelow(folder())) {
            EXPECT_EQ(path.find("Conflict"), std::string::npos) << path;
        }
        break;
    }
    case Row::kDiskUnmountedWhileRunning: {
        // The synced folder is a disk of its own (a bind mount here, whose unmount no watch
        // reports), unmounted while everything runs, the home disk's folder underneath holding
        // an older copy of its file: within seconds the share is held, named for its disk, and
        // never reads "Up to date" on the folder underneath. Another client's new file is not
        // fetched onto the home disk and nothing of it is sent. Mounted back, everything is as it
        // was, with the other client's file.
        ASSERT_EQ(testsupport::ReadBytes(folder() + "/a.txt"), "the disk's copy\n");
        const auto shareBefore = filesBelow(share());
        // What the daemon does after the start's sync is over: from now on nothing but its
        // watch of the folder brings it there.
        (void)waitFor([] { return false; }, 8s);
        ASSERT_EQ(testsupport::runCommand({"umount", folder()}), 0);
        m_mounted = false;
        ASSERT_EQ(testsupport::ReadBytes(folder() + "/a.txt"), "the older copy underneath\n");
        const auto underneath = filesBelow(folder());
        const QString named = StrTable::LoadStr(StrTable::status_desc_folder_medium_missing)
                                  .arg(QString::fromStdString(folder()));
        const auto held = [&](const TraySample& s) {
            return s.icon == SysTray::ICON_ABNORMAL && s.line == named;
        };
        ASSERT_TRUE(shows("held for its disk", held, kFolderErrorBound)) << tail(logText());
        EXPECT_NE(testsupport::ReadBytes(data() + "/log/daemon.log").find("is unmounted"),
                  std::string::npos);
        const size_t from = m_changes.size() - 1;
        testsupport::WriteShareFile(srv(), "docs", "other.txt", "another client's file\n");
        reindex();
        // A few of the tray's polls (one a second) and its offers, and the daemon's pulls.
        (void)waitFor([] { return false; }, 6s);
        EXPECT_TRUE(keptSince(from, "held for its disk", held)) << tail(logText());
        EXPECT_EQ(filesBelow(folder()), underneath) << "fetched onto the home disk";
        auto shareNow = filesBelow(share());
        shareNow.erase("other.txt");
        EXPECT_EQ(shareNow, shareBefore) << "the share changed";
        // The disk back.
        ASSERT_EQ(testsupport::runCommand({"mount", "--bind", m_dir.file("disk"), folder()}), 0);
        m_mounted = true;
        EXPECT_TRUE(waitFor([&] { return fs::exists(folder() + "/other.txt"); }, kResumeBound))
            << "the other client's file did not come onto the disk\n"
            << tail(logText());
        EXPECT_EQ(testsupport::ReadBytes(folder() + "/a.txt"), "the disk's copy\n");
        EXPECT_EQ(testsupport::ReadBytes(share() + "/a.txt"), "the disk's copy\n");
        EXPECT_TRUE(fs::exists(share() + "/base.txt")) << "the share's file was removed";
        for (const auto& [path, size] : filesBelow(folder())) {
            EXPECT_EQ(path.find("Conflict"), std::string::npos) << path;
        }
        // The session added again is up to date after a pull that found nothing new, which
        // the stand-in may hold back for its whole wait.
        EXPECT_TRUE(shows("up to date with the disk back", upToDate, 45s)) << tail(logText());
        break;
    }
    case Row::kRelinkReFetched:
    case Row::kRelinkRemoved: {
        // A synced file removed while the tray application (and so its daemon) was closed: the
        // next start does what the chosen text says ("Locally deleted files will be re-fetched
        // from your NAS" / "... removed from your NAS").
        const std::string gone = "/removed-while-closed.txt";
        testsupport::WriteBytes(folder() + gone, "synced, then removed while closed\n");
        ASSERT_TRUE(waitFor([&] { return fs::exists(share() + gone); }, kResumeBound))
            << tail(logText());
        ASSERT_TRUE(inSync(kResumeBound));
        m_sampler->stop();
        delete m_sampler;
        m_sampler = nullptr;
        m_mgr.reset(); // Exit: the daemon is stopped with it
        fs::remove(folder() + gone);
        startDesk();
        if (row == Row::kRelinkReFetched) {
            EXPECT_TRUE(waitFor([&] { return fs::exists(folder() + gone); }, kResumeBound))
                << "not fetched back\n" << tail(logText());
            EXPECT_TRUE(fs::exists(share() + gone)) << "removed from the share";
        } else {
            EXPECT_TRUE(waitFor([&] { return !fs::exists(share() + gone); }, kResumeBound))
                << "not removed from the share\n" << tail(logText());
            EXPECT_FALSE(fs::exists(folder() + gone)) << "fetched back";
        }
        break;
    }
    case Row::kBadName: {
        // A name that is not valid UTF-8: the line, the tooltip and the control centre give
        // the daemon's reason, the name escaped as the daemon escapes it; renamed, the notice
        // goes and the file syncs.
        const std::string bad = folder() + "/bad\xff\xfename.txt";
        testsupport::WriteBytes(bad, "x");
        const QString named =
            QString::fromStdString(folder()) +
            QStringLiteral("/bad\\xff\\xfename.txt cannot be synced: the name is not valid "
                           "UTF-8; rename it to have it synced.");
        EXPECT_TRUE(shows("the daemon's reason on the line", [&](const TraySample& s) {
            return s.icon == SysTray::ICON_ABNORMAL && s.line == named;
        }, kFolderErrorBound)) << tail(testsupport::ReadBytes(data() + "/log/daemon.log"));
        EXPECT_EQ(m_mgr->tray()->toolTip(),
                  StrTable::LoadStr(StrTable::app_name) + QStringLiteral("\n") + named);
        KXManager::KXStatus status = KXManager::KX_STAUTS_MAX;
        bool all_error = false;
        ASSERT_EQ(m_kx->getKXStatusByConnId(m_conn, status, all_error), 0);
        EXPECT_EQ(m_kx->KXStatusToDetailString(status, m_conn), named);
        fs::rename(bad, folder() + "/renamed.txt");
        ASSERT_TRUE(waitFor([&] { return fs::exists(share() + "/renamed.txt"); }, kResumeBound))
            << tail(logText());
        EXPECT_TRUE(shows("the notice gone", [&](const TraySample& s) { return s.line != named; },
                          kShowBound));
        break;
    }
    case Row::kFullDisk: {
        // More than the folder holds.
        testsupport::WriteShareFile(srv(), "docs", "large.bin", std::string(3 << 20, 'x'));
        reindex();
        EXPECT_TRUE(shows("out of space", [](const TraySample& s) { return showsOutOfSpace(s); },
                          kDiskFullBound))
            << tail(testsupport::ReadBytes(data() + "/log/daemon.log"));
        EXPECT_EQ(testsupport::runCommand({"mount", "-o", "remount,size=16m", folder()}), 0);
        trigger(SysTray::EntryResume);
        ASSERT_TRUE(waitFor([&] { return fs::exists(folder() + "/large.bin") &&
                                         fs::file_size(folder() + "/large.bin") == (3u << 20); },
                            kResumeBound))
            << tail(logText());
        break;
    }
    case Row::kServerRestart: {
        const int port = m_server->port();
        m_server.reset();
        // Nothing changes on either side: only the lost server can keep "Up to date" away.
        EXPECT_TRUE(shows("connecting or unreachable once the server is gone",
                          [](const TraySample& s) {
                              return showsConnecting(s) ||
                                     (s.icon == SysTray::ICON_DISCONN &&
                                      s.line == StrTable::LoadStr(StrTable::tray_unreachable));
                          },
                          kServerLostBound));
        testsupport::WriteBytes(meanwhile, meanwhile_bytes);
        EXPECT_TRUE(shows("the server unreachable", [](const TraySample& s) {
            return s.icon == SysTray::ICON_DISCONN &&
                   s.line == StrTable::LoadStr(StrTable::tray_unreachable);
        }, 60s));
        startServer(port);
        autoConnectFindsTheServer();
        ASSERT_TRUE(waitFor(meanwhileOnShare, kResumeBound)) << tail(logText());
        break;
    }
    case Row::kServerStartedAgain: {
        // The stand-in stopped and started again at once on its port, now holding each reply
        // back up to 150 ms, as one does to add --jitter. The connections the daemon keeps
        // were the old process's and ended with it: a request sent on one of them would fail
        // and read as a lost server, though the server answers.
        const auto pulls = [this] {
            const std::string trace = testsupport::ReadBytes(m_dir.file("trace"));
            size_t n = 0;
            for (size_t at = trace.find("pull_event "); at != std::string::npos;
                 at = trace.find("pull_event ", at + 1)) {
                ++n;
            }
            return n;
        };
        // Stopped right after a pull was answered: the next comes 5 s later.
        const size_t before = pulls();
        ASSERT_TRUE(waitFor([&] { return pulls() > before; }, 20s)) << tail(logText());
        const size_t from = m_changes.size();
        const int port = m_server->port();
        m_server.reset();
        startServer(port, {"--jitter", "7:150"});
        testsupport::WriteBytes(meanwhile, meanwhile_bytes);
        ASSERT_TRUE(waitFor(meanwhileOnShare, kResumeBound)) << tail(logText());
        // Pulls come every 5 s when nothing is new: time for several, and for the status polls.
        (void)waitFor([] { return false; }, 12s);
        EXPECT_TRUE(keptSince(from, "never connecting after the server came back",
                              [](const TraySample& s) { return !showsConnecting(s); }))
            << tail(logText());
        break;
    }
    default:
        break;
    }

    if (row != Row::kFirstSync && row != Row::kHangsAtEveryStart &&
        row != Row::kDiesDuringLink) {
        // The cause is gone: everything synced and shown so.
        EXPECT_TRUE(inSync(kResumeBound));
        EXPECT_TRUE(shows("up to date once the cause is gone", upToDate, kShowBound));
    }
}

TEST_P(TrayTruth, UpToDateOnlyWhenTheFolderAndTheShareAgree) {
    const auto began = Clock::now();
    runRow(GetParam().row);
    if (!IsSkipped()) {
        EXPECT_TRUE(neverUpToDateAgainstTheTruth());
    }
    RecordProperty("seconds",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                        Clock::now() - began)
                                        .count()));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TrayTruth,
    ::testing::Values(RowCase{"first_sync", Row::kFirstSync},
                      RowCase{"daemon_stopped", Row::kDaemonStopped},
                      RowCase{"hangs_at_every_start", Row::kHangsAtEveryStart},
                      RowCase{"dies_during_link", Row::kDiesDuringLink},
                      RowCase{"pause_then_kill", Row::kPauseThenKill},
                      RowCase{"click_while_stopped", Row::kClickWhileStopped},
                      RowCase{"held_share", Row::kHeldShare},
                      RowCase{"replaced_by_link", Row::kReplacedByLink},
                      RowCase{"choose_another_folder", Row::kChooseAnotherFolder},
                      RowCase{"choose_empty_folder", Row::kChooseEmptyFolder},
                      RowCase{"unwritable_folder", Row::kUnwritableFolder},
                      RowCase{"unwritable_subfolder", Row::kUnwritableSubfolder},
                      RowCase{"long_name_unwritable", Row::kLongNameUnwritable},
                      RowCase{"folder_made_again", Row::kFolderMadeAgain},
                      RowCase{"disk_unmounted_while_closed", Row::kDiskUnmountedWhileClosed},
                      RowCase{"disk_unmounted_while_running", Row::kDiskUnmountedWhileRunning},
                      RowCase{"bad_name", Row::kBadName}, RowCase{"full_disk", Row::kFullDisk},
                      RowCase{"server_restart", Row::kServerRestart},
                      RowCase{"server_started_again", Row::kServerStartedAgain},
                      RowCase{"relink_refetched", Row::kRelinkReFetched},
                      RowCase{"relink_removed", Row::kRelinkRemoved}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });
