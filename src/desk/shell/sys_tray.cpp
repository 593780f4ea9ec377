// The tray icon and its menu: building, modes, icons, the rows of recent files and files in
// transfer, the sync-folder submenu, blocking and activation.
#include "desk/shell/sys_tray.h"

#include "clientdb/system_db.h"
#include "core/logger.h"
#include "desk/shell/tray_owner.h"
#include "desk/widgets/status_line_text.h"
#include "desk/widgets/str_table.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <list>

namespace {

constexpr const char* kLogComponent = "ui_mgr_debug";
// The rows for recent files and for transfers are created once and then reused. A sixth recent
// file pushes out the oldest, and transfers beyond the tenth are not listed.
constexpr int kRecentRows = 5;
constexpr int kProcessRows = 10;
// Kept free beside the menu's own frame and row margins on a screen of its width: the tray's
// panel and the desktop's edge.
constexpr int kScreenEdgeRoom = 32;

// What setTrayMode does to one entry: leave it, hide it or show it.
enum class Change { Keep, Hide, Show };
constexpr Change K = Change::Keep;
constexpr Change H = Change::Hide;
constexpr Change S = Change::Show;

// One row per entry, one column per mode (Wizard, Normal, Pause, Err, ClientUpdater, Disable).
// About is never changed.
struct ModeRow {
    SysTray::Entry entry;
    // Indexed by the mode's number, so the columns must stay in the order of the TrayMode values.
    std::array<Change, 6> change;
};
// Keep makes the result depend on the mode before: going from Normal to Err leaves the recent
// files visible, while going from Wizard to Err leaves them hidden. No mode shows the new-share
// entry; some only hide it, and setNewShareActionVisible brings it up. In the ClientUpdater mode
// only the status line and About remain.
constexpr ModeRow kModeTable[] = {
    {SysTray::EntryRecentFiles, {H, S, K, K, H, H}},
    {SysTray::EntrySyncFolders, {H, S, K, K, H, H}},
    {SysTray::EntryPause, {H, S, H, H, H, H}},
    {SysTray::EntryResume, {H, H, S, H, H, H}},
    {SysTray::EntryStatus, {H, S, K, K, S, S}},
    {SysTray::EntryNewShare, {H, K, K, K, H, H}},
    {SysTray::EntryPreference, {H, S, K, H, H, S}},
    {SysTray::EntryQuit, {S, S, S, S, H, S}},
    {SysTray::EntryHelp, {S, S, S, S, H, S}},
};

// The image files by icon type: colour, then black and white.
struct IconFiles {
    const char* colour;
    const char* bw;
};
// Indexed by the icon type itself, so the rows must follow the order of the ICON_ values; a new
// type needs its row at the same position, and the range check in setTrayIcon must cover it.
constexpr IconFiles kIconFiles[] = {
    {"pause.png", "pause_bw.png"},                                           // ICON_PAUSE
    {"tray_ico_connection_error2.png", "tray_ico_connection_error2_bw.png"}, // ICON_DISCONN
    {"syncing.png", "syncing_bw.png"},                                       // ICON_SYNCING
    {"uptodate.png", "uptodate_bw.png"},                                     // ICON_UPTODATE
    {"abnormal.png", "abnormal_bw.png"},                                     // ICON_ABNORMAL
    {"new_share.png", "new_share_bw.png"},                                   // ICON_NEW_SHARE
    {"tray_ico_normal_2.png", "tray_ico_normal_2_bw.png"},                   // ICON_WIZARD
    {"tray_ico_disable.png", "icon_sys_disable.png"},                        // ICON_DISABLE
};

} // namespace

// The order matters: the menus take in the actions, and the connections need both. The image is
// set before show(), because a tray icon shown without one has nothing to display. The owner is
// only borrowed and must live as long as the menu can be used, since the menu's handlers call it.
SysTray::SysTray(TrayOwner* owner, const QString& images_dir)
    : QSystemTrayIcon(nullptr), m_client_mgr(owner), m_images_dir(images_dir) {
    createActions();
    createMenus();
    makeConnections();
    setIconFile(QString::fromLatin1(kIconFiles[ICON_WIZARD].colour));
    setToolTip(StrTable::LoadStr(StrTable::app_name));
    show();
}

