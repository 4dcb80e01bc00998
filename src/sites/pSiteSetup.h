#pragma once
// Joining an office from the command line (`Sonavel --headless --join FILE`, for sites without
// a screen): FILE holds "key=value" lines
//   broker=mqtt://office.example:1883   site=campus-east   groups=district,east
//   office_key=<the office's public key, base64>   user=campus-east   password=...
// (a key left out keeps its setting). The values are stored as the settings window stores them
// (220-225, the password sealed with the installation's key); the file may be deleted after.
#include <QString>

bool ApplySiteSetup(const QString &file, QString *error);
