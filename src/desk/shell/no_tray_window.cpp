// Texts by tr(): they are this window's own, shown only on desktops without a tray.
#include "desk/shell/no_tray_window.h"

#include "desk/widgets/dpi_info.h"
#include "desk/widgets/marv_button.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// Qt::Window keeps this a window of its own even when a parent is given; the parent then only owns
// it.
NoTrayWindow::NoTrayWindow(const DPIinfo& dpi, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("NoTrayWindow"));
    const QString app = StrTable::LoadStr(StrTable::app_name);
    setWindowTitle(app);
    // The type selector confines the white background to this class, so the label and the buttons
    // keep their own looks.
    setStyleSheet(dpi.getScaledStyleSheet(QStringLiteral("NoTrayWindow { background-color: white; }")));
    auto* text = new QLabel(
        tr("No system tray was found on this desktop. %1 keeps running; open it from here.").arg(app),
        this);
    text->setWordWrap(true);
    text->setStyleSheet(dpi.getScaledStyleSheet(QStringLiteral("QLabel { font-size: 12px; }")));
    // Neither button is given a parent here: adding their row to the layout installed on this
    // window makes the window their parent, which then deletes them.
    m_open = new MarvButton(tr("Open %1").arg(app), MarvButton::BLUE_BUTTON, dpi);
    m_exit = new MarvButton(StrTable::LoadStr(StrTable::tray_exit), MarvButton::GRAY_BUTTON, dpi);
    connect(m_open, &QPushButton::clicked, this, &NoTrayWindow::sigOpen);
    connect(m_exit, &QPushButton::clicked, this, &NoTrayWindow::sigQuit);
    auto* buttons = new QHBoxLayout();
    // The stretch takes the spare width, so both buttons sit together at the row's far end.
    buttons->addStretch(1);
    buttons->addWidget(m_open);
    buttons->addWidget(m_exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(buttons);
    setMinimumWidth(static_cast<int>(scaledLength(360, dpi.getDPI())));
}
