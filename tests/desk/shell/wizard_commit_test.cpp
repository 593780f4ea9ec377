// The wizard's commit over a real settings database (read back with the sqlite3 shell) and a
// private home folder: what each mode writes and leaves, the folder to open, a share whose
// folder cannot be made, and a commit whose rule files cannot be written: nothing of the link
// is left, the user is told, the wizard starts again, and a retry links once.
#include "desk/app/shell_api.h"
#include "desk/shell/wizard.h"
#include "support/unprivileged.h"
#include "wizard_fixture.h"

#include <QWizardPage>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

const QString kTemplate = QStringLiteral(ORVANTA_STAGE_DIR "/conf/blacklist.filter");
const std::string kPin = "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8";

class WizardCommitTest : public ::testing::Test {
protected:
    void SetUp() override {
        fillStringTable();
        fs::create_directories(m_home + "/.Orvanta/Orvanta-data");
        fs::create_directories(m_dir.file("sync"));
        // The autostart entry the start-up link points at.
        testsupport::WriteBytes(m_home + "/.Orvanta/orvanta-autostart.desktop",
                                "[Desktop Entry]\n");
        m_db = std::make_unique<SettingsDbScope>(m_dir.file("db/sys.sqlite"));
    }

    // A wizard of the mode holding a connection to server KXL-0001 and the shares, each with a
    // folder under sync/ unless given as an absolute path.
    std::unique_ptr<Wizard> wizardWith(Wizard::wizard_mode mode,
                                       const std::vector<std::string>& shares) {
        auto wizard = std::make_unique<Wizard>(mode, &m_owner, m_scaler.dpi());
        ConnectionInfo conn;
        conn.server_name = "127.0.0.1:6690";
        conn.username = "alice";
        conn.kx_id = "KXL-0001";
        conn.computer_name = "pc-one";
        conn.protocol_version = 70;
        conn.linked = 1;
        conn.version_info.build_number = 4242;
        conn.ssl_allow_untrust = true; // the user trusted this one certificate
        conn.ssl_pin = kPin;
        wizard->setConnectionEntry(conn, ProxyInfo(), TunnelInfo());
        uint64_t view = 1;
        for (const std::string& name : shares) {
            Wizard::ShareInfo share;
            share.sess_info.share_name =
                name.front() == '/' ? fs::path(name).filename().string() : name;
            share.sess_info.view_id = view++;
            share.sess_info.sync_folder = name.front() == '/' ? name : m_dir.file("sync/" + name);
            share.sess_info.setEnabled();
            EXPECT_EQ(share.initiate_black_list(kTemplate), 0);
            wizard->insertEnableSession(share);
        }
        return wizard;
    }

    std::string query(const std::string& sql) const { return m_db->query(sql); }
    std::string filterOf(const std::string& session_id) const {
        return m_home + "/.Orvanta/Orvanta-data/session/" + session_id + "/conf/blacklist.filter";
    }
    void storeOptions(bool enable_startup) {
        GeneralOptions options;
        options.enable_startup = enable_startup;
        options.open_folder = "/keep";
        ASSERT_EQ(SystemSettings::setGeneralOption(options), 0);
    }

    TempDir m_dir;
    std::string m_home = m_dir.file("home");
    ScopedEnv m_home_env{"HOME", m_home};
    // Each case's own autostart folder: the program-wide one keeps what an earlier case made.
    ScopedEnv m_config_env{"XDG_CONFIG_HOME", m_dir.file("config")};
    std::unique_ptr<SettingsDbScope> m_db;
    RecordingOwner m_owner;
    TestScaler m_scaler{1.0};
    ScriptedPrompts m_prompts;
    ScopedPrompts m_installed{m_prompts};
};

