// The toolkit's boxes behind Prompts.
#include "desk/widgets/toolkit_prompts.h"

#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

// The fallback is looked up again at each call and m_dpi stays null, so constructing the object
// does not touch the process-wide scaler.
const DPIinfo& ToolkitPrompts::dpi() const {
    return m_dpi != nullptr ? *m_dpi : DPIinfo::getInstance();
}

void ToolkitPrompts::warning(const QString& title, const QString& message, QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::Ok, parent);
    box.setStyleSheet(
        dpi().getScaledStyleSheet(QStringLiteral("QMessageBox { background-color: white; }")));
    // The box made this button from the Ok flag and owns it. As the only button it also answers
    // Escape and the close button, whatever its text.
    QAbstractButton* ok = box.button(QMessageBox::Ok);
    ok->setText(StrTable::LoadStr(StrTable::btn_ok));
    ok->setIcon(QIcon()); // a desktop theme's icon clashes with the flat blue button
    ok->setStyleSheet(dpi().getScaledStyleSheet(dpi().getOrigStyleSheet(DPIinfo::APPLY_BUTTON, 0)));
    ok->setFocusPolicy(Qt::NoFocus);
    box.exec();
}

// The -1 names no safe answer, so with two or more buttons Escape and the close button have
// nothing to press and the box stays open until one is clicked.
int ToolkitPrompts::choose(const QString& title, const QString& message, const QStringList& buttons,
                           QWidget* parent) {
    return showButtons(QMessageBox::Warning, title, message, buttons, -1, parent);
}

int ToolkitPrompts::question(const QString& title, const QString& message,
                             const QStringList& buttons, int safe, QWidget* parent) {
    return showButtons(QMessageBox::Question, title, message, buttons, safe, parent);
}

int ToolkitPrompts::showButtons(int icon, const QString& title, const QString& message,
                                const QStringList& buttons, int safe, QWidget* parent) {
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), title, message, QMessageBox::NoButton,
                    parent);
    box.setStyleSheet(
        dpi().getScaledStyleSheet(QStringLiteral("QMessageBox { background-color: white; }")));
    std::vector<QPushButton*> added;
    // Buttons are kept in the order of the texts, so a position in added is also the index the
    // caller gets back.
    for (int i = 0; i < buttons.size(); ++i) {
        QPushButton* button = box.addButton(buttons.at(i), QMessageBox::ActionRole);
        const int style = i == 0 ? DPIinfo::APPLY_BUTTON : DPIinfo::CANCEL_BUTTON;
        button->setStyleSheet(dpi().getScaledStyleSheet(dpi().getOrigStyleSheet(style, 4.0)));
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        added.push_back(button);
    }
    // An index outside the list sets nothing: with two buttons, 0 and 1 count, while -1 and 2 are
    // passed over.
    if (safe >= 0 && safe < static_cast<int>(added.size())) {
        // Enter, Escape and the close button all take the answer that changes nothing.
        box.setDefaultButton(added[static_cast<size_t>(safe)]);
        box.setEscapeButton(added[static_cast<size_t>(safe)]);
    }
    box.exec();
    // The value exec() returns is opaque for custom buttons, so the answer is found by comparing
    // pointers. With an empty list the toolkit adds an OK button of its own, which matches none
    // and gives -1.
    for (size_t i = 0; i < added.size(); ++i) {
        if (box.clickedButton() == added[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Cancelling gives a null string. A chosen link is returned under its own path, not its target's.
QString ToolkitPrompts::chooseFolder(const QString& title, const QString& start, QWidget* parent) {
    return QFileDialog::getExistingDirectory(
        parent, title, start,
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks |
            QFileDialog::DontUseNativeDialog);
}

// Only a name is returned, null on cancel; no file is created here.
QString ToolkitPrompts::chooseSaveFile(const QString& title, const QString& proposed,
                                       QWidget* parent) {
    return QFileDialog::getSaveFileName(parent, title, proposed, QString(), nullptr,
                                        QFileDialog::DontUseNativeDialog);
}
