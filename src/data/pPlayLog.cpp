/*
 * Stores and reads the play log in _PlayLog. WritePlayEvents and PrunePlayLog work synchronously
 * on the main connection. TPlayLogWriter collects events in a queue that it shares, under a mutex,
 * with TPlayLogStore; the store lives on its own thread with its own connection, writes the queued
 * events after a short delay, puts them back on failure and prunes old rows once a day. The Read*
 * and Export functions can be called from any thread: each call opens a read-only connection of
 * its own, and they all build the day's query through DayQuery. PlayLogCsv turns events into CSV
 * text for a spreadsheet.
 */
#include "data/pPlayLog.h"

#include "common/pLog.h"
#include "data/pADOMain.h"
#include "data/pSettings.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// 86,400,000 ms.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

// Local midnight. A day is the range from its start to the next day's start, so a day that is 23
// or 25 hours long is still covered whole.
qint64 StartOfDayMs(const QDate &day) { return day.startOfDay().toMSecsSinceEpoch(); }
} // namespace

// An empty list returns before a transaction is begun. A failed insert throws EDatabaseError, and
// the whole batch rolls back.
void WritePlayEvents(const QList<TPlayEvent> &events) {
  if (events.isEmpty()) return;
  TTransaction t;
  TQuery q;
  for (const TPlayEvent &e : events)
    q.Exec(QStringLiteral("insert into _PlayLog (AtMs, ItemId, ItemName, What, Kind, Reason, "
                          "Detail) values (?, ?, ?, ?, ?, ?, ?)"),
           {e.AtMs, e.ItemId, e.ItemName, e.What, static_cast<int>(e.Kind),
            static_cast<int>(e.Reason), e.Detail});
  t.Commit();
}

// Deletes rows older than nowMs minus days whole days: with days = 30 the cutoff is 2,592,000,000
// ms before nowMs. Returns how many rows went.
int PrunePlayLog(qint64 nowMs, int days) {
  TQuery q;
  q.Exec(QStringLiteral("delete from _PlayLog where AtMs < ?"), {nowMs - days * kDayMs});
  return q.Raw().numRowsAffected();
}

namespace {
// An itemId or kind below 0 means no filter on it. The values are filled in the same order as the
// placeholders. uniqid breaks ties between events of the same millisecond, and the paged query
// below relies on that order.
QString DayQuery(const QDate &day, int itemId, int kind, QVariantList *values) {
  QString sql = QStringLiteral("select AtMs, ItemId, ItemName, What, Kind, Reason, Detail from "
                               "_PlayLog where AtMs >= ? and AtMs < ?");
  *values = {StartOfDayMs(day), StartOfDayMs(day.addDays(1))};
  if (itemId >= 0) {
    sql += QStringLiteral(" and ItemId = ?");
    *values << itemId;
  }
  if (kind >= 0) {
    sql += QStringLiteral(" and Kind = ?");
    *values << kind;
  }
  return sql + QStringLiteral(" order by AtMs, uniqid");
}

// The column indexes follow DayQuery's select list; the paged query adds uniqid as column 7.
TPlayEvent EventOfRow(const QSqlQuery &q) {
  TPlayEvent e;
  e.AtMs = q.value(0).toLongLong();
  e.ItemId = q.value(1).toInt();
  e.ItemName = q.value(2).toString();
  e.What = q.value(3).toString();
  e.Kind = static_cast<TPlayEventKind>(q.value(4).toInt());
  e.Reason = static_cast<TPlayEventReason>(q.value(5).toInt());
  e.Detail = q.value(6).toString();
  return e;
}
} // namespace

// Runs on the main connection, so a failure throws instead of returning empty.
QList<TPlayEvent> PlayLogOfDay(const QDate &day, int itemId, int kind) {
  QVariantList values;
  const QString sql = DayQuery(day, itemId, kind, &values);
  QList<TPlayEvent> rows;
  TQuery q;
  for (q.Exec(sql, values); !q.Eof(); q.Next())
    rows << EventOfRow(q.Raw());
  return rows;
}

