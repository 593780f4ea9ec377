// KXEntry: one row of the control centre's server list: the server image, the server's name and
// its status image. Owned by the list; GUI thread only.
#pragma once

#include <QColor>
#include <QWidget>

class DPIinfo;
class QHBoxLayout;
class QLabel;

class KXEntry : public QWidget {
    Q_OBJECT
public:
    KXEntry(quint64 conn_id, QWidget* parent);
    KXEntry(quint64 conn_id, QWidget* parent, const DPIinfo& dpi);

    quint64 getConnectionId() const { return conn_id; }
    // The scaled image of the id (DPIinfo's image ids).
    void setKXImage(int image_id);
    void setStatusImage(int image_id);
    void setText(const QString& text);
    void setTextColor(const QColor& color);
    QLabel* getTextLabel() const { return text_label; }
    // The image ids last set, -1 before any.
    int kxImage() const { return m_kx_image; }
    int statusImage() const { return m_status_image; }

private:
    const DPIinfo& m_dpi;
    const quint64 conn_id;
    int m_kx_image = -1;
    int m_status_image = -1;
    QLabel* kx_image_label = nullptr;     // child
    QLabel* text_label = nullptr;         // child
    QLabel* status_image_label = nullptr; // child
    QHBoxLayout* layout = nullptr;        // child
};
