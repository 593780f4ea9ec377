// The install root is found from the program's own folder, never from the working folder.
#include "desk/main/install_layout.h"

#include <QCoreApplication>
#include <QDir>

InstallLayout InstallLayout::ofRunningProgram() {
    return ofProgramFolder(QCoreApplication::applicationDirPath());
}

InstallLayout InstallLayout::ofProgramFolder(const QString& programFolder) {
    QDir up(programFolder);
    InstallLayout layout;
    layout.root = up.cdUp() ? up.absolutePath() : QDir(programFolder + QStringLiteral("/..")).absolutePath();
    return layout;
}
