/*
 * Builds the waiting box's title, icon and style, and pins its width at 400 units scaled to the
 * DPI whatever text it is given.
 */
#include "desk/prefs/processing_msg_box.h"

#include "desk/widgets/dpi_info.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"

#include <QFont>
#include <QIcon>
#include <QPixmap>

ProcessingMsgBox::ProcessingMsgBox(const DPIinfo& dpi) : QMessageBox(nullptr), m_dpi(dpi) {
    setModal(true);
    setWindowTitle(StrTable::LoadStr(StrTable::app_name));
    const QString icon = dpi.imagesFolder() + QStringLiteral("ico_72_orvanta.png");
    setWindowIcon(QIcon(icon));
    setIconPixmap(QPixmap(icon));
    setFont(QFont(QStringLiteral("Arial")));
    setStyleSheet(dpi.getScaledStyleSheet(
        QStringLiteral(" QMessageBox { background-color: WhiteSmoke; \n  vertical-align: middle } ")));
}

void ProcessingMsgBox::setMsgBoxText(const QString& msg) { setText(QStringLiteral("\n") + msg); }

void ProcessingMsgBox::resizeEvent(QResizeEvent* event) {
    QMessageBox::resizeEvent(event);
    const int width = static_cast<int>(scaledLength(400, m_dpi.getDPI()));
    // setFixedWidth can itself cause another resize event; that nested call finds width, minimum
    // and maximum already equal and stops. The limits are checked too, since the message box may
    // reset them when it lays out new text.
    if (this->width() != width || minimumWidth() != width || maximumWidth() != width) {
        setFixedWidth(width);
    }
}
