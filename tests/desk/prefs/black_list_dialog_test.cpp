// The black-list dialog on its selective-sync dialog's values: adding and deleting entries,
// what the name field lets through, how the size field is read, and Cancel.
#include "selective_fixture.h"

#include "desk/prefs/black_list_dialog.h"
#include "desk/widgets/marv_button.h"
#include "desk/prefs/black_name_del_btn.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QValidator>

#include <vector>

namespace {

// Drives the black-list dialog through its own fields and buttons and compares two states: the
// dialog's table and fields, which hold an edit in progress, and the selective-sync dialog behind
// it, which keeps the values. reload() brings the owner's values into the dialog, adding and
// deleting change the table, and a click on save hands names and size back. A test that sets
// values on the owner therefore has to reload before it looks at the dialog. Names are read back
// in row order, so the expectations pin the order as well.
std::vector<std::string> rows(BlackListDialog& dialog) {
    std::vector<std::string> out;
    for (int r = 0; r < dialog.table()->rowCount(); ++r) {
        out.push_back(dialog.table()->item(r, 0)->text().toStdString());
    }
    return out;
}

class BlackListTest : public SelectiveFixture {
protected:
    void SetUp() override {
        m_owner = open();
        // A plain pointer obtained from m_owner, used only while m_owner lives.
        m_dialog = m_owner->blackListDialog();
        ASSERT_NE(m_dialog, nullptr);
        m_dialog->reload();
    }
    // The text is set, not typed, so the add button is tested apart from the field's filtering of
    // single keys.
    void add(const QString& text) {
        m_dialog->fileNameEdit()->setText(text);
        m_dialog->addButton()->click();
    }

    std::unique_ptr<SelectiveSyncDialog> m_owner;
    BlackListDialog* m_dialog = nullptr;
};

TEST_F(BlackListTest, AddingEntries) {
    // The steps share one dialog, so each list builds on the step before and their order matters.
    // "*.MOV" lands above "*.mov" although it was added later, since 'M' sorts before 'm'.
    const struct {
        const char* typed;
        std::vector<std::string> rows; // after the add
        const char* field;             // the name field after the add
    } steps[] = {
        {"", {}, ""},
        {"*.", {}, ""},
        {"*.mov", {"*.mov"}, ""},
        {"*.mov", {"*.mov"}, "*.mov"}, // exact duplicate: nothing, the text stays
        {"*.MOV", {"*.MOV", "*.mov"}, ""}, // the comparison is exact
        {"thumbs.db", {"*.MOV", "*.mov", "thumbs.db"}, ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.typed);
        add(QString::fromUtf8(s.typed));
        EXPECT_EQ(rows(*m_dialog), s.rows);
        EXPECT_EQ(m_dialog->fileNameEdit()->text().toStdString(), s.field);
    }
    EXPECT_TRUE(m_dialog->saveButton()->isEnabled());
    EXPECT_TRUE(m_owner->saveButton()->isEnabled());
    EXPECT_EQ(m_dialog->table()->item(2, 0)->toolTip(), QStringLiteral("thumbs.db"));
}

TEST_F(BlackListTest, TheNameFieldTakesOnlyNamesAndExtensions) {
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"*.mov", true}, {"thumbs.db", true}, {"a b", true}, {"", true},
        {"a/b", false},  {"a\\b", false},     {"a?b", false}, {"*a", false},
        {"a*", false},   {"a:b", false},      {"a|b", false}, {"\"a\"", false},
        {"<a>", false},  {"*.*", false},
    };
    const QValidator* validator = m_dialog->fileNameEdit()->validator();
    ASSERT_NE(validator, nullptr);
    for (const auto& c : cases) {
        QString text = QString::fromUtf8(c.text);
        int pos = 0;
        // Only Acceptable counts as accepted; an Intermediate answer is a refusal here. A star
        // passes as the start of "*.mov" but not in "*a", "a*" or "*.*".
        EXPECT_EQ(validator->validate(text, pos) == QValidator::Acceptable, c.accepted) << c.text;
    }
    // Typing: a refused character never reaches the field.
    m_dialog->fileNameEdit()->clear();
    QTest::keyClicks(m_dialog->fileNameEdit(), QStringLiteral("a/b\\c?d"));
    EXPECT_EQ(m_dialog->fileNameEdit()->text(), QStringLiteral("abcd"));
}

