// DeskStartup: the tray application from its first step to the running event loop, and the
// clean-up after it. main() makes one with the prompt service, the install layout and the home
// folder; tests make their own with a DeskManager of theirs and short limits.
//
// Steps of start(), in order (a step's failure is logged and start-up goes on unless it says):
//   session leader (setsid), the plug-in folder appended to the toolkit's search path;
//   <home>/.Orvanta, <data>, db, log, tmp (0700); the level file copied from the install's
//   log_template when missing; the window icon;
//   the one-instance guard: another instance running -> it gets "orvanta", start() returns 0
//     (before ui.log opens, so a second start never rotates the first one's log);
//   ui.log; SIGPIPE ignored; the autostart entry when missing;
//   <data>/tmp/marv-orvt-<uid> (refused unless our private folder);
//   the old daemon of daemon.pid stopped (only our own orvanta-syncd); ui.pid; the CA bundle;
//   the language, its catalogue and the string table; the font; the manager; the SIGTERM bridge;
//   the migration -> on failure the box continue/exit: continue moves the broken data aside
//     (a failed move ends start-up with -1), anything else ends it with -1;
//   sys.sqlite and history.sqlite opened; the guard's messages to the manager;
//   the linked servers: unreadable -> err_database, -1; some -> the autostart link when its
//     option is on, the services; none -> the wizard.
// finish() removes ui.pid and the bridge; it runs after the loop or after an abandoned start,
// never after a second start's return.
// Quitting: SIGTERM, the session's end and Exit all go through AppQuit, which closes whatever
// box is open; from that moment an ExitDeadline bounds the rest of the run (Config::quitLimit),
// and a quit asked for before the loop runs ends the loop as soon as it starts.
// GUI thread only; one per process.
#pragma once

#include "desk/main/desk_manager.h"
#include "desk/main/install_layout.h"

#include <QMetaObject>
#include <QString>
#include <QTranslator>

#include <chrono>
#include <climits>
#include <memory>

class ExitDeadline;
class Prompts;
class SignalHandler;
class SingleInstance;

class DeskStartup {
public:
    struct Config {
        InstallLayout layout;
        QString home;               // the user's home folder
        Prompts* prompts = nullptr; // installed for the whole run; null keeps the current one
        DeskManagerFactory makeManager;
        std::chrono::milliseconds oldDaemonWait{10000}; // for an old daemon after SIGTERM
        int messageTimeoutMs = 5000;                    // for a second start's message
        bool leadSession = true; // setsid(): the program's own session (not in tests)
        bool fileLog = true;     // log to <data>/log/ui.log (tests keep their own logger)
        // From a quit's request to the forced end (see ExitDeadline).
        std::chrono::milliseconds quitLimit{3500};
    };

    // start()'s result when the event loop is to run.
    static constexpr int kRunLoop = INT_MIN;

    explicit DeskStartup(Config config);
    ~DeskStartup();
    DeskStartup(const DeskStartup&) = delete;
    DeskStartup& operator=(const DeskStartup&) = delete;

    // The steps above: kRunLoop, 0 (another instance runs) or -1 (start-up abandoned; call
    // finish()).
    int start();
    // The clean-up; returns status.
    int finish(int status);
    // start(), the event loop when it is to run, finish(): the program's exit status.
    int run();

    const DeskContext& context() const { return m_context; }
    DeskManager* manager() const { return m_manager.get(); }
    SingleInstance* instance() const { return m_instance.get(); }

private:
    void prepareFolders();
    void copyLevelFile();
    void loadLanguage();
    void armQuitRoad();
    int afterFailedMigration();
    int startOrWizard();

    Config m_config;
    DeskContext m_context;
    // Bounds everything that runs from a quit's request to finish().
    std::unique_ptr<ExitDeadline> m_deadline;
    Prompts* m_previousPrompts = nullptr;
    bool m_promptsInstalled = false;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<DeskManager> m_manager;
    std::unique_ptr<SignalHandler> m_signalHandler;
    QTranslator m_translator;
    QTranslator m_toolkitTranslator; // the toolkit's own texts, in the same language
    bool m_ownsPidFile = false;
    QMetaObject::Connection m_quitConnection;
};

// The toolkit's TLS library needs no set-up of ours: OpenSSL 3 has no lock or memory callbacks.
inline void InitOpenSSL() {}
inline void DeinitOpenSSL() {}
