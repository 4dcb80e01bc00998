#include "data/pPlayLog.h"

#include "common/pLog.h"
#include "data/pADOMain.h"
#include "data/pSettings.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

qint64 StartOfDayMs(const QDate &day) { return day.startOfDay().toMSecsSinceEpoch(); }
} // namespace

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

int PrunePlayLog(qint64 nowMs, int days) {
  TQuery q;
  q.Exec(QStringLiteral("delete from _PlayLog where AtMs < ?"), {nowMs - days * kDayMs});
  return q.Raw().numRowsAffected();
}

namespace {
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
  static QAtomicInteger<quint64> counter;
  return QStringLiteral("PlayLogReader%1").arg(counter.fetchAndAddRelaxed(1));
}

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

bool Prepared(QSqlQuery &q, const QString &sql, const QVariantList &values) {
  if (!q.prepare(sql)) return false;
  for (const QVariant &v : values)
    q.addBindValue(v);
  return q.exec();
}

const QString kItemsOfDaySql = QStringLiteral(
    "select ItemId, ItemName, max(uniqid) from _PlayLog where AtMs >= ? and AtMs < ? and "
    "ItemId <> 0 group by ItemId order by ItemName, ItemId");
} // namespace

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
      page.Next = {q.value(0).toLongLong(), q.value(7).toLongLong()};
    }
    page.Ok = true;
  });
  if (!opened) page.Error = QStringLiteral("无法打开数据库: ") + dbFile;
  return page;
}

TPlayLogSummary ReadPlayLogSummary(const QString &dbFile, const TPlayLogFilter &filter) {
  TPlayLogSummary summary;
  const bool opened = WithReadConnection(dbFile, [&](QSqlDatabase &db) {
    QVariantList values;
    const QString sql = DayQuery(filter.Day, filter.ItemId, filter.Kind, &values);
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

TPlayLogExport ExportPlayLog(const QString &dbFile, const TPlayLogFilter &filter,
                             const QString &path) {
  TPlayLogExport result;
  QList<TPlayEvent> rows;
  bool read = false;
  const bool opened = WithReadConnection(dbFile, [&](QSqlDatabase &db) {
    QVariantList values;
    QSqlQuery q(db);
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
  const bool formula = !text.isEmpty() && formulaStart.contains(text.front());
  const bool quote = formula || text.contains(QLatin1Char(',')) ||
                     text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) ||
                     text.contains(QLatin1Char('\r')) ||
                     (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
  if (!quote) return text;
  QString quoted = formula ? QLatin1Char('\'') + text : text;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString PlayLogTimeText(qint64 atMs) {
  return QDateTime::fromMSecsSinceEpoch(atMs).toString(QStringLiteral("hh:mm:ss.zzz"));
}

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

TPlayLogWriter::TPlayLogWriter(QObject *parent)
    : QObject(parent), FNow([] { return QDateTime::currentMSecsSinceEpoch(); }) {
  FBatchTimer.setSingleShot(true);
  connect(&FBatchTimer, &QTimer::timeout, this, &TPlayLogWriter::Flush);
  // The day's change is looked for every few minutes; the pruning itself runs once a day.
  FDayTimer.setInterval(5 * 60 * 1000);
  connect(&FDayTimer, &QTimer::timeout, this, &TPlayLogWriter::PruneIfDue);
}

TPlayLogWriter::~TPlayLogWriter() {
  // The last batch is written; nobody is told any more (the log window may be going too).
  blockSignals(true);
  if (!Flush()) EngineLog(QStringLiteral("播放日志: %1 条记录未能写入").arg(FQueue.size()));
}

void TPlayLogWriter::Start() {
  FStarted = true;
  FPrunedOn = QDate();
  PruneIfDue();
  FDayTimer.start();
}

void TPlayLogWriter::PruneIfDue() {
  if (!FStarted) return;
  const QDate today = QDateTime::fromMSecsSinceEpoch(FNow()).date();
  if (today == FPrunedOn) return;
  try {
    PrunePlayLog(FNow(), Settings().PlayLogDays());
    FPrunedOn = today;
  } catch (const std::exception &e) {
    const QString message = QString::fromUtf8(e.what());
    EngineLog(QStringLiteral("播放日志: 清理失败: ") + message);
    emit Failed(message);
  }
}

void TPlayLogWriter::Add(const TPlayEvent &event) {
  FQueue << event;
  if (!FBatchTimer.isActive()) FBatchTimer.start(kBatchDelayMs);
}

bool TPlayLogWriter::Flush() {
  FBatchTimer.stop();
  if (FQueue.isEmpty()) return true;
  try {
    WritePlayEvents(FQueue);
  } catch (const std::exception &e) {
    // Kept for the next try; a busy or full disk is often over a moment later.
    const QString message = QString::fromUtf8(e.what());
    EngineLog(QStringLiteral("播放日志: 写入失败: ") + message);
    FBatchTimer.start(kRetryDelayMs);
    emit Failed(message);
    return false;
  }
  FQueue.clear();
  PruneIfDue();
  emit Written();
  return true;
}
