// The information dialog: a title bar with a title and a minimise button, no close button.
#include "desk/shell/info_dialog.h"

#include "desk/shell/install_folders.h"
#include "desk/widgets/str_table.h"

#include <QDir>
#include <QFont>
#include <QIcon>

namespace {

// Sets up a fixed-width box around one label. The constructor ends by clearing that label, so
// callers set their text afterwards.
constexpr int kWidth = 400; // not scaled

} // namespace

CInfoDialog::CInfoDialog(QWidget* parent) : CInfoDialog(parent, installFolder("images")) {}

// CustomizeWindowHint turns off the default title-bar controls, leaving just the hints listed with
// it.
CInfoDialog::CInfoDialog(QWidget* parent, const QString& images_dir)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint) {
    // Creates m_plbl, so it must precede languageChange.
    setupUi(this);
    setFont(QFont(QStringLiteral("Arial")));
    setWindowTitle(StrTable::LoadStr(StrTable::app_name));
    setWindowIcon(QIcon(QDir(images_dir).filePath(QStringLiteral("ico_72_orvanta.png"))));
    setModal(true);
    setFixedWidth(kWidth);
    languageChange();
}

CInfoDialog::~CInfoDialog() = default;

void CInfoDialog::infoStringSet(const QString& text) {
    m_plbl->setText(text);
}

void CInfoDialog::languageChange() {
    m_plbl->clear();
}
