// The connection page: its layout, the checks of its validation in order, and the message of
// each failure.
#include "desk/shell/connection_setting_page.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "desk/app/kx_manager.h"
#include "desk/app/route_discovery.h"
#include "desk/app/shell_api.h"
#include "desk/app/system_settings.h"
#include "desk/app/ui_server_requests.h"
#include "desk/shell/info_dialog.h"
#include "desk/shell/wizard.h"
#include "desk/shell/wizard_pages.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/prompts.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"
#include "desk/widgets/text_room.h"
#include "wire/packet_header.h"
#include "wire/ssl_channel.h"

#include <algorithm>

#include <QAbstractButton>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent>

namespace {

// Builds a wizard page with four fields and, when the wizard asks to leave it, tests them against
// the server in a fixed order. validatePage fills one connection record from the fields; the
// connection test, the version and registry checks, the share list and the log-in then pass that
// record along, each relying on what earlier steps put there. Slow calls go through
// runBehindDialog, which blocks its caller while a nested event loop keeps the window painting. A
// failed check leaves through fail, which shows the text and enables the buttons again, and the
// wizard receives its records only after the log-in has succeeded.
constexpr const char* kLogComponent = "wizard_debug";
// The protocol version a link is stored with, whatever version the server reported.
constexpr int kLinkedProtocolVersion = 70;
// Counts UTF-16 units as QLineEdit does, not bytes: 32 characters of three UTF-8 bytes each become
// 96 bytes in the connection record. The limit also cuts text set by code, such as the host name
// filled in by initializePage.
constexpr int kComputerNameMax = 32;

const QString kWhiteTitle =
    QStringLiteral(" QLabel { \n  color: white; \n  font: 18px; \n\tfont-weight: bold; \n }");
const QString kWhiteText = QStringLiteral(" QLabel { \n  color: white; \n  font: 13px; \n }");
const QString kLineEditStyle = QStringLiteral(
    "QLineEdit { border: 1px solid #C8D2DC; color: #505A64; background: #FFFFFF; "
    "font-size: 12px; }\n"
    "QLineEdit:hover { border: 1px solid #B4BEC8; color: #505A64; background: #FFFFFF; "
    "font-size: 12px; }\n"
    "QLineEdit:focus { border: 1px solid #0086E6; color: #505A64; background: #FFFFFF; "
    "font-size: 12px; }\n"
    "QLineEdit:disabled { border: 1px solid #C8D2DC; color: #96A0AA; background: #F6F8FA; "
    "font-size: 12px; }");
// Light tints of the blue and the red: they read at 4.5:1 or better on the page's dark blue
// (#0000C0 and #C00000 did not); the size scales with the display like the page's other texts.
const QString kWorkingStyle = QStringLiteral("QLabel { color : #A2A2FF; font-size: 12px; }");
const QString kFailureStyle = QStringLiteral("QLabel { color : #FF8888; font-size: 12px; }");
// The check box's grey (#505A64) lightened to read on the dark blue.
const QString kCheckBoxOnBlue = QStringLiteral("\nQCheckBox { color: #ADB5BD; }");
const QString kInfoDialogStyle = QStringLiteral(" CInfoDialog { background-color: white; }");

// Goes through UTF-8, the reverse of the fromUtf8 calls in initializePage, so names and passwords
// outside Latin-1 survive. A field without a value becomes an empty string, which the
// empty-password test in validatePage depends on.
ustring fromField(const QVariant& value) {
    return ustring(value.toString().toUtf8().constData());
}

} // namespace

// Some codes share one text on purpose of the mapping: a wrong password and an unknown user read
// the same, so the message does not tell which of the two was refused.
QString ErrCode2ErrMsg(int err) {
    switch (err) {
    case ERR_SSL_VERIFY_FAIL:
        return StrTable::LoadStr(StrTable::err_ssl_verify_fail);
    case ERR_KXMDISABLE:
    case ERR_AUTH:
        return StrTable::LoadStr(StrTable::err_auth);
    case ERR_PASSWORD:
    case ERR_USER:
        return StrTable::LoadStr(StrTable::msg_test_username_fail);
    case ERR_VERSION:
        return StrTable::LoadStr(StrTable::err_proto);
    case ERR_IO:
        return StrTable::LoadStr(StrTable::err_network);
    default:
        return StrTable::LoadStr(StrTable::err_inval).arg(err);
    }
}

