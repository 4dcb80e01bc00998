#pragma once
// The engine's own bookkeeping beside PlayData: kept by the main window as a child object,
// created by InitEngine. Only engine/pMainEngine.cpp and the engine's tests use it.
#include "engine/pEngine.h"

#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QSet>

class TfrmMain;
class QTreeWidgetItem;

// Roles of the icons of the two lists, kept in column 0 under kIconRoleData.
enum TIconRole {
  irWaiting = 0,  // schedule row: a document page
  irPlaying,      // schedule row: a play triangle (started by the clock or on trial)
  irMissing,      // schedule row: a warning triangle (file missing)
  irTrack,        // track row: a grey music note
  irTrackCurrent, // track row: a music note, drawn with green text
  irTrackMissing  // track row: a warning triangle
};
inline constexpr int kIconRoleData = Qt::UserRole + 1;

int IconRole(const QTreeWidgetItem *item);

class TEngineState : public QObject {
  Q_OBJECT
public:
  explicit TEngineState(TfrmMain *owner);
  static TEngineState *Of(const TfrmMain *w);

  TfrmMain *Owner;
  TPlayClock TickClock;      // seconds handled by the play clock (_Timer)
  TPlayClock StopClock;      // seconds handled by the end-time check (_StopTimer)
  TStartedItems Started;     // items started today
  QDateTime HandlingSecond;  // the second a tick is handling; invalid outside a tick
  bool StopCheckOn = false;  // the end-time check is switched on
  QDateTime StopDeadline;    // the end-time check lapses after this second (midnight)
  int ItemId = -1;           // uniqid of the scheduled item in progress
  quint64 TrackSeq = 0;      // counts every start of a track (or of nothing)
  quint64 EndHandledSeq = 0; // the track whose end was handled already
  bool EndOfStream = false;  // the current track reported its end
  quint64 LoadSeq = 0;       // counts loads and stops: an older folder listing is dropped
  int ListingDepth = 0;      // a folder listing is in progress (it processes events)
  QSet<QString> ErrorShown;  // files whose playing error was shown for this item
  QPixmap NonePicture;       // none.bmp, drawn on the list of a day without play sheet
  bool NoneShown = false;
  QPalette ListPalette;            // the schedule list's own colours
  QObject *ListViewport = nullptr; // the schedule list's viewport (clicks, size)

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
};
