/*
 * Shows the state of the server chosen in the control centre and offers a menu to pause, resume,
 * unlink or edit its connection. A refresh takes the connection id from the owner, the status from
 * the registry and the stored record from the system database, then sets the table, title,
 * description, icon and menu from them. While the page is visible a timer renews the description
 * alone, for the progress of a running sync. The menu's slots change no connection themselves but
 * emit a signal with the id or the entry. Title, description and button are placed by coordinates,
 * so a change of text or width has to end in adjustDescPosition().
 */
#include "desk/prefs/status_setting_page.h"

#include "clientdb/system_db.h"
#include "core/data_folder.h"
#include "core/logger.h"
#include "desk/app/kx_manager.h"
#include "desk/app/system_info_manager.h"
#include "desk/prefs/share_setting_owner.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/prompts.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/status_line_text.h"
#include "desk/widgets/str_table.h"
#include "desk/widgets/text_room.h"

#include <QAction>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kTag = "pref_status_debug";
constexpr int kRows = 6;
// The first five rows hold a label and a value. The sixth has no label item, so item(5, 0) is
// null, and its value is a single space.
constexpr int kLabelledRows = 5;
// This index has to follow the order of the labels in buildTable() and of the values in
// fillTable().
constexpr int kModeRow = 1; // "Connection mode"
// Lengths here are in design units and pass through scaled() before use. This one is the height
// within which title, description and button are centred as a group.
constexpr double kBandHeight = 168;
// The page is designed as wide as its table; a narrower one (a window fitted to a narrow
// screen) first gives up the room left of the status icon.
constexpr double kIconLeft = 80;
constexpr double kTextLeft = 258;
// The two columns take 610 of these 615 units. The title's design reaches to 258 + 385 = 643, past
// the table's edge, so placeForWidth() cuts it to 357 on a page of exactly this width.
constexpr double kTableWidth = 615;
constexpr double kNameColumnWidth = 255;
constexpr double kValueColumnWidth = 355;
constexpr double kTitleWidth = 385;

QString loadStr(int key) { return StrTable::LoadStr(key); }

// The pixel sizes in these sheets are design sizes too; each sheet goes through
// getScaledStyleSheet() before it is set.
const char* const kButtonSheet =
    "QPushButton { \n color: #505A64; \n font-size: 12px; \n padding-left: 14px; \n"
    " padding-right: 14px; \n border: 1px solid #C8D2DC; \n border-radius: 3px; \n"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F5FAFF, stop:1 #F0F5FA); \n }"
    " \n QPushButton:hover { \n border: 1px solid #B4BEC8; \n"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F5FAFF, stop:1 #EBF0F5); \n }"
    " \n QPushButton:open { \n color: #505A64; \n border: 1px solid #B4BEC8; \n"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #EBF0F5, stop:1 #E6EBF0); \n }"
    " \n QPushButton::menu-indicator { \n subcontrol-origin: border; \n"
    " subcontrol-position: right center; \n right: 14px; \n top: 0px; \n }";

const char* const kMenuSheet =
    "QMenu { \n border: 1px solid #C8D2DC; \n background-color: #FFFFFF; \n margin: 0px; \n"
    " padding: 4px; \n } \n QMenu::separator { \n background: #EBF0F5; \n } \n"
    " QMenu::item:selected { \n background-color: #0086E6; \n color: #FFFFFF; \n"
    " height: 28px; \n }";

const char* const kTableSheet =
    "QTableWidget { \n background-color: white; \n border: none; \n"
    " border-top: 1px dashed #505A64; \n padding-top: 6px; \n color: #434343; \n"
    " font-size: 12px; \n }";

// Gives the title's colour by status, in an unscaled sheet that the caller has to scale. A status
// not listed falls to the red of the default branch, so a new harmless status needs a case of its
// own.
QString titleSheet(KXManager::KXStatus status) {
    switch (status) {
    case KXManager::KX_STATUS_UPTODATE:
        return QStringLiteral("color: #1CA600; font: 30px;");
    case KXManager::KX_STATUS_CONNECTING:
    case KXManager::KX_STATUS_SYNCING:
    case KXManager::KX_STATUS_NO_SESSION:
        return QStringLiteral("color: #0086E5; font-size: 30px;");
    case KXManager::KX_STATUS_PAUSE:
        return QStringLiteral("color: #050A64; font: 30px;");
    default:
        return QStringLiteral("color: #FA4B4B; font-size: 30px;");
    }
}

} // namespace

