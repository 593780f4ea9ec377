#include "desk/main/desk_meta_types.h"

#include "clientdb/system_db_records.h"
#include "core/ustring.h"
#include "desk/app/pobject_metatype.h"
#include "desk/app/ui_server_requests.h"
#include "desk/shell/sys_tray.h"
#include "desk/versions/download_task_data.h"
#include "wire/connection_info.h"
#include "wire/pobject.h"

#include <QList>
#include <QMetaType>
#include <QVector>

#include <cstdint>
#include <list>

namespace {

// One row per name; the type is named exactly as the signals spell it. uint64_t and quint64 are
// different types on this platform (unsigned long against unsigned long long), so both are
// listed.
struct Registration {
    const char* name;
    int (*add)(const char*);
};

template <typename T>
int add(const char* name) {
    return qRegisterMetaType<T>(name);
}

const Registration kTypes[] = {
    {"ConnectionInfo", &add<ConnectionInfo>},
    {"ConnectionEntry", &add<ConnectionEntry>},
    {"ProxyInfo", &add<ProxyInfo>},
    {"TunnelInfo", &add<TunnelInfo>},
    {"PObject", &add<PObject>},
    {"SessionInfo", &add<SessionInfo>},
    {"VersionInfo", &add<VersionInfo>},
    {"QVector<SessionInfo>", &add<QVector<SessionInfo>>},
    {"std::list<ustring>", &add<std::list<ustring>>},
    {"ustring", &add<ustring>},
    {"QList<SysTray::process_file_t>", &add<QList<SysTray::process_file_t>>},
    {"std::list<uint64_t>", &add<std::list<uint64_t>>},
    {"uint64_t", &add<uint64_t>},
    {"PathInfo", &add<PathInfo>},
    {"VersionData", &add<VersionData>},
    {"QList<DownloadTaskData>", &add<QList<DownloadTaskData>>},
    {"quint64", &add<quint64>},
};

} // namespace

void registerDeskMetaTypes() {
    for (const Registration& type : kTypes) {
        type.add(type.name);
    }
}

QStringList deskMetaTypeNames() {
    QStringList names;
    for (const Registration& type : kTypes) {
        names.append(QString::fromLatin1(type.name));
    }
    return names;
}
