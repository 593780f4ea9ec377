// CustomDelegate: the item delegate of the share and version tables: a light grey line under
// every cell, then the cell drawn the default way, a text too long for its cell cut with "..."
// where the delegate says (at the end unless made for a column of paths: in the middle), or
// wrapped onto more lines when the delegate is made to wrap (the view's row then grows); a word
// of a wrapped text that no line can hold (a long name) is cut in its middle as the tray's
// status line cuts it, never at the cell's edge. Whatever the view's word-wrap, a delegate that
// does not wrap keeps its text on one line.
#pragma once

#include <QStyledItemDelegate>

class CustomDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CustomDelegate(QObject* parent = nullptr, Qt::TextElideMode elide = Qt::ElideRight,
                            bool wrap = false)
        : QStyledItemDelegate(parent), m_elide(elide), m_wrap(wrap) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The text the delegate draws for index in the cell option describes (its rect, font and
    // widget as the view gives them).
    QString shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    Qt::TextElideMode m_elide;
    bool m_wrap;
};
