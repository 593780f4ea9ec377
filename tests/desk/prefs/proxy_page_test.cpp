// The proxy page over a settings database of its own (offscreen): which fields are open in
// each mode, what an entry must hold, how an account's domain is split and shown again, what
// counts as a change, and when the connection monitors are woken.
#include "centre_fixture.h"
#include "core/sys_utils.h"
#include "desk/app/system_info_manager.h"
#include "desk/app/system_settings.h"
#include "desk/prefs/general_setting.h"
#include "desk/prefs/proxy_setting_page.h"
#include "desk/widgets/marv_button.h"
#include "support/scripted_prompts.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>

namespace {

// The numeric value appears in the trace of a failing case: kManual prints as 2.
enum Mode { kNone, kSystem, kManual };

// Gives each test a shown dialog in running mode with the proxy page current. The settings, the
// desktop proxy lookup and the system status are shared by the whole process, so they are prepared
// before the dialog is built. TearDown destroys the dialog first and only then restores them, so
// no living page sees them change.
class ProxyPageTest : public CentreFixture {
protected:
    void SetUp() override {
        CentreFixture::SetUp();
        SystemSettings::resetForTesting();
        // The desktop's proxy, as the stand-in script would report it.
        SystemSettings::setSystemProxyLookup([](ProxyInfo& info) {
            // A fixed address unlike the "proxy.lan" the tests type, so a stored value shows
            // whether it came from the desktop or from the address field.
            info.proxy_ip = "10.9.8.7";
            info.proxy_port = 3128;
            return 0;
        });
        SystemInfoManager::getInstance().resetSysStatus();
        m_dialog = std::make_unique<GeneralSetting>(m_scaler.dpi());
        m_dialog->setDisplayMode(true);
        m_dialog->show();
        m_dialog->setCurrentPage(GeneralSetting::SETTING_PROXY);
    }
    void TearDown() override {
        m_dialog.reset();
        SystemSettings::setSystemProxyLookup({});
        SystemSettings::resetForTesting();
        // The status lives in a singleton. A pause set by one test would otherwise carry over and
        // silence the wake signal in the next.
        SystemInfoManager::getInstance().resetSysStatus();
        CentreFixture::TearDown();
    }

    ProxySettingPage& page() { return *m_dialog->proxyPage(); }
    // The page as the user leaves it: a mode, the texts typed, the account box.
    void enter(Mode mode, const QString& address, const QString& port, bool account,
               const QString& user, const QString& password) {
        QRadioButton* radio = mode == kNone     ? page().noProxyRadio()
                              : mode == kSystem ? page().systemProxyRadio()
                                                : page().manualRadio();
        // The account box is ticked as a user can: in manual mode, where it is open.
        if (page().accountBox()->isChecked() != account) {
            // click() has no effect on a disabled button, and the account box is disabled without
            // a proxy. Going through manual mode makes the tick reach it. For kNone with an
            // account, the page passes through manual and ends with the box ticked but closed.
            page().manualRadio()->click();
            page().accountBox()->click();
        }
        radio->click();
        // setText also works on disabled fields, so the texts are in place even in a mode that
        // closes them. The tests of ignored fields depend on this.
        page().addressEdit()->setText(address);
        page().portEdit()->setText(port);
        page().userEdit()->setText(user);
        page().passwordEdit()->setText(password);
    }
    // Hides and shows the page again: it reloads from the stored setting.
    void reshow() {
        // This works only while the dialog is in running mode, as SetUp leaves it. In wizard mode
        // the options page is refused, the proxy page would stay current and nothing would be
        // reloaded.
        m_dialog->setCurrentPage(GeneralSetting::SETTING_OPTION);
        m_dialog->setCurrentPage(GeneralSetting::SETTING_PROXY);
    }

