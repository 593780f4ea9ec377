// A desktop without a system tray: the tray icon cannot show, so NoTrayWindow stands in for it
// until a tray appears (the toolkit has no signal for that: the answer is polled).
#include "desk/main/client_manager.h"

#include "core/logger.h"
#include "desk/shell/no_tray_window.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/window_front.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {

constexpr const char* kTag = "ui_mgr_debug";

} // namespace

bool ClientManager::trayAvailable() const {
    return m_config.tray_available ? m_config.tray_available()
                                   : QSystemTrayIcon::isSystemTrayAvailable();
}

void ClientManager::watchForTray() {
    if (trayAvailable()) {
        return;
    }
    ORV_LOG(Logger::L_WARNING, kTag,
            "[WARNING] client-mgr(%d): no system tray on this desktop: a small window stands in "
            "for the tray icon until one appears\n");
    m_no_tray_window = new NoTrayWindow(DPIinfo::getInstance());
    connect(m_no_tray_window, &NoTrayWindow::sigOpen, this, &ClientManager::openFromNoTrayWindow);
    // The tray menu's Exit takes the same road.
    connect(m_no_tray_window, &NoTrayWindow::sigQuit, QCoreApplication::instance(),
            &QCoreApplication::quit);
    // In the top left corner, where a tray often is and where the wizard, centred, leaves room.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
        m_no_tray_window->move(screen->availableGeometry().topLeft());
    }
    m_no_tray_window->show();
    m_tray_poll_timer = new QTimer(this);
    connect(m_tray_poll_timer, &QTimer::timeout, this, &ClientManager::pollForTray);
    m_tray_poll_timer->start(m_config.tray_poll_ms);
}

void ClientManager::pollForTray() {
    if (!trayAvailable()) {
        return;
    }
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] client-mgr(%d): a system tray appeared: the icon shows there\n");
    m_tray_poll_timer->stop();
    if (!m_terminate_on) {
        // Shown again: the icon was given to a desktop that had no tray to take it.
        m_system_tray->hide();
        m_system_tray->show();
    }
    m_no_tray_window->hide();
    m_no_tray_window->deleteLater();
    m_no_tray_window = nullptr;
}

void ClientManager::openFromNoTrayWindow() {
    if (m_wizard_done) {
        showPreferenceFromManage();
        return;
    }
    if (m_wizard != nullptr) {
        // Also when it is open already: behind other windows or minimised, it comes forward.
        bringToFront(m_wizard);
    }
}