// Nothing here was given a Qt parent, and setContextMenu does not take the menu over, so each
// action and menu has to be deleted by hand. A deleted QAction takes itself out of the menus that
// list it.
SysTray::~SysTray() {
    // Rows first, then the commands, then the submenus and the menu that held them.
    qDeleteAll(m_recent_files_list);
    qDeleteAll(m_process_file_list);
    qDeleteAll(m_syncdolder_list);
    for (QAction* action : {m_new_share_action, m_status_action, m_pause_action, m_resume_action,
                            m_about_action, m_help_action, m_quit_action, m_preference_action}) {
        delete action;
    }
    delete m_recent_file_menu;
    delete m_syncfolder_menu;
    delete m_system_tray_menu;
}

void SysTray::createActions() {
    m_status_action = new QAction(QString());
    // The status line is information and not a command, so it is disabled for good; setMenuBlocked
    // leaves it out so that unblocking does not enable it.
    m_status_action->setEnabled(false);

    for (int i = 0; i < kRecentRows; ++i) {
        auto* row = new TrayFileAction;
        row->setIconText(tr("(none)"));
        row->setEnabled(false);
        m_recent_files_list.append(row);
    }
    for (int i = 0; i < kProcessRows; ++i) {
        auto* row = new TrayFileAction;
        // Hidden rather than missing: updateTrayProcessFile only fills and shows rows that are
        // already in the menu.
        row->setVisible(false);
        m_process_file_list.append(row);
    }

    m_about_action = new QAction(StrTable::LoadStr(StrTable::tray_about));
    m_preference_action = new QAction(StrTable::LoadStr(StrTable::tray_management_page));
    m_help_action = new QAction(StrTable::LoadStr(StrTable::btn_help));
    m_pause_action = new QAction(StrTable::LoadStr(StrTable::tray_pause));
    m_resume_action = new QAction(StrTable::LoadStr(StrTable::tray_resume));
    m_new_share_action = new QAction(StrTable::LoadStr(StrTable::notify_new_share_short));
    // Hidden until setNewShareActionVisible(true) is called.
    m_new_share_action->setVisible(false);
    m_quit_action = new QAction(StrTable::LoadStr(StrTable::tray_exit));
}

// Entries appear in the order they are added. Later changes touch only their text, visibility and
// enabled state, except in the sync-folder submenu, which refreshSyncFolderMenu rebuilds.
void SysTray::createMenus() {
    m_recent_file_menu = new QMenu(StrTable::LoadStr(StrTable::tray_updatedfile));
    m_syncfolder_menu = new QMenu(StrTable::LoadStr(StrTable::tray_opendir));
    m_system_tray_menu = new TrayMenu;
    m_system_tray_menu->setToolTipsVisible(true); // the whole status line when it is elided

    for (TrayFileAction* row : m_recent_files_list) {
        m_recent_file_menu->addAction(row);
    }
    m_recent_file_menu->addSeparator();
    for (QAction* row : m_process_file_list) {
        m_recent_file_menu->addAction(row);
    }

    m_system_tray_menu->addMenu(m_syncfolder_menu);
    m_system_tray_menu->addSeparator();
    m_system_tray_menu->addAction(m_new_share_action);
    m_system_tray_menu->addAction(m_status_action);
    m_system_tray_menu->addMenu(m_recent_file_menu);
    m_system_tray_menu->addSeparator();
    m_system_tray_menu->addAction(m_preference_action);
    m_system_tray_menu->addAction(m_pause_action);
    m_system_tray_menu->addAction(m_resume_action);
    m_system_tray_menu->addAction(m_quit_action);
    m_system_tray_menu->addSeparator();
    m_system_tray_menu->addAction(m_help_action);
    m_system_tray_menu->addAction(m_about_action);
    setContextMenu(m_system_tray_menu);
}

