/*
 * Builds a bundle from a read-only SQLite schedule database. It reads the sheets (_Group), their
 * items (_List), the voices, the song lists with their details, the week and month plans, and the
 * special plans. Every file named in those rows is copied into the out folder under a name based
 * on its content, and the columns are rewritten to those names. The manifest's tables, file list,
 * base URL and start time are then filled in. Each query goes through Rows, which turns result
 * rows into JSON objects keyed by column name. TConnection gives the database its own connection
 * name and removes it when BuildBundle returns.
 */
#include "office/pPublish.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QSaveFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace {
class TConnection {
public:
  explicit TConnection(const QString &path)
      : FName(QStringLiteral("sonavel-publish-") + QUuid::createUuid().toString(QUuid::Id128)) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    // A path that does not exist reports "not open" instead of being opened.
    FOpen = QFileInfo::exists(path) && db.open();
  }
  ~TConnection() {
    { QSqlDatabase::database(FName, false).close(); }
    QSqlDatabase::removeDatabase(FName);
  }
  bool IsOpen() const { return FOpen; }
  QSqlDatabase Db() const { return QSqlDatabase::database(FName, false); }

private:
  QString FName;
  bool FOpen = false;
};

// Every row of a query as JSON objects (column name: value).
bool Rows(const QSqlDatabase &db, const QString &sql, const QVariantList &binds,
          QList<QJsonObject> *rows, QString *error) {
  QSqlQuery q(db);
  q.prepare(sql);
  for (const QVariant &v : binds)
    q.addBindValue(v);
  if (!q.exec()) {
    *error = QStringLiteral("无法读取数据库: ") + q.lastError().text();
    return false;
  }
  while (q.next()) {
    const QSqlRecord r = q.record();
    QJsonObject o;
    for (int i = 0; i < r.count(); ++i)
      o.insert(r.fieldName(i), QJsonValue::fromVariant(r.value(i)));
    rows->append(o);
  }
  return true;
}

// n = 3 gives "?,?,?", and n = 0 gives an empty string, leaving an empty IN list.
QString Placeholders(qsizetype n) {
  QStringList marks;
  for (qsizetype i = 0; i < n; ++i)
    marks << QStringLiteral("?");
  return marks.join(QLatin1Char(','));
}

// Reads the column as an integer, for use as bind values in the next IN query.
QVariantList Ids(const QList<QJsonObject> &rows, const QString &column) {
  QVariantList ids;
  for (const QJsonObject &r : rows)
    ids << r.value(column).toInteger();
  return ids;
}

// Copies one named file into the out folder under its content-addressed name.
bool CopyFile(const QString &path, const QString &outDir, Bundle::TFile *file, QString *error) {
  // The file is read twice, once to hash it and once to copy it. Its name in the bundle comes from
  // the SHA-256 hash and the source path.
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("无法读取文件 %1: %2").arg(path, in.errorString());
    return false;
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&in)) {
    *error = QStringLiteral("无法读取文件 %1: %2").arg(path, in.errorString());
    return false;
  }
  file->Sha256 = hash.result().toHex();
  file->Size = in.size();
  file->Name = Bundle::ContentName(file->Sha256, path);
  const QString target = QDir(outDir).filePath(file->Name);
  // A target that already exists as a regular file of the same size is treated as already copied
  // and is not written again.
  if (QFileInfo(target).size() == file->Size && QFileInfo(target).isFile()) return true;
  // QSaveFile writes to a temporary file and renames it only on commit, so a partial copy never
  // appears under the target name.
  QSaveFile out(target);
  if (!in.seek(0) || !out.open(QIODevice::WriteOnly)) {
    *error = QStringLiteral("无法写入文件 %1: %2").arg(target, out.errorString());
    return false;
  }
  while (!in.atEnd()) {
    const QByteArray chunk = in.read(1 << 20);
    if (chunk.isEmpty() || out.write(chunk) != chunk.size()) break;
  }
  // A short read or write leaves the input before its end, so commit is skipped and the temporary
  // file is discarded.
  if (!in.atEnd() || !out.commit()) {
    *error = QStringLiteral("无法写入文件 %1: %2").arg(target, out.errorString());
    return false;
  }
  return true;
}
} // namespace

