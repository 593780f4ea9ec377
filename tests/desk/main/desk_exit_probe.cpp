// orvanta-desk as it is built (the same start-up, client manager, toolkit boxes and daemon), with
// one addition: once the event loop runs, it opens the window or box its first argument names,
// as the program's own code opens it, and when that window or box is up it writes the file named
// by ORVANTA_PROBE_MARK. The quit tests send SIGTERM to it then.
#include "desk/main/client_manager_desk.h"
#include "desk/main/desk_startup.h"
#include "desk/main/install_layout.h"
#include "desk/prefs/control_center_dialog.h"
#include "desk/shell/wizard.h"
#include "desk/versions/version_browse.h"
#include "desk/versions/version_download_dialog.h"
#include "desk/widgets/prompts.h"
#include "desk/widgets/str_table.h"
#include "desk/widgets/toolkit_prompts.h"
#include "desk/widgets/warning_msg.h"

#include <QApplication>
#include <QDir>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void mark(const QString& what) {
    const char* path = std::getenv("ORVANTA_PROBE_MARK");
    if (path == nullptr) {
        return;
    }
    // Written aside and renamed: the test waits for the mark to exist and reads it at once, so
    // it must never see the file before its bytes.
    QSaveFile file(QString::fromLocal8Bit(path));
    const QByteArray bytes = what.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "probe: cannot write the mark %s\n", path);
    }
}

template <class T>
T* topLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(widget); found != nullptr) {
            return found;
        }
    }
    return nullptr;
}

// Runs open inside the loop that a box's exec() is about to start, once the box shows.
void markWhenShown(const QString& what) {
    QTimer::singleShot(200, qApp, [what] { mark(what); });
}

QString str(int id) { return StrTable::LoadStr(id); }

void open(const std::string& what) {
    if (what == "certificate-warning") {
        // As the wizard's connection page asks after a certificate check failed.
        markWhenShown("certificate-warning");
        (void)Prompts::current().choose(str(StrTable::title_ssl_warning), str(StrTable::msg_ssl_error),
                                        {str(StrTable::btn_ssl_continue), str(StrTable::btn_cancel)},
                                        topLevel<Wizard>());
    } else if (what == "message-box") {
        markWhenShown("message-box");
        showWarningMsg(str(StrTable::app_name), str(StrTable::msg_error), nullptr);
    } else if (what == "question-box") {
        markWhenShown("question-box");
        (void)Prompts::current().question(str(StrTable::app_name), str(StrTable::msg_error),
                                          {str(StrTable::btn_ok), str(StrTable::btn_cancel)}, 1,
                                          nullptr);
    } else if (what == "folder-chooser") {
        markWhenShown("folder-chooser");
        (void)Prompts::current().chooseFolder(str(StrTable::app_name), QDir::homePath(), nullptr);
    } else if (what == "wizard") {
        mark(topLevel<Wizard>() != nullptr && topLevel<Wizard>()->isVisible() ? "wizard" : "none");
    } else if (what == "control-centre" || what == "general-settings" ||
               what == "control-centre-box") {
        ControlCenterDialog* centre = topLevel<ControlCenterDialog>();
        centre->show();
        if (what == "general-settings") {
            centre->slotShowGeneralSetting(); // its settings button
            mark("general-settings");
        } else if (what == "control-centre-box") {
            markWhenShown("control-centre-box");
            showWarningMsg(str(StrTable::app_name), str(StrTable::msg_error), centre);
        } else {
            mark("control-centre");
        }
    } else if (what == "version-browser") {
        topLevel<VersionBrowse>()->show();
        mark("version-browser");
    } else if (what == "download-dialog") {
        topLevel<VersionDownloadDialog>()->show();
        mark("download-dialog");
    } else {
        std::fprintf(stderr, "probe: nothing called %s\n", what.c_str());
        mark("unknown");
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string what = argc > 1 ? argv[1] : "";
    ToolkitPrompts prompts;
    DeskStartup::Config config;
    config.layout = InstallLayout::ofRunningProgram();
    config.home = QDir::homePath();
    config.prompts = &prompts;
    config.makeManager = makeClientManagerDesk;
    DeskStartup startup(std::move(config));
    // run(), with the window opened once the start-up is through.
    const int started = startup.start();
    if (started != DeskStartup::kRunLoop) {
        return started == 0 ? 0 : startup.finish(started);
    }
    QTimer::singleShot(300, &app, [what] { open(what); });
    return startup.finish(QApplication::exec());
}
