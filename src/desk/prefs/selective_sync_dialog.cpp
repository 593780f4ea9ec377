/*
 * Runs the selective-sync dialog for one session, from loading its rules to handing back the
 * changed set. Initialize loads the rule set first and then fills the tree, the size and the names
 * from it. Expanding a folder emits a query and blocks the tree until renderFolderList receives
 * the answer. Applying rebuilds the rules from the cleared boxes, the size and the names on top of
 * the loaded set. The result goes to the session's file, followed by a reload request, or in the
 * wizard to the table that opened the dialog.
 */
#include "desk/prefs/selective_sync_dialog.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "desk/prefs/black_list_dialog.h"
#include "desk/prefs/folder_chooser.h"
#include "desk/prefs/marv_tree_widget_item.h"
#include "desk/prefs/selective_rules.h"
#include "desk/prefs/share_table.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/marv_button.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace {

constexpr const char* kTag = "default_component";

// The template path is shared by all dialogs through static methods, so both the getter and the
// setter take this lock.
std::mutex g_template_lock;
ustring g_template_path; // guarded by g_template_lock; empty: not computed yet

// Session 7 gets a path ending in "/session/7/conf" below the user's home folder. The path is only
// put together here; btnSaveClicked creates the folder when it is missing.
ustring sessionConfFolder(quint64 session_id) {
    return ustring(QDir::homePath().toStdString() + "/.Orvanta/Orvanta-data/session/" +
                   std::to_string(session_id) + "/conf");
}

// Makes the folder and its missing parents, private to the user. True when it exists after.
bool makeFolders(const std::string& folder) {
    std::string path;
    size_t pos = 0;
    // For "/a/b" the search starts behind the leading slash, so the first round makes "/a" and the
    // second, with no slash left, makes "/a/b" and ends the loop.
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        path = folder.substr(0, pos);
        if (path.empty()) {
            continue;
        }
        // EEXIST is accepted because most parents are usually there already. It is also reported
        // for a plain file of that name, which is why the result is checked once more after the
        // loop.
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

SelectiveSyncDialog::SelectiveSyncDialog(QWidget* table, int row, bool from_wizard)
    : SelectiveSyncDialog(table, row, from_wizard, DPIinfo::getInstance()) {}

// The dialog has no Qt parent that would delete it. The member parent hides QObject::parent() and
// is null when table is not a ShareTable; the session id then stays 0 and the sync folder empty.
SelectiveSyncDialog::SelectiveSyncDialog(QWidget* table, int row, bool from_wizard,
                                         const DPIinfo& dpi)
    : QDialog(nullptr), parent(qobject_cast<ShareTable*>(table)), m_dpi(dpi), m_index(row),
      m_from_wizard(from_wizard) {
    m_dpi.scaleWindowFont(this); // the folder tree's rows and every text without a sheet size
    const double f = m_dpi.getDPI();
    setFixedSize(static_cast<int>(scaledLength(450, f)), static_cast<int>(scaledLength(330, f)));
    m_main_layout = new QVBoxLayout(this);
    m_main_layout->setSpacing(0);
    const int margin = static_cast<int>(scaledLength(10, f));
    m_main_layout->setContentsMargins(margin, margin, margin, margin);
    if (parent != nullptr) {
        m_session_id = parent->getSessionRowId(row);
        m_sync_folder = parent->getSyncfolder(row);
    }
    // Needs the session id read just above, as the id is part of the path.
    m_filter_file = ustring(sessionConfFolder(m_session_id).str() + "/blacklist.filter");
}

// The black-list dialog is still null when Initialize was not run or failed early, which delete
// accepts.
SelectiveSyncDialog::~SelectiveSyncDialog() { delete m_black_list_dialog; }

ustring SelectiveSyncDialog::templateFilterPath() {
    std::lock_guard<std::mutex> lock(g_template_lock);
    // Computed on first use and then kept. Setting an empty path through setTemplateFilterPath
    // brings this default back on the next call.
    if (g_template_path.empty()) {
        g_template_path = ustring(QCoreApplication::applicationDirPath().toStdString() +
                                  "/../conf/blacklist.filter");
    }
    return g_template_path;
}

void SelectiveSyncDialog::setTemplateFilterPath(const ustring& path) {
    std::lock_guard<std::mutex> lock(g_template_lock);
    g_template_path = path;
}

// The order of steps matters: the rules must be loaded before the tree and the file choices are
// read from them, and createBtnLayout places a button that initFileTypeSelectiveSync makes. The
// session's own file wins over the template whenever it exists; if it cannot be loaded, the
// template is not tried instead.
int SelectiveSyncDialog::Initialize() {
    m_black_list = std::make_unique<BlackList2>();
    struct stat st {};
    const ustring source =
        stat(m_filter_file.c_str(), &st) == 0 ? m_filter_file : templateFilterPath();
    if (m_black_list->Load(source) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] selective-sync(%d): Failed to Load Filter. (%s)\n",
                EscapeForLog(source).c_str());
        return -1;
    }
    // Has to come before the steps below, which take the exclusions, the size and the names from
    // this set.
    if (m_from_wizard && parent != nullptr) {
        parent->loadFilterFromParent(m_index, *m_black_list);
    }
    m_max_file_size = 0;
    if (initFolderBaseSelectiveSync() != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] selective-sync(%d): Failed to initFolderBaseSelectiveSync\n");
        return -1;
    }
    m_main_layout->addLayout(m_folder_ss_layout);
    initFileTypeSelectiveSync();
    createBtnLayout();
    setStyleSheet(QStringLiteral("QDialog { background-color: White;}"));
    setWindowTitle(StrTable::LoadStr(StrTable::advanced_settings));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    return 0;
}

