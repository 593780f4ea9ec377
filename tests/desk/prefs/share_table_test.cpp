// The share table on its own: the overlap test of two folders, the status texts, and what a
// row's folder button, enable box and remove button do, with an owner page whose verdicts the
// test scripts and prompts that answer as scripted; the toolkit's question box takes No on
// Escape, Enter and closing. The columns keep their designed widths in English and widen to
// longer header texts in other languages.
#include "desk/app/choose_folder_steps.h"
#include "desk/prefs/session_setting_btn.h"
#include "desk/prefs/share_table.h"
#include "desk/widgets/toolkit_prompts.h"
#include "share_fixture.h"
#include "support/text_fit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <optional>

namespace {

TEST(FolderConflict, Pairs) {
    struct Case {
        const char* a;
        const char* b;
        bool conflict;
    };
    const Case cases[] = {
        // Overlaps
        {"/data/sync", "/data/sync", true},
        {"/data/sync", "/data/sync/docs", true},
        {"/data/sync/docs", "/data/sync", true},
        {"/Data/Sync", "/data/sync/docs", true}, // case is ignored
        {"/home/u/Docs", "/home/u/docs/Work", true},
        {"/", "/home/u", true}, // the root holds every folder
        {"/data/sync/", "/data/sync/docs", true},
        // Whole components only
        {"/data/ab", "/data/abc", false},
        {"/data/sync", "/data/sync2", false},
        {"/home/u/Doc", "/home/u/Docs", false},
        {"/data/a", "/data/b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(folderConflict(c.a, c.b), c.conflict);
        EXPECT_EQ(folderConflict(c.b, c.a), c.conflict) << "symmetric";
    }
}

TEST(StatusText, ConnectionErrorThenSessionErrorThenConnectionThenSession) {
    fillShareStrings();
    auto text = [](int id) { return StrTable::LoadStr(id); };
    struct Case {
        int session_status, session_err, connection_status, connection_err;
        QString expected;
    };
    const Case cases[] = {
        // A connection error wins over everything.
        {1, -3, 2, -1, text(StrTable::err_disconn)},
        {0, 0, 0, -2, text(StrTable::err_version_short)},
        {0, 0, 0, -3, text(StrTable::err_version_short)},
        {0, 0, 0, -4, text(StrTable::err_version_short)},
        {0, 0, 0, -5, text(StrTable::tray_kx_change)},
        {0, 0, 0, -6, text(StrTable::err_auth_short)},
        {0, 0, 0, -7, text(StrTable::err_ssl_verify_fail)},
        {0, 0, 0, -99, "Not syncing (status -99)"},
        // Then a session error, also over a paused connection.
        {2, -1, 2, 0, text(StrTable::err_share_nonexist_short)},
        {0, -2, 0, 0, text(StrTable::err_share_perm_short)},
        {0, -3, 0, 0, text(StrTable::msg_quotafull)},
        {0, -4, 0, 0, text(StrTable::msg_diskfull)},
        {0, -5, 0, 0, text(StrTable::msg_localdiskfull)},
        // A share stopped because of its local folder says what to do, and how another
        // folder is chosen.
        {0, -6, 0, 0, WithChooseFolderSteps(text(StrTable::err_folder_missing_short))},
        {0, -7, 0, 0, WithChooseFolderSteps(text(StrTable::err_folder_read_only_short))},
        {0, -8, 0, 0, WithChooseFolderSteps(text(StrTable::err_share_refused_short))},
        // Files the daemon set aside: the share needs attention, it is not up to date.
        {1, -9, 0, 0, text(StrTable::notify_abnormal_short)},
        {1, -10, 0, 0, WithChooseFolderSteps(text(StrTable::err_folder_replaced_short))}, // a link
        {1, -11, 0, 0, WithChooseFolderSteps(text(StrTable::err_folder_empty_short))},    // empty
        {1, -12, 0, 0, WithChooseFolderSteps(text(StrTable::err_folder_medium_short))},   // no disk
        {1, -13, 0, 0, "Not syncing (status -13)"},
        // Then the connection's status over the session's.
        {2, 0, 2, 0, text(StrTable::tray_status_paused)},
        {1, 0, 1, 0, text(StrTable::msg_linking)},
        // Then the session's status.
        {0, 0, 0, 0, QString()},
        {1, 0, 0, 0, text(StrTable::tray_uptodate)},
        {2, 0, 0, 0, text(StrTable::try_syncing)},
        {3, 0, 0, 0, text(StrTable::tray_status_paused)},
        // A status no row names reads as not syncing, never as up to date.
        {4, 0, 0, 0, "Not syncing (status 4)"},
        {7, 0, 0, 0, "Not syncing (status 7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.session_status << "," << c.session_err << ","
                                        << c.connection_status << "," << c.connection_err);
        EXPECT_EQ(statCode2String(c.session_status, c.session_err, c.connection_status,
                                  c.connection_err),
                  c.expected);
        EXPECT_FALSE(c.expected.isNull() && !c.expected.isEmpty());
    }
}

// The widths the table was designed with, for the English headers: enable box 68, shared
// folder 120, status 80, row buttons 60 in the wizard and 90 in the control centre, each times
// the display factor. The local folder's column stretches.
TEST(ShareTableColumns, EnglishKeepsTheDesignedWidthsAtEveryFactor) {
    fillShareStrings();
    for (const double factor : {1.0, 1.5, 2.0}) {
        for (const bool wizard : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << "factor " << factor << (wizard ? " wizard" : " centre"));
            ShareScaler scaler(factor);
            ScriptedPolicy owner;
            ShareTable table(0, 5, wizard, &owner, &owner, scaler.dpi());
            table.initializeTable();
            const QTableWidget* t = table.table();
            EXPECT_EQ(t->columnWidth(ShareTable::COL_ENABLE), static_cast<int>(68 * factor));
            EXPECT_EQ(t->columnWidth(ShareTable::COL_SHARE), static_cast<int>(120 * factor));
            EXPECT_EQ(t->columnWidth(ShareTable::COL_STATUS), static_cast<int>(80 * factor));
            EXPECT_EQ(t->columnWidth(ShareTable::COL_BUTTONS),
                      static_cast<int>((wizard ? 60 : 90) * factor));
            EXPECT_EQ(t->horizontalHeader()->sectionResizeMode(ShareTable::COL_FOLDER),
                      QHeaderView::Stretch);
        }
    }
}

// In German "Aktivieren", "Freigegebener Ordner" and "Einstellungen" are longer than their
// columns were made for: those columns grow until every header reads whole, "Status" keeps its
// width, and the local folder's column gives up the difference.
TEST(ShareTableColumns, LongerHeadersWidenTheirColumns) {
    fillShareStrings();
    ShippedLanguage german(QStringLiteral("deu"));
    ASSERT_TRUE(german.ok());
    ShareScaler scaler(1.0);
    ScriptedPolicy owner;
    owner.resize(596, 253);
    ShareTable table(0, 5, true, &owner, &owner, scaler.dpi());
    table.setGeometry(0, 0, 596, 253);
    table.initializeTable();
    owner.show();
    const QTableWidget* t = table.table();
    ASSERT_EQ(t->horizontalHeaderItem(ShareTable::COL_SHARE)->text(),
              QStringLiteral("Freigegebener Ordner"));
    EXPECT_GT(t->columnWidth(ShareTable::COL_ENABLE), 68);
    EXPECT_GT(t->columnWidth(ShareTable::COL_SHARE), 120);
    EXPECT_EQ(t->columnWidth(ShareTable::COL_STATUS), 80);
    EXPECT_GT(t->columnWidth(ShareTable::COL_BUTTONS), 60);
    const QStringList cut = text_fit::overflows(&owner, QStringLiteral("deu share table"));
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
    int fixed = 0;
    for (int column : {ShareTable::COL_ENABLE, ShareTable::COL_SHARE, ShareTable::COL_STATUS,
                       ShareTable::COL_BUTTONS}) {
        fixed += t->columnWidth(column);
    }
    EXPECT_EQ(fixed + t->columnWidth(ShareTable::COL_FOLDER), t->viewport()->width());
}

class ShareTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        fillShareStrings();
        table.initializeTable();
        for (int row = 0; row < 3; ++row) {
            table.insertRow(row);
            table.initializeRow(row);
            table.setItemText(row, ShareTable::COL_FOLDER, QString("/f/%1").arg(row));
        }
    }

    // The warning shown last as (title, text); nullopt when no warning was shown.
    std::optional<std::pair<QString, QString>> lastWarning() const {
        for (auto it = prompts.shown.rbegin(); it != prompts.shown.rend(); ++it) {
            if (it->kind == "warning") {
                return std::make_pair(it->title, it->message);
            }
        }
        return std::nullopt;
    }
    int warnings() const {
        return static_cast<int>(std::count_if(prompts.shown.begin(), prompts.shown.end(),
                                              [](const auto& s) { return s.kind == "warning"; }));
    }

    ScriptedPrompts prompts;
    ScopedPrompts scoped{prompts};
    ShareScaler scaler{1.0};
    ScriptedPolicy owner;
    ShareTable table{0, 5, false, &owner, &owner, scaler.dpi()};
    TempDir dir;
};

