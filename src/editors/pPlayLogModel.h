#pragma once
// The rows of the window "播放日志" as a model that pages them in from a worker: the first
// page (with the count and the day's items) is read off the window's thread through a
// connection of its own, and further pages as the view scrolls down (fetchMore). A day of
// hundreds of thousands of rows thus never holds the window, nor the play clock on its thread.
#include "data/pPlayLog.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QPointer>
#include <functional>
#include <optional>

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
  // A page is being read.
  bool Loading() const { return FInFlight; }
  // All rows of the filter (-1 until the first page has come).
  int Total() const { return FTotal; }
  const QList<TPlayEvent> &Rows() const { return FRows; }
  const TPlayLogFilter &Filter() const { return FFilter; }

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex &parent) const override;
  void fetchMore(const QModelIndex &parent) override;

signals:
  // The first page is in: the day's items and the number of rows of the filter.
  void FirstPageLoaded(const QList<TPlayLogItem> &items, int total);
  // A page came: rows were added.
  void PageLoaded();
  // The database could not be read.
  void Failed(const QString &message);

private:
  void Request(const std::optional<TPlayLogCursor> &after);
  void Arrived(quint64 generation, bool first, const TPlayLogPage &page);
  QString FDbFile;
  TPlayLogFilter FFilter;
  QList<TPlayEvent> FRows;
  TPlayLogCursor FNext;
  bool FMore = false;
  bool FInFlight = false;
  int FTotal = -1;
  quint64 FGeneration = 0;
};

// The thread the log is read on: one reading at a time, in the order asked, each through a
// connection of its own; the window's thread never waits for the database.
namespace PlayLogReader {
void RunJob(std::function<void()> job);
// Runs job there, then done(result) on the window's thread, unless receiver has gone.
template <class R>
void Run(QObject *receiver, std::function<R()> job, std::function<void(const R &)> done) {
  QPointer<QObject> guard(receiver);
  RunJob([guard, job = std::move(job), done = std::move(done)] {
    R result = job();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, done, result = std::move(result)] {
          if (guard) done(result);
        },
        Qt::QueuedConnection);
  });
}
} // namespace PlayLogReader
