#include "voice/pSpeechFloor.h"

#include <QMetaObject>

TSpeechFloor &TSpeechFloor::Instance() {
  static TSpeechFloor floor;
  return floor;
}

bool TSpeechFloor::TryTake(THolder who) {
  if (who == THolder::None) return false;
  if (FHolder != THolder::None && FHolder != who) return false;
  FHolder = who;
  return true;
}

void TSpeechFloor::Release(THolder who) {
  if (who == THolder::None || FHolder != who) return;
  FHolder = THolder::None;
  // Queued: the one who gave the floor back finishes its own stop before a waiting speaker
  // starts.
  QMetaObject::invokeMethod(this, &TSpeechFloor::Released, Qt::QueuedConnection);
}
