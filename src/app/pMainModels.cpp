/*
 * Implements the two table models over the broadcast engine. FRows is the only row count the view
 * sees, and it is set only by Reset or Clear; every cell is read from the engine on each data
 * call. A replaced engine list therefore needs Reset before the view sees its new length.
 * RowChanged and TrackChanged collect the single-row changes made before the event loop next runs
 * and report them as one dataChanged range. Both models also answer MainListRole::State, and the
 * schedule also answers ItemId, so callers can read a row's state or id without parsing its text.
 */
#include "app/pMainModels.h"

#include "common/pPublic.h"
#include "engine/pBroadcastEngine.h"
#include "engine/pStateText.h"
#include "platform/pIcons.h"
#include "platform/pListView.h"

#include <QBrush>
#include <QTimer>
#include <algorithm>

namespace {
// The brush for the colour RowColor gives for index. The schedule passes the item's Number minus
// one, so its colour follows the item and not the view row.
QBrush RowBrush(int index) { return QBrush(QColor::fromRgba(RowColor(index))); }
} // namespace

// ---------------------------------------------------------------------------------------------
// Today's schedule
// ---------------------------------------------------------------------------------------------

TScheduleModel::TScheduleModel(const TBroadcastEngine &engine, QObject *parent)
    : QAbstractTableModel(parent), FEngine(engine) {}

int TScheduleModel::rowCount(const QModelIndex &parent) const {
  // Only the invisible root has children, which keeps the model a flat table.
  return parent.isValid() ? 0 : FRows;
}

int TScheduleModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : colCount;
}

void TScheduleModel::Reset() {
  beginResetModel();
  // A snapshot of the list's size. Between resets, data checks the engine's live size too.
  FRows = int(FEngine.Items().size());
  endResetModel();
}

void TScheduleModel::Clear() {
  beginResetModel();
  FRows = 0;
  endResetModel();
}

void TScheduleModel::RowChanged(int row) {
  // Rows outside FRows are ignored, for example a change reported for a longer list before Reset
  // has reached the model.
  if (row < 0 || row >= FRows) return;
  // The engine may change every row's state at once (a day of 100,000 items): the rows are
  // read live, and the view hears of them all together once the engine is done.
  const bool pending = FDirtyFirst >= 0;
  // Example: RowChanged(7), then RowChanged(3), then RowChanged(12) in one event-loop turn. The
  // first call schedules the single shot with the range 7..7, and the later calls widen it to
  // 3..12. One dataChanged then covers rows 3 to 12 in every column.
  FDirtyFirst = pending ? std::min(FDirtyFirst, row) : row;
  FDirtyLast = pending ? std::max(FDirtyLast, row) : row;
  if (!pending)
    QTimer::singleShot(0, this, [this] {
      // Clamping to FRows - 1 covers a Clear or Reset that shrank the model before the timer ran;
      // after Clear, last is -1 and nothing is emitted. The range is reset to -1 before emitting,
      // so a RowChanged made during dataChanged starts a new batch.
      const int first = FDirtyFirst, last = std::min(FDirtyLast, FRows - 1);
      FDirtyFirst = FDirtyLast = -1;
      if (first >= 0 && first <= last) emit dataChanged(index(first, 0), index(last, colCount - 1));
    });
}

const QIcon &TScheduleModel::RowDecoration(TRowState state) {
  switch (state) {
  case TRowState::Playing:
  case TRowState::Trial:
    // A trial shows the same play icon as normal play.
    return ListIcons::Standard(QStyle::SP_MediaPlay);
  case TRowState::Missing:
  case TRowState::Invalid:
    return ListIcons::Standard(QStyle::SP_MessageBoxWarning);
  case TRowState::Waiting:
  default:
    return ListIcons::Standard(QStyle::SP_FileIcon);
  }
}

QString TScheduleModel::RowToolTip(const TScheduleItem &item, TRowState) {
  // Only an invalid item has a tooltip, which is its own problem text.
  return item.Valid ? QString() : item.Problem;
}

QString TScheduleModel::CellText(const TScheduleItem &it, int row, int column) const {
  switch (column) {
  case colState:
    // The state text is the engine's live row state and not a field of the item.
    return StateText::RowState(FEngine.RowState(row));
  case colNumber:
    return QString::number(it.Number);
  case colName:
    return it.Name;
  case colStart:
    return it.StartTime;
  case colEnd:
    return it.EndTime;
  case colDuration:
    return StateText::Duration(it);
  case colVolume:
    return QString::number(it.Volume) + QLatin1Char('%');
  case colType:
    return StateText::ItemType(it);
  case colMode:
    return StateText::PlayMode(it);
  case colValue:
    return it.Value;
  default:
    return QString();
  }
}

