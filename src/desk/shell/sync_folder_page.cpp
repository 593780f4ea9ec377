// The wizard's sync-folder page: rows from the server's shared folders, the folder verdict,
// and the hand-over to the wizard's commit.
#include "desk/shell/sync_folder_page.h"

#include "clientdb/system_db.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "desk/app/share_monitor.h"
#include "desk/prefs/share_table.h"
#include "desk/prefs/sync_folder_verdict.h"
#include "desk/shell/install_folders.h"
#include "desk/shell/wizard_pages.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace {

constexpr const char* kLogComponent = "wizard_debug";

const QString kWhiteTitle =
    QStringLiteral(" QLabel { \n  color: white; \n  font: 18px; \n\tfont-weight: bold; \n }");
const QString kWhiteText = QStringLiteral(" QLabel { \n  color: white; \n  font: 13px; \n }");

} // namespace

QString localFolderName(const ustring& share_name) {
    // initializePage makes the same test for the text it shows: the share "home" is listed as
    // "home/Orvanta" and is offered the folder "Orvanta" under the home folder.
    if (share_name == ustring("home")) {
        return QStringLiteral("Orvanta");
    }
    // The name comes from the server: the share monitor's rule keeps it directly below the
    // home folder and free of control characters.
    return QString::fromStdString(SafeShareFolderName(share_name.str()));
}

SetSyncFolderPage::SetSyncFolderPage(Wizard* wizard, const DPIinfo& dpi, QWidget* parent)
    : QWizardPage(parent),
      m_dpi(dpi),
      m_share_table(nullptr),
      m_title_label(new QLabel(StrTable::LoadStr(StrTable::msg_seldir), this)),
      m_desc_label(new QLabel(StrTable::LoadStr(StrTable::msg_seldir_description), this)),
      m_wizard(wizard),
      m_global_session_id(SystemDB::getMaxSessionId()),
      m_template_path(installFolder("conf") + QStringLiteral("/blacklist.filter")) {
    setContentsMargins(0, 0, 0, 0);
    for (QLabel* label : {m_title_label, m_desc_label}) {
        label->setAlignment(Qt::AlignJustify);
        label->setWordWrap(true);
    }
    m_share_table = new ShareTable(0, 5, true, this, this, m_dpi);
    m_share_table->initializeTable();

    setWidgetLayout(m_title_label, 8, 18, kWhiteTitle, 580, 32, m_dpi);
    // Dividing by the DPI factor brings the label's height back to the unscaled units of the other
    // numbers here, so that it is not scaled twice when the description is placed below the title.
    const int title_height = static_cast<int>(m_title_label->height() / m_dpi.getDPI());
    setWidgetLayout(m_desc_label, 8, 18 + title_height, kWhiteText, 580, 0, m_dpi);
    setWidgetLayout(m_share_table, 0, 104, QString(), 596, 253, m_dpi);

    // QWizard asks isComplete() again on completeChanged, so ticking or unticking a row updates
    // the Next button at once.
    connect(m_share_table, &ShareTable::sigItemChanged, this, &QWizardPage::completeChanged);
    connect(m_share_table, &ShareTable::sigItemChanged, this,
            &SetSyncFolderPage::slotHandleItemChanged);
    // A sub-folder listing makes a round trip: the table asks by session id, slotHandleGetSvrList
    // adds the connection and the view id, and the answer comes in through
    // slotReturnSvrFolderList, whose signal is passed on to the table by the connection below.
    connect(m_share_table, &ShareTable::sigGetSvrFolderList, this,
            &SetSyncFolderPage::slotHandleGetSvrList);
    connect(this, &SetSyncFolderPage::sigReturnSvrFolderList, m_share_table,
            &ShareTable::sigReturnSvrFolderList);
}

SetSyncFolderPage::~SetSyncFolderPage() = default;

