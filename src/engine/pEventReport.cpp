/*
 * Follows one scheduled item at a time with two flags. Begin arms a pending start. Sounding turns
 * it into a reported Start (on time, late, or held by an insert) and marks it open. End closes it
 * with an End when it sounded, or with a Skip when it never did. FileFailed keeps the last file
 * error so that a Skip can name it, and Report stamps every event with the clock and emits it.
 */
#include "engine/pEventReport.h"

#include "platform/pClock.h"

#include <algorithm>

void TEventReporter::Report(TPlayEventKind kind, TPlayEventReason reason, const TScheduleItem *item,
                            const QString &detail, const QString &what) {
  TPlayEvent event;
  event.AtMs = Clock::now().toMSecsSinceEpoch();
  if (item) {
    event.ItemId = item->Id;
    event.ItemName = item->Name;
    event.What = item->Value;
  }
  // A given what replaces the item's value.
  if (!what.isEmpty()) event.What = what;
  event.Kind = kind;
  event.Reason = reason;
  event.Detail = detail;
  emit PlayEvent(event);
}

void TEventReporter::Begin(const TScheduleItem &item, qint64 dueMs, const QString &heldBy,
                           qint64 heldSinceMs) {
  FItem = item;
  FHeldBy = heldBy;
  FHeldSinceMs = heldSinceMs;
  FPending = true;
  FOpen = false;
  // A previous item's file error must not reach this item's skip.
  FLastFileError = TPlayEventReason::None;
  FLastFileErrorText.clear();
  FDueMs = dueMs;
}

void TEventReporter::Sounding(const QString &what) {
  if (!FPending) return;
  FPending = false;
  FOpen = true;
  const qint64 nowMs = Clock::now().toMSecsSinceEpoch();
  // Sound that begins before the due moment counts as 0 ms late, never negative.
  const qint64 late = std::max<qint64>(0, nowMs - FDueMs);
  if (!FHeldBy.isEmpty()) {
    const qint64 held = std::max<qint64>(0, nowMs - FHeldSinceMs);
    Report(
        TPlayEventKind::Start, TPlayEventReason::AfterInsert, &FItem,
        QStringLiteral("被%1推迟 %2 秒").arg(FHeldBy, QString::number(double(held) / 1000, 'f', 1)),
        what);
    return;
  }
  // On its second: the sound began within the second it was due.
  if (late < 1000)
    Report(TPlayEventKind::Start, TPlayEventReason::OnTime, &FItem,
           QStringLiteral("+%1 毫秒").arg(late), what);
  else
    Report(TPlayEventKind::Start, TPlayEventReason::Late, &FItem,
           QStringLiteral("迟到 %1 毫秒").arg(late), what);
}

void TEventReporter::End(TPlayEventReason reason) {
  if (FOpen) {
    Report(TPlayEventKind::End, reason, &FItem);
  } else if (FPending) {
    // It never sounded: its file (or every track) was missing or could not be played.
    TPlayEventReason why = FLastFileError;
    // With no file error recorded, the ordinary endings (end time, ran out, cut by next) mean
    // nothing ever played, so the skip says FileMissing; any other reason is passed on as it is.
    if (why == TPlayEventReason::None)
      why = reason == TPlayEventReason::EndTime || reason == TPlayEventReason::RanOut ||
                    reason == TPlayEventReason::CutByNext
                ? TPlayEventReason::FileMissing
                : reason;
    Report(TPlayEventKind::Skip, why, &FItem, FLastFileErrorText);
  }
  // Both flags clear, so a second End for the same item reports nothing.
  FOpen = false;
  FPending = false;
}

void TEventReporter::FileFailed(TPlayEventReason reason, const QString &text) {
  FLastFileError = reason;
  FLastFileErrorText = text;
}