namespace {
// Runs f(db) on a read-only connection of its own to dbFile (so any thread may read); false
// when the file cannot be opened.
QString NextReaderName() {
  // Qt connection names are global to the process, so each reader gets a new number, and readers
  // on several threads never share a name.
  static QAtomicInteger<quint64> counter;
  return QStringLiteral("PlayLogReader%1").arg(counter.fetchAndAddRelaxed(1));
}

// A missing file counts as not opened. The busy timeout lets a read wait up to 5 s for a writer's
// lock. db lives in an inner scope so that no copy of the connection is left when removeDatabase
// runs.
template <class F> bool WithReadConnection(const QString &dbFile, F f) {
  const QString name = NextReaderName();
  bool opened = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    db.setDatabaseName(dbFile);
    if (QFileInfo(dbFile).isFile() && db.open()) {
      opened = true;
      f(db);
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return opened;
}

// Binds values by position in order. It is false when either prepare or exec fails, and the reason
// is then in q.lastError().
bool Prepared(QSqlQuery &q, const QString &sql, const QVariantList &values) {
  if (!q.prepare(sql)) return false;
  for (const QVariant &v : values)
    q.addBindValue(v);
  return q.exec();
}

// One row per item logged that day (ItemId 0 is left out). It ignores any item or kind filter, so
// the list of items offered always holds every item of the day.
const QString kItemsOfDaySql = QStringLiteral(
    "select ItemId, ItemName, max(uniqid) from _PlayLog where AtMs >= ? and AtMs < ? and "
    "ItemId <> 0 group by ItemId order by ItemName, ItemId");
} // namespace

// Empty when the file cannot be opened or the query fails; an empty list when the day has no rows.
std::optional<QList<TPlayEvent>> ReadPlayLogOfDay(const QString &dbFile, const QDate &day) {
  std::optional<QList<TPlayEvent>> rows;
  WithReadConnection(dbFile, [&](QSqlDatabase &db) {
    QVariantList values;
    QSqlQuery q(db);
    if (Prepared(q, DayQuery(day, -1, -1, &values), values)) {
      rows.emplace();
      while (q.next())
        rows->append(EventOfRow(q));
    }
  });
  return rows;
}

// Keyset paging: asks for pageSize + 1 rows, and the extra row only sets More. With pageSize 50,
// up to 51 rows come back; the 51st sets More, and Next is the (AtMs, uniqid) of row 50.
TPlayLogPage ReadPlayLogPage(const QString &dbFile, const TPlayLogFilter &filter,
                             const std::optional<TPlayLogCursor> &after, int pageSize) {
  TPlayLogPage page;
  const bool opened = WithReadConnection(dbFile, [&](QSqlDatabase &db) {
    QVariantList values;
    QString sql = DayQuery(filter.Day, filter.ItemId, filter.Kind, &values);
    // The rows after the cursor, in the day's order (AtMs, uniqid), by the AtMs index.
    const int order = int(sql.indexOf(QStringLiteral(" order by")));
    QString where;
    if (after) {
      where = QStringLiteral(" and (AtMs > ? or (AtMs = ? and uniqid > ?))");
      values << after->AtMs << after->AtMs << after->Id;
    }
    const QString pageSql = sql.left(order).replace(QStringLiteral("Detail from"),
                                                    QStringLiteral("Detail, uniqid from")) +
                            where + sql.mid(order) + QStringLiteral(" limit ?");
    values << pageSize + 1;
    QSqlQuery q(db);
    if (!Prepared(q, pageSql, values)) {
      page.Error = q.lastError().text();
      return;
    }
    while (q.next()) {
      if (page.Rows.size() == pageSize) {
        page.More = true;
        break;
      }
      page.Rows << EventOfRow(q);
      // The cursor of the last row taken; the caller passes it back as after to get the next page.
      page.Next = {q.value(0).toLongLong(), q.value(7).toLongLong()};
    }
    page.Ok = true;
  });
  // Ok stays false; this is the text when the connection could not be opened at all.
  if (!opened) page.Error = QStringLiteral("无法打开数据库: ") + dbFile;
  return page;
}

TPlayLogSummary ReadPlayLogSummary(const QString &dbFile, const TPlayLogFilter &filter) {
  TPlayLogSummary summary;
  const bool opened = WithReadConnection(dbFile, [&](QSqlDatabase &db) {
    QVariantList values;
    const QString sql = DayQuery(filter.Day, filter.ItemId, filter.Kind, &values);
    // Reuses the filtered query from " from " up to " order by", giving for example "select
    // count(*) from _PlayLog where AtMs >= ? and AtMs < ? and Kind = ?".
    const int from = int(sql.indexOf(QStringLiteral(" from ")));
    const int to = int(sql.indexOf(QStringLiteral(" order by")));
    QSqlQuery c(db);
    if (!Prepared(c, QStringLiteral("select count(*)") + sql.mid(from, to - from), values) ||
        !c.next()) {
      summary.Error = c.lastError().text();
      return;
    }
    summary.Total = c.value(0).toInt();
    QSqlQuery i(db);
    if (!Prepared(i, kItemsOfDaySql,
                  {StartOfDayMs(filter.Day), StartOfDayMs(filter.Day.addDays(1))})) {
      summary.Error = i.lastError().text();
      return;
    }
    while (i.next())
      summary.Items << TPlayLogItem{i.value(0).toInt(), i.value(1).toString()};
    summary.Ok = true;
  });
  if (!opened) summary.Error = QStringLiteral("无法打开数据库: ") + dbFile;
  return summary;
}

// Reads every row first and then writes the file. QSaveFile writes to a temporary file and
// replaces path only on commit, so a failed export leaves any earlier file as it was. When the
// read fails, no file is written.
TPlayLogExport ExportPlayLog(const QString &dbFile, const TPlayLogFilter &filter,
                             const QString &path) {
  TPlayLogExport result;
  QList<TPlayEvent> rows;
  bool read = false;
  const bool opened = WithReadConnection(dbFile, [&](QSqlDatabase &db) {
    QVariantList values;
    QSqlQuery q(db);
    // Rows are read once, in order, so Qt need not keep the ones already read.
    q.setForwardOnly(true);
    if (!Prepared(q, DayQuery(filter.Day, filter.ItemId, filter.Kind, &values), values)) {
      result.Error = q.lastError().text();
      return;
    }
    while (q.next())
      rows << EventOfRow(q);
    read = true;
  });
  if (!opened) result.Error = QStringLiteral("无法打开数据库: ") + dbFile;
  if (!read) return result;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(PlayLogCsv(rows)) < 0 || !file.commit()) {
    result.Error = file.errorString();
    return result;
  }
  result.Ok = true;
  result.Rows = int(rows.size());
  return result;
}

