// The display factor, scaled pixmaps and the per-user scaled copies. The standard sheets are in
// dpi_style_sheets.cpp.
#include "desk/widgets/dpi_info.h"

#include "core/data_folder.h"
#include "core/logger.h"
#include "desk/widgets/image_catalog.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/style_sheet_scaler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr const char* kLogComponent = "ui_mgr_debug";

QByteArray forLog(const QString& text) {
    return text.toUtf8();
}

// A factor that is not a number or not above zero would scale every window to nothing: 1.0
// stands in. Any other factor is kept within the limits the windows were designed for.
double boundedFactor(double factor, const char* source) {
    // NaN must be caught before the clamp, whose comparisons would let it through. So 0 or NaN
    // gives 1, while 0.25 becomes 0.5 and 5 becomes 4.
    if (!std::isfinite(factor) || factor <= 0.0) {
        ORV_LOG(Logger::L_WARNING, kLogComponent,
                "[WARNING] dpi-info(%d): display factor %g from %s is unusable, using 1\n", factor,
                source);
        return 1.0;
    }
    const double bounded = std::clamp(factor, DPIinfo::kMinFactor, DPIinfo::kMaxFactor);
    if (bounded != factor) {
        ORV_LOG(Logger::L_WARNING, kLogComponent,
                "[WARNING] dpi-info(%d): display factor %g from %s is out of range, using %g\n",
                factor, source, bounded);
    }
    return bounded;
}

// An empty folder stays empty so that the constructor can still recognise it; adding the slash
// would turn it into the root folder.
QString withSlash(const QString& folder) {
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder
                                                                 : folder + QLatin1Char('/');
}

} // namespace

// Each early return leaves a usable object: the factor and both paths are already set, and
// getScaledPixmap reads the images folder, not the scaled copies.
DPIinfo::DPIinfo(double factor, const QString& imagesFolder, const QString& scaledFolder)
    : m_dpi(boundedFactor(factor, "the caller")), m_imagesFolder(withSlash(imagesFolder)),
      m_scaledFolder(withSlash(scaledFolder)) {
    if (m_scaledFolder.isEmpty()) {
        ORV_LOG(Logger::L_WARNING, kLogComponent,
                "[WARNING] dpi-info(%d): no folder for scaled images; styles show no images\n");
        return;
    }
    // One level only: a missing data folder above is not made here, and then no copies are
    // written.
    const QFileInfo folder(m_scaledFolder);
    if (!folder.isDir() &&
        !QDir().mkdir(m_scaledFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        ORV_LOG(Logger::L_WARNING, kLogComponent,
                "[WARNING] dpi-info(%d): cannot create %s; styles show no images\n",
                forLog(m_scaledFolder).constData());
        return;
    }
    // Rewritten at each construction, since copies left by an earlier run may have been made for
    // another factor.
    for (const ImageSpec& copy : scaledCopySpecs()) {
        createTmpPngFile(QString::fromLatin1(copy.file), copy.width, copy.height);
    }
}

// The first call fixes the factor and folders for the rest of the run; a later change of screen or
// variable has no effect here. applicationDirPath() needs the application object to exist by then.
DPIinfo& DPIinfo::getInstance() {
    static DPIinfo instance(
        displayFactor(), QCoreApplication::applicationDirPath() + QLatin1String("/../images/"), [] {
            // Without a data folder the path must stay empty: appending to it would give
            // /tmp_images/ at the root of the file system.
            const ustring data = dataFolderPath();
            return data.empty() ? QString()
                                : QString::fromUtf8(data.c_str()) + QLatin1String("/tmp_images/");
        }());
    return instance;
}

double DPIinfo::displayFactor() {
    if (const char* text = std::getenv("ORVANTA_DISPLAY_FACTOR"); text != nullptr && *text) {
        bool ok = false;
        const double factor = QString::fromLocal8Bit(text).trimmed().toDouble(&ok);
        if (ok) {
            return boundedFactor(factor, "ORVANTA_DISPLAY_FACTOR");
        }
        ORV_LOG(Logger::L_WARNING, kLogComponent,
                "[WARNING] dpi-info(%d): ORVANTA_DISPLAY_FACTOR is not a number; using the "
                "screen\n");
    }
    // A process with only a QCoreApplication, or none at all, has no screen to ask; the cast
    // yields nullptr for both.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    if (screen == nullptr) {
        return 1.0;
    }
    // 96 DPI is factor 1, so 144 DPI gives 1.5.
    return boundedFactor(screen->logicalDotsPerInchX() / 96.0, "the screen");
}