// The event handlers use the child widgets without null tests, so each of them has to be created
// before the constructor returns.
StatusSettingPage::StatusSettingPage(ShareSettingOwner* ctrl_center, KXManager& registry,
                                     const DPIinfo& dpi, QWidget* parent)
    : QWidget(parent), m_ctrl_center(ctrl_center), m_registry(registry), m_dpi(dpi) {
    setContentsMargins(0, 0, 0, 0);
    m_main_layout = new QVBoxLayout(this);
    m_main_layout->setContentsMargins(0, 0, 0, 0);

    m_kx_status_icon = new QLabel(this);
    m_kx_status_icon->setFixedSize(scaled(128), scaled(128));
    m_kx_status_icon->move(scaled(kIconLeft), scaled(20));
    m_text_x = scaled(kTextLeft);

    m_kx_status_title = new QLabel(this);
    m_kx_status_title->setGeometry(m_text_x, scaled(35), scaled(kTitleWidth), scaled(38));
    m_kx_status_title->setStyleSheet(
        dpi.getScaledStyleSheet(QStringLiteral("color: #0086E5; font: 30px;")));

    m_kx_status_desc = new QLabel(this);
    m_kx_status_desc->move(m_text_x, scaled(75));
    // With the width fixed, a longer text can grow the label only downwards, and
    // adjustDescPosition() relies on that when it asks for the new height.
    m_kx_status_desc->setFixedWidth(scaled(300));
    m_kx_status_desc->setMinimumHeight(scaled(20));
    m_kx_status_desc->setWordWrap(true);
    m_kx_status_desc->setStyleSheet(
        dpi.getScaledStyleSheet(QStringLiteral("color: #505A64; font-size: 12px;")));

    m_sys_info_title = new QLabel(loadStr(StrTable::title_status_info), this);
    m_sys_info_title->setGeometry(0, scaled(212), scaled(200), scaled(28));
    m_sys_info_title->setStyleSheet(
        dpi.getScaledStyleSheet(QStringLiteral("color: #0086E5; font: 15px;")));

    m_action_button = new QPushButton(loadStr(StrTable::btn_manage), this);
    m_action_button->setStyleSheet(dpi.getScaledStyleSheet(QString::fromLatin1(kButtonSheet)));
    m_action_button->move(m_text_x, scaled(110));
    m_action_button->setFixedHeight(scaled(28));
    m_action_button->setFocusPolicy(Qt::NoFocus);

    // The button is the menu's parent and so deletes it; setMenu() by itself takes no ownership.
    m_action_menu = new QMenu(m_action_button);
    m_action_menu->setMinimumWidth(scaled(80));
    m_action_menu->setStyleSheet(dpi.getScaledStyleSheet(QString::fromLatin1(kMenuSheet)));
    m_action_pause = m_action_menu->addAction(loadStr(StrTable::pause_connection));
    m_action_resume = m_action_menu->addAction(loadStr(StrTable::resume_connection));
    m_action_unlink = m_action_menu->addAction(loadStr(StrTable::unlink_connection));
    m_action_edit = m_action_menu->addAction(loadStr(StrTable::btn_edit_connection));
    m_action_button->setMenu(m_action_menu);
    // The width counts the menu indicator, which the size hint knows once the menu is set.
    m_action_button->setFixedWidth(m_action_button->sizeHint().width() + scaled(16));

    buildTable();

    // The timer is only created here. It starts in showEvent(), so a page never shown does no
    // polling.
    m_sync_cnt_updater = new QTimer(this);
    connect(m_action_pause, &QAction::triggered, this, &StatusSettingPage::slotPauseBtnClicked);
    connect(m_action_resume, &QAction::triggered, this, &StatusSettingPage::slotResumeBtnClicked);
    connect(m_action_unlink, &QAction::triggered, this, &StatusSettingPage::slotUnlinkBtnClicked);
    connect(m_action_edit, &QAction::triggered, this, &StatusSettingPage::slotRelinkBtnClicked);
    connect(m_sync_cnt_updater, &QTimer::timeout, this, &StatusSettingPage::slotUpdataSyncCount);
}

