#pragma once
// Key and signature files: the bytes in base64 on one line. Used for the release signing keys
// and the office's keys for the sites.
#include <QByteArray>
#include <QString>

namespace KeyFile {
// The bytes of the file at path, or empty when it cannot be read, is not base64, or does not
// hold exactly size bytes.
QByteArray Read(const QString &path, int size);
// Writes bytes as one base64 line. A secret file must not exist yet and is made readable by
// its owner only before a byte of it is written; any other file is replaced.
bool Write(const QString &path, const QByteArray &bytes, bool secret);
} // namespace KeyFile
