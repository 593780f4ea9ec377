// The help window: the page is picked by language, read as UTF-8 and shown as rich text.
#include "desk/shell/help_window.h"

#include "core/logger.h"
#include "desk/app/language_settings.h"
#include "desk/shell/install_folders.h"
#include "desk/widgets/marv_locale.h"
#include "desk/widgets/str_table.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// Shows one HTML page in a modal window. The constructor builds the browser, then loadPage turns
// the language into a list of candidate files and displays the first that opens. A failed load
// leaves the window usable but empty, with the reason in the log.
constexpr const char* kLogComponent = "ui_mgr_debug";
constexpr int kWidth = 700; // not scaled: the page reflows
constexpr int kHeight = 500;

// With the language "enu" this gives help_enu.html inside help_dir.
QString pageFile(const QString& help_dir, const QString& language) {
    return QDir(help_dir).filePath(QStringLiteral("help_") + language + QStringLiteral(".html"));
}

} // namespace

HelpWindow::HelpWindow() : HelpWindow(installFolder("help"), installFolder("images")) {}

HelpWindow::HelpWindow(const QString& help_dir, const QString& images_dir, QWidget* parent)
    : QDialog(parent), txtBrowser(new QTextBrowser(this)), m_layout(new QVBoxLayout(this)) {
    setWindowTitle(StrTable::LoadStr(StrTable::app_name));
    setWindowIcon(QIcon(QDir(images_dir).filePath(QStringLiteral("ico_72_orvanta.png"))));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowModality(Qt::ApplicationModal);
    resize(kWidth, kHeight);
    // Web links open in the desktop's browser; otherwise the text browser would try to load them
    // itself.
    txtBrowser->setOpenExternalLinks(true);
    m_layout->addWidget(txtBrowser);
    // Comes last because it writes into txtBrowser.
    loadPage(help_dir);
}

HelpWindow::~HelpWindow() = default;

QString HelpWindow::helpLanguage() {
    return MarvLocale::languageForChoice(CLanguageSettings::getLanguage());
}

void HelpWindow::loadPage(const QString& help_dir) {
    const QString language = helpLanguage();
    // The English page serves every language without a page of its own.
    QStringList candidates{pageFile(help_dir, language)};
    // Adds the fallback only when it is a different file: "enu" yields one candidate, another
    // language two, its own page first.
    if (language != MarvLocale::getStrLanguageFallSafe()) {
        candidates << pageFile(help_dir, MarvLocale::getStrLanguageFallSafe());
    }
    for (const QString& path : candidates) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // Logged as information because another candidate may follow; the error after the loop
            // is reached only when none could be opened.
            ORV_LOG(Logger::L_INFO, kLogComponent, "[INFO] help(%d): no help page '%s': %s\n",
                    path.toUtf8().constData(), file.errorString().toUtf8().constData());
            continue;
        }
        txtBrowser->setHtml(QString::fromUtf8(file.readAll()));
        m_page_path = path;
        return;
    }
    ORV_LOG(Logger::L_ERR, kLogComponent, "[ERROR] help(%d): no help page for '%s' in '%s'\n",
            language.toUtf8().constData(), help_dir.toUtf8().constData());
}
