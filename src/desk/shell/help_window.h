// HelpWindow: the installed HTML help page in the user's language, in a browser filling the
// window. Created by the client manager when the user asks for help; owns its widgets.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;
class QVBoxLayout;

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    // The installation's help and images folders beside the program's folder.
    HelpWindow();
    // help_dir holds help_<language>.html; images_dir the window icon.
    HelpWindow(const QString& help_dir, const QString& images_dir, QWidget* parent = nullptr);
    ~HelpWindow() override;

    // The page shown: help_<language>.html, or help_enu.html when the language has no page of
    // its own; empty when neither could be read (the window then stays empty).
    QString pagePath() const { return m_page_path; }
    QTextBrowser* browser() const { return txtBrowser; }

    // The language whose page is wanted: the stored choice, or for "def" the desktop's.
    static QString helpLanguage();

private:
    void loadPage(const QString& help_dir);

    QTextBrowser* txtBrowser;
    QVBoxLayout* m_layout;
    QString m_page_path;
};
