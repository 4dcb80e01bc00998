/*
 * Holds the media player's songs in a single list and presents them as a flat table: rows are
 * songs, columns are number, name, folder, full path and id. A row's mark drives its icon, colour
 * and tooltip, and the raw mark is available under kStateRole. The window changes the list only
 * through SetSongs (one reset), Append (one insert), Remove and SetMark, each of which tells
 * attached views what changed. The playing row is found by scanning for the rmPlaying mark.
 */
#include "player/pPlayerModel.h"

#include "platform/pIcons.h"
#include "platform/pListView.h"

#include <QBrush>

TPlayerListModel::TPlayerListModel(QObject *parent) : QAbstractTableModel(parent) {}

int TPlayerListModel::rowCount(const QModelIndex &parent) const {
  // A valid parent means a child of a row, and the table is flat, so children always have 0 rows
  // and columns.
  return parent.isValid() ? 0 : int(FSongs.size());
}

int TPlayerListModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : colCount;
}

QVariant TPlayerListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= FSongs.size()) return {};
  const TPlayerSong &s = FSongs.at(index.row());
  switch (role) {
  case Qt::DisplayRole:
    switch (index.column()) {
    case colNumber:
      // Numbers come from the position, not the record, so rows under a removed one change number.
      return QString::number(index.row() + 1);
    case colName:
      return s.Name;
    case colPath:
      return s.Folder;
    case colFullName:
      return s.FullName;
    case colId:
      return QString::number(s.Id);
    default:
      return {};
    }
  case Qt::DecorationRole: {
    if (index.column() != colNumber) return {};
    // Built once and shared by every plain row.
    static const QIcon song = NoteIcon(QColor(96, 96, 96));
    // Only the number column has an icon: playing, warning for a broken or missing file, or the
    // note.
    return s.Mark == rmPlaying   ? ListIcons::Standard(QStyle::SP_MediaPlay)
           : s.Mark == rmMissing ? ListIcons::Standard(QStyle::SP_MessageBoxWarning)
                                 : song;
  }
  case Qt::ForegroundRole:
    if (s.Mark == rmPlaying) return QBrush(QColor(0, 128, 0));
    return {};
  case Qt::ToolTipRole:
    if (s.Mark == rmMissing && index.column() == colName)
      return QStringLiteral("文件不存在: ") + s.FullName;
    return {};
  case kStateRole:
    return s.Mark;
  default:
    return {};
  }
}

void TPlayerListModel::SetSongs(QList<TPlayerSong> songs) {
  beginResetModel();
  FSongs = std::move(songs);
  endResetModel();
}

void TPlayerListModel::Append(const QList<TPlayerSong> &songs) {
  if (songs.isEmpty()) return;
  // Appending 2 songs to 3 announces new rows 3 to 4.
  beginInsertRows({}, int(FSongs.size()), int(FSongs.size() + songs.size()) - 1);
  FSongs << songs;
  endInsertRows();
}

void TPlayerListModel::Remove(int row) {
  if (row < 0 || row >= FSongs.size()) return;
  beginRemoveRows({}, row, row);
  FSongs.removeAt(row);
  endRemoveRows();
  // The numbers below it moved up.
  if (row < FSongs.size())
    emit dataChanged(index(row, colNumber), index(int(FSongs.size()) - 1, colNumber));
}

void TPlayerListModel::SetMark(int row, int mark) {
  if (row < 0 || row >= FSongs.size()) return;
  FSongs[row].Mark = mark;
  // The whole row is announced because the icon, colour and tooltip all depend on the mark.
  emit dataChanged(index(row, 0), index(row, colCount - 1));
}

// The first row marked as playing, found by a linear scan.
int TPlayerListModel::Playing() const {
  for (int i = 0; i < FSongs.size(); ++i)
    if (FSongs.at(i).Mark == rmPlaying) return i;
  return -1;
}
