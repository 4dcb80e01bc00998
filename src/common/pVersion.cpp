/*
 * Finds the version by scanning a program file's bytes for the marker followed by four dotted
 * numbers and a NUL. The running program falls back to the stamp compiled into it.
 */
#include "common/pVersion.h"

#include "version.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

// The stamp is kept in the file even though nothing references it directly.
extern "C" {
[[gnu::used]] const char gSonavelVersionStamp[] = "SONAVEL-FILE-VERSION:" SONAVEL_VERSION;
}

QString GetVersionText() {
  const QString self = QCoreApplication::applicationFilePath();
  if (!self.isEmpty()) {
    const QString v = GetVersionText(self);
    if (v != QLatin1String("0")) return v;
  }
  // Skips the marker at the front of the compiled-in stamp. sizeof counts the marker's NUL, hence
  // the -1.
  return QString::fromLatin1(gSonavelVersionStamp + sizeof(kVersionMarker) - 1);
}

QString GetVersionText(const QString &programFile) {
  QFile f(programFile);
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("0");
  const QByteArray marker(kVersionMarker);
  static const QRegularExpression four(
      QStringLiteral("^\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}$"));
  QByteArray carry;
  while (!f.atEnd()) {
    QByteArray chunk = carry + f.read(1 << 20);
    qsizetype at = chunk.indexOf(marker);
    while (at >= 0) {
      const qsizetype start = at + marker.size();
      const qsizetype end = chunk.indexOf('\0', start);
      if (end < 0) break; // stamp runs into the next chunk
      const QString v = QString::fromLatin1(chunk.mid(start, end - start));
      // A marker not followed by a four-number version is skipped, and the search goes on after
      // it. The bare kVersionMarker literal, which ends at once in NUL, is one such case.
      if (four.match(v).hasMatch()) return v;
      at = chunk.indexOf(marker, start);
    }
    // Keeping the marker's length plus 32 bytes lets a stamp cut at the chunk's end be found whole
    // in the next round. The longest version, 5+1+5+1+5+1+5 = 23 characters, fits in that space.
    carry = chunk.right(marker.size() + 32);
  }
  return QStringLiteral("0");
}
