/*
 * Shows the stored versions of one server file in a table and turns a click on a row's button into
 * a download request. A request to show a file fetches its list on a pool thread while a local
 * event loop waits, then stores the path record and the list together and fills the table. Each
 * button is mapped to its row number, which is an index into the stored list, so the table has to
 * be refilled whenever that list changes. The download itself happens elsewhere: after the user
 * picks a target, a signal carries the version, the path record and the target out.
 */
#include "desk/versions/version_browse.h"

#include "core/logger.h"
#include "desk/versions/version_window_frame.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/prompts.h"
#include "desk/widgets/str_table.h"
#include "desk/widgets/warning_msg.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalMapper>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr const char* kTag = "default_component";
constexpr int kColumns = 4;
// Widths before display scaling; the constructor passes them through versionScaled.
constexpr int kIdWidth = 80;
constexpr int kTimeWidth = 150;

// The lister used unless setVersionLister replaces it; it runs on a pool thread, so it must not
// touch widgets.
int listOnServer(std::list<VersionData>& versions, const PathInfo& info) {
    return ProKXGetListVersionBySession(versions, info.connection_entry, info.relative_path,
                                        info.view_id);
}

} // namespace

VersionBrowse::VersionBrowse(QWidget* parent) : VersionBrowse(parent, DPIinfo::getInstance()) {}

VersionBrowse::VersionBrowse(QWidget* parent, const DPIinfo& dpi)
    : QDialog(parent), m_dpi(dpi), m_table(makeVersionWindowFrame(*this, kColumns, dpi)),
      m_download_mapper(new QSignalMapper(this)), m_lister(&listOnServer) {
    m_table->setHorizontalHeaderLabels({StrTable::LoadStr(StrTable::col_id),
                                        StrTable::LoadStr(StrTable::col_time),
                                        StrTable::LoadStr(StrTable::col_computer_name),
                                        StrTable::LoadStr(StrTable::col_file_action)});
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    // The computer name takes the width that the three fixed columns leave over.
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Fixed);
    m_table->setColumnWidth(0, versionScaled(dpi, kIdWidth));
    m_table->setColumnWidth(1, versionScaled(dpi, kTimeWidth));
    fitHeaderTexts(*m_table, dpi);
    connect(m_download_mapper, &QSignalMapper::mappedInt, this, &VersionBrowse::slotDownloadVersion);
}

VersionBrowse::~VersionBrowse() = default;

// Leaves the path record and the window title alone, so a download from these rows is sent with
// the path of the last successful slotShowVersion.
void VersionBrowse::setVersionList(const QList<VersionData>& versions) {
    m_version_list = versions;
    fillRows();
}

void VersionBrowse::slotShowVersion(PathInfo info) {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] version-browse(%d): slot show version.\n");
    raise();
    show();
    activateWindow();

    // A small loading note over the browser while the list comes; the interface keeps running
    // in the local loop.
    QDialog loading(this);
    // Blocks input to the browser behind the note, so its old rows cannot be clicked while the new
    // list is on its way.
    loading.setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(&loading);
    layout->addWidget(new QLabel(StrTable::LoadStr(StrTable::loading) + QStringLiteral("....."),
                                 &loading));
    loading.show();
    std::list<VersionData> versions;
    // The pool thread gets its own copy, because setVersionLister could replace the member while
    // the local loop runs.
    const VersionLister lister = m_lister;
    QFutureWatcher<int> watcher;
    QEventLoop loop;
    // Connected before setFuture, so that the end of a very quick listing cannot be missed and
    // leave the loop running.
    connect(&watcher, &QFutureWatcher<int>::finished, &loop, &QEventLoop::quit);
    // The local list is captured by reference, so this method must not return before the lister
    // has ended; the loop and result() below see to that.
    watcher.setFuture(QtConcurrent::run([&versions, lister, info] { return lister(versions, info); }));
    if (!watcher.isFinished()) {
        loop.exec();
    }
    const int rc = watcher.result();
    loading.close();

    // A listing that succeeds but holds no version counts as a failure too. The path record, list
    // and rows of the file shown before are left unchanged.
    if (rc != 0 || versions.empty()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-browse(%d): listing failed (%d, %d versions)\n",
                rc, static_cast<int>(versions.size()));
        showWarningMsg(StrTable::LoadStr(StrTable::app_name),
                       StrTable::LoadStr(StrTable::desc_cannot_list_version), this);
        close();
        return;
    }
    m_path_info = std::move(info);
    m_version_list = QList<VersionData>(versions.begin(), versions.end());
    // The part after the last "/" becomes the title: "docs/a/plan.txt" gives "plan.txt".
    setWindowTitle(QString::fromUtf8(m_path_info.relative_path.c_str()).section(QLatin1Char('/'), -1));
    fillRows();
}

void VersionBrowse::fillRows() {
    const int rows = static_cast<int>(m_version_list.size());
    for (int row = 0; row < rows; ++row) {
        const VersionData& v = m_version_list.at(row);
        // Existing rows are reused and new ones are added at the end. Items are made for the three
        // text columns; the fourth holds a button instead.
        if (row >= m_table->rowCount()) {
            m_table->insertRow(row);
            for (int column = 0; column < 3; ++column) {
                m_table->setItem(row, column, new QTableWidgetItem());
            }
        }
        QTableWidgetItem* id = m_table->item(row, 0);
        id->setText(QString::number(v.version_idx));
        id->setTextAlignment(Qt::AlignCenter);
        // The modification time counts seconds since 1970 in UTC and is shown in local time.
        m_table->item(row, 1)->setText(
            QDateTime::fromSecsSinceEpoch(v.mtime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        m_table->item(row, 2)->setText(v.computer_name);
        auto* button = new QPushButton();
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        const QPixmap image = m_dpi.getScaledPixmap(DPIinfo::BT_DOWNLOAD);
        button->setIcon(QIcon(image));
        button->setIconSize(image.size());
        connect(button, &QPushButton::clicked, m_download_mapper,
                qOverload<>(&QSignalMapper::map));
        m_download_mapper->setMapping(button, row);
        m_table->setCellWidget(row, 3, button); // the row's former button goes with it
    }
    // Drops surplus rows from the bottom, so the indexes of the rows kept do not shift: going from
    // 5 rows to 2 removes rows 4, 3 and 2.
    while (m_table->rowCount() > rows) {
        m_table->removeRow(m_table->rowCount() - 1);
    }
    fillToolTips(*m_table);
}

void VersionBrowse::slotDownloadVersion(int row_id) {
    // The row comes from a button mapping or an outside caller, so it is checked against the
    // current list before use.
    if (row_id < 0 || row_id >= m_version_list.size()) {
        return;
    }
    const VersionData version = m_version_list.at(row_id);
    // Proposes the version's own file name in the home folder: a path ending in "a/plan.txt" gives
    // "plan.txt" there.
    const QString proposed = QDir::homePath() + QDir::separator() +
                             version.path.section(QLatin1Char('/'), -1);
    const QString target =
        Prompts::current().chooseSaveFile(StrTable::LoadStr(StrTable::title_folderpath), proposed, nullptr);
    // An empty target means that no file was chosen, so no download is requested.
    if (target.isEmpty()) {
        return;
    }
    emit sigDownloadVersion(version, m_path_info, target);
}

void VersionBrowse::slotHandleAllDownloadTaskBusy() {
    showWarningMsg(StrTable::LoadStr(StrTable::app_name),
                   StrTable::LoadStr(StrTable::desc_cannot_download), this);
}
