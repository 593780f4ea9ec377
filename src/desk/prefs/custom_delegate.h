// CustomDelegate: the item delegate of the share and version tables: a light grey line under
// every cell, then the cell drawn the default way, a text too long for its cell cut with "..."
// where the delegate says (at the end unless made for a column of paths: in the middle).
#pragma once

#include <QStyledItemDelegate>

class CustomDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CustomDelegate(QObject* parent = nullptr, Qt::TextElideMode elide = Qt::ElideRight)
        : QStyledItemDelegate(parent), m_elide(elide) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    Qt::TextElideMode m_elide;
};
