// Image catalogue: the name and 96 DPI base size of every image file the windows use, by role.
// Program constants, shared by the display scaler, the art generator and the tests.
// Thread-safe: read-only.
#pragma once

#include <span>

struct ImageSpec {
    const char* file; // file name; null for an image id without an image
    int width;        // base size in pixels at 96 DPI
    int height;
};

// The images of the installation's images folder by image id (DPIinfo's ids 0 to 39).
std::span<const ImageSpec> imageIdSpecs();
// The images folder's sources of the per-user scaled copies, in the order they are written.
std::span<const ImageSpec> scaledCopySpecs();
// The images compiled into the resources under ":/images/", used by the style sheets.
std::span<const ImageSpec> styleImageSpecs();
// The tray icon's images of the images folder: eight states, each in colour and in black and
// white, every state told apart by its shape as well as its colour.
std::span<const ImageSpec> trayImageSpecs();
// The window icon of the images folder.
ImageSpec windowIconSpec();
// The upgrade installer's tray icon, compiled into the resources as ":/images/icon_upgrade.png".
ImageSpec upgradeIconSpec();
