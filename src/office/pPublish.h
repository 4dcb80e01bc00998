#pragma once
// The bundle of `SonavelOffice publish`: the chosen play sheets of an office database with
// their items, voice settings, song lists, plans and special days, and every file they name
// copied under its content-addressed name into the folder of the web server.
#include "mqtt/pBundle.h"

#include <QStringList>

struct TPublishSource {
  QString Db;         // the office's database (the normal program's Data.db)
  QStringList Sheets; // play sheet names; empty: every sheet of the database
  QString OutDir;     // the web server's folder for the files
  QString FilesUrl;   // the base URL the sites download from (a '/' is added when missing)
  qint64 StartMs = 0; // 0: at once
};

// Fills manifest's tables, files, base URL and start (not its group, sequence or time).
// False with the reason in Chinese; nothing is published then (files already copied stay:
// they are named by their content and harm nothing).
bool BuildBundle(const TPublishSource &source, Bundle::TManifest *manifest, QString *error);