int SelectiveSyncDialog::initFolderBaseSelectiveSync() {
    const double f = m_dpi.getDPI();
    const auto px = [f](int base) { return static_cast<int>(scaledLength(base, f)); };
    m_folder_chooser = new FolderChooser(m_dpi, this);
    connect(m_folder_chooser, &FolderChooser::itemExpanded, this,
            &SelectiveSyncDialog::querySubFolder);
    connect(m_folder_chooser, &FolderChooser::itemSelectionChanged, this,
            &SelectiveSyncDialog::handleitemSelectionChanged);

    m_folder_ss_lable = new QLabel(StrTable::LoadStr(StrTable::folder_selective_sync), this);
    m_folder_ss_lable->setWordWrap(true);
    m_folder_ss_lable->setContentsMargins(0, px(10), 0, px(5));

    m_folder_chooser->setFixedSize(px(430), px(240));
    m_folder_chooser->adjustLoadingBarPosition();
    m_folder_chooser->setStyleSheet(m_dpi.getScaledStyleSheet(QStringLiteral(
        "QWidget { border-style:solid; border-width:1px; border-color:#D7E1EB; }\n"
        "QTreeWidget { font-size: 12px; }"))); // the rows scale with the display

    auto* root = new MarvTreeWidgetItem;
    const std::string& folder = m_sync_folder.str();
    const size_t cut = folder.find_last_of("/\\");
    // "/home/u/Docs" shows as "Docs"; a path without a separator is shown whole.
    root->setText(0, QString::fromUtf8(cut == std::string::npos ? folder : folder.substr(cut + 1)));
    root->setPath(ustring("/"));
    root->setIcon(0, QIcon(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../images/tray_ico_normal_2.png")));
    root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // With no check state and no user-checkable flag the root shows no box, so the sync folder as
    // a whole cannot be cleared.
    root->setData(0, Qt::CheckStateRole, QVariant());
    root->setType(MarvTreeWidgetItem::SERVER | MarvTreeWidgetItem::LOCAL);
    m_folder_chooser->insertTopLevelItem(root);

    // initBlockPrefixNode
    Filter* filter = m_black_list->GetFilter();
    // The paths are gathered first so that the filter is given back before the tree is built,
    // because that loop can return early.
    std::list<ustring> stored;
    const value_type_string_set& prefixes = filter->Common.black_path_prefix_selective_sync;
    for (size_t i = 0; i < prefixes.used; ++i) {
        stored.emplace_back(prefixes.set[i]);
    }
    m_black_list->ReturnFilter();
    // The root must be in the chooser by now, since the nodes are added below top-level item 0.
    for (const ustring& path : stored) {
        if (addBlockedPrefixTreeNode(m_folder_chooser, path) != 0) {
            return -1;
        }
    }

    m_folder_ss_layout = new QVBoxLayout;
    m_folder_ss_layout->addWidget(m_folder_ss_lable);
    m_folder_ss_layout->addWidget(m_folder_chooser);
    return 0;
}

void SelectiveSyncDialog::initFileTypeSelectiveSync() {
    m_btn_black_list = new MarvButton(StrTable::LoadStr(StrTable::black_list_btn),
                                      MarvButton::BLUE_BUTTON, m_dpi);
    m_btn_black_list->adjustSize();
    connect(m_btn_black_list, &QPushButton::clicked, this,
            &SelectiveSyncDialog::btnBlackListClicked);
    m_black_list_dialog = new BlackListDialog(this, m_dpi);
    m_black_list_dialog->hide();

    // These two members are the working copy that the black-list dialog edits and prepareFilter
    // reads. The size is 10240 when the rules store no limit.
    m_max_file_size = selectiveMaxSizeMiB(*m_black_list);
    m_block_name_list = selectiveBlockNames(*m_black_list);
}

void SelectiveSyncDialog::createBtnLayout() {
    m_btn_save = new MarvButton(StrTable::LoadStr(StrTable::management_proxy_apply_btn),
                                MarvButton::BLUE_BUTTON, m_dpi);
    // Stays off until enableSaveBtn is called, for example after a change of selection in the
    // tree.
    m_btn_save->setEnabled(false);
    m_btn_save->setFocusPolicy(Qt::NoFocus);
    m_btn_cancel = new MarvButton(StrTable::LoadStr(StrTable::management_proxy_cancel_btn),
                                  MarvButton::GRAY_BUTTON, m_dpi);
    m_btn_cancel->setFocusPolicy(Qt::NoFocus);
    if (m_from_wizard) {
        connect(m_btn_save, &QPushButton::clicked, this, &SelectiveSyncDialog::btnWizardClicked);
    } else {
        connect(m_btn_save, &QPushButton::clicked, this, &SelectiveSyncDialog::btnSaveClicked);
    }
    // Cancel only closes the dialog, so neither the rule file nor the table sees the choices.
    connect(m_btn_cancel, &QPushButton::clicked, this, &QDialog::close);

    m_btn_layout = new QHBoxLayout;
    m_btn_layout->setSpacing(static_cast<int>(scaledLength(10, m_dpi.getDPI())));
    m_btn_layout->addWidget(m_btn_black_list, 0, Qt::AlignLeft);
    // The stretch of 1 gives this cell the spare width, which keeps the button beside Cancel on
    // the right and the black-list button on the left.
    m_btn_layout->addWidget(m_btn_save, 1, Qt::AlignRight);
    m_btn_layout->addWidget(m_btn_cancel, 0, Qt::AlignRight);
    m_main_layout->addSpacing(static_cast<int>(scaledLength(10, m_dpi.getDPI())));
    m_main_layout->addLayout(m_btn_layout);
}

QTreeWidgetItem* SelectiveSyncDialog::getTopLevelItem(int index) const {
    return m_folder_chooser != nullptr ? m_folder_chooser->getTopLevelItem(index) : nullptr;
}

void SelectiveSyncDialog::blockSelectiveSyncUI() {
    if (m_folder_chooser != nullptr) {
        m_folder_chooser->enableTreeWiget(false);
    }
}

void SelectiveSyncDialog::unblockSelectiveSyncUI() {
    if (m_folder_chooser != nullptr) {
        m_folder_chooser->enableTreeWiget(true);
    }
}

void SelectiveSyncDialog::enableSaveBtn() {
    if (m_btn_save != nullptr) {
        m_btn_save->setEnabled(true);
    }
}

void SelectiveSyncDialog::setMaxFileSize(quint64 mib) {
    // With 0 turned into 10240, buildSelectiveRules keeps a loaded set without a limit unlimited,
    // while a set that had a limit gets 10240 MiB.
    m_max_file_size = mib == 0 ? kSelectiveMaxSizeMiB : mib;
}

void SelectiveSyncDialog::querySubFolder(QTreeWidgetItem* item) {
    auto* marv = dynamic_cast<MarvTreeWidgetItem*>(item);
    if (marv == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] selective-sync(%d): Invalid parameter to querySubFolder\n");
        return;
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] selective-sync(%d): Recieve expand event '%s'\n",
            EscapeForLog(marv->getPath()).c_str());
    // The path sent here must come back unchanged in the answer, because renderFolderList finds
    // the item by it.
    emit sigGetSvrFolderList(m_session_id, marv->getPath());
    blockSelectiveSyncUI();
}

