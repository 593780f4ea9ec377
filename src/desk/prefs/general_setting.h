// GeneralSetting: the general settings dialog: the options page (only while the services run)
// and the proxy page. This frame carries the display mode, the page choice and the signal the
// client manager wires; the pages come later.
// Re-created by the client manager each time it opens; GUI thread only.
#pragma once

#include <QDialog>

class QListWidget;
class QListWidgetItem;

class GeneralSetting : public QDialog {
    Q_OBJECT
public:
    enum SettingPage { SETTING_OPTION = 0, SETTING_PROXY = 1 };

    explicit GeneralSetting(QWidget* parent = nullptr);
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

signals:
    // The proxy page changed the connection settings: the servers' monitors should look again.
    void sigIssueConnectionSettingChange();

public slots:
    void slotChangePage(QListWidgetItem* current, QListWidgetItem* previous);

private:
    bool m_running_mode = false;
    QListWidget* m_tabs = nullptr; // child; one row per page, SETTING_OPTION first
};
