/*
 * Tests TSingleInstance, the per-title lock that refuses a second copy: where LockFolder puts lock
 * files (the XDG runtime folder only when it is a real 0700 folder of this user, else a private
 * folder under XDG_CACHE_HOME, made 0700), how unsafe folders and lock files are refused with a
 * Problem text while TryLock still returns true, and that a lock is freed when its holder is
 * destroyed or its process dies. init resets XDG_RUNTIME_DIR and clears whatever a row left at the
 * private folder's path before each row. Rows that must hand a file to another user skip unless
 * run as root.
 */
#include "platform/pSingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The user id of nobody: a user other than the test's.
constexpr uid_t kOtherUser = 65534;
} // namespace

class TestSingleInstance : public QObject {
  Q_OBJECT
  QTemporaryDir FRuntime; // 0700, the test's own
  QTemporaryDir FCache;   // stands in for ~/.cache
  // Holds the folders, links and link targets that rows make, each named after its row's data tag.
  QTemporaryDir FScratch;

  // The private fallback folder the tests expect LockFolder to return; it lies inside FCache
  // because initTestCase points XDG_CACHE_HOME there.
  QString Private() const { return FCache.filePath(QStringLiteral("sonavel")); }

private slots:
  void initTestCase() {
    QVERIFY(FRuntime.isValid() && FCache.isValid() && FScratch.isValid());
    // Set once for the whole run, so no row ever touches the real cache folder.
    qputenv("XDG_CACHE_HOME", FCache.path().toLocal8Bit());
  }
  void init() {
    // Reset before every row, because lockFolder replaces it and privateFolderIsChecked unsets it.
    qputenv("XDG_RUNTIME_DIR", FRuntime.path().toLocal8Bit());
    // What a row left in the private folder's place: a link or a file is removed itself
    // (never what a link points to).
    const QFileInfo left(Private());
    // A link is tested first: isDir follows links, so a link to a folder would otherwise be
    // emptied recursively through it.
    if (left.isSymLink() || (left.exists() && !left.isDir()))
      QVERIFY(QFile::remove(Private()));
    else if (left.isDir())
      QVERIFY(QDir(Private()).removeRecursively());
  }

  // The runtime folder only when it is the user's alone; else the private folder, made 0700.
  void lockFolder_data() {
    QTest::addColumn<QString>("runtime"); // what XDG_RUNTIME_DIR names, made by the row
    QTest::addColumn<bool>("inRuntime");
    QTest::newRow("the user's runtime folder") << "own" << true;
    QTest::newRow("not set") << "" << false;
    QTest::newRow("relative") << "relative" << false;
    QTest::newRow("open to others (0755)") << "open" << false;
    QTest::newRow("shared temporary folder") << "/tmp" << false;
    QTest::newRow("symbolic link to the user's folder") << "link" << false;
    QTest::newRow("another user's folder") << "other" << false;
    QTest::newRow("missing") << "missing" << false;
  }
  void lockFolder() {
    QFETCH(QString, runtime);
    QFETCH(bool, inRuntime);
    QString path = runtime;
    // One fresh path per row, so the open, other, link and missing rows never reuse each other's
    // scratch entries.
    const QString made = FScratch.filePath(QString::fromUtf8(QTest::currentDataTag()));
    if (runtime == QLatin1String("own")) path = FRuntime.path();
    if (runtime == QLatin1String("open") || runtime == QLatin1String("other")) {
      QVERIFY(QDir().mkpath(made));
      QVERIFY(::chmod(QFile::encodeName(made).constData(),
                      runtime == QLatin1String("open") ? 0755 : 0700) == 0);
      if (runtime == QLatin1String("other")) {
        if (::geteuid() != 0) QSKIP("giving a folder to another user needs root");
        QVERIFY(::chown(QFile::encodeName(made).constData(), kOtherUser, kOtherUser) == 0);
      }
      path = made;
    }
    if (runtime == QLatin1String("link")) {
      QVERIFY(QFile::link(FRuntime.path(), made));
      path = made;
    }
    // Nothing is created at this path, so the runtime folder named does not exist.
    if (runtime == QLatin1String("missing")) path = made;
    qputenv("XDG_RUNTIME_DIR", path.toLocal8Bit());
    QString problem;
    const QString folder = TSingleInstance::LockFolder(&problem);
    // Every refused runtime folder must lead to the same private folder and must leave no problem
    // text.
    QCOMPARE(folder, inRuntime ? FRuntime.path() : Private());
    QVERIFY(problem.isEmpty());
    struct stat st {};
    // lstat rather than stat, so a link standing in the folder's place would fail the S_ISDIR
    // check.
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QCOMPARE(st.st_uid, ::geteuid());
    // The lock itself lies there and works.
    TSingleInstance first(QStringLiteral("folder test"));
    QVERIFY(first.TryLock());
    QVERIFY(first.Problem().isEmpty());
    // The lock file lies directly inside the chosen folder.
    QVERIFY(first.Path().startsWith(folder + QLatin1Char('/')));
    TSingleInstance second(QStringLiteral("folder test"));
    // Both instances live in this one process, so the lock is refused even to its own process
    // while the first still holds it.
    QVERIFY(!second.TryLock());
  }

