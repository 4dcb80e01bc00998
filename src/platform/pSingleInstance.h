#pragma once
// Single instance: an advisory lock on a file named after the program title. The kernel
// drops the lock when the process ends in any way, so a crashed copy never blocks a start.
//
// The file lies only in a folder of this user's alone: the runtime folder $XDG_RUNTIME_DIR
// when it is a real folder (not a symbolic link) owned by this user with no access for
// others, else the program's private folder $XDG_CACHE_HOME/sonavel (~/.cache/sonavel), made
// with mode 0700 and held to the same checks. Never a shared temporary folder: another user
// could take the name first. The lock file is opened only when it is a regular file of this
// user's (never through a symbolic link).
#include <QString>

class TSingleInstance {
public:
  explicit TSingleInstance(const QString &title);
  ~TSingleInstance();
  // True when this process now holds the lock, or when no lock can be taken at all (then
  // Problem says why, and the program runs without one); false when another copy holds it.
  bool TryLock();
  // Why no lock was taken (the folder or file refused and the reason); empty otherwise.
  QString Problem() const { return FProblem; }
  // The lock file; empty when no folder would do.
  QString Path() const { return FPath; }
  TSingleInstance(const TSingleInstance &) = delete;
  TSingleInstance &operator=(const TSingleInstance &) = delete;

  // The folder the lock goes to, by the rules above (the private folder is made when
  // missing); empty with the reason in *problem when neither will do.
  static QString LockFolder(QString *problem);

private:
  QString FPath;
  QString FProblem;
  int FFd = -1;
};
