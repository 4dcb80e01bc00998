/*
 * Keeps keys as one base64 line. Read accepts a file only when it decodes strictly to exactly the
 * expected length. Write makes secret files owner-only before any byte goes in.
 */
#include "common/pKeyFile.h"

#include <QFile>
#include <sys/stat.h>

namespace KeyFile {
QByteArray Read(const QString &path, int size) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // Only the first 4096 bytes are read. Trimming drops the line feed that Write appends.
  const auto decoded = QByteArray::fromBase64Encoding(f.read(4096).trimmed(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  return decoded && decoded.decoded.size() == size ? decoded.decoded : QByteArray();
}

bool Write(const QString &path, const QByteArray &bytes, bool secret) {
  QFile f(path);
  if (secret) {
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    if (::fchmod(f.handle(), S_IRUSR | S_IWUSR) != 0) return false;
  } else if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return false;
  }
  const QByteArray line = bytes.toBase64() + '\n';
  return f.write(line) == line.size() && f.flush();
}
} // namespace KeyFile
