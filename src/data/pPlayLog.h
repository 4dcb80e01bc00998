#pragma once
// The as-run log in the table _PlayLog: the writer that stores the broadcast engine's events
// in batches, the pruning of old rows, the queries of the log window and its CSV export.
#include "common/pPlayEvent.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <functional>
#include <optional>

// Stores the events in order in one transaction. Throws EDatabaseError; then nothing is stored.
void WritePlayEvents(const QList<TPlayEvent> &events);
// Deletes the rows older than `days` days before nowMs; returns how many were deleted.
int PrunePlayLog(qint64 nowMs, int days);

// The rows of one local calendar day, oldest first (events of the same ms in the order they
// were stored). itemId and kind narrow them down; -1 means any.
QList<TPlayEvent> PlayLogOfDay(const QDate &day, int itemId = -1, int kind = -1);
// The same rows of one day (all of them) read through a read-only connection of its own to the
// database file dbFile, so that any thread may call it; std::nullopt when it cannot be read.
std::optional<QList<TPlayEvent>> ReadPlayLogOfDay(const QString &dbFile, const QDate &day);
// An item with rows on a day: its id and its last name that day.
struct TPlayLogItem {
  int Id = 0;
  QString Name;
  bool operator==(const TPlayLogItem &) const = default;
};
// Which rows of a day the log window shows: itemId and kind narrow them down (-1: any).
struct TPlayLogFilter {
  QDate Day;
  int ItemId = -1;
  int Kind = -1;
};
// One page of those rows, oldest first, read through a read-only connection of its own to
// dbFile (any thread may call it): the first page with after == std::nullopt, each next one
// after the last row of the one before.
struct TPlayLogCursor {
  qint64 AtMs = 0;
  qint64 Id = 0; // uniqid of the last row read
};
struct TPlayLogPage {
  bool Ok = false;
  QString Error;          // the database's message when not Ok
  QList<TPlayEvent> Rows; // at most the page size
  TPlayLogCursor Next;    // where the next page starts
  bool More = false;      // rows follow
};
TPlayLogPage ReadPlayLogPage(const QString &dbFile, const TPlayLogFilter &filter,
                             const std::optional<TPlayLogCursor> &after, int pageSize);
// How many rows the filter has, and the day's items (as PlayLogItemsOfDay), read the same way.
struct TPlayLogSummary {
  bool Ok = false;
  QString Error;
  int Total = 0;
  QList<TPlayLogItem> Items;
};
TPlayLogSummary ReadPlayLogSummary(const QString &dbFile, const TPlayLogFilter &filter);
// All rows of the filter as the export writes them, into the file path (written whole or not
// at all); returns the number of rows, or the error's text.
struct TPlayLogExport {
  bool Ok = false;
  int Rows = 0;
  QString Error;
};
TPlayLogExport ExportPlayLog(const QString &dbFile, const TPlayLogFilter &filter,
                             const QString &path);

// The items with rows on that day (item id 0, events of no item, left out), by name; an item
// renamed during the day is listed under its last name.
QList<TPlayLogItem> PlayLogItemsOfDay(const QDate &day);

// The rows as the log window's export writes them: UTF-8 with a byte order mark, a header
// line, one line per row, lines ended by CR LF, each field written by CsvField.
QByteArray PlayLogCsv(const QList<TPlayEvent> &rows);
// One CSV field, the one rule of every CSV file the program writes: quoted when it holds a
// comma, a quote, a line break or leading or trailing blanks (its quotes doubled); a field
// that begins with "=", "+", "-", "@", a tab or a carriage return, which a spreadsheet would
// take for a formula, gets a leading single quote and is quoted.
QString CsvField(const QString &text);
// An event's time of day as the window shows it: "hh:mm:ss.zzz" (local time).
QString PlayLogTimeText(qint64 atMs);

// Collects the engine's events and writes them a moment later, all that came in the meantime
// in one transaction, so that a start is never held up by the disk. The writing runs on a
// thread of its own with a connection of its own to the open database's file, so a locked
// database or a big write never waits on the thread of the window and the play clock. A
// failed write keeps the events (before any that came since) and tries again later. Prunes
// at Start and then once a day. Its destructor writes what is still queued.
class TPlayLogStore;
class TPlayLogWriter : public QObject {
  Q_OBJECT
public:
  explicit TPlayLogWriter(QObject *parent = nullptr);
  ~TPlayLogWriter() override;

  // The wall clock used for pruning, ms since the epoch (default: the machine's).
  void SetNow(std::function<qint64()> now) { FNow = std::move(now); }
  // Prunes (on the writer's thread) now and from then on whenever the day has changed.
  void Start();
  // Writes what is queued now and waits for it (the program's end); false (and the events
  // kept) when the write failed. Never on the window's thread while the program runs: a
  // locked database holds it up to the connection's busy timeout.
  bool Flush();
  // Has what is queued now written on the writer's thread without waiting, and answers with
  // Flushed(token, ok) when that write is over (also when nothing was queued): a reader that
  // starts then sees every event added before the request. Returns the request's token.
  quint64 RequestFlush();
  // Has what is queued written now, without waiting; Written or Failed follows.
  void FlushSoon();
  // Events not yet stored (queued or being written).
  int Pending() const;
  // How long an event waits for the others of its batch, and the wait after a failed write.
  static constexpr int kBatchDelayMs = 250;
  static constexpr int kRetryDelayMs = 5000;

public slots:
  // Queues one event; the batch is written kBatchDelayMs later.
  void Add(const TPlayEvent &event);

signals:
  // A batch was stored (the log window reads its day again).
  void Written();
  // A write or a pruning failed: the database's message.
  void Failed(const QString &message);
  // The write asked for by RequestFlush is over: stored (ok), or failed and kept for the next
  // try.
  void Flushed(quint64 token, bool ok);

private:
  struct TResult {
    bool Ok = true;
    bool Wrote = false;
    QString Error;
    bool PruneFailed = false;
    QString PruneError;
  };
  void PruneIfDue();
  void Report(const TResult &result);
  std::function<qint64()> FNow;
  QTimer FBatchTimer;
  QTimer FDayTimer;
  QDate FPrunedOn;
  bool FStarted = false;
  quint64 FLastToken = 0;
  QThread *FThread = nullptr;
  TPlayLogStore *FStore = nullptr;
};
