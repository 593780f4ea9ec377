/*
 * Sends refresh commands to the file manager's extension, manages the autostart entry, opens
 * folders and answers small questions about the host. The refresh functions build a command object
 * and pass it through sendLogged to send_refresh_request, which finds the socket path and leaves
 * the exchange to IconNotifier. Autostart takes two steps in order: SHAPIWriteStartUpEntry makes
 * the entry file below the home folder, then SHAPILinkStartUp links it into autostartFolder() and
 * gives up while the entry is missing. The one state kept between calls is the atomic flag that
 * limits the missing-extension message to once.
 */
#include "desk/app/shell_api.h"

#include "core/file_op.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "desk/app/program_launcher.h"
#include "loopback/icon_notifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kTag = "ui_mgr_debug";
// In order of preference: nautilus, then whatever the desktop chose through xdg-open.
constexpr const char* kFolderOpeners[] = {"nautilus", "xdg-open"};

// Whether the missing extension was logged once (at information level) already.
std::atomic<bool> g_no_extension_told{false};

// Sorts the outcomes of send_refresh_request: 0 is silent, kNoExtension is a normal state of the
// desktop, and any other value is an error. The refresh functions return nothing, so the log is
// where a failure shows.
void sendLogged(const PObject& request) {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] ShAPI(%d): write command = '%s'\n",
            request.toString().c_str());
    const int rc = send_refresh_request(request);
    if (rc == IconNotifier::kNoExtension) {
        // Many desktops have no extension: not an error, and said once, not at every refresh.
        if (!g_no_extension_told.exchange(true)) {
            // exchange returns the old value, so of several threads arriving together exactly one
            // sees false and writes this line.
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] ShAPI(%d): no file manager extension is running: its icons are not "
                    "refreshed\n");
        }
    } else if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] ShAPI(%d): send request to file manager extension failed!\n");
    }
}

// The result is a temporary at the call sites: its constData() is valid until the end of the
// logging statement and must not be kept beyond it.
QByteArray logText(const QString& text) {
    return QByteArray::fromStdString(EscapeForLog(ustring(text.toStdString())));
}

} // namespace

int getDomainSockPath(ustring& path) {
    // The daemon's code composes the same path, so both reach the same extension.
    return IconNotifier::SocketPath(path);
}

int send_refresh_request(const PObject& request, std::chrono::milliseconds limit) {
    ustring path;
    // Without a path nothing is sent, and the -1 makes sendLogged write its own error line after
    // this one.
    if (getDomainSockPath(path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ShAPI(%d): get domain sock path failed\n");
        return -1;
    }
    // Passed on unchanged, so that sendLogged can still tell kNoExtension from a real failure.
    return IconNotifier::Send(request, limit, kTag);
}

void SHAPIRefreshIconOverlay() {
    PObject request;
    request["command"] = "refresh_file_browser";
    sendLogged(request);
}

void SHAPIRefreshSingleFolderIconOverlay(QString strFolderPath) {
    PObject request;
    request["command"] = "refresh_path_single";
    request["refresh_path"] = ustring(strFolderPath.toStdString());
    request["sync_status"] = "uptodate";
    sendLogged(request);
}

void SHAPIRefreshFolderIconOverlay(QString) {}
void SHAPIChangeFolderIcon(QString) {}
void SHAPILinkMyFavor(QString) {}
void SHAPIUnlinkMyFavor(QString) {}

// Read from the environment at each call. With XDG_CONFIG_HOME=/home/u/cfg the result is
// /home/u/cfg/autostart; a relative value such as cfg is ignored. Linking and unlinking both start
// here, so a variable changed between the two makes them look in different folders.
QString autostartFolder() {
    // The XDG rule: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
    const QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    if (!config.isEmpty() && QDir::isAbsolutePath(config)) {
        return config + QStringLiteral("/autostart");
    }
    return QDir::toNativeSeparators(QDir::homePath()) + QStringLiteral("/.config/autostart");
}

void SHAPILinkStartUp() {
    const QString home = QDir::toNativeSeparators(QDir::homePath());
    const QString autostart = autostartFolder();
    const QString entry = home + "/.Orvanta/" + kAutostartEntryName;
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] ShAPI(%d): get home path '%s'\n",
            logText(home).constData());
    // exists() follows links, so an entry that is itself a dangling link counts as missing too.
    // Stopping here avoids an autostart link that leads nowhere.
    if (!QFileInfo::exists(entry)) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ShAPI(%d): desktop file '%s' not existed\n",
                logText(entry).constData());
        return;
    }
    if (!QFileInfo::exists(autostart)) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] ShAPI(%d): autostart folder '%s' not existed, will create it\n",
                logText(autostart).constData());
        // mkpath also makes missing parents, since the configuration folder itself may not exist
        // yet.
        if (!QDir().mkpath(autostart)) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ShAPI(%d): create folder autostart folder failed\n");
            return;
        }
    }
    // An entry already there (our link, or the user's own file) stays as it is.
    const QByteArray link = QFile::encodeName(autostart + "/" + kAutostartEntryName);
    // symlink does not replace an existing name but fails with EEXIST, so a second call changes
    // nothing and logs no error.
    if (::symlink(QFile::encodeName(entry).constData(), link.constData()) != 0 &&
        errno != EEXIST) {
        // Saved first, because building the log arguments may change errno before strerror reads
        // it.
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ShAPI(%d): link '%s' failed: %s\n",
                logText(QFile::decodeName(link)).constData(), std::strerror(err));
    }
}

