#include "platform/pSingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TSingleInstance::TSingleInstance(const QString &title) {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  // The title holds Chinese text and blanks: name the file by its hash, per user.
  const QByteArray hash =
      QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  FPath = dir + QStringLiteral("/sonavel-") + QString::fromLatin1(hash) +
          QStringLiteral("-%1.lock").arg(getuid());
}

TSingleInstance::~TSingleInstance() {
  if (FFd >= 0) ::close(FFd); // closing releases the lock
}

bool TSingleInstance::TryLock() {
  if (FFd >= 0) return true;
  const int fd = ::open(QFile::encodeName(FPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true; // no place for a lock: do not refuse to run
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  FFd = fd;
  return true;
}
