/*
 * Shows the stored general options, lets the user edit them and writes them back when OK is
 * clicked. showEvent loads the controls from SystemSettings and CLanguageSettings, a change to a
 * control enables OK, and okButtonnClicked stores the values and then applies those that need more
 * than storing. The combo boxes carry their real value as item data, the folder's full path or the
 * language code, while the visible text is only for display. initializePage must run after the
 * page has its size.
 */
#include "desk/prefs/option_setting_page.h"

#include "clientdb/system_db.h"
#include "core/logger.h"
#include "desk/app/language_settings.h"
#include "desk/app/shell_api.h"
#include "desk/app/system_settings.h"
#include "desk/prefs/general_setting.h"
#include "desk/prefs/settings_page_foot.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/marv_button.h"
#include "desk/widgets/prompts.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <list>

namespace {

constexpr const char* kTag = "ui_mgr_debug";
const char* const kLabelSheet = " QLabel { \n\tcolor: #505A64; \n\tfont: 12px; \n }";

QString loadStr(int key) { return StrTable::LoadStr(key); }

// The entry texts of the language list; the first is translated, the others are each
// language's own name.
const char* const kLanguageNames[21] = {
    nullptr,      "简体中文", "繁體中文", "Český",    "Dansk",    "Deutsch",
    "English",    "Español",  "Français", "Magyar",   "Italiano", "日本語",
    "한국어",     "Nederlands", "Norsk",  "Polski",   "Português do Brasil",
    "Português Europeu", "Русский", "Svenska", "Türkçe"};

} // namespace

// Matches kLanguageNames index by index: entry 5 is "deu" here and "Deutsch" there. A new language
// needs the same position in both arrays, and the constructor's loop bound must grow with them.
const char* const OptionSettingPage::kLanguageCodes[21] = {
    "def", "chs", "cht", "csy", "dan", "deu", "enu", "esn", "fra", "hun", "ita",
    "jpn", "krn", "nld", "nor", "plk", "ptb", "ptg", "rus", "sve", "trk"};

OptionSettingPage::OptionSettingPage(GeneralSetting* parent, const DPIinfo& dpi)
    : QWidget(parent), m_parent(parent), m_dpi(dpi) {
    m_enable_notificaction_checkbox =
        new QCheckBox(loadStr(StrTable::manage_option_enable_desktop_notify), this);
    m_enable_icon_overlay_checkbox =
        new QCheckBox(loadStr(StrTable::manage_option_enable_icon_overlay), this);
    m_startup_active_checkbox = new QCheckBox(loadStr(StrTable::manage_option_enable_startup), this);
    m_use_black_white_icon_checkbox =
        new QCheckBox(loadStr(StrTable::manage_option_use_black_white_icon), this);
    m_sync_mode_label = new QLabel(loadStr(StrTable::manage_option_synchronization_mode), this);
    m_merge_mode_radio = new QRadioButton(loadStr(StrTable::manage_option_merge_mode), this);
    m_sync_mode_radio = new QRadioButton(loadStr(StrTable::manage_option_sync_mode), this);
    m_openfolder_setting_label = new QLabel(loadStr(StrTable::title_icon_double_clicked), this);
    m_openfolder_setting_combobox = new QComboBox(this);
    m_language_setting_label = new QLabel(loadStr(StrTable::manage_option_language), this);
    m_language_setting_combobox = new QComboBox(this);
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_enable_notificaction_checkbox, m_enable_icon_overlay_checkbox,
             m_startup_active_checkbox, m_use_black_white_icon_checkbox, m_merge_mode_radio,
             m_sync_mode_radio}) {
        w->setFocusPolicy(Qt::NoFocus);
    }

    for (int i = 0; i < 21; ++i) {
        const QString name = kLanguageNames[i] == nullptr ? loadStr(StrTable::language_default)
                                                           : QString::fromUtf8(kLanguageNames[i]);
        // The code is stored as the entry's Qt::UserRole data, which showEvent searches and
        // okButtonnClicked reads back.
        m_language_setting_combobox->addItem(name, QString::fromLatin1(kLanguageCodes[i]));
    }

    const SettingsPageFoot foot = makeSettingsPageFoot(this, dpi);
    m_ok_button = foot.ok;
    m_cancel_button = foot.cancel;
    m_buttons_layout = foot.buttons;
    m_main_layout = foot.main;

    for (QCheckBox* box : {m_enable_notificaction_checkbox, m_enable_icon_overlay_checkbox,
                           m_startup_active_checkbox, m_use_black_white_icon_checkbox}) {
        // clicked comes from the user only, so the setChecked calls in showEvent do not enable OK.
        connect(box, &QCheckBox::clicked, this, [this] { enableOkBtn(); });
    }
    for (QRadioButton* radio : {m_merge_mode_radio, m_sync_mode_radio}) {
        // Unlike clicked, toggled is also emitted when code changes the state, as is
        // currentIndexChanged below. showEvent therefore disables OK after it has filled the
        // controls.
        connect(radio, &QRadioButton::toggled, this, [this] { enableOkBtn(); });
    }
    for (QComboBox* combo : {m_openfolder_setting_combobox, m_language_setting_combobox}) {
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { enableOkBtn(); });
    }
    // Closing stores nothing. Edits left on the page are overwritten from the stored options the
    // next time it is shown with the options page on offer.
    connect(m_cancel_button, &QPushButton::clicked, parent, &QDialog::close);
    connect(m_ok_button, &QPushButton::clicked, this, &OptionSettingPage::okButtonnClicked);
}