// Fills the table and m_session_list in step: row i of the table belongs to entry i of the list.
// The other methods rely on this and find a row's share by its index alone.
void SetSyncFolderPage::initializePage() {
    // A restart after a failed commit may come without going back: start from an empty table.
    m_share_table->deInitializeTable();
    m_session_list.clear();
    // A copy is sorted, so the wizard's own list keeps its order. Rows come in ascending view id,
    // and the stable sort leaves views with equal ids in the order they were listed.
    std::vector<View> views(m_wizard->getViewList().begin(), m_wizard->getViewList().end());
    std::stable_sort(views.begin(), views.end(),
                     [](const View& a, const View& b) { return a.view_id < b.view_id; });
    const QString home = QDir::homePath();
    ShareTable::btn_filter buttons;
    buttons.setFilterSyncfolder(true);
    buttons.setFilterRmRepo(false);
    buttons.setFilterSelSync(true);

    for (int i = 0; i < static_cast<int>(views.size()); ++i) {
        const View& view = views[static_cast<size_t>(i)];
        m_share_table->insertRow(i);
        m_share_table->initializeRow(i);
        m_share_table->setItemChecked(i, false);
        const bool is_home = view.name == ustring("home");
        // The byte length is passed along, so the conversion does not stop at a NUL inside the
        // server's name.
        const QString shown = is_home ? QStringLiteral("home/Orvanta")
                                      : QString::fromUtf8(view.name.c_str(),
                                                          static_cast<qsizetype>(view.name.size()));
        const QString folder = home + QLatin1Char('/') + localFolderName(view.name);
        m_share_table->setItemText(i, ShareTable::COL_SHARE, shown);
        m_share_table->setItemToolTip(i, ShareTable::COL_SHARE, shown);
        m_share_table->setItemText(i, ShareTable::COL_FOLDER, folder);
        m_share_table->setItemToolTip(i, ShareTable::COL_FOLDER, folder);
        m_share_table->setVisibleBtnFilter(i, buttons);
        m_share_table->setItemIcon(i, ShareTable::COL_SHARE,
                                   view.is_ro
                                       ? QIcon(m_dpi.getScaledPixmap(DPIinfo::FOLDER_READ_ONLY))
                                       : QIcon());

        Wizard::ShareInfo share;
        share.sess_info.sync_folder = ustring(folder.toUtf8().toStdString());
        share.sess_info.share_name = view.name;
        share.sess_info.view_id = view.view_id;
        share.sess_info.setUsed();
        share.sess_info.setEnabled();
        if (view.is_ro) {
            share.sess_info.setReadOnly();
        } else {
            share.sess_info.setReadWrite();
        }
        // The id is used up even when the template below fails to load, and a later fill goes on
        // counting: if the database's highest id is 7, the first fill of two shares takes 8 and 9
        // and the next one starts at 10.
        share.sess_info.session_id = ++m_global_session_id;
        ORV_LOG(Logger::L_DEBUG, kLogComponent,
                "[DEBUG] syncfolder-page(%d): assign session_id [%llu] to '%s'\n",
                static_cast<unsigned long long>(share.sess_info.session_id),
                EscapeForLog(view.name).c_str());
        // Each share gets its own rule list from the template, which updateFilter may later
        // replace for that row alone. A negative result means that the template could not be
        // loaded.
        if (share.initiate_black_list(m_template_path) < 0) {
            ORV_LOG(Logger::L_CRIT, kLogComponent,
                    "[CRITICAL] syncfolder-page(%d): Failed to Load Filter file '%s'.\n",
                    m_template_path.toUtf8().constData());
            // This row has no share behind it: it can be neither ticked nor changed.
            m_share_table->setItemDisabled(i, ShareTable::COL_ENABLE, true);
            m_share_table->setItemDisabled(i, ShareTable::COL_BUTTONS, true);
            // Filling stops here instead of going on to the next view. A share added after this
            // row would land one index too low in m_session_list and be taken for the wrong row.
            return;
        }
        m_session_list.push_back(share);
    }
    m_share_table->hideColumn(ShareTable::COL_STATUS, true);
    if (m_wizard->getMode() == Wizard::MODE_NEW_KX) {
        // The zero timer runs once control is back in the event loop. QWizard sets its buttons'
        // visibility itself after this call while it changes pages, so hiding the button directly
        // would be undone.
        QTimer::singleShot(0, this, &SetSyncFolderPage::hideNextButton);
    }
}

// QWizard calls this when the user goes back: ticks, changed folders and changed rules are
// dropped, and the next visit builds the rows anew from the wizard's views.
void SetSyncFolderPage::cleanupPage() {
    m_share_table->deInitializeTable();
    m_session_list.clear();
    if (m_wizard->getMode() == Wizard::MODE_NEW_KX) {
        // Delayed for the same reason as hideNextButton in initializePage: the page change has to
        // finish first.
        QTimer::singleShot(0, this, &SetSyncFolderPage::hideBackButton);
    }
}

// The guard for every access by row. Both bounds matter, as the table can hold one row more than
// the list: if the second view's template fails, rows 0 and 1 exist but only share 0 does, so
// hasShare(1) is false.
bool SetSyncFolderPage::hasShare(int row) const {
    return row >= 0 && row < static_cast<int>(m_session_list.size()) &&
           row < m_share_table->rowCount();
}

