#pragma once
// Starting with the desktop: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/sonavel.desktop
// (~/.config/autostart/ when XDG_CONFIG_HOME is not set or not an absolute path).
#include <QString>

namespace Autostart {
// The entry's full path.
QString EntryPath();
// Writes the entry (on) naming program as the command, or removes it (off). Removing an entry
// that is not there is no error. On failure error holds the reason and nothing is changed.
bool Set(bool on, const QString &program, QString *error);
// True when the entry exists.
bool IsSet();
// program quoted for an entry's Exec key (the quoting rules of desktop entries).
QString ExecQuoted(const QString &program);
} // namespace Autostart
