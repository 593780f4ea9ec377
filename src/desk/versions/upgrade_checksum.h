// The package checksum: the feed's MD5 text checked for form, and a file's MD5 read in blocks.
// Free functions without state.
// Thread-safe.
#pragma once

#include <QString>

// True when text, less surrounding blanks, is exactly 32 hexadecimal digits (either case).
[[nodiscard]] bool IsWellFormedChecksum(const QString& text);

// The checksum as a part-file name: trimmed and lower case. Only for well-formed checksums.
[[nodiscard]] QString ChecksumFileName(const QString& text);

// The MD5 of the open file fd from its start, as lower-case hex, read in blocks; empty when a
// read fails.
[[nodiscard]] QString Md5HexOfDescriptor(int fd);
