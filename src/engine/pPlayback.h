#pragma once
// Playback for the broadcast engine: the two players (the main one, and the background of an
// announcement), the tracks of the item in progress with the state each shows, the progress
// of the track in progress, the turn of each track (its end is handled once), and the
// pre-roll of the sound that follows: the next track of the item, or the first sound of an
// item due shortly. What plays when is the engine's; this class plays it.
#include "platform/pMediaPlayer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

// One track of the item in progress.
struct TTrack {
  int Number = 0; // place in the song list or the folder listing, from 1
  QString Name;   // file name
  QString Path;   // full path
};

enum class TTrackState {
  Waiting, // a grey music note
  Current, // a green music note, green text
  Missing  // a warning: the file is missing or cannot be played
};

// Tracks with the state each shows at first, made off the play clock's thread (a folder of
// many thousand files is listed and looked at by a worker).
struct TTrackList {
  QList<TTrack> Tracks;
  QList<TTrackState> States; // one per track
};
// The tracks of a folder item: its audio files in listing order, each waiting or missing.
// Reads the disk: call it on a worker.
TTrackList ListFolderTracks(const QString &folder);

class TPlayback : public QObject {
  Q_OBJECT
public:
  explicit TPlayback(QObject *parent = nullptr);
  // The players stop and close.
  ~TPlayback() override;

  IMediaPlayer *Main() const { return FMain.get(); }
  IMediaPlayer *Background() const { return FBackground.get(); }

  // ---- the tracks ----
  const QList<TTrack> &Tracks() const { return FTracks; }
  // Replaces the tracks; each shows waiting, or missing when its file is not there.
  void SetTracks(const QList<TTrack> &tracks);
  // Replaces the tracks with a list whose states were found already (nothing is read).
  void SetListedTracks(TTrackList list);
  TTrackState TrackState(int index) const;
  void SetTrackState(int index, TTrackState state);
  // The track is not current any more: waiting, or missing when its file went.
  void SetTrackIdle(int index);

  // ---- progress ----
  qint64 Position() const { return FPosition; }
  qint64 Length() const { return FLength; }
  void SetPosition(qint64 position, qint64 length);
  // The player was moved to position (the progress follows at the next report).
  void NotePosition(qint64 position) { FPosition = position; }

  // ---- the turn of a track ----
  // A track begins (or nothing, for a missing file): its end is not handled yet, it reached
  // no end of stream, and no track was prerolled to follow it yet.
  void BeginTurn();
  // The track in progress is no longer followed (playback reset).
  void EndTurn() { ++FTurn; }
  // The end of the track in progress was handled (the end of stream and the track timer's
  // fallback both report it).
  bool EndHandled() const { return FEndHandledTurn == FTurn; }
  void MarkEndHandled() { FEndHandledTurn = FTurn; }
  bool EndOfStream() const { return FEndOfStream; }
  void SetEndOfStream() { FEndOfStream = true; }

  // ---- pre-roll ----
  // The track drawn to follow the one in progress is prerolled on the spare pipeline.
  void PrerollNext(int index);
  // That track, when it was prerolled for the track in progress (-1: none).
  int PrerolledNext() const;
  // The first sound of the item itemId, due shortly, is prerolled (firstTrack: the track of
  // its list drawn to begin with, -1 when it is no list). The spare no longer holds a next
  // track.
  void PrerollItem(int itemId, const QString &path, int firstTrack = -1);
  // The item whose first sound was prerolled last (-1: none).
  int PrerolledItem() const { return FPrerolledItem; }
  // The first track drawn for itemId when it was prerolled, taken once (-1: none).
  int TakeFirstTrack(int itemId);
  // The item started: what was prerolled for it is used or gone.
  void ForgetPrerolledItem() { FPrerolledItem = -1; }

signals:
  void TracksChanged();
  void TrackStateChanged(int index);
  void PositionChanged(qint64 positionMs, qint64 lengthMs);

private:
  std::unique_ptr<IMediaPlayer> FMain, FBackground;
  QList<TTrack> FTracks;
  QList<TTrackState> FTrackStates;
  qint64 FPosition = 0, FLength = 0;
  quint64 FTurn = 0; // counts every start of a track (or of nothing)
  quint64 FEndHandledTurn = 0;
  bool FEndOfStream = false;
  int FNextTrack = -1;        // the track drawn and prerolled to follow (-1: none)
  quint64 FNextTrackTurn = 0; // for the track in progress of this turn
  int FPrerolledItem = -1;    // the item whose first sound was prerolled last
  int FFirstTrack = -1;       // its first track, drawn when prerolled (-1: none)
};
