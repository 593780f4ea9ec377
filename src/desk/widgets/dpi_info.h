// DPIinfo: the display factor of the process and what it scales: the images of the installation's
// images folder by id, the standard style sheets by id, and the pre-scaled copies of the images
// that style sheets name by file. The process-wide one comes from getInstance(); tests build
// their own with a factor and folders of their choosing.
// GUI thread only once built (pixmaps and sheets belong to widgets); the process-wide instance is
// built once, on first use, after the application object exists.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

class QWidget;

class DPIinfo {
public:
    // Style ids of getOrigStyleSheet.
    enum {
        CHECK_BOX = 0,
        SHARE_CHECK_BOX = 1,
        RADIO_BUTTON = 2,
        TAB_WIDGET = 3,
        COMBO_BOX = 4,
        CONTROL_BTN = 5,
        APPLY_BUTTON = 6,
        CANCEL_BUTTON = 7,
        PROXY_BUTTON = 8,
        DEFAULT_BUTTON = 9,
        WIZARD_WELCOME_BUTTON = 10,
        WIZARD_APPLY_BUTTON = 11,
        WIZARD_CANCEL_BUTTON = 12,
        KX_LIST_WIDGET = 13,
    };
    // Image ids of getScaledPixmap; files and base sizes in image_catalog.h.
    enum {
        ICON_KX_CLICK = 0,
        ICON_KX_DISABLE = 1,
        ICON_KX_HOVER = 2,
        ICON_KX_NORMAL = 3,
        BT_ICON_CREATE = 4,
        BT_ICON_SETTING = 5,
        BT_ICON_LOG = 6,
        STATUS_S_CONNECTION = 7,
        STATUS_S_DISABLE = 8,
        STATUS_S_DONE = 9,
        STATUS_S_DOWNLOAD = 10,
        STATUS_S_ERROR = 11,
        STATUS_S_PAUSE = 12,
        STATUS_S_SYNCING = 13,
        STATUS_L_CONNECTION = 14,
        STATUS_L_DISABLE = 15,
        STATUS_L_DONE = 16,
        STATUS_L_ERROR = 17,
        STATUS_L_PAUSE = 18,
        STATUS_L_SYNCING = 19,
        SHADOW_CATEGORY = 20,
        BT_DEL = 21,
        BT_DEL_DISABLE = 22,
        BT_FOLDER = 23,
        BT_FOLDER_DISABLE = 24,
        BT_SETTING = 25,
        BT_DOWNLOAD = 26,
        FOLDER_READ_ONLY = 27,
        LOADING = 28,
        BT_ICON_CREATE2 = 29,
        BT_PAUSE = 30,
        WIZARD_BKG_H = 31,
        WIZERD = 32,
        WIZERD_BG = 33,
        THUMBNAIL_WIN1 = 34,
        THUMBNAIL_WIN2 = 35,
        THUMBNAIL_MAC1 = 36,
        THUMBNAIL_MAC2 = 37,
        THUMBNAIL_LINUX1 = 38,
        THUMBNAIL_LINUX2 = 39,
    };

    // Smallest and largest factor ever used; a screen or override outside is brought inside.
    static constexpr double kMinFactor = 0.5;
    static constexpr double kMaxFactor = 4.0;

    // factor: the display factor (1.0 at 96 DPI); imagesFolder: the installation's images
    // folder; scaledFolder: the per-user folder of scaled copies, created here (one level only)
    // and filled with the copies of every start. Both folder paths end in "/".
    DPIinfo(double factor, const QString& imagesFolder, const QString& scaledFolder);
    DPIinfo(const DPIinfo&) = delete;
    DPIinfo& operator=(const DPIinfo&) = delete;

    // The process-wide instance: the factor of displayFactor(), the images folder beside the
    // program's folder ("<program folder>/../images/") and the data folder's "tmp_images/".
    static DPIinfo& getInstance();

    // The factor for this process: ORVANTA_DISPLAY_FACTOR when it holds a number, else the
    // primary screen's logical DPI / 96 (the toolkit applies the device-pixel ratio itself, so
    // the physical DPI would scale twice); 1.0 without a screen. Kept within the limits above.
    static double displayFactor();

    double getDPI() const { return m_dpi; }
    // The image of the id scaled to base size x factor (smooth, aspect ratio ignored); an empty
    // pixmap for an id without an image or a file that does not load.
    QPixmap getScaledPixmap(int id) const;
    // The size getScaledPixmap gives the id's image (whether or not its file loads); an empty
    // size for an id without an image. Views showing the images as icons take it as icon size.
    QSize getScaledSize(int id) const;
    // The unscaled sheet of the style id; margin is the right margin of APPLY_BUTTON and
    // CANCEL_BUTTON. "" for ids 11, 12 and any id outside 0 to 13.
    QString getOrigStyleSheet(int id, double margin) const;
    // The sheet with every pixel value outside url(...) multiplied by the factor.
    QString getScaledStyleSheet(const QString& sheet) const;
    // Grows the window's font (as it inherits it, the application's) by the factor, so that
    // every text of the window without a size of its own, such as a table's cells, scales with
    // the display like the texts whose sheet gives a size. Once per window, in its constructor.
    void scaleWindowFont(QWidget* window) const;

    const QString& imagesFolder() const { return m_imagesFolder; }
    const QString& scaledFolder() const { return m_scaledFolder; }

private:
    // Writes scaledFolder + "tmp_" + name: the images folder's file scaled to base x factor with
    // fast scaling, so the two colours of a hard edge stay two colours.
    void createTmpPngFile(const QString& name, int width, int height) const;

    double m_dpi;
    QString m_imagesFolder;
    QString m_scaledFolder;
};