// Runs on the main connection; a failure throws through TQuery.
QList<TPlayLogItem> PlayLogItemsOfDay(const QDate &day) {
  QList<TPlayLogItem> items;
  TQuery q;
  // The name of each item's last row of the day: SQLite takes the bare column ItemName from
  // the row that holds max(uniqid).
  for (q.Exec(kItemsOfDaySql, {StartOfDayMs(day), StartOfDayMs(day.addDays(1))}); !q.Eof();
       q.Next())
    items << TPlayLogItem{q.Value(0).toInt(), q.Value(1).toString()};
  return items;
}

QString CsvField(const QString &text) {
  // A spreadsheet reads a cell that begins with one of these as a formula (a tab or carriage
  // return first hides one behind it): such a cell starts with a single quote, which the
  // spreadsheet shows as text, and is always quoted.
  static const QString formulaStart = QStringLiteral("=+-@\t\r");
  // "=1+1" becomes "'=1+1" and is then quoted; a cell such as "a,b" or " x" is quoted only, to
  // keep the comma or the space.
  const bool formula = !text.isEmpty() && formulaStart.contains(text.front());
  const bool quote = formula || text.contains(QLatin1Char(',')) ||
                     text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) ||
                     text.contains(QLatin1Char('\r')) ||
                     (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
  if (!quote) return text;
  QString quoted = formula ? QLatin1Char('\'') + text : text;
  // Quotes inside a field are doubled: say "hi" becomes ""say ""hi""""
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Local time, to the millisecond.
QString PlayLogTimeText(qint64 atMs) {
  return QDateTime::fromMSecsSinceEpoch(atMs).toString(QStringLiteral("hh:mm:ss.zzz"));
}

// Lines end in CRLF, and an ItemId of 0 leaves its cell empty. The UTF-8 byte order mark in front
// lets a spreadsheet read the Chinese header and text as UTF-8.
QByteArray PlayLogCsv(const QList<TPlayEvent> &rows) {
  const QString eol = QStringLiteral("\r\n");
  QString text = QStringLiteral("日期,时间,节目编号,节目名称,播放内容,事件,原因,详情") + eol;
  for (const TPlayEvent &e : rows) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(e.AtMs);
    const QStringList fields{at.toString(QStringLiteral("yyyy-MM-dd")),
                             PlayLogTimeText(e.AtMs),
                             e.ItemId ? QString::number(e.ItemId) : QString(),
                             e.ItemName,
                             e.What,
                             PlayEventKindText(e.Kind),
                             PlayEventReasonText(e.Reason),
                             e.Detail};
    QStringList quoted;
    for (const QString &f : fields)
      quoted << CsvField(f);
    text += quoted.join(QLatin1Char(',')) + eol;
  }
  return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// ---------------------------------------------------------------------------------------

namespace {
// A text column is never NULL: an empty text is stored as ''.
QVariant Text(const QString &text) {
  // A null QString would bind as NULL, so it is replaced with an empty text.
  return text.isNull() ? QVariant(QLatin1String("")) : QVariant(text);
}

// Stores events through the connection db in one transaction; the error's text, or empty.
QString WriteEvents(QSqlDatabase &db, const QList<TPlayEvent> &events) {
  // Nothing to write: no transaction is begun. Every failure below rolls back, so a batch is
  // stored whole or not at all.
  if (events.isEmpty()) return {};
  if (!db.transaction()) return db.lastError().text();
  QSqlQuery q(db);
  if (!q.prepare(QStringLiteral("insert into _PlayLog (AtMs, ItemId, ItemName, What, Kind, "
                                "Reason, Detail) values (?, ?, ?, ?, ?, ?, ?)"))) {
    const QString error = q.lastError().text();
    db.rollback();
    return error;
  }
  for (const TPlayEvent &e : events) {
    for (const QVariant &v :
         QVariantList{e.AtMs, e.ItemId, Text(e.ItemName), Text(e.What), static_cast<int>(e.Kind),
                      static_cast<int>(e.Reason), Text(e.Detail)})
      q.addBindValue(v);
    if (!q.exec()) {
      const QString error = q.lastError().text();
      q.finish();
      db.rollback();
      return error;
    }
  }
  // Releases the statement before the commit ends the transaction.
  q.finish();
  if (!db.commit()) {
    const QString error = db.lastError().text();
    db.rollback();
    return error;
  }
  return {};
}
} // namespace

// The writer's half on its own thread: the queue it takes batches from (shared with the
// writer, under a lock) and its own connection.
class TPlayLogStore : public QObject {
public:
  // Guards Queue and Writing: the writer's Add and Pending take it on the main thread, and
  // WriteQueued takes it on the store's thread.
  QMutex Lock;
  QList<TPlayEvent> Queue; // waiting, oldest first
  // Counted in Pending, so the events of a batch being written still show as waiting.
  int Writing = 0;         // taken from the queue, being written

  ~TPlayLogStore() override { Close(); }

  struct TOutcome {
    bool Ok = true;
    bool Wrote = false;
    QString Error;
  };
  // Writes everything queued (on the store's thread); on failure the events go back to the
  // head of the queue, before any that came meanwhile.
  TOutcome WriteQueued(const QString &dbFile) {
    QList<TPlayEvent> batch;
    {
      QMutexLocker locker(&Lock);
      // The whole queue is taken at once, so Add never waits for a write. Example: with A and B
      // taken and C added meanwhile, a failure leaves A, B, C.
      batch.swap(Queue);
      Writing = int(batch.size());
    }
    TOutcome outcome;
    // Ok with Wrote false: the callers read this as nothing to report.
    if (batch.isEmpty()) return outcome;
    QString error = Open(dbFile);
    if (error.isEmpty()) error = WriteEvents(FDb, batch);
    QMutexLocker locker(&Lock);
    Writing = 0;
    if (!error.isEmpty()) {
      Queue = batch + Queue;
      outcome.Ok = false;
      outcome.Error = error;
      return outcome;
    }
    outcome.Wrote = true;
    return outcome;
  }
  // Deletes the rows older than days before nowMs; the error's text, or empty.
  QString Prune(const QString &dbFile, qint64 nowMs, int days) {
    QString error = Open(dbFile);
    if (!error.isEmpty()) return error;
    QSqlQuery q(FDb);
    if (!q.prepare(QStringLiteral("delete from _PlayLog where AtMs < ?")))
      return q.lastError().text();
    q.addBindValue(nowMs - days * kDayMs);
    if (!q.exec()) return q.lastError().text();
    return {};
  }
  void Close() {
    if (FName.isEmpty()) return;
    FDb.close();
    FDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(FName);
    FName.clear();
    FFile.clear();
  }

private:
  QString Open(const QString &dbFile) {
    if (dbFile.isEmpty()) return QStringLiteral("数据库未打开");
    // Reuses the connection while the file is the same and still open; a different FilePath closes
    // it and makes a new one.
    if (!FName.isEmpty() && FFile == dbFile && FDb.isOpen()) return {};
    Close();
    static QAtomicInteger<quint64> counter;
    // A new name for each connection made, so it never clashes with the readers or with an earlier
    // writer connection.
    FName = QStringLiteral("PlayLogWriter%1").arg(counter.fetchAndAddRelaxed(1));
    FDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
    FDb.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    FDb.setDatabaseName(dbFile);
    FFile = dbFile;
    if (!QFileInfo(dbFile).isFile() || !FDb.open()) {
      const QString error =
          QStringLiteral("无法打开数据库: ") + dbFile + QLatin1Char(' ') + FDb.lastError().text();
      // The failed connection is removed, so the next try starts fresh.
      Close();
      return error;
    }
    return {};
  }
  QString FName, FFile;
  QSqlDatabase FDb;
};

// FStore has no parent (moveToThread needs that) and is deleted in the destructor; the thread is a
// child of the writer.
TPlayLogWriter::TPlayLogWriter(QObject *parent)
    : QObject(parent), FNow([] { return QDateTime::currentMSecsSinceEpoch(); }),
      FThread(new QThread(this)), FStore(new TPlayLogStore) {
  FThread->setObjectName(QStringLiteral("PlayLogWriter"));
  FStore->moveToThread(FThread);
  FThread->start();
  // Single shot: the first Add starts it, and later Adds before it fires go into the same batch.
  FBatchTimer.setSingleShot(true);
  connect(&FBatchTimer, &QTimer::timeout, this, &TPlayLogWriter::FlushSoon);
  // The day's change is looked for every few minutes; the pruning itself runs once a day.
  FDayTimer.setInterval(5 * 60 * 1000);
  connect(&FDayTimer, &QTimer::timeout, this, &TPlayLogWriter::PruneIfDue);
}

TPlayLogWriter::~TPlayLogWriter() {
  // The last batch is written; nobody is told any more (the log window may be going too).
  blockSignals(true);
  // Runs synchronously; after a failure, Pending counts the events put back in the queue.
  if (!Flush()) EngineLog(QStringLiteral("播放日志: %1 条记录未能写入").arg(Pending()));
  // The connection is closed on the thread that made it.
  TPlayLogStore *store = FStore;
  // Must run before quit: once the thread's event loop has stopped, the call could not be
  // delivered.
  QMetaObject::invokeMethod(
      store, [store] { store->Close(); }, Qt::BlockingQueuedConnection);
  FThread->quit();
  FThread->wait();
  delete FStore;
}

int TPlayLogWriter::Pending() const {
  QMutexLocker locker(&FStore->Lock);
  return int(FStore->Queue.size()) + FStore->Writing;
}

void TPlayLogWriter::Start() {
  // FPrunedOn is cleared so that the prune runs at once, even if one already ran today.
  FStarted = true;
  FPrunedOn = QDate();
  PruneIfDue();
  FDayTimer.start();
}

void TPlayLogWriter::PruneIfDue() {
  if (!FStarted) return;
  // The file, the day count and the time are read here on the main thread and sent along with the
  // call. FPrunedOn allows at most one prune per calendar day of FNow.
  const qint64 now = FNow();
  const QDate today = QDateTime::fromMSecsSinceEpoch(now).date();
  if (today == FPrunedOn) return;
  FPrunedOn = today;
  const int days = Settings().PlayLogDays();
  const QString file = ADOMain().FilePath;
  TPlayLogStore *store = FStore;
  QPointer<TPlayLogWriter> self(this);
  QMetaObject::invokeMethod(store, [=] {
    const QString error = store->Prune(file, now, days);
    if (error.isEmpty()) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, today, error] {
          if (!self) return;
          // Cleared only if no later day has been set meanwhile, so the next timer tick or written
          // batch tries again.
          if (self->FPrunedOn == today) self->FPrunedOn = QDate(); // tried again later
          // Ok is true and Wrote false, because no events were involved; only the prune's error is
          // reported.
          self->Report(TResult{true, false, {}, true, error});
        },
        Qt::QueuedConnection);
  });
}