void SHAPIUnlinkStartUp() {
    const QString link = autostartFolder() + "/" + kAutostartEntryName;
    // unlink removes the name and does not follow a link, so the entry file in .Orvanta stays and
    // can be linked again later.
    if (::unlink(QFile::encodeName(link).constData()) != 0 && errno != ENOENT) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ShAPI(%d): remove '%s' failed: %s\n",
                logText(link).constData(), std::strerror(err));
    }
}

namespace {

// One Exec argument: bare when it needs no quoting, else in double quotes with the quote, the
// backquote, the dollar and the backslash escaped by a backslash; then the percent sign doubled
// and every backslash doubled again, as every string value of an entry escapes it.
QString execArgument(const QString& argument) {
    static const QString kPlain = QStringLiteral(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-,:@");
    // An empty argument starts as not plain and so becomes a pair of double quotes; written bare
    // it would vanish from the command line.
    bool plain = !argument.isEmpty();
    for (const QChar c : argument) {
        plain = plain && kPlain.contains(c);
    }
    QString quoted = argument;
    if (!plain) {
        quoted.clear();
        for (const QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\')) {
                quoted += QLatin1Char('\\');
            }
            quoted += c;
        }
        quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // This pass runs over the quoted text and doubles the backslashes just added as well: a dollar
    // sign ends as two backslashes and the dollar, and one backslash in the argument ends as four.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // A single percent sign would start a field code in an Exec line. The path /opt/50% is not
    // plain, so it comes out as "/opt/50%%" with its quotes.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

// A string value: line breaks and backslashes escaped.
QString entryValue(const QString& text) {
    QString out = text;
    // Backslashes must go first: done after the line breaks, this would double the backslash of
    // each new \n or \r. An unescaped line break in the value would start a new line of the entry.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    out.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return out;
}

} // namespace

QString desktopEntryText(const QString& program, const QString& icon) {
    // The two-argument arg() fills both places in one pass. With two chained calls, a program path
    // containing %2 would have the icon inserted into it.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Orvanta\n"
                          "Comment=Keeps local folders in sync with shared folders on a Kexhold server\n"
                          "Exec=%1\n"
                          "Icon=%2\n"
                          "Terminal=false\n"
                          "Categories=Network;FileTransfer;\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(program), entryValue(icon));
}

int SHAPIWriteStartUpEntry(const QString& program, const QString& icon) {
    const QString entry = QDir::toNativeSeparators(QDir::homePath()) + "/.Orvanta/" + kAutostartEntryName;
    const QByteArray path = QFile::encodeName(entry);
    struct stat st {};
    // lstat looks at the name itself, so even a dangling link counts as present and is kept. Any
    // failure of lstat, not just a missing file, goes on to open, which then reports the reason.
    if (::lstat(path.constData(), &st) == 0) {
        return 0; // the installation's, the user's or ours from an earlier start
    }
    const QByteArray text = desktopEntryText(program, icon).toUtf8();
    // O_EXCL makes the call fail if something took the name after the lstat, so nothing is
    // overwritten. The .Orvanta folder must exist already, as it is not created here.
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ShAPI(%d): cannot make '%s': %s\n",
                logText(entry).constData(), std::strerror(err));
        return -1;
    }
    // A short write counts as a failure, because part of an entry is of no use.
    const bool written = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    // Kept apart from the write test so that the descriptor is closed even after a failed write.
    // close can also report a write error that was held back until then.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ShAPI(%d): cannot write '%s'\n", logText(entry).constData());
        ::unlink(path.constData()); // a cut entry would start nothing, and never be written again
        return -1;
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] ShAPI(%d): wrote the autostart entry '%s' for '%s'\n",
            logText(entry).constData(), logText(program).constData());
    return 0;
}

