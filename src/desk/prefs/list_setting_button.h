// ListSettingButton: the control centre's strip of two tabs, Overview (row 0) and Sharing
// (row 1), each drawn by a TabWidget. Owned by the control centre; GUI thread only.
#pragma once

#include <QListWidget>

class DPIinfo;
class TabWidget;

class ListSettingButton : public QListWidget {
    Q_OBJECT
public:
    explicit ListSettingButton(const DPIinfo& dpi, QWidget* parent = nullptr);

    // The item's tab gets the chosen look, or the others' look; nothing for a null item.
    void selectedItems(QListWidgetItem* item);
    void unSelectedItems(QListWidgetItem* item);
    void destroyMembers();
    TabWidget* tabAt(int row) const;

private:
    QListWidgetItem* addTab(const QString& text, bool need_left_border);

    const DPIinfo& m_dpi;
    QListWidgetItem* m_status_button = nullptr; // row 0
    QListWidgetItem* m_share_button = nullptr;  // row 1
};
