// The image files by role, with their base sizes.
#include "desk/widgets/image_catalog.h"

namespace {

// Pairs each image file with its base size, in one constant table per role. The arrays are private
// to this namespace and the functions at the end hand them out as spans, so callers read the
// arrays themselves and nothing is copied or allocated; two single icons are returned by value
// instead. In this first table a row's position is its image id, so a row inserted or removed in
// the middle would shift every id after it. Id 20 holds its place with a null file and zero size,
// which a reader has to test for before using the name.
constexpr ImageSpec kImageIds[] = {
    {"icon_kx_click.png", 24, 24},         // 0 ICON_KX_CLICK
    {"icon_kx_disable.png", 24, 24},       // 1 ICON_KX_DISABLE
    {"icon_kx_hover.png", 24, 24},         // 2 ICON_KX_HOVER
    {"icon_kx_normal.png", 24, 24},        // 3 ICON_KX_NORMAL
    {"bt_icon_create.png", 22, 22},        // 4 BT_ICON_CREATE
    {"bt_icon_setting.png", 22, 22},       // 5 BT_ICON_SETTING
    {"bt_icon_log.png", 22, 22},           // 6 BT_ICON_LOG
    {"status_s_connection.png", 20, 20},   // 7 STATUS_S_CONNECTION
    {"status_s_disable.png", 20, 20},      // 8 STATUS_S_DISABLE
    {"status_s_done.png", 20, 20},         // 9 STATUS_S_DONE
    {"status_s_download.png", 20, 20},     // 10 STATUS_S_DOWNLOAD
    {"status_s_error.png", 20, 20},        // 11 STATUS_S_ERROR
    {"status_s_pause.png", 20, 20},        // 12 STATUS_S_PAUSE
    {"status_s_syncing.png", 20, 20},      // 13 STATUS_S_SYNCING
    {"status_l_connection.png", 128, 128}, // 14 STATUS_L_CONNECTION
    {"status_l_disable.png", 128, 128},    // 15 STATUS_L_DISABLE
    {"status_l_done.png", 128, 128},       // 16 STATUS_L_DONE
    {"status_l_error.png", 128, 128},      // 17 STATUS_L_ERROR
    {"status_l_pause.png", 128, 128},      // 18 STATUS_L_PAUSE
    {"status_l_syncing.png", 128, 128},    // 19 STATUS_L_SYNCING
    {nullptr, 0, 0},                       // 20 SHADOW_CATEGORY: no image
    {"bt_del.png", 20, 20},                // 21 BT_DEL
    {"bt_del_disable.png", 20, 20},        // 22 BT_DEL_DISABLE
    {"bt_folder.png", 20, 20},             // 23 BT_FOLDER
    {"bt_folder_disable.png", 20, 20},     // 24 BT_FOLDER_DISABLE
    {"bt_setting.png", 20, 20},            // 25 BT_SETTING
    {"bt_download.png", 20, 20},           // 26 BT_DOWNLOAD
    {"folder_read_only.png", 16, 16},      // 27 FOLDER_READ_ONLY
    {"loading.png", 18, 18},               // 28 LOADING
    {"bt_icon_create2.png", 18, 18},       // 29 BT_ICON_CREATE2
    {"bt_pause.png", 20, 20},              // 30 BT_PAUSE
    {"wizard_bkg_h.png", 620, 420},        // 31 WIZARD_BKG_H
    {"wizerd.png", 580, 280},              // 32 WIZERD
    {"wizerd_bg.png", 10, 420},            // 33 WIZERD_BG
    {"thumbnail_1.png", 210, 130},         // 34 THUMBNAIL_WIN1
    {"thumbnail_2.png", 210, 130},         // 35 THUMBNAIL_WIN2
    {"thumbnail_3.png", 210, 130},         // 36 THUMBNAIL_MAC1
    {"thumbnail_4.png", 210, 130},         // 37 THUMBNAIL_MAC2
    {"thumbnail_5.png", 210, 130},         // 38 THUMBNAIL_LINUX1
    {"thumbnail_6.png", 210, 130},         // 39 THUMBNAIL_LINUX2
};

// These rows carry no image id. The shadow image is listed here at 4 x 8, although
// SHADOW_CATEGORY, id 20 in the table above, has no file. The row order is the order of writing,
// so moving a row changes when its copy is written.
constexpr ImageSpec kScaledCopies[] = {
    {"tab.png", 16, 10},          {"tab2.png", 16, 10},          {"bt_gray_click.png", 8, 40},
    {"bt_gray_hover.png", 8, 40}, {"bt_gray_normal.png", 8, 40}, {"shadow_category.png", 4, 8},
};

// Check box and radio indicators are 22 x 22 in their sheets, the combo box trigger 26 x 28.
constexpr ImageSpec kStyleImages[] = {
    {"checkbox1_normal.png", 22, 22},      {"checkbox1_hover.png", 22, 22},
    {"checkbox1_disable.png", 22, 22},     {"checkbox2_normal.png", 22, 22},
    {"checkbox2_hover.png", 22, 22},       {"checkbox2_disable.png", 22, 22},
    {"radio_button1_normal.png", 22, 22},  {"radio_button1_hover.png", 22, 22},
    {"radio_button1_disable.png", 22, 22}, {"radio_button2_normal.png", 22, 22},
    {"radio_button2_hover.png", 22, 22},   {"radio_button2_disable.png", 22, 22},
    {"trigger_normal.png", 26, 28},        {"trigger_hover.png", 26, 28},
    {"trigger_click.png", 26, 28},
};

// In the order of the tray's icon types, colour then black and white.
constexpr ImageSpec kTrayImages[] = {
    {"pause.png", 32, 32},
    {"pause_bw.png", 32, 32},
    {"tray_ico_connection_error2.png", 32, 32},
    {"tray_ico_connection_error2_bw.png", 32, 32},
    {"syncing.png", 32, 32},
    {"syncing_bw.png", 32, 32},
    {"uptodate.png", 32, 32},
    {"uptodate_bw.png", 32, 32},
    {"abnormal.png", 32, 32},
    {"abnormal_bw.png", 32, 32},
    {"new_share.png", 32, 32},
    {"new_share_bw.png", 32, 32},
    {"tray_ico_normal_2.png", 32, 32},
    {"tray_ico_normal_2_bw.png", 32, 32},
    {"tray_ico_disable.png", 32, 32},
    {"icon_sys_disable.png", 32, 32},
};

} // namespace

// Counting states from 0, an image's index is twice its state, plus one for black and white:
// syncing is state 2, so its images are at 4 and 5. The last pair, 14 and 15, does not follow the
// "_bw" naming, so a partner has to be found by index and not by building a file name.
std::span<const ImageSpec> trayImageSpecs() {
    return kTrayImages;
}

// The span takes its length from the array, so it grows with the table. Indexing a span is not
// guaranteed to check the range, so an id has to be tested against size() first.
std::span<const ImageSpec> imageIdSpecs() {
    return kImageIds;
}
std::span<const ImageSpec> scaledCopySpecs() {
    return kScaledCopies;
}
std::span<const ImageSpec> styleImageSpecs() {
    return kStyleImages;
}
// The returned copy stays usable for the whole run, since its file points to a string literal.
ImageSpec windowIconSpec() {
    return {"ico_72_orvanta.png", 72, 72};
}
ImageSpec upgradeIconSpec() {
    return {"icon_upgrade.png", 32, 32};
}
