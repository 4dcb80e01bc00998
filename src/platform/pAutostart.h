#pragma once
// Starting with the desktop: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/sonavel.desktop
// (~/.config/autostart/ when XDG_CONFIG_HOME is not set or not an absolute path).
//
// Every value is written by the desktop entry rules: a string value escapes backslash, tab,
// line feed and carriage return (\\ \t \n \r) and a leading blank (\s); Exec's one argument is
// in double quotes with ", `, $ and \ escaped and % written %%, and the whole then escaped as
// a string value. Check reads the written entry back by the same rules.
#include <QHash>
#include <QString>
#include <QStringList>

namespace Autostart {
// The entry's full path.
QString EntryPath();
// Writes the entry (on) naming program as the command, or removes it (off). Removing an entry
// that is not there is no error. On failure error holds the reason and nothing is changed.
bool Set(bool on, const QString &program, QString *error);
// True when the entry exists.
bool IsSet();
// True when the entry on disk parses by the desktop entry rules and starts program in its
// folder; else false with the reason in error.
bool Check(const QString &program, QString *error);

// program quoted for an entry's Exec key (the quoting rules of desktop entries).
QString ExecQuoted(const QString &program);
// text as a string value (escapes of the desktop entry rules).
QString EscapeValue(const QString &text);
// The keys and values of the group [Desktop Entry] of an entry's text, the values unescaped;
// false with the reason in error when the text breaks the rules (not UTF-8, a line that is no
// group, key or comment, a key twice, an unknown escape, a control character).
bool ParseEntry(const QByteArray &text, QHash<QString, QString> *values, QString *error);
// The arguments of an (unescaped) Exec value by the quoting rules; false with the reason in
// error when it breaks them (an unquoted reserved character, an open quote, a field code).
bool ExecArguments(const QString &exec, QStringList *args, QString *error);
} // namespace Autostart