// The result runs opposite to the other int functions here: 1 is success and 0 is failure.
int SHAPIGetComputerName(QString& computerName) {
    // The buffer is filled with zeros and gethostname is given one byte less than its size, so the
    // name stays terminated even if the call cuts it without adding a NUL.
    std::vector<char> name(HOST_NAME_MAX + 1, '\0');
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ShAPI(%d): gethostname failed: %s\n",
                std::strerror(err));
        return 0;
    }
    computerName = QString::fromUtf8(name.data());
    return 1;
}

// Folds every non-zero result of FSGetRealPath into -1.
int SHAPIGetRealPath(ustring& path) {
    return FSGetRealPath(path) == 0 ? 0 : -1;
}

QString folderOpener() {
    // Searched again at each call, so an opener installed while the application runs is found
    // without a restart.
    for (const char* name : kFolderOpeners) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty()) {
            return found;
        }
    }
    return QString();
}

// Goes through the file name encoding and back, so the list is built from the same bytes that
// SHAPIOpenFolder passes on.
QStringList openFolderArguments(const QString& opener, const QString& folder) {
    QStringList out;
    for (const std::string& a : EnvArguments(QFile::encodeName(opener).toStdString(),
                                             {QFile::encodeName(folder).toStdString()})) {
        out << QFile::decodeName(QByteArray::fromStdString(a));
    }
    return out;
}

// True means that the opener was started, not that a window appeared. Whether the folder exists is
// not checked here.
bool SHAPIOpenFolder(const QString& folder) {
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] ShAPI(%d): not opening '%s' in the file manager: not an absolute path\n",
                logText(folder).constData());
        return false;
    }
    const QString opener = folderOpener();
    if (opener.isEmpty()) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] ShAPI(%d): cannot open '%s': neither nautilus nor xdg-open is on PATH\n",
                logText(folder).constData());
        return false;
    }
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] ShAPI(%d): opening '%s' with %s\n",
            logText(folder).constData(), logText(opener).constData());
    // Our own library path must not reach the file manager, which loads the system's.
    std::string reason;
    if (!StartDetachedThroughEnv(QFile::encodeName(opener).toStdString(),
                                 {QFile::encodeName(folder).toStdString()}, reason)) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ShAPI(%d): could not open '%s': %s\n",
                logText(folder).constData(), reason.c_str());
        return false;
    }
    return true;
}

// The frames include this function's own, so fewer than ten are left for its callers.
void print_trace() {
    void* frames[10];
    const int count = ::backtrace(frames, 10);
    // The result is one allocated block holding both the pointers and the texts, so a single free
    // releases it. It is null when memory runs out; each frame is then logged as "?" and
    // free(nullptr) does nothing.
    char** symbols = ::backtrace_symbols(frames, count);
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ShAPI(%d): Obtained %zd stack frames.\n",
            static_cast<ssize_t>(count));
    for (int i = 0; i < count; ++i) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ShAPI(%d): %s\n",
                symbols != nullptr ? symbols[i] : "?");
    }
    std::free(symbols);
}
