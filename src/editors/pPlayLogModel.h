#pragma once
// The rows of the window "播放日志" as a model that pages them in from a worker: the first
// page is read off the window's thread through a connection of its own, the count and the
// day's items right after it, and further pages when the view comes near its last row
// (FollowScrolling). A day of hundreds of thousands of rows thus never holds the window, nor
// the play clock on its thread.
#include "data/pPlayLog.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QAbstractItemView;

class TPlayLogModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum TColumn { colTime = 0, colItem, colWhat, colKind, colReason, colCount };
  static constexpr int kPageSize = 500;

  explicit TPlayLogModel(QObject *parent = nullptr);
  ~TPlayLogModel() override;

  // Shows the rows of filter in the database file dbFile, from the first page; what was
  // shown goes at once, a reading still under way is forgotten.
  void Load(const QString &dbFile, const TPlayLogFilter &filter);
  // A page or the count is being read.
  bool Loading() const { return FInFlight || FSummaryInFlight; }
  // Rows follow what is read; FetchNext asks for the next page (nothing while one is read).
  bool HasMore() const { return FMore; }
  void FetchNext();
  // Asks for the next page whenever view's scroll bar comes within a screen of its end (or
  // the rows read do not fill it).
  void FollowScrolling(QAbstractItemView *view);
  // All rows of the filter (-1 until the first page has come).
  int Total() const { return FTotal; }
  const QList<TPlayEvent> &Rows() const { return FRows; }
  const TPlayLogFilter &Filter() const { return FFilter; }

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

signals:
  // The day's items and the number of rows of the filter are in.
  void SummaryLoaded(const QList<TPlayLogItem> &items, int total);
  // A page came: rows were added.
  void PageLoaded();
  // The database could not be read.
  void Failed(const QString &message);

private:
  void Request(const std::optional<TPlayLogCursor> &after);
  void Arrived(quint64 generation, const TPlayLogPage &page);
  void NearEnd();
  QPointer<QAbstractItemView> FView;
  QString FDbFile;
  TPlayLogFilter FFilter;
  QList<TPlayEvent> FRows;
  TPlayLogCursor FNext;
  bool FMore = false;
  bool FInFlight = false;
  bool FSummaryInFlight = false;
  int FTotal = -1;
  quint64 FGeneration = 0;
  // The generation asked for last, seen by the reader: a reading asked for an earlier one is
  // not run at all.
  std::shared_ptr<std::atomic<quint64>> FLatest = std::make_shared<std::atomic<quint64>>(0);
};

// The thread the log is read on: one reading at a time, in the order asked, each through a
// connection of its own; the window's thread never waits for the database.
// The pages have a thread of their own, the long readings (counts, exports) another, so a
// count over a long day never holds up the next page.
namespace PlayLogReader {
enum class TLane { Pages, Long };
void RunJob(TLane lane, std::function<void()> job);
// Runs job there, then done(result) on the window's thread, unless receiver has gone.
template <class R>
void Run(QObject *receiver, TLane lane, std::function<R()> job,
         std::function<void(const R &)> done) {
  QPointer<QObject> guard(receiver);
  RunJob(lane, [guard, job = std::move(job), done = std::move(done)] {
    R result = job();
    if (!QCoreApplication::instance()) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, done, result = std::move(result)] {
          if (guard) done(result);
        },
        Qt::QueuedConnection);
  });
}
} // namespace PlayLogReader
