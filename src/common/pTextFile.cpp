#include "common/pTextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <uchardet/uchardet.h>

namespace {
// Announcement texts are a few lines; a file this large is no announcement.
constexpr qint64 kMaxTextFileBytes = 16 * 1024 * 1024;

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

// A byte that no text in an 8-bit or multi-byte encoding holds: zero bytes and control codes
// other than tab, line feed, form feed and carriage return. A DOS end-of-file mark (0x1A) at
// the very end is allowed.
bool HasControlBytes(const QByteArray &bytes) {
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes.at(i));
    if (b >= 0x20 && b != 0x7F) continue;
    if (b == '\t' || b == '\n' || b == '\r' || b == '\f') continue;
    if (b == 0x1A && i == bytes.size() - 1) continue;
    return true;
  }
  return false;
}

// A character that a written text plausibly holds: printable ASCII and the usual line
// controls, Latin, Greek and Cyrillic letters, punctuation and symbols, the CJK scripts and
// their punctuation, full-width forms, the supplementary ideographs and emoji.
bool PlausibleChar(char32_t c) {
  if (c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0x1A) return true;
  if (c >= 0x20 && c < 0x7F) return true;
  if (c >= 0xA0 && c <= 0x24F) return true;
  if (c >= 0x370 && c <= 0x4FF) return true;
  if (c >= 0x2000 && c <= 0x27BF) return true;
  if (c >= 0x2E80 && c <= 0x2FDF) return true;
  if (c >= 0x3000 && c <= 0x4DBF) return true;
  if (c >= 0x4E00 && c <= 0x9FFF) return true;
  if (c >= 0xF900 && c <= 0xFAFF) return true;
  if (c >= 0xFE30 && c <= 0xFE4F) return true;
  if (c >= 0xFF00 && c <= 0xFFEF) return true;
  if (c >= 0x1F300 && c <= 0x1FAFF) return true;
  if (c >= 0x20000 && c <= 0x3134F) return true;
  return false;
}

bool IsHan(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0x20000 && c <= 0x3134F);
}

struct TDecoded {
  QString Text;
  bool Ok = false;     // decoded without error and every character plausible
  qsizetype Han = 0;   // Chinese characters among them
  qsizetype Ascii = 0; // printable ASCII among them
};

TDecoded Decode(const QByteArray &bytes, QStringDecoder decoder) {
  TDecoded d;
  if (!decoder.isValid()) return d;
  d.Text = decoder(bytes);
  if (decoder.hasError()) return d;
  d.Ok = true;
  for (char32_t c : d.Text.toUcs4()) {
    if (!PlausibleChar(c)) {
      d.Ok = false;
      return d;
    }
    if (IsHan(c)) ++d.Han;
    if (c >= 0x20 && c < 0x7F) ++d.Ascii;
  }
  return d;
}

// UTF-16 without a byte order mark: an even number of bytes that decodes, in one byte order,
// to plausible text. Zero bytes (ASCII in UTF-16) say which byte order: they stand on the
// odd positions in little-endian text.
bool DecodeBareUtf16(const QByteArray &bytes, TTextFile &f, QString &raw) {
  if (bytes.size() % 2 != 0) return false;
  qsizetype zeroEven = 0, zeroOdd = 0;
  for (qsizetype i = 0; i < bytes.size(); ++i)
    if (bytes.at(i) == 0) ++(i % 2 == 0 ? zeroEven : zeroOdd);
  const TDecoded le =
      Decode(bytes, QStringDecoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless));
  const TDecoded be =
      Decode(bytes, QStringDecoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless));
  const bool preferLe = zeroOdd > zeroEven || (zeroOdd == zeroEven && le.Han >= be.Han);
  if (le.Ok && (preferLe || !be.Ok)) {
    f.Encoding = TTextFile::Utf16LEBare;
    raw = le.Text;
    return true;
  }
  if (be.Ok) {
    f.Encoding = TTextFile::Utf16BEBare;
    raw = be.Text;
    return true;
  }
  return false;
}

QByteArray DetectorCharset(const QByteArray &bytes) {
  uchardet_t detector = uchardet_new();
  if (!detector) return {};
  QByteArray charset;
  if (uchardet_handle_data(detector, bytes.constData(), size_t(bytes.size())) == 0) {
    uchardet_data_end(detector);
    charset = QByteArray(uchardet_get_charset(detector)).toUpper();
  }
  uchardet_delete(detector);
  return charset;
}