int OptionSettingPage::scaled(double base) const {
    return static_cast<int>(scaledLength(base, m_dpi.getDPI()));
}

// Places one control per 32 base units: the last starts at 320 and ends at 352, within the height
// of 404 that GeneralSetting gives the page. The width is read here once, so a later resize would
// not move or widen anything.
void OptionSettingPage::initializePage() {
    const int x = scaled(20);
    const int h = scaled(32);
    const int w = width();
    const QString check = m_dpi.getScaledStyleSheet(m_dpi.getOrigStyleSheet(DPIinfo::CHECK_BOX, 0));
    const QString radio =
        m_dpi.getScaledStyleSheet(m_dpi.getOrigStyleSheet(DPIinfo::RADIO_BUTTON, 0));
    const QString combo = m_dpi.getScaledStyleSheet(m_dpi.getOrigStyleSheet(DPIinfo::COMBO_BOX, 0));
    const QString label = m_dpi.getScaledStyleSheet(QString::fromLatin1(kLabelSheet));
    // y is in base units and is scaled when used. sheet points to one of the local strings above,
    // so a Place must not outlive this call.
    struct Place {
        QWidget* widget;
        int y;
        const QString* sheet;
    };
    const Place places[] = {
        {m_enable_notificaction_checkbox, 0, &check},
        {m_enable_icon_overlay_checkbox, 32, &check},
        {m_startup_active_checkbox, 64, &check},
        {m_use_black_white_icon_checkbox, 96, &check},
        {m_sync_mode_label, 128, &label},
        {m_merge_mode_radio, 160, &radio},
        {m_sync_mode_radio, 192, &radio},
        {m_openfolder_setting_label, 224, &label},
        {m_openfolder_setting_combobox, 256, &combo},
        {m_language_setting_label, 288, &label},
        {m_language_setting_combobox, 320, &combo},
    };
    for (const Place& p : places) {
        p.widget->setStyleSheet(*p.sheet);
        p.widget->setGeometry(x, scaled(p.y), w, h);
    }
    // Comes after the loop, which gave the combo boxes the full page width; the fixed size narrows
    // them to 200 units.
    for (QComboBox* c : {m_openfolder_setting_combobox, m_language_setting_combobox}) {
        c->setFont(QFont(QStringLiteral("Arial")));
        c->setFixedSize(scaled(200), h);
    }
}

// Shows only the last component, so "/home/sync/Photos" appears as "Photos", shortened to 165
// units if needed. The full path goes into the tooltip role, which is also where the other methods
// read the folder from, so two folders with the same last component stay distinct. Inserting at 0
// puts the newest entry first.
void OptionSettingPage::insertOpenFolderItem(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString base = slash < 0 ? path : path.mid(slash + 1);
    const QString shown = QFontMetrics(m_openfolder_setting_combobox->font())
                              .elidedText(base, Qt::ElideRight, scaled(165));
    m_openfolder_setting_combobox->insertItem(0, shown);
    m_openfolder_setting_combobox->setItemData(0, path, Qt::ToolTipRole);
}

void OptionSettingPage::InitOpenFolderComboBox() {
    const GeneralOptions options = SystemSettings::getGeneralOption();
    std::list<SessionInfo> sessions;
    if (SystemDB::getEnabledSession(sessions) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] option-page(%d): enabled sessions unreadable; the folder list is empty\n");
        sessions.clear();
    }
    // Clearing and refilling changes the current index, which would otherwise enable OK although
    // the user changed nothing.
    QSignalBlocker quiet(m_openfolder_setting_combobox);
    m_openfolder_setting_combobox->clear();
    // Each folder goes in at the top, so the list shows the sessions in reverse order.
    for (const SessionInfo& s : sessions) {
        insertOpenFolderItem(QString::fromUtf8(s.sync_folder.c_str()));
    }
    const QString stored = QString::fromUtf8(options.open_folder.c_str());
    int found = -1;
    for (int i = 0; i < m_openfolder_setting_combobox->count(); ++i) {
        if (m_openfolder_setting_combobox->itemData(i, Qt::ToolTipRole).toString() == stored) {
            found = i;
            break;
        }
    }
    // A stored folder that belongs to no enabled session still gets an entry. Without it nothing
    // would be selected, and the next OK would replace the stored folder with an empty one.
    if (found < 0 && !stored.isEmpty()) {
        insertOpenFolderItem(stored);
        found = 0;
    }
    // Set even when found is -1: inserting into an empty combo box makes its first entry current,
    // and this clears that choice when no folder is stored.
    m_openfolder_setting_combobox->setCurrentIndex(found);
}

void OptionSettingPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Without the options page on offer, the controls are left as they are and no options are
    // read.
    if (m_parent == nullptr || !m_parent->hasPage(GeneralSetting::SETTING_OPTION)) {
        return;
    }
    const GeneralOptions options = SystemSettings::getGeneralOption();
    m_enable_notificaction_checkbox->setChecked(options.enable_desktop_notification);
    m_enable_icon_overlay_checkbox->setChecked(options.enable_iconoverlay);
    m_startup_active_checkbox->setChecked(options.enable_startup);
    m_use_black_white_icon_checkbox->setChecked(options.use_bw_icon);
    // findData gives -1 for a code that is not in the list, which leaves the box without a current
    // entry; okButtonnClicked relies on that to keep the stored code.
    m_language_setting_combobox->setCurrentIndex(
        m_language_setting_combobox->findData(CLanguageSettings::getLanguage(), Qt::UserRole,
                                              Qt::MatchExactly | Qt::MatchCaseSensitive));
    (options.sync_mode == 1 ? m_sync_mode_radio : m_merge_mode_radio)->setChecked(true);
    InitOpenFolderComboBox();
    // Must stay last: setting the radio buttons and the language above can enable OK through their
    // signals.
    m_ok_button->setEnabled(false);
}

void OptionSettingPage::enableOkBtn() { m_ok_button->setEnabled(true); }

// A function set in m_shell is called in place of the matching SHAPI function; the two directions
// are replaced separately.
void OptionSettingPage::setStartUpOption(bool enable) {
    if (enable) {
        m_shell.link_startup ? m_shell.link_startup() : SHAPILinkStartUp();
    } else {
        m_shell.unlink_startup ? m_shell.unlink_startup() : SHAPIUnlinkStartUp();
    }
}

// Passes no on or off value, which is why okButtonnClicked calls it only after the options have
// been handed to SystemSettings.
void OptionSettingPage::setIconOverlayOption() {
    m_shell.refresh_icon_overlay ? m_shell.refresh_icon_overlay() : SHAPIRefreshIconOverlay();
}

void OptionSettingPage::okButtonnClicked() {
    const GeneralOptions old_options = SystemSettings::getGeneralOption();
    const QString old_language = CLanguageSettings::getLanguage();

    // Starts from the stored options so that fields without a control on this page keep their
    // values.
    GeneralOptions options = old_options;
    options.enable_desktop_notification = m_enable_notificaction_checkbox->isChecked();
    options.enable_iconoverlay = m_enable_icon_overlay_checkbox->isChecked();
    options.enable_startup = m_startup_active_checkbox->isChecked();
    options.use_bw_icon = m_use_black_white_icon_checkbox->isChecked();
    const int folder = m_openfolder_setting_combobox->currentIndex();
    // Takes the full path from the tooltip role, since the visible text may be shortened. No
    // current entry gives an empty path.
    options.open_folder =
        folder < 0 ? ustring()
                   : ustring(m_openfolder_setting_combobox->itemData(folder, Qt::ToolTipRole)
                                 .toString()
                                 .toUtf8()
                                 .constData());
    // The two radio buttons map to one number: 1 for m_sync_mode_radio, otherwise 0. showEvent
    // reads it the same way, treating anything but 1 as merge.
    options.sync_mode = m_sync_mode_radio->isChecked() ? 1 : 0;

    // No entry current (a stored code the list does not hold): the stored code stays, since
    // storing "" would ask for a catalogue that does not exist at the next start.
    const int language = m_language_setting_combobox->currentIndex();
    const QString new_language =
        language < 0 ? old_language
                     : m_language_setting_combobox->itemData(language, Qt::UserRole).toString();

    if (SystemSettings::setGeneralOption(options) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] option-page(%d): the options were not stored\n");
    }
    if (language >= 0) {
        CLanguageSettings::setLanguage(new_language);
    }
    // This method does not close the dialog; OK stays disabled until a control changes again.
    m_ok_button->setEnabled(false);

    // With no current language entry both strings are equal, so the restart notice is not shown.
    if (new_language != old_language) {
        const QString app = loadStr(StrTable::app_name);
        Prompts::current().warning(app, loadStr(StrTable::msg_language_restart).replace("%1", app),
                                   nullptr);
    }
    // The shell is touched only when the value differs from the one read at the start, so pressing
    // OK for another option does not link or unlink the startup entry again.
    if (options.enable_startup != old_options.enable_startup) {
        setStartUpOption(options.enable_startup);
    }
    if (options.enable_iconoverlay != old_options.enable_iconoverlay) {
        setIconOverlayOption();
    }
}
