// The wizard's pages and their layout helper.
#include "desk/shell/wizard_pages.h"

#include "desk/widgets/dpi_info.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"
#include "desk/widgets/text_room.h"

#include <QAbstractButton>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <QWizard>

#include <algorithm>

namespace {

// Builds two wizard pages from positions given in design pixels and converts them to screen pixels
// by the display factor. Each constructor places its items from top to bottom, because a lower
// item's position comes from the height the one above really took. Work that needs the wizard
// itself waits for initializePage, and button changes wait one more turn of the event loop, so
// that the wizard's own button handling does not undo them.
int scaled(int length, const DPIinfo& dpi) {
    return static_cast<int>(scaledLength(length, dpi.getDPI()));
}

// A height in unscaled pixels, for placing the next item below it.
int unscaledHeight(const QWidget* item, const DPIinfo& dpi) {
    // The fraction is dropped: at a factor of 1.5, a height of 50 gives 33, so the next item can
    // sit up to one design pixel higher.
    return static_cast<int>(item->height() / dpi.getDPI());
}

QLabel* pictureLabel(int image_id, const DPIinfo& dpi, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(dpi.getScaledPixmap(image_id));
    return label;
}

// The font sizes in these sheets are design pixels too. They must go through getScaledStyleSheet,
// as setWidgetLayout does, or the text ignores the display factor.
const QString kBlueGreyLarge = QStringLiteral("QLabel { font-size : 30px;\n color : #505A64 }");
const QString kBlueGreySmall = QStringLiteral("QLabel { font-size : 15px;\n color : #505A64 }");
const QString kWhiteTitle =
    QStringLiteral(" QLabel { \n  color: white; \n  font: 18px; \n\tfont-weight: bold; \n }");
const QString kWhiteText = QStringLiteral(" QLabel { \n  color: white; \n  font: 13px; \n }");
// A light grey: #282828 did not read on the finish page's dark blue.
const QString kChartText = QStringLiteral("QLabel { font-size : 14px;\n color : #C1C1C1 }");

} // namespace

void setWidgetLayout(QWidget* item, int x, int y, const QString& font_style, int fix_width,
                     int fix_height, const DPIinfo& dpi) {
    // The style sheets name no font family, so it is set here.
    item->setFont(QFont(QStringLiteral("Arial")));
    item->move(scaled(x, dpi), scaled(y, dpi));
    if (!font_style.isEmpty()) {
        item->setStyleSheet(dpi.getScaledStyleSheet(font_style));
    }
    if (fix_width > 0) {
        item->setFixedWidth(scaled(fix_width, dpi));
    }
    // A height of 0 leaves the label as tall as its text, which callers then measure with
    // unscaledHeight.
    if (fix_height > 0) {
        item->setFixedHeight(scaled(fix_height, dpi));
    }
    // Comes after the font, style and fixed sizes, since all of them decide the size the contents
    // need.
    item->adjustSize();
    // A translation wider than the English design wraps instead of being cut, and a label keeps
    // the height its lines need in the font the desktop gives "Arial".
    TextRoom::wrapWhenTooWide(qobject_cast<QLabel*>(item));
    TextRoom::growToText(qobject_cast<QLabel*>(item));
}

// A page that is in no wizard passes null here, and nothing is changed.
void setWizardBackground(QWizard* wizard, int image_id, const DPIinfo& dpi) {
    if (wizard == nullptr) {
        return;
    }
    const QPixmap image = dpi.getScaledPixmap(image_id);
    QPalette palette = wizard->palette();
    // A brush repeats its image, so the image is stretched to the window's present size, and a
    // later resize needs another call. If the image is missing, the background is plain white.
    palette.setBrush(QPalette::Window,
                     image.isNull() ? QBrush(Qt::white)
                                    : QBrush(image.scaled(wizard->size(), Qt::IgnoreAspectRatio,
                                                          Qt::SmoothTransformation)));
    wizard->setPalette(palette);
    wizard->setAutoFillBackground(true);
}

// With a slogan 32 high, the description starts at 26 + 32 = 58, 8 below the slogan's end. If the
// description is 20 high, the picture starts at 78, directly under it. A text that wraps to more
// lines pushes everything below it down.
WelcomePage::WelcomePage(const DPIinfo& dpi, QWidget* parent)
    : QWizardPage(parent), m_dpi(dpi),
      m_welcome_label(new QLabel(StrTable::LoadStr(StrTable::msg_slogan), this)),
      m_desc_label(new QLabel(StrTable::LoadStr(StrTable::msg_sub_slogan), this)),
      m_icon_label(pictureLabel(DPIinfo::WIZERD, dpi, this)), m_welcome_btn(new QPushButton(this)) {
    m_welcome_label->setAlignment(Qt::AlignCenter);
    m_desc_label->setAlignment(Qt::AlignCenter);
    m_desc_label->setWordWrap(true);
    setWidgetLayout(m_welcome_label, 8, 18, kBlueGreyLarge, 580, 32, m_dpi);
    const int welcome_height = unscaledHeight(m_welcome_label, m_dpi);
    setWidgetLayout(m_desc_label, 8, 26 + welcome_height, kBlueGreySmall, 580, 20, m_dpi);
    const int desc_height = unscaledHeight(m_desc_label, m_dpi);
    setWidgetLayout(m_icon_label, 8, 26 + welcome_height + desc_height, QString(), 580, 280, m_dpi);
    // Hidden until showStartButton has moved it to the wizard's frame; otherwise it would appear
    // unplaced in the page's corner.
    m_welcome_btn->hide();
}