// A new link in the first-run and the add-a-server wizards: the connection row (linked), one
// session row per chosen share with its canonical folder, each session's rule file, the
// computer name; the options (and the folder to open) only in the first run, the start-up link
// whenever it is on.
TEST_F(WizardCommitTest, NewLinkPerMode) {
    struct Row {
        const char* name;
        Wizard::wizard_mode mode;
        std::vector<std::string> shares;
        bool enable_startup;
        const char* open_folder; // the share whose folder is stored to open; "" keeps "/keep"
        QStringList owner_calls;
    };
    const Row rows[] = {
        {"first run, photo and home",
         Wizard::MODE_WIZARD,
         {"photo", "home"},
         true,
         "home",
         {"setWizardDone", "startService"}},
        {"first run, photo alone",
         Wizard::MODE_WIZARD,
         {"photo"},
         false,
         "photo",
         {"setWizardDone", "startService"}},
        {"another server, start-up on", Wizard::MODE_NEW_KX, {"photo", "home"}, true, "", {}},
        {"another server, start-up off", Wizard::MODE_NEW_KX, {"photo"}, false, "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(SystemDB::clearSystemDB(), 0);
        storeOptions(row.enable_startup);
        fs::remove(autostartFolder().toStdString() + "/orvanta-autostart.desktop");
        fs::remove_all(m_dir.file("sync"));
        fs::create_directories(m_dir.file("sync"));
        // One share's folder is reached through a link: the stored path is the canonical one.
        fs::create_directory_symlink(m_dir.file("sync"), m_dir.file("sync-link"));
        m_owner.calls.clear();

        std::vector<std::string> shares = row.shares;
        shares.front() = m_dir.file("sync-link/" + shares.front());
        auto wizard = wizardWith(row.mode, shares);
        std::vector<QVector<SessionInfo>> handed;
        QObject::connect(wizard.get(), &Wizard::sigLinkNewKX,
                         [&handed](const ConnectionEntry&, const QVector<SessionInfo>& sessions) {
                             handed.push_back(sessions);
                         });
        ASSERT_EQ(wizard->finalized(), 0);

        const std::string conn_id = query("select id from connection_table;");
        ASSERT_FALSE(conn_id.empty());
        EXPECT_EQ(std::to_string(wizard->getConnection().connection_info.conn_id), conn_id);
        EXPECT_EQ(query("select linked, kx_id, computer_name, ssl_allow_untrust from "
                        "connection_table;"),
                  "1|KXL-0001|pc-one|1");
        EXPECT_EQ(query("select value from system_table where key = 'ssl_pin_" + conn_id + "';"),
                  kPin);
        EXPECT_EQ(query("select value from system_table where key = 'computer_name';"), "pc-one");
        std::string want_sessions;
        for (const std::string& name : row.shares) {
            // Stored with one "/" appended.
            want_sessions += (want_sessions.empty() ? "" : "\n") + name + "|" +
                             fs::canonical(m_dir.file("sync/" + name)).string() + "/|" + conn_id;
        }
        EXPECT_EQ(query("select share_name, sync_folder, conn_id from session_table order by id;"),
                  want_sessions);
        for (const std::string& id : {query("select min(id) from session_table;"),
                                      query("select max(id) from session_table;")}) {
            EXPECT_GT(fs::file_size(filterOf(id)), 0u) << id;
        }
        const std::string want_open =
            *row.open_folder == '\0'
                ? "/keep"
                : fs::canonical(m_dir.file(std::string("sync/") + row.open_folder)).string();
        EXPECT_EQ(query("select value from system_table where key = 'open_folder';"), want_open);
        EXPECT_EQ(fs::is_symlink(autostartFolder().toStdString() + "/orvanta-autostart.desktop"),
                  row.enable_startup);
        EXPECT_EQ(m_owner.calls, row.owner_calls);
        if (row.mode == Wizard::MODE_NEW_KX) {
            ASSERT_EQ(handed.size(), 1u);
            ASSERT_EQ(handed[0].size(), static_cast<int>(row.shares.size()));
            for (const SessionInfo& s : handed[0]) {
                EXPECT_NE(s.session_id, 0u);
                EXPECT_EQ(std::to_string(s.conn_id), conn_id);
            }
        } else {
            EXPECT_TRUE(handed.empty());
        }
        fs::remove(m_dir.file("sync-link"));
    }
}

// Relinking rewrites the one connection row: no session row, folder, rule file or option.
TEST_F(WizardCommitTest, RelinkRewritesTheConnectionRowOnly) {
    storeOptions(true);
    ConnectionInfo old;
    old.server_name = "old.example:6690";
    old.username = "alice";
    old.kx_id = "KXL-0001";
    ASSERT_EQ(SystemDB::setConnectionEntry(old, ProxyInfo(), TunnelInfo()), 0);
    SessionInfo session;
    session.share_name = "photo";
    session.view_id = 7;
    session.conn_id = old.conn_id;
    session.sync_folder = "/data/photo";
    ASSERT_EQ(SystemDB::addNewSessionInfo(session), 0);
    const std::string sessions_before = query("select * from session_table;");
    const std::string keys_before = query("select * from system_table order by key;");

    auto wizard = wizardWith(Wizard::MODE_SIMPLE, {"photo"});
    std::vector<ConnectionEntry> relinked;
    QObject::connect(wizard.get(), &Wizard::sigRelinkKX,
                     [&relinked](const ConnectionEntry& e) { relinked.push_back(e); });
    ASSERT_EQ(wizard->finalized(), 0);

    EXPECT_EQ(query("select id, server_name, ssl_allow_untrust from connection_table;"),
              std::to_string(old.conn_id) + "|127.0.0.1:6690|1");
    EXPECT_EQ(query("select * from session_table;"), sessions_before);
    // The system keys as they were, but for the relinked row's certificate.
    EXPECT_EQ(query("select * from system_table where key not like 'ssl_pin_%' order by key;"),
              keys_before);
    EXPECT_EQ(query("select value from system_table where key = 'ssl_pin_" +
                    std::to_string(old.conn_id) + "';"),
              kPin);
    EXPECT_FALSE(fs::exists(m_dir.file("sync/photo")));
    EXPECT_FALSE(fs::exists(m_home + "/.Orvanta/Orvanta-data/session"));
    EXPECT_FALSE(fs::exists(autostartFolder().toStdString()));
    ASSERT_EQ(relinked.size(), 1u);
    EXPECT_EQ(relinked[0].connection_info.conn_id, old.conn_id);
    EXPECT_TRUE(m_owner.calls.isEmpty());

    // A server no row knows: -1, and nothing written.
    auto stranger = wizardWith(Wizard::MODE_SIMPLE, {});
    ConnectionInfo other = stranger->getConnection().connection_info;
    other.kx_id = "KXL-9999";
    stranger->setConnectionEntry(other, ProxyInfo(), TunnelInfo());
    EXPECT_EQ(stranger->finalized(), -1);
    EXPECT_EQ(query("select count(*) from connection_table;"), "1");
    EXPECT_EQ(relinked.size(), 1u);
}

// A share whose folder's parent is missing: the folder is not made, the session row keeps the
// path as chosen (never an empty one), and the link goes through.
TEST_F(WizardCommitTest, AMissingParentKeepsTheRowWithTheChosenPath) {
    storeOptions(false);
    const std::string chosen = m_dir.file("gone/photo");
    auto wizard = wizardWith(Wizard::MODE_NEW_KX, {chosen, "home"});
    ASSERT_EQ(wizard->finalized(), 0);
    EXPECT_FALSE(fs::exists(m_dir.file("gone")));
    EXPECT_EQ(query("select share_name, sync_folder from session_table order by id;"),
              "photo|" + chosen + "/\nhome|" + fs::canonical(m_dir.file("sync/home")).string() +
                  "/");
    EXPECT_EQ(wizard->enabledShares().front().sess_info.sync_folder, ustring(chosen));
}

// Rule files that cannot be written, as another user (the session folders are not theirs) and
// with a file standing where the session folders go: finalized fails with no row, rule file or
// folder of the link left and the options as they were; the page's wrapper tells the user and
// starts the wizard again; a retry links exactly once.
TEST_F(WizardCommitTest, UnwritableRuleFilesLeaveNothingAndARetryLinksOnce) {
    const std::string sessions = m_home + "/.Orvanta/Orvanta-data/session";
    struct Row {
        const char* name;
        bool unprivileged;
    };
    for (const Row& row : {Row{"another user", true}, Row{"a file in the way", false}}) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(SystemDB::clearSystemDB(), 0);
        storeOptions(false);
        fs::remove_all(sessions);
        fs::remove_all(m_dir.file("sync"));
        fs::create_directories(m_dir.file("sync"));
        m_prompts.shown.clear();

        auto wizard = wizardWith(Wizard::MODE_WIZARD, {"photo", "home"});
        wizard->show();
        wizard->next();
        ASSERT_EQ(wizard->currentId(), Wizard::PAGE_CONNECTION);

        if (row.unprivileged) {
            // User 65534 may walk to the test's folders (the test program's private folders
            // above them included), write the database and the sync folders, but not the
            // session folders.
            for (fs::path p = fs::path(m_dir.path()).parent_path(); p != p.root_path();
                 p = p.parent_path()) {
                fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
            }
            fs::create_directories(sessions);
            for (const std::string& path : {m_dir.path(), m_home, m_home + "/.Orvanta",
                                            m_home + "/.Orvanta/Orvanta-data", sessions}) {
                ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
            }
            for (const std::string& path :
                 {m_dir.file("db"), m_dir.file("db/sys.sqlite"), m_dir.file("sync")}) {
                ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
            }
            const std::string db = m_db->path();
            SystemDB::destroy();
            const int bits = runUnprivileged([&] {
                if (SystemDB::initialize(ustring(db)) != 0) {
                    return 64;
                }
                int out = wizard->finalizeFromPage() ? 0 : 1;
                if (m_prompts.shown.size() == 1 && m_prompts.shown[0].kind == "warning" &&
                    m_prompts.shown[0].title == StrTable::LoadStr(StrTable::app_name) &&
                    m_prompts.shown[0].message == StrTable::LoadStr(StrTable::err_database)) {
                    out |= 2;
                }
                if (wizard->currentId() == Wizard::PAGE_WELCOME) {
                    out |= 4;
                }
                SystemDB::destroy();
                return out;
            });
            ASSERT_EQ(SystemDB::initialize(ustring(db)), 0);
            EXPECT_EQ(bits, 1 | 2 | 4) << "failed, err_database shown, first page";
        } else {
            fs::create_directories(fs::path(sessions).parent_path());
            testsupport::WriteBytes(sessions, "not a folder");
            EXPECT_FALSE(wizard->finalizeFromPage());
            ASSERT_EQ(m_prompts.shown.size(), 1u);
            EXPECT_EQ(m_prompts.shown[0].kind, "warning");
            EXPECT_EQ(m_prompts.shown[0].title, StrTable::LoadStr(StrTable::app_name));
            EXPECT_EQ(m_prompts.shown[0].message, StrTable::LoadStr(StrTable::err_database));
            EXPECT_EQ(wizard->currentId(), Wizard::PAGE_WELCOME) << "started again";
            EXPECT_EQ(wizard->getConnection().connection_info.conn_id, 0u);
            for (const Wizard::ShareInfo& share : wizard->enabledShares()) {
                EXPECT_EQ(share.sess_info.session_id, 0u);
            }
            fs::remove(sessions);
        }
        EXPECT_EQ(query("select count(*) from connection_table;"), "0");
        EXPECT_EQ(query("select count(*) from session_table;"), "0");
        EXPECT_EQ(query("select count(*) from system_table where key like 'ssl_pin_%';"), "0");
        EXPECT_EQ(query("select value from system_table where key = 'open_folder';"), "/keep");
        EXPECT_FALSE(fs::exists(m_dir.file("sync/photo"))) << "the folder made for it is gone";
        EXPECT_FALSE(fs::exists(m_dir.file("sync/home")));
        EXPECT_TRUE(!fs::exists(sessions) || fs::is_empty(sessions));
        EXPECT_TRUE(m_owner.calls.isEmpty()) << "nothing started";

        // The retry, with the rule files writable again.
        if (row.unprivileged) {
            ASSERT_EQ(::chown(m_dir.file("sync").c_str(), 0, 0), 0);
        }
        ASSERT_EQ(wizard->finalized(), 0);
        EXPECT_EQ(query("select count(*) from connection_table;"), "1");
        const std::string conn_id = query("select id from connection_table;");
        EXPECT_EQ(query("select count(*) from session_table where conn_id = " + conn_id + ";"),
                  "2");
        EXPECT_EQ(query("select count(*) from session_table;"), "2");
        EXPECT_EQ(query("select key from system_table where key like 'ssl_pin_%';"),
                  "ssl_pin_" + conn_id);
        EXPECT_TRUE(fs::exists(filterOf(query("select max(id) from session_table;"))));
        EXPECT_EQ(m_owner.calls, QStringList({"setWizardDone", "startService"}));
        m_owner.calls.clear();
        m_owner.wizard_done = false;
    }
}


