// The name a server row of the control centre shows for a connection's server name: the host
// without its port. Free functions; no state. Thread-safe.
#pragma once

#include <QFont>
#include <QString>

// "host:port" -> "host"; "[addr]:port" and "[addr]" -> "addr"; a name with no ':' or with two or
// more ':' outside brackets (a bare IPv6 address such as "fe80::1") is shown whole.
QString serverRowName(const QString& server_name);

// serverRowName elided on the right to width pixels in font.
QString elidedServerRowName(const QString& server_name, const QFont& font, int width);
