// The daemon's configuration: the paths handed to orvanta-syncd (DaemonInfo), the loopback token
// made at each start, and client.conf, the file that carries both with the UI port.
// Free functions and a plain record; nothing is kept between calls.
// Thread-safe: no shared state (the random bytes come from OpenSSL's thread-safe generator).
#pragma once

#include "core/config.h"
#include "core/ustring.h"

#include <string>

// The paths handed to the daemon, in the order they are composed and resolved.
struct DaemonInfo {
    ustring db_path;
    ustring log_path;
    ustring log_file_path;
    ustring log_level_file_path;
    ustring config_path;
    ustring pid_file_path;
    ustring fstat_db_path;
    ustring filter_db_path;
    ustring conf_dir_path; // filled, never written to client.conf
    ustring system_filter_path;
    ustring cert_path;
    ustring data_path; // the data folder the others lie in; filled, never written
};

// H/.Orvanta/Orvanta-data: every per-user file of the daemon lies below it.
ustring orvantaDataFolderOf(const ustring& home);
// H/.Orvanta/Orvanta-data/config/client.conf, as composed.
ustring clientConfPathOf(const ustring& home);

// The eleven paths for the home folder H and the tray program's folder A, as composed.
DaemonInfo composeDaemonInfo(const ustring& home, const ustring& app_dir);
// Each path replaced by its canonical form where it resolves; the others stay as composed.
// Below the data folder nothing is resolved: the data folder itself is, and the rest of the
// path is kept as composed, so a link planted there is never taken for the daemon's file (the
// writer then refuses it).
void resolveDaemonInfo(DaemonInfo& info);

// Empty when no path of info below its data folder passes through a symbolic link; else why
// (one line, naming the first such path).
std::string linkBelowDataFolder(const DaemonInfo& info);

// 128 random bits from OpenSSL's generator as 32 lower-case hex digits; empty when the generator
// fails (logged).
ustring makeIpcToken();

// The twelve entries of client.conf (the Config writer puts them in key order).
Config clientConfOf(const DaemonInfo& info, int ui_port, const ustring& token);

// A value the file cannot carry: a line end or another control byte, or both quote kinds (the
// writer would have to leave it unquoted, and its blanks and quotes would not read back).
bool isClientConfValueCarried(const ustring& value);

// Writes client.conf to info.config_path beside the target and renames it into place (0600).
// 0; or -1 with the old file untouched and the reason in *why (one line, for the log): an
// empty path, a value the file cannot carry, a path below the data folder that passes through
// a symbolic link (linkBelowDataFolder), or a failed write.
[[nodiscard]] int writeClientConf(const DaemonInfo& info, int ui_port, const ustring& token,
                                  std::string* why);