void TPlayLogWriter::Report(const TResult &result) {
  if (result.PruneFailed) {
    EngineLog(QStringLiteral("播放日志: 清理失败: ") + result.PruneError);
    emit Failed(result.PruneError);
  }
  if (!result.Ok) {
    // Kept for the next try; a busy or full disk is often over a moment later.
    EngineLog(QStringLiteral("播放日志: 写入失败: ") + result.Error);
    // The events are already back in the queue (WriteQueued); restarting the timer tries the batch
    // again after kRetryDelayMs.
    FBatchTimer.start(kRetryDelayMs);
    emit Failed(result.Error);
    return;
  }
  if (result.Wrote) {
    // A successful write also checks the day, so pruning catches up after a failure without
    // waiting for the day timer.
    PruneIfDue();
    emit Written();
  }
}

void TPlayLogWriter::Add(const TPlayEvent &event) {
  {
    QMutexLocker locker(&FStore->Lock);
    FStore->Queue << event;
  }
  // Not restarted while it is running, so a burst of events shares one delay and a pending retry
  // delay is not cut short.
  if (!FBatchTimer.isActive()) FBatchTimer.start(kBatchDelayMs);
}

void TPlayLogWriter::FlushSoon() {
  FBatchTimer.stop();
  const QString file = ADOMain().FilePath;
  TPlayLogStore *store = FStore;
  QPointer<TPlayLogWriter> self(this);
  QMetaObject::invokeMethod(store, [=] {
    const TPlayLogStore::TOutcome outcome = store->WriteQueued(file);
    // Nothing was queued, so nothing is reported.
    if (!outcome.Wrote && outcome.Ok) return; // nothing was queued
    QMetaObject::invokeMethod(
        self.data(),
        [self, outcome] {
          if (self) self->Report(TResult{outcome.Ok, outcome.Wrote, outcome.Error, false, {}});
        },
        Qt::QueuedConnection);
  });
}