void SelectiveSyncDialog::renderFolderList(quint64 sess_id, ustring path, int result,
                                           std::list<ustring> folders) {
    // An answer for another session must not touch this tree. It is ignored and the tree stays
    // blocked for the answer still awaited.
    if (sess_id != m_session_id) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] selective-sync(%d): renderFolderList : session not match, orig '%llu' but "
                "current '%llu'\n",
                static_cast<unsigned long long>(sess_id),
                static_cast<unsigned long long>(m_session_id));
        return;
    }
    // Only a rendered answer frees the tree that querySubFolder blocked. A failed query for a
    // known path counts as rendered, since renderAnswer logs the error and still returns 0.
    if (renderAnswer(m_folder_chooser, m_sync_folder, path, result, folders) != 0) {
        return;
    }
    unblockSelectiveSyncUI();
}

void SelectiveSyncDialog::handleitemSelectionChanged() { enableSaveBtn(); }

// Fails before Initialize and after btnSaveClicked, which drops the loaded set. The loaded set is
// needed as the base because it carries the rules this dialog does not edit.
int SelectiveSyncDialog::prepareFilter(BlackList2& rules) {
    if (!m_black_list) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] selective-sync(%d): Invalid BlackList\n");
        return -1;
    }
    std::set<ustring> cleared;
    m_folder_chooser->traverseUncheckItems(m_folder_chooser->getTopLevelItem(0), cleared);
    return buildSelectiveRules(*m_black_list, cleared, m_max_file_size, m_block_name_list, rules);
}