StatusSettingPage::~StatusSettingPage() { m_sync_cnt_updater->stop(); }

// Zero stands for no connection, also when there is no owner. The callers test for it before they
// ask the registry or emit anything.
quint64 StatusSettingPage::selectedConnId() const {
    return m_ctrl_center != nullptr ? m_ctrl_center->getCurrentSelectedConnId() : 0;
}

// The cast drops any fraction, so a scaled length is a whole number of pixels.
int StatusSettingPage::scaled(double base) const {
    return static_cast<int>(scaledLength(base, m_dpi.getDPI()));
}

void StatusSettingPage::buildTable() {
    m_status_table = new QTableWidget(kRows, 2, this);
    m_status_table->move(0, scaled(240));
    m_status_table->setFixedSize(scaled(kTableWidth), scaled(230));
    auto* header0 = new QTableWidgetItem(QStringLiteral("  ") + loadStr(StrTable::title_name));
    header0->setToolTip(loadStr(StrTable::title_name));
    auto* header1 = new QTableWidgetItem(QStringLiteral("  ") + loadStr(StrTable::title_value));
    header1->setToolTip(loadStr(StrTable::title_value));
    m_status_table->setHorizontalHeaderItem(0, header0);
    m_status_table->setHorizontalHeaderItem(1, header1);
    m_status_table->horizontalHeader()->hide();
    m_status_table->verticalHeader()->hide();
    m_status_table->setEnabled(false);
    m_status_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_status_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_status_table->setShowGrid(false);
    m_status_table->setFocusPolicy(Qt::NoFocus);
    m_status_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Fixed sections ignore the mouse and the contents; the widths change only through
    // setColumnWidth(), which placeForWidth() calls for the value column.
    m_status_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_status_table->setColumnWidth(0, scaled(kNameColumnWidth));
    m_status_table->setColumnWidth(1, scaled(kValueColumnWidth));
    m_status_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_status_table->verticalHeader()->setDefaultSectionSize(scaled(30));
    m_status_table->setContentsMargins(0, 0, 0, 0);
    m_status_table->setStyleSheet(m_dpi.getScaledStyleSheet(QString::fromLatin1(kTableSheet)));

    // Row order: fillTable() lists its values in the same order, and the connection mode has to
    // stay at kModeRow. A label moved here alone would stand beside another row's value.
    const int labels[kLabelledRows] = {StrTable::title_ip, StrTable::title_conn_mode,
                                       StrTable::title_usr, StrTable::title_id,
                                       StrTable::title_ssl_enable};
    QFont label_font(QStringLiteral("verdana"));
    label_font.setWeight(QFont::Bold);
    const QColor foreground(0x50, 0x5A, 0x64);
    for (int row = 0; row < kRows; ++row) {
        // Each row gets a value item, the unlabelled one included, because fillTable() and
        // refresh() call item(row, 1) without a null test. The table owns the items once they are
        // set.
        auto* value = new QTableWidgetItem();
        if (row < kLabelledRows) {
            auto* label = new QTableWidgetItem(loadStr(labels[row]));
            label->setFont(label_font);
            label->setForeground(foreground);
            m_status_table->setItem(row, 0, label);
            value->setForeground(foreground);
        }
        m_status_table->setItem(row, 1, value);
    }
}

// The comparison is exact and minds case: "WAN" gives the WAN text, while "wan" falls through to
// the LAN text like any other unknown mode.
QString StatusSettingPage::connectionModeTranslate(const ustring& mode) {
    const std::string& m = mode.str();
    if (m == "WAN") {
        return loadStr(StrTable::conn_mode_wan);
    }
    if (m == "Reachlet") {
        return loadStr(StrTable::conn_mode_hopgate);
    }
    if (m == "Upgrade") {
        return loadStr(StrTable::conn_mode_reading);
    }
    if (m == "DirectConnect") {
        return loadStr(StrTable::conn_mode_direct);
    }
    return loadStr(StrTable::conn_mode_lan); // "LAN", empty or unknown
}

