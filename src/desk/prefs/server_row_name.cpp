/*
 * Shortens a server address for display by removing brackets and port, then elides the rest on the
 * right to fit the width.
 */
#include "desk/prefs/server_row_name.h"

#include <QFontMetrics>

QString serverRowName(const QString& server_name) {
    if (server_name.startsWith(QLatin1Char('['))) {
        const qsizetype close = server_name.indexOf(QLatin1Char(']'));
        if (close > 0) {
            return server_name.mid(1, close - 1);
        }
        return server_name; // no closing bracket: not an address form we know
    }
    // A single colon marks a port: "nas:80" gives "nas", while "fe80::1" stays whole.
    if (server_name.count(QLatin1Char(':')) == 1) {
        return server_name.left(server_name.indexOf(QLatin1Char(':')));
    }
    return server_name;
}

QString elidedServerRowName(const QString& server_name, const QFont& font, int width) {
    return QFontMetrics(font).elidedText(serverRowName(server_name), Qt::ElideRight, width);
}
