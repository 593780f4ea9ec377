// BlackNameDelBtn: the cell widget of one black-list row: a delete button at the cell's right
// edge. GUI thread only.
#pragma once

#include <QWidget>

class DPIinfo;
class MarvButton;
class QHBoxLayout;

class BlackNameDelBtn : public QWidget {
    Q_OBJECT
public:
    BlackNameDelBtn(const DPIinfo& dpi, QWidget* parent);
    ~BlackNameDelBtn() override;

    MarvButton* button() const { return m_del_btn; }

signals:
    void clickedRemove();

private:
    MarvButton* m_del_btn = nullptr;
    QHBoxLayout* m_layout = nullptr;
};
