#pragma once
// The main window's two lists as models over the broadcast engine's state: today's schedule
// (TScheduleModel) and the tracks of the item in progress (TTrackModel). They keep no copy of
// the rows: each cell is read from the engine when the view asks for it, so a day of 100,000
// items costs no widgets, and the icons are built once for all rows.
#include <QAbstractTableModel>
#include <QIcon>

class TBroadcastEngine;
struct TScheduleItem;
enum class TRowState;
enum class TTrackState;

// The roles both lists answer besides Qt's own (the same numbers as TfrmMain's).
namespace MainListRole {
constexpr int State = Qt::UserRole + 1;  // TRowState or TTrackState, as int
constexpr int ItemId = Qt::UserRole + 2; // the schedule item's id
} // namespace MainListRole

class TScheduleModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum TColumn {
    colState = 0,
    colNumber,
    colName,
    colStart,
    colEnd,
    colDuration,
    colVolume,
    colType,
    colMode,
    colValue,
    colSpare,
    colCount
  };
  explicit TScheduleModel(const TBroadcastEngine &engine, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The engine's list was replaced: every row is read again.
  void Reset();
  // Shows no rows (the engine is going).
  void Clear();
  // One row's state changed.
  void RowChanged(int row);

  // A row's state as the list shows it: its icon, and the tooltip of every cell of the row
  // (empty: none). Everything a row says about how its item went is decided here, from the
  // engine's record of the item and the row's state.
  static const QIcon &RowDecoration(TRowState state);
  static QString RowToolTip(const TScheduleItem &item, TRowState state);

private:
  QString CellText(const TScheduleItem &item, int row, int column) const;
  const TBroadcastEngine &FEngine;
  int FRows = 0;
  int FDirtyFirst = -1, FDirtyLast = -1; // rows changed since the view was told
};

class TTrackModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum TColumn { tcNumber = 0, tcName, tcPath, tcCount };
  explicit TTrackModel(const TBroadcastEngine &engine, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

  void Reset();
  void Clear();
  void TrackChanged(int index);

private:
  const TBroadcastEngine &FEngine;
  int FRows = 0;
  int FDirtyFirst = -1, FDirtyLast = -1;
};