// The widgets are children of the page, so Qt deletes them with it. m_wizard is usable at once,
// while QWizardPage::wizard() returns null until the page has been added to a wizard; that is why
// the methods using the latter test it first.
ConnectionSettingPage::ConnectionSettingPage(Wizard* wizard, const DPIinfo& dpi, QWidget* parent)
    : QWizardPage(parent), m_dpi(dpi),
      m_title_label(new QLabel(StrTable::LoadStr(StrTable::msg_info), this)),
      m_desc_label(new QLabel(StrTable::LoadStr(StrTable::msg_info_description), this)),
      m_message_label(new QLabel(StrTable::LoadStr(StrTable::msg_linking) + "...", this)),
      m_computer_name_lineedit(new QLineEdit(this)), m_server_name_lineedit(new QLineEdit(this)),
      m_username_lineedit(new QLineEdit(this)), m_password_lineedit(new QLineEdit(this)),
      m_preference_button(
          new QPushButton(StrTable::LoadStr(StrTable::network_management_page_btn), this)),
      m_wizard(wizard),
      m_use_ssl_chkbox(new QCheckBox(StrTable::LoadStr(StrTable::manage_option_enable_ssl), this)) {
    m_title_label->setWordWrap(true);
    m_desc_label->setAlignment(Qt::AlignJustify);
    m_desc_label->setWordWrap(true);

    m_server_name_lineedit->setPlaceholderText(StrTable::LoadStr(StrTable::title_ip_detail));
    m_username_lineedit->setPlaceholderText(StrTable::LoadStr(StrTable::title_usr));
    m_password_lineedit->setPlaceholderText(StrTable::LoadStr(StrTable::title_pwd));
    m_password_lineedit->setEchoMode(QLineEdit::Password);
    m_computer_name_lineedit->setPlaceholderText(StrTable::LoadStr(StrTable::title_id));
    m_computer_name_lineedit->setMaxLength(kComputerNameMax);

    m_message_label->setAlignment(Qt::AlignLeft | Qt::AlignTop | Qt::AlignJustify);
    m_message_label->setWordWrap(true);

    m_preference_button->setStyleSheet(
        m_dpi.getScaledStyleSheet(m_dpi.getOrigStyleSheet(DPIinfo::PROXY_BUTTON, 0)));
    // Keeps the button out of the Tab order and lets a click leave the keyboard focus in the field
    // being edited.
    m_preference_button->setFocusPolicy(Qt::NoFocus);
    TextRoom::widenToText(m_preference_button);
    connect(m_preference_button, &QPushButton::clicked, this,
            &ConnectionSettingPage::showPreference);
    m_use_ssl_chkbox->setFocusPolicy(Qt::NoFocus);

    // Focus by click only until the server is first typed, so the page opens with no field
    // taking the keys.
    for (QLineEdit* edit : {m_computer_name_lineedit, m_server_name_lineedit, m_username_lineedit,
                            m_password_lineedit}) {
        edit->setFocusPolicy(Qt::ClickFocus);
    }
    // textChanged also fires for text set by code, so a stored server name filled in by
    // initializePage switches the focus policy just as typing does.
    connect(m_server_name_lineedit, &QLineEdit::textChanged, this,
            &ConnectionSettingPage::adjustFocusPolicy);

    buildLayout();

    // The asterisk makes a field mandatory: the page is complete only once its value differs from
    // the one it had at registration. Registering must therefore happen while the fields are still
    // empty; a name filled in earlier would count as unchanged and keep Next disabled. Password
    // has no asterisk, so an empty one can reach validatePage. The lookups there use the same
    // names without the asterisk.
    registerField(QStringLiteral("KXIP*"), m_server_name_lineedit);
    registerField(QStringLiteral("UserName*"), m_username_lineedit);
    registerField(QStringLiteral("Password"), m_password_lineedit);
    registerField(QStringLiteral("ComputerName*"), m_computer_name_lineedit);
    connect(this, &QWizardPage::completeChanged, this, &ConnectionSettingPage::hideButton);
}

