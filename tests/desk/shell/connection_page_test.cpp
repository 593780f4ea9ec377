// The wizard's connection page against the storage-server stand-in run as a process: what the
// user sees after Next (red message, certificate warning) and what reaches the wizard and the
// settings database, as one table; the network settings button across attempts; the computer
// name's length; the message of every shared error code.
#include "core/error_codes.h"
#include "desk/app/kx_manager.h"
#include "desk/shell/connection_setting_page.h"
#include "desk/shell/wizard.h"
#include "wizard_fixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <deque>
#include <functional>
#include <optional>

namespace {

using testsupport::KexholdLite;

// The cast gives null when the page under that id is missing or of another type, which is why
// ValidationTable asserts on the result before it touches a field.
ConnectionSettingPage* connectionPage(Wizard& wizard) {
    return qobject_cast<ConnectionSettingPage*>(wizard.page(Wizard::PAGE_CONNECTION));
}

// Shows the wizard and goes on to its connection page.
ConnectionSettingPage* openConnectionPage(Wizard& wizard) {
    wizard.show();
    // Next is pressed only from the welcome page. On a wizard that already opens at its connection
    // page it would submit the form before the test has filled it in.
    if (wizard.currentId() == Wizard::PAGE_WELCOME) {
        wizard.next();
    }
    // An EXPECT, since gtest's ASSERT macros return without a value and so cannot be used in a
    // function that returns a pointer.
    EXPECT_EQ(wizard.currentId(), Wizard::PAGE_CONNECTION);
    return connectionPage(wizard);
}

// Presses Next (Finish on the relink wizard's only page): whether the page let the user on.
bool submit(Wizard& wizard) {
    // The connection page is the only one in this mode, so no change of page could show success.
    // The dialog's result is read instead: it is Accepted only once the wizard has closed with the
    // user let on.
    if (wizard.getMode() == Wizard::MODE_SIMPLE) {
        wizard.accept();
        return wizard.result() == QDialog::Accepted;
    }
    // next() returns nothing, so the page ids before and after are compared. A refused page leaves
    // the id as it was, and the wizard can be submitted again, as the relay test does five times
    // on one page.
    const int before = wizard.currentId();
    wizard.next();
    return wizard.currentId() != before;
}

// gtest builds a new fixture for each test, so the directory, database, recorded calls and prompts
// start fresh per test, though not per table row. KXManager is a process-wide instance and
// outlives them: what a row adds there it must take out again.
class ConnectionPageTest : public ::testing::Test {
protected:
    // The string table is filled and the settings database opened before a wizard exists, because
    // pages and tests both read from them. The route starts from the defaults, with linkscout
    // taken from m_outside so that a test can script the lookup's answer and read back its
    // arguments.
    void SetUp() override {
        fillStringTable();
        UseBuiltKexhold();
        m_db = std::make_unique<SettingsDbScope>(m_dir.file("sys.sqlite"));
        m_route = DefaultRouteSettings();
        m_route.linkscout = m_outside.linkscout();
        m_route.relay_limit = std::chrono::seconds(60);
    }

    // The fixture keeps ownership: the returned pointer is good until m_wizard is reset or this is
    // called again. The new wizard is built before the assignment destroys the previous one, so
    // the table loops reset m_wizard themselves and two wizards never overlap.
    Wizard* makeWizard(Wizard::wizard_mode mode) {
        m_wizard = std::make_unique<Wizard>(mode, &m_owner, m_scaler.dpi());
        m_wizard->setRouteSettings(m_route);
        return m_wizard.get();
    }

