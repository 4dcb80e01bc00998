/*
 * Presents play log events as a table whose rows are read in pages by jobs on two single-thread
 * lanes: one lane for pages, the other for long readings such as the summary. Load clears the rows
 * and raises a generation number. Each reading carries the generation it was asked for, so a
 * reading for an earlier Load is skipped on the worker through the shared atomic, or dropped when
 * it arrives. Arrived appends rows and keeps the cursor, and NearEnd, driven by the scroll bar,
 * asks for the next page.
 */
#include "editors/pPlayLogModel.h"

#include <QAbstractItemView>
#include <QBrush>
#include <QColor>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>

namespace {
// The reason and the detail in one column: "迟到：320 ms", or whichever of them there is.
QString ReasonText(const TPlayEvent &e) {
  const QString reason = PlayEventReasonText(e.Reason);
  if (reason.isEmpty()) return e.Detail;
  if (e.Detail.isEmpty()) return reason;
  return reason + QStringLiteral("：") + e.Detail;
}

// Skips and errors stand out in red, a recovery in green.
QColor KindColor(TPlayEventKind kind) {
  switch (kind) {
  case TPlayEventKind::Skip:
  case TPlayEventKind::Error:
    return QColor(0xB0, 0x00, 0x00);
  case TPlayEventKind::Recover:
    return QColor(0x00, 0x80, 0x00);
  default:
    return QColor();
  }
}
} // namespace

void PlayLogReader::RunJob(TLane lane, std::function<void()> job) {
  // One thread a lane: its readings come back in the order they were asked for. They end
  // with the program, after the reading in hand.
  static QThreadPool pools[2];
  // A static local is initialised once, on the first call, so the pools are set up and their
  // shutdown hook registered a single time; the value itself only triggers that.
  static const bool once = [] {
    for (QThreadPool &pool : pools) {
      pool.setMaxThreadCount(1);
      // An idle thread ends after 30 s, so a lane that has not been used for a while holds no
      // thread.
      pool.setExpiryTimeout(30000);
    }
    // The readings in hand end before the application object goes (they report to it).
    qAddPostRoutine([] {
      for (QThreadPool &pool : pools) {
        // clear drops the jobs that have not begun, and waitForDone then waits for the one in
        // hand.
        pool.clear();
        pool.waitForDone();
      }
    });
    return true;
  }();
  (void)once;
  // Pages use the first pool and any other lane uses the second.
  pools[lane == TLane::Pages ? 0 : 1].start(std::move(job));
}

TPlayLogModel::TPlayLogModel(QObject *parent) : QAbstractTableModel(parent) {}

TPlayLogModel::~TPlayLogModel() = default;

void TPlayLogModel::Load(const QString &dbFile, const TPlayLogFilter &filter) {
  beginResetModel();
  ++FGeneration;
  FLatest->store(FGeneration);
  FDbFile = dbFile;
  FFilter = filter;
  FRows.clear();
  FMore = false;
  FTotal = -1;
  // Cleared so that Request below, and FetchNext later, are not blocked by a page of the previous
  // Load, which will now be dropped.
  FInFlight = false;
  endResetModel();
  Request(std::nullopt);
  FSummaryInFlight = true;
  const quint64 generation = FGeneration;
  const auto latest = FLatest;
  PlayLogReader::Run<TPlayLogSummary>(
      this, PlayLogReader::TLane::Long,
      [=] {
        // Checked when the job begins: if a Load came while this job waited in the lane, it
        // returns an empty summary without reading.
        if (latest->load() != generation) return TPlayLogSummary{};
        return ReadPlayLogSummary(dbFile, filter);
      },
      [this, generation](const TPlayLogSummary &summary) {
        // A summary for an earlier Load changes nothing; the current Load's own summary clears
        // FSummaryInFlight.
        if (generation != FGeneration) return;
        FSummaryInFlight = false;
        if (!summary.Ok) {
          // Set to zero rather than -1, so that after a failure Total no longer reads as not yet
          // known.
          FTotal = 0;
          emit Failed(summary.Error);
          return;
        }
        FTotal = summary.Total;
        emit SummaryLoaded(summary.Items, summary.Total);
      });
}

void TPlayLogModel::Request(const std::optional<TPlayLogCursor> &after) {
  FInFlight = true;
  const quint64 generation = FGeneration;
  const auto latest = FLatest;
  const QString dbFile = FDbFile;
  const TPlayLogFilter filter = FFilter;
  PlayLogReader::Run<TPlayLogPage>(
      this, PlayLogReader::TLane::Pages,
      [=] {
        if (latest->load() != generation) return TPlayLogPage{};
        return ReadPlayLogPage(dbFile, filter, after, kPageSize);
      },
      [this, generation](const TPlayLogPage &page) { Arrived(generation, page); });
}

void TPlayLogModel::Arrived(quint64 generation, const TPlayLogPage &page) {
  if (generation != FGeneration) return; // a reading for what is no longer shown
  FInFlight = false;
  if (!page.Ok) {
    FMore = false;
    emit Failed(page.Error);
    return;
  }
  if (!page.Rows.isEmpty()) {
    beginInsertRows({}, int(FRows.size()), int(FRows.size() + page.Rows.size()) - 1);
    FRows << page.Rows;
    endInsertRows();
  }
  FNext = page.Next;
  FMore = page.More;
  emit PageLoaded();
  // The rows read may not fill the view yet: after the view has laid them out.
  if (FMore && FView) QTimer::singleShot(0, this, &TPlayLogModel::NearEnd);
}

void TPlayLogModel::FetchNext() {
  if (!FMore || FInFlight) return;
  Request(FNext);
}

void TPlayLogModel::FollowScrolling(QAbstractItemView *view) {
  FView = view;
  QScrollBar *bar = view->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, &TPlayLogModel::NearEnd);
  connect(bar, &QScrollBar::rangeChanged, this, &TPlayLogModel::NearEnd);
}

void TPlayLogModel::NearEnd() {
  if (!FView || !FMore || FInFlight) return;
  const QScrollBar *bar = FView->verticalScrollBar();
  // Example: with a maximum of 1000 and a page step of 200, the next page is fetched once the
  // value reaches 800.
  if (bar->value() >= bar->maximum() - bar->pageStep()) FetchNext();
}

int TPlayLogModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(FRows.size());
}

int TPlayLogModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : colCount;
}

QVariant TPlayLogModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= FRows.size()) return {};
  const TPlayEvent &e = FRows.at(index.row());
  switch (role) {
  case Qt::DisplayRole:
    switch (index.column()) {
    case colTime:
      return PlayLogTimeText(e.AtMs);
    case colItem:
      return e.ItemName;
    case colWhat:
      return e.What;
    case colKind:
      return PlayEventKindText(e.Kind);
    case colReason:
      return ReasonText(e);
    default:
      return {};
    }
  case Qt::ToolTipRole:
    if (index.column() == colWhat) return e.What;
    if (index.column() == colReason) return ReasonText(e);
    return {};
  case Qt::ForegroundRole: {
    const QColor color = KindColor(e.Kind);
    // Any other kind gives an invalid colour and no brush, so the view keeps its default text
    // colour.
    if (color.isValid()) return QBrush(color);
    return {};
  }
  default:
    return {};
  }
}

QVariant TPlayLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const QStringList titles{QStringLiteral("时间"), QStringLiteral("节目"),
                                  QStringLiteral("播放内容"), QStringLiteral("事件"),
                                  QStringLiteral("原因/详情")};
  return titles.value(section);
}
