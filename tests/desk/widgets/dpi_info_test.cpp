// Display scaling: the factor, pixmaps by id from fixture images, and the per-user scaled copies.
#include "desk/widgets/dpi_info.h"
#include "image_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

// The permission bits of a path; -1 when it cannot be read.
int modeOf(const QString& path) {
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

namespace {

// Sets ORVANTA_DISPLAY_FACTOR for one scope, or unsets it.
class FactorOverride {
public:
    explicit FactorOverride(const char* value) {
        if (const char* old = std::getenv("ORVANTA_DISPLAY_FACTOR")) {
            m_old = old;
        }
        if (value != nullptr) {
            setenv("ORVANTA_DISPLAY_FACTOR", value, 1);
        } else {
            unsetenv("ORVANTA_DISPLAY_FACTOR");
        }
    }
    ~FactorOverride() {
        if (m_old) {
            setenv("ORVANTA_DISPLAY_FACTOR", m_old->c_str(), 1);
        } else {
            unsetenv("ORVANTA_DISPLAY_FACTOR");
        }
    }

private:
    std::optional<std::string> m_old;
};

TEST(DisplayFactor, OverrideWinsAndStaysUsable) {
    const struct {
        const char* value;
        double factor;
    } rows[] = {
        {"1.5", 1.5},
        {"1.25", 1.25},
        {" 2 ", 2.0},
        {"0.75", 0.75},
        // Values that would scale to nothing or past any design: bounded, never used as given.
        {"0", 1.0},
        {"-2", 1.0},
        {"nan", 1.0},
        {"inf", 1.0},
        {"0.1", 0.5},
        {"100", 4.0},
    };
    for (const auto& row : rows) {
        FactorOverride factor(row.value);
        EXPECT_DOUBLE_EQ(DPIinfo::displayFactor(), row.factor) << row.value;
    }
}

TEST(DisplayFactor, OffscreenScreenGivesOne) {
    if (QGuiApplication::platformName() != "offscreen") {
        GTEST_SKIP() << "runs on the offscreen platform only";
    }
    // The offscreen screen reports 100 physical DPI; the logical DPI is what counts.
    for (const char* value : {static_cast<const char*>(nullptr), "", "abc"}) {
        FactorOverride factor(value);
        EXPECT_DOUBLE_EQ(DPIinfo::displayFactor(), 1.0) << (value ? value : "unset");
    }
}

TEST(DisplayFactor, BuiltFactorIsBoundedToo) {
    DeskFolders folders;
    EXPECT_DOUBLE_EQ(DPIinfo(0.0, folders.images, folders.scaled).getDPI(), 1.0);
    EXPECT_DOUBLE_EQ(DPIinfo(1.25, folders.images, folders.scaled).getDPI(), 1.25);
}

TEST(ScaledPixmaps, SizesFollowTheFactorAndMissingImagesAreEmpty) {
    DeskFolders folders;
    // Files are drawn at twice their base size.
    writeSolidPng(folders.images + "icon_kx_click.png", 48, 48, Qt::blue);  // id 0, 24 x 24
    writeSolidPng(folders.images + "bt_icon_create.png", 44, 44, Qt::blue); // id 4, 22 x 22
    writeSolidPng(folders.images + "wizerd.png", 1160, 560, Qt::blue);      // id 32, 580 x 280
    const struct {
        double factor;
        int id;
        QSize size; // empty: no pixmap
    } rows[] = {
        {1.0, 0, {24, 24}},
        {1.0, 4, {22, 22}},
        {1.25, 0, {30, 30}},
        {1.25, 4, {27, 27}}, // 27.5 truncated
        {1.5, 32, {870, 420}},
        {0.75, 4, {16, 16}},
        // No image for the id, or no file.
        {1.25, 20, {}},
        {1.25, 40, {}},
        {1.25, -1, {}},
        {1.25, 1, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("id " + std::to_string(row.id) + " at " + std::to_string(row.factor));
        DPIinfo dpi(row.factor, folders.images, folders.scaled);
        const QPixmap pixmap = dpi.getScaledPixmap(row.id);
        EXPECT_EQ(pixmap.isNull(), row.size.isEmpty());
        if (!row.size.isEmpty()) {
            EXPECT_EQ(pixmap.size(), row.size);
        }
    }
}

TEST(ScaledCopies, WrittenAtBaseTimesFactorKeepingHardEdges) {
    DeskFolders folders;
    const QColor a(0x10, 0x20, 0x30);
    const QColor b(0xF0, 0xE0, 0xD0);
    const struct {
        const char* name;
        QSize base;
    } copies[] = {{"tab.png", {16, 10}},           {"tab2.png", {16, 10}},
                  {"bt_gray_click.png", {8, 40}},  {"bt_gray_hover.png", {8, 40}},
                  {"bt_gray_normal.png", {8, 40}}, {"shadow_category.png", {4, 8}}};
    for (const auto& copy : copies) {
        // Drawn at twice the base size, in squares of two pixels.
        writeCheckerPng(folders.images + copy.name, copy.base.width() * 2, copy.base.height() * 2,
                        2, a, b);
    }
    for (double factor : {1.0, 1.5}) { // each start writes them again at its own factor
        DPIinfo dpi(factor, folders.images, folders.scaled);
        for (const auto& copy : copies) {
            SCOPED_TRACE(std::string(copy.name) + " at " + std::to_string(factor));
            const QString path = folders.scaled + "tmp_" + copy.name;
            const QImage image(path);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(),
                      QSize(int(copy.base.width() * factor), int(copy.base.height() * factor)));
            EXPECT_EQ(coloursOf(image), (QSet<QRgb>{a.rgb(), b.rgb()}));
            EXPECT_EQ(modeOf(path), 0600);
        }
    }
}

TEST(ScaledCopies, NoDataFolderMeansNoCopiesAndNoCrash) {
    DeskFolders folders;
    writeSolidPng(folders.images + "tab.png", 32, 20, Qt::red);
    const QString missing = QString::fromStdString(folders.dir.path()) + "/gone/data/tmp_images/";
    DPIinfo dpi(1.5, folders.images, missing);
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folders.dir.path()) + "/gone"));
    // The sheets still name the copies, which the widgets then simply do not show.
    EXPECT_TRUE(dpi.getOrigStyleSheet(DPIinfo::TAB_WIDGET, 0).contains(missing + "tmp_tab.png"));
}

TEST(ScaledCopies, MissingSourcesLeaveTheOthersWritten) {
    DeskFolders folders;
    writeSolidPng(folders.images + "tab.png", 32, 20, Qt::red);
    DPIinfo dpi(1.0, folders.images, folders.scaled);
    EXPECT_TRUE(QFileInfo::exists(folders.scaled + "tmp_tab.png"));
    EXPECT_FALSE(QFileInfo::exists(folders.scaled + "tmp_tab2.png"));
    EXPECT_EQ(modeOf(folders.scaled), 0700);
}

} // namespace