quint64 TPlayLogWriter::RequestFlush() {
  FBatchTimer.stop();
  // Calls on the store's thread run in the order they were queued, so Flushed(token) means every
  // event added before this call has been tried. It is emitted even when nothing was written.
  const quint64 token = ++FLastToken;
  const QString file = ADOMain().FilePath;
  TPlayLogStore *store = FStore;
  QPointer<TPlayLogWriter> self(this);
  // Behind every write asked for before it on the writer's thread.
  QMetaObject::invokeMethod(store, [=] {
    const TPlayLogStore::TOutcome outcome = store->WriteQueued(file);
    QMetaObject::invokeMethod(
        self.data(),
        [self, outcome, token] {
          if (!self) return;
          if (outcome.Wrote || !outcome.Ok)
            self->Report(TResult{outcome.Ok, outcome.Wrote, outcome.Error, false, {}});
          emit self->Flushed(token, outcome.Ok);
        },
        Qt::QueuedConnection);
  });
  return token;
}

bool TPlayLogWriter::Flush() {
  FBatchTimer.stop();
  const QString file = ADOMain().FilePath;
  TPlayLogStore *store = FStore;
  TPlayLogStore::TOutcome outcome;
  // Blocks until the store's thread has run the write, so capturing outcome by reference is sound;
  // the result is reported here rather than through the event loop.
  QMetaObject::invokeMethod(
      store, [&] { outcome = store->WriteQueued(file); }, Qt::BlockingQueuedConnection);
  Report(TResult{outcome.Ok, outcome.Wrote, outcome.Error, false, {}});
  return outcome.Ok;
}
