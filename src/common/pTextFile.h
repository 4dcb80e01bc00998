#pragma once
// Text files that may come from Windows: read as UTF-8 (with or without BOM), UTF-16 with
// BOM, otherwise GB18030; written back in the encoding and line ending they were read with.
// A new file is UTF-8 with CRLF line endings.
#include <QString>

struct TTextFile {
  enum TEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Gb18030 };
  QString Text; // lines joined with "\n"
  TEncoding Encoding = Utf8;
  QString LineEnding = QStringLiteral("\r\n");
};

// Decodes raw file bytes (never fails: undecodable bytes become replacement characters).
TTextFile DecodeText(const QByteArray &bytes);
QByteArray EncodeText(const TTextFile &file);
// Reads a file; false with an error text when it cannot be read.
bool ReadTextFile(const QString &path, TTextFile &file, QString *errorText = nullptr);
// Writes atomically (a temporary file renamed over the old one); false with an error text.
bool WriteTextFile(const QString &path, const TTextFile &file, QString *errorText = nullptr);
