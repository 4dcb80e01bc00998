#include "editors/pPlayLogModel.h"

#include <QBrush>
#include <QColor>
#include <QThreadPool>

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

void PlayLogReader::RunJob(std::function<void()> job) {
  // One thread: the readings come back in the order they were asked for. It ends with the
  // program, after the reading in hand.
  static QThreadPool pool;
  static const bool once = [] {
    pool.setMaxThreadCount(1);
    pool.setExpiryTimeout(30000);
    return true;
  }();
  (void)once;
  pool.start(std::move(job));
}

TPlayLogModel::TPlayLogModel(QObject *parent) : QAbstractTableModel(parent) {}

TPlayLogModel::~TPlayLogModel() = default;

void TPlayLogModel::Load(const QString &dbFile, const TPlayLogFilter &filter) {
  beginResetModel();
  ++FGeneration;
  FDbFile = dbFile;
  FFilter = filter;
  FRows.clear();
  FMore = false;
  FTotal = -1;
  FInFlight = false;
  endResetModel();
  Request(std::nullopt);
}

void TPlayLogModel::Request(const std::optional<TPlayLogCursor> &after) {
  FInFlight = true;
  const quint64 generation = FGeneration;
  const QString dbFile = FDbFile;
  const TPlayLogFilter filter = FFilter;
  const bool first = !after.has_value();
  PlayLogReader::Run<TPlayLogPage>(
      this, [=] { return ReadPlayLogPage(dbFile, filter, after, kPageSize); },
      [this, generation, first](const TPlayLogPage &page) { Arrived(generation, first, page); });
}

void TPlayLogModel::Arrived(quint64 generation, bool first, const TPlayLogPage &page) {
  if (generation != FGeneration) return; // a reading for what is no longer shown
  FInFlight = false;
  if (!page.Ok) {
    FMore = false;
    if (first) FTotal = 0;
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
  if (first) {
    FTotal = page.Total;
    emit FirstPageLoaded(page.Items, page.Total);
  }
  emit PageLoaded();
}

int TPlayLogModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(FRows.size());
}

int TPlayLogModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : colCount;
}

bool TPlayLogModel::canFetchMore(const QModelIndex &parent) const {
  return !parent.isValid() && FMore;
}

void TPlayLogModel::fetchMore(const QModelIndex &parent) {
  if (parent.isValid() || !FMore || FInFlight) return;
  Request(FNext);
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
