// The wizard's frame: pages and start page by mode, size and buttons at a display factor, the
// relinked connection, and what closing it means in each mode (the first-run wizard closed
// before its end quits the program).
#include "desk/shell/wizard.h"
#include "shell_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// Gives each test a fresh owner and a scaler at factor 1.0. Whether the application quits with its
// last window belongs to the whole process, so it is set back around each test.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        fillStringTable();
        QApplication::setQuitOnLastWindowClosed(true);
    }
    // Runs after a failed assertion too, so a test in which the wizard turned the setting off does
    // not pass that on to the next one.
    void TearDown() override { QApplication::setQuitOnLastWindowClosed(true); }

    RecordingOwner owner;
    TestScaler scaler{1.0};
};

TEST_F(WizardTest, PagesByMode) {
    struct Row {
        Wizard::wizard_mode mode;
        QList<int> pages;
        int start;
    };
    // The first-run wizard has all four pages; linking another server starts at page 1 and can go
    // on to page 2; relinking has page 1 alone.
    const Row rows[] = {
        {Wizard::MODE_WIZARD, {0, 1, 2, 3}, 0},
        {Wizard::MODE_NEW_KX, {1, 2}, 1},
        {Wizard::MODE_SIMPLE, {1}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        Wizard wizard(row.mode, &owner, scaler.dpi());
        // QWizard keeps its pages in a map by id, so the list comes in ascending order however the
        // pages were added.
        EXPECT_EQ(wizard.pageIds(), row.pages);
        EXPECT_EQ(wizard.startId(), row.start);
        EXPECT_EQ(wizard.getMode(), row.mode);
        EXPECT_EQ(wizard.windowTitle(), StrTable::LoadStr(StrTable::app_name));
    }
}

TEST_F(WizardTest, SizeAndButtonsAtAFactor) {
    for (double factor : {1.0, 1.5}) {
        SCOPED_TRACE(factor);
        // A scaler of the test's own, since the fixture's stays at 1.0.
        TestScaler at(factor);
        Wizard wizard(Wizard::MODE_WIZARD, &owner, at.dpi());
        // At 1.5 this is 930 by 630.
        EXPECT_EQ(wizard.size(), QSize(int(620 * factor), int(420 * factor)));
        // With equal minimum and maximum sizes the user cannot resize the window.
        EXPECT_EQ(wizard.minimumSize(), wizard.maximumSize()) << "fixed";
        EXPECT_TRUE(wizard.testOption(QWizard::NoCancelButton));
        const std::pair<QWizard::WizardButton, int> texts[] = {
            {QWizard::BackButton, StrTable::btn_back},
            {QWizard::NextButton, StrTable::btn_next},
            {QWizard::CancelButton, StrTable::btn_cancel},
            {QWizard::FinishButton, StrTable::btn_done},
        };
        for (const auto& [which, id] : texts) {
            EXPECT_EQ(wizard.buttonText(which), StrTable::LoadStr(id)) << which;
        }
        // Without focus these buttons are not reached with the Tab key. Cancel is not in the list,
        // as the wizard is made without that button.
        for (QWizard::WizardButton which :
             {QWizard::BackButton, QWizard::NextButton, QWizard::FinishButton}) {
            EXPECT_EQ(wizard.button(which)->focusPolicy(), Qt::NoFocus) << which;
            EXPECT_FALSE(wizard.button(which)->styleSheet().isEmpty()) << which;
        }
        // Next takes the apply style and Back the cancel style. The expected sheet goes through
        // the scaler of the same factor, so the comparison covers the scaling as well as the
        // choice of style.
        EXPECT_EQ(wizard.button(QWizard::NextButton)->styleSheet(),
                  at.dpi().getScaledStyleSheet(at.dpi().getOrigStyleSheet(DPIinfo::APPLY_BUTTON, 4)));
        EXPECT_EQ(wizard.button(QWizard::BackButton)->styleSheet(),
                  at.dpi().getScaledStyleSheet(at.dpi().getOrigStyleSheet(DPIinfo::CANCEL_BUTTON, 4)));
    }
}

TEST_F(WizardTest, TheRelinkedConnectionIsKept) {
    Wizard wizard(Wizard::MODE_SIMPLE, &owner, scaler.dpi());
    ConnectionInfo old;
    old.server_name = "kx.example:9443";
    old.conn_id = 7;
    wizard.setOldConnection(old);
    ConnectionInfo got;
    wizard.getOldConnection(got);
    EXPECT_EQ(got.server_name, old.server_name);
    EXPECT_EQ(got.conn_id, 7u);
    // The old connection is held apart from the one being linked: setting it leaves the new
    // entry's id at 0.
    EXPECT_EQ(wizard.getConnection().connection_info.conn_id, 0u) << "nothing linked yet";
}

TEST_F(WizardTest, TheConnectionBeingLinkedIsCopiedWhole) {
    Wizard wizard(Wizard::MODE_NEW_KX, &owner, scaler.dpi());
    ConnectionInfo conn;
    conn.server_name = "kx.example";
    ProxyInfo proxy;
    proxy.use_proxy = true;
    proxy.proxy_ip = "10.0.0.8";
    proxy.proxy_port = 3128;
    TunnelInfo tunnel;
    tunnel.use_tunnel = true;
    tunnel.tunnel_port = 443;
    // Three separate parts go in and come back as one ConnectionEntry. The proxy and tunnel ports
    // differ, so a mix-up of the two would show.
    wizard.setConnectionEntry(conn, proxy, tunnel);
    const ConnectionEntry got = wizard.getConnection();
    EXPECT_EQ(got.connection_info.server_name, "kx.example");
    EXPECT_EQ(got.proxy_info.proxy_ip, "10.0.0.8");
    EXPECT_EQ(got.proxy_info.proxy_port, 3128);
    EXPECT_TRUE(got.tunnel_info.use_tunnel);
    EXPECT_EQ(got.tunnel_info.tunnel_port, 443);
}

// A chosen share carries its own copy of the rules: the wizard's copy writes the same file as
// the share it was made from, and a missing template loads nothing.
TEST_F(WizardTest, ChosenSharesCarryTheirRulesByValue) {
    TempDir dir;
    Wizard::ShareInfo share;
    share.sess_info.share_name = "photo";
    ASSERT_EQ(share.initiate_black_list(QStringLiteral(ORVANTA_STAGE_DIR "/conf/blacklist.filter")),
              0);
    // The failed load is tried on the same share before it is inserted, so the wizard's copies are
    // made from the state it leaves.
    EXPECT_EQ(share.initiate_black_list(QString::fromStdString(dir.file("missing.filter"))), -1);

    Wizard wizard(Wizard::MODE_NEW_KX, &owner, scaler.dpi());
    wizard.insertEnableSession(share);
    // The same share is inserted twice on purpose: the list does not drop duplicates, and both
    // entries are counted below.
    wizard.insertEnableSession(share);
    ASSERT_EQ(wizard.enabledShares().size(), 2u);
    EXPECT_EQ(wizard.enabledShares()[0].sess_info.share_name, "photo");
    ASSERT_EQ(share.black_list.Write(ustring(dir.file("original.filter"))), 0);
    // Takes the second entry, while the name was checked on the first, so both copies are looked
    // at.
    Wizard::ShareInfo copy = wizard.enabledShares()[1];
    ASSERT_EQ(copy.black_list.Write(ustring(dir.file("copy.filter"))), 0);
    std::ifstream original(dir.file("original.filter"));
    std::ifstream copied(dir.file("copy.filter"));
    const std::string a((std::istreambuf_iterator<char>(original)), {});
    const std::string b((std::istreambuf_iterator<char>(copied)), {});
    // Two files that could not be read would also compare equal, so the content must not be empty.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    wizard.cleanupSessionList();
    EXPECT_TRUE(wizard.enabledShares().empty());
}

// Linking another server or relinking one: closing only closes the window.
TEST_F(WizardTest, ClosingALaterWizardRejectsIt) {
    for (Wizard::wizard_mode mode : {Wizard::MODE_NEW_KX, Wizard::MODE_SIMPLE}) {
        // In these two modes the owner's done flag makes no difference, so both values must give
        // the same outcome.
        for (bool done : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", done " << done);
            owner.wizard_done = done;
            // The owner is shared by the four rounds, so calls recorded in an earlier one must not
            // count here.
            owner.calls.clear();
            Wizard wizard(mode, &owner, scaler.dpi());
            wizard.show();
            // Closing a QDialog's window ends in reject(), so the direct call stands for the user
            // closing it.
            wizard.reject();
            EXPECT_EQ(wizard.result(), QDialog::Rejected);
            // A dialog's result is Rejected even before it is closed, so the hidden window is what
            // shows that the call took effect.
            EXPECT_FALSE(wizard.isVisible());
            EXPECT_TRUE(owner.calls.isEmpty());
            EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
        }
    }
}

