#pragma once
// The version that the build stamps into each program file, read back from the running
// program or from another program file (the updater reads the main program's).
#include <QString>

// The stamp as it stands in the file: marker, four dot-separated numbers, NUL.
inline constexpr char kVersionMarker[] = "SONAVEL-FILE-VERSION:";

// Version text of the running program ("6.0.0.1").
QString GetVersionText();
// Version text stamped into the program file at path; "0" when it carries none.
QString GetVersionText(const QString &programFile);
