// SessionSettingBtn: the three flat buttons of a share-table row (remove the local session
// data, change the local folder, selective sync), each reporting its click as a signal.
// A cell widget owned by the share table; its display scaler must outlive it. GUI thread only.
#pragma once

#include <QWidget>

class DPIinfo;
class QHBoxLayout;
class QPushButton;

class SessionSettingBtn : public QWidget {
    Q_OBJECT
public:
    explicit SessionSettingBtn(const DPIinfo& dpi, QWidget* parent = nullptr);
    ~SessionSettingBtn() override;

    void setFolderBtnEnable(bool enable);
    void setFolderBtnVisible(bool visible);
    void setRemoveBtnEnable(bool enable);
    void setRemoveBtnVisible(bool visible);
    void setSelectiveSyncBtnEnable(bool enable);
    void setSelectiveSyncBtnVisible(bool visible);

    QPushButton* folderButton() const { return m_folder_btn; }
    QPushButton* removeButton() const { return m_del_btn; }
    QPushButton* selectiveSyncButton() const { return m_ss_btn; }

signals:
    void clickedSelect();
    void clickedRemove();
    void clickedSelectiveSync();

private:
    QPushButton* m_folder_btn;
    QPushButton* m_del_btn;
    QPushButton* m_ss_btn;
    QHBoxLayout* m_layout;
};
