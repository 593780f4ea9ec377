// The common button.
#include "desk/widgets/marv_button.h"

#include "desk/widgets/dpi_info.h"
#include "desk/widgets/scaled_length.h"

// Builds a button whose look is settled at construction: the kind selects a style id, and that
// style's sheet is fetched from the scaler, scaled and applied. This constructor only supplies the
// process-wide scaler to the other one.
MarvButton::MarvButton(const QString& text, int kind)
    : MarvButton(text, kind, DPIinfo::getInstance()) {}

MarvButton::MarvButton(const QString& text, int kind, const DPIinfo& dpi)
    : QPushButton(text), m_dpi(dpi) {
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    int style = -1;
    switch (kind) {
    case BLUE_BUTTON:
        style = DPIinfo::APPLY_BUTTON;
        break;
    case GRAY_BUTTON:
        style = DPIinfo::CANCEL_BUTTON;
        break;
    case CONTROL_BUTTON:
        // At a factor of 1.25 the button is fixed at 100 x 50.
        setFixedSize(static_cast<int>(scaledLength(80, m_dpi.getDPI())),
                     static_cast<int>(scaledLength(40, m_dpi.getDPI())));
        style = DPIinfo::CONTROL_BTN;
        break;
    case DEFAULT_BUTTON:
        style = DPIinfo::DEFAULT_BUTTON;
        break;
    default:
        // Returning here keeps the initial -1 from being used as a style id.
        return;
    }
    setStyleSheet(m_dpi.getScaledStyleSheet(m_dpi.getOrigStyleSheet(style, 0)));
}

MarvButton::~MarvButton() = default;

void MarvButton::setScaledIcon(int imageId) {
    const QPixmap pixmap = m_dpi.getScaledPixmap(imageId);
    setIcon(QIcon(pixmap));
    // Without this the icon would be limited to the style's default icon size.
    setIconSize(pixmap.size());
}