void ConnectionSettingPage::buildLayout() {
    setWidgetLayout(m_title_label, 8, 18, kWhiteTitle, 580, 32, m_dpi);
    // The title must be laid out first, because its real height places the description. That
    // height is in scaled pixels and is divided back to the unscaled units used here: with
    // getDPI() at 1.5, a title 48 pixels high gives 48 / 1.5 = 32, so the description starts at 18
    // + 32 = 50.
    setWidgetLayout(m_desc_label, 8,
                    18 + static_cast<int>(m_title_label->height() / m_dpi.getDPI()), kWhiteText,
                    580, 0, m_dpi);
    // Unscaled x and y for each field, in the same order as edits below. Rows are 32 apart and 28
    // high, leaving a gap of 4; the check box at 236 + 32 = 268 and the message at 300 continue
    // the same step, so a new row means moving both.
    const int rows[][2] = {{93, 140}, {93, 172}, {93, 204}, {93, 236}};
    QLineEdit* edits[] = {m_computer_name_lineedit, m_server_name_lineedit, m_username_lineedit,
                          m_password_lineedit};
    for (int i = 0; i < 4; ++i) {
        setWidgetLayout(edits[i], rows[i][0], rows[i][1], kLineEditStyle, 410, 28, m_dpi);
    }
    // The colour rule is appended last because, between style rules of equal weight, the later one
    // wins.
    setWidgetLayout(m_use_ssl_chkbox, 93, 268,
                    m_dpi.getOrigStyleSheet(DPIinfo::CHECK_BOX, 0) + kCheckBoxOnBlue, 410, 28, m_dpi);
    setWidgetLayout(m_message_label, 93, 300, QString(), 410, 28, m_dpi);
    setWidgetLayout(m_preference_button, 504, 140, QString(), 0, 0, m_dpi);
}

// QWizard calls this each time the page is entered going forward, so it must undo what an earlier
// visit left: a visible message, the settings button, a cleared check box. The relink values come
// last and override the defaults set before them.
void ConnectionSettingPage::initializePage() {
    setWizardBackground(wizard(), DPIinfo::WIZARD_BKG_H, m_dpi);
    m_message_label->hide();
    m_preference_button->hide();
    m_use_ssl_chkbox->setChecked(true);
    QString host;
    if (SHAPIGetComputerName(host) == 1) {
        m_computer_name_lineedit->setText(host);
    }
    if (m_wizard->getMode() == Wizard::MODE_SIMPLE) {
        ConnectionInfo old;
        m_wizard->getOldConnection(old);
        m_server_name_lineedit->setText(QString::fromUtf8(old.server_name.c_str()));
        m_username_lineedit->setText(QString::fromUtf8(old.username.c_str()));
        m_computer_name_lineedit->setText(QString::fromUtf8(old.computer_name.c_str()));
        // canDoLink refuses a different account, so the name is fixed here. The server name stays
        // editable because the comparison uses kx_id, which lets the same server be reached under
        // another name.
        m_username_lineedit->setEnabled(false);
        m_use_ssl_chkbox->setChecked(old.use_ssl);
    }
}

// Runs when the user goes back. The base implementation, which would reset the registered fields,
// is not called, so typed text such as the password stays in place. Hiding Back waits for the
// event loop so that it follows the wizard's own button update.
void ConnectionSettingPage::cleanupPage() {
    setWizardBackground(wizard(), DPIinfo::WIZERD_BG, m_dpi);
    QTimer::singleShot(0, this, &ConnectionSettingPage::hideBackButton);
}

void ConnectionSettingPage::showPreference() {
    emit sigShowGeneralPreference(false);
}