int SelectiveSyncDialog::prepareNewFilterFile() {
    BlackList2 rules;
    // The rules are complete before the write starts, so a failed build leaves the existing file
    // as it was.
    if (prepareFilter(rules) != 0) {
        return -1;
    }
    if (rules.Write(m_filter_file) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] selective-sync(%d): Failed to prepare new filter file '%s'\n",
                EscapeForLog(m_filter_file).c_str());
        return -1;
    }
    return 0;
}

// The steps go from folder to file to reload request, and a failure skips those after it. The
// dialog closes in either case, with errors going to the log only.
void SelectiveSyncDialog::btnSaveClicked() {
    const ustring folder = sessionConfFolder(m_session_id);
    bool ready = true;
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] selective-sync(%d): filter folder path '%s' does not existed, create it\n",
                EscapeForLog(folder).c_str());
        if (!makeFolders(folder.str())) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] selective-sync(%d): create folder path '%s' failed: %s\n",
                    EscapeForLog(folder).c_str(), std::strerror(errno));
            ready = false;
        }
    }
    if (ready) {
        if (prepareNewFilterFile() != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] selective-sync(%d): Failed to prepareNewFilterFile\n");
        } else {
            // Sent only after the write succeeded, so that the reload finds the new rules in the
            // file.
            emit sigBlockUI();
            emit sigReloadSession(m_session_id);
        }
    }
    // From here on prepareFilter returns -1 for this dialog.
    m_black_list.reset();
    close();
}

// Writes no file: the rules go to the table under the row the dialog was opened from. The set is
// local and ends with this call, so the table must not keep a reference to it.
void SelectiveSyncDialog::btnWizardClicked() {
    BlackList2 rules;
    if (prepareFilter(rules) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] selective-sync(%d): Failed to prepare BlackList\n");
    } else if (parent != nullptr) {
        parent->updateFilter(m_index, rules);
    }
    close();
}

void SelectiveSyncDialog::btnBlackListClicked() {
    // The dialog object is reused for each click, so it is reloaded before it is shown. exec then
    // holds this call until the user has closed it.
    m_black_list_dialog->reload();
    m_black_list_dialog->exec();
}

void SelectiveSyncDialog::showEvent(QShowEvent* event) {
    // Counterpart of the signal in closeEvent. Apply and Cancel both end in close(), which leads
    // there and lifts the block again.
    emit sigBlockSystemTrayMenu();
    QDialog::showEvent(event);
}

void SelectiveSyncDialog::closeEvent(QCloseEvent* event) {
    emit sigUnblockSystemTrayMenu();
    QDialog::closeEvent(event);
}
