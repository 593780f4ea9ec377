// Pictures of the selective-sync dialog (a small tree, one folder cleared, one stored) and of its
// black-list dialog at display factors 1.0 and 1.5, for scripts/screenshots. No pixels are
// compared; each picture must be written and show more than one colour.
#include "selective_fixture.h"

#include "desk/prefs/black_list_dialog.h"
#include "support/font_scaling.h"

#include <QDir>
#include <QImage>
#include <QSet>

namespace {

void save(const QImage& image, const QString& name) {
    const QString dir = QStringLiteral(ORVANTA_PREFS_SCREENSHOTS);
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(image.save(dir + "/" + name)) << name.toStdString();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 3; y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 1) << name.toStdString();
}

using Screenshots = SelectiveFixture;

TEST_F(Screenshots, SelectiveSyncAndBlackListDialogs) {
    storeRules("[Version]\nmajor = 1\nminor = 1\n[Common]\nblack_path_prefix_selective_sync = "
               "\"/Photos/2019\"\n[File]\nblack_ext_selective_sync = \"mov\"\n"
               "black_name_selective_sync = \"thumbs.db\"\n");
    localFolder("Local only");
    // Every text of both dialogs scales with the factor, the tree's rows and table's cells too.
    TextSizes tree_at_one;
    TextSizes black_at_one;
    for (const double factor : {1.0, 1.5, 2.0}) {
        DPIinfo dpi(factor, QStringLiteral(ORVANTA_STAGE_DIR "/images/"),
                    QString::fromStdString(m_dir.file("scaled" + std::to_string(factor)) + "/"));
        SelectiveSyncDialog dialog(&m_table, 0, false, dpi);
        ASSERT_EQ(dialog.Initialize(), 0);
        answer(dialog, "/", {"Documents", "Music", "Photos"});
        answer(dialog, "/Photos", {"2019", "2020"});
        item(dialog, "/Music")->setCheckState(0, Qt::Unchecked);
        dialog.show();
        const QString suffix = QString::number(factor, 'f', 1);
        save(dialog.grab().toImage(), "selective_sync_" + suffix + ".png");
        const TextSizes tree_sizes = textSizes(dialog);
        if (factor == 1.0) {
            tree_at_one = tree_sizes;
        } else {
            expectTextsScaled(tree_at_one, tree_sizes, factor, "selective sync");
        }
        dialog.hide();

        BlackListDialog* black = dialog.blackListDialog();
        black->reload();
        black->show();
        save(black->grab().toImage(), "black_list_" + suffix + ".png");
        const TextSizes black_sizes = textSizes(*black);
        if (factor == 1.0) {
            black_at_one = black_sizes;
        } else {
            expectTextsScaled(black_at_one, black_sizes, factor, "black list");
        }
        black->hide();
    }
}

} // namespace
