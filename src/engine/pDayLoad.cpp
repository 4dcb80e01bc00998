/*
 * Reads one date's play sheet, its items and whether each item's file exists, for use off the
 * thread that owns the main database connection. ReadDay either reuses Schedule() when no database
 * file is given, or opens a private read-only SQLite connection under a unique name and removes it
 * afterwards. ReadWith does the reading with either repository and fills the TDayRead. Errors
 * become Error text with Ok left false.
 */
#include "engine/pDayLoad.h"

#include "engine/pEngine.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <exception>

namespace {
// The atomic counter gives each call its own name, so readers on different threads never share a
// connection.
QString NextConnectionName() {
  static QAtomicInteger<quint64> counter;
  return QStringLiteral("DayReader%1").arg(counter.fetchAndAddRelaxed(1));
}

void ReadWith(const TScheduleRepository &repo, TDayRead &read,
              const std::function<bool()> &cancelled) {
  read.Sheet = TodayPlaySheet(read.Date, repo);
  // Id 0 means no sheet is in force, so Items stays empty.
  if (read.Sheet.Id != 0) read.Items = repo.Items(read.Sheet.Id, cancelled);
  if (cancelled && cancelled()) {
    read.Cancelled = true;
    return;
  }
  // Many rows name the same file: each is looked at once.
  QHash<QString, bool> missing;
  read.FileMissing.reserve(read.Items.size());
  for (const TScheduleItem &item : std::as_const(read.Items)) {
    bool gone = false;
    // Only types 0 and 3 are checked for a file. Every other item gets false, so FileMissing keeps
    // exactly one entry per item, aligned with Items.
    if (item.Type == 0 || item.Type == 3) {
      const auto known = missing.constFind(item.Value);
      if (known != missing.constEnd()) {
        gone = *known;
      } else {
        // An empty value counts as missing without asking the file system.
        gone = item.Value.isEmpty() || !QFileInfo(item.Value).isFile();
        missing.insert(item.Value, gone);
      }
    }
    read.FileMissing << gone;
  }
  read.Ok = true;
}
} // namespace

TDayRead ReadDay(const QString &dbFile, const QDate &date, const std::function<bool()> &cancelled) {
  TDayRead read;
  read.Date = date;
  try {
    if (dbFile.isEmpty()) {
      ReadWith(Schedule(), read, cancelled);
      return read;
    }
    const QString name = NextConnectionName();
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
      db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
      db.setDatabaseName(dbFile);
      if (QFileInfo(dbFile).isFile() && db.open()) {
        try {
          const TScheduleRepository repo(db);
          ReadWith(repo, read, cancelled);
        } catch (const std::exception &e) {
          read.Error = QString::fromUtf8(e.what());
        }
      } else {
        read.Error = QStringLiteral("cannot open %1: %2").arg(dbFile, db.lastError().text());
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
  } catch (const std::exception &e) {
    read.Error = QString::fromUtf8(e.what());
  }
  return read;
}