using Box = std::optional<std::pair<int, int>>; // (title id, text id)

TEST_F(ShareTableTest, AChosenFolderIsResolvedJudgedAndShownOrRefused) {
    std::filesystem::create_directories(dir.file("real"));
    std::filesystem::create_directory_symlink(dir.file("real"), dir.file("link"));
    const QString real = QString::fromStdString(dir.file("real"));
    const QString link = QString::fromStdString(dir.file("link"));
    const QString missing = QString::fromStdString(dir.file("not-yet"));
    struct Case {
        const char* name;
        QString answer;
        int verdict;
        QString asked; // empty: the owner is not asked
        QString shown; // column 3 afterwards
        Box box;
    };
    const Case cases[] = {
        {"cancelled", QString(), 0, QString(), "/f/1", std::nullopt},
        {"accepted", real, 0, real, real, std::nullopt},
        {"a link is resolved", link, 0, real, real, std::nullopt},
        {"a missing folder stays as chosen", missing, 0, missing, missing, std::nullopt},
        {"conflict", real, 1, real, "/f/1",
         std::make_pair(StrTable::title_folder_nonempty, StrTable::err_share_folder_conflict)},
        {"locked", real, 2, real, "/f/1",
         std::make_pair(StrTable::title_folder_readonly, StrTable::msg_folder_readonly)},
        {"not empty", real, 3, real, "/f/1",
         std::make_pair(StrTable::title_folder_nonempty, StrTable::msg_folder_not_empty)},
        {"not usable", real, 4, real, "/f/1",
         std::make_pair(StrTable::app_name, StrTable::msg_folder_mount_point)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.setItemText(1, ShareTable::COL_FOLDER, "/f/1");
        prompts.shown.clear();
        owner.asked.clear();
        prompts.folders = {c.answer};
        owner.verdicts = {c.verdict};
        QSignalSpy changed(&table, &ShareTable::sigItemChanged);
        table.setSyncFolder(1);
        ASSERT_FALSE(prompts.shown.empty());
        EXPECT_EQ(prompts.shown.front().kind, "folder");
        EXPECT_EQ(prompts.shown.front().title, StrTable::LoadStr(StrTable::title_folderpath));
        EXPECT_EQ(prompts.shown.front().message, QDir::homePath()) << "opens in the home folder";
        if (c.asked.isEmpty()) {
            EXPECT_TRUE(owner.asked.empty());
        } else {
            ASSERT_EQ(owner.asked.size(), 1u);
            EXPECT_EQ(owner.asked[0].first, c.asked);
            EXPECT_EQ(owner.asked[0].second, 1);
        }
        EXPECT_EQ(table.getItemText(1, ShareTable::COL_FOLDER), c.shown);
        if (c.box) {
            EXPECT_EQ(lastWarning(), std::make_pair(StrTable::LoadStr(c.box->first),
                                                    StrTable::LoadStr(c.box->second)));
        } else {
            EXPECT_EQ(warnings(), 0);
            EXPECT_EQ(table.table()->item(1, ShareTable::COL_FOLDER)->toolTip(),
                      c.answer.isEmpty() ? QString() : c.shown);
        }
        // Every choice is reported, also a cancelled or refused one.
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
        EXPECT_EQ(changed.at(0).at(1).toInt(), int(ShareTable::CHANGE_FOLDER));
        EXPECT_EQ(table.getItemText(0, ShareTable::COL_FOLDER), "/f/0") << "other rows stay";
    }
}

TEST_F(ShareTableTest, TickingARowIsJudgedAndRefusedTicksAreUndone) {
    struct Case {
        int verdict;
        bool stays_ticked;
        Box box;
    };
    const Case cases[] = {
        {0, true, std::nullopt},
        {1, false,
         std::make_pair(StrTable::title_folder_nonempty, StrTable::err_share_folder_conflict)},
        {2, false, std::make_pair(StrTable::title_folder_readonly, StrTable::msg_folder_readonly)},
        {3, true, std::nullopt}, // a folder that is not empty may be ticked
        {4, false, std::make_pair(StrTable::app_name, StrTable::msg_folder_mount_point)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        table.setItemChecked(2, false);
        prompts.shown.clear();
        owner.asked.clear();
        owner.verdicts = {c.verdict};
        QSignalSpy changed(&table, &ShareTable::sigItemChanged);
        table.rowCheckBox(2)->click(); // through the row's mapper
        ASSERT_EQ(owner.asked.size(), 1u);
        EXPECT_EQ(owner.asked[0], std::make_pair(QString("/f/2"), 2));
        EXPECT_EQ(table.isRowChecked(2), c.stays_ticked);
        if (c.box) {
            EXPECT_EQ(lastWarning(), std::make_pair(StrTable::LoadStr(c.box->first),
                                                    StrTable::LoadStr(c.box->second)));
            EXPECT_EQ(changed.count(), 0) << "a refused tick tells the page nothing";
        } else {
            EXPECT_EQ(warnings(), 0);
            ASSERT_EQ(changed.count(), 1);
            EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
            EXPECT_EQ(changed.at(0).at(1).toInt(), int(ShareTable::CHANGE_ENABLE));
        }
    }
    // Clearing a box is never judged.
    table.setItemChecked(0, true);
    owner.asked.clear();
    owner.verdicts = {1};
    QSignalSpy changed(&table, &ShareTable::sigItemChanged);
    table.rowCheckBox(0)->click();
    EXPECT_FALSE(table.isRowChecked(0));
    EXPECT_TRUE(owner.asked.empty());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(1).toInt(), int(ShareTable::CHANGE_ENABLE));
}

// Only the Ok button removes a session's data; No, Escape and a closed box remove nothing.
TEST_F(ShareTableTest, OnlyOkRemovesTheRowsData) {
    struct Case {
        const char* name;
        int answer;
        bool removes;
    };
    const Case cases[] = {{"Ok", 0, true}, {"No", 1, false}, {"closed", -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.shown.clear();
        prompts.offered.clear();
        prompts.safe.clear();
        prompts.answers = {c.answer};
        QSignalSpy changed(&table, &ShareTable::sigItemChanged);
        table.rowButtons(2)->removeButton()->click();
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].kind, "question");
        EXPECT_EQ(prompts.shown[0].title, StrTable::LoadStr(StrTable::app_name));
        EXPECT_EQ(prompts.shown[0].message, StrTable::LoadStr(StrTable::msg_shareitem_delete));
        EXPECT_EQ(prompts.offered[0], QStringList({StrTable::LoadStr(StrTable::btn_ok),
                                                   StrTable::LoadStr(StrTable::btn_cancel)}));
        EXPECT_EQ(prompts.safe, std::vector<int>{1}) << "No is the default and escape button";
        if (c.removes) {
            ASSERT_EQ(changed.count(), 1);
            EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
            EXPECT_EQ(changed.at(0).at(1).toInt(), int(ShareTable::CHANGE_REMOVE));
        } else {
            EXPECT_EQ(changed.count(), 0);
        }
    }
}

