#include "common/pTextFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {
QString DetectLineEnding(const QString &s) {
  const qsizetype lf = s.indexOf(QLatin1Char('\n'));
  if (lf < 0) return s.contains(QLatin1Char('\r')) ? QStringLiteral("\r") : QStringLiteral("\r\n");
  return lf > 0 && s.at(lf - 1) == QLatin1Char('\r') ? QStringLiteral("\r\n")
                                                     : QStringLiteral("\n");
}
QString NormaliseLines(QString s) {
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}
} // namespace

TTextFile DecodeText(const QByteArray &bytes) {
  TTextFile f;
  QString raw;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    f.Encoding = TTextFile::Utf8Bom;
    raw = QString::fromUtf8(bytes.mid(3));
  } else if (bytes.startsWith("\xFF\xFE")) {
    f.Encoding = TTextFile::Utf16LE;
    QStringDecoder d(QStringConverter::Utf16LE);
    raw = d(bytes.mid(2));
  } else if (bytes.startsWith("\xFE\xFF")) {
    f.Encoding = TTextFile::Utf16BE;
    QStringDecoder d(QStringConverter::Utf16BE);
    raw = d(bytes.mid(2));
  } else {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    raw = utf8(bytes);
    if (utf8.hasError()) {
      QStringDecoder gb("GB18030");
      if (gb.isValid()) {
        f.Encoding = TTextFile::Gb18030;
        raw = gb(bytes);
      }
    }
  }
  f.LineEnding = DetectLineEnding(raw);
  f.Text = NormaliseLines(raw);
  return f;
}

QByteArray EncodeText(const TTextFile &file) {
  QString text = file.Text;
  text.replace(QLatin1Char('\n'), file.LineEnding);
  switch (file.Encoding) {
  case TTextFile::Utf8:
    return text.toUtf8();
  case TTextFile::Utf8Bom:
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
  case TTextFile::Utf16LE: {
    QStringEncoder e(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE") + QByteArray(e(text));
  }
  case TTextFile::Utf16BE: {
    QStringEncoder e(QStringConverter::Utf16BE);
    return QByteArray("\xFE\xFF") + QByteArray(e(text));
  }
  case TTextFile::Gb18030: {
    QStringEncoder e("GB18030");
    if (e.isValid()) return e(text);
    return text.toUtf8();
  }
  }
  return text.toUtf8();
}

bool ReadTextFile(const QString &path, TTextFile &file, QString *errorText) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (errorText) *errorText = f.errorString();
    return false;
  }
  file = DecodeText(f.readAll());
  return true;
}

bool WriteTextFile(const QString &path, const TTextFile &file, QString *errorText) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(EncodeText(file)) < 0 || !f.commit()) {
    if (errorText) *errorText = f.errorString();
    return false;
  }
  return true;
}