    // Members are destroyed in reverse order, and this one must stay first: m_outside is built
    // from the directory, and the database file lies in it.
    TempDir m_dir;
    OutsideBin m_outside{m_dir};
    std::unique_ptr<SettingsDbScope> m_db;
    RouteSettings m_route;
    RecordingOwner m_owner;
    TestScaler m_scaler{1.0};
    ScriptedPrompts m_prompts;
    // Holds a reference to m_prompts, so it has to be declared after it and is gone before it.
    ScopedPrompts m_installed{m_prompts};
    // Last, so that the wizard is destroyed while the owner it points to, the scaler and the
    // prompts still exist.
    std::unique_ptr<Wizard> m_wizard;
};

// A server certificate: signed by the trusted test CA, self-signed, or TLS left off.
enum class Tls { kCaSigned, kSelfSigned, kOff };

// The defaults describe a link that succeeds without a question: CA-signed certificate, alice with
// her password, no message. A row names only what differs. Designated initializers must follow the
// order of the fields, so moving a field here can stop rows from compiling.
struct Row {
    const char* name;
    Wizard::wizard_mode mode = Wizard::MODE_NEW_KX;
    std::vector<std::string> server_args = {};
    Tls tls = Tls::kCaSigned;
    const char* user = "alice";
    const char* password = "secret-a";
    std::deque<int> answers = {}; // the certificate warning's buttons pressed, in turn
    int warnings = 0;             // certificate warnings expected
    int message = -1;             // the red message's string id; -1: the page lets the user on
    const char* holding = "";     // text the message must hold
    const char* server = "";      // "" for the stand-in's address, "down" for a closed port
    bool register_kx_id = false;
    bool pinned = false; // on success: ssl_allow_untrust with the certificate's fingerprint
};

// Each row starts its own server process and wizard, submits the form once and then compares three
// things: the warnings shown, the message or the page reached, and the connection the wizard
// holds. The database must stay empty throughout, which the last check of each row confirms.
TEST_F(ConnectionPageTest, ValidationTable) {
    peer::TestPki pki(m_dir.file("pki"));
    // Issued for the IP address because the form is given 127.0.0.1. The CA is trusted for the
    // whole table, so only the self-signed rows can raise the warning.
    pki.issue("server", "IP:127.0.0.1");
    TrustedCa trusted(pki.caCert());
    makeSelfSigned(m_dir.file("self"), "self");
    makeSelfSigned(m_dir.file("other"), "other");
    // Two spellings of one fingerprint: the first is compared with the stored ssl_pin, the second
    // with the text of the warning.
    const std::string self_fingerprint = opensslFingerprint(m_dir.file("self/self.pem"));
    const std::string self_printed = opensslFingerprintAsPrinted(m_dir.file("self/self.pem"));

    const Row rows[] = {
        {.name = "CA-signed: no warning"},
        {.name = "CA-signed, first run: no registry check",
         .mode = Wizard::MODE_WIZARD,
         .register_kx_id = true},
        {.name = "self-signed, OK",
         .tls = Tls::kSelfSigned,
         .answers = {0},
         .warnings = 1,
         .pinned = true},
        {.name = "self-signed, Cancel",
         .tls = Tls::kSelfSigned,
         .answers = {1},
         .warnings = 1,
         .message = StrTable::err_ssl_verify_fail},
        {.name = "self-signed, box closed",
         .tls = Tls::kSelfSigned,
         .answers = {-1},
         .warnings = 1,
         .message = StrTable::err_ssl_verify_fail},
        {.name = "certificate changed after the warning: no second warning",
         .server_args = {"--cert-after", "2", "OTHER.pem", "OTHER.key"},
         .tls = Tls::kSelfSigned,
         .answers = {0, 0},
         .warnings = 1,
         .message = StrTable::err_ssl_verify_fail},
        {.name = "protocol 69",
         .server_args = {"--protocol-version", "69"},
         .message = StrTable::err_version_server},
        {.name = "protocol 80",
         .server_args = {"--protocol-version", "80"},
         .message = StrTable::err_version_client},
        {.name = "protocol 75", .server_args = {"--protocol-version", "75"}},
        {.name = "wrong password", .password = "nope", .message = StrTable::msg_test_username_fail},
        {.name = "disabled account",
         .user = "bob",
         .password = "secret-b",
         .message = StrTable::err_auth},
        {.name = "stand-in down", .message = StrTable::err_network, .server = "down"},
        {.name = "a code without its own message",
         .server_args = {"--fail", "auth:16384"}, // 0x4000: a system error, -3
         .message = StrTable::err_inval,
         .holding = "-3"},
        {.name = "linking a registered server again",
         .message = StrTable::err_link_same_kx,
         .register_kx_id = true},
        {.name = "TLS off: the log-in crosses in clear", .tls = Tls::kOff},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's index, taken from its address: the first row gets srv-0, the second srv-1.
        // This works only because the loop variable is a reference into the array; a copy would
        // have an unrelated address.
        const std::string root = m_dir.file(std::string("srv-") + std::to_string(&row - rows));
        std::vector<std::string> args = standardServerArgs();
        // With TLS off neither branch applies, and the server starts without certificate options.
        if (row.tls == Tls::kCaSigned) {
            args.insert(args.end(), {"--cert", pki.cert("server"), "--key", pki.key("server")});
        } else if (row.tls == Tls::kSelfSigned) {
            args.insert(args.end(), {"--cert", m_dir.file("self/self.pem"), "--key",
                                     m_dir.file("self/self.key")});
        }
        // Taken by value because the placeholder is rewritten. "OTHER." has six characters, so
        // "OTHER.key" leaves "key" and becomes the path of other/other.key in the test's
        // directory; other arguments pass unchanged.
        for (std::string arg : row.server_args) {
            // OTHER: a second self-signed certificate for the same address.
            if (arg.rfind("OTHER.", 0) == 0) {
                arg = m_dir.file("other/other." + arg.substr(6));
            }
            args.push_back(arg);
        }
        // Started for the "down" row too, although that row then types port 1 instead of the
        // server's port.
        KexholdLite server(root, args);

        ConnectionEntry registered;
        registered.connection_info.conn_id = 900;
        registered.connection_info.kx_id = "KXL-0001";
        if (row.register_kx_id) {
            KXManager::getInstance().addConnectionMember(registered);
        }
        // The prompts belong to the fixture and live through all rows. Without clearing them,
        // warnings of earlier rows would be counted for this one.
        m_prompts.shown.clear();
        m_prompts.answers = row.answers;

        Wizard* wizard = makeWizard(row.mode);
        ConnectionSettingPage* page = openConnectionPage(*wizard);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->sslCheckBox()->isChecked()) << "TLS is on by default";
        // Port 1: nothing listens there.
        const std::string address =
            "127.0.0.1:" +
            (std::string(row.server) == "down" ? std::string("1") : std::to_string(server.port()));
        page->serverNameEdit()->setText(QString::fromStdString(address));
        page->userNameEdit()->setText(QString::fromUtf8(row.user));
        page->passwordEdit()->setText(QString::fromUtf8(row.password));
        page->computerNameEdit()->setText(QStringLiteral("pc-one"));
        page->sslCheckBox()->setChecked(row.tls != Tls::kOff);

        const bool went_on = submit(*wizard);
        // Taken out before the next row starts. Left in place, it would make the later MODE_NEW_KX
        // rows, which link the same KXL-0001, fail with err_link_same_kx.
        if (row.register_kx_id) {
            std::list<uint64_t> ignored;
            KXManager::getInstance().handleUnlinkConnection(registered.connection_info.conn_id,
                                                            ignored);
        }

        int warnings = 0;
        for (const auto& shown : m_prompts.shown) {
            if (shown.kind == "choose") {
                ++warnings;
                EXPECT_EQ(shown.title, StrTable::LoadStr(StrTable::title_ssl_warning));
                // A first contact: the untrusted-certificate text and the offered fingerprint
                // as openssl prints it.
                EXPECT_TRUE(shown.message.startsWith(StrTable::LoadStr(StrTable::msg_ssl_error)))
                    << shown.message.toStdString();
                EXPECT_TRUE(shown.message.contains(QString::fromStdString(self_printed)))
                    << shown.message.toStdString();
                EXPECT_FALSE(shown.message.contains(QStringLiteral("changed")));
            }
        }
        // The row whose certificate changes after the warning has two OK answers ready but expects
        // one warning. A second question would therefore be answered and show up here as a count
        // of 2.
        EXPECT_EQ(warnings, row.warnings);
        // Read for both outcomes: after a success it must hold the whole link, after a refusal its
        // server name must still be empty.
        const ConnectionInfo linked = wizard->getConnection().connection_info;
        if (row.message < 0) {
            EXPECT_TRUE(went_on) << page->messageLabel()->text().toStdString();
            EXPECT_EQ(wizard->currentId(), Wizard::PAGE_SYNCFOLDER);
            EXPECT_FALSE(page->messageLabel()->isVisible());
            EXPECT_EQ(linked.server_name, ustring(address));
            EXPECT_EQ(linked.username, ustring(row.user));
            EXPECT_EQ(linked.computer_name, "pc-one");
            // The "protocol 75" row gives this check its weight: that server is accepted, and 70
            // is still what gets stored.
            EXPECT_EQ(linked.protocol_version, 70) << "stored at 70 whatever the server said";
            EXPECT_EQ(linked.kx_id, "KXL-0001");
            EXPECT_EQ(linked.linked, 1);
            EXPECT_FALSE(linked.session.empty()) << "logged in";
            EXPECT_EQ(linked.use_ssl, row.tls != Tls::kOff);
            EXPECT_EQ(linked.ssl_allow_untrust, row.pinned);
            // Only an accepted self-signed certificate leaves a pin. CA-signed and clear-text
            // links must have an empty one, together with ssl_allow_untrust off.
            EXPECT_EQ(linked.ssl_pin, ustring(row.pinned ? self_fingerprint : ""));
            EXPECT_EQ(linked.version_info.build_number, 4242);
            std::vector<uint64_t> views;
            for (const View& v : wizard->getViewList()) {
                views.push_back(v.view_id);
            }
            // Sorted so that the check depends on which views were listed, not on the order the
            // server gave them in.
            std::sort(views.begin(), views.end());
            EXPECT_EQ(views, (std::vector<uint64_t>{3, 7}));
        } else {
            EXPECT_FALSE(went_on);
            EXPECT_EQ(wizard->currentId(), Wizard::PAGE_CONNECTION);
            const QString text = page->messageLabel()->text();
            const QString want = StrTable::LoadStr(row.message);
            // This message carries the error code. The second check is needed because
            // QString::arg() returns a text without a place marker unchanged: the equality alone
            // would hold even if the catalogue text had no room for "-3".
            if (row.message == StrTable::err_inval) {
                EXPECT_EQ(text, want.arg(QString::fromUtf8(row.holding)));
                EXPECT_TRUE(text.contains(QString::fromUtf8(row.holding)));
            } else {
                EXPECT_EQ(text, want);
            }
            EXPECT_TRUE(page->messageLabel()->isVisibleTo(page));
            EXPECT_TRUE(page->messageLabel()->styleSheet().contains("#FF8888"));
            EXPECT_TRUE(wizard->button(QWizard::NextButton)->isEnabled()) << "Next given back";
            EXPECT_TRUE(linked.server_name.empty()) << "nothing reaches the wizard";
            EXPECT_TRUE(wizard->getViewList().empty());
        }
        EXPECT_EQ(m_db->query("select count(*) from connection_table;"), "0")
            << "the page itself writes nothing outside relinking";
        // Done inside the loop so that the wizard goes before this row's server, which is
        // destroyed when the iteration ends. The wizard and page pointers must not be used after
        // it.
        m_wizard.reset();
    }
}

