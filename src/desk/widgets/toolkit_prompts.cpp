// The toolkit's boxes behind Prompts.
#include "desk/widgets/toolkit_prompts.h"

#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"

#include <QAbstractButton>
#include <QMessageBox>

const DPIinfo& ToolkitPrompts::dpi() const {
    return m_dpi != nullptr ? *m_dpi : DPIinfo::getInstance();
}

void ToolkitPrompts::warning(const QString& title, const QString& message, QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::Ok, parent);
    box.setStyleSheet(
        dpi().getScaledStyleSheet(QStringLiteral("QMessageBox { background-color: white; }")));
    QAbstractButton* ok = box.button(QMessageBox::Ok);
    ok->setText(StrTable::LoadStr(StrTable::btn_ok));
    ok->setStyleSheet(dpi().getScaledStyleSheet(dpi().getOrigStyleSheet(DPIinfo::APPLY_BUTTON, 0)));
    ok->setFocusPolicy(Qt::NoFocus);
    box.exec();
}
