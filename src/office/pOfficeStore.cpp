/*
 * Keeps the office's SQLite data behind a Qt SQL connection whose name comes from a fresh UUID,
 * and each method looks that connection up by name. Open must succeed before any other call,
 * because it adds the connection and creates the tables and the index. SiteStatus keeps one row
 * per site. PlayRow keeps each row id once. Counter holds the last sequence number. Published
 * keeps sealed bundle bodies by seq, so that the one before the newest can be found.
 */
#include "office/pOfficeStore.h"

#include "mqtt/pSiteMessages.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>

TOfficeStore::TOfficeStore()
    : FConnection(QStringLiteral("sonavel_office_") + QUuid::createUuid().toString()) {}

// When Open was never called, there is no connection to remove.
TOfficeStore::~TOfficeStore() {
  if (!QSqlDatabase::contains(FConnection)) return;
  QSqlDatabase::database(FConnection, false).close();
  QSqlDatabase::removeDatabase(FConnection);
}

bool TOfficeStore::Open(const QString &path, QString *error) {
  // Creates the folder for the file first, so a new default location works.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
  db.setDatabaseName(path);
  if (!db.open()) {
    if (error) *error = db.lastError().text();
    return false;
  }
  QSqlQuery q(db);
  // WAL journal mode. The statements are idempotent, so opening an existing file keeps its data.
  for (const char *sql :
       {"pragma journal_mode=wal",
        "create table if not exists SiteStatus (Site text primary key, Status text not null, "
        "ReceivedMs integer not null)",
        "create table if not exists PlayRow (Id text primary key, Site text not null, "
        "AtMs integer not null, Row text not null)",
        "create index if not exists PlayRow_Site_At on PlayRow (Site, AtMs)",
        "create table if not exists Counter (Name text primary key, Value integer not null)",
        "create table if not exists Published (Seq integer primary key, GroupName text not "
        "null, Body text not null)"}) {
    if (!q.exec(QString::fromLatin1(sql))) {
      if (error) *error = q.lastError().text();
      return false;
    }
  }
  return true;
}

bool TOfficeStore::AddStatus(const QString &site, const QJsonObject &status, qint64 receivedMs) {
  QSqlQuery q(QSqlDatabase::database(FConnection));
  q.prepare(QStringLiteral(
      "insert or replace into SiteStatus (Site, Status, ReceivedMs) values (?, ?, ?)"));
  q.addBindValue(site);
  q.addBindValue(QString::fromUtf8(QJsonDocument(status).toJson(QJsonDocument::Compact)));
  q.addBindValue(receivedMs);
  return q.exec();
}

bool TOfficeStore::AddRow(const QString &site, const QJsonObject &row) {
  const QString id = row.value(QStringLiteral("id")).toString();
  // Messages without an id are not stored as rows.
  if (id.isEmpty()) return false;
  QSqlQuery q(QSqlDatabase::database(FConnection));
  q.prepare(
      QStringLiteral("insert or ignore into PlayRow (Id, Site, AtMs, Row) values (?, ?, ?, ?)"));
  q.addBindValue(id);
  q.addBindValue(site);
  // A row without "at" is stored at 0, so it falls outside every day that Rows asks for.
  q.addBindValue(row.value(QStringLiteral("at")).toInteger());
  q.addBindValue(QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
  return q.exec();
}

QList<TOfficeStore::TStatus> TOfficeStore::Statuses() const {
  QList<TStatus> list;
  QSqlQuery q(QSqlDatabase::database(FConnection));
  if (!q.exec(QStringLiteral("select Site, Status, ReceivedMs from SiteStatus order by Site")))
    return list;
  while (q.next())
    list << TStatus{q.value(0).toString(),
                    QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object(),
                    q.value(2).toLongLong()};
  return list;
}

QList<TPlayEvent> TOfficeStore::Rows(const QString &site, const QDate &day) const {
  QList<TPlayEvent> rows;
  // The bounds are local midnights, computed from startOfDay, so a day with a clock change still
  // covers the whole day.
  const qint64 from = day.startOfDay().toMSecsSinceEpoch();
  const qint64 to = day.addDays(1).startOfDay().toMSecsSinceEpoch();
  QSqlQuery q(QSqlDatabase::database(FConnection));
  q.prepare(QStringLiteral(
      "select Row from PlayRow where Site=? and AtMs>=? and AtMs<? order by AtMs, rowid"));
  q.addBindValue(site);
  q.addBindValue(from);
  q.addBindValue(to);
  if (!q.exec()) return rows;
  while (q.next())
    rows << SiteMessages::RowEvent(
        QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object());
  return rows;
}

int TOfficeStore::RowCount(const QString &site) const {
  QSqlQuery q(QSqlDatabase::database(FConnection));
  q.prepare(QStringLiteral("select count(*) from PlayRow where Site=?"));
  q.addBindValue(site);
  // Returns -1 when the query fails.
  return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

// With the stored value at 1000 and nowMs at 900 the result is 1001. With nowMs at 5000 it is
// 5000. The result is stored as the new last value.
qint64 TOfficeStore::NextSeq(qint64 nowMs) {
  QSqlDatabase db = QSqlDatabase::database(FConnection);
  QSqlQuery q(db);
  // Reading and writing the counter run in one transaction. Any failure rolls back and returns -1,
  // so no number is handed out without being saved.
  db.transaction();
  qint64 last = 0;
  if (q.exec(QStringLiteral("select Value from Counter where Name='seq'")) && q.next())
    last = q.value(0).toLongLong();
  const qint64 next = std::max(last + 1, nowMs);
  q.prepare(QStringLiteral("insert or replace into Counter (Name, Value) values ('seq', ?)"));
  q.addBindValue(next);
  if (!q.exec() || !db.commit()) {
    db.rollback();
    return -1;
  }
  return next;
}

bool TOfficeStore::AddPublished(const QString &group, qint64 seq, const QJsonObject &body) {
  QSqlQuery q(QSqlDatabase::database(FConnection));
  q.prepare(
      QStringLiteral("insert or replace into Published (Seq, GroupName, Body) values (?, ?, ?)"));
  q.addBindValue(seq);
  q.addBindValue(group);
  q.addBindValue(QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
  return q.exec();
}

QJsonObject TOfficeStore::PreviousPublished(const QString &group) const {
  QSqlQuery q(QSqlDatabase::database(FConnection));
  q.prepare(QStringLiteral(
      "select Body from Published where GroupName=? order by Seq desc limit 1 offset 1"));
  q.addBindValue(group);
  return q.exec() && q.next() ? QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object()
                              : QJsonObject();
}
