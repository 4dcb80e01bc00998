#pragma once
// The song list editor's entries as a model: one row a file, numbered by its place, the
// icons shared by all rows. A list of 50,000 files comes in with one reset; whether a file is
// there is looked at only when its row is drawn (and then remembered), so opening a big list
// does not touch the disk once per entry.
#include "data/pSchedule.h"

#include <QAbstractTableModel>
#include <QList>

class TSongListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum TColumn { colNumber = 0, colName, colPath, colCount };
  // The entry's id (0: not stored yet) under this role of any column.
  static constexpr int kIdRole = Qt::UserRole + 10;

  explicit TSongListModel(QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  const QList<TSongEntry> &Entries() const { return FEntries; }
  const TSongEntry &Entry(int row) const { return FEntries.at(row); }
  int Count() const { return int(FEntries.size()); }
  void SetEntries(QList<TSongEntry> entries);
  void Append(const QList<TSongEntry> &entries);
  // Removes the rows (any order, duplicates ignored); returns the ids of the stored ones.
  QList<int> Remove(QList<int> rows);
  // Moves the row `from` so that it stands before the row `before` (as numbered before the
  // move; Count() puts it last).
  void MoveRow(int from, int before);
  // The ids after a save (entries in the same order).
  void SetIds(const QList<TSongEntry> &entries);

private:
  enum TPresence : char { Unknown = 0, Present, Missing };
  bool IsPresent(int row) const;

  QList<TSongEntry> FEntries;
  mutable QList<char> FPresence; // one per entry, looked at when first drawn
};