void WelcomePage::initializePage() {
    setWizardBackground(wizard(), DPIinfo::WIZERD_BG, m_dpi);
    // The wizard shows its own buttons once the page is in; replace them after that.
    QTimer::singleShot(0, this, &WelcomePage::showStartButton);
}

void WelcomePage::showStartButton() {
    QWizard* frame = wizard();
    // The user may have left the page before the timer fired, and the button must not appear over
    // another page.
    if (frame == nullptr || frame->currentPage() != this) {
        return;
    }
    frame->button(QWizard::BackButton)->hide();
    frame->button(QWizard::NextButton)->hide();
    // As a child of the frame, the button is placed in the frame's coordinates and no longer hides
    // along with the page.
    m_welcome_btn->setParent(frame);
    m_welcome_btn->setText(StrTable::LoadStr(StrTable::btn_start_now));
    m_welcome_btn->setFocusPolicy(Qt::NoFocus);
    m_welcome_btn->setStyleSheet(
        m_dpi.getScaledStyleSheet(m_dpi.getOrigStyleSheet(DPIinfo::WIZARD_WELCOME_BUTTON, 0)));
    m_welcome_btn->adjustSize();
    // Both widths are already screen pixels, so only y is scaled: a frame of 600 and a button of
    // 200 give x = 200. The button's size must be settled before this.
    m_welcome_btn->move((frame->width() - m_welcome_btn->width()) / 2, scaled(370, m_dpi));
    // Connected once: the button outlives each visit of the page.
    disconnect(m_welcome_btn, &QPushButton::clicked, nullptr, nullptr);
    connect(m_welcome_btn, &QPushButton::clicked, frame, &QWizard::next);
    m_welcome_btn->show();
}

bool WelcomePage::validatePage() {
    // QWizard::next calls this from within the button's own click, so hiding waits until that
    // click has been handled. Leaving the page would not hide the button, as it belongs to the
    // frame.
    QTimer::singleShot(0, m_welcome_btn, &QWidget::hide);
    return true;
}

FinishPage::FinishPage(const DPIinfo& dpi, QWidget* parent)
    : QWizardPage(parent), m_dpi(dpi),
      m_title_label(new QLabel(StrTable::LoadStr(StrTable::msg_finish), this)),
      m_desc_label(new QLabel(StrTable::LoadStr(StrTable::msg_finish_way), this)),
      m_finish_label(new QLabel(StrTable::LoadStr(StrTable::finish), this)),
      m_desc_1_Label(new QLabel(StrTable::LoadStr(StrTable::title_chart_local), this)),
      m_desc_2_Label(new QLabel(StrTable::LoadStr(StrTable::title_chart_tray), this)),
      m_thum_1_Label(pictureLabel(DPIinfo::THUMBNAIL_LINUX1, dpi, this)),
      m_thum_2_Label(pictureLabel(DPIinfo::THUMBNAIL_LINUX2, dpi, this)) {
    // Wrapping is set before the layout, so the heights measured below count every line. The
    // finish label is left out because it has no fixed width to wrap at.
    for (QLabel* label : {m_title_label, m_desc_label, m_desc_1_Label, m_desc_2_Label}) {
        label->setWordWrap(true);
    }
    setWidgetLayout(m_title_label, 8, 18, kWhiteTitle, 580, 32, m_dpi);
    setWidgetLayout(m_desc_label, 8, 18 + unscaledHeight(m_title_label, m_dpi), kWhiteText, 580, 0,
                    m_dpi);
    setWidgetLayout(m_finish_label, 8, 580, kWhiteText, 0, 0, m_dpi);
    setWidgetLayout(m_desc_1_Label, 70, 163, kChartText, 220, 0, m_dpi);
    setWidgetLayout(m_desc_2_Label, 325, 163, kChartText, 220, 0, m_dpi);
    // Both pictures start below the taller caption to stay level: captions 20 and 40 high put them
    // at 170 + 40 = 210, 7 below the taller one's end.
    const int chart_height =
        std::max(unscaledHeight(m_desc_1_Label, m_dpi), unscaledHeight(m_desc_2_Label, m_dpi));
    setWidgetLayout(m_thum_1_Label, 70, 170 + chart_height, QString(), 0, 0, m_dpi);
    setWidgetLayout(m_thum_2_Label, 325, 170 + chart_height, QString(), 0, 0, m_dpi);
}

void FinishPage::initializePage() {
    QWizard* frame = wizard();
    if (frame != nullptr) {
        // Delayed because the wizard updates its buttons after this call and would show Back
        // again. The button is the timer's context, so nothing runs if it is destroyed first.
        QTimer::singleShot(0, frame->button(QWizard::BackButton), &QWidget::hide);
    }
}