bool BuildBundle(const TPublishSource &source, Bundle::TManifest *m, QString *error) {
  TConnection connection(source.Db);
  if (!connection.IsOpen()) {
    *error = QStringLiteral("无法打开数据库 ") + source.Db;
    return false;
  }
  if (!QDir().mkpath(source.OutDir)) {
    *error = QStringLiteral("无法创建文件夹 ") + source.OutDir;
    return false;
  }
  const QSqlDatabase db = connection.Db();
  QHash<QString, QList<QJsonObject>> t;
  // All sheets are read first, ordered by Uniqid. Without --sheet, every sheet is published.
  if (!Rows(db, QStringLiteral("SELECT * FROM _Group ORDER BY Uniqid"), {},
            &t[QStringLiteral("_Group")], error))
    return false;
  // Names given with --sheet match GroupName without regard to case. They keep the order given, a
  // repeated name is added once, and an unknown name fails the whole build.
  if (!source.Sheets.isEmpty()) {
    QList<QJsonObject> chosen;
    for (const QString &name : source.Sheets) {
      const auto it = std::find_if(t[QStringLiteral("_Group")].cbegin(),
                                   t[QStringLiteral("_Group")].cend(), [&](const QJsonObject &g) {
                                     return g.value(QStringLiteral("GroupName"))
                                                .toString()
                                                .compare(name, Qt::CaseInsensitive) == 0;
                                   });
      if (it == t[QStringLiteral("_Group")].cend()) {
        *error = QStringLiteral("数据库中没有播放表 ") + name;
        return false;
      }
      if (!chosen.contains(*it)) chosen << *it;
    }
    t[QStringLiteral("_Group")] = chosen;
  }
  const QVariantList sheets = Ids(t[QStringLiteral("_Group")], QStringLiteral("Uniqid"));
  // The published sheet ids are kept as a set, for the plan rewrite further down.
  QSet<qint64> sheetSet;
  for (const QVariant &v : sheets)
    sheetSet.insert(v.toLongLong());
  // The same placeholder list serves both the _List and the _PlanSpecial queries, which bind the
  // same sheet ids.
  const QString in = Placeholders(sheets.size());
  if (!Rows(db, QStringLiteral("SELECT * FROM _List WHERE ugroup IN (%1) ORDER BY uniqid").arg(in),
            sheets, &t[QStringLiteral("_List")], error))
    return false;
  QVariantList items = Ids(t[QStringLiteral("_List")], QStringLiteral("uniqid"));
  QVariantList lists;
  for (const QJsonObject &item : t[QStringLiteral("_List")]) {
    // An item of type 2 (a folder) stops the build. An item of type 1 adds its value as a
    // song-list name, which selects rows from _MList.
    const int type = item.value(QStringLiteral("ntype")).toInt();
    if (type == 2) {
      *error = QStringLiteral("节目 %1 播放的是文件夹,无法下发;请改用歌曲列表")
                   .arg(item.value(QStringLiteral("name")).toString());
      return false;
    }
    if (type == 1) lists << item.value(QStringLiteral("value")).toString();
  }
  if (!Rows(db,
            QStringLiteral("SELECT * FROM _ListVoice WHERE uList IN (%1)")
                .arg(Placeholders(items.size())),
            items, &t[QStringLiteral("_ListVoice")], error) ||
      !Rows(db,
            QStringLiteral("SELECT * FROM _MList WHERE name IN (%1) ORDER BY uniqid")
                .arg(Placeholders(lists.size())),
            lists, &t[QStringLiteral("_MList")], error))
    return false;
  // The ids of the selected song lists, for their detail rows.
  const QVariantList listIds = Ids(t[QStringLiteral("_MList")], QStringLiteral("uniqid"));
  if (!Rows(db,
            QStringLiteral("SELECT * FROM _MList_detail WHERE uMlist IN (%1) ORDER BY uniqid")
                .arg(Placeholders(listIds.size())),
            listIds, &t[QStringLiteral("_MList_detail")], error) ||
      !Rows(db, QStringLiteral("SELECT * FROM _PlanWeeks ORDER BY id"), {},
            &t[QStringLiteral("_PlanWeeks")], error) ||
      !Rows(db, QStringLiteral("SELECT * FROM _PlanMonths ORDER BY id"), {},
            &t[QStringLiteral("_PlanMonths")], error) ||
      !Rows(
          db,
          QStringLiteral("SELECT * FROM _PlanSpecial WHERE ugroup IN (%1) ORDER BY uniqid").arg(in),
          sheets, &t[QStringLiteral("_PlanSpecial")], error))
    return false;
  // A plan day on a sheet that is not published plays nothing at the sites.
  for (const QString &plan : {QStringLiteral("_PlanWeeks"), QStringLiteral("_PlanMonths")})
    for (QJsonObject &day : t[plan])
      if (!sheetSet.contains(day.value(QStringLiteral("ugroup")).toInteger()))
        day.insert(QStringLiteral("ugroup"), 0);

  // Every file once, its path in the rows replaced by its name in the bundle.
  QHash<QString, QString> named;
  // The manifest's files and tables are cleared, so a TManifest that already holds data is
  // overwritten rather than merged.
  m->Files.clear();
  m->Tables = {};
  // Only the tables listed by Bundle::Tables go into the manifest, in that order, and a table with
  // no rows becomes an empty array.
  for (const QString &table : Bundle::Tables()) {
    QJsonArray out;
    for (QJsonObject row : t.value(table)) {
      for (const QString &column : Bundle::FileColumns(table, row)) {
        const QString path = row.value(column).toString();
        if (path.isEmpty()) continue;
        // named maps each source path to its name in the bundle, so every path is copied only
        // once. Two paths with identical content get the same name, and the check below lists that
        // file only once.
        if (!named.contains(path)) {
          Bundle::TFile file;
          if (!CopyFile(path, source.OutDir, &file, error)) return false;
          named.insert(path, file.Name);
          if (std::none_of(m->Files.cbegin(), m->Files.cend(),
                           [&](const Bundle::TFile &f) { return f.Name == file.Name; }))
            m->Files << file;
        }
        // The column now holds the file's name in the bundle, not the source path.
        row.insert(column, named.value(path));
      }
      out.append(row);
    }
    m->Tables.insert(table, out);
  }
  m->BaseUrl = source.FilesUrl.endsWith(QLatin1Char('/')) ? source.FilesUrl
                                                          : source.FilesUrl + QLatin1Char('/');
  m->StartMs = source.StartMs;
  return true;
}
