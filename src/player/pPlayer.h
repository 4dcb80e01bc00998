#pragma once
// TfrmPlayer: the simple media player window. A small player with a list of its own, kept in
// _PlayList between openings and between runs; it plays on a player of its own, so the main
// window's track can wait paused while this window plays (inserted music). Songs are added
// by the file dialog, a folder, or dropped from the file manager; one song or all but the
// playing one are removed; at a song's end it stops, plays the song again ("单曲循环") or
// goes on to the next row ("连续播放"), passing over files that are gone or cannot be played.
#include "player/pPlayerModel.h"

#include <QDialog>
#include <QIcon>
#include <QStringList>
#include <memory>

class IMediaPlayer;
class QAction;
class QTimer;
struct TPlayerSong;

namespace Ui {
class TfrmPlayer;
}

class TfrmPlayer : public QDialog {
  Q_OBJECT
public:
  explicit TfrmPlayer(QWidget *parent = nullptr);
  ~TfrmPlayer() override;

  // The window of the process, made on first use as a child of parent, and kept.
  static TfrmPlayer &Instance(QWidget *parent = nullptr);
  // Shows the window modally; playback ends when it closes.
  int Execute();

  // List columns (number and song name are shown; folder, full path and id are kept) and what
  // a row's icon shows, kept under kStateRole: the list model's (player/pPlayerModel.h).
  using TColumn = TPlayerListModel::TColumn;
  using TRowMark = TPlayerListModel::TRowMark;
  using enum TPlayerListModel::TColumn;
  using enum TPlayerListModel::TRowMark;
  static constexpr int kStateRole = TPlayerListModel::kStateRole;

  // Reads _PlayList into the list (at every opening); nothing is marked.
  void RefreshData();
  // Appends the files (and the audio files of the folders) in the given order, storing each
  // in _PlayList; paths that do not exist or are not audio files are passed over. Returns the
  // number of rows added.
  int AddFiles(const QStringList &paths);
  // The index of the marked (playing) row, or -1.
  int GetItemIndex() const;
  // The row last started (the current position), or -1.
  int CurrentPosition() const { return FCurrent; }
  IMediaPlayer *MediaPlayer() const { return FPlayer.get(); }
  QTimer *TrackTimer() const { return _TrackTimer; }
  // Plays the row (as a double click does); false when there is no such row. The file is
  // opened without waiting: one that cannot be played is reported when the player finds it.
  bool PlayRow(int row);
  // One tick of the progress timer (tests call it instead of waiting a second).
  void _TrackTimerTimer();

protected:
  void done(int result) override;
  void showEvent(QShowEvent *e) override;
  void dragEnterEvent(QDragEnterEvent *e) override;
  void dropEvent(QDropEvent *e) override;

private:
  void _importClick();
  void ImportFolderClick();
  void RzToolButton3Click();
  void N1Click();
  void _playClick();
  void _stopClick();
  void _RzListViewDblClick();
  void _loopClick();
  void _serialClick();
  void _TrackBarChange(int position);
  void _VolumeChange(int position);
  void OnEndOfStream();
  void OnPlayerError(const QString &message);
  void CurrentPlay(const QString &path, bool quiet);
  void OnStarted();
  void OnOpenFailed(const QString &error);
  void SongEnded();
  void PlayNextInList();
  void ClearMark();
  void SetMark(int row, TRowMark mark);
  void UpdateStatus();
  void ResetProgress();
  // The selected row, or -1.
  int SelectedRow() const;
  void SelectRow(int row);
  static TPlayerSong MakeSong(const QString &name, const QString &folder, const QString &full,
                              int id);

  std::unique_ptr<Ui::TfrmPlayer> ui;
  std::unique_ptr<IMediaPlayer> FPlayer;
  QTimer *_TrackTimer = nullptr;
  QAction *N1 = nullptr;
  QAction *N2 = nullptr; // add a folder
  TPlayerListModel *FList = nullptr;
  int FCurrent = -1;       // the current position
  bool FAtEnd = false;     // the player reported the end of the song
  quint64 FSongSeq = 0;    // counts starts: an end is handled once per song
  quint64 FEndHandled = 0; // the song whose end was handled
  bool FQuiet = false;     // the song in hand was chosen by continuous play: no message
  int FFailedInRow = 0;    // songs of continuous play that could not be played, one after another
};
