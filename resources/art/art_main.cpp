// orvanta_art: draws every image file of the image catalogue at twice its base size.
//   orvanta_art IMAGES_FOLDER STYLE_FOLDER
// The images folder gets the images by id, the sources of the scaled copies, the tray icon's
// images and the window icon;
// the style folder gets the images that the style sheets take from the resources. An image name
// without a drawing fails the run, so the catalogue and the art never drift apart.
#include "desk/widgets/image_catalog.h"
#include "glyphs.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

using namespace art;

namespace {

// A spec of 22 by 22 gives a file of 44 by 44 pixels. The drawings themselves work in base units,
// as drawFile scales the painter by this factor.
constexpr int kOversample = 2; // files hold twice the base size, so scaling up stays sharp

using Drawing = std::function<void(QPainter&, const QRectF&)>;

// A status badge: a disc of the status colour with a white glyph.
Drawing badge(const QColor& colour, std::function<void(QPainter&, const QRectF&)> glyph) {
    // Captured by value, because the returned drawing is stored in the map and runs after this
    // call has ended.
    return [colour, glyph](QPainter& p, const QRectF& box) {
        disc(p, box.adjusted(0.5, 0.5, -0.5, -0.5), colour);
        // A margin of 18% on each side leaves the glyph 64% of the box: on a box 50 wide, 9 on
        // each side and 32 for the glyph. The glyph comes second so that it lies on the disc.
        glyph(p, box.adjusted(box.width() * 0.18, box.height() * 0.18, -box.width() * 0.18,
                              -box.height() * 0.18));
    };
}

void verticalGradient(QPainter& p, const QRectF& box, const QColor& top, const QColor& bottom) {
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(box, g);
}

// Draws the four looks of a check box or radio button, by checked and round. The insets are fixed
// units, not shares of the box: a box of 22 gives a frame of 17, and inside it a radio dot of 8.
Drawing box22(const QColor& fill, const QColor& border, bool checked, bool round) {
    return [=](QPainter& p, const QRectF& box) {
        const QRectF frame = box.adjusted(2.5, 2.5, -2.5, -2.5);
        p.setPen(QPen(border, 1.2));
        // A checked square is filled with the border colour, so that the white tick stands out,
        // and its fill argument goes unused. The other three cases keep fill inside the frame; a
        // checked radio button shows its state by the dot alone.
        p.setBrush(checked && !round ? border : fill);
        if (round) {
            p.drawEllipse(frame);
            if (checked) {
                disc(p, frame.adjusted(4.5, 4.5, -4.5, -4.5), border);
            }
        } else {
            p.drawRoundedRect(frame, 2.5, 2.5);
            if (checked) {
                check(p, frame.adjusted(2, 2, -2, -2), Qt::white, 2.0);
            }
        }
    };
}

Drawing trigger(const QColor& background) {
    return [background](QPainter& p, const QRectF& box) {
        p.fillRect(box, background);
        // A separator one unit wide along the left edge. It is painted after the background, which
        // would otherwise cover it.
        p.fillRect(QRectF(box.left(), box.top(), 1, box.height()), kLine);
        p.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = box.center();
        // y grows downwards, so the middle point at +2 is the tip and the chevron points down, 8
        // units wide and 4 high.
        const QPointF chevron[] = {c + QPointF(-4, -2), c + QPointF(0, 2), c + QPointF(4, -2)};
        p.drawPolyline(chevron, 3);
    };
}

// Draws a small window with a title bar in the accent colour and puts the content in a square
// below it. The outer margins and the window's own spacing take 46 units of height, so the box
// must be taller than that for the square to have a positive side.
Drawing thumbnail(std::function<void(QPainter&, const QRectF&)> content, const QColor& accent) {
    return [content, accent](QPainter& p, const QRectF& box) {
        const QRectF window = box.adjusted(6, 6, -6, -6);
        p.setPen(QPen(kLine, 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(window, 4, 4);
        // Inset by one unit so that the bar does not paint over the window's outline.
        p.fillRect(QRectF(window.left() + 1, window.top() + 1, window.width() - 2, 16), accent);
        // The content starts 24 below the window's top and ends 10 above its bottom, together the
        // 34 taken off here. A box 120 high gives a window of 108 and a square of 74. The width is
        // not looked at, so a narrow window would let the square stick out at the sides.
        const double side = window.height() - 34;
        content(p, QRectF(window.center().x() - side / 2, window.top() + 24, side, side));
    };
}

// The tray's states. Each has its own outline and glyph, so shape alone tells them apart (no
// reader needs to see colour); the black-and-white set keeps the shapes in one dark ink.
enum class Outline { Disc, RoundedSquare, Triangle, Folder, Logo };
using Glyph = std::function<void(QPainter&, const QRectF&)>;

// Besides being the ink of the black-and-white set, this value is what trayIcon compares fill with
// to leave out the logo's colour blend.
const QColor kMono(0x30, 0x30, 0x30);
const QColor kOffline(0xE0, 0x7B, 0x00);
const QColor kShared(0x7B, 0x4F, 0xD6);

// Draws the outline first and then the glyph in a box that suits that outline. Everything is
// captured by value, since the drawing runs long after the caller's table of states is gone.
Drawing trayIcon(Outline outline, const QColor& fill, const Glyph& glyph) {
    return [=](QPainter& p, const QRectF& b) {
        const QRectF box = b.adjusted(1, 1, -1, -1);
        // The default glyph box is the middle 60% of the outline. It is not const because the
        // triangle and the folder replace it with one that fits their shape.
        QRectF inner = box.adjusted(box.width() * 0.2, box.height() * 0.2, -box.width() * 0.2,
                                    -box.height() * 0.2);
        // Shapes are filled without an outline of their own; only the triangle sets a pen again.
        p.setPen(Qt::NoPen);
        switch (outline) {
        case Outline::Disc:
            disc(p, box, fill);
            break;
        case Outline::RoundedSquare:
            p.setBrush(fill);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), box.width() * 0.18, box.height() * 0.18);
            break;
        case Outline::Triangle: {
            const QPointF corners[] = {QPointF(box.center().x(), box.top() + 1),
                                       QPointF(box.right(), box.bottom() - 2),
                                       QPointF(box.left(), box.bottom() - 2)};
            // A pen in the fill colour with round joins rounds the corners. It also widens the
            // shape by half its width, which is why the corners are set in from the top and bottom
            // edges.
            p.setPen(QPen(fill, box.width() * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(fill);
            p.drawPolygon(corners, 3);
            // The triangle is narrow at the top, so the glyph sits lower, from 30% to 85% of the
            // height, and takes half the width.
            inner = QRectF(box.center().x() - box.width() * 0.25, box.top() + box.height() * 0.3,
                           box.width() * 0.5, box.height() * 0.55);
            break;
        }
        case Outline::Folder:
            folder(p, box, fill);
            // Moved down to 32% to 82% of the height, so that the glyph's centre lies below the
            // middle of the outline's box.
            inner = QRectF(box.center().x() - box.width() * 0.25, box.top() + box.height() * 0.32,
                           box.width() * 0.5, box.height() * 0.5);
            break;
        case Outline::Logo: {
            QLinearGradient g(box.topLeft(), box.bottomRight());
            g.setColorAt(0, fill);
            // In the black-and-white set both stops get the same colour, which makes the gradient
            // a flat fill. In colour it runs from fill at the top left to kPaused at the bottom
            // right.
            g.setColorAt(1, fill == kMono ? fill : kPaused);
            p.setBrush(g);
            p.drawRoundedRect(box, box.width() * 0.22, box.height() * 0.22);
            break;
        }
        }
        glyph(p, inner);
    };
}

// The eight states in colour and in black and white, by the tray's file names.
void addTrayDrawings(std::map<std::string, Drawing>& d) {
    // One row for each state. The colour applies to the first file only; the outline and the glyph
    // serve both.
    struct State {
        const char* colour_file;
        const char* bw_file;
        Outline outline;
        QColor colour;
        Glyph glyph;
    };
    // The glyphs below capture this by value, so each keeps its own copy after the function
    // returns.
    const QColor white = Qt::white;
    const State states[] = {
        {"pause.png", "pause_bw.png", Outline::RoundedSquare, kPaused,
         [white](QPainter& p, const QRectF& b) { pauseBars(p, b, white); }},
        {"tray_ico_connection_error2.png", "tray_ico_connection_error2_bw.png", Outline::Disc,
         kOffline, [white](QPainter& p, const QRectF& b) { cross(p, b, white, b.width() * 0.2); }},
        {"syncing.png", "syncing_bw.png", Outline::Disc, kSyncing,
         [white](QPainter& p, const QRectF& b) {
             // The arrows get a larger box than the other glyphs: 20% is added on each side of the
             // inner box. For an outline 20 wide, the inner box is 12 and the arrows get 16.8.
             syncArrows(
                 p,
                 b.adjusted(-b.width() * 0.2, -b.height() * 0.2, b.width() * 0.2, b.height() * 0.2),
                 white, b.width() * 0.16);
         }},
        {"uptodate.png", "uptodate_bw.png", Outline::Disc, kDone,
         [white](QPainter& p, const QRectF& b) { check(p, b, white, b.width() * 0.2); }},
        {"abnormal.png", "abnormal_bw.png", Outline::Triangle, kError,
         [white](QPainter& p, const QRectF& b) { exclamation(p, b, white); }},
        {"new_share.png", "new_share_bw.png", Outline::Folder, kShared,
         [white](QPainter& p, const QRectF& b) { plus(p, b, white, b.width() * 0.2); }},
        {"tray_ico_normal_2.png", "tray_ico_normal_2_bw.png", Outline::Logo, kSyncing,
         [white](QPainter& p, const QRectF& b) { folder(p, b, white); }},
        {"tray_ico_disable.png", "icon_sys_disable.png", Outline::Disc, kDisabled,
         [white](QPainter& p, const QRectF& b) {
             // A round cap adds half the pen's width, 11%, to each end. The line starts 10% in
             // from the edge, so the bar spans about the whole width of the glyph box.
             p.setPen(QPen(white, b.width() * 0.22, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(b.left() + b.width() * 0.1, b.center().y()),
                        QPointF(b.right() - b.width() * 0.1, b.center().y()));
         }},
    };
    for (const State& state : states) {
        // Both files are made from the same outline and glyph, so a change to a row's shape
        // reaches the two sets together.
        d[state.colour_file] = trayIcon(state.outline, state.colour, state.glyph);
        d[state.bw_file] = trayIcon(state.outline, kMono, state.glyph);
    }
}

// Builds the table from file name to drawing; sizes are not kept here but come from the catalogue
// in drawFile. Drawings that use shares of the box fit whatever size they get, while those with
// fixed units depend on the base size, so check them when a size in the catalogue changes.
// Assigning a name twice silently keeps the later drawing.
std::map<std::string, Drawing> drawings() {
    std::map<std::string, Drawing> d;

    // Server icons of the control centre's list.
    d["icon_kx_normal.png"] = [](QPainter& p, const QRectF& b) { server(p, b, kSyncing); };
    // The states of a button repeat one shape and differ only in colour; lighter(125) is the same
    // blue made 25% brighter.
    d["icon_kx_hover.png"] = [](QPainter& p, const QRectF& b) {
        server(p, b, kSyncing.lighter(125));
    };
    d["icon_kx_click.png"] = [](QPainter& p, const QRectF& b) { server(p, b, kPaused); };
    d["icon_kx_disable.png"] = [](QPainter& p, const QRectF& b) { server(p, b, kDisabled); };
    // Control buttons.
    d["bt_icon_create.png"] = badge(
        kSyncing, [](QPainter& p, const QRectF& b) { plus(p, b, Qt::white, b.width() * 0.16); });
    d["bt_icon_setting.png"] = [](QPainter& p, const QRectF& b) { gear(p, b, kInk); };
    d["bt_icon_log.png"] = [](QPainter& p, const QRectF& b) { page(p, b, kInk); };
    // Status badges, small and large.
    const std::pair<const char*, Drawing> statuses[] = {
        {"connection",
         badge(kSyncing, [](QPainter& p,
                            const QRectF& b) { chainLinks(p, b, Qt::white, b.width() * 0.12); })},
        {"disable", badge(kDisabled,
                          [](QPainter& p, const QRectF& b) {
                              // The caps add 8% beyond each end of a line that runs from 20% to
                              // 80%, so the bar covers 12% to 88% of the glyph box.
                              p.setPen(
                                  QPen(Qt::white, b.width() * 0.16, Qt::SolidLine, Qt::RoundCap));
                              p.drawLine(QPointF(b.left() + b.width() * 0.2, b.center().y()),
                                         QPointF(b.right() - b.width() * 0.2, b.center().y()));
                          })},
        {"done", badge(kDone, [](QPainter& p,
                                 const QRectF& b) { check(p, b, Qt::white, b.width() * 0.14); })},
        {"download", badge(kSyncing,
                           [](QPainter& p, const QRectF& b) {
                               downloadArrow(p, b, Qt::white, b.width() * 0.12);
                           })},
        {"error",
         badge(kError, [](QPainter& p, const QRectF& b) { exclamation(p, b, Qt::white); })},
        {"pause", badge(kPaused, [](QPainter& p, const QRectF& b) { pauseBars(p, b, Qt::white); })},
        {"syncing",
         badge(kSyncing, [](QPainter& p,
                            const QRectF& b) { syncArrows(p, b, Qt::white, b.width() * 0.11); })},
    };
    // One drawing serves both sizes, because badge and the glyphs here take their proportions from
    // the box. The prefix is made a std::string first, as two C strings cannot be joined with +.
    for (const auto& [name, drawing] : statuses) {
        d[std::string("status_s_") + name + ".png"] = drawing;
        d[std::string("status_l_") + name + ".png"] = drawing;
    }
    // List and table buttons.
    d["bt_del.png"] = [](QPainter& p, const QRectF& b) { bin(p, b, kInk); };
    d["bt_del_disable.png"] = [](QPainter& p, const QRectF& b) { bin(p, b, kDisabled); };
    d["bt_folder.png"] = [](QPainter& p, const QRectF& b) { folder(p, b, kSyncing); };
    d["bt_folder_disable.png"] = [](QPainter& p, const QRectF& b) { folder(p, b, kDisabled); };
    d["bt_setting.png"] = [](QPainter& p, const QRectF& b) { gear(p, b, kInk); };
    d["bt_download.png"] = [](QPainter& p, const QRectF& b) {
        downloadArrow(p, b, kSyncing, b.width() * 0.1);
    };
    d["folder_read_only.png"] = [](QPainter& p, const QRectF& b) {
        folder(p, b, kDisabled);
        // The padlock's box runs from the centre to the bottom right corner, a quarter of the
        // image. It is drawn after the folder so that it lies on top.
        padlock(p, QRectF(b.center(), b.bottomRight()), kInk);
    };
    d["loading.png"] = [](QPainter& p, const QRectF& b) {
        // A pale ring with a blue arc over it. The pen is centred on the path, so half its width,
        // 7% of the box, goes outwards; the inset of 2 holds that up to a box about 28 wide. The
        // painter's default of no brush keeps the middle transparent.
        p.setPen(QPen(kPale, b.width() * 0.14));
        p.drawEllipse(b.adjusted(2, 2, -2, -2));
        p.setPen(QPen(kSyncing, b.width() * 0.14, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock: the arc
        // starts at the top and covers 120 degrees towards the left.
        p.drawArc(b.adjusted(2, 2, -2, -2), 90 * 16, 120 * 16);
    };
    d["bt_icon_create2.png"] = [](QPainter& p, const QRectF& b) {
        plus(p, b, kSyncing, b.width() * 0.14);
    };
    d["bt_pause.png"] = [](QPainter& p, const QRectF& b) { pauseBars(p, b, kInk); };
    // Wizard.
    d["wizard_bkg_h.png"] = [](QPainter& p, const QRectF& b) {
        // Darker at the top than the syncing blue, so that the pages' white titles read at
        // 4.5:1 or better over every pixel.
        verticalGradient(p, b, QColor(0x00, 0x70, 0xC8), kPaused);
        // Two large, faint discs that run off the image on purpose of their coordinates: this one
        // reaches 100 past the right edge and 160 past the bottom, and the image's edge cuts it.
        // An alpha of 18 out of 255 is about 7% white.
        disc(p, QRectF(b.right() - 260, b.bottom() - 200, 360, 360), QColor(255, 255, 255, 18));
        disc(p, QRectF(b.left() - 120, b.top() - 140, 300, 300), QColor(255, 255, 255, 12));
    };
    // The welcome page shows it on its pale background: dark frames, blue details.
    d["wizerd.png"] = [](QPainter& p, const QRectF& b) {
        // Positions are fixed distances from the edges. The monitor's box ends 250 from the left
        // and the server's starts 230 from the right, so an image narrower than 480 would make
        // them overlap. The arrows come last and lie over both.
        monitor(p, QRectF(b.left() + 70, b.top() + 50, 180, 180), kInk, kSyncing.lighter(140));
        server(p, QRectF(b.right() - 230, b.top() + 40, 180, 200), kInk, kSyncing.lighter(140));
        syncArrows(p, QRectF(b.center().x() - 50, b.center().y() - 50, 100, 100), kSyncing, 10);
    };
    d["wizerd_bg.png"] = [](QPainter& p, const QRectF& b) {
        verticalGradient(p, b, Qt::white, kPale);
    };
    d["thumbnail_1.png"] =
        thumbnail([](QPainter& p, const QRectF& b) { folder(p, b, kSyncing); }, kSyncing);
    d["thumbnail_2.png"] =
        thumbnail([](QPainter& p, const QRectF& b) { syncArrows(p, b, kSyncing, b.width() * 0.1); },
                  kSyncing);
    d["thumbnail_3.png"] =
        thumbnail([](QPainter& p, const QRectF& b) { folder(p, b, kDone); }, kInk);
    d["thumbnail_4.png"] =
        thumbnail([](QPainter& p, const QRectF& b) { server(p, b, kPaused); }, kInk);
    d["thumbnail_5.png"] =
        thumbnail([](QPainter& p, const QRectF& b) { folder(p, b, kPaused); }, kPaused);
    d["thumbnail_6.png"] = thumbnail(
        [](QPainter& p, const QRectF& b) { monitor(p, b, kInk, kSyncing.lighter(150)); }, kPaused);
    // Sources of the per-user scaled copies.
    d["tab.png"] = [](QPainter& p, const QRectF& b) {
        // Only the bottom 3 units are painted; the rest stays transparent, because drawFile clears
        // the image first.
        p.fillRect(QRectF(b.left(), b.bottom() - 3, b.width(), 3), kSyncing);
    };
    d["tab2.png"] = [](QPainter& p, const QRectF& b) {
        p.fillRect(QRectF(b.left(), b.bottom() - 1, b.width(), 1), kLine);
    };
    d["bt_gray_normal.png"] = [](QPainter& p, const QRectF& b) {
        // The three states share one downward shading. Hover keeps the normal top and ends a
        // little darker, and click starts at the shade where normal ends, so the button looks
        // darker as a whole when pressed.
        verticalGradient(p, b, QColor(0xF5, 0xFA, 0xFF), QColor(0xEB, 0xF0, 0xF5));
    };
    d["bt_gray_hover.png"] = [](QPainter& p, const QRectF& b) {
        verticalGradient(p, b, QColor(0xF5, 0xFA, 0xFF), QColor(0xE7, 0xEC, 0xF1));
    };
    d["bt_gray_click.png"] = [](QPainter& p, const QRectF& b) {
        verticalGradient(p, b, QColor(0xEB, 0xF0, 0xF5), QColor(0xE1, 0xE6, 0xEB));
    };
    d["shadow_category.png"] = [](QPainter& p, const QRectF& b) {
        // Runs from left to right: fully clear at the left edge and black at about 16% opacity at
        // the right.
        QLinearGradient g(b.topLeft(), b.topRight());
        g.setColorAt(0, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor(0, 0, 0, 40));
        p.fillRect(b, g);
    };
    // Style images of the resources.
    d["checkbox1_normal.png"] = box22(Qt::white, kLine, false, false);
    d["checkbox1_hover.png"] = box22(Qt::white, kSyncing, false, false);
    d["checkbox1_disable.png"] = box22(kPale, kLine, false, false);
    // The names with 2 hold the checked look and those with 1 the unchecked one. For these checked
    // squares the second colour fills the whole box, and the white passed first has no effect.
    d["checkbox2_normal.png"] = box22(Qt::white, kSyncing, true, false);
    d["checkbox2_hover.png"] = box22(Qt::white, kSyncing.lighter(120), true, false);
    d["checkbox2_disable.png"] = box22(Qt::white, kDisabled, true, false);
    d["radio_button1_normal.png"] = box22(Qt::white, kLine, false, true);
    d["radio_button1_hover.png"] = box22(Qt::white, kSyncing, false, true);
    d["radio_button1_disable.png"] = box22(kPale, kLine, false, true);
    // With a round frame the first colour does count when checked: it fills the ring around the
    // dot.
    d["radio_button2_normal.png"] = box22(Qt::white, kSyncing, true, true);
    d["radio_button2_hover.png"] = box22(Qt::white, kSyncing.lighter(120), true, true);
    d["radio_button2_disable.png"] = box22(kPale, kDisabled, true, true);
    d["trigger_normal.png"] = trigger(Qt::white);
    d["trigger_hover.png"] = trigger(kPale);
    // The pressed background has the separator's own colour, so the line at the left merges into
    // it.
    d["trigger_click.png"] = trigger(kLine);
    // The window icon.
    d["ico_72_orvanta.png"] = [](QPainter& p, const QRectF& b) {
        QLinearGradient g(b.topLeft(), b.bottomRight());
        g.setColorAt(0, kSyncing);
        g.setColorAt(1, kPaused);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(b.adjusted(3, 3, -3, -3), 14, 14);
        // The insets are fixed, so the box must be larger than 48 for the folder to have any room;
        // on a box of 72 it gets 24 by 24. The arrows follow with an inset of 2 and lie over it.
        folder(p, b.adjusted(24, 24, -24, -24), Qt::white);
        syncArrows(p, b.adjusted(2, 2, -2, -2), Qt::white, 5);
    };
    addTrayDrawings(d);
    // The upgrade installer's tray icon: an arrow down into the client's colour.
    d["icon_upgrade.png"] = [](QPainter& p, const QRectF& b) {
        disc(p, b.adjusted(1, 1, -1, -1), kSyncing);
        // The arrow's box starts one unit higher than its other margins would give: on a box of 24
        // it is 10 wide and 11 high.
        downloadArrow(p, b.adjusted(7, 6, -7, -7), Qt::white, 3);
    };
    return d;
}

// Draws one catalogue entry and writes it as a PNG into folder. A missing drawing or a failed
// write is reported on stderr and returned as false, which leaves it to the caller to go on with
// the other images. spec.file must not be null, as it is turned into a std::string for the lookup.
bool drawFile(const std::map<std::string, Drawing>& all, const ImageSpec& spec,
              const QString& folder) {
    const auto found = all.find(spec.file);
    if (found == all.end()) {
        std::fprintf(stderr, "orvanta_art: no drawing for %s\n", spec.file);
        return false;
    }
    QImage image(spec.width * kOversample, spec.height * kOversample,
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before painting; many drawings
    // cover only part of it.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is saved. Each image also gets a new
        // painter, so a pen or brush that one drawing leaves set cannot reach the next.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // From here on drawings use base units, and pen widths grow with the scale too: a pen of
        // 1.2 is 2.4 pixels wide in the file.
        p.scale(kOversample, kOversample);
        found->second(p, QRectF(0, 0, spec.width, spec.height));
    }
    const QString path = folder + QLatin1Char('/') + QLatin1String(spec.file);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "orvanta_art: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

// Returns 2 for a wrong number of arguments, 1 if a folder or an image fails, and 0 once
// everything is written.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvanta_art IMAGES_FOLDER STYLE_FOLDER\n");
        return 2;
    }
    const QString imagesFolder = QString::fromLocal8Bit(argv[1]);
    const QString styleFolder = QString::fromLocal8Bit(argv[2]);
    for (const QString& folder : {imagesFolder, styleFolder}) {
        // mkpath also makes missing parent folders and succeeds when the folder is already there,
        // so the tool can run again over its own output.
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "orvanta_art: cannot create %s\n", qPrintable(folder));
            return 1;
        }
    }
    const std::map<std::string, Drawing> all = drawings();
    bool ok = true;
    for (const ImageSpec& spec : imageIdSpecs()) {
        // An id may have no file of its own and is then skipped. The other lists are not checked
        // for this, so their entries must name a file.
        if (spec.file != nullptr) {
            // drawFile stands to the left of &&, so it runs even after an earlier failure. One run
            // therefore reports each image that fails, not just the first; with the operands
            // swapped, drawing would stop there.
            ok = drawFile(all, spec, imagesFolder) && ok;
        }
    }
    for (const ImageSpec& spec : scaledCopySpecs()) {
        ok = drawFile(all, spec, imagesFolder) && ok;
    }
    for (const ImageSpec& spec : trayImageSpecs()) {
        ok = drawFile(all, spec, imagesFolder) && ok;
    }
    ok = drawFile(all, windowIconSpec(), imagesFolder) && ok;
    for (const ImageSpec& spec : styleImageSpecs()) {
        ok = drawFile(all, spec, styleFolder) && ok;
    }
    // The upgrade icon goes to the style folder, unlike the window icon, which goes to the images
    // folder.
    ok = drawFile(all, upgradeIconSpec(), styleFolder) && ok;
    return ok ? 0 : 1;
}
