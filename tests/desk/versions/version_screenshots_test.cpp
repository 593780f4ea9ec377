// Pictures of the version browser (three versions) and the download list (one entry in each
// state) at display factors 1.0 and 1.5, for scripts/screenshots. No pixels are compared; each
// picture must be written and show more than one colour.
#include "desk/versions/version_browse.h"
#include "desk/versions/version_download_dialog.h"

#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"
#include "support/font_scaling.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QImage>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// The function returns void because the ASSERT macros need that. A failed one leaves only this
// helper, so the test goes on to the next picture.
void save(const QImage& image, const QString& name) {
    const QString dir = QStringLiteral(ORVANTA_VERSIONS_SCREENSHOTS);
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(image.save(dir + "/" + name)) << name.toStdString();
    QSet<QRgb> colours;
    // Every second pixel of every second row is sampled. The colour count is tested only between
    // rows, so a row is finished once begun; three colours end the scan early, and two are enough
    // to pass the check below.
    for (int y = 0; y < image.height() && colours.size() < 3; y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 1) << name.toStdString();
}

TEST(Screenshots, VersionBrowserAndDownloadList) {
    StrTable::InitStrTable();
    TempDir dir;
    QList<VersionData> versions;
    const char* computers[] = {"office-pc", "laptop", "office-pc"};
    for (int i = 0; i < 3; ++i) {
        VersionData v;
        v.version_idx = i + 1;
        // The three versions lie one day (86400 seconds) apart, so their time cells differ.
        v.mtime = 1765000000u + static_cast<uint32_t>(i) * 86400u;
        v.computer_name = computers[i];
        v.path = "/Reports/summary.odt";
        v.size = 1572864;
        versions << v;
    }
    QList<DownloadTaskData> history;
    const std::pair<DownloadTaskData::Status, DownloadTaskData::Error> states[] = {
        {DownloadTaskData::DTD_DOING, DownloadTaskData::DTD_NO_ERROR},
        {DownloadTaskData::DTD_IDLE, DownloadTaskData::DTD_NO_ERROR},
        {DownloadTaskData::DTD_IDLE, DownloadTaskData::DTD_FAILED},
        {DownloadTaskData::DTD_IDLE, DownloadTaskData::DTD_ABORTED},
    };
    int id = 0;
    for (const auto& [status, error] : states) {
        DownloadTaskData e;
        // There are four states but three versions, so the fourth entry (id 3) takes versions[0]
        // again.
        e.version_data = versions[id % 3];
        e.location = QString("/home/user/Documents/summary-%1.odt").arg(id);
        e.status = status;
        e.error = error;
        // 524288 of 1572864 bytes is one third, so the running entry has a percentage of 33 to
        // show.
        e.progess = 524288;
        e.total = 1572864;
        // The increment belongs to the last use of id in the body: the version and the location
        // above must see the same value as the task id.
        e.task_id = static_cast<uint64_t>(id++);
        history << e;
    }
    // Every text of both windows scales with the factor, the tables' cells too.
    TextSizes browse_at_one;
    TextSizes list_at_one;
    // The factor 1.0 has to come first, since that pass fills the baselines which the later passes
    // are compared with.
    for (const double factor : {1.0, 1.5, 2.0}) {
        // Each factor gets an image folder of its own, for example "scaled1.500000/", so images
        // scaled for one factor are not mixed with those for another.
        DPIinfo dpi(factor, QStringLiteral(ORVANTA_STAGE_DIR "/images/"),
                    QString::fromStdString(dir.file("scaled" + std::to_string(factor))) + "/");
        // One fixed decimal gives "1.0" rather than "1", hence names such as
        // version_browser_1.0.png.
        const QString suffix = QString::number(factor, 'f', 1);
        VersionBrowse browse(nullptr, dpi);
        browse.setVersionList(versions);
        browse.setWindowTitle("summary.odt");
        browse.show();
        save(browse.grab().toImage(), "version_browser_" + suffix + ".png");
        VersionDownloadDialog list(nullptr, dpi);
        // The true opens the window and makes it take the list; with false a hidden window would
        // stay empty and the picture would show no rows.
        list.slotRefreshTable(history, true);
        save(list.grab().toImage(), "download_list_" + suffix + ".png");
        const TextSizes browse_sizes = textSizes(browse);
        const TextSizes list_sizes = textSizes(list);
        if (factor == 1.0) {
            browse_at_one = browse_sizes;
            list_at_one = list_sizes;
        } else {
            expectTextsScaled(browse_at_one, browse_sizes, factor, "version browser");
            expectTextsScaled(list_at_one, list_sizes, factor, "download list");
        }
    }
}

} // namespace