QVariant TScheduleModel::data(const QModelIndex &index, int role) const {
  const int row = index.row();
  // Both bounds are needed, because FRows may be larger or smaller than the engine's list until
  // the next Reset.
  if (!index.isValid() || row >= FRows || row >= FEngine.Items().size()) return {};
  const TScheduleItem &it = FEngine.Items().at(row);
  switch (role) {
  case Qt::DisplayRole:
    return CellText(it, row, index.column());
  case Qt::DecorationRole:
    // A failure of the row's item (a file that cannot be played, the output lost) shows as a
    // warning, its reason as the tooltip.
    if (index.column() == colState)
      return RowDecoration(FEngine.RowProblem(row).isEmpty() ? FEngine.RowState(row)
                                                             : TRowState::Missing);
    return {};
  case Qt::ToolTipRole: {
    const QString problem = FEngine.RowProblem(row);
    // A problem the engine recorded for the row takes precedence over the item's own. An empty tip
    // returns a null QVariant, so no tooltip is shown.
    const QString tip = problem.isEmpty() ? RowToolTip(it, FEngine.RowState(row)) : problem;
    return tip.isEmpty() ? QVariant() : QVariant(tip);
  }
  case Qt::BackgroundRole:
    // Item 1 gets RowColor(0), whatever row it is shown in.
    return RowBrush(it.Number - 1);
  case MainListRole::State:
    return int(FEngine.RowState(row));
  case MainListRole::ItemId:
    return it.Id;
  default:
    return {};
  }
}

QVariant TScheduleModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const QStringList titles{QStringLiteral("状态"),
                                  QStringLiteral("序号"),
                                  QStringLiteral("播放单名称"),
                                  QStringLiteral("开始时间"),
                                  QStringLiteral("结束时间"),
                                  QStringLiteral("时长"),
                                  QStringLiteral("音量"),
                                  QStringLiteral("类型"),
                                  QStringLiteral("播放方式"),
                                  QStringLiteral("歌曲/文件夹/歌曲列表/语音播报"),
                                  QString()};
  // The last, empty title is colSpare's, so the eleven titles match colCount. QStringList::value
  // returns an empty string for any other section.
  return titles.value(section);
}

// ---------------------------------------------------------------------------------------------
// The tracks
// ---------------------------------------------------------------------------------------------

TTrackModel::TTrackModel(const TBroadcastEngine &engine, QObject *parent)
    : QAbstractTableModel(parent), FEngine(engine) {}

int TTrackModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : FRows; }

int TTrackModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : tcCount;
}

void TTrackModel::Reset() {
  beginResetModel();
  FRows = int(FEngine.Tracks().size());
  endResetModel();
}

void TTrackModel::Clear() {
  beginResetModel();
  FRows = 0;
  endResetModel();
}

void TTrackModel::TrackChanged(int index) {
  // Same coalescing and bounds as RowChanged, over the engine's tracks.
  if (index < 0 || index >= FRows) return;
  // As the schedule's rows: the changes of one moment reach the view together.
  const bool pending = FDirtyFirst >= 0;
  FDirtyFirst = pending ? std::min(FDirtyFirst, index) : index;
  FDirtyLast = pending ? std::max(FDirtyLast, index) : index;
  if (!pending)
    QTimer::singleShot(0, this, [this] {
      // this->index is written out because the parameter named index hides the member function
      // inside this method.
      const int first = FDirtyFirst, last = std::min(FDirtyLast, FRows - 1);
      FDirtyFirst = FDirtyLast = -1;
      if (first >= 0 && first <= last)
        emit dataChanged(this->index(first, 0), this->index(last, tcCount - 1));
    });
}

QVariant TTrackModel::data(const QModelIndex &index, int role) const {
  const int row = index.row();
  if (!index.isValid() || row >= FRows || row >= FEngine.Tracks().size()) return {};
  const TTrack &t = FEngine.Tracks().at(row);
  switch (role) {
  case Qt::DisplayRole:
    switch (index.column()) {
    case tcNumber:
      return QString::number(t.Number);
    case tcName:
      return t.Name;
    case tcPath:
      return t.Path;
    default:
      return {};
    }
  case Qt::DecorationRole: {
    if (index.column() != tcNumber) return {};
    // Built once on first use and shared by every row.
    static const QIcon grey = NoteIcon(QColor(128, 128, 128));
    static const QIcon green = NoteIcon(QColor(0, 128, 0));
    switch (FEngine.TrackState(row)) {
    case TTrackState::Current:
      return green;
    case TTrackState::Missing:
      return ListIcons::Standard(QStyle::SP_MessageBoxWarning);
    case TTrackState::Waiting:
    default:
      return grey;
    }
  }
  case Qt::ForegroundRole:
    // The current track is drawn with green text.
    if (FEngine.TrackState(row) == TTrackState::Current) return QBrush(QColor(0, 128, 0));
    return {};
  case Qt::BackgroundRole:
    // Unlike the schedule, tracks are coloured by their row in the view.
    return RowBrush(row);
  case MainListRole::State:
    return int(FEngine.TrackState(row));
  default:
    return {};
  }
}