// Acts once, on the first change of the server field: StrongFocus adds Tab to the click focus set
// in the constructor. The flag makes later keystrokes return at once.
void ConnectionSettingPage::adjustFocusPolicy() {
    if (m_focus_adjusted) {
        return;
    }
    m_focus_adjusted = true;
    for (QLineEdit* edit : {m_computer_name_lineedit, m_server_name_lineedit, m_username_lineedit,
                            m_password_lineedit}) {
        edit->setFocusPolicy(Qt::StrongFocus);
    }
}

void ConnectionSettingPage::hideButton() {
    // The wizard shows its buttons again when completeness changes; hide Back after that.
    QTimer::singleShot(0, this, &ConnectionSettingPage::hideBackButton);
}

void ConnectionSettingPage::hideBackButton() {
    if (QWizard* frame = wizard(); frame != nullptr) {
        frame->button(QWizard::BackButton)->hide();
    }
}

// Called for failures where the network settings may be at fault. The fit is checked on each call,
// since the width of the page is not final while the constructor runs.
void ConnectionSettingPage::showNetworkMgmt() {
    m_preference_button->setVisible(m_wizard->getMode() == Wizard::MODE_WIZARD);
    keepPreferenceButtonOnPage();
}

void ConnectionSettingPage::keepPreferenceButtonOnPage() {
    // A translation longer than the English word first gives up the button's side padding,
    // then moves the button left, so it stays on the page; the English button keeps its place.
    auto overflow = [this] { return m_preference_button->geometry().right() + 1 - width(); };
    if (overflow() <= 0) {
        return;
    }
    const int padding = static_cast<int>(scaledLength(4, m_dpi.getDPI()));
    // The padding is already in scaled pixels, so this sheet must not go through
    // getScaledStyleSheet, which would scale it twice.
    m_preference_button->setStyleSheet(
        m_preference_button->styleSheet() +
        QStringLiteral("\nQPushButton { padding-left: %1px; padding-right: %1px; }").arg(padding));
    m_preference_button->adjustSize();
    if (overflow() > 0) {
        // With 24 pixels of overflow left, x goes from 504 to 480 and the right edge meets the
        // page's. The clamp keeps the start of a very wide button visible.
        m_preference_button->move(std::max(0, m_preference_button->x() - overflow()),
                                  m_preference_button->y());
    }
}

void ConnectionSettingPage::setNavigationEnabled(bool enabled) {
    if (QWizard* frame = wizard(); frame != nullptr) {
        frame->button(QWizard::NextButton)->setEnabled(enabled);
        frame->button(QWizard::BackButton)->setEnabled(enabled);
        frame->button(QWizard::FinishButton)->setEnabled(enabled);
    }
}

void ConnectionSettingPage::setConnErrMsg(const QString& message) {
    m_message_label->setText(message);
    m_message_label->setStyleSheet(m_dpi.getScaledStyleSheet(kFailureStyle));
    // Measured in the failure style's font: a message of two lines or more keeps every line.
    TextRoom::growToText(m_message_label);
    m_message_label->show();
    setNavigationEnabled(true);
}

bool ConnectionSettingPage::fail(const QString& message) {
    setConnErrMsg(message);
    return false;
}

// Reads kx_id from both records, so it is meaningful only after the connection test: validatePage
// itself never sets that field in the new record.
bool ConnectionSettingPage::canDoLink(const ConnectionInfo& old_entry,
                                      const ConnectionInfo& new_entry) const {
    return old_entry.username == new_entry.username && old_entry.kx_id == new_entry.kx_id;
}

