// MarvButton: a flat push button without keyboard focus, styled by kind and scaled to the screen.
// Owned by the widget or layout it is put in; its display scaler must outlive it.
// GUI thread only.
#pragma once

#include <QPushButton>
#include <QString>

class DPIinfo;

class MarvButton : public QPushButton {
    Q_OBJECT

public:
    enum {
        BLUE_BUTTON = 0,    // APPLY_BUTTON style, right margin 0
        GRAY_BUTTON = 1,    // CANCEL_BUTTON style, right margin 0
        CONTROL_BUTTON = 2, // CONTROL_BTN style, fixed 80 x 40 before scaling
        DEFAULT_BUTTON = 3, // DEFAULT_BUTTON style
    };

    // A button of any other kind gets no style sheet of its own. Without a scaler the
    // process-wide one is used.
    MarvButton(const QString& text, int kind);
    MarvButton(const QString& text, int kind, const DPIinfo& dpi);
    ~MarvButton() override;

    // The image of the id at its scaled size; an id without an image leaves no icon.
    void setScaledIcon(int imageId);

private:
    const DPIinfo& m_dpi;
};
