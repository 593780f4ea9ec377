// The shell functions: the tray application's few touches of the desktop: redraw requests to
// the file manager's extension, the autostart entry, the host name, canonical paths, and
// opening a folder in the file manager.
// Free functions without state; each extension request opens and closes its own connection.
// Thread-safe: the main thread and the daemon manager's thread call them at once.
#pragma once

#include "core/ustring.h"
#include "wire/pobject.h"

#include <QString>
#include <QStringList>

#include <chrono>

// How long one request to the extension may take, connect included: a stuck extension must
// not hold the caller's thread.
inline constexpr std::chrono::seconds kShellRequestLimit{5};
// The autostart entry's name.
inline constexpr const char* kAutostartEntryName = "orvanta-autostart.desktop";

// {"command": "refresh_file_browser"}: the extension redraws every icon. Failures are logged.
void SHAPIRefreshIconOverlay();
// {"command": "refresh_path_single", "refresh_path": folder, "sync_status": "uptodate"}.
void SHAPIRefreshSingleFolderIconOverlay(QString strFolderPath);
// These do nothing on this platform; they exist so that callers need no platform test.
void SHAPIRefreshFolderIconOverlay(QString strFolderPath);
void SHAPIChangeFolderIcon(QString folderPath);
void SHAPILinkMyFavor(QString folderPath);
void SHAPIUnlinkMyFavor(QString folderPath);

// The folder the desktop reads autostart entries from: $XDG_CONFIG_HOME/autostart when that
// variable holds an absolute path, else H/.config/autostart (H: the home folder as the toolkit
// reports it).
QString autostartFolder();
// Links autostartFolder()/orvanta-autostart.desktop to H/.Orvanta/orvanta-autostart.desktop,
// creating the autostart folder when missing. A missing entry file links nothing (logged);
// whatever already stands at the link's name is left as it is.
void SHAPILinkStartUp();
// Removes the autostart link; a missing one is no error.
void SHAPIUnlinkStartUp();
// The desktop entry that starts program (an absolute path; quoted and escaped as the desktop
// entry format wants) with the image icon, valid for desktop-file-validate.
QString desktopEntryText(const QString& program, const QString& icon);
// Writes the autostart entry H/.Orvanta/orvanta-autostart.desktop for program when there is none
// (an existing entry, or anything else at that name, stays as it is): 0600, created exclusively,
// never through a link. 0 when the entry is there afterwards, -1 (logged) when it could not be
// written.
int SHAPIWriteStartUpEntry(const QString& program, const QString& icon);

// 1 and the host name; 0 when it cannot be read (computerName is then left alone).
[[nodiscard]] int SHAPIGetComputerName(QString& computerName);
// Replaces path by its canonical absolute form: 0; -1 with path unchanged when it cannot be
// resolved (for example, it does not exist).
[[nodiscard]] int SHAPIGetRealPath(ustring& path);

// The program that opens folders: the absolute path of "nautilus" found on PATH, else of
// "xdg-open" (the desktop's choice of file manager); empty when neither is found.
QString folderOpener();
// Opens folder in the file manager: folderOpener() through env with an empty library path and
// the folder as its one argument, never through a shell, not waited for; the log says which
// program it used. False (logged) without starting anything when folder is not an absolute path
// (a relative one would be read against our working folder, one starting with "-" as an
// option), when no opener is found, or when env could not be started.
[[nodiscard]] bool SHAPIOpenFolder(const QString& folder);
// The argument list handed to env by SHAPIOpenFolder when opener opens folder.
QStringList openFolderArguments(const QString& opener, const QString& folder);

// Internal pieces, kept visible for tests.
// The extension's socket path: the home folder of the process's real user id from the
// password database (never from the environment) + "/.orvanta-ipc-socket", as the daemon
// composes it. 0, or -1 when the home folder is unknown (logged).
[[nodiscard]] int getDomainSockPath(ustring& path);
// Writes request to the extension's socket within limit: 0, IconNotifier::kNoExtension when
// nothing listens there (debug line only), or -1 (logged).
[[nodiscard]] int send_refresh_request(const PObject& request,
                                       std::chrono::milliseconds limit = kShellRequestLimit);
// Logs the current call stack (up to 10 frames) as error lines.
void print_trace();
