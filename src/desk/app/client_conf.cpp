// client.conf: every value is checked before anything is written, so a refused value leaves the
// file that the last start wrote, and the daemon is not started on it.
#include "desk/app/client_conf.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "desk/app/shell_api.h"

#include <openssl/rand.h>

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace {

constexpr const char* kTag = "daemon_mgr_debug";

} // namespace

ustring orvantaDataFolderOf(const ustring& home) { return home + "/.Orvanta/Orvanta-data"; }

ustring clientConfPathOf(const ustring& home) {
    return orvantaDataFolderOf(home) + "/config/client.conf";
}

DaemonInfo composeDaemonInfo(const ustring& home, const ustring& app_dir) {
    const ustring data = orvantaDataFolderOf(home);
    const ustring db = data + "/db";
    const ustring log = data + "/log";
    const ustring config = data + "/config";
    DaemonInfo info;
    info.db_path = db;
    info.log_path = log;
    info.log_file_path = log + "/daemon.log";
    info.log_level_file_path = log + "/syncfolder_c.debug";
    info.config_path = config + "/client.conf";
    info.pid_file_path = config + "/daemon.pid";
    info.fstat_db_path = db + "/file-status.sqlite";
    info.filter_db_path = db + "/filter.sqlite";
    info.conf_dir_path = config;
    info.system_filter_path = app_dir + "/../conf/filter";
    info.cert_path = data + "/certs.pem";
    info.data_path = data;
    return info;
}

namespace {

// The paths of info that are handed to the daemon.
std::array<ustring*, 11> pathsOf(DaemonInfo& info) {
    return {&info.db_path,        &info.log_path,       &info.log_file_path,
            &info.log_level_file_path, &info.config_path, &info.pid_file_path,
            &info.fstat_db_path,  &info.filter_db_path, &info.conf_dir_path,
            &info.system_filter_path, &info.cert_path};
}

// The part of path below folder ("" when path is not below it).
std::string relativeBelow(const ustring& folder, const ustring& path) {
    const std::string& f = folder.str();
    const std::string& p = path.str();
    if (f.empty() || p.size() <= f.size() + 1 || p.compare(0, f.size(), f) != 0 ||
        p[f.size()] != '/') {
        return std::string();
    }
    return p.substr(f.size() + 1);
}

} // namespace

void resolveDaemonInfo(DaemonInfo& info) {
    ustring data = info.data_path;
    const bool data_resolved = !data.empty() && SHAPIGetRealPath(data) == 0;
    for (ustring* path : pathsOf(info)) {
        const std::string rel = relativeBelow(info.data_path, *path);
        if (!rel.empty()) {
            // The data folder is the user's own (it may well be reached through a link); what
            // lies below it is resolved by nobody, so a planted link is seen for what it is.
            if (data_resolved) {
                *path = data + "/" + rel;
            }
            continue;
        }
        // A path that does not exist yet stays composed.
        (void)SHAPIGetRealPath(*path);
    }
    if (data_resolved) {
        info.data_path = data;
    }
}

std::string linkBelowDataFolder(const DaemonInfo& info) {
    DaemonInfo copy = info;
    for (const ustring* path : pathsOf(copy)) {
        const std::string rel = relativeBelow(info.data_path, *path);
        if (rel.empty()) {
            continue;
        }
        struct stat st {};
        const int rc = RootedStat(info.data_path, ustring(rel), st);
        if (rc == -ELOOP || (rc == 0 && S_ISLNK(st.st_mode))) {
            // Appended piece by piece: GCC's release build warns (-Wrestrict) on the chain of
            // operator+ it inlines here.
            std::string why = "'";
            why += EscapeForLog(*path);
            why += "' passes through a symbolic link in the data folder; it is not followed";
            return why;
        }
    }
    return std::string();
}

ustring makeIpcToken() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): the random generator failed\n");
        return ustring();
    }
    std::string hex;
    for (unsigned char byte : bytes) {
        char two[3];
        std::snprintf(two, sizeof(two), "%02x", byte);
        hex += two;
    }
    return ustring(hex);
}

Config clientConfOf(const DaemonInfo& info, int ui_port, const ustring& token) {
    Config conf;
    conf["cert_path"] = info.cert_path;
    conf["config_path"] = info.config_path;
    conf["db_path"] = info.db_path;
    conf["filter_db_path"] = info.filter_db_path;
    conf["fstat_db_path"] = info.fstat_db_path;
    conf["ipc_token"] = token;
    conf["log_file_path"] = info.log_file_path;
    conf["log_level_file_path"] = info.log_level_file_path;
    conf["log_path"] = info.log_path;
    conf["pid_file_path"] = info.pid_file_path;
    conf["system_filter_path"] = info.system_filter_path;
    conf["ui_port"] = ustring(std::to_string(ui_port));
    return conf;
}

bool isClientConfValueCarried(const ustring& value) {
    const std::string& text = value.str();
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return text.find('"') == std::string::npos || text.find('\'') == std::string::npos;
}

int writeClientConf(const DaemonInfo& info, int ui_port, const ustring& token, std::string* why) {
    auto refuse = [why](std::string reason) {
        if (why) {
            *why = std::move(reason);
        }
        return -1;
    };
    if (info.config_path.empty()) {
        return refuse("client.conf has no path");
    }
    if (std::string link = linkBelowDataFolder(info); !link.empty()) {
        return refuse(std::move(link));
    }
    const Config conf = clientConfOf(info, ui_port, token);
    for (const auto& [key, value] : conf.entries()) {
        if (!isClientConfValueCarried(value)) {
            return refuse("the value of '" + key.str() +
                          "' holds a line end, a control byte or both quote kinds");
        }
    }
    if (conf.write(info.config_path) != 0) {
        return refuse("client.conf could not be written to '" + info.config_path.str() + "'");
    }
    return 0;
}
