// The control centre's share page: rows from the settings database, the enable boxes and
// folders collected until Apply.
#include "desk/prefs/share_setting_page.h"

#include "clientdb/system_db.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "desk/app/failed_file_text.h"
#include "desk/app/kx_session.h"
#include "desk/app/share_monitor.h"
#include "desk/app/system_info_manager.h"
#include "desk/app/system_settings.h"
#include "desk/prefs/share_setting_owner.h"
#include "desk/prefs/share_table.h"
#include "desk/prefs/sync_folder_verdict.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/marv_button.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The same component name as in the share table, so the messages of both are logged together.
constexpr const char* kLogComponent = "preference_debug";

// Only the label changes for the share stored as "home"; the record keeps its own name.
QString shownShareName(const SessionInfo& session) {
    return session.share_name == ustring("home") ? QStringLiteral("home/Orvanta")
                                                 : QString::fromUtf8(session.share_name.c_str());
}

// An error of the session or of its connection gives red before the status is looked at. The
// statuses are those of statCode2String: 1 (up to date) is green, 3 (paused) dark blue, and the
// rest, such as 2 (syncing), a lighter blue.
QColor statusColor(int session_status, int session_err, int connection_err) {
    if (session_err != 0 || connection_err != 0) {
        return QColor(Qt::red);
    }
    switch (session_status) {
    case 1:
        return QColor(0x1C, 0xA6, 0x00);
    case 3:
        return QColor(0x05, 0x0A, 0x64);
    default:
        return QColor(0x00, 0x86, 0xE5);
    }
}

} // namespace

ShareSettingPage::ShareSettingPage(ShareSettingOwner* owner, QWidget* parent)
    : ShareSettingPage(owner, DPIinfo::getInstance(), parent) {}

// Builds the table above the Apply button and wires the signals; no session is read here. The rows
// come later, when the page is shown, a listing is requested and loadShareTable is called.
ShareSettingPage::ShareSettingPage(ShareSettingOwner* owner, const DPIinfo& dpi, QWidget* parent)
    : QWidget(parent), m_dpi(dpi), m_ctrl_center(owner) {
    m_ok_button = new MarvButton(StrTable::LoadStr(StrTable::management_proxy_apply_btn),
                                 MarvButton::BLUE_BUTTON, m_dpi);
    m_ok_button->setEnabled(false);
    // The page is passed twice: as the parent widget and as the policy the table asks for session
    // ids, folders and verdicts. With five columns initializeTable sets the column widths, and
    // false selects the control centre's wider button column (90 instead of 60 before scaling).
    m_share_table = new ShareTable(0, 5, false, this, this, m_dpi);
    m_share_table->initializeTable();
    m_buttons_layout = new QHBoxLayout;
    m_buttons_layout->setContentsMargins(0, 0, 0, 0);
    m_buttons_layout->addWidget(m_ok_button, 1, Qt::AlignRight);
    m_main_layout = new QVBoxLayout(this);
    m_main_layout->setContentsMargins(0, 0, 0, 0);
    m_main_layout->addWidget(m_share_table, 1);
    m_main_layout->addSpacing(static_cast<int>(scaledLength(4, m_dpi.getDPI())));
    m_main_layout->addLayout(m_buttons_layout);

    connect(m_ok_button, &QPushButton::clicked, this, &ShareSettingPage::okButtonnClicked);
    connect(m_share_table, &ShareTable::sigItemChanged, this,
            &ShareSettingPage::slotHandleItemChanged);
    // From here on the table's signals are passed straight through, for the control centre to
    // handle.
    connect(m_share_table, &ShareTable::sigReloadSession, this,
            &ShareSettingPage::sigReloadSession);
    connect(m_share_table, &ShareTable::sigBlockUI, this, &ShareSettingPage::sigBlockUI);
    connect(m_share_table, &ShareTable::sigBlockSystemTrayMenu, this,
            &ShareSettingPage::sigBlockSystemTrayMenu);
    connect(m_share_table, &ShareTable::sigUnblockSystemTrayMenu, this,
            &ShareSettingPage::sigUnblockSystemTrayMenu);
    connect(m_share_table, &ShareTable::sigGetSvrFolderList, this,
            &ShareSettingPage::sigGetSvrFolderList);
    // The one connection that runs downwards: the server's folder listing enters through the
    // page's signal and reaches an open selective sync dialog through the table's.
    connect(this, &ShareSettingPage::sigReturnSvrFolderList, m_share_table,
            &ShareTable::sigReturnSvrFolderList);
}

ShareSettingPage::~ShareSettingPage() = default;