int ConnectionSettingPage::runBehindDialog(const QString& text, const std::function<int()>& work) {
    CInfoDialog dialog(this, m_dpi.imagesFolder());
    // Narrows the application-wide modality set by the dialog's constructor to this window and its
    // ancestors.
    dialog.setWindowModality(Qt::WindowModal);
    dialog.infoStringSet(text);
    dialog.setStyleSheet(m_dpi.getScaledStyleSheet(kInfoDialogStyle));
    // The watcher's finished signal is queued to this thread, so the loop cannot miss it.
    QEventLoop loop;
    // Both connections are made before setFuture, so work that finishes immediately still closes
    // the dialog and ends the loop. Closing the dialog by itself does not quit the loop; the
    // watcher does.
    const auto closed =
        connect(&m_watcher, &QFutureWatcher<int>::finished, &dialog, &QDialog::close);
    const auto ended =
        connect(&m_watcher, &QFutureWatcher<int>::finished, &loop, &QEventLoop::quit);
    m_watcher.setFuture(QtConcurrent::run(work));
    dialog.show();
    loop.exec();
    // m_watcher is a member reused by every run, while the dialog and the loop live only for this
    // call, so the links to them are removed before they go.
    disconnect(closed);
    disconnect(ended);
    // Does nothing after a normal finish. If the loop ended for another reason, such as the
    // application quitting, it holds this call until the worker is done; the callers' lambdas
    // refer to local variables that must outlive it.
    m_watcher.waitForFinished();
    dialog.close();
    return m_watcher.result();
}

int ConnectionSettingPage::getListView(const ConnectionInfo& conn, const TunnelInfo& tunnel,
                                       const ProxyInfo& proxy, std::list<View>& views,
                                       ustring& shown_fingerprint) {
    // The worker works on copies: the caller's records stay the GUI thread's.
    std::list<View> listed;
    ustring fingerprint;
    // The two results are captured by reference, which holds because runBehindDialog returns only
    // after the worker has finished. The inputs are captured by value and are const inside the
    // lambda, so nothing written there could flow back through them.
    const int rc = runBehindDialog(StrTable::LoadStr(StrTable::msg_checkpass) + ".....",
                                   [&listed, &fingerprint, conn, proxy, tunnel] {
                                       return ProKXGetListView(listed, conn, proxy, tunnel,
                                                               conn.use_ssl, &fingerprint);
                                   });
    // Both outputs are replaced whatever the result code, so a second call after a refused
    // certificate does not add to the first call's list.
    views = std::move(listed);
    shown_fingerprint = fingerprint;
    return rc;
}

// For example "ab12cf" becomes "AB:12:CF". An empty input gives an empty string, and with an odd
// count the last group is a single digit, since mid returns what is left.
QString ConnectionSettingPage::fingerprintForPeople(const ustring& hex) {
    const QString digits = QString::fromLatin1(hex.c_str()).toUpper();
    QStringList pairs;
    for (qsizetype at = 0; at < digits.size(); at += 2) {
        pairs.append(digits.mid(at, 2));
    }
    return pairs.join(QLatin1Char(':'));
}

QString ConnectionSettingPage::certificateQuestion(const ustring& offered, const ustring& pinned) {
    const QString offered_text = StrTable::LoadStr(StrTable::label_ssl_cert_offered) +
                                 QLatin1Char('\n') + fingerprintForPeople(offered);
    // Without an earlier pin, or with a matching one, there is nothing to compare and one
    // fingerprint is enough. validatePage accepts a matching pin before asking, so from there this
    // branch means a first contact.
    if (pinned.empty() || FingerprintMatchesPin(offered, pinned)) {
        return StrTable::LoadStr(StrTable::msg_ssl_error) + QStringLiteral("\n\n") + offered_text;
    }
    return StrTable::LoadStr(StrTable::msg_ssl_cert_changed) + QStringLiteral("\n\n") +
           StrTable::LoadStr(StrTable::label_ssl_cert_accepted) + QLatin1Char('\n') +
           fingerprintForPeople(pinned) + QStringLiteral("\n\n") + offered_text;
}

