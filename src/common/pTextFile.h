#pragma once
// Text files that may come from Windows. The encoding is recognised in this order: a UTF-8
// or UTF-16 byte order mark; UTF-16 without a mark (told by its zero bytes and what it
// decodes to); otherwise Debian's libuchardet, checked against what each candidate decodes
// to, with GB18030 where the detector is unsure. Bytes no text holds (zero bytes, control
// codes) outside UTF-16 mark the file as not text: it is refused, never spoken as noise.
// Files are written back in the encoding and line ending they were read with; a new file
// is UTF-8 with CRLF line endings.
#include <QString>

struct TTextFile {
  enum TEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Gb18030, Big5, Utf16LEBare, Utf16BEBare };
  QString Text; // lines joined with "\n"
  TEncoding Encoding = Utf8;
  QString LineEnding = QStringLiteral("\r\n");
  bool Binary = false; // the bytes are no text (Text is then empty)
};

// The message for a file that is not text, as the lists and the editor show it.
QString NotTextMessage(const QString &path);

// Decodes raw file bytes. Bytes that are no text in any encoding give Binary and no text.
TTextFile DecodeText(const QByteArray &bytes);
QByteArray EncodeText(const TTextFile &file);
// Reads a file; false with an error text (in Chinese) when it cannot be read or is not text.
bool ReadTextFile(const QString &path, TTextFile &file, QString *errorText = nullptr);
// Writes atomically (a temporary file renamed over the old one); false with an error text.
bool WriteTextFile(const QString &path, const TTextFile &file, QString *errorText = nullptr);
