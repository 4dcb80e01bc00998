/*
 * Holds the engine's two media players, the current item's tracks with a display state for each,
 * playback progress, and a turn counter that ties end-of-track handling and the prerolled next
 * track to the track that began them. BeginTurn and EndTurn raise the counter, so an end mark or
 * next-track preroll stamped in an earlier turn stops counting without being cleared. A track list
 * comes either from SetTracks, which checks each file on disk, or from ListFolderTracks, whose
 * result goes to SetListedTracks. Each preroll goes to the main player's Preload.
 */
#include "engine/pPlayback.h"

#include "common/pPublic.h"
#include "engine/pEngine.h"

#include <QFileInfo>

namespace {
// An empty path counts as absent, and only a regular file passes, not a directory.
bool FileExists(const QString &path) { return !path.isEmpty() && QFileInfo(path).isFile(); }
} // namespace

// Tracks and States are filled in step, one state per entry, so SetListedTracks takes the result
// as it is.
TTrackList ListFolderTracks(const QString &folder) {
  TTrackList list;
  const QList<TTrackEntry> entries =
      FolderTracks(folder, GetFolderFiles(folder, QStringLiteral("*.*")));
  list.Tracks.reserve(entries.size());
  list.States.reserve(entries.size());
  for (const TTrackEntry &t : entries) {
    list.Tracks << TTrack{t.Number, t.Name, t.Path};
    list.States << (FileExists(t.Path) ? TTrackState::Waiting : TTrackState::Missing);
  }
  return list;
}

TPlayback::TPlayback(QObject *parent) : QObject(parent) {
  FMain = CreateMediaPlayer(this);
  FBackground = CreateMediaPlayer(this);
  FMain->setObjectName(QStringLiteral("_MediaPlayer"));
  FBackground->setObjectName(QStringLiteral("_MediaPlayerBG"));
}

TPlayback::~TPlayback() {
  // Signals are cut before the stop, so no connected handler reacts to it while this object is
  // being destroyed.
  for (IMediaPlayer *p : {FMain.get(), FBackground.get()}) {
    QObject::disconnect(p, nullptr, nullptr, nullptr);
    p->StopAndClose();
  }
}

void TPlayback::SetTracks(const QList<TTrack> &tracks) {
  FTracks = tracks;
  FTrackStates.clear();
  FTrackStates.reserve(tracks.size());
  for (const TTrack &t : tracks)
    FTrackStates << (FileExists(t.Path) ? TTrackState::Waiting : TTrackState::Missing);
  emit TracksChanged();
}

void TPlayback::SetListedTracks(TTrackList list) {
  // When the counts differ, the states are not used; SetTracks finds them again from disk.
  if (list.States.size() != list.Tracks.size()) {
    SetTracks(list.Tracks);
    return;
  }
  FTracks = std::move(list.Tracks);
  FTrackStates = std::move(list.States);
  emit TracksChanged();
}

TTrackState TPlayback::TrackState(int index) const {
  // Gives Waiting when out of range, e.g. for index -1 or before any tracks are set.
  return index >= 0 && index < FTrackStates.size() ? FTrackStates.at(index) : TTrackState::Waiting;
}

void TPlayback::SetTrackState(int index, TTrackState state) {
  // Gives no signal when out of range.
  if (index < 0 || index >= FTrackStates.size()) return;
  FTrackStates[index] = state;
  emit TrackStateChanged(index);
}

void TPlayback::SetTrackIdle(int index) {
  if (index < 0 || index >= FTracks.size()) return;
  SetTrackState(index,
                FileExists(FTracks.at(index).Path) ? TTrackState::Waiting : TTrackState::Missing);
}

void TPlayback::SetPosition(qint64 position, qint64 length) {
  FPosition = position;
  FLength = length;
  emit PositionChanged(position, length);
}

void TPlayback::BeginTurn() {
  // After the increment, anything stamped with the old turn counts as stale: EndHandled turns
  // false and PrerolledNext returns -1.
  ++FTurn;
  FEndOfStream = false;
  FNextTrack = -1;
}

void TPlayback::PrerollNext(int index) {
  // Cleared first, so an index out of range leaves no stale next track.
  FNextTrack = -1;
  if (index < 0 || index >= FTracks.size()) return;
  // Drawn now for a random mode too: the track that follows is the one prerolled.
  FNextTrack = index;
  FNextTrackTurn = FTurn;
  FMain->Preload(FTracks.at(index).Path);
}

int TPlayback::PrerolledNext() const {
  // The next track counts only if it was stamped in this turn and still fits the list, which may
  // have been replaced by a shorter one.
  return FNextTrack >= 0 && FNextTrackTurn == FTurn && FNextTrack < FTracks.size() ? FNextTrack
                                                                                   : -1;
}

void TPlayback::PrerollItem(int itemId, const QString &path, int firstTrack) {
  FPrerolledItem = itemId;
  FNextTrack = -1; // the spare now holds the next item's sound
  FFirstTrack = firstTrack;
  // An empty path records the item and its first track but preloads nothing.
  if (!path.isEmpty()) FMain->Preload(path);
}

int TPlayback::TakeFirstTrack(int itemId) {
  const int first = FFirstTrack;
  // Cleared on every call, even when itemId does not match, so a first track is handed out at most
  // once.
  FFirstTrack = -1;
  return FPrerolledItem == itemId ? first : -1;
}
