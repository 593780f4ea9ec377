// OptionSettingPage: the General page of the general settings dialog: desktop notices, the
// file-manager icons, start at log-in, the black-and-white tray icon, the first-scan mode, the
// folder the tray opens and the interface language. Nothing is stored before Apply; the page
// reloads its controls every time it shows.
// Created with the dialog; GUI thread only.
#pragma once

#include "clientdb/system_db_records.h"

#include <QString>
#include <QWidget>

#include <functional>

class DPIinfo;
class GeneralSetting;
class MarvButton;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QRadioButton;
class QVBoxLayout;

class OptionSettingPage : public QWidget {
    Q_OBJECT
public:
    // The desktop touches Apply makes; tests record them. Empty members: the shell functions.
    struct ShellActions {
        std::function<void()> link_startup;
        std::function<void()> unlink_startup;
        std::function<void()> refresh_icon_overlay;
    };
    // The language codes of the list, in its order ("def": the desktop's language).
    static const char* const kLanguageCodes[21];

    OptionSettingPage(GeneralSetting* parent, const DPIinfo& dpi);

    // Sizes, places and styles the controls; called once by the dialog.
    void initializePage();
    void InitOpenFolderComboBox();
    // Adds path's entry on top of the folder list.
    void insertOpenFolderItem(const QString& path);
    void setStartUpOption(bool enable);
    void setIconOverlayOption();
    void setShellActions(ShellActions actions) { m_shell = std::move(actions); }

    // The controls, for tests and pictures.
    QCheckBox* notificationBox() const { return m_enable_notificaction_checkbox; }
    QCheckBox* iconOverlayBox() const { return m_enable_icon_overlay_checkbox; }
    QCheckBox* startupBox() const { return m_startup_active_checkbox; }
    QCheckBox* blackWhiteIconBox() const { return m_use_black_white_icon_checkbox; }
    QComboBox* languageBox() const { return m_language_setting_combobox; }
    QComboBox* openFolderBox() const { return m_openfolder_setting_combobox; }
    QRadioButton* syncModeRadio() const { return m_sync_mode_radio; }
    QRadioButton* mergeModeRadio() const { return m_merge_mode_radio; }
    MarvButton* applyButton() const { return m_ok_button; }

public slots:
    void okButtonnClicked();
    void enableOkBtn();

protected:
    void showEvent(QShowEvent* event) override;

private:
    int scaled(double base) const;

    GeneralSetting* m_parent; // the dialog, not owned
    const DPIinfo& m_dpi;
    ShellActions m_shell;
    QCheckBox* m_enable_notificaction_checkbox = nullptr;
    QCheckBox* m_enable_icon_overlay_checkbox = nullptr;
    QCheckBox* m_startup_active_checkbox = nullptr;
    QCheckBox* m_use_black_white_icon_checkbox = nullptr;
    QLabel* m_language_setting_label = nullptr;
    QComboBox* m_language_setting_combobox = nullptr;
    QLabel* m_openfolder_setting_label = nullptr;
    QComboBox* m_openfolder_setting_combobox = nullptr;
    QLabel* m_sync_mode_label = nullptr;
    QRadioButton* m_sync_mode_radio = nullptr;
    QRadioButton* m_merge_mode_radio = nullptr;
    MarvButton* m_cancel_button = nullptr;
    MarvButton* m_ok_button = nullptr;
    QVBoxLayout* m_main_layout = nullptr;
    QHBoxLayout* m_buttons_layout = nullptr;
};