// Rebuilds the rows from the settings database and drops edits not yet applied. With no server
// chosen it returns early and leaves the rows as they are.
void ShareSettingPage::loadShareTable() {
    const quint64 conn_id = m_ctrl_center != nullptr ? m_ctrl_center->getCurrentSelectedConnId() : 0;
    if (conn_id == 0) {
        return;
    }
    std::list<SessionInfo> listed;
    if (SystemDB::getValidSessionListByConnectionID(listed, conn_id) != 0) {
        ORV_LOG(Logger::L_ERR, kLogComponent,
                "[ERROR] share-page(%d): cannot read the sessions of connection %llu\n",
                static_cast<unsigned long long>(conn_id));
        // A failed read may have left some entries; dropping them makes the table empty rather
        // than partly filled.
        listed.clear();
    }
    std::vector<SessionInfo> sessions(listed.begin(), listed.end());
    // Stable, so sessions that compare equal keep the order the database gave them.
    std::stable_sort(sessions.begin(), sessions.end(), cmpSessionByViewID);

    // Both vectors are indexed by table row and must be refilled together: isDirty,
    // slotHandleItemChanged and okButtonnClicked check the bounds of the session list only and
    // then index the flags as well.
    m_session_info_list.clear();
    m_checkbox_set.clear();
    const int count = static_cast<int>(sessions.size());
    for (int i = 0; i < count; ++i) {
        const SessionInfo& session = sessions[static_cast<size_t>(i)];
        m_session_info_list.push_back(session);
        m_checkbox_set.push_back(false);
        // Rows of an earlier load are reused, and a row is added only when the table ends here.
        // With 2 rows and 3 sessions, rows 0 and 1 are reused and row 2 is inserted.
        if (m_share_table->rowCount() == i) {
            m_share_table->insertRow(i);
        }
        // Must come before the setters below, which do nothing where the item or widget does not
        // exist yet.
        m_share_table->initializeRow(i);
        const QString shown = shownShareName(session);
        m_share_table->setItemText(i, ShareTable::COL_SHARE, shown);
        m_share_table->setItemToolTip(i, ShareTable::COL_SHARE, shown);
        const QString folder = QString::fromUtf8(session.sync_folder.c_str());
        // The cell now equals the stored folder, which is how isDirty sees the row as unchanged.
        m_share_table->setItemText(i, ShareTable::COL_FOLDER, folder);
        m_share_table->setItemToolTip(i, ShareTable::COL_FOLDER, folder);
        // Setting the box from code does not mark the row as changed: the table listens to
        // clicked, which Qt emits for the user's clicks and not for setChecked.
        m_share_table->setItemChecked(i, session.isEnabled());
        m_share_table->setItemDisabled(i, ShareTable::COL_ENABLE, false);
        // A synced session keeps its folder; only a used, disabled session has local data to
        // remove.
        ShareTable::btn_filter filter;
        // A used, disabled session gets both the folder and the remove button, a disabled one
        // never used gets the folder button only, and an enabled one gets neither.
        filter.setFilterSyncfolder(!session.isEnabled());
        filter.setFilterRmRepo(session.isUsed() && !session.isEnabled());
        filter.setFilterSelSync(true);
        m_share_table->setEnabledBtnFilter(i, filter);
    }
    // Empties the rows left over from a longer list before they are cut off: with 5 rows and 3
    // sessions, rows 3 and 4.
    for (int row = count; row < m_share_table->rowCount(); ++row) {
        m_share_table->clearRow(row);
    }
    m_share_table->setRowCount(count);
    m_ok_button->setEnabled(isDirty());
    refreshShareTable();
}

