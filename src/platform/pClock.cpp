/*
 * Returns the real local time, or a frozen test time from the moment setFake runs until clearFake.
 * One mutex guards the flag and the time, so any thread may call these. advance only shifts the
 * stored fake time.
 */
#include "platform/pClock.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex gMutex;
bool gFake = false;
QDateTime gFakeTime;
} // namespace

namespace Clock {
QDateTime now() {
  std::lock_guard lock(gMutex);
  return gFake ? gFakeTime : QDateTime::currentDateTime();
}
void setFake(const QDateTime &t) {
  std::lock_guard lock(gMutex);
  gFake = true;
  gFakeTime = t;
}
void advance(qint64 ms) {
  std::lock_guard lock(gMutex);
  gFakeTime = gFakeTime.addMSecs(ms);
}
void clearFake() {
  std::lock_guard lock(gMutex);
  gFake = false;
}
bool isFake() {
  std::lock_guard lock(gMutex);
  return gFake;
}
} // namespace Clock
