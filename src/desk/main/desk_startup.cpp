// The order of the steps is the contract (see the header); each one is a few lines here so that
// the order reads top to bottom in start().
#include "desk/main/desk_startup.h"

#include "clientdb/history_db.h"
#include "clientdb/system_db.h"
#include "core/logger.h"
#include "core/unique_fd.h"
#include "desk/app/language_settings.h"
#include "desk/app/shell_api.h"
#include "desk/app/system_settings.h"
#include "desk/main/broken_data_backup.h"
#include "desk/main/certificate_loader.h"
#include "desk/main/daemon_pid.h"
#include "desk/main/exit_deadline.h"
#include "desk/main/qt_message_route.h"
#include "desk/main/signal_handler.h"
#include "desk/main/single_instance.h"
#include "desk/main/ui_pid_file.h"
#include "desk/main/user_temp_folder.h"
#include "desk/widgets/app_quit.h"
#include "desk/widgets/image_catalog.h"
#include "desk/widgets/marv_locale.h"
#include "desk/widgets/prompts.h"
#include "desk/widgets/str_table.h"
#include "desk/widgets/warning_msg.h"
#include "wire/channel.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QIcon>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <list>

namespace {

constexpr const char* kTag = "ui_mgr_debug";
constexpr const char* kLevelFile = "syncfolder_c.debug";
constexpr int kLogRotation = 50;

QByteArray local(const QString& path) { return path.toLocal8Bit(); }

// One level, 0700. An existing folder of ours is made private too, whoever made it and with
// whatever umask (never through a link: a linked folder is left as it is). The errno of a
// failure, else 0.
int makeFolder(const QString& path) {
    const QByteArray name = local(path);
    if (::mkdir(name.constData(), 0700) == 0) {
        return 0;
    }
    if (errno != EEXIST) {
        return errno;
    }
    const UniqueFd fd(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) == 0) {
        return 0;
    }
    return ::fchmod(fd.get(), st.st_mode & 07700) == 0 ? 0 : errno;
}

} // namespace

DeskStartup::DeskStartup(Config config) : m_config(std::move(config)) {
    m_context.layout = m_config.layout;
    m_context.home = m_config.home;
    m_context.data = m_config.home + QStringLiteral("/.Orvanta/Orvanta-data");
    m_context.caBundle = m_context.data + QStringLiteral("/certs.pem");
}

DeskStartup::~DeskStartup() {
    if (m_promptsInstalled) {
        Prompts::install(m_previousPrompts);
    }
}

void DeskStartup::prepareFolders() {
    const QString& data = m_context.data;
    for (const QString& folder :
         {m_config.home + QStringLiteral("/.Orvanta"), data, data + QStringLiteral("/db"),
          data + QStringLiteral("/log"), data + QStringLiteral("/tmp")}) {
        if (const int err = makeFolder(folder); err != 0) {
            // The logger is not running yet: standard error is all there is.
            std::fprintf(stderr, "orvanta-desk: mkdir %s: %s\n", local(folder).constData(),
                         std::strerror(err));
        }
    }
}

// Copies the level file of the install's log template when the data folder has none; an
// existing one (edited by the user) is never replaced.
void DeskStartup::copyLevelFile() {
    const QString target = m_context.data + QStringLiteral("/log/") + QLatin1String(kLevelFile);
    const QString source = m_config.layout.logTemplate() + QLatin1Char('/') + QLatin1String(kLevelFile);
    struct stat st {};
    if (::lstat(local(target).constData(), &st) == 0) {
        return;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "orvanta-desk: no level file template %s\n", local(source).constData());
        return;
    }
    const QByteArray levels = in.read(64 * 1024);
    const int fd = ::open(local(target).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "orvanta-desk: cannot make %s: %s\n", local(target).constData(),
                     std::strerror(errno));
        return;
    }
    const bool ok = ::write(fd, levels.constData(), static_cast<size_t>(levels.size())) == levels.size();
    ::close(fd);
    if (!ok) {
        std::fprintf(stderr, "orvanta-desk: cannot write %s\n", local(target).constData());
    }
}