  // The private folder is the user's alone: left open, it is closed; a link or another user's
  // folder in its place is refused, and the program runs without a lock, saying why.
  void privateFolderIsChecked_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("usable");
    QTest::newRow("left open (0777)") << "open" << true;
    QTest::newRow("symbolic link") << "link" << false;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("another user's") << "other" << false;
  }
  void privateFolderIsChecked() {
    QFETCH(QString, place);
    QFETCH(bool, usable);
    // Unset, so LockFolder has to fall back to the private folder.
    qunsetenv("XDG_RUNTIME_DIR");
    const QByteArray own = QFile::encodeName(Private());
    if (place == QLatin1String("open")) {
      QVERIFY(QDir().mkpath(Private()));
      QVERIFY(::chmod(own.constData(), 0777) == 0);
    }
    if (place == QLatin1String("link")) QVERIFY(QFile::link(FRuntime.path(), Private()));
    if (place == QLatin1String("file")) {
      QFile f(Private());
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    if (place == QLatin1String("other")) {
      if (::geteuid() != 0) QSKIP("giving a folder to another user needs root");
      QVERIFY(QDir().mkpath(Private()));
      QVERIFY(::chmod(own.constData(), 0700) == 0);
      QVERIFY(::chown(own.constData(), kOtherUser, kOtherUser) == 0);
    }
    QString problem;
    const QString folder = TSingleInstance::LockFolder(&problem);
    TSingleInstance instance(QStringLiteral("private test"));
    QVERIFY(instance.TryLock()); // never refuses to run for want of a lock
    if (usable) {
      QCOMPARE(folder, Private());
      struct stat st {};
      QCOMPARE(::lstat(own.constData(), &st), 0);
      QCOMPARE(st.st_mode & 0777, mode_t(0700));
      QVERIFY(instance.Problem().isEmpty());
    } else {
      QVERIFY(folder.isEmpty());
      // The problem text names the refused path, so the user can find it.
      QVERIFY(problem.contains(Private()));
      QVERIFY(instance.Path().isEmpty());
      QVERIFY(!instance.Problem().isEmpty());
    }
  }

  // A lock file that is not a regular file of this user's is never opened for the lock: a
  // link's target is not touched.
  void foreignLockFileIsNotUsed_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link") << "link";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("another user's file") << "other";
  }
  void foreignLockFileIsNotUsed() {
    QFETCH(QString, kind);
    const QString title = QStringLiteral("foreign ") + kind;
    // A temporary instance, never locked, used only to learn the lock file's path for this title.
    const QString path = TSingleInstance(title).Path();
    QVERIFY(!path.isEmpty());
    const QString target = FScratch.filePath(QStringLiteral("target-") + kind);
    if (kind == QLatin1String("link")) QVERIFY(QFile::link(target, path));
    if (kind == QLatin1String("fifo"))
      QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (kind == QLatin1String("other")) {
      if (::geteuid() != 0) QSKIP("giving a file to another user needs root");
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.close();
      QVERIFY(::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0);
    }
    TSingleInstance instance(title);
    QVERIFY(instance.TryLock());
    QVERIFY(instance.Problem().contains(path));
    // Opening through the link would have created its target; the target must still be absent.
    QVERIFY(!QFile::exists(target));
    // Left behind, the foreign entry would also be in the way of secondCopyIsRefused and the later
    // tests.
    QFile::remove(path);
  }

  void secondCopyIsRefused() {
    // A title with non-ASCII characters locks like any other.
    TSingleInstance first(QStringLiteral("Marlune定时播音软件-Sonavel"));
    QVERIFY(first.TryLock());
    TSingleInstance second(QStringLiteral("Marlune定时播音软件-Sonavel"));
    QVERIFY(!second.TryLock());
    // A different title has a lock of its own.
    TSingleInstance other(QStringLiteral("another title"));
    QVERIFY(other.TryLock());
  }

  void releasedWhenTheHolderEnds() {
    {
      // Destroyed at the closing brace, which must free the lock for the next instance.
      TSingleInstance held(QStringLiteral("t"));
      QVERIFY(held.TryLock());
    }
    TSingleInstance again(QStringLiteral("t"));
    QVERIFY(again.TryLock());
  }

  void crashedCopyDoesNotBlock() {
    const QString title = QStringLiteral("crash test");
    // The child writes the TryLock result here, so the parent only tests once the child holds the
    // lock.
    int ready[2];
    QCOMPARE(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      TSingleInstance held(title);
      const char c = held.TryLock() ? '1' : '0';
      (void)!write(ready[1], &c, 1);
      pause(); // killed below, never unlocks by itself
      _exit(0);
    }
    char c = 0;
    QCOMPARE(read(ready[0], &c, 1), ssize_t(1));
    QCOMPARE(c, '1');
    {
      TSingleInstance whileAlive(title);
      QVERIFY(!whileAlive.TryLock());
    }
    // SIGKILL runs no destructor, so the lock can only be freed because the process ended, as
    // after a crash.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is gone and reaped before trying the lock again.
    waitpid(child, &status, 0);
    TSingleInstance after(title);
    QVERIFY(after.TryLock());
    ::close(ready[0]);
    ::close(ready[1]);
  }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
