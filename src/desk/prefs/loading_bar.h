// LoadingBar: the dark "loading" box the folder chooser shows over its tree while a folder
// query is answered. A child widget of the chooser. GUI thread only.
#pragma once

#include <QWidget>

class DPIinfo;
class QLabel;

class LoadingBar : public QWidget {
    Q_OBJECT
public:
    LoadingBar(const DPIinfo& dpi, QWidget* parent);
    ~LoadingBar() override;

private:
    QWidget* m_widget = nullptr;
    QLabel* m_img_label = nullptr;
    QLabel* m_text_label = nullptr;
};