// Commands go either straight to the owner or out as signals.
void SysTray::makeConnections() {
    connect(m_about_action, &QAction::triggered, this, [this] { m_client_mgr->showAbout(); });
    connect(m_preference_action, &QAction::triggered, this,
            [this] { m_client_mgr->showPreferenceFromManage(); });
    connect(m_help_action, &QAction::triggered, this, [this] { m_client_mgr->showHelpPage(); });
    connect(m_new_share_action, &QAction::triggered, this,
            [this] { m_client_mgr->showPreferenceFromManage(); });
    connect(m_pause_action, &QAction::triggered, this, &SysTray::sigPause);
    // Slots run in the order they were connected, so sigPause goes out before the menu is blocked;
    // the same holds for Resume. The menu then stays blocked until unblockSystemTrayMenu is
    // called. That call must come after the click has been handled: made from a slot connected
    // directly to sigPause, it would be overridden by the block that follows.
    connect(m_pause_action, &QAction::triggered, this, &SysTray::sigBlockUI);
    connect(m_resume_action, &QAction::triggered, this, &SysTray::sigResume);
    connect(m_resume_action, &QAction::triggered, this, &SysTray::sigBlockUI);
    connect(m_quit_action, &QAction::triggered, this, &SysTray::sigQuit);
    connect(this, &SysTray::sigBlockUI, this, &SysTray::blockSystemTrayMenu);
    connect(this, &QSystemTrayIcon::activated, this, &SysTray::iconActivated);
}

QAction* SysTray::entry(Entry which) const {
    switch (which) {
    case EntryStatus:
        return m_status_action;
    case EntryNewShare:
        return m_new_share_action;
    case EntryPause:
        return m_pause_action;
    case EntryResume:
        return m_resume_action;
    case EntryAbout:
        return m_about_action;
    case EntryHelp:
        return m_help_action;
    case EntryQuit:
        return m_quit_action;
    case EntryPreference:
        return m_preference_action;
    case EntryRecentFiles:
        // A submenu is shown, hidden or enabled in its parent menu through its menuAction, which
        // lets setTrayMode treat submenus and plain commands alike.
        return m_recent_file_menu->menuAction();
    case EntrySyncFolders:
        return m_syncfolder_menu->menuAction();
    }
    return nullptr;
}

// The line is measured in the menu's own font, since that is what the row is drawn with. The
// tooltip carries the whole statement, including whatever was elided from the row.
void SysTray::setTrayStatusStatement(const QString& statement) {
    m_statement = statement;
    const QFontMetrics metrics(m_system_tray_menu->font());
    m_status_action->setText(elideStatusLine(statement, metrics, statusLineRoom()));
    m_status_action->setToolTip(statement);
}

void SysTray::setStatusToolTip(const QString& statement) {
    // A tooltip's frame is narrower than a menu row's: the line's room fits it too.
    const QFontMetrics metrics(QToolTip::font());
    setToolTip(StrTable::LoadStr(StrTable::app_name) + QLatin1Char('\n') +
               elideStatusLine(statement, metrics, statusLineRoom()));
}

// The width left for text is the screen's width less what the style puts around a row, the menu's
// frame and the edge room. With a screen of 1280, a row's extras of 40 and a frame of 4, that is
// 1280 - 40 - 4 - 32 = 1204 pixels.
int SysTray::statusLineRoom() const {
    // A positive m_screen_width takes precedence over the real screen.
    int screen = m_screen_width;
    if (screen <= 0) {
        const QScreen* shown_on = m_system_tray_menu->screen();
        if (shown_on == nullptr) {
            shown_on = QGuiApplication::primaryScreen();
        }
        // Without any screen the width counts as 0; the subtraction below then goes negative and
        // the minimum at the end decides.
        screen = shown_on != nullptr ? shown_on->availableGeometry().width() : 0;
    }
    // What a row of the menu takes beside its text, as the style lays it out.
    const QStyle* style = m_system_tray_menu->style();
    QStyleOptionMenuItem option;
    option.initFrom(m_system_tray_menu);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    const QFontMetrics metrics(m_system_tray_menu->font());
    // The contents are given a width of 0, so the width that comes back is just what the style
    // adds beside the text.
    const int row =
        style->sizeFromContents(QStyle::CT_MenuItem, &option, QSize(0, metrics.height()),
                                m_system_tray_menu)
            .width();
    // Doubled because the panel's border and margin lie on both the left and the right.
    const int frame = 2 * (style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr,
                                              m_system_tray_menu) +
                           style->pixelMetric(QStyle::PM_MenuHMargin, nullptr, m_system_tray_menu));
    // Never below a few words, on a screen too narrow for the menu at all.
    return std::max(screen - row - frame - kScreenEdgeRoom, metrics.averageCharWidth() * 20);
}