// Updates the status cells and the read-only marks only. Boxes and folders are left alone, so it
// can run between loads without losing edits that wait for Apply. Whether a row has a status
// depends on the loaded record, not on its box: a freshly ticked row stays blank.
void ShareSettingPage::refreshShareTable() {
    const int rows =
        std::min(m_share_table->rowCount(), static_cast<int>(m_session_info_list.size()));
    for (int row = 0; row < rows; ++row) {
        const SessionInfo& session = m_session_info_list[static_cast<size_t>(row)];
        if (session.isEnabled()) {
            int session_status = 0;
            int session_err = 0;
            int connection_status = 0;
            int connection_err = 0;
            if (SystemDB::getSessionStatusAndErr(session.session_id, session_status, session_err,
                                                 connection_status, connection_err) != 0) {
                ORV_LOG(Logger::L_ERR, kLogComponent,
                        "[ERROR] share-page(%d): no status for session %llu\n",
                        static_cast<unsigned long long>(session.session_id));
                // Resets whatever the failed call may have written. All zeros give an empty status
                // text, unless the sync service has stopped, which statCode2String reports first.
                session_status = session_err = connection_status = connection_err = 0;
            }
            QString text =
                statCode2String(session_status, session_err, connection_status, connection_err);
            FileEvent failed;
            // The connection error is checked because statCode2String puts it before the session's
            // error; without the check a file's text would replace the message about the
            // connection.
            if (connection_err == 0 && session_err == SessionObj::SESSION_ERR_FILES_SET_ASIDE &&
                SystemInfoManager::getErrorFileList().firstOf(session.session_id, failed)) {
                // The item the Overview names, not only that something is wrong.
                text = FailedFileText(failed, QString::fromUtf8(session.sync_folder.c_str()));
            }
            m_share_table->setItemForeground(
                row, ShareTable::COL_STATUS,
                statusColor(session_status, session_err, connection_err));
            // The text goes before the tooltip: it can resize the column and the row, and
            // setItemToolTip then looks at which cell lies under the pointer.
            m_share_table->setItemText(row, ShareTable::COL_STATUS, text);
            m_share_table->setItemToolTip(row, ShareTable::COL_STATUS, text);
        } else {
            // Clears what an earlier load may have left here while the row's session was enabled.
            m_share_table->setItemText(row, ShareTable::COL_STATUS, QString());
            m_share_table->setItemToolTip(row, ShareTable::COL_STATUS, QString());
        }
        // Read again because the record in m_session_info_list dates from the last load, and the
        // read-only state may have changed since.
        SessionInfo current;
        if (SystemDB::getSessionInfoBySessionID(session.session_id, current) != 0) {
            ORV_LOG(Logger::L_ERR, kLogComponent,
                    "[ERROR] share-page(%d): cannot read session %llu again\n",
                    static_cast<unsigned long long>(session.session_id));
        }
        // The empty icon matters too: it removes the mark from a share that is no longer
        // read-only.
        m_share_table->setItemIcon(row, ShareTable::COL_SHARE,
                                   current.isReadOnly()
                                       ? QIcon(m_dpi.getScaledPixmap(DPIinfo::FOLDER_READ_ONLY))
                                       : QIcon());
    }
}

// Changes no row itself; it requests a new listing, and the rows follow when loadShareTable is
// called.
void ShareSettingPage::reloadShareTable() {
    issueListView();
}

// Each show requests a new listing, and the load that follows it replaces edits not applied
// before.
void ShareSettingPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    issueListView();
}

void ShareSettingPage::issueListView() {
    const quint64 conn_id = m_ctrl_center != nullptr ? m_ctrl_center->getCurrentSelectedConnId() : 0;
    if (conn_id == 0) {
        return;
    }
    // Raised before the request, so that the blocker does not come up after an answer that arrives
    // at once.
    emit sigBlockShareLoadUI();
    emit sigIssueListView(conn_id);
    // Until the load, the table still shows the old rows, and Apply would act on rows about to be
    // replaced. loadShareTable sets the button again.
    m_ok_button->setEnabled(false);
}

bool ShareSettingPage::isDirty() const {
    const int rows =
        std::min(m_share_table->rowCount(), static_cast<int>(m_session_info_list.size()));
    for (int row = 0; row < rows; ++row) {
        if (m_checkbox_set[static_cast<size_t>(row)]) {
            return true;
        }
        // Compared with the folder as last loaded or stored, so choosing the original folder again
        // makes the row unchanged.
        const QString stored =
            QString::fromUtf8(m_session_info_list[static_cast<size_t>(row)].sync_folder.c_str());
        if (m_share_table->getItemText(row, ShareTable::COL_FOLDER) != stored) {
            return true;
        }
    }
    return false;
}

// Handles every change the table reports. CHANGE_FOLDER has no branch, since the new folder is
// already in the cell and isDirty finds it there; the table also sends it when the folder dialog
// was cancelled, and then nothing differs.
void ShareSettingPage::slotHandleItemChanged(int idx_row, int btn_type) {
    if (idx_row >= 0 && idx_row < static_cast<int>(m_session_info_list.size())) {
        if (btn_type == ShareTable::CHANGE_ENABLE) {
            // A flip, not a set: ticking and then unticking gives true and then false, so the row
            // is clean again. A tick the table refuses is undone there without a signal, which
            // keeps flag and box in step.
            m_checkbox_set[static_cast<size_t>(idx_row)] =
                !m_checkbox_set[static_cast<size_t>(idx_row)];
        } else if (btn_type == ShareTable::CHANGE_REMOVE) {
            // Removal does not wait for Apply; the table has already asked the user to confirm it.
            emit sigIssueRemoveSessionEnv(m_session_info_list[static_cast<size_t>(idx_row)].session_id);
            emit sigBlockUI();
        }
    } else {
        ORV_LOG(Logger::L_ERR, kLogComponent, "[ERROR] share-page(%d): no row %d\n", idx_row);
    }
    m_ok_button->setEnabled(isDirty());
}

