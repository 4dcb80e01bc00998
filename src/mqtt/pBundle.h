#pragma once
// A bundle: the office's play sheets, plans, special days and song lists for a group of sites,
// with every file they name. The office writes the files under content-addressed names for
// any static web server and publishes a signed manifest (mqtt/pSigned.h, kind "bundle",
// retained on sonavel/group/<group>/bundle):
//   {"kind": "bundle", "group": G, "seq": N, "time": ms, "start": ms (0: at once),
//    "baseUrl": "https://files.example/bundles/",
//    "tables": {"_Group": [{column: value, ...}, ...], "_List": [...], ...},
//    "files": [{"name": "<sha256>.mp3", "size": bytes, "sha256": "<hex>"}, ...]}
// In the rows every file path is the relative name of its file in "files"; the site rewrites
// it to the file in its own staging folder.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace Bundle {
struct TFile {
  QString Name;      // relative name under the base URL and the staging folder
  qint64 Size = 0;   // bytes
  QByteArray Sha256; // lower-case hex, 64 characters
};

struct TManifest {
  QString Group;
  qint64 Seq = 0;
  qint64 TimeMs = 0;
  qint64 StartMs = 0; // when the site applies it; 0: as soon as its files are in
  QString BaseUrl;
  QJsonObject Tables;
  QList<TFile> Files;
};

// The tables a bundle carries, in the order a site replaces them.
const QStringList &Tables();

// The columns of a table's row that hold a file path: _List's value for a single file (type 0)
// and a voice announcement's text file (type 3), _ListVoice's BGSound and _MList_detail's
// filefullname.
QStringList FileColumns(const QString &table, const QJsonObject &row);

// The manifest's body (to be sealed).
QJsonObject ManifestBody(const TManifest &manifest);
// Reads a body whose signature was checked; false with the reason in Chinese.
bool ParseManifest(const QJsonObject &body, TManifest *manifest, QString *error);

// A relative name from outside made safe to join to a folder: one or more components of
// letters, digits, '.', '-' and '_', separated by '/', none empty, "." or "..", and no longer
// than 200 characters in all. Empty when the name is not safe.
QString SafeRelativeName(const QString &name);

// The content-addressed name of a file: its SHA-256 in hex and the original's extension
// (lower-case letters and digits, at most 8; none when it has another form).
QString ContentName(const QByteArray &sha256Hex, const QString &originalPath);
} // namespace Bundle
