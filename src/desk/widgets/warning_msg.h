// showWarningMsg: the modal warning box with one OK button that windows use to report errors.
// Free function; goes through the installed Prompts.
// GUI thread only.
#pragma once

#include <QString>

class QWidget;

// Shows title and message (both already translated, as a rule string-table texts) and returns
// when the user has closed the box.
void showWarningMsg(const QString& title, const QString& message, QWidget* parent);