bool SetSyncFolderPage::isComplete() const {
    for (int row = 0; row < static_cast<int>(m_session_list.size()); ++row) {
        if (hasShare(row) && m_share_table->isRowChecked(row)) {
            return true;
        }
    }
    return false;
}

// Commits the ticked shares. Both buttons are disabled first, so that a second click cannot start
// another commit while this one runs.
bool SetSyncFolderPage::validatePage() {
    m_wizard->button(QWizard::NextButton)->setEnabled(false);
    m_wizard->button(QWizard::BackButton)->setEnabled(false);
    // The wizard's list is emptied before the ticked shares go in; otherwise shares from an
    // earlier failed attempt could be committed along with the present choice.
    m_wizard->cleanupSessionList();
    for (int row = 0; row < static_cast<int>(m_session_list.size()); ++row) {
        if (hasShare(row) && m_share_table->isRowChecked(row)) {
            m_wizard->insertEnableSession(m_session_list[static_cast<size_t>(row)]);
        }
    }
    // On failure the wizard tells the user and starts again at its first page, which also
    // brings its buttons back.
    return m_wizard->finalizeFromPage();
}

// Gives 0 for a row without a share.
uint64_t SetSyncFolderPage::getSessionRowId(int row) {
    return hasShare(row) ? m_session_list[static_cast<size_t>(row)].sess_info.session_id : 0;
}

ustring SetSyncFolderPage::getSyncfolder(int row) {
    return hasShare(row) ? m_session_list[static_cast<size_t>(row)].sess_info.sync_folder
                         : ustring();
}

// Judges a folder for one row through syncFolderVerdict, which is handed a test for conflicts with
// the page's other rows and this row's provisional session id.
int SetSyncFolderPage::checkDir(const QString& dir, int row) {
    if (!hasShare(row)) {
        return DIR_NOT_USABLE; // a row without a share cannot take a folder
    }
    const int rows = static_cast<int>(m_session_list.size());
    return syncFolderVerdict(
        dir, rows,
        [&](int i) {
            // The row itself is skipped, or its present folder would conflict with the new one.
            // Unticked rows do not count either, since validatePage does not commit them.
            return i != row && m_share_table->isRowChecked(i) &&
                   folderConflict(m_share_table->getItemText(i, ShareTable::COL_FOLDER), dir);
        },
        getSessionRowId(row));
}

// The new rules are kept only in this page's list until validatePage hands the share to the
// wizard; for a row without a share they are ignored.
void SetSyncFolderPage::updateFilter(int row, const BlackList2& filter) {
    if (hasShare(row)) {
        m_session_list[static_cast<size_t>(row)].black_list = filter;
    }
}

// For a row without a share the caller's filter is left as it was, not emptied.
void SetSyncFolderPage::copyFilter(int row, BlackList2& filter) {
    if (hasShare(row)) {
        filter = m_session_list[static_cast<size_t>(row)].black_list;
    }
}

// Copies a changed folder from the table into the share that will be committed. Ticks need no such
// copy, because isComplete and validatePage read them from the table.
void SetSyncFolderPage::slotHandleItemChanged(int idx_row, int btn_type) {
    if (btn_type == ShareTable::CHANGE_FOLDER && hasShare(idx_row)) {
        m_session_list[static_cast<size_t>(idx_row)].sess_info.sync_folder = ustring(
            m_share_table->getItemText(idx_row, ShareTable::COL_FOLDER).toUtf8().toStdString());
    }
}

// The request names a session id, not a row, so the share is searched for by id. An unknown id is
// logged and no request goes out, which means no answer will follow either.
void SetSyncFolderPage::slotHandleGetSvrList(quint64 sess_id, ustring path) {
    for (const Wizard::ShareInfo& share : m_session_list) {
        if (share.sess_info.session_id == sess_id) {
            emit sigGetSvrFolderList(m_wizard->getConnection(), sess_id, share.sess_info.view_id,
                                     path);
            return;
        }
    }
    ORV_LOG(Logger::L_ERR, kLogComponent, "[ERROR] syncfolder-page(%d): Invalid session_id %llu\n",
            static_cast<unsigned long long>(sess_id));
}

void SetSyncFolderPage::slotReturnSvrFolderList(uint64_t sess_id, ustring path, int result,
                                                std::list<ustring> folders) {
    emit sigReturnSvrFolderList(sess_id, path, result, folders);
}

void SetSyncFolderPage::hideNextButton() {
    m_wizard->button(QWizard::NextButton)->hide();
}

void SetSyncFolderPage::hideBackButton() {
    m_wizard->button(QWizard::BackButton)->hide();
}