QPixmap DPIinfo::getScaledPixmap(int id) const {
    const std::span<const ImageSpec> images = imageIdSpecs();
    if (id < 0 || id >= static_cast<int>(images.size()) ||
        images[static_cast<size_t>(id)].file == nullptr) {
        return QPixmap();
    }
    const ImageSpec& image = images[static_cast<size_t>(id)];
    const QString path = m_imagesFolder + QLatin1String(image.file);
    const QPixmap source(path);
    if (source.isNull()) {
        ORV_LOG(Logger::L_WARNING, kLogComponent, "[WARNING] dpi-info(%d): cannot load %s\n",
                forLog(path).constData());
        return QPixmap();
    }
    return source.scaled(getScaledSize(id), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QSize DPIinfo::getScaledSize(int id) const {
    const std::span<const ImageSpec> images = imageIdSpecs();
    if (id < 0 || id >= static_cast<int>(images.size()) ||
        images[static_cast<size_t>(id)].file == nullptr) {
        return QSize();
    }
    const ImageSpec& image = images[static_cast<size_t>(id)];
    // Each side is cut to whole pixels on its own: a 16 x 16 base at factor 1.5 gives 24 x 24.
    return QSize(static_cast<int>(scaledLength(image.width, m_dpi)),
                 static_cast<int>(scaledLength(image.height, m_dpi)));
}

QString DPIinfo::getScaledStyleSheet(const QString& sheet) const {
    return scaleStyleSheet(sheet, m_dpi);
}

// A QFont holds its size in pixels or in points and reports -1 for the other, so one branch
// applies. Pixels are whole, so 13 px at 1.5 is 19.5 and rounds to 20; points keep the fraction, 9
// pt giving 13.5. The result starts from the present font, so a second call would grow it again.
void DPIinfo::scaleWindowFont(QWidget* window) const {
    QFont font = window->font();
    if (font.pixelSize() > 0) {
        font.setPixelSize(static_cast<int>(std::lround(font.pixelSize() * m_dpi)));
    } else if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * m_dpi);
    }
    window->setFont(font);
}

void DPIinfo::createTmpPngFile(const QString& name, int width, int height) const {
    const QString sourcePath = m_imagesFolder + name;
    const QImage source(sourcePath);
    if (source.isNull()) {
        ORV_LOG(Logger::L_WARNING, kLogComponent, "[WARNING] dpi-info(%d): cannot load %s\n",
                forLog(sourcePath).constData());
        return;
    }
    const QImage scaled = source.scaled(static_cast<int>(scaledLength(width, m_dpi)),
                                        static_cast<int>(scaledLength(height, m_dpi)),
                                        Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Written beside its target and renamed into place, so a style never reads half a file.
    const QString targetPath = m_scaledFolder + QLatin1String("tmp_") + name;
    QSaveFile target(targetPath);
    // The order matters: permissions are narrowed before any pixel is written, and commit()
    // replaces the old copy only after a full save. A failure on the way leaves the target as it
    // was, and the temporary file is discarded. The format is named because a device has no file
    // suffix to tell it.
    if (!target.open(QIODevice::WriteOnly) ||
        !target.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        !scaled.save(&target, "PNG") || !target.commit()) {
        ORV_LOG(Logger::L_WARNING, kLogComponent, "[WARNING] dpi-info(%d): cannot write %s: %s\n",
                forLog(targetPath).constData(), forLog(target.errorString()).constData());
    }
}