void SysTray::setTrayMode(int mode) {
    // Checked before the mode becomes an array index: a negative number cast to size_t would point
    // far outside the row. An unknown mode changes nothing, m_mode included.
    if (mode < TrayModeWizard || mode > TrayModeDisable) {
        ORV_LOG(Logger::L_WARNING, kLogComponent, "[WARNING] systray(%d): unknown mode %d\n", mode);
        return;
    }
    for (const ModeRow& row : kModeTable) {
        const Change change = row.change[static_cast<size_t>(mode)];
        if (change != Change::Keep) {
            entry(row.entry)->setVisible(change == Change::Show);
        }
    }
    // Set before applyPauseChoice, which reads it. For the normal mode the table always shows
    // Pause and hides Resume; the call then swaps them if the user has paused.
    m_mode = mode;
    applyPauseChoice();
}

// The choice is remembered in every mode, but it changes the menu only in the normal one;
// otherwise it takes effect when setTrayMode next enters that mode.
void SysTray::setUserPaused(bool paused) {
    m_user_paused = paused;
    applyPauseChoice();
}

void SysTray::applyPauseChoice() {
    // Only the normal mode offers a choice that could contradict the person's: the other modes
    // say themselves what is paused.
    if (m_mode == TrayModeNormal) {
        m_pause_action->setVisible(!m_user_paused);
        m_resume_action->setVisible(m_user_paused);
    }
}

void SysTray::setTrayIcon(int icon, bool use_bw_icon) {
    // Stored before the range check, so redrawIcon repeats the latest type asked for, even one
    // that has no image.
    m_icon_type = icon;
    if (icon < ICON_PAUSE || icon > ICON_DISABLE) {
        return; // stored; the image stays as it is
    }
    const IconFiles& files = kIconFiles[icon];
    setIconFile(QString::fromLatin1(use_bw_icon ? files.bw : files.colour));
}

// Switches between the coloured and the black-and-white image of the current type.
void SysTray::redrawIcon(bool use_bw_style) {
    setTrayIcon(m_icon_type, use_bw_style);
}

void SysTray::setIconFile(const QString& file) {
    const QString path = QDir(m_images_dir).filePath(file);
    if (!QFileInfo::exists(path)) {
        // A missing image is logged but does not stop the change: the file name and the icon are
        // still replaced.
        ORV_LOG(Logger::L_ERR, kLogComponent, "[ERROR] systray(%d): tray image '%s' is missing\n",
                path.toUtf8().constData());
    }
    m_icon_file = file;
    setIcon(QIcon(path));
}

// Puts a file at the top of the recent list without listing its path twice. With rows A B C D E,
// adding C gives C A B D E: the shift stops at C's old row, and D and E stay. Adding F gives F A B
// C D, and E drops out. A file that no longer exists gets a labelled text and a disabled row.
void SysTray::addTrayRecentFile(const QString& short_path, const QString& full_path, bool exist) {
    QString text = exist ? short_path : StrTable::Labelled(StrTable::del, short_path);
    QString path = full_path;
    bool enabled = exist;
    // Each row takes what the row above held; the row that held this path absorbs the move.
    for (TrayFileAction* row : m_recent_files_list) {
        // What the row holds is saved before it is overwritten, as it becomes the next row's
        // content.
        const bool held_enabled = row->isEnabled();
        const QString held_text = row->iconText();
        const QString held_path = row->getFullPathText();
        row->setIconText(text);
        row->setFullPathText(path);
        row->setEnabled(enabled);
        // Compared with the path being added, not the one just written to this row, which after
        // the first step is the content moved down from above.
        if (held_path == full_path) {
            break;
        }
        text = held_text;
        path = held_path;
        enabled = held_enabled;
    }
}