// Writes the value column from a record, or clears the labelled rows when info is null. The status
// outranks the stored mode: a record saying "WAN" shows as not connected under a connection error
// and as being read while connecting, and only otherwise as WAN.
void StatusSettingPage::fillTable(const ConnectionInfo* info, int status_code) {
    // A record that could not be read shows nothing: a default record would claim encryption.
    QStringList values(kRows - 1);
    if (info != nullptr) {
        const auto status = static_cast<KXManager::KXStatus>(status_code);
        // The stored mode is the route of the last connection; it is no claim that the server
        // is reached now.
        const QString mode = KXManager::isConnectionError(status)
                                 ? loadStr(StrTable::conn_mode_not_connected)
                             : status == KXManager::KX_STATUS_CONNECTING
                                 ? loadStr(StrTable::conn_mode_reading)
                                 : connectionModeTranslate(info->reachlet_mode);
        values = {QString::fromUtf8(info->server_name.c_str()), mode,
                  QString::fromUtf8(info->username.c_str()),
                  QString::fromUtf8(info->computer_name.c_str()),
                  loadStr(info->use_ssl ? StrTable::msg_enabled : StrTable::msg_disabled)};
    }
    for (int row = 0; row < kLabelledRows; ++row) {
        m_status_table->item(row, 1)->setText(values[row]);
    }
    m_status_table->item(kLabelledRows, 1)->setText(QStringLiteral(" "));
}

// Brings the whole page up to date. With no connection chosen, or when the registry has no status
// for it, the page keeps what it showed before.
void StatusSettingPage::refresh() {
    const quint64 conn_id = selectedConnId();
    if (conn_id == 0) {
        return;
    }
    KXManager::KXStatus status = KXManager::KX_STATUS_CONNECTING;
    bool all_error = false;
    if (m_registry.getKXStatusByConnId(conn_id, status, all_error) != 0) {
        return;
    }
    // A sync service that stopped for good reaches no server: its text replaces the server's
    // last one, which would say "connecting" for ever.
    const SystemInfoManager::SystemStatus overall = SystemInfoManager::getInstance().getSysStatus();
    const bool service_stopped = overall == SystemInfoManager::SYS_ERR_SERVICE_STOPPED;
    // No daemon answers (or none reaches the server): nothing is being read, so the mode row
    // says not connected rather than that a status is on its way.
    const bool unreachable = service_stopped || overall == SystemInfoManager::SYS_ERR_IO;
    // The status is replaced before anything is drawn, so the table, title, icon and menu all
    // follow the same value. For SYS_ERR_IO it stays as the registry gave it and only the mode row
    // is overridden.
    if (service_stopped) {
        status = KXManager::KX_STATUS_ABNORMAL_ERR;
    }
    ConnectionInfo info;
    if (SystemDB::getConnectionInfoById(conn_id, info) == 0) {
        fillTable(&info, status);
        // This has to follow fillTable(), which writes the mode row itself and would undo it.
        if (unreachable) {
            m_status_table->item(kModeRow, 1)->setText(loadStr(StrTable::conn_mode_not_connected));
        }
    } else {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] status-page(%d): connection %llu unreadable; its rows stay empty\n",
                static_cast<unsigned long long>(conn_id));
        fillTable(nullptr, status);
    }
    m_kx_status_title->setText(m_registry.KXStatusToString(status));
    m_kx_status_title->setStyleSheet(m_dpi.getScaledStyleSheet(titleSheet(status)));
    // The title is measured with its new text and font, so this comes after both are set. It comes
    // before setDescription(), whose last step places the lines by the title's height.
    fitStatusTitle();
    setDescription(service_stopped
                       ? loadStr(StrTable::status_desc_service_stopped)
                             .arg(QString::fromUtf8((dataFolderPath() + "/log/daemon.log").c_str()))
                       : m_registry.KXStatusToDetailString(status, conn_id));
    m_kx_status_icon->setPixmap(
        m_dpi.getScaledPixmap(KXManager::getIconTypeByStatus(status).getLargeType()));
    showMenuEntries(status);
}

