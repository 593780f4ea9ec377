// The wizard's pages: welcome and finish (first set-up only); the layout and background helpers
// every page uses.
// Owned by the wizard that registers them; the display scaler must outlive them.
// GUI thread only.
#pragma once

#include <QWizardPage>

class DPIinfo;
class QLabel;
class QPushButton;

// Places a page item (all numbers in unscaled pixels): font "Arial", moved to the scaled (x, y),
// the style sheet scaled when not empty, width and height fixed to their scaled values when
// above 0, then sized to its contents.
void setWidgetLayout(QWidget* item, int x, int y, const QString& font_style, int fix_width,
                     int fix_height, const DPIinfo& dpi);

// Sets the wizard's background to the image of the id, stretched over the window.
void setWizardBackground(QWizard* wizard, int image_id, const DPIinfo& dpi);

class WelcomePage : public QWizardPage {
    Q_OBJECT
public:
    explicit WelcomePage(const DPIinfo& dpi, QWidget* parent = nullptr);

    void initializePage() override;
    bool validatePage() override;

private:
    void showStartButton();

    const DPIinfo& m_dpi;
    QLabel* m_welcome_label;
    QLabel* m_desc_label;
    QLabel* m_icon_label;
    QPushButton* m_welcome_btn;
};

class FinishPage : public QWizardPage {
    Q_OBJECT
public:
    explicit FinishPage(const DPIinfo& dpi, QWidget* parent = nullptr);

    void initializePage() override;

private:
    const DPIinfo& m_dpi;
    QLabel* m_title_label;
    QLabel* m_desc_label;
    QLabel* m_finish_label;
    QLabel* m_desc_1_Label;
    QLabel* m_desc_2_Label;
    QLabel* m_thum_1_Label;
    QLabel* m_thum_2_Label;
};