    // Declared before the dialog, which is built with its dpi, and therefore destroyed after it.
    TestScaler m_scaler{1.0};
    std::unique_ptr<GeneralSetting> m_dialog;
};

TEST_F(ProxyPageTest, FieldsOpenByMode) {
    struct Case {
        Mode mode;
        bool account;
        bool address, account_box, user;
    };
    // Address and port are open only in manual mode, since in system mode they come from the
    // desktop. The account box is open in both proxy modes, and user and password need the box
    // ticked as well. Without a proxy even a ticked box opens nothing.
    const Case cases[] = {
        {kNone, false, false, false, false},   {kNone, true, false, false, false},
        {kSystem, false, false, true, false},  {kSystem, true, false, true, true},
        {kManual, false, true, true, false},   {kManual, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.account ? " with account" : ""));
        // From each other mode, so the order of the toggles is exercised.
        for (Mode from : {kNone, kSystem, kManual}) {
            enter(from, "", "", c.account, "", "");
            // The account box already has the wanted state from the call above, so this one skips
            // the detour through manual mode and is a direct switch from one mode to the other.
            enter(c.mode, "", "", c.account, "", "");
            EXPECT_EQ(page().addressEdit()->isEnabled(), c.address);
            EXPECT_EQ(page().portEdit()->isEnabled(), c.address);
            EXPECT_EQ(page().accountBox()->isEnabled(), c.account_box);
            EXPECT_EQ(page().userEdit()->isEnabled(), c.user);
            EXPECT_EQ(page().passwordEdit()->isEnabled(), c.user);
        }
    }
}

TEST_F(ProxyPageTest, AnEntryIsCheckedBeforeAnythingIsStored) {
    struct Case {
        const char* name;
        Mode mode;
        const char* address;
        const char* port;
        bool account;
        const char* user;
        int refusal; // -1: accepted
    };
    // Address and port are trimmed before they are checked, so blanks count as empty and " 65535 "
    // passes. The port must be a whole number from 1 to 65535: 0, 65536, -1 and "8a" are refused.
    // Address and port matter only in manual mode, the user name in both proxy modes when the
    // account is ticked, and nothing is checked without a proxy.
    const Case cases[] = {
        {"blank address", kManual, "   ", "8080", false, "", StrTable::err_proxy_ipport_empty},
        {"no port", kManual, "proxy.lan", " ", false, "", StrTable::err_proxy_ipport_empty},
        {"port 0", kManual, "proxy.lan", "0", false, "", StrTable::err_invalid_port_number},
        {"port 65536", kManual, "proxy.lan", "65536", false, "", StrTable::err_invalid_port_number},
        {"port 8a", kManual, "proxy.lan", "8a", false, "", StrTable::err_invalid_port_number},
        {"port -1", kManual, "proxy.lan", "-1", false, "", StrTable::err_invalid_port_number},
        {"port 65535", kManual, " proxy.lan ", " 65535 ", false, "", -1},
        {"manual, empty user", kManual, "proxy.lan", "80", true, "", StrTable::err_user_name_empty},
        {"desktop, empty user", kSystem, "", "", true, "", StrTable::err_user_name_empty},
        {"desktop, account", kSystem, "", "", true, "bob", -1},
        {"none ignores the fields", kNone, "   ", "8a", true, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case without a proxy; otherwise an accepted case before it would leave
        // use_proxy set and the last check could not tell whether the refused entry was stored.
        SystemSettings::setProxySetting(ProxyInfo());
        enter(c.mode, c.address, c.port, c.account, c.user, "pw");
        ScriptedPrompts prompts;
        ScopedPrompts installed(prompts);
        const int result = page().applyButtontnClicked();
        if (c.refusal < 0) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(prompts.shown.empty());
            continue;
        }
        EXPECT_EQ(result, -1);
        // Fatal, because the lines below read the first prompt and must not do so on an empty
        // list.
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].message, StrTable::LoadStr(c.refusal));
        EXPECT_EQ(prompts.shown[0].title, QString::fromUtf8(StrTable::stab[StrTable::app_name]));
        EXPECT_FALSE(SystemSettings::getProxySetting().use_proxy); // nothing stored
    }
}

