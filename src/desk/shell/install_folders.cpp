/*
 * Forms an installation folder's path as text, without checking that it exists.
 */
#include "desk/shell/install_folders.h"

#include <QCoreApplication>

QString installFolder(const char* name) {
    return QCoreApplication::applicationDirPath() + QLatin1String("/../") + QLatin1String(name);
}