// Relinking: the same account on the same server rewrites its row (and keeps its sessions);
// another account, or the same account name on another server (the stand-in is KXL-0001), is
// refused before anything is listed; the password left empty (as the page opens) is asked for
// before anything reaches the server.
TEST_F(ConnectionPageTest, RelinkTable) {
    peer::TestPki pki(m_dir.file("pki"));
    pki.issue("server", "IP:127.0.0.1");
    TrustedCa trusted(pki.caCert());
    // A second account, carol, really exists on the server and has access to view 7, so her
    // refusal cannot come from her being unknown there.
    std::vector<std::string> args = standardServerArgs();
    const std::string trace = m_dir.file("trace");
    args.insert(args.end(), {"--cert", pki.cert("server"), "--key", pki.key("server"), "--account",
                             "carol:secret-c", "--grant", "7:carol:read-write", "--trace", trace});
    // One server serves all rows, so its trace grows from row to row. That is why the
    // empty-password row compares the trace before and after instead of expecting it to be empty.
    KexholdLite server(m_dir.file("srv"), args);
    const std::string address = "127.0.0.1:" + std::to_string(server.port());

    struct RelinkRow {
        const char* name;
        const char* stored_user;
        const char* typed_user; // typed over the disabled field
        const char* stored_kx_id;
        int message;
        const char* password = "secret-a";
    };
    // The second row types carol with the default "secret-a", not her own "secret-c". Expecting
    // err_kx_not_match rather than msg_test_username_fail also means that the mismatch of accounts
    // is reported ahead of a wrong password.
    const RelinkRow rows[] = {
        {"same account", "alice", "alice", "KXL-0001", -1},
        {"another account", "alice", "carol", "KXL-0001", StrTable::err_kx_not_match},
        {"same user name on another server", "alice", "alice", "KXL-0002",
         StrTable::err_kx_not_match},
        {"password left empty", "alice", "alice", "KXL-0001", StrTable::msg_password_needed, ""},
    };
    for (const RelinkRow& row : rows) {
        SCOPED_TRACE(row.name);
        ConnectionInfo old;
        old.server_name = "old.example:6690";
        old.username = row.stored_user;
        old.kx_id = row.stored_kx_id;
        old.computer_name = "pc-old";
        old.use_ssl = true;
        ProxyInfo proxy;
        TunnelInfo tunnel;
        // Stored before anything else because old.conn_id ties the session below to this
        // connection and selects the row in every query.
        ASSERT_EQ(SystemDB::setConnectionEntry(old, proxy, tunnel), 0);
        SessionInfo session;
        session.share_name = "photo";
        session.view_id = 7;
        session.conn_id = old.conn_id;
        session.sync_folder = "/data/photo";
        ASSERT_EQ(SystemDB::addNewSessionInfo(session), 0);

        Wizard* wizard = makeWizard(Wizard::MODE_SIMPLE);
        // Set before the page is opened, since the page is expected to come up filled from the old
        // entry, with the password left out.
        wizard->setOldConnection(old);
        std::vector<ConnectionEntry> relinked;
        // The lambda writes into a vector local to this iteration. Resetting m_wizard at the end
        // of the loop ends the connection before that vector is gone.
        QObject::connect(wizard, &Wizard::sigRelinkKX,
                         [&relinked](const ConnectionEntry& entry) { relinked.push_back(entry); });
        ConnectionSettingPage* page = openConnectionPage(*wizard);
        EXPECT_EQ(page->serverNameEdit()->text(), "old.example:6690");
        EXPECT_EQ(page->userNameEdit()->text(), QString::fromUtf8(row.stored_user));
        EXPECT_FALSE(page->userNameEdit()->isEnabled());
        EXPECT_EQ(page->computerNameEdit()->text(), "pc-old");
        EXPECT_TRUE(page->passwordEdit()->text().isEmpty());
        page->serverNameEdit()->setText(QString::fromStdString(address));
        page->userNameEdit()->setText(QString::fromUtf8(row.typed_user));
        page->passwordEdit()->setText(QString::fromUtf8(row.password));

        const std::string id = std::to_string(old.conn_id);
        // Read directly before submitting, so that a difference afterwards can come only from this
        // attempt.
        const std::string traced = testsupport::ReadBytes(trace);
        const bool went_on = submit(*wizard);
        if (*row.password == '\0') {
            EXPECT_EQ(testsupport::ReadBytes(trace), traced) << "nothing was sent";
        }
        if (row.message < 0) {
            EXPECT_TRUE(went_on) << page->messageLabel()->text().toStdString();
            ASSERT_EQ(relinked.size(), 1u);
            EXPECT_EQ(relinked[0].connection_info.conn_id, old.conn_id);
            EXPECT_EQ(m_db->query("select server_name, protocol_version from connection_table "
                                  "where id = " +
                                  id + ";"),
                      address + "|70");
            EXPECT_TRUE(m_owner.calls.isEmpty()) << "relinking starts nothing";
        } else {
            EXPECT_FALSE(went_on);
            EXPECT_EQ(page->messageLabel()->text(), StrTable::LoadStr(row.message));
            EXPECT_TRUE(relinked.empty());
            EXPECT_EQ(
                m_db->query("select server_name from connection_table where id = " + id + ";"),
                "old.example:6690");
        }
        EXPECT_EQ(m_db->query("select count(*) from session_table where conn_id = " + id + ";"),
                  "1")
            << "relinking leaves the sessions";
        EXPECT_EQ(m_db->query("select count(*) from connection_table where id = " + id + ";"), "1");
        m_wizard.reset();
    }
}