// Works row by row: a changed folder is stored in the settings database first, then a session
// whose box changed is put in the list to enable or to disable. Both lists go out in one signal at
// the end.
void ShareSettingPage::okButtonnClicked() {
    m_ok_button->setEnabled(false);
    QVector<SessionInfo> enable_list;
    QVector<SessionInfo> disable_list;
    const int rows =
        std::min(m_share_table->rowCount(), static_cast<int>(m_session_info_list.size()));
    for (int row = 0; row < rows; ++row) {
        SessionInfo& session = m_session_info_list[static_cast<size_t>(row)];
        const QString folder = m_share_table->getItemText(row, ShareTable::COL_FOLDER);
        if (folder != QString::fromUtf8(session.sync_folder.c_str())) {
            // The change is made on a copy, so that after a failed store the row's record still
            // holds the old folder and isDirty goes on finding a difference.
            SessionInfo changed = session;
            changed.sync_folder = ustring(folder.toUtf8().toStdString());
            if (SystemDB::updateSessionInfo(changed) != 0) {
                // Nothing of this row goes out: the daemon would sync a folder the settings
                // database does not know. The row stays dirty for another Apply.
                ORV_LOG(Logger::L_ERR, kLogComponent,
                        "[ERROR] share-page(%d): cannot store folder '%s' of session %llu\n",
                        folder.toUtf8().constData(),
                        static_cast<unsigned long long>(session.session_id));
                continue;
            }
            // The folder the tray opens follows the share: the old one is no longer synced.
            if (SystemSettings::followMovedFolder(session.sync_folder, changed.sync_folder) != 0) {
                // Only logged: the share's new folder is already stored, and the row goes on as
                // changed.
                ORV_LOG(Logger::L_ERR, kLogComponent,
                        "[ERROR] share-page(%d): the folder to open may still name '%s'\n",
                        EscapeForLog(session.sync_folder.str()).c_str());
            }
            // Done after followMovedFolder, which needs the old folder, and before the session is
            // copied into a list below, so that the copy carries the new one.
            session.sync_folder = changed.sync_folder;
        }
        if (m_checkbox_set[static_cast<size_t>(row)]) {
            // The flag says that the box changed, the box itself says which way.
            if (m_share_table->isRowChecked(row)) {
                enable_list.push_back(session);
            } else {
                disable_list.push_back(session);
            }
            m_checkbox_set[static_cast<size_t>(row)] = false;
        }
    }
    // Reached when only folders changed, which are stored by now, or when no row with a changed
    // box could be stored. There is nothing to send, so the blocker stays down, and Apply comes
    // back only if some row is still dirty.
    if (enable_list.isEmpty() && disable_list.isEmpty()) {
        ORV_LOG(Logger::L_ERR, kLogComponent,
                "[ERROR] share-page(%d): setSessions without session change.\n");
        m_ok_button->setEnabled(isDirty());
        return;
    }
    emit sigBlockUI();
    emit sigSetSession(enable_list, disable_list);
}

// Gives 0 for a row without a session, so callers need not check the range first.
uint64_t ShareSettingPage::getSessionRowId(int row) {
    if (row < 0 || row >= static_cast<int>(m_session_info_list.size())) {
        return 0;
    }
    return m_session_info_list[static_cast<size_t>(row)].session_id;
}

// The folder as last loaded or stored; one chosen but not yet applied is only in the table's cell.
// A row out of range gives an empty string.
ustring ShareSettingPage::getSyncfolder(int row) {
    if (row < 0 || row >= static_cast<int>(m_session_info_list.size())) {
        return {};
    }
    return m_session_info_list[static_cast<size_t>(row)].sync_folder;
}

// Judges a folder for a row, both when one is chosen and when the row's box is ticked.
int ShareSettingPage::checkDir(const QString& dir, int row) {
    const int rows =
        std::min(m_share_table->rowCount(), static_cast<int>(m_session_info_list.size()));
    return syncFolderVerdict(
        dir, rows,
        [&](int i) {
            // Compares with the folders on screen, so choices not yet applied count as well. The
            // row itself is skipped, or ticking it would compare its folder with itself. Unticked
            // rows do not count; ticking one later brings its folder through this check.
            return i != row && m_share_table->isRowChecked(i) &&
                   folderConflict(dir, m_share_table->getItemText(i, ShareTable::COL_FOLDER));
        },
        getSessionRowId(row));
}
