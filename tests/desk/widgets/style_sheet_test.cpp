// Style sheets: the scaler over pixel values and url() paths, and the standard sheets as the
// toolkit reads them.
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/style_sheet_scaler.h"
#include "image_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks style sheets at two levels. Literal sheets go through scaleStyleSheet and the text that
// comes back is compared. The standard sheets take the path a window gives them: DPIinfo builds
// one for an id and a margin, scales it, and a real widget receives it. The toolkit reports a
// sheet it cannot read only as a logged message, so a SheetComplaints object has to be alive
// before the widget is shown. The last test looks at a drawn pixel instead, because a missing
// image need not show up as a parse complaint.
TEST(StyleSheetScaler, OneTableOverFactors) {
    // The order matters: factors[i] is paired with scaled[i] in each row, so a factor added or
    // moved here means the same change in all the rows. Factor 1.0 is not a plain copy, since
    // 1.5px still comes back as 1px.
    const double factors[] = {1.0, 1.25, 1.5, 0.75};
    const struct {
        const char* sheet;
        const char* scaled[4]; // at the factors above
    } rows[] = {
        // Pixel values, truncated toward zero, each scaled once as one value.
        {"font-size: 12px;",
         {"font-size: 12px;", "font-size: 15px;", "font-size: 18px;", "font-size: 9px;"}},
        {"border: 1px solid #C8D2DC;",
         {"border: 1px solid #C8D2DC;", "border: 1px solid #C8D2DC;", "border: 1px solid #C8D2DC;",
          "border: 0px solid #C8D2DC;"}},
        {"width: 1.5px;", {"width: 1px;", "width: 1px;", "width: 2px;", "width: 1px;"}},
        {"width: 10.5px;", {"width: 10px;", "width: 13px;", "width: 15px;", "width: 7px;"}},
        {"min-width: 420px; x",
         {"min-width: 420px; x", "min-width: 525px; x", "min-width: 630px; x",
          "min-width: 315px; x"}},
        {"width: 1200px;height:28px",
         {"width: 1200px;height:28px", "width: 1500px;height:35px", "width: 1800px;height:42px",
          "width: 900px;height:21px"}},
        // Text without pixel values, and units that are not px.
        {"QLabel { color: #505A64; }",
         {"QLabel { color: #505A64; }", "QLabel { color: #505A64; }", "QLabel { color: #505A64; }",
          "QLabel { color: #505A64; }"}},
        {"font: 12pt; margin: 2em; PX 3PX",
         {"font: 12pt; margin: 2em; PX 3PX", "font: 12pt; margin: 2em; PX 3PX",
          "font: 12pt; margin: 2em; PX 3PX", "font: 12pt; margin: 2em; PX 3PX"}},
        // Paths inside url() stay as written, the values around them are scaled.
        {"background: url(\"/home/d12px/tmp_images/tmp_tab.png\"); width: 12px;",
         {"background: url(\"/home/d12px/tmp_images/tmp_tab.png\"); width: 12px;",
          "background: url(\"/home/d12px/tmp_images/tmp_tab.png\"); width: 15px;",
          "background: url(\"/home/d12px/tmp_images/tmp_tab.png\"); width: 18px;",
          "background: url(\"/home/d12px/tmp_images/tmp_tab.png\"); width: 9px;"}},
        {"a: url(/home/d12px/x.png) 4px",
         {"a: url(/home/d12px/x.png) 4px", "a: url(/home/d12px/x.png) 5px",
          "a: url(/home/d12px/x.png) 6px", "a: url(/home/d12px/x.png) 3px"}},
        {"b: url(\"/home/my 2px (old)/x.png\") 2px",
         {"b: url(\"/home/my 2px (old)/x.png\") 2px", "b: url(\"/home/my 2px (old)/x.png\") 2px",
          "b: url(\"/home/my 2px (old)/x.png\") 3px", "b: url(\"/home/my 2px (old)/x.png\") 1px"}},
    };
    for (const auto& row : rows) {
        // For 10.5px the products are 10.5, 13.125, 15.75 and 7.875, which truncate to 10, 13, 15
        // and 7. Rounding would give 16 and 8 for the last two.
        for (size_t i = 0; i < std::size(factors); ++i) {
            SCOPED_TRACE(std::string(row.sheet) + " at " + std::to_string(factors[i]));
            EXPECT_EQ(scaleStyleSheet(row.sheet, factors[i]), row.scaled[i]);
        }
    }
}

