// The warning box, through the one prompt service.
#include "desk/widgets/warning_msg.h"

#include "desk/widgets/prompts.h"

void showWarningMsg(const QString& title, const QString& message, QWidget* parent) {
    Prompts::current().warning(title, message, parent);
}
