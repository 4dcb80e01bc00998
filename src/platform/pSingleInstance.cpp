#include "platform/pSingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray Native(const QString &path) { return QFile::encodeName(path); }

// Empty when path is a real folder of this user's that nobody else may enter, else why not.
QString NotPrivate(const QString &path) {
  struct stat st {};
  if (::lstat(Native(path).constData(), &st) != 0)
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
  if (S_ISLNK(st.st_mode)) return QStringLiteral("%1 是符号链接").arg(path);
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 不是文件夹").arg(path);
  if (st.st_uid != ::geteuid()) return QStringLiteral("%1 不属于当前用户").arg(path);
  if ((st.st_mode & 077) != 0)
    return QStringLiteral("%1 的权限 %2 允许其他用户访问")
        .arg(path)
        .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
  return {};
}

QString CacheHome() {
  const QString env = qEnvironmentVariable("XDG_CACHE_HOME");
  if (!env.isEmpty() && QDir::isAbsolutePath(env)) return env;
  return QDir::homePath() + QStringLiteral("/.cache");
}
} // namespace

QString TSingleInstance::LockFolder(QString *problem) {
  QStringList refused;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
    const QString why = NotPrivate(runtime);
    if (why.isEmpty()) return runtime;
    refused << why;
  }
  // The program's own folder: made for this user alone. One that this user owns but left open
  // to others is closed; anything else (a link, another user's) is refused.
  const QString own = CacheHome() + QStringLiteral("/sonavel");
  struct stat st {};
  if (::lstat(Native(own).constData(), &st) != 0 && errno == ENOENT) {
    QDir().mkpath(CacheHome());
    ::mkdir(Native(own).constData(), 0700);
  } else if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
    ::chmod(Native(own).constData(), 0700);
  }
  const QString why = NotPrivate(own);
  if (why.isEmpty()) return own;
  refused << why;
  if (problem)
    *problem =
        QStringLiteral("没有可放单实例锁的私有文件夹: ") + refused.join(QStringLiteral("; "));
  return {};
}

TSingleInstance::TSingleInstance(const QString &title) {
  const QString dir = LockFolder(&FProblem);
  if (dir.isEmpty()) return;
  // The title holds Chinese text and blanks: name the file by its hash, per user.
  const QByteArray hash =
      QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  FPath = dir + QStringLiteral("/sonavel-") + QString::fromLatin1(hash) +
          QStringLiteral("-%1.lock").arg(::getuid());
}

TSingleInstance::~TSingleInstance() {
  if (FFd >= 0) ::close(FFd); // closing releases the lock
}

bool TSingleInstance::TryLock() {
  if (FFd >= 0) return true;
  if (FPath.isEmpty()) return true; // no place for a lock: do not refuse to run
  // Never through a link, never blocking on a FIFO; what was opened is checked before use.
  const int fd = ::open(Native(FPath).constData(),
                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    FProblem = QStringLiteral("无法打开单实例锁文件 %1: %2")
                   .arg(FPath, QString::fromLocal8Bit(std::strerror(errno)));
    return true;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    FProblem = QStringLiteral("单实例锁文件 %1 不是当前用户的普通文件,未使用").arg(FPath);
    return true;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  FFd = fd;
  FProblem.clear();
  return true;
}