// Truncating the raw product would give 22px, so the scaler has to absorb the error of the double
// before it drops the fraction.
TEST(StyleSheetScaler, AFactorWholeOnPaperStaysWhole) {
    // 20 x 1.15 is 22.999999999999996 in doubles.
    EXPECT_EQ(scaleStyleSheet("20px", 1.15), "23px");
    EXPECT_EQ(scaleStyleSheet("", 1.5), "");
    // With no closing parenthesis the rest of the text counts as part of the path, so 12px does
    // not become 18px.
    EXPECT_EQ(scaleStyleSheet("url(\"unclosed 12px", 1.5), "url(\"unclosed 12px");
    // A value no window uses is kept as written rather than overflowing.
    EXPECT_EQ(scaleStyleSheet("width: 99999999999999999999px; 2px", 1.5),
              "width: 99999999999999999999px; 3px");
}

// Collects the toolkit's complaints about style sheets while it lives.
class SheetComplaints {
public:
    SheetComplaints() {
        // Set before the handler is installed, so that a message arriving at once already finds
        // its collector.
        active = this;
        m_previous = qInstallMessageHandler(&SheetComplaints::handle);
    }
    ~SheetComplaints() {
        // The handler goes first and the pointer second, the reverse of the constructor.
        qInstallMessageHandler(m_previous);
        active = nullptr;
    }
    QStringList messages;

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) {
        // Only parse complaints are kept. Other messages are dropped while the collector lives,
        // because the previous handler is not called from here.
        if (active != nullptr && text.contains("Could not parse")) {
            active->messages << text;
        }
    }
    // The toolkit takes a plain function as its handler, which cannot carry an object, so the
    // instance is reached through this pointer. It holds one collector, so two must not overlap:
    // the end of the inner one would leave the outer one deaf.
    static inline SheetComplaints* active = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// Shows a widget of the kind the sheet is for, with the sheet, so the toolkit parses it.
void showWithSheet(int id, const QString& sheet) {
    std::unique_ptr<QWidget> widget;
    switch (id) {
    case DPIinfo::CHECK_BOX:
    case DPIinfo::SHARE_CHECK_BOX:
        widget = std::make_unique<QCheckBox>("box");
        break;
    case DPIinfo::RADIO_BUTTON:
        widget = std::make_unique<QRadioButton>("radio");
        break;
    case DPIinfo::TAB_WIDGET:
    case DPIinfo::KX_LIST_WIDGET: {
        auto list = std::make_unique<QListWidget>();
        list->addItems({"one", "two"});
        // Leaves one item selected and one not, so that the grab paints both states.
        list->setCurrentRow(1);
        widget = std::move(list);
        break;
    }
    case DPIinfo::COMBO_BOX: {
        auto combo = std::make_unique<QComboBox>();
        combo->addItems({"one", "two"});
        widget = std::move(combo);
        break;
    }
    // Ids without a case of their own are shown on a push button, including those whose sheet is
    // empty.
    default:
        widget = std::make_unique<QPushButton>("button");
    }
    widget->setStyleSheet(sheet);
    // Setting a sheet on a widget not yet shown need not parse it. Showing polishes the widget,
    // and the grab makes it paint.
    widget->show();
    (void)widget->grab();
}