TEST_F(BlackListTest, TheSizeFieldIsReadOnSave) {
    const struct {
        const char* field;
        quint64 stored; // MiB handed to the selective-sync dialog, as it keeps them
    } cases[] = {{"", 10240}, {"0", 10240}, {"abc", 10240}, {"5", 5}, {"10240", 10240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // No case stores 77, so a save that handed nothing over would show up as 77.
        m_owner->setMaxFileSize(77);
        m_dialog->reload();
        EXPECT_EQ(m_dialog->fileSizeEdit()->text(), QStringLiteral("77"));
        m_dialog->fileSizeEdit()->setText(QString::fromUtf8(c.field));
        // Enabled by hand, so that the click counts whether or not setting the text enabled the
        // button.
        m_dialog->saveButton()->setEnabled(true);
        m_dialog->saveButton()->click();
        EXPECT_EQ(m_owner->getMaxFileSize(), c.stored);
    }
    // The field takes 1 to 10240 only.
    const QValidator* validator = m_dialog->fileSizeEdit()->validator();
    for (const char* refused : {"0", "10241", "-1"}) {
        QString text = QString::fromUtf8(refused);
        int pos = 0;
        EXPECT_NE(validator->validate(text, pos), QValidator::Acceptable) << refused;
    }
}

TEST_F(BlackListTest, ADeleteRenumbersTheRows) {
    m_owner->setBlackNameList({"a", "b", "c"});
    m_dialog->reload();
    const auto deleteRow = [this](int row) {
        auto* cell = qobject_cast<BlackNameDelBtn*>(m_dialog->table()->cellWidget(row, 0));
        ASSERT_NE(cell, nullptr);
        cell->button()->click();
        // No event loop runs between the deletes, so objects waiting on deleteLater() are
        // destroyed here, before the next row is looked up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // Deleting b moves c from row 2 to row 1. The second delete of row 1 works only if c's button
    // acts on its new row.
    deleteRow(1);
    EXPECT_EQ(rows(*m_dialog), (std::vector<std::string>{"a", "c"}));
    deleteRow(1); // row 1 is now c
    EXPECT_EQ(rows(*m_dialog), std::vector<std::string>{"a"});
    deleteRow(0);
    EXPECT_EQ(rows(*m_dialog), std::vector<std::string>{});
    EXPECT_EQ(m_owner->getBlackNameList(), (std::set<QString>{"a", "b", "c"})); // not saved yet
}

TEST_F(BlackListTest, CancelKeepsTheOwnersValuesAndSaveHandsThemOver) {
    m_owner->setBlackNameList({"*.mov"});
    m_owner->setMaxFileSize(5);
    m_dialog->reload();
    add(QStringLiteral("thumbs.db"));
    m_dialog->fileSizeEdit()->setText(QStringLiteral("9"));
    m_dialog->cancelButton()->click();

    // The reload would show thumbs.db and 9 if Cancel had passed them to the owner.
    m_dialog->reload();
    EXPECT_EQ(rows(*m_dialog), std::vector<std::string>{"*.mov"});
    EXPECT_EQ(m_dialog->fileSizeEdit()->text(), QStringLiteral("5"));
    // The cancelled edit has still enabled the owner's Apply.
    EXPECT_TRUE(m_owner->saveButton()->isEnabled());

    add(QStringLiteral("thumbs.db"));
    m_dialog->fileSizeEdit()->setText(QStringLiteral("9"));
    m_dialog->saveButton()->click();
    EXPECT_EQ(m_owner->getBlackNameList(), (std::set<QString>{"*.mov", "thumbs.db"}));
    EXPECT_EQ(m_owner->getMaxFileSize(), 9u);
}

TEST_F(BlackListTest, AnUnsetLimitShowsTheTop) {
    // m_owner was opened before these rules were stored, so a second owner is opened to read them.
    // A stored 0 is shown as 10240, and loading it does not count as an edit.
    storeRules("[Version]\nmajor = 1\nminor = 1\n[File]\nmax_size_selective_sync = 0\n");
    auto owner = open();
    owner->blackListDialog()->reload();
    EXPECT_EQ(owner->blackListDialog()->fileSizeEdit()->text(), QStringLiteral("10240"));
    EXPECT_FALSE(owner->blackListDialog()->saveButton()->isEnabled());
    EXPECT_EQ(owner->blackListDialog()->size(), QSize(450, 400));
}

} // namespace
