// TabWidget: the label of one tab of a tab strip (the control centre's and the general settings
// dialog's): the tab's text over a padding strip, with a border on its right and, for the first
// tab, on its left. Owned by its strip; GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

class DPIinfo;
class QFont;
class QLabel;
class QVBoxLayout;

class TabWidget : public QWidget {
    Q_OBJECT
public:
    TabWidget(const QString& text, QWidget* parent, bool needLeftBorder);
    TabWidget(const QString& text, QWidget* parent, bool needLeftBorder, const DPIinfo& dpi);

    void setTextFont(const QFont& font);
    // color: a style-sheet colour ("#0086E5", "white").
    void setTextColor(const QString& color);
    // The chosen tab's look: bold, blue; and the others' look.
    void handleSelected();
    void handleUnSelected();

    QLabel* textLabel() const { return text_label; }

private:
    const DPIinfo& m_dpi;
    bool m_need_left_border;
    QLabel* text_label = nullptr;    // child
    QLabel* padding_label = nullptr; // child
    QVBoxLayout* layout = nullptr;   // child
};