bool ConnectionSettingPage::validatePage() {
    // Next, Back and Finish stay off while the checks run; each failing exit turns them on again
    // through setConnErrMsg, so a new early return has to go through fail as well.
    setNavigationEnabled(false);
    ConnectionInfo conn;
    conn.server_name = fromField(field(QStringLiteral("KXIP")));
    conn.username = fromField(field(QStringLiteral("UserName")));
    conn.password = fromField(field(QStringLiteral("Password")));
    conn.computer_name = fromField(field(QStringLiteral("ComputerName")));
    conn.use_ssl = m_use_ssl_chkbox->isChecked();
    // Edit connection opens with the password empty (it is never stored): a log-in without it
    // can only be refused, so the page asks for it before reaching the server.
    if (m_wizard->getMode() == Wizard::MODE_SIMPLE && conn.password.empty()) {
        m_password_lineedit->setFocus();
        return fail(StrTable::LoadStr(StrTable::msg_password_needed));
    }
    TunnelInfo tunnel;
    SessionInfo session;
    VersionInfo version;
    std::list<View> views;

    m_message_label->setStyleSheet(m_dpi.getScaledStyleSheet(kWorkingStyle));
    m_message_label->setText(QString());
    m_message_label->show();

    ProxyInfo proxy = SystemSettings::getProxySetting();
    const RouteSettings route = m_wizard->routeSettings();

    // The route and the server's identity.
    const int tested = runBehindDialog(StrTable::LoadStr(StrTable::msg_test_connect), [&] {
        return ProtoProxyConnectTest(conn, proxy, tunnel, version, route, nullptr);
    });
    ORV_LOG(Logger::L_INFO, kLogComponent,
            "[INFO] wizard(%d): connection test %d, server protocol version %d\n", tested,
            conn.protocol_version);
    if (tested < 0) {
        // Only kRelayErrCtrl and codes without a case of their own offer the network settings; an
        // invalid id or a system error shows just its message.
        switch (tested) {
        case kRelayErrCtrl:
            showNetworkMgmt();
            return fail(StrTable::LoadStr(StrTable::err_autoconn_ctrl));
        case kRelayErrInvalidId:
            return fail(StrTable::LoadStr(StrTable::err_autoconn_invalidid));
        case kRelayErrSys:
            return fail(StrTable::LoadStr(StrTable::err_autoconn_sys));
        default:
            showNetworkMgmt();
            return fail(StrTable::LoadStr(StrTable::err_network));
        }
    }
    switch (ProtoCheck(conn.protocol_version)) {
    case PV_UNSUPPORT_OLD_SERVER:
        return fail(StrTable::LoadStr(StrTable::err_version_server));
    case PV_UNSUPPORT_OLD_CLIENT:
        return fail(StrTable::LoadStr(StrTable::err_version_client));
    default:
        break;
    }
    // Overwrites the version the server reported, so the log line and ProtoCheck above must come
    // first. The share list and the log-in already run with this value.
    conn.protocol_version = kLinkedProtocolVersion;
    conn.version_info = version;

    // Relinking demands the server and account of the old connection, while MODE_NEW_KX demands a
    // server not yet registered; there, a lookup result of 0 means an entry was found and the page
    // fails. MODE_WIZARD passes without either check.
    if (m_wizard->getMode() == Wizard::MODE_SIMPLE) {
        ConnectionInfo old;
        m_wizard->getOldConnection(old);
        if (!canDoLink(old, conn)) {
            return fail(StrTable::LoadStr(StrTable::err_kx_not_match));
        }
    } else if (m_wizard->getMode() == Wizard::MODE_NEW_KX) {
        ConnectionEntry registered;
        if (KXManager::getInstance().getConnectionInfoByKXID(conn.kx_id, registered) == 0) {
            return fail(StrTable::LoadStr(StrTable::err_link_same_kx));
        }
    }
    // An earlier failed attempt may have left the settings button showing; the route works now, so
    // it goes.
    m_preference_button->hide();
    m_message_label->setText(QString());

    // The certificate the user accepted for this server before, if any: the relinked
    // connection's, or that of a linked connection to the same server.
    ustring pinned;
    if (m_wizard->getMode() == Wizard::MODE_SIMPLE) {
        ConnectionInfo old;
        m_wizard->getOldConnection(old);
        pinned = old.ssl_pin;
    } else if (ConnectionEntry known;
               KXManager::getInstance().getConnectionInfoByKXID(conn.kx_id, known) == 0) {
        // In MODE_NEW_KX a registered server has already failed the page above, so a pin found
        // here serves the other modes.
        pinned = known.connection_info.ssl_pin;
    }

    // The share list. A certificate that cannot be verified is offered once; trust goes to the
    // one certificate the user was shown, never to whatever the server presents next.
    ustring fingerprint;
    // This first try sets no pin in the record. The pin looked up above matters only if the result
    // is ERR_SSL_VERIFY_FAIL; a certificate that verifies raises no question.
    int listed = getListView(conn, tunnel, proxy, views, fingerprint);
    if (listed == ERR_SSL_VERIFY_FAIL) {
        if (fingerprint.empty()) {
            // Nothing to pin: trusting now would trust any certificate for the link's life.
            ORV_LOG(Logger::L_ERR, kLogComponent,
                    "[ERROR] wizard(%d): the refused certificate of %s was not reported; it "
                    "cannot be trusted\n",
                    conn.server_name.c_str());
            return fail(ErrCode2ErrMsg(listed));
        }
        if (!pinned.empty() && FingerprintMatchesPin(fingerprint, pinned)) {
            // The very certificate the user accepted before: trusted again without a question.
            ORV_LOG(Logger::L_INFO, kLogComponent,
                    "[INFO] wizard(%d): the certificate %s of %s is the one accepted before\n",
                    fingerprint.c_str(), conn.server_name.c_str());
        } else {
            if (!pinned.empty()) {
                ORV_LOG(Logger::L_WARNING, kLogComponent,
                        "[WARNING] wizard(%d): the certificate of %s changed since it was "
                        "accepted: %s, accepted %s\n",
                        conn.server_name.c_str(), fingerprint.c_str(), pinned.c_str());
            }
            const int answer = Prompts::current().choose(
                StrTable::LoadStr(StrTable::title_ssl_warning),
                certificateQuestion(fingerprint, pinned),
                {StrTable::LoadStr(StrTable::btn_ssl_continue), StrTable::LoadStr(StrTable::btn_cancel)},
                this);
            // The answer is the index in the button list: 0 is continue. Anything else counts as a
            // refusal, so the order of the two buttons must not change.
            if (answer != 0) {
                return fail(ErrCode2ErrMsg(ERR_SSL_VERIFY_FAIL));
            }
            ORV_LOG(Logger::L_INFO, kLogComponent,
                    "[INFO] wizard(%d): the user trusts the certificate %s of %s\n",
                    fingerprint.c_str(), conn.server_name.c_str());
        }
        // Both values stay in the record, so the second listing, the log-in and the stored
        // connection all use the certificate just accepted. The fingerprint in again is not looked
        // at: if this try is refused too, the negative code ends the page below instead of asking
        // a second time.
        conn.ssl_allow_untrust = true;
        conn.ssl_pin = fingerprint;
        ustring again;
        listed = getListView(conn, tunnel, proxy, views, again);
    }
    if (listed < 0) {
        return fail(ErrCode2ErrMsg(listed));
    }

    // The log-in.
    const int authed = runBehindDialog(StrTable::LoadStr(StrTable::msg_test_connect), [&] {
        // proxy and tunnel are passed as temporary copies, so the records handed to the wizard
        // below are the ones the connection test left.
        return ProKXGetSvrAuth(session, conn, ProxyInfo(proxy), TunnelInfo(tunnel), conn.use_ssl);
    });
    if (authed < 0) {
        return fail(ErrCode2ErrMsg(authed));
    }

    // Reached only when every check has passed, so the wizard never holds a view list or
    // connection from a failed attempt of this page.
    conn.linked = 1;
    m_wizard->setViewList(views);
    m_wizard->setConnectionEntry(conn, proxy, tunnel);
    m_message_label->hide();
    if (m_wizard->getMode() != Wizard::MODE_SIMPLE) {
        return true;
    }
    // Relinking ends on this page, so the outcome of the commit decides whether the wizard may
    // leave it.
    return m_wizard->finalizeFromPage();
}
