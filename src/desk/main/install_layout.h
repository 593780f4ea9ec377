// InstallLayout: where the installed files of the tray application lie. The install root is the
// program folder's parent; the build stages the same tree in <build>/stage, and tests make their
// own. A plain value made once by main and handed down.
// Thread-safe: read-only after construction.
#pragma once

#include <QString>

struct InstallLayout {
    QString root; // the install root, without a trailing "/"

    // The layout around the running program (its folder's parent as the root).
    static InstallLayout ofRunningProgram();
    // The layout whose bin folder is programFolder.
    static InstallLayout ofProgramFolder(const QString& programFolder);

    QString bin() const { return root + QStringLiteral("/bin"); }
    QString conf() const { return root + QStringLiteral("/conf"); }
    QString images() const { return root + QStringLiteral("/images"); }
    QString help() const { return root + QStringLiteral("/help"); }
    QString lib() const { return root + QStringLiteral("/lib"); }
    QString logTemplate() const { return root + QStringLiteral("/log_template"); }
    // The daemon program as installed: bin/orvanta-syncd.
    QString daemonProgram() const { return bin() + QStringLiteral("/orvanta-syncd"); }
};
