// The shutdown schedule on the play clock: a shutdown time is due once a day however the
// ticks fall (on its second, a late tick, the clock set forward across it), never again after
// the clock was set back over it, and not at all when the clock comes to see it long after
// (a machine woken in the morning). The countdown runs on the same clock.
#include "services/pShutdown.h"

#include <QSignalSpy>
#include <QTest>

namespace {
const QDate kDay(2024, 5, 6);
// "hh:mm:ss" today, or "+hh:mm:ss" the next day.
QDateTime At(const QString &text) {
  const bool next = text.startsWith(QLatin1Char('+'));
  return QDateTime(kDay.addDays(next ? 1 : 0),
                   QTime::fromString(next ? text.mid(1) : text, QStringLiteral("HH:mm:ss")));
}
TShutdownPlan OneShutdown(const QTime &t, bool afterDay = false) {
  TShutdownPlan s;
  s.Shutdown[0] = {true, t};
  s.Shutdown[1] = {false, QTime(23, 0)};
  s.AfterDay = afterDay;
  return s;
}
} // namespace

class TestShutdown : public QObject {
  Q_OBJECT
private slots:
  void dueOnceWhateverTheTicks_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<int>("cancelAt"); // the countdown is cancelled after this tick (-1: never)
    QTest::addColumn<QList<int>>("startsAt"); // ticks at which a countdown starts
    QTest::addColumn<int>("missed");
    const QTime t(17, 30);
    QTest::newRow("on its second")
        << t << QStringList{"17:29:59", "17:30:00"} << -1 << QList<int>{1} << 0;
    QTest::newRow("late tick over its second")
        << t << QStringList{"17:29:58", "17:30:03"} << -1 << QList<int>{1} << 0;
    QTest::newRow("clock set forward across it")
        << t << QStringList{"17:25:00", "17:29:00", "17:33:00"} << -1 << QList<int>{2} << 0;
    QTest::newRow("clock set far forward across it")
        << t << QStringList{"17:00:00", "18:00:00", "18:00:01"} << -1 << QList<int>{} << 1;
    QTest::newRow("set back over it after it was due")
        << t << QStringList{"17:29:59", "17:30:00", "17:29:00", "17:29:59", "17:30:00", "17:30:01"}
        << 1 << QList<int>{1} << 0;
    QTest::newRow("set back before it was due")
        << t << QStringList{"17:31:00", "17:29:00", "17:30:00"} << -1 << QList<int>{2} << 0;
    QTest::newRow("started after it")
        << t << QStringList{"17:35:00", "17:35:01"} << -1 << QList<int>{} << 0;
    QTest::newRow("across midnight")
        << QTime(0, 0, 10) << QStringList{"23:59:59", "+00:00:11", "+00:00:12"} << -1
        << QList<int>{1} << 0;
    QTest::newRow("again the next day")
        << t << QStringList{"17:29:59", "17:30:00", "+17:29:59", "+17:30:00"} << 1
        << QList<int>{1, 3} << 0;
  }
  void dueOnceWhateverTheTicks() {
    QFETCH(QTime, time);
    QFETCH(QStringList, ticks);
    QFETCH(int, cancelAt);
    QFETCH(QList<int>, startsAt);
    QFETCH(int, missed);
    TShutdownSchedule s;
    s.SetPlan(OneShutdown(time));
    QSignalSpy started(&s, &TShutdownSchedule::CountdownStarted);
    QSignalSpy missedSpy(&s, &TShutdownSchedule::Missed);
    QList<int> seen;
    for (int i = 0; i < ticks.size(); ++i) {
      const qsizetype before = started.count();
      s.ClockAt(At(ticks.at(i)));
      if (started.count() > before) seen << i;
      if (i == cancelAt) s.Cancel();
    }
    QCOMPARE(seen, startsAt);
    QCOMPARE(int(missedSpy.count()), missed);
  }

  void countdownOnTheClock() {
    TShutdownSchedule s;
    s.SetPlan(OneShutdown(QTime(17, 30)));
    QSignalSpy ticks(&s, &TShutdownSchedule::CountdownTick);
    QSignalSpy due(&s, &TShutdownSchedule::PowerOffDue);
    s.ClockAt(At("17:29:59"));
    s.ClockAt(At("17:30:00"));
    QVERIFY(s.CountingDown());
    QCOMPARE(s.SecondsLeft(), Shutdown::kCountdown);
    s.ClockAt(At("17:30:10"));
    QCOMPARE(s.SecondsLeft(), 20);
    s.ClockAt(At("17:20:00")); // set back: the countdown keeps its place
    QCOMPARE(s.SecondsLeft(), 20);
    s.ClockAt(At("17:20:19"));
    QCOMPARE(due.count(), 0);
    s.ClockAt(At("17:20:21")); // a late tick past its end
    QCOMPARE(due.count(), 1);
    QVERIFY(!s.CountingDown());
    s.ClockAt(At("17:20:32"));
    QCOMPARE(due.count(), 1); // asked once
    QCOMPARE(ticks.last().at(0).toInt(), 0);
  }

  void afterTheDayAndRefusal() {
    TShutdownSchedule s;
    s.SetPlan(OneShutdown(QTime(17, 30), true));
    QSignalSpy due(&s, &TShutdownSchedule::PowerOffDue);
    s.ClockAt(At("16:00:00"));
    s.DayEnded(At("16:00:00"));
    QVERIFY(s.CountingDown());
    s.ClockAt(At("16:00:30"));
    QCOMPARE(due.count(), 1);
    s.PowerOffRefused(); // off until the settings are read again
    QVERIFY(!s.Next().isValid());
    s.ClockAt(At("17:29:59"));
    s.ClockAt(At("17:30:00"));
    s.DayEnded(At("17:30:00"));
    QVERIFY(!s.CountingDown());
    s.SetPlan(OneShutdown(QTime(17, 31), true));
    QCOMPARE(s.Next(), QTime(17, 31));
    s.ClockAt(At("17:31:00"));
    QVERIFY(s.CountingDown());
  }

  void nextAndCaption() {
    TShutdownSchedule s;
    TShutdownPlan set;
    set.Shutdown[0] = {true, QTime(17, 30)};
    set.Shutdown[1] = {false, QTime(12, 0)};
    set.Shutdown[2] = {true, QTime(22, 0)};
    set.Restart = {true, QTime(6, 0)};
    s.SetPlan(set);
    QCOMPARE(s.NextTime(QTime(12, 30)), QTime(17, 30));
    QCOMPARE(s.NextTime(QTime(17, 30)), QTime(22, 0)); // strictly after
    QVERIFY(!s.NextTime(QTime(22, 0)).isValid());
    QCOMPARE(s.Caption(), QStringLiteral("    [启用了定时关机]  定时关机时间:17:30:00  "
                                         "定时关机时间:22:00:00  定时重启时间:06:00:00"));
    QVERIFY(s.Scheduled());
    QVERIFY(!TShutdownSchedule().Scheduled());
  }
};

QTEST_MAIN(TestShutdown)
#include "tst_shutdown.moc"