// Edit connection with a pin: a server that now shows another certificate than the one the user
// accepted gets a question that says the certificate changed and shows both fingerprints (as
// openssl prints them), never the first-contact text; OK pins the new one, Cancel keeps the old
// link as it was. The accepted certificate itself (a server restarted with its certificate) is
// trusted again without a question, at every attempt.
TEST_F(ConnectionPageTest, AChangedCertificateIsToldApartFromAFirstContact) {
    // Neither certificate is signed by a trusted CA here: whether a question comes depends on the
    // stored pin alone.
    makeSelfSigned(m_dir.file("self"), "self");
    makeSelfSigned(m_dir.file("other"), "other");
    const std::string accepted = opensslFingerprint(m_dir.file("self/self.pem"));
    const std::string accepted_printed = opensslFingerprintAsPrinted(m_dir.file("self/self.pem"));
    const std::string offered = opensslFingerprint(m_dir.file("other/other.pem"));
    const std::string offered_printed = opensslFingerprintAsPrinted(m_dir.file("other/other.pem"));
    // If both certificates had the same fingerprint, "changed" and "accepted" could not be told
    // apart and the cases below would prove nothing.
    ASSERT_NE(accepted, offered);

    struct Case {
        const char* name;
        const char* cert; // the certificate the server shows now
        int answer;       // the question's button pressed
        bool changed;     // a question comes, and says the certificate changed
        bool linked;
    };
    // The answer 0 of the last case is a spare: no question is expected, and the check that no
    // prompt was shown would catch one.
    const Case cases[] = {
        {"changed, OK", "other", 0, true, true},
        {"changed, Cancel", "other", 1, true, false},
        {"the accepted certificate", "self", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cert_dir = m_dir.file(c.cert);
        std::vector<std::string> args = standardServerArgs();
        args.insert(args.end(), {"--cert", cert_dir + "/" + c.cert + ".pem", "--key",
                                 cert_dir + "/" + c.cert + ".key"});
        KexholdLite server(m_dir.file(std::string("srv-") + std::to_string(&c - cases)), args);
        const std::string address = "127.0.0.1:" + std::to_string(server.port());

        // Unlike in RelinkTable, the address, user and server id all match the server, so the
        // certificate is the only thing that can differ. Each case stores its own entry, and the
        // queries by id keep the cases apart.
        ConnectionInfo old;
        old.server_name = address;
        old.username = "alice";
        old.kx_id = "KXL-0001";
        old.computer_name = "pc-old";
        old.use_ssl = true;
        old.ssl_allow_untrust = true;
        old.ssl_pin = accepted;
        ProxyInfo proxy;
        TunnelInfo tunnel;
        ASSERT_EQ(SystemDB::setConnectionEntry(old, proxy, tunnel), 0);
        const std::string id = std::to_string(old.conn_id);

        m_prompts.shown.clear();
        m_prompts.answers = {c.answer};
        Wizard* wizard = makeWizard(Wizard::MODE_SIMPLE);
        wizard->setOldConnection(old);
        ConnectionSettingPage* page = openConnectionPage(*wizard);
        if (!c.changed) {
            // A wrong password first: the second attempt meets the same certificate.
            page->passwordEdit()->setText(QStringLiteral("wrong"));
            // The refusal has to be about the password: getting that message means the pinned
            // certificate was already accepted on the first attempt.
            EXPECT_FALSE(submit(*wizard));
            EXPECT_EQ(page->messageLabel()->text(),
                      StrTable::LoadStr(StrTable::msg_test_username_fail));
        }
        page->passwordEdit()->setText(QStringLiteral("secret-a"));
        EXPECT_EQ(submit(*wizard), c.linked) << page->messageLabel()->text().toStdString();
        if (!c.changed) {
            // The text after << is evaluated only when the check fails, that is when there is at
            // least one prompt, so front() is not called on an empty list.
            EXPECT_TRUE(m_prompts.shown.empty())
                << "asked about the accepted certificate: "
                << m_prompts.shown.front().message.toStdString();
            EXPECT_EQ(m_db->query("select value from system_table where key = 'ssl_pin_" + id +
                                  "';"),
                      accepted);
            EXPECT_EQ(m_db->query("select ssl_allow_untrust from connection_table where id = " +
                                  id + ";"),
                      "1");
            // The continue skips the reset at the end of the loop, so this branch needs its own.
            m_wizard.reset();
            continue;
        }

        // Must be an ASSERT: the lines below call front(), which is undefined on an empty list.
        ASSERT_EQ(m_prompts.shown.size(), 1u);
        const QString question = m_prompts.shown.front().message;
        EXPECT_EQ(m_prompts.shown.front().title, StrTable::LoadStr(StrTable::title_ssl_warning));
        EXPECT_TRUE(question.contains(QString::fromStdString(offered_printed)) ==
                    (std::string(c.cert) == "other"))
            << question.toStdString();
        EXPECT_TRUE(question.contains(QString::fromStdString(accepted_printed)))
            << question.toStdString();
        EXPECT_TRUE(question.startsWith(StrTable::LoadStr(StrTable::msg_ssl_cert_changed)))
            << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral("changed")));
        EXPECT_TRUE(question.contains(StrTable::LoadStr(StrTable::label_ssl_cert_accepted)));
        EXPECT_FALSE(question.contains(StrTable::LoadStr(StrTable::msg_ssl_error)));
        // The accepted one first, then the offered one.
        EXPECT_LT(question.indexOf(QString::fromStdString(accepted_printed)),
                  question.indexOf(QString::fromStdString(offered_printed)));
        // Read back from the database after the attempt, so it tests what was saved and not what
        // the wizard holds in memory.
        const std::string pin_now = m_db->query(
            "select value from system_table where key = 'ssl_pin_" + id + "';");
        if (c.linked) {
            EXPECT_EQ(pin_now, offered) << "the pin is the certificate the user was shown";
        } else {
            EXPECT_EQ(pin_now, accepted) << "Cancel leaves the accepted certificate pinned";
            EXPECT_EQ(page->messageLabel()->text(), StrTable::LoadStr(StrTable::err_ssl_verify_fail));
        }
        m_wizard.reset();
    }
}