// Chooses the entries by status: a connection error leaves unlink and edit, a pause leaves resume
// and unlink, no session leaves unlink alone, and any other status shows pause, unlink and edit.
// Pause and resume are never both visible.
void StatusSettingPage::showMenuEntries(int status) {
    const auto s = static_cast<KXManager::KXStatus>(status);
    bool pause = true;
    bool resume = false;
    bool edit = true;
    if (KXManager::isConnectionError(s)) {
        pause = false;
    } else if (s == KXManager::KX_STATUS_PAUSE) {
        pause = false;
        resume = true;
        edit = false;
    } else if (s == KXManager::KX_STATUS_NO_SESSION) {
        pause = false;
        edit = false;
    }
    m_action_pause->setVisible(pause);
    m_action_resume->setVisible(resume);
    m_action_unlink->setVisible(true);
    m_action_edit->setVisible(edit);
}

// Undoes the wrapping and height of an earlier, longer text before measuring, or a short title
// would keep two lines' room. The width stays as placeForWidth() set it. Nothing is moved here, so
// the caller has to run adjustDescPosition() afterwards.
void StatusSettingPage::fitStatusTitle() {
    // One line at the design's height; a translation too long for it wraps onto a second line,
    // and the lines below move down with it.
    m_kx_status_title->setWordWrap(false);
    m_kx_status_title->resize(m_kx_status_title->width(), scaled(38));
    TextRoom::wrapWhenTooWide(m_kx_status_title);
}

// Centres title, description and button in the band, with gaps of 4 and 8 units. Heights are
// divided by the factor to calculate in design units and scaled again for the moves. With heights
// of 38, 20 and 28 the top is (168 - 38 - 20 - 4 - 28 - 8) / 2 = 35, which puts the description at
// 77 and the button at 105. A second title line raises the top and pushes the other two down.
void StatusSettingPage::adjustDescPosition() {
    const double factor = m_dpi.getDPI();
    m_kx_status_desc->adjustSize();
    const double a = m_kx_status_title->height() / factor;
    const double b = m_kx_status_desc->height() / factor;
    const double c = m_action_button->height() / factor;
    const double top = (kBandHeight - a - b - 4 - c - 8) / 2;
    const int x = m_text_x;
    m_kx_status_title->move(x, static_cast<int>(scaledLength(top, factor)));
    m_kx_status_desc->move(x, static_cast<int>(scaledLength(top + a + 4, factor)));
    m_action_button->move(x, static_cast<int>(scaledLength(top + a + 4 + b + 8, factor)));
}

void StatusSettingPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeForWidth();
}

// Fits the page to its width. At a factor of 1 and a width of 575 it is 40 short: the icon moves
// from 80 to 40, the text from 258 to 218, the title gets 357 and the value column shrinks from
// 355 to 315. At 500 it is 115 short, but the shift stops at 80 with the icon at the edge, and
// from there on the title narrows.
void StatusSettingPage::placeForWidth() {
    const int short_by = std::clamp(scaled(kTableWidth) - width(), 0, scaled(kIconLeft));
    m_text_x = scaled(kTextLeft) - short_by;
    m_kx_status_icon->move(scaled(kIconLeft) - short_by, m_kx_status_icon->y());
    // Never past the page's edge (a page as wide as its table is narrower than the title's
    // design); it wraps onto a second line if it must.
    const int title = std::max(1, std::min(scaled(kTitleWidth), width() - m_text_x));
    m_kx_status_title->resize(title, m_kx_status_title->height());
    // The value column gives up what the table must.
    const int table = std::clamp(width(), scaled(kTableWidth / 2), scaled(kTableWidth));
    m_status_table->setFixedWidth(table);
    m_status_table->setColumnWidth(1, scaled(kValueColumnWidth) - (scaled(kTableWidth) - table));
    // The new width can change the number of title lines, and so its height, which the placing
    // then reads.
    fitStatusTitle();
    adjustDescPosition();
}

// Runs on each timer tick and renews only the description, and only while the registry reports
// syncing. Title, icon, table and menu stay as the last refresh left them, so a change to another
// status is not shown from here.
void StatusSettingPage::slotUpdataSyncCount() {
    const quint64 conn_id = selectedConnId();
    if (conn_id == 0) {
        return;
    }
    KXManager::KXStatus status = KXManager::KX_STATUS_CONNECTING;
    bool all_error = false;
    if (m_registry.getKXStatusByConnId(conn_id, status, all_error) != 0 ||
        status != KXManager::KX_STATUS_SYNCING) {
        return;
    }
    setDescription(m_registry.KXStatusToDetailString(status, conn_id));
}

