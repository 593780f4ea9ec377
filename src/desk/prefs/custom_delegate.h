// CustomDelegate: the item delegate of the share and version tables: a light grey line under
// every cell, then the cell drawn the default way.
#pragma once

#include <QStyledItemDelegate>

class CustomDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