// Bytes without a byte order mark and without control codes: UTF-8, GB18030 or Big5.
void DecodeMultiByte(const QByteArray &bytes, TTextFile &f, QString &raw) {
  const TDecoded utf8 =
      Decode(bytes, QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless));
  const TDecoded gb = Decode(bytes, QStringDecoder("GB18030"));
  const QByteArray charset = DetectorCharset(bytes);
  auto takeGb = [&] {
    f.Encoding = TTextFile::Gb18030;
    raw = gb.Text.isEmpty() ? QStringDecoder("GB18030")(bytes) : gb.Text;
  };
  auto takeUtf8 = [&] {
    f.Encoding = TTextFile::Utf8;
    raw = utf8.Text;
  };
  if (charset == "ASCII" && utf8.Ok) return takeUtf8();
  if (charset == "BIG5") {
    const TDecoded big5 = Decode(bytes, QStringDecoder("Big5"));
    if (big5.Ok && !(gb.Ok && gb.Han > big5.Han)) {
      f.Encoding = TTextFile::Big5;
      raw = big5.Text;
      return;
    }
  }
  if (charset.startsWith("GB") || charset == "HZ-GB-2312") {
    if (gb.Ok || !utf8.Ok) return takeGb();
  }
  // The detector is sure of UTF-8 only for texts long enough to judge; a short GB18030 text
  // (通知 is CD A8 D6 AA) is valid UTF-8 too, and decodes to characters no text holds. A
  // text whose UTF-8 reading has no Chinese while its GB18030 reading is Chinese throughout
  // is taken as GB18030: this is a Chinese program.
  if (utf8.Ok) {
    const bool gbIsChinese = gb.Ok && gb.Han > 0 && utf8.Han == 0;
    if (!gbIsChinese) return takeUtf8();
  }
  takeGb();
}
} // namespace

QString NotTextMessage(const QString &path) {
  return QStringLiteral("文件 %1 不是文本文件,不能播报.").arg(QFileInfo(path).fileName());
}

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
  } else if (bytes.isEmpty()) {
    f.Encoding = TTextFile::Utf8;
  } else if (HasControlBytes(bytes)) {
    if (!DecodeBareUtf16(bytes, f, raw)) {
      f.Binary = true;
      return f;
    }
  } else {
    DecodeMultiByte(bytes, f, raw);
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
  case TTextFile::Utf16LE:
  case TTextFile::Utf16LEBare: {
    QStringEncoder e(QStringConverter::Utf16LE);
    const QByteArray body = e(text);
    return file.Encoding == TTextFile::Utf16LE ? QByteArray("\xFF\xFE") + body : body;
  }
  case TTextFile::Utf16BE:
  case TTextFile::Utf16BEBare: {
    QStringEncoder e(QStringConverter::Utf16BE);
    const QByteArray body = e(text);
    return file.Encoding == TTextFile::Utf16BE ? QByteArray("\xFE\xFF") + body : body;
  }
  case TTextFile::Gb18030:
  case TTextFile::Big5: {
    QStringEncoder e(file.Encoding == TTextFile::Big5 ? "Big5" : "GB18030");
    if (e.isValid()) {
      const QByteArray out = e(text);
      if (!e.hasError()) return out;
    }
    // A character the old encoding cannot hold: the file becomes UTF-8.
    return text.toUtf8();
  }
  }
  return text.toUtf8();
}

bool ReadTextFile(const QString &path, TTextFile &file, QString *errorText) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (errorText) *errorText = QStringLiteral("无法打开文件 %1.").arg(path);
    return false;
  }
  if (f.size() > kMaxTextFileBytes) {
    if (errorText)
      *errorText = QStringLiteral("文件 %1 太大(超过%2MB),不是播报文本.")
                       .arg(QFileInfo(path).fileName())
                       .arg(kMaxTextFileBytes / (1024 * 1024));
    return false;
  }
  TTextFile decoded = DecodeText(f.readAll());
  if (decoded.Binary) {
    if (errorText) *errorText = NotTextMessage(path);
    return false;
  }
  file = decoded;
  return true;
}

bool WriteTextFile(const QString &path, const TTextFile &file, QString *errorText) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(EncodeText(file)) < 0 || !f.commit()) {
    if (errorText) *errorText = QStringLiteral("无法保存文件 %1.").arg(path);
    return false;
  }
  return true;
}
