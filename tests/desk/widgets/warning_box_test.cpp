// The warning box: the real toolkit box, inspected and closed from inside its own event loop, and
// the scripted prompts that tests of other windows install.
#include "catalogue_fixture.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"
#include "desk/widgets/toolkit_prompts.h"
#include "desk/widgets/warning_msg.h"
#include "image_fixture.h"
#include "support/icon_button_style.h"
#include "support/scripted_prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// What the box showed, read while it was open.
struct SeenBox {
    bool found = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QString boxSheet;
    int buttonCount = 0;
    QString buttonText;
    QString buttonSheet;
    Qt::FocusPolicy buttonFocus = Qt::StrongFocus;
    bool buttonFlat = false;
    bool buttonIcon = false;
};

// Shows the warning and, from a zero-delay timer inside its loop, reads and clicks its button. A
// box that was not found is closed by a late timer so the test cannot hang.
SeenBox showAndClick(const QString& title, const QString& message) {
    SeenBox seen;
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        seen.found = true;
        seen.icon = box->icon();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.boxSheet = box->styleSheet();
        const QList<QAbstractButton*> buttons = box->buttons();
        seen.buttonCount = int(buttons.size());
        if (!buttons.isEmpty()) {
            QAbstractButton* button = buttons.first();
            seen.buttonText = button->text();
            seen.buttonSheet = button->styleSheet();
            seen.buttonFocus = button->focusPolicy();
            seen.buttonIcon = !button->icon().isNull();
            button->click();
        }
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
    guard.start(30000);
    showWarningMsg(title, message, nullptr);
    return seen;
}

class WarningBox : public ::testing::Test {
protected:
    void SetUp() override { StrTable::InitStrTable(); }
};

TEST_F(WarningBox, RealBoxShowsTitleTextAndOneTranslatedOkWithoutFocus) {
    InstalledCatalogue marked("marked");
    ASSERT_TRUE(marked.installed());
    DeskFolders folders;
    DPIinfo dpi(1.25, folders.images, folders.scaled);
    ToolkitPrompts toolkit(dpi);
    ScopedPrompts scoped(toolkit);

    const SeenBox seen = showAndClick(StrTable::LoadStr(StrTable::app_name),
                                      StrTable::LoadStr(StrTable::err_database));
    ASSERT_TRUE(seen.found) << "no modal box was shown";
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.title, "Marvessa Orvanta");
    EXPECT_EQ(seen.text, "Database error occurs, please try again.");
    EXPECT_EQ(seen.buttonCount, 1);
    EXPECT_EQ(seen.buttonText, "⟦OK⟧");
    EXPECT_EQ(seen.buttonFocus, Qt::NoFocus);
    EXPECT_EQ(seen.buttonSheet,
              dpi.getScaledStyleSheet(dpi.getOrigStyleSheet(DPIinfo::APPLY_BUTTON, 0)));
    EXPECT_TRUE(seen.buttonSheet.contains("height: 35px;")) << "28px at 1.25";
    EXPECT_EQ(seen.boxSheet, "QMessageBox { background-color: white; }");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box is still open";
}

// A desktop theme that puts icons on dialog buttons does not reach our flat OK button.
TEST_F(WarningBox, OkCarriesNoThemeIcon) {
    ScopedIconButtonStyle themed;
    const SeenBox seen = showAndClick("Title", "Message");
    ASSERT_TRUE(seen.found) << "no modal box was shown";
    EXPECT_FALSE(seen.buttonIcon);
}

TEST_F(WarningBox, DefaultPromptsShowTheToolkitBoxEvenWithoutTitle) {
    const SeenBox seen = showAndClick(QString(), "Something failed.");
    ASSERT_TRUE(seen.found) << "no modal box was shown";
    EXPECT_EQ(seen.title, "");
    EXPECT_EQ(seen.text, "Something failed.");
    EXPECT_EQ(seen.buttonCount, 1);
    EXPECT_EQ(seen.buttonText, "OK");
    EXPECT_EQ(seen.buttonFocus, Qt::NoFocus);
}

TEST_F(WarningBox, ScriptedPromptsRecordAndShowNothing) {
    ScriptedPrompts scripted;
    {
        ScopedPrompts scoped(scripted);
        QWidget parent;
        showWarningMsg("Title", "Message", &parent);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        ASSERT_EQ(scripted.shown.size(), 1u);
        EXPECT_EQ(scripted.shown[0].kind, "warning");
        EXPECT_EQ(scripted.shown[0].title, "Title");
        EXPECT_EQ(scripted.shown[0].message, "Message");
        EXPECT_EQ(scripted.shown[0].parent, &parent);
    }
    // Uninstalled: the next warning no longer reaches it.
    EXPECT_EQ(Prompts::install(nullptr), nullptr);
    EXPECT_EQ(scripted.shown.size(), 1u);
}

} // namespace