TEST_F(ProxyPageTest, WhatIsStoredForEachMode) {
    std::string host;
    GetSysHostName(host);
    // One recorder covers all three Apply calls, so the check at the end shows that none of them
    // prompted.
    ScriptedPrompts prompts;
    ScopedPrompts installed(prompts);

    // The user and password are typed although the account is unticked, to show that they are
    // dropped on storing and not merely disabled.
    enter(kManual, " proxy.lan ", " 65535 ", false, "typed", "typed-pw");
    ASSERT_EQ(page().applyButtontnClicked(), 0);
    ProxyInfo stored = SystemSettings::getProxySetting();
    EXPECT_TRUE(stored.use_proxy);
    EXPECT_FALSE(stored.use_sys_proxy);
    EXPECT_EQ(stored.proxy_ip, "proxy.lan");
    EXPECT_EQ(stored.proxy_port, 65535);
    EXPECT_EQ(stored.user_name, ""); // account unchecked: the typed account is not kept
    EXPECT_EQ(stored.password, "");
    // The host is not typed on the page; it is filled in with this machine's name.
    EXPECT_EQ(stored.host, host);

    // The account is stored exactly as typed, spaces included, unlike address and port, which are
    // trimmed. The address field is empty, so the stored address has to come from the lookup.
    enter(kSystem, "", "", true, " bob ", " pw ");
    ASSERT_EQ(page().applyButtontnClicked(), 0);
    stored = SystemSettings::getProxySetting();
    EXPECT_TRUE(stored.use_proxy && stored.use_sys_proxy);
    EXPECT_EQ(stored.proxy_ip, "10.9.8.7"); // the desktop's
    EXPECT_EQ(stored.user_name, " bob ");  // untrimmed
    EXPECT_EQ(stored.password, " pw ");

    // Back to no proxy: the typed texts stay in the closed fields, a cleared setting is stored.
    enter(kManual, "proxy.lan", "80", true, "bob", "pw");
    // Only the mode changes here, without another enter(), so that the texts typed before are
    // still the ones in the fields.
    page().noProxyRadio()->click();
    EXPECT_EQ(page().addressEdit()->text(), QStringLiteral("proxy.lan"));
    ASSERT_EQ(page().applyButtontnClicked(), 0);
    stored = SystemSettings::getProxySetting();
    EXPECT_FALSE(stored.use_proxy);
    EXPECT_EQ(stored.proxy_ip, "");
    EXPECT_EQ(stored.user_name, "");
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(ProxyPageTest, AnAccountsDomainIsSplitOffAndShownWithASlash) {
    struct Case {
        const char* typed;
        const char* domain;
        const char* user;
        const char* shown;
    };
    const Case cases[] = {
        {"d\\u", "d", "u", "d/u"},
        {"a/b/c", "a/b", "c", "a/b/c"},
        {"u", "", "u", "u"},
        {"DOM\\user", "DOM", "user", "DOM/user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SystemSettings::setProxySetting(ProxyInfo());
        enter(kManual, "proxy.lan", "3128", true, QString::fromUtf8(c.typed), "pw");
        ASSERT_EQ(page().applyButtontnClicked(), 0);
        const ProxyInfo stored = SystemSettings::getProxySetting();
        EXPECT_EQ(stored.domain, c.domain);
        EXPECT_EQ(stored.user_name, c.user);
        // The fields still hold the typed text at this point. Reloading makes the checks below see
        // what was stored, put together again by the page.
        reshow();
        EXPECT_TRUE(page().manualRadio()->isChecked());
        EXPECT_TRUE(page().accountBox()->isChecked());
        EXPECT_EQ(page().userEdit()->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(page().passwordEdit()->text(), QStringLiteral("pw"));
        EXPECT_EQ(page().portEdit()->text(), QStringLiteral("3128"));
        // Loading the stored setting into the fields must not count as an edit.
        EXPECT_FALSE(page().applyButton()->isEnabled());
    }
}

TEST_F(ProxyPageTest, ADomainOnlyChangeIsAChange) {
    ProxyInfo base;
    base.use_proxy = true;
    base.proxy_ip = "proxy.lan";
    base.proxy_port = 3128;
    base.user_name = "user";
    base.password = "pw";
    base.domain = "dom1";
    base.host = "desk-1";
    struct Case {
        const char* name;
        std::function<void(ProxyInfo&)> change;
        bool dirty;
    };
    // Each case alters one field of a copy of base. The host is the exception that does not count:
    // it is not the user's input, so a renamed machine alone is no change.
    const Case cases[] = {
        {"same", [](ProxyInfo&) {}, false},
        {"domain", [](ProxyInfo& p) { p.domain = "dom2"; }, true},
        {"host only", [](ProxyInfo& p) { p.host = "desk-2"; }, false},
        {"password", [](ProxyInfo& p) { p.password = "pw2"; }, true},
        {"port", [](ProxyInfo& p) { p.proxy_port = 8080; }, true},
        {"address", [](ProxyInfo& p) { p.proxy_ip = "other.lan"; }, true},
        {"desktop switch", [](ProxyInfo& p) { p.use_sys_proxy = true; }, true},
    };
    for (const Case& c : cases) {
        ProxyInfo changed = base;
        c.change(changed);
        EXPECT_EQ(IsProxyInfoDirty(base, changed), c.dirty) << c.name;
    }
    // Both on the desktop's proxy: its address, which the page never holds, decides nothing.
    ProxyInfo system = base;
    system.use_sys_proxy = true;
    ProxyInfo entered = system;
    // Cleared as the page leaves them in system mode. If they were compared, an untouched page
    // would look changed as soon as the desktop reported an address.
    entered.proxy_ip.clear();
    entered.proxy_port = 0;
    EXPECT_FALSE(IsProxyInfoDirty(system, entered));

    // Through the page: dom1/user changed to dom2/user is stored.
    ScriptedPrompts prompts;
    ScopedPrompts installed(prompts);
    enter(kManual, "proxy.lan", "3128", true, "dom1/user", "pw");
    ASSERT_EQ(page().applyButtontnClicked(), 0);
    // Differs from the entry just applied in the domain alone. If the comparison left the domain
    // out, this Apply would store nothing and "dom1" would remain.
    enter(kManual, "proxy.lan", "3128", true, "dom2/user", "pw");
    ASSERT_EQ(page().applyButtontnClicked(), 0);
    EXPECT_EQ(SystemSettings::getProxySetting().domain, "dom2");
}

TEST_F(ProxyPageTest, MonitorsWakeOnlyForAChangeWhileRunningAndNotPaused) {
    struct Case {
        bool running;
        bool paused;
        int wakes;
    };
    ScriptedPrompts prompts;
    ScopedPrompts installed(prompts);
    // Raised before each use, so the cases enter 3001, 3002 and 3003. Each is a real change
    // against the setting left by the case before, and a missing signal can then only be due to
    // the mode or the pause.
    int port = 3000;
    for (const Case& c : {Case{true, false, 1}, Case{true, true, 0}, Case{false, false, 0}}) {
        SCOPED_TRACE(std::string(c.running ? "running" : "wizard") + (c.paused ? ", paused" : ""));
        m_dialog->setDisplayMode(c.running);
        if (c.paused) {
            SystemInfoManager::getInstance().setSysStatus(SystemInfoManager::SYS_PAUSE);
        } else {
            SystemInfoManager::getInstance().resetSysStatus();
        }
        // Made after the mode and status are set, and anew for each case, so it counts only what
        // the two OK presses send.
        QSignalSpy wake(m_dialog.get(), &GeneralSetting::sigIssueConnectionSettingChange);
        enter(kManual, "proxy.lan", QString::number(++port), false, "", "");
        page().okButtonnClicked();
        EXPECT_EQ(wake.count(), c.wakes);
        // Wizard mode and a pause hold back only the signal, not the storing.
        EXPECT_EQ(SystemSettings::getProxySetting().proxy_port, port); // stored either way
        page().okButtonnClicked(); // unchanged: nothing more
        EXPECT_EQ(wake.count(), c.wakes);
    }
}

} // namespace
