// Rejecting the modal dialogs first makes every exec() that returns read "rejected" and hides the
// boxes at once; QCoreApplication::exit() then ends the main loop and every nested one, and marks
// the thread so that a loop started afterwards returns at once. QCoreApplication::quit() alone is
// not enough: the toolkit first tries to close every window, and a box without an escape button
// refuses, so the quit was dropped while such a box was open.
#include "desk/widgets/app_quit.h"

#include "core/logger.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace {

constexpr const char* kTag = "ui_mgr_debug";

} // namespace

AppQuit& AppQuit::instance() {
    static AppQuit quit;
    return quit;
}

bool AppQuit::requested() { return instance().m_requested; }

void AppQuit::reset() { instance().m_requested = false; }

void AppQuit::request(const char* reason) {
    AppQuit& self = instance();
    if (self.m_requested) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] app-quit(%d): quit asked again (%s): a quit is under way\n",
                reason);
        QCoreApplication::exit(0);
        return;
    }
    self.m_requested = true;
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] app-quit(%d): quit (%s)\n", reason);
    emit self.quitRequested();
    // Guarded: rejecting one dialog may delete another (its owner reacts to the rejection).
    std::vector<QPointer<QDialog>> modal;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog != nullptr && dialog->isVisible() && dialog->windowModality() != Qt::NonModal) {
            modal.emplace_back(dialog);
        }
    }
    for (const QPointer<QDialog>& dialog : modal) {
        if (!dialog.isNull() && dialog->isVisible()) {
            ORV_LOG(Logger::L_INFO, kTag, "[INFO] app-quit(%d): closing the open %s\n",
                    dialog->metaObject()->className());
            dialog->reject();
        }
    }
    QCoreApplication::exit(0);
}

void AppQuit::routeQuitEvents() {
    AppQuit& self = instance();
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || self.m_routed == app) {
        return;
    }
    self.m_routed = app;
    app->installEventFilter(&self);
}

bool AppQuit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        request("the application was asked to quit");
        return true;
    }
    return QObject::eventFilter(watched, event);
}
