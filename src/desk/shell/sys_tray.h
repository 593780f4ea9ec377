// The tray icon and its context menu: the sync folders, the recently changed files, the files in
// transfer and the commands Settings, Pause, Resume, Exit, Help and About. It decides nothing
// about sync state; it shows what its owner gives it and turns menu choices into signals or calls
// on the owner. Lives on the GUI thread and is touched only there.
#pragma once

#include <QAction>
#include <QList>
#include <QMenu>
#include <QString>
#include <QSystemTrayIcon>

class TrayOwner;

// A menu row standing for a local path; choosing it opens the folder (a file's parent folder).
class TrayFileAction : public QAction {
    Q_OBJECT
public:
    explicit TrayFileAction(QObject* parent = nullptr);

    void setFullPathText(const QString& path);
    QString getFullPathText() const;

public slots:
    void openFileFolder();

private:
    QString m_fullpath;
};

// The context menu; shown and hidden fully opaque.
class TrayMenu : public QMenu {
    Q_OBJECT
public:
    explicit TrayMenu(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

class SysTray : public QSystemTrayIcon {
    Q_OBJECT
public:
    enum TrayMode {
        TrayModeWizard = 0,
        TrayModeNormal = 1,
        TrayModePause = 2,
        TrayModeErr = 3,
        TrayModeClientUpdater = 4,
        TrayModeDisable = 5,
    };
    enum TrayIconType {
        ICON_PAUSE = 0,
        ICON_DISCONN = 1,
        ICON_SYNCING = 2,
        ICON_UPTODATE = 3,
        ICON_ABNORMAL = 4,
        ICON_NEW_SHARE = 5,
        ICON_WIZARD = 6,
        ICON_DISABLE = 7,
    };
    // One file in transfer as the status notifier hands it over; texts already formatted.
    struct process_file_t {
        QString path;
        QString syncfolder;
        QString action; // "Preparing", "uploading" or another word for a download
        QString rate;   // megabytes per second
        QString progress; // percent
    };

    // images_dir: the installation's images folder (the program folder + "/../images").
    SysTray(TrayOwner* owner, const QString& images_dir);
    ~SysTray() override;

    // The status line; a text longer than the line's room shows elided (the whole text in its
    // tooltip), so a long message arriving while the menu is open never widens it off the screen.
    void setTrayStatusStatement(const QString& statement);
    // The widest the status line's text may be: the width of the menu's screen less the menu's
    // frame and the margins of its row.
    int statusLineRoom() const;
    // The width of the screen the menu shows on, in pixels; 0 (the default) takes the available
    // width of the menu's screen when the line is set. Tests set it.
    void setScreenWidth(int pixels) { m_screen_width = pixels; }
    // The icon's tooltip: the program's name over the status text, a long path in it shortened
    // as on the status line (at the screen's width it would wrap or run off the screen).
    void setStatusToolTip(const QString& statement);
    // The whole status text last set.
    QString trayStatusStatement() const { return m_statement; }
    void setTrayMode(int mode);
    void setTrayIcon(int icon, bool use_bw_icon);
    void addTrayRecentFile(const QString& short_path, const QString& full_path, bool exist);
    void updateTrayProcessFile(const QList<process_file_t>& list);
    void clearTrayRecentFile();
    void clearTrayProcessFile();

signals:
    void sigPause();
    void sigResume();
    void sigQuit();
    void sigBlockUI();

public slots:
    void refreshSyncFolderMenu();
    void blockSystemTrayMenu();
    void unblockSystemTrayMenu();
    void setNewShareActionVisible(bool visible);
    // What the person last chose from Pause and Resume (every server paused by them or not):
    // the normal mode then offers Resume, whatever the status shows while the daemon is judged
    // or restarted.
    void setUserPaused(bool paused);
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void redrawIcon(bool use_bw_style);

public:
    // What the menu holds, for the client manager's connections and for tests (no tray host is
    // needed to read the tray's state).
    enum Entry {
        EntryStatus,
        EntryNewShare,
        EntryPause,
        EntryResume,
        EntryAbout,
        EntryHelp,
        EntryQuit,
        EntryPreference,
        EntryRecentFiles, // the recent-files submenu's entry in the context menu
        EntrySyncFolders, // the sync-folder submenu's entry in the context menu
    };
    QAction* entry(Entry which) const;
    TrayMenu* trayMenu() const { return m_system_tray_menu; }
    QMenu* recentFileMenu() const { return m_recent_file_menu; }
    QMenu* syncFolderMenu() const { return m_syncfolder_menu; }
    const QList<TrayFileAction*>& recentFileRows() const { return m_recent_files_list; }
    const QList<QAction*>& processFileRows() const { return m_process_file_list; }
    const QList<TrayFileAction*>& syncFolderEntries() const { return m_syncdolder_list; }
    int iconType() const { return m_icon_type; }
    // The file name of the image the icon shows ("tray_ico_normal_2.png" at construction).
    QString iconFile() const { return m_icon_file; }

private:
    void createActions();
    void createMenus();
    void makeConnections();
    void setIconFile(const QString& file);
    void setMenuBlocked(bool blocked);
    void applyPauseChoice();

    TrayOwner* m_client_mgr; // not owned
    TrayMenu* m_system_tray_menu = nullptr;
    QAction* m_new_share_action = nullptr;
    QAction* m_status_action = nullptr;
    QMenu* m_recent_file_menu = nullptr;
    QMenu* m_syncfolder_menu = nullptr;
    QList<TrayFileAction*> m_recent_files_list; // exactly 5
    QList<QAction*> m_process_file_list;        // exactly 10, each a TrayFileAction
    QList<TrayFileAction*> m_syncdolder_list;
    QAction* m_pause_action = nullptr;
    QAction* m_resume_action = nullptr;
    QAction* m_about_action = nullptr;
    QAction* m_help_action = nullptr;
    QAction* m_quit_action = nullptr;
    QAction* m_preference_action = nullptr;
    int m_icon_type = ICON_WIZARD;
    int m_screen_width = 0;
    QString m_statement;
    int m_mode = TrayModeWizard;
    bool m_user_paused = false;
    QString m_images_dir;
    QString m_icon_file;
};

// The display text of one in-progress row.
QString formalizeProcessFileText(const QString& syncfolder, const QString& path,
                                 const QString& action, const QString& rate,
                                 const QString& progress);
