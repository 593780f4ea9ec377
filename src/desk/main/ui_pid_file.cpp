// The pid file goes through the key = value writer, which writes beside the target and renames.
#include "desk/main/ui_pid_file.h"

#include "core/config.h"
#include "core/logger.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr const char* kTag = "ui_mgr_debug";

} // namespace

// Process id 4321 is stored under "pid" as the text 4321; whether such a process lives is not
// checked.
int setPIDFile(const QString& path, qint64 pid) {
    Config file;
    file["pid"] = ustring(std::to_string(pid));
    const std::string target = path.toStdString();
    if (file.write(ustring(target)) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): cannot write the pid file %s: %s\n",
                target.c_str(), std::strerror(errno));
        return -1;
    }
    return 0;
}

int removePIDFile(const QString& path) {
    const std::string target = path.toStdString();
    // There is no look beforehand whether the file exists: ENOENT covers one that was never
    // written or is already gone, so a repeated call also gives 0.
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-main(%d): cannot remove the pid file %s: %s\n",
                target.c_str(), std::strerror(errno));
        return -1;
    }
    return 0;
}
