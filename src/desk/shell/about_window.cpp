// The about box: the version numbers are those of every request's agent record.
#include "desk/shell/about_window.h"

#include "desk/shell/install_folders.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"
#include "wire/requests/request_envelope.h"

#include <QDir>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>

AboutWindow::AboutWindow() : AboutWindow(installFolder("images"), DPIinfo::getInstance()) {}

AboutWindow::AboutWindow(const QString& images_dir, const DPIinfo& dpi, QWidget* parent)
    : QMessageBox(parent) {
    setFont(QFont(QStringLiteral("Arial")));
    setText(QStringLiteral("<font size = 4 ><b>Marvessa Orvanta %1 %2.%3-%4 </b></font>")
                .arg(StrTable::LoadStr(StrTable::version))
                .arg(kAgentMajor)
                .arg(kAgentMinor)
                .arg(kAgentBuild));
    const QString icon = QDir(images_dir).filePath(QStringLiteral("ico_72_orvanta.png"));
    setWindowIcon(QIcon(icon));
    setIconPixmap(QPixmap(icon));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // One sentence with the name in it, so that each language puts the name where it belongs
    // ("Marvessa Orvanta Hakkında" in Turkish); in English it reads as the tray's "About" and
    // the name.
    setWindowTitle(tr("About %1").arg(QStringLiteral("Marvessa Orvanta")));
    setInformativeText(QStringLiteral("<font size = 3 >") + StrTable::LoadStr(StrTable::msg_about) +
                       QStringLiteral("</font>"));
    setStyleSheet(dpi.getScaledStyleSheet(QStringLiteral(" background-color: white; ")));
    QPushButton* ok = addButton(QMessageBox::Ok);
    // The toolkit's own "OK" would stay English: no catalogue of the toolkit is installed.
    ok->setText(StrTable::LoadStr(StrTable::btn_ok));
    ok->setIcon(QIcon()); // a desktop theme's icon clashes with the flat blue button
    ok->setStyleSheet(dpi.getScaledStyleSheet(dpi.getOrigStyleSheet(DPIinfo::APPLY_BUTTON, 0)));
    ok->setFocusPolicy(Qt::NoFocus);
}

AboutWindow::~AboutWindow() = default;
