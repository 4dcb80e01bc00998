#pragma once
// The as-run record of the broadcast engine: every report becomes a TPlayEvent. The item in
// progress is followed from its start to its end: its start is reported once its sound began
// (with how late that was after its due second), and exactly one end or skip follows (a skip
// when it never sounded, with why its last file did not play).
#include "common/pPlayEvent.h"
#include "engine/pDayModel.h"

#include <QObject>
#include <QString>

class TEventReporter : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  // One event now; item (may be null) names the item, what the file or text when given.
  void Report(TPlayEventKind kind, TPlayEventReason reason, const TScheduleItem *item,
              const QString &detail = {}, const QString &what = {});
  // The item due at dueMs (ms since the epoch) begins: its start waits for its sound. An item
  // held back by an insert names the insert (heldBy) and the second it fell due (heldSinceMs):
  // its start then says how long the insert held it.
  void Begin(const TScheduleItem &item, qint64 dueMs, const QString &heldBy = {},
             qint64 heldSinceMs = 0);
  // Its sound began: the start is reported, once.
  void Sounding(const QString &what);
  // It ends: its end, or its skip when it never sounded; nothing when it was reported ended.
  // A skip gives the reason its last file failed, else the reason it was ended for (a file
  // never found when it ran out or reached its end time).
  void End(TPlayEventReason reason);
  // A file of it could not be played: the reason its skip gives when it never sounds.
  void FileFailed(TPlayEventReason reason, const QString &text);
  TPlayEventReason LastFileError() const { return FLastFileError; }
  // The item followed (its start waits or its end is not reported yet); null when none.
  const TScheduleItem *Current() const { return FPending || FOpen ? &FItem : nullptr; }
  // Its start was reported and its end not yet.
  bool Open() const { return FOpen; }

signals:
  void PlayEvent(const TPlayEvent &event);

private:
  TScheduleItem FItem;
  bool FPending = false; // its start waits for its sound
  bool FOpen = false;    // its start was reported and its end not yet
  qint64 FDueMs = 0;
  QString FHeldBy;
  qint64 FHeldSinceMs = 0;
  TPlayEventReason FLastFileError = TPlayEventReason::None;
  QString FLastFileErrorText;
};