TEST(StandardSheets, EverySheetIsAcceptedByTheToolkit) {
    DeskFolders folders;
    DPIinfo dpi(1.5, folders.images, folders.scaled);
    {
        // The complaint this test listens for does reach it.
        SheetComplaints complaints;
        showWithSheet(DPIinfo::APPLY_BUTTON, "QPushButton { color: red; ");
        // Stops the test here, because if this broken sheet raised no complaint, the empty lists
        // expected below would prove nothing.
        ASSERT_FALSE(complaints.messages.isEmpty()) << "the toolkit's complaint was not seen";
    }
    // KX_LIST_WIDGET is the upper bound, so an id added after it is not covered until the bound
    // moves.
    for (int id = 0; id <= DPIinfo::KX_LIST_WIDGET; ++id) {
        for (double margin : {0.0, 4.0}) {
            SCOPED_TRACE(id);
            // A fresh collector for each id and margin, so a complaint is charged to the sheet
            // that caused it.
            SheetComplaints complaints;
            const QString sheet = dpi.getScaledStyleSheet(dpi.getOrigStyleSheet(id, margin));
            showWithSheet(id, sheet);
            EXPECT_TRUE(complaints.messages.isEmpty())
                << complaints.messages.join("\n").toStdString() << "\n"
                << sheet.toStdString();
        }
    }
}

TEST(StandardSheets, MarginsAndEmptySheets) {
    DeskFolders folders;
    DPIinfo dpi(1.0, folders.images, folders.scaled);
    EXPECT_TRUE(dpi.getOrigStyleSheet(DPIinfo::APPLY_BUTTON, 4).contains("margin-right: 4px;"));
    // A margin of zero is still written out as a declaration, not left out.
    EXPECT_TRUE(dpi.getOrigStyleSheet(DPIinfo::APPLY_BUTTON, 0).contains("margin-right: 0px;"));
    EXPECT_TRUE(dpi.getOrigStyleSheet(DPIinfo::CANCEL_BUTTON, 4).contains("margin-right: 4px;"));
    // Some kinds ignore the margin they are given, and asking with 4 rather than 0 is what shows
    // it.
    EXPECT_FALSE(dpi.getOrigStyleSheet(DPIinfo::PROXY_BUTTON, 4).contains("margin-right"));
    EXPECT_FALSE(dpi.getOrigStyleSheet(DPIinfo::WIZARD_WELCOME_BUTTON, 4).contains("margin"));
    EXPECT_TRUE(dpi.getOrigStyleSheet(DPIinfo::PROXY_BUTTON, 0).contains("width: 52px;"));
    EXPECT_FALSE(dpi.getOrigStyleSheet(DPIinfo::DEFAULT_BUTTON, 0).contains("width: 52px;"));
    // Ids without a sheet, negative or far out of range, give an empty string and not another
    // kind's sheet.
    for (int id : {11, 12, 14, -1, 1000}) {
        EXPECT_EQ(dpi.getOrigStyleSheet(id, 0), "") << id;
    }
    // Holds both ways: 11 and 12 must be empty, and the other ids up to 13 must not be.
    for (int id = 0; id <= 13; ++id) {
        EXPECT_EQ(dpi.getOrigStyleSheet(id, 0).isEmpty(), id == 11 || id == 12) << id;
    }
}

TEST(StandardSheets, ScaledCopiesAreFoundUnderAHomeWithBlanksAndParentheses) {
    DeskFolders folders;
    const QColor magenta(255, 0, 255);
    // The three states share one solid colour, so neither the button's state nor the scaling can
    // change the pixel checked below.
    for (const char* name : {"bt_gray_normal.png", "bt_gray_hover.png", "bt_gray_click.png"}) {
        writeSolidPng(folders.images + name, 16, 80, magenta);
    }
    DPIinfo dpi(1.25, folders.images, folders.scaled);
    const QString sheet = dpi.getScaledStyleSheet(dpi.getOrigStyleSheet(DPIinfo::CONTROL_BTN, 0));
    // The originals are magenta too, so the pixel alone could not tell a scaled copy from its
    // source.
    ASSERT_TRUE(sheet.contains(folders.scaled)) << sheet.toStdString();
    QPushButton button;
    button.setFlat(true);
    button.setFixedSize(100, 50);
    button.setStyleSheet(sheet);
    button.show();
    const QImage shot = button.grab().toImage();
    // The button has no label, so nothing covers the image at its centre. The centre is taken from
    // the shot's own size, which differs from 100 x 50 on a screen with a higher pixel ratio.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), magenta)
        << "the background image under " << folders.scaled.toStdString() << " was not drawn";
}

} // namespace