// The relay lookup's three answers and a failed route, in turn on one page: the network
// settings button appears in the first-run wizard only, and an invalid identifier or a lookup
// system error leaves it as it was.
TEST_F(ConnectionPageTest, RelayAnswersAndTheNetworkButton) {
    struct Step {
        const char* linkscout_line; // null: an address no server listens on
        int message;
        bool button_first_run;
        bool button_other;
    };
    // The order of the steps matters, as the button's state carries over. The same
    // "err:errinvalidid" expects no button at first, but after "err:errctrl" has brought it up it
    // expects the button to stay. Moving a step means working out button_first_run again.
    const Step steps[] = {
        {"err:errinvalidid", StrTable::err_autoconn_invalidid, false, false},
        {"err:errctrl", StrTable::err_autoconn_ctrl, true, false},
        {"err:errsys", StrTable::err_autoconn_sys, true, false},
        {"err:errinvalidid", StrTable::err_autoconn_invalidid, true, false},
        {nullptr, StrTable::err_network, true, false},
    };
    for (Wizard::wizard_mode mode : {Wizard::MODE_WIZARD, Wizard::MODE_NEW_KX}) {
        SCOPED_TRACE(mode);
        Wizard* wizard = makeWizard(mode);
        ConnectionSettingPage* page = openConnectionPage(*wizard);
        page->userNameEdit()->setText(QStringLiteral("alice"));
        page->computerNameEdit()->setText(QStringLiteral("pc-one"));
        QSignalSpy preference(page, &ConnectionSettingPage::sigShowGeneralPreference);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.linkscout_line ? step.linkscout_line : "closed port");
            if (step.linkscout_line != nullptr) {
                // The scenario is rewritten before each attempt; for the second step it reads
                // LINE='err:errctrl'. The name "myrelay" has no port or dots and goes to the
                // lookup, while the last step types an address with a port.
                m_outside.linkscoutScenario(std::string("LINE='") + step.linkscout_line + "'\n");
                page->serverNameEdit()->setText(QStringLiteral("myrelay"));
            } else {
                page->serverNameEdit()->setText(QStringLiteral("127.0.0.1:1"));
            }
            EXPECT_FALSE(submit(*wizard));
            EXPECT_EQ(page->messageLabel()->text(), StrTable::LoadStr(step.message));
            const bool want =
                mode == Wizard::MODE_WIZARD ? step.button_first_run : step.button_other;
            EXPECT_EQ(page->preferenceButton()->isVisibleTo(page), want);
        }
        // Shows that the typed name really reached the lookup, so the messages above were answers
        // to it.
        EXPECT_TRUE(m_outside.linkscoutArgv().find("myrelay") != std::string::npos)
            << m_outside.linkscoutArgv();
        // Only in this mode is the button on show at the end. One click must emit the signal once,
        // with false as its first argument.
        if (mode == Wizard::MODE_WIZARD) {
            page->preferenceButton()->click();
            ASSERT_EQ(preference.count(), 1);
            EXPECT_EQ(preference.at(0).at(0).toBool(), false);
        }
        m_wizard.reset();
    }
}