void StatusSettingPage::setDescription(const QString& text) {
    // The label wraps: a word no line break brings within it (a long name in a notice) would
    // run past its edge and be clipped unseen, so it is cut in its middle as the tray's status
    // line cuts it; the tooltip keeps the text whole.
    m_kx_status_desc->ensurePolished(); // the font of its style sheet
    const QString shown = elideLongWords(text, QFontMetrics(m_kx_status_desc->font()),
                                         m_kx_status_desc->contentsRect().width());
    // The label gets the shortened text. An empty tooltip removes the one left by an earlier text,
    // so a tip appears only when something was cut.
    m_kx_status_desc->setText(shown);
    m_kx_status_desc->setToolTip(shown == text ? QString() : text);
    // The new text may wrap to another number of lines, which moves the centred group.
    adjustDescPosition();
}

void StatusSettingPage::slotPauseBtnClicked() {
    const quint64 conn_id = selectedConnId();
    if (conn_id == 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] status-page(%d): Invalid connection id %llu\n", 0ULL);
        return;
    }
    // A directly connected listener runs to its end before the menu changes below, so these
    // settings win over any that a refresh made during the emission.
    emit sigPauseByConnection(conn_id);
    // The menu turns at once; a failed pause shows at the next status refresh.
    m_action_resume->setVisible(true);
    m_action_pause->setVisible(false);
}

void StatusSettingPage::slotResumeBtnClicked() {
    const quint64 conn_id = selectedConnId();
    if (conn_id == 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] status-page(%d): Invalid connection id %llu\n", 0ULL);
        return;
    }
    emit sigResumeByConnection(conn_id);
    // Only these two entries are switched. Edit stays hidden, as the paused status left it, until
    // a refresh sets the menu again.
    m_action_resume->setVisible(false);
    m_action_pause->setVisible(true);
}

// Asks before unlinking. The tray menu is blocked for as long as the box is open and unblocked
// before the answer is tested, so that a refusal releases it too.
void StatusSettingPage::slotUnlinkBtnClicked() {
    emit sigBlockSystrayMenu();
    const int answer = Prompts::current().choose(
        loadStr(StrTable::app_name), loadStr(StrTable::msg_confirm_unlink),
        {loadStr(StrTable::btn_ok), loadStr(StrTable::btn_cancel)}, nullptr);
    emit sigUnblockSystrayMenu();
    // The answer is the button's place in the list: 0 is OK, and anything else leaves the
    // connection alone.
    if (answer != 0) {
        return;
    }
    // The id is read after the box has closed, so the choice at that moment counts, and zero
    // covers one lost in the meantime.
    const quint64 conn_id = selectedConnId();
    if (conn_id == 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] status-page(%d): Invalid connection id %llu\n", 0ULL);
        return;
    }
    emit sigUnlinkConnection(conn_id);
}

void StatusSettingPage::slotRelinkBtnClicked() {
    const quint64 conn_id = selectedConnId();
    if (conn_id == 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] status-page(%d): Invalid connection id %llu\n", 0ULL);
        return;
    }
    // The signal carries the whole entry rather than the id, so it is fetched at the click. If the
    // registry cannot give it, the failure is logged and nothing is emitted.
    ConnectionEntry entry;
    if (m_registry.getConnectionInfoByConnId(conn_id, entry) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] status-page(%d): Failed to get connection for conn_id %llu\n",
                static_cast<unsigned long long>(conn_id));
        return;
    }
    emit sigLaunchRelinkConnection(entry);
}

bool StatusSettingPage::isSyncCountTimerActive() const { return m_sync_cnt_updater->isActive(); }

// The refresh comes first because the timer renews only the description: without it the page would
// appear with the values from before it was hidden.
void StatusSettingPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    m_sync_cnt_updater->start(kSyncCountIntervalMs);
}

// Stops the polling while the page is out of sight; the next showEvent() catches up with a full
// refresh.
void StatusSettingPage::hideEvent(QHideEvent* event) {
    if (m_sync_cnt_updater->isActive()) {
        m_sync_cnt_updater->stop();
    }
    QWidget::hideEvent(event);
}
