// GeneralSetting: the general settings dialog: the options page (only while the services run)
// and the proxy page, under a strip of two tabs. The proxy page's change signal is relayed for
// the client manager to wake the connection monitors.
// Re-created by the client manager each time it opens; application-modal; GUI thread only.
#pragma once

#include <QDialog>

class DPIinfo;
class OptionSettingPage;
class ProxySettingPage;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;

class GeneralSetting : public QDialog {
    Q_OBJECT
public:
    enum SettingPage { SETTING_OPTION = 0, SETTING_PROXY = 1 };

    explicit GeneralSetting(QWidget* parent = nullptr);
    // dpi must outlive the dialog.
    GeneralSetting(const DPIinfo& dpi, QWidget* parent = nullptr);
    ~GeneralSetting() override;

    // running_mode: the services run (the options page is offered); false in the wizard.
    void setDisplayMode(bool running_mode);
    bool runningMode() const { return m_running_mode; }
    bool hasPage(int page) const;
    int getDefaultPage() const;
    void setCurrentPage(int page);
    int currentPage() const;
    void selectedItems(QListWidgetItem* item);
    void unSelectedItems(QListWidgetItem* item);

    // The parts, for tests and pictures.
    QListWidget* tabStrip() const { return m_general_buttons_container; }
    QStackedWidget* pageStack() const { return m_general_pages_container; }
    OptionSettingPage* optionPage() const { return m_option_page; }
    ProxySettingPage* proxyPage() const { return m_proxy_page; }

signals:
    // The proxy page changed the connection settings: the servers' monitors should look again.
    void sigIssueConnectionSettingChange();

public slots:
    void slotChangePage(QListWidgetItem* current, QListWidgetItem* previous);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createIcons();
    QListWidgetItem* addTab(const QString& text);

    const DPIinfo& m_dpi;
    QListWidget* m_general_buttons_container = nullptr;   // child
    QStackedWidget* m_general_pages_container = nullptr;  // child
    QListWidgetItem* m_proxy_button = nullptr;
    QListWidgetItem* m_option_button = nullptr;
    ProxySettingPage* m_proxy_page = nullptr;   // child
    OptionSettingPage* m_option_page = nullptr; // child
    bool m_running_mode = false;
};