// The computer name holds at most 32 characters, however many are typed; the host's name is
// offered first.
TEST_F(ConnectionPageTest, TheComputerNameKeeps32Characters) {
    Wizard* wizard = makeWizard(Wizard::MODE_NEW_KX);
    ConnectionSettingPage* page = openConnectionPage(*wizard);
    EXPECT_FALSE(page->computerNameEdit()->text().isEmpty()) << "the host's name";
    page->computerNameEdit()->clear();
    page->computerNameEdit()->setFocus();
    // One character over the limit, entered as key presses the way a user would: the 33rd must be
    // dropped and the first 32 kept.
    const QString typed(33, QLatin1Char('n'));
    QTest::keyClicks(page->computerNameEdit(), typed);
    EXPECT_EQ(page->computerNameEdit()->text(), typed.left(32));
    // The wizard field is what code outside the page can read, so it must hold the same shortened
    // name as the edit box.
    EXPECT_EQ(wizard->field(QStringLiteral("ComputerName")).toString(), typed.left(32));
}

// Runs without the fixture and so fills the string table itself. The first table holds the codes
// with a text of their own, where several codes may share one text; the second loop holds codes
// that fall back to the general text with the number in it.
TEST(ConnectionPageMessages, ErrorCodeTable) {
    fillStringTable();
    const std::pair<int, int> rows[] = {
        {ERR_SSL_VERIFY_FAIL, StrTable::err_ssl_verify_fail},
        {ERR_KXMDISABLE, StrTable::err_auth},
        {ERR_AUTH, StrTable::err_auth},
        {ERR_PASSWORD, StrTable::msg_test_username_fail},
        {ERR_USER, StrTable::msg_test_username_fail},
        {ERR_VERSION, StrTable::err_proto},
        {ERR_IO, StrTable::err_network},
    };
    for (const auto& [code, id] : rows) {
        EXPECT_EQ(ErrCode2ErrMsg(code), StrTable::LoadStr(id)) << code;
    }
    // The int{} conversions give the list a single element type, which a range-for over a braced
    // list needs when constants and plain numbers are mixed. Zero and the unlisted -1003 take the
    // same fallback as the named codes.
    for (int code : {int{ERR_SERVER}, int{ERR_SYS}, int{ERR_PERMISS}, 0, -1003}) {
        const QString text = ErrCode2ErrMsg(code);
        EXPECT_EQ(text, StrTable::LoadStr(StrTable::err_inval).arg(code)) << code;
        EXPECT_TRUE(text.contains(QString::number(code))) << code;
    }
    // Ties the constant to its number: the -7 is shown to the user, so renumbering ERR_SERVER
    // would change the message and fail here.
    EXPECT_TRUE(ErrCode2ErrMsg(ERR_SERVER).contains("-7"));
}

} // namespace
