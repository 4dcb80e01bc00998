#pragma once
// The office's bundle in the site's database (central management). The office's play sheets,
// song lists and special days are marked in _OfficeRows with the bundle's sequence number;
// the site's own rows are never touched.
#include <QJsonObject>
#include <QString>

// Replaces every office row by the rows of tables (as in the bundle's manifest, file paths
// already the staged files) in one transaction: the sheets with their items and voice settings,
// the song lists with their files, the special days, and the plan days that name one of the
// office's sheets (a day the office leaves empty keeps the site's own sheet). Only known
// columns are read. Throws EDatabaseError and changes nothing when it fails; emits the
// schedule's Changed after it is stored.
void ApplyOfficeBundle(const QJsonObject &tables, qint64 seq);

// True when the play sheet (or song list) id came from the office.
bool IsOfficeSheet(int sheet);
bool IsOfficeSongList(int list);