// The rows are reset instead of removed, so the submenu keeps its five places for
// addTrayRecentFile to fill.
void SysTray::clearTrayRecentFile() {
    for (TrayFileAction* row : m_recent_files_list) {
        row->setIconText(tr("(none)"));
        row->setEnabled(false);
    }
}

// The list replaces the earlier one entirely: with three files, rows 0 to 2 are filled and shown
// and rows 3 to 9 are hidden. An empty list hides them all.
void SysTray::updateTrayProcessFile(const QList<process_file_t>& list) {
    for (int i = 0; i < m_process_file_list.size(); ++i) {
        QAction* row = m_process_file_list[i];
        if (i < list.size()) {
            const process_file_t& item = list[i];
            row->setIconText(formalizeProcessFileText(item.syncfolder, item.path, item.action,
                                                      item.rate, item.progress));
            row->setVisible(true);
        } else {
            row->setVisible(false);
        }
    }
}

void SysTray::clearTrayProcessFile() {
    for (QAction* row : m_process_file_list) {
        row->setVisible(false);
    }
}

// Rebuilds the submenu from the enabled sessions. The database is read before anything is deleted,
// so a failed read can leave the present entries in place.
void SysTray::refreshSyncFolderMenu() {
    std::list<SessionInfo> sessions;
    if (SystemDB::getEnabledSession(sessions) != 0) {
        // The entries listed stay: an unreadable database is no reason to hide the folders.
        ORV_LOG(Logger::L_ERR, kLogComponent,
                "[ERROR] systray(%d): cannot read the enabled sessions; the folder menu is kept\n");
        return;
    }
    // qDeleteAll deletes the actions but leaves their pointers in the list, so the list must be
    // cleared before new rows are appended; otherwise the next refresh or the destructor would
    // delete them a second time.
    qDeleteAll(m_syncdolder_list);
    m_syncdolder_list.clear();
    m_syncfolder_menu->clear();
    for (const SessionInfo& session : sessions) {
        const QString folder = QString::fromUtf8(session.sync_folder.c_str());
        // The whole last component ("my.docs" stays whole); a folder ending in "/" has none.
        const QString name = QFileInfo(folder).fileName();
        auto* row = new TrayFileAction;
        // "/home/u/my.docs" is listed as "my.docs"; "/data/" has no last component and is listed
        // in full.
        row->setIconText(name.isEmpty() ? folder : name);
        row->setFullPathText(folder);
        m_syncdolder_list.append(row);
        m_syncfolder_menu->addAction(row);
    }
}

void SysTray::blockSystemTrayMenu() {
    setMenuBlocked(true);
}

void SysTray::unblockSystemTrayMenu() {
    setMenuBlocked(false);
}

// Changes only what can be clicked, not what is visible, so the entries chosen by setTrayMode are
// unaffected. The single file rows are not touched either: after unblocking, a "(none)" row is
// still disabled.
void SysTray::setMenuBlocked(bool blocked) {
    m_system_tray_menu->setEnabled(!blocked);
    for (QMenu* menu : {m_recent_file_menu, m_syncfolder_menu}) {
        menu->setEnabled(!blocked);
        // The submenu's entry in the parent menu has an enabled state of its own, so it is set
        // along with the submenu.
        menu->menuAction()->setEnabled(!blocked);
    }
    for (QAction* action : {m_new_share_action, m_pause_action, m_resume_action, m_about_action,
                            m_help_action, m_quit_action, m_preference_action}) {
        action->setEnabled(!blocked);
    }
}

// The entry does not stay visible through every mode: setTrayMode hides it for Wizard,
// ClientUpdater and Disable, and returning to Normal does not bring it back.
void SysTray::setNewShareActionVisible(bool visible) {
    m_new_share_action->setVisible(visible);
}

// Only a double click acts, and only once the wizard is done; until then it does nothing, as do
// all other kinds of activation.
void SysTray::iconActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::DoubleClick) {
        return;
    }
    if (m_client_mgr->isWizardDone()) {
        m_client_mgr->openSyncFolder();
    }
}
