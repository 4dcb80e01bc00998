#include "platform/pSingleInstance.h"

#include <QTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class TestSingleInstance : public QObject {
  Q_OBJECT
  QTemporaryDir FRuntime;
private slots:
  void initTestCase() { qputenv("XDG_RUNTIME_DIR", FRuntime.path().toLocal8Bit()); }

  void secondCopyIsRefused() {
    TSingleInstance first(QStringLiteral("Marlune定时播音软件-Sonavel"));
    QVERIFY(first.TryLock());
    TSingleInstance second(QStringLiteral("Marlune定时播音软件-Sonavel"));
    QVERIFY(!second.TryLock());
    TSingleInstance other(QStringLiteral("another title"));
    QVERIFY(other.TryLock());
  }

  void releasedWhenTheHolderEnds() {
    {
      TSingleInstance held(QStringLiteral("t"));
      QVERIFY(held.TryLock());
    }
    TSingleInstance again(QStringLiteral("t"));
    QVERIFY(again.TryLock());
  }

  void crashedCopyDoesNotBlock() {
    const QString title = QStringLiteral("crash test");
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
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    TSingleInstance after(title);
    QVERIFY(after.TryLock());
    ::close(ready[0]);
    ::close(ready[1]);
  }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