void DeskStartup::loadLanguage() {
    CLanguageSettings::initialize(m_context.data + QStringLiteral("/db/sys.sqlite"));
    const QString code = MarvLocale::languageForChoice(CLanguageSettings::getLanguage());
    if (!MarvLocale::installCatalogue(m_translator, code)) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] ui-main(%d): no translations for [%s]; English texts\n",
                code.toUtf8().constData());
    }
    // The file chooser and other boxes of the toolkit itself speak the same language.
    if (code != MarvLocale::getStrLanguageFallSafe() &&
        !MarvLocale::installToolkitCatalogue(m_toolkitTranslator, code)) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] ui-main(%d): the toolkit has no catalogue for [%s]; its own boxes show "
                "English\n",
                code.toUtf8().constData());
    }
    StrTable::InitStrTable();
}

int DeskStartup::start() {
    if (m_config.prompts != nullptr) {
        m_previousPrompts = Prompts::install(m_config.prompts);
        m_promptsInstalled = true;
    }
    // Fails (EPERM) when the program already leads a process group, as under a shell: fine.
    if (m_config.leadSession && ::setsid() < 0 && errno != EPERM) {
        std::fprintf(stderr, "orvanta-desk: setsid: %s\n", std::strerror(errno));
    }
    // Appended, not replaced: the toolkit's own plug-ins (its TLS back end among them) stay found.
    QStringList plugins = QCoreApplication::libraryPaths();
    plugins.append(m_config.home + QStringLiteral("/.Orvanta/Orvanta-app/lib/plugins"));
    QCoreApplication::setLibraryPaths(plugins);
    prepareFolders();
    copyLevelFile();
    QApplication::setWindowIcon(QIcon(m_config.layout.images() + QLatin1Char('/') +
                                      QLatin1String(windowIconSpec().file)));

    m_instance = std::make_unique<SingleInstance>(SingleInstance::guardFolder(m_context.data));
    if (m_instance->isRunning()) {
        if (!m_instance->sendMessage(QStringLiteral("orvanta"), m_config.messageTimeoutMs)) {
            std::fprintf(stderr, "orvanta-desk: the running instance did not take the message\n");
        }
        return 0;
    }

    if (m_config.fileLog) {
        const QString log = m_context.data + QStringLiteral("/log/");
        if (Logger::Initialize(Logger::FILE_LOGGER,
                               ustring((log + QStringLiteral("ui.log")).toLocal8Bit().toStdString()),
                               ustring((log + QLatin1String(kLevelFile)).toLocal8Bit().toStdString()),
                               kLogRotation) != 0) {
            std::fprintf(stderr, "orvanta-desk: cannot open %sui.log; logging to standard error\n",
                         local(log).constData());
        }
        QtMessageRoute::logOpened();
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] ui-main(%d): orvanta-desk starts, process %d\n",
            static_cast<int>(::getpid()));
    ::signal(SIGPIPE, SIG_IGN);
    // The autostart entry that "Start on system startup" links: made here when the installation
    // did not place it, so that the option has something to link.
    (void)SHAPIWriteStartUpEntry(m_config.layout.bin() + QStringLiteral("/orvanta-desk"),
                                 m_config.layout.images() + QLatin1Char('/') +
                                     QLatin1String(windowIconSpec().file)); // a failure is logged

    const QString temp = userTempFolderPath(m_context.data);
    QString reason;
    if (ensureUserTempFolder(temp, reason)) {
        m_context.userTempFolder = temp;
    }

    terminateOldDaemon(m_context.data + QStringLiteral("/config/daemon.pid"),
                       m_config.layout.daemonProgram(), m_config.oldDaemonWait);
    if (setPIDFile(m_context.data + QStringLiteral("/ui.pid"), ::getpid()) == 0) {
        m_ownsPidFile = true;
    }
    std::setlocale(LC_ALL, "");
    (void)CertificateLoader(m_context.caBundle).syncNow(); // a failure is logged; the old bundle stays
    Channel::SetVerifyCAPath(ustring(m_context.caBundle.toStdString()));
    InitOpenSSL();

    loadLanguage();
    QApplication::setFont(QFont(QStringLiteral("verdana"), 9));

    m_manager = m_config.makeManager(m_context);
    armQuitRoad();
    // The bridge's sockets exist before the handler that writes to them is installed.
    m_signalHandler = std::make_unique<SignalHandler>();
    setup_unix_signal_handlers();

    if (m_manager->clientUpdater() < 0) {
        if (const int status = afterFailedMigration(); status != kRunLoop) {
            return status;
        }
    }
    return startOrWizard();
}

