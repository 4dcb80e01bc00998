#pragma once
// The media player's list as a model: one record a song, the icons shared by all rows. A list
// of thousands of songs is filled in one reset, so the view (and a screen reader following
// it) takes it in at once instead of row by row.
#include <QAbstractTableModel>
#include <QIcon>
#include <QList>

struct TPlayerSong {
  QString Name;     // file name, shown
  QString Folder;   // folder with its trailing separator
  QString FullName; // full path
  int Id = 0;       // _PlayList.uniqid
  int Mark = 0;     // TfrmPlayer::TRowMark
};

class TPlayerListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  // The list's columns and what a row's icon shows (TfrmPlayer names them by these).
  enum TColumn { colNumber = 0, colName, colPath, colFullName, colId, colCount };
  enum TRowMark { rmSong = 0, rmPlaying, rmMissing };
  static constexpr int kStateRole = Qt::UserRole + 1;

  explicit TPlayerListModel(QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

  const QList<TPlayerSong> &Songs() const { return FSongs; }
  const TPlayerSong &Song(int row) const { return FSongs.at(row); }
  int Count() const { return int(FSongs.size()); }
  void SetSongs(QList<TPlayerSong> songs);
  void Append(const QList<TPlayerSong> &songs);
  void Remove(int row);
  void SetMark(int row, int mark);
  // The row marked as playing, or -1.
  int Playing() const;

private:
  QList<TPlayerSong> FSongs;
};
