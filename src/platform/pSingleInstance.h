#pragma once
// Single instance: an advisory lock on a file named after the program title. The kernel
// drops the lock when the process ends in any way, so a crashed copy never blocks a start.
#include <QString>

class TSingleInstance {
public:
  explicit TSingleInstance(const QString &title);
  ~TSingleInstance();
  // True when this process now holds the lock; false when another copy holds it.
  bool TryLock();
  TSingleInstance(const TSingleInstance &) = delete;
  TSingleInstance &operator=(const TSingleInstance &) = delete;

private:
  QString FPath;
  int FFd = -1;
};