// Every quit from here on (SIGTERM, the session's end, Exit) goes through AppQuit and is bounded
// by the deadline.
void DeskStartup::armQuitRoad() {
    ExitDeadline::Config deadline;
    deadline.daemonPidFile = m_context.data + QStringLiteral("/config/daemon.pid");
    deadline.daemonProgram = m_config.layout.daemonProgram();
    deadline.uiPidFile = m_context.data + QStringLiteral("/ui.pid");
    SingleInstance* instance = m_instance.get();
    deadline.guardFiles = [instance] {
        return instance != nullptr ? instance->heldFiles() : QStringList();
    };
    deadline.limit = m_config.quitLimit;
    m_deadline = std::make_unique<ExitDeadline>(std::move(deadline));
    AppQuit::reset();
    AppQuit::routeQuitEvents();
    ExitDeadline* armed = m_deadline.get();
    m_quitConnection = QObject::connect(&AppQuit::instance(), &AppQuit::quitRequested,
                                        &AppQuit::instance(), [armed] { armed->arm(); });
}

int DeskStartup::afterFailedMigration() {
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): ###### Update Failed. ######\n");
    const int choice = Prompts::current().choose(
        StrTable::LoadStr(StrTable::app_name), StrTable::LoadStr(StrTable::upgrade_failed),
        {StrTable::LoadStr(StrTable::btn_continue), StrTable::LoadStr(StrTable::tray_exit)},
        nullptr);
    if (choice != 0) {
        // Exit, Esc and the window's close all leave: going on would open the unmigrated database.
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] ui-main(%d): ###### User click exit btn, terminate orvanta process. ######\n");
        m_manager->postTerminate();
        return -1;
    }
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] ui-main(%d): ###### User click continue btn bkp system DB and session folder. "
            "######\n");
    if (bkp_broken_data(m_context.data) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): Failed to backup broken data.\n");
        m_manager->postTerminate();
        return -1;
    }
    return kRunLoop;
}

int DeskStartup::startOrWizard() {
    const QString db = m_context.data + QStringLiteral("/db/");
    if (SystemDB::initialize(ustring((db + QStringLiteral("sys.sqlite")).toStdString())) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): cannot open sys.sqlite\n");
    }
    if (HistoryDB::initialize(ustring((db + QStringLiteral("history.sqlite")).toStdString())) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): cannot open history.sqlite\n");
    }
    DeskManager* manager = m_manager.get();
    QObject::connect(m_instance.get(), &SingleInstance::messageReceived, m_instance.get(),
                     [manager](const QString& text) { manager->handleMessage(text); });

    std::list<ConnectionEntry> servers;
    if (SystemDB::getConnectionEntryList(servers) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): Failed to get all connection entry\n");
        showWarningMsg(StrTable::LoadStr(StrTable::app_name),
                       StrTable::LoadStr(StrTable::err_database), nullptr);
        m_manager->postTerminate();
        return -1;
    }
    if (!servers.empty()) {
        SystemSettings::initialize();
        if (SystemSettings::getGeneralOption().enable_startup) {
            // The option is on: its link stands (made again when an earlier start had no entry
            // to link, or the link went missing).
            SHAPILinkStartUp();
        }
        m_manager->startService(false);
        QApplication::setQuitOnLastWindowClosed(false);
    } else {
        SystemSettings::initializeWizardMode();
        m_manager->showFirstRunWizard();
    }
    return kRunLoop;
}

int DeskStartup::finish(int status) {
    QObject::disconnect(m_quitConnection);
    DeinitOpenSSL();
    m_signalHandler.reset();
    if (m_ownsPidFile) {
        removePIDFile(m_context.data + QStringLiteral("/ui.pid"));
        m_ownsPidFile = false;
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] ui-main(%d): orvanta-desk ends with status %d\n", status);
    if (m_deadline) {
        m_deadline->disarm(); // what is left frees memory only
    }
    return status;
}

int DeskStartup::run() {
    const int started = start();
    if (started == 0) {
        return 0;
    }
    if (started != kRunLoop) {
        return finish(started);
    }
    if (AppQuit::requested()) {
        // Asked for while the loop did not run yet (during the migration, say): the loop ends as
        // soon as it starts, and the manager's shutdown runs as after any quit.
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] ui-main(%d): a quit came during start-up\n");
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }
    return finish(QApplication::exec());
}
