// Whether two sync folders overlap.
#include "desk/prefs/share_table.h"

namespace {

// The folder with one "/" at its end: "/" stays "/" (appending a second one would make the
// root overlap nothing).
QString withSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

bool folderConflict(const QString& a, const QString& b) {
    // With "/" appended, a prefix test matches whole components only: /data/ab is no prefix of
    // /data/abc/. Case is ignored, so a folder refused on one file system is refused on all
    // (this refuses more overlaps, never fewer).
    const QString left = withSlash(a);
    const QString right = withSlash(b);
    const qsizetype n = std::min(left.size(), right.size());
    return QStringView(left).left(n).compare(QStringView(right).left(n), Qt::CaseInsensitive) == 0;
}
