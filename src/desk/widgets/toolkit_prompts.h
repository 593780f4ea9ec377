// ToolkitPrompts: the Prompts that show the toolkit's modal boxes, styled and scaled like every
// other window. Holds a reference to its display scaler, which must outlive it.
// GUI thread only.
#pragma once

#include "desk/widgets/prompts.h"

class DPIinfo;

class ToolkitPrompts : public Prompts {
public:
    // With no scaler given, the process-wide one is taken when a box is first shown.
    ToolkitPrompts() = default;
    explicit ToolkitPrompts(const DPIinfo& dpi) : m_dpi(&dpi) {}

    // The warning icon, the title and message as given, and one flat OK button reading
    // LoadStr(btn_ok) that takes no keyboard focus.
    void warning(const QString& title, const QString& message, QWidget* parent) override;
    // The warning icon and one flat button per text with the action role, taking no keyboard
    // focus: the first with the scaler's APPLY_BUTTON sheet, the others with CANCEL_BUTTON (both
    // with a right margin of 4).
    int choose(const QString& title, const QString& message, const QStringList& buttons,
               QWidget* parent) override;
    // The question icon and the buttons styled as choose() styles them; the safe button is
    // the default and the escape button.
    int question(const QString& title, const QString& message, const QStringList& buttons,
                 int safe, QWidget* parent) override;
    QString chooseFolder(const QString& title, const QString& start, QWidget* parent) override;
    QString chooseSaveFile(const QString& title, const QString& proposed, QWidget* parent) override;

private:
    const DPIinfo& dpi() const;
    // One box of the icon (a QMessageBox::Icon) with the buttons; safe as question() (-1: none).
    int showButtons(int icon, const QString& title, const QString& message,
                    const QStringList& buttons, int safe, QWidget* parent);

    const DPIinfo* m_dpi = nullptr;
};