// The second share's rule file cannot be written after the first one was: the roll-back takes
// the first rule file and the folders made for it back as well, deletes the rows, and leaves the
// item standing in the way (not the commit's) where it was.
TEST_F(WizardCommitTest, AFailureAfterARuleFileWasWrittenTakesThatFileBack) {
    storeOptions(false);
    const std::string sessions = m_home + "/.Orvanta/Orvanta-data/session";
    // Ids come from the session table's sequence: the first share gets base + 1.
    const std::string seq = query(
        "select coalesce((select seq from sqlite_sequence where name = 'session_table'), 0);");
    ASSERT_FALSE(seq.empty());
    const uint64_t base = std::stoull(seq);
    const std::string first = std::to_string(base + 1);
    const std::string second = std::to_string(base + 2);
    fs::create_directories(sessions);
    testsupport::WriteBytes(sessions + "/" + second, "not a folder");

    auto wizard = wizardWith(Wizard::MODE_WIZARD, {"photo", "home"});
    ASSERT_EQ(wizard->finalized(), -1);

    EXPECT_FALSE(fs::exists(filterOf(first))) << "the first rule file was taken back";
    EXPECT_FALSE(fs::exists(sessions + "/" + first)) << "with the folders made for it";
    EXPECT_EQ(testsupport::ReadBytes(sessions + "/" + second), "not a folder");
    EXPECT_TRUE(fs::is_directory(sessions)) << "a folder that was there before stays";
    EXPECT_EQ(query("select count(*) from connection_table;"), "0");
    EXPECT_EQ(query("select count(*) from session_table;"), "0");
    EXPECT_EQ(query("select count(*) from system_table where key like 'ssl_pin_%';"), "0");
    EXPECT_EQ(query("select value from system_table where key = 'open_folder';"), "/keep");
    EXPECT_FALSE(fs::exists(m_dir.file("sync/photo")));
    EXPECT_FALSE(fs::exists(m_dir.file("sync/home")));
    EXPECT_TRUE(m_owner.calls.isEmpty());
    for (const Wizard::ShareInfo& share : wizard->enabledShares()) {
        EXPECT_EQ(share.sess_info.session_id, 0u);
    }

    // With the way clear, the same wizard links once.
    fs::remove(sessions + "/" + second);
    ASSERT_EQ(wizard->finalized(), 0);
    EXPECT_EQ(query("select count(*) from session_table;"), "2");
    EXPECT_EQ(query("select count(*) from connection_table;"), "1");
}

} // namespace
