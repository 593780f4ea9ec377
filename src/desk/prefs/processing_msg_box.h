// ProcessingMsgBox: a waiting box shown while a request of the control centre runs: shown and
// raised without a nested event loop, so the window keeps receiving the signal that hides it.
// Owned by the control centre; GUI thread only.
#pragma once

#include <QMessageBox>

class DPIinfo;

class ProcessingMsgBox : public QMessageBox {
    Q_OBJECT
public:
    // A parentless, modal box titled with the product's name, with its window and message icon
    // taken from the images folder of dpi.
    explicit ProcessingMsgBox(const DPIinfo& dpi);

    // The text shown: a newline, then msg (the box's icon sits higher than one line).
    void setMsgBoxText(const QString& msg);

protected:
    // The toolkit resizes a box to its text on every change; the blockers keep one width.
    void resizeEvent(QResizeEvent* event) override;

private:
    const DPIinfo& m_dpi;
};
