#pragma once
// The failures the libraries report in their own (English) words, said in Chinese: one table
// maps the common texts and codes of GStreamer, PulseAudio, D-Bus, Qt's network and SQLite
// (and of the C library beneath them) to a sentence the operator understands. The original
// text stays the detail of the as-run log's row.
#include <QString>

namespace ErrorText {

enum class TKind {
  Unknown,
  NotFound,          // a file or folder that is not there
  IsDirectory,       // a folder where a file was expected
  HostNotFound,      // a server name that does not resolve
  Permission,        // no right to read, write or ask
  Refused,           // the other side refused the connection
  Closed,            // the other side closed the connection
  TimedOut,          // no answer in time
  NetworkDown,       // no route to the network
  FormatUnknown,     // not a format the player recognises
  OutputUnavailable, // the sound server or device is not there
  AuthRequired,      // the system asks for an administrator's authorisation
  NtpOn,             // the system's own time synchronisation refuses a manual time
  Locked,            // the database is used by another program
  ReadOnly,          // the database cannot be written
  Full,              // the disk is full
  Malformed,         // the database file is damaged or not a database
  CannotOpen,        // the database file cannot be opened
};

// The kind of a library's error text (Unknown when the table has no entry for it).
TKind Classify(const QString &text);
// The Chinese sentence of a kind (empty for Unknown).
QString Sentence(TKind kind);
// The Chinese sentence for a library's error text; the text itself when it is not in the
// table (or is Chinese already).
QString Chinese(const QString &text);
// Its first line in Chinese, for a row's tooltip or a notice (the rest, such as the player's
// "详细信息", stays in the detail).
QString Short(const QString &text);

} // namespace ErrorText