// The row buttons report the row they sit in, also after rows were emptied and made again.
TEST_F(ShareTableTest, RowButtonsReachTheirOwnRow) {
    table.deInitializeTable();
    EXPECT_EQ(table.rowCount(), 0);
    for (int row = 0; row < 2; ++row) {
        table.insertRow(row);
        table.initializeRow(row);
    }
    QSignalSpy changed(&table, &ShareTable::sigItemChanged);
    table.rowButtons(1)->folderButton()->click(); // cancelled chooser
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
    prompts.answers = {0};
    table.rowButtons(0)->removeButton()->click();
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toInt(), 0);
    EXPECT_EQ(changed.at(1).at(1).toInt(), int(ShareTable::CHANGE_REMOVE));

    // The wizard's rows offer the folder and selective-sync buttons, not removal.
    ShareTable::btn_filter wizard_rows;
    wizard_rows.setFilterRmRepo(false);
    table.setVisibleBtnFilter(1, wizard_rows);
    EXPECT_TRUE(table.rowButtons(1)->removeButton()->isHidden());
    EXPECT_FALSE(table.rowButtons(1)->folderButton()->isHidden());
    EXPECT_FALSE(table.rowButtons(1)->selectiveSyncButton()->isHidden());
    EXPECT_FALSE(table.rowButtons(0)->removeButton()->isHidden());
}

