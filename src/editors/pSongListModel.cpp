/*
 * A table model over song entries, with a parallel FPresence list that caches, for each row,
 * whether its file exists. Every change to the entries (reset, append, removal, move) keeps
 * FPresence the same length and order, with new rows starting as Unknown. data fills a row's cache
 * the first time its icon is drawn. Row numbers and colours follow position, so removals and moves
 * also report the rows whose place changed.
 */
#include "editors/pSongListModel.h"

#include "common/pPublic.h"
#include "platform/pListView.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

TSongListModel::TSongListModel(QObject *parent) : QAbstractTableModel(parent) {}

int TSongListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(FEntries.size());
}

int TSongListModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : colCount;
}

bool TSongListModel::IsPresent(int row) const {
  // The cache is filled from a const method, hence the mutable list; the path joins the folder and
  // the file name.
  char &p = FPresence[row];
  if (p == Unknown) {
    const TSongEntry &e = FEntries.at(row);
    p = QFileInfo(QDir(e.FilePath).filePath(e.FileName)).isFile() ? Present : Missing;
  }
  return p == Present;
}

QVariant TSongListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= FEntries.size()) return {};
  const int row = index.row();
  const TSongEntry &e = FEntries.at(row);
  switch (role) {
  case Qt::DisplayRole:
    switch (index.column()) {
    case colNumber:
      // The number comes from the row's position, so it changes whenever a row above is removed or
      // the row moves.
      return QString::number(row + 1);
    case colName:
      return e.FileName;
    case colPath:
      return e.FilePath;
    default:
      return {};
    }
  case Qt::DecorationRole:
    if (index.column() != colNumber) return {};
    return ListIcons::Standard(IsPresent(row) ? QStyle::SP_FileIcon : QStyle::SP_MessageBoxWarning);
  case Qt::BackgroundRole:
    // RowColor is given the row index, so the colour follows the position as the number does.
    return QBrush(QColor::fromRgba(RowColor(row)));
  case kIdRole:
    return e.Id;
  default:
    return {};
  }
}

QVariant TSongListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
  case colNumber:
    return QStringLiteral("序号");
  case colName:
    return QStringLiteral("歌曲名称");
  case colPath:
    return QStringLiteral("歌曲存放路径");
  default:
    return {};
  }
}

void TSongListModel::SetEntries(QList<TSongEntry> entries) {
  beginResetModel();
  FEntries = std::move(entries);
  FPresence = QList<char>(FEntries.size(), Unknown);
  endResetModel();
}

void TSongListModel::Append(const QList<TSongEntry> &entries) {
  if (entries.isEmpty()) return;
  const int first = int(FEntries.size());
  beginInsertRows({}, first, first + int(entries.size()) - 1);
  FEntries << entries;
  FPresence.resize(FEntries.size(), Unknown);
  endInsertRows();
}

QList<int> TSongListModel::Remove(QList<int> rows) {
  // Sorted, deduplicated and cleared of out-of-range rows, so the runs found below are ascending
  // and valid.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [this](int r) { return r < 0 || r >= FEntries.size(); }),
             rows.end());
  QList<int> ids;
  // An id of 0 marks an entry not stored yet: the row is removed, but no id is returned for it.
  for (const int r : rows)
    if (const int id = FEntries.at(r).Id) ids << id;
  // Runs of neighbouring rows go at once, the last run first so the others keep their rows.
  int end = int(rows.size());
  while (end > 0) {
    int begin = end - 1;
    while (begin > 0 && rows.at(begin - 1) == rows.at(begin) - 1)
      --begin;
    // Example: rows 2, 3, 4 and 7 remove 7 first, then 2 to 4; removing 2 to 4 first would shift
    // row 7 up to row 4.
    const int first = rows.at(begin), last = rows.at(end - 1);
    beginRemoveRows({}, first, last);
    FEntries.remove(first, last - first + 1);
    FPresence.remove(first, last - first + 1);
    endRemoveRows();
    end = begin;
  }
  // The rows below the first removed one have new numbers and colours.
  if (!rows.isEmpty() && rows.first() < FEntries.size())
    emit dataChanged(index(rows.first(), 0), index(int(FEntries.size()) - 1, colCount - 1));
  return ids;
}

void TSongListModel::MoveRow(int from, int before) {
  if (from < 0 || from >= FEntries.size() || before < 0 || before > FEntries.size() ||
      before == from || before == from + 1)
    return;
  beginMoveRows({}, from, from, {}, before);
  // Example: from 2 with before 5 lands at index 4, because taking row 2 out shifts the later rows
  // up by one.
  const int to = before > from ? before - 1 : before;
  FEntries.move(from, to);
  FPresence.move(from, to);
  endMoveRows();
  const int low = std::min(from, to), high = std::max(from, to);
  emit dataChanged(index(low, 0), index(high, colCount - 1));
}

void TSongListModel::SetIds(const QList<TSongEntry> &entries) {
  const int n = int(std::min(entries.size(), FEntries.size()));
  for (int i = 0; i < n; ++i)
    FEntries[i].Id = entries.at(i).Id;
}
