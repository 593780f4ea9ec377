// The 14 standard style sheets of DPIinfo, unscaled. Colours and sizes are the design values at
// 96 DPI; getScaledStyleSheet scales them. Images of the resources are named by ":/images/", the
// per-user scaled copies by their absolute path, quoted so any home folder works.
#include "desk/widgets/dpi_info.h"

#include "desk/widgets/style_sheet_scaler.h"

namespace {

QString resourceImage(const char* name) {
    return styleSheetUrl(QLatin1String(":/images/") + QLatin1String(name));
}

// An indicator drawn by stretching one image over it.
QString stretchedImage(const char* name) {
    // Border cuts of 0 make the whole image the centre part, stretched over the full box. It
    // therefore follows the scaled box size and needs no pre-scaled copy.
    return QLatin1String("border-image: ") + resourceImage(name) +
           QLatin1String(" 0 0 0 0 stretch stretch;");
}

// The gradient runs straight down. Its coordinates are fractions of the box, not pixels, so it
// fits a box of any height and scaling the sheet leaves it alone.
QString gradient(const char* top, const char* bottom) {
    return QLatin1String("background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 ") +
           QLatin1String(top) + QLatin1String(", stop: 1 ") + QLatin1String(bottom) +
           QLatin1String(");");
}

// Image names are put together from prefix, state digit and look: checkbox with 2_hover.png gives
// checkbox2_hover.png, where 2 is checked and 1 is unchecked. A new prefix thus needs four images,
// or six with withDisabled.
QString indicatorSheet(const char* widget, const char* prefix, bool withDisabled) {
    const QString w = QLatin1String(widget);
    const QString p = QLatin1String(prefix);
    auto image = [&p](const char* suffix) {
        return stretchedImage(QString(p + QLatin1String(suffix)).toLatin1().constData());
    };
    QString sheet = w + QLatin1String("::indicator { width: 22px; height: 22px; }\n") + w +
                    QLatin1String("::indicator:checked { ") + image("2_normal.png") +
                    QLatin1String(" }\n") + w + QLatin1String("::indicator:checked:hover { ") +
                    image("2_hover.png") + QLatin1String(" }\n") + w +
                    QLatin1String("::indicator:unchecked { ") + image("1_normal.png") +
                    QLatin1String(" }\n") + w + QLatin1String("::indicator:unchecked:hover { ") +
                    image("1_hover.png") + QLatin1String(" }\n");
    // Without these rules a disabled indicator still matches the plain checked or unchecked rule
    // and shows the normal image.
    if (withDisabled) {
        sheet += w + QLatin1String("::indicator:checked:disabled { ") + image("2_disable.png") +
                 QLatin1String(" }\n") + w + QLatin1String("::indicator:unchecked:disabled { ") +
                 image("1_disable.png") + QLatin1String(" }\n");
    }
    return sheet;
}

// The blue button of APPLY_BUTTON and WIZARD_WELCOME_BUTTON; margin is empty for none.
QString blueButton(const QString& marginRule, int padding) {
    const QString pad = QString::number(padding);
    // The first rule matches in every state and alone sets size, padding, radius and margin; the
    // later ones change only colours, so the button keeps its size. Pressed stands after hover
    // because a pressed button under the mouse matches both with equal weight, and the later rule
    // wins.
    return QLatin1String("QAbstractButton { color: #FFFFFF; font-size: 12px; "
                         "border: 1px solid #1687D9; border-radius: 3px; ") +
           marginRule + QLatin1String("padding-left: ") + pad +
           QLatin1String("px; padding-right: ") + pad +
           QLatin1String("px; min-width: 52px; height: 28px; ") + gradient("#32AAFF", "#1994EB") +
           QLatin1String(" }\n"
                         "QAbstractButton:hover { color: #FFFFFF; border: 1px solid #0077CC; ") +
           gradient("#25A4FF", "#028AEB") +
           QLatin1String(" }\n"
                         "QAbstractButton:pressed { color: #FFFFFF; border: 1px solid #0077CC; ") +
           gradient("#1897F2", "#0182DF") +
           QLatin1String(" }\n"
                         "QAbstractButton:disabled { color: #99D4FF; border: 1px solid #1687D9; ") +
           gradient("#32AAFF", "#1994EB") + QLatin1String(" }\n");
}

QString greyButton(const QString& marginRule) {
    // Built like blueButton, with the padding fixed at 14. marginRule is spliced in as a complete
    // declaration with its own closing semicolon, so an empty string simply drops it.
    return QLatin1String("QAbstractButton { color: #505A64; font-size: 12px; "
                         "border: 1px solid #C8D2DC; border-radius: 3px; ") +
           marginRule +
           QLatin1String("padding-left: 14px; padding-right: 14px; min-width: 52px; "
                         "height: 28px; ") +
           gradient("#F5FAFF", "#EBF0F5") +
           QLatin1String(" }\n"
                         "QAbstractButton:hover { color: #505A64; border: 1px solid #B4BEC8; ") +
           gradient("#F5FAFF", "#E7ECF1") +
           QLatin1String(" }\n"
                         "QAbstractButton:pressed { color: #505A64; border: 1px solid #B4BEC8; ") +
           gradient("#EBF0F5", "#E1E6EB") +
           QLatin1String(" }\n"
                         "QAbstractButton:disabled { color: #96A0AA; border: 1px solid #C8D2DC; ") +
           gradient("#F5FAFF", "#EBF0F5") + QLatin1String(" }\n");
}

// PROXY_BUTTON with its width and height, DEFAULT_BUTTON without.
QString lightButton(bool withSize) {
    // Selects QPushButton, so unlike the QAbstractButton sheets it does not reach check boxes or
    // radio buttons below the styled widget. The disabled rule sets only the text colour; border
    // and background stay those of the first rule.
    return QLatin1String("QPushButton { font: 12px; border-radius: 3px; padding-left: 14px; "
                         "padding-right: 14px; ") +
           (withSize ? QLatin1String("width: 52px; height: 28px; ") : QLatin1String()) +
           QLatin1String("color: #505A64; border: 1px solid #C8D2DC; ") +
           gradient("#F5FAFF", "#F0F5FA") +
           QLatin1String(" }\n"
                         "QPushButton:hover { border: 1px solid #B4BEC8; ") +
           gradient("#F5FAFF", "#EBF0F5") +
           QLatin1String(" }\n"
                         "QPushButton:pressed { border: 1px solid #B4BEC8; ") +
           gradient("#EBF0F5", "#E6EBF0") +
           QLatin1String(" }\n"
                         "QPushButton:disabled { color: #96A0AA; }\n");
}

} // namespace