TEST_F(WizardTest, ClosingTheFirstRunWizardAfterItFinalizedAcceptsIt) {
    owner.wizard_done = true;
    Wizard wizard(Wizard::MODE_WIZARD, &owner, scaler.dpi());
    wizard.show();
    wizard.reject();
    // Although reject() was called, the result is Accepted: with the owner reporting the wizard as
    // done, closing counts as finishing.
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_TRUE(owner.calls.isEmpty()) << "the tray icon stays";
    // The wizard turns this off itself. Otherwise hiding the last window could end the program;
    // TearDown turns it on again.
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed()) << "the tray keeps the program running";
}

// Nothing linked: the tray icon goes, the wizard is rejected and the event loop ends.
TEST_F(WizardTest, ClosingTheFirstRunWizardBeforeItsEndQuits) {
    owner.wizard_done = false;
    Wizard wizard(Wizard::MODE_WIZARD, &owner, scaler.dpi());
    wizard.show();
    // The call waits for the event loop, because asking the application to quit before exec() runs
    // has no effect.
    QTimer::singleShot(0, &wizard, &Wizard::reject);
    // A guard: should the wizard not quit, the loop ends with 99 after a generous wait.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(60000);
    // Returns 0 when the wizard's quit ends the loop and 99 when the guard does.
    const int status = QCoreApplication::exec();
    EXPECT_EQ(status, 0) << "the event loop did not end";
    // Comparing the whole list also shows that the owner got no other recorded call.
    EXPECT_EQ(owner.calls, QStringList({"hideTrayIcon"}));
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
    EXPECT_FALSE(wizard.isVisible());
}

} // namespace
