// The look of the list tables of the preference and version windows: the column header and the
// table, both in unscaled pixels (the caller scales them); and the widening of a header's
// sections to texts longer than the widths the windows were designed with.
#pragma once

class DPIinfo;
class QHeaderView;

extern const char* const kListHeaderStyle;
extern const char* const kListTableStyle;
// The font size kListHeaderStyle gives the header's sections, in unscaled pixels.
constexpr int kListHeaderFontPx = 12;

// Widens every shown section of a header styled with kListHeaderStyle (scaled by dpi) that does
// not stretch, when its text in the sections' font needs more than the label room the style
// leaves in it (padding and borders), to that text plus extra pixels. A section whose text
// fits keeps its width exactly; a stretching section gives up what the others take.
void widenSectionsToText(QHeaderView& header, const DPIinfo& dpi, int extra = 0);