// The toolkit's question box: Enter, Escape and the close button all answer No (index 1).
TEST(ToolkitQuestion, EnterEscapeAndClosingAnswerTheSafeButton) {
    fillShareStrings();
    ShareScaler scaler(1.0);
    ToolkitPrompts prompts(scaler.dpi());
    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> act;
        int expected;
    };
    const Case cases[] = {
        {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, 1},
        {"Enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, 1},
        {"closed", [](QMessageBox* box) { box->close(); }, 1},
        {"Ok", [](QMessageBox* box) { box->buttons().at(0)->click(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTimer poke;
        bool acted = false;
        QObject::connect(&poke, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr && !acted) {
                acted = true;
                // The first added button is Ok whatever order the box lays them out in.
                QList<QAbstractButton*> buttons = box->buttons();
                std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) {
                    return a->text() == StrTable::LoadStr(StrTable::btn_ok) &&
                           b->text() != StrTable::LoadStr(StrTable::btn_ok);
                });
                if (std::string(c.name) == "Ok") {
                    buttons.at(0)->click();
                } else {
                    c.act(box);
                }
            }
        });
        poke.start(20);
        const int answer = prompts.question(
            "title", "remove?",
            {StrTable::LoadStr(StrTable::btn_ok), StrTable::LoadStr(StrTable::btn_cancel)}, 1,
            nullptr);
        EXPECT_TRUE(acted);
        EXPECT_EQ(answer, c.expected);
    }
}

} // namespace
