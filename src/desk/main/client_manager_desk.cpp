// A thin adapter: the start-up speaks DeskManager, the client manager keeps its own interface.
#include "desk/main/client_manager_desk.h"

#include "desk/main/client_manager.h"

#include <QSslCertificate>

namespace {

// Holds no state but the client manager it owns; each override is a plain forward, so behaviour
// belongs in ClientManager.
class ClientManagerDesk : public DeskManager {
public:
    // configFor is static because it runs before m_manager exists. The adapter keeps no reference
    // to context.
    explicit ClientManagerDesk(const DeskContext& context)
        : m_manager(std::make_unique<ClientManager>(configFor(context))) {}

    int clientUpdater() override { return m_manager->clientUpdater(); }
    void postTerminate() override { m_manager->postTerminate(); }
    void handleMessage(const QString& text) override { m_manager->handleMessage(text); }
    void startService(bool by_wizard) override { m_manager->startService(by_wizard); }
    void showFirstRunWizard() override { m_manager->showWizard(Wizard::MODE_WIZARD, 0); }

private:
    // Fields not set here, such as tray_available and tray_poll_ms, keep Config's own defaults.
    static ClientManager::Config configFor(const DeskContext& context) {
        ClientManager::Config config;
        config.daemon.home = ustring(context.home.toStdString());
        config.daemon.app_dir = ustring(context.layout.bin().toStdString());
        // The same folder as daemon.app_dir, in the other string type; change both together.
        config.upgrade.appDir = context.layout.bin();
        config.upgrade.downloadFolder = context.userTempFolder;
        // Read once, here: a missing or unreadable bundle gives an empty list rather than an
        // error.
        config.upgrade.caCertificates = QSslCertificate::fromPath(context.caBundle);
        config.images_dir = context.layout.images();
        config.help_dir = context.layout.help();
        return config;
    }

    std::unique_ptr<ClientManager> m_manager;
};

} // namespace

std::unique_ptr<DeskManager> makeClientManagerDesk(const DeskContext& context) {
    return std::make_unique<ClientManagerDesk>(context);
}