QString DPIinfo::getOrigStyleSheet(int id, double margin) const {
    // Must build the same path as createTmpPngFile: tab.png is looked up as tmp_tab.png in the
    // scaled folder. If that copy was not written, the rule stays in the sheet and only its image
    // is missing.
    auto scaledCopy = [this](const char* name) {
        return styleSheetUrl(m_scaledFolder + QLatin1String("tmp_") + QLatin1String(name));
    };
    // The shortest general form: 4.0 is written "4".
    const QString marginRule =
        QLatin1String("margin-right: ") + QString::number(margin, 'g') + QLatin1String("px; ");

    switch (id) {
    case CHECK_BOX:
        return QLatin1String("QCheckBox { font-size: 12px; spacing: 8px; color: #505A64; }\n") +
               indicatorSheet("QCheckBox", "checkbox", true);
    // Gives no font size, so the text follows the widget's own font.
    case SHARE_CHECK_BOX:
        return QLatin1String("QCheckBox { margin: 25px; }\n") +
               indicatorSheet("QCheckBox", "checkbox", false);
    case RADIO_BUTTON:
        return QLatin1String("QRadioButton { font-size: 12px; spacing: 8px; color: #505A64; }\n") +
               indicatorSheet("QRadioButton", "radio_button", true);
    // A background-image is drawn at its own pixel size rather than stretched, which is why these
    // files come as pre-scaled copies. The strip repeats along the bottom of the list; the
    // selected item shows its mark once, centred at its bottom.
    case TAB_WIDGET:
        return QLatin1String("QListWidget { background-image: ") + scaledCopy("tab2.png") +
               QLatin1String("; background-repeat: repeat-x; background-position: bottom; "
                             "background-origin: content; border: none; font-size: 12px; }\n"
                             "QListWidget::item { border: 1px solid #D7E1EB; border-top: none; "
                             "border-bottom: none; border-style: none; }\n"
                             "QListWidget::item:selected { background-image: ") +
               scaledCopy("tab.png") +
               QLatin1String("; background-repeat: no-repeat; "
                             "background-position: bottom center; }\n");
    // The QAbstractItemView rule gives the popup list its own font size, and the :on state applies
    // while that popup is open. The trigger images are stretched, so no scaled copies are used
    // here.
    case COMBO_BOX:
        return QLatin1String("QComboBox { color: #505A64; border: 1px solid #C8D2DC; "
                             "background-color: white; font-size: 12px; }\n"
                             "QComboBox QAbstractItemView { font-size: 12px; }\n"
                             "QComboBox::drop-down { ") +
               stretchedImage("trigger_normal.png") +
               QLatin1String(" color: #0086E5; width: 26px; height: 28px; }\n"
                             "QComboBox::drop-down:hover { ") +
               stretchedImage("trigger_hover.png") +
               QLatin1String(" }\n"
                             "QComboBox::drop-down:on { ") +
               stretchedImage("trigger_click.png") + QLatin1String(" }\n");
    // With no left border, buttons set side by side show one line between them instead of two.
    case CONTROL_BTN:
        return QLatin1String("QPushButton { background-image: ") +
               scaledCopy("bt_gray_normal.png") +
               QLatin1String("; border: 1px solid #d7e1eb; border-left: none; }\n"
                             "QPushButton:hover { background-image: ") +
               scaledCopy("bt_gray_hover.png") +
               QLatin1String("; }\n"
                             "QPushButton:pressed { background-image: ") +
               scaledCopy("bt_gray_click.png") + QLatin1String("; }\n");
    // The margin enters the sheet unscaled: 4 gives margin-right: 4px, which getScaledStyleSheet
    // makes 6px at factor 1.5.
    case APPLY_BUTTON:
        return blueButton(marginRule, 14);
    case CANCEL_BUTTON:
        return greyButton(marginRule);
    case PROXY_BUTTON:
        return lightButton(true);
    case DEFAULT_BUTTON:
        return lightButton(false);
    // Ignores margin. min-width counts the content only, so padding 20 makes the button at least
    // 52 + 20 + 20 + 2 = 94 px wide with its borders, against 82 for APPLY_BUTTON before its
    // margin.
    case WIZARD_WELCOME_BUTTON:
        return blueButton(QString(), 20);
    // The shadow strip repeats down the right edge; the items' right margin of 15px keeps their
    // selected background off that edge.
    case KX_LIST_WIDGET:
        return QLatin1String("QListWidget { background-image: ") +
               scaledCopy("shadow_category.png") +
               QLatin1String("; background-position: right; background-repeat: repeat-y; "
                             "border-bottom: none; border-left: none; border-top: none; "
                             "font-size: 12px; }\n"
                             "QListWidget::item { border-radius: 3px; margin-right: 15px; "
                             "margin-left: 8px; }\n"
                             "QListWidget::item:hover { color: #0086E5; font-weight: bold; }\n"
                             "QListWidget::item:selected { background-color: #0086E5; }\n");
    // An empty sheet, not an error: a caller cannot tell a known id without a sheet from an
    // unknown one.
    default: // WIZARD_APPLY_BUTTON, WIZARD_CANCEL_BUTTON and unknown ids
        return QString();
    }
}
