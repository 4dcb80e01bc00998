// The day model on the settable clock: what is due at each second, late ticks within the
// catch-up bound, a program held up or a clock set past it, a clock stepped back, items held
// by an insert, what comes next and what is prerolled, and today's play sheet from the special
// days, the no-play dates and the plan of a real database.
#include "data/pADOMain.h"
#include "data/pSchedule.h"
#include "engine/pDayModel.h"
#include "engine/pEngine.h"
#include "platform/pClock.h"
#include "testsupport/testsupport.h"

#include <QTemporaryDir>
#include <QTest>

namespace {
const QDate kMonday(2024, 5, 6);

TScheduleItem Item(int id, const char *name, const char *start, const char *end, bool valid = true,
                   bool stopAfterSpeech = false) {
  TScheduleItem item;
  item.Id = id;
  item.Name = QString::fromUtf8(name);
  item.StartTime = QString::fromLatin1(start);
  item.EndTime = QString::fromLatin1(end);
  item.Valid = valid;
  item.StopAfterSpeech = stopAfterSpeech;
  item.Type = stopAfterSpeech ? 3 : 0;
  return item;
}

// The day every scenario runs on, in list order (the order the schedule is read in).
QList<TScheduleItem> Day() {
  return {
      Item(7, "M", "00:00:10", "00:00:20"),
      Item(1, "A", "08:00:00", "08:10:00"),
      Item(2, "B", "08:00:00", "08:00:30"), // the same second as A, later in the list
      Item(3, "C", "08:00:20", "08:00:25"),
      Item(6, "X", "08:00:20", "08:00:25", false),      // malformed: never due
      Item(5, "V", "08:00:40", "08:00:41", true, true), // an announcement that ends by itself
      Item(4, "D", "08:05:00", "08:06:00"),
  };
}

QDateTime At(const QString &text) {
  if (text.size() == 8)
    return QDateTime(kMonday, QTime::fromString(text, QStringLiteral("hh:mm:ss")));
  return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString Hms(const QDateTime &t) { return t.toString(QStringLiteral("hh:mm:ss")); }

// Runs a script on the settable clock as the engine's play clock would, and writes down what
// the model says:
//   "start T"  the clock reads T and starts (first tick);
//   "run T"    ticks every second up to T;
//   "late N"   the next tick comes N seconds late (the program was held up as long);
//   "set T"    the clock is set to T ("hh:mm:ss", or with "yyyy-MM-dd "), then a tick;
//   "insert"   an insert begins; "end" it ends.
class TScript {
public:
  QStringList Run(const QStringList &script) {
    for (const QString &line : script) {
      const QString cmd = line.section(QLatin1Char(' '), 0, 0);
      const QString arg = line.section(QLatin1Char(' '), 1);
      if (cmd == QLatin1String("start")) {
        Clock::setFake(At(arg));
        FModel.ResetClock(Clock::now());
      } else if (cmd == QLatin1String("run")) {
        while (Clock::now() < At(arg)) {
          Clock::advance(1000);
          Tick(1000);
        }
      } else if (cmd == QLatin1String("late")) {
        Clock::advance(arg.toInt() * 1000);
        Tick(arg.toInt() * 1000);
      } else if (cmd == QLatin1String("set")) {
        Clock::setFake(At(arg));
        Tick(1000);
      } else if (cmd == QLatin1String("insert")) {
        FInserting = true;
      } else if (cmd == QLatin1String("end")) {
        FInserting = false;
        const TRelease r = FModel.Release(FItems, Hms(Clock::now()));
        if (r.Outcome == TRelease::Start)
          FOut << QStringLiteral("release start %1").arg(Name(r.Row));
        if (r.Outcome == TRelease::Expired)
          FOut << QStringLiteral("release expired %1").arg(Name(r.Row));
      }
    }
    return FOut;
  }

private:
  QString Name(int row) const { return FItems.at(row).Name; }
  QString Names(const QList<int> &rows) const {
    QStringList names;
    for (const int r : rows)
      names << Name(r);
    return names.join(QLatin1Char(' '));
  }
  void Tick(qint64 sinceTickMs) {
    const TClockStep step = FModel.Step(FItems, Clock::now(), sinceTickMs, FEnd);
    const QString span = Hms(step.From) + QStringLiteral("-") + Hms(step.To);
    switch (step.Kind) {
    case TClockStepKind::None:
      break;
    case TClockStepKind::Back:
      FOut << QStringLiteral("back %1").arg(span);
      break;
    case TClockStepKind::Jump:
    case TClockStepKind::Stalled:
      FOut << QStringLiteral("%1 %2 [%3]%4")
                  .arg(step.Kind == TClockStepKind::Jump ? QStringLiteral("jump")
                                                         : QStringLiteral("stalled"),
                       span, Names(step.SkippedRows),
                       step.EndInSpan ? QStringLiteral(" end") : QString());
      break;
    }
    while (const auto second = FModel.TakeSecond(Clock::now())) {
      const TDue due = FModel.DueAt(FItems, *second);
      const QString t = Hms(*second);
      for (const int r : due.Overlapped)
        FOut << QStringLiteral("%1 overlap %2").arg(t, Name(r));
      if (due.Row < 0) continue;
      if (due.Again) {
        FOut << QStringLiteral("%1 again %2").arg(t, Name(due.Row));
      } else if (FInserting) {
        const int replaced = FModel.Hold(due.Row, t);
        FOut << QStringLiteral("%1 hold %2").arg(t, Name(due.Row));
        if (replaced >= 0) FOut << QStringLiteral("%1 replaced %2").arg(t, Name(replaced));
      } else {
        FOut << QStringLiteral("%1 start %2").arg(t, Name(due.Row));
        FEnd = FItems.at(due.Row).EndTime;
      }
    }
  }

  TDayModel FModel;
  QList<TScheduleItem> FItems = Day();
  bool FInserting = false;
  QString FEnd; // the end time of the item in progress
  QStringList FOut;
};
} // namespace

class TestDayModel : public QObject {
  Q_OBJECT
private slots:
  void cleanup() { Clock::clearFake(); }
  void day_data();
  void day();
  void nextAndAhead_data();
  void nextAndAhead();
  void todaySheet_data();
  void todaySheet();
};

void TestDayModel::day_data() {
  QTest::addColumn<QStringList>("script");
  QTest::addColumn<QStringList>("expected");
  QTest::newRow("on time: the first of one second plays, the other is overlapped")
      << QStringList{"start 07:59:58", "run 08:00:21"}
      << QStringList{"08:00:00 overlap B", "08:00:00 start A", "08:00:20 start C"};
  QTest::newRow("a late tick within the bound starts the item late")
      << QStringList{"start 07:59:55", "run 07:59:56", "late 10"}
      << QStringList{"08:00:00 overlap B", "08:00:00 start A"};
  QTest::newRow("held up past the bound: the items of the span are late past it")
      << QStringList{"start 07:59:55", "run 07:59:56", "late 15"}
      << QStringList{"stalled 07:59:57-08:00:10 [A B]"};
  QTest::newRow("clock set past the bound: the items of the span are skipped")
      << QStringList{"start 07:59:55", "set 08:00:30"}
      << QStringList{"jump 07:59:56-08:00:29 [A B C]"};
  QTest::newRow("clock set across an end time")
      << QStringList{"start 08:00:19", "run 08:00:20", "set 08:00:35"}
      << QStringList{"08:00:20 start C", "jump 08:00:21-08:00:34 [] end"};
  QTest::newRow("clock set across midnight: the new day's early item is skipped")
      << QStringList{"start 23:59:50", "set 2024-05-07 00:00:30"}
      << QStringList{"jump 23:59:51-00:00:29 [M]"};
  QTest::newRow("a due second is the new clock's: the item at it starts")
      << QStringList{"start 07:00:00", "set 08:00:20"}
      << QStringList{"jump 07:00:01-08:00:19 [A B]", "08:00:20 start C"};
  QTest::newRow("stepped back: reported once, nothing starts twice")
      << QStringList{"start 07:59:59", "run 08:00:21", "set 07:59:59", "run 08:00:21"}
      << QStringList{"08:00:00 overlap B",     "08:00:00 start A", "08:00:20 start C",
                     "back 08:00:21-07:59:59", "08:00:00 again A", "08:00:20 again C"};
  QTest::newRow("held by an insert, started at its end")
      << QStringList{"start 08:00:18", "insert", "run 08:00:22", "end"}
      << QStringList{"08:00:20 hold C", "release start C"};
  QTest::newRow("held by an insert that outlasts its end time: skipped")
      << QStringList{"start 08:00:18", "insert", "run 08:00:25", "end"}
      << QStringList{"08:00:20 hold C", "release expired C"};
  QTest::newRow("a later item due during the insert takes the held one's place")
      << QStringList{"start 08:00:18", "insert", "run 08:00:45", "end"}
      << QStringList{"08:00:20 hold C", "08:00:40 hold V", "08:00:40 replaced C",
                     "release start V"}; // an announcement that ends by itself always starts
  QTest::newRow("an insert with nothing due holds nothing")
      << QStringList{"start 08:01:00", "insert", "run 08:01:30", "end"} << QStringList{};
}

void TestDayModel::day() {
  QFETCH(QStringList, script);
  QFETCH(QStringList, expected);
  TScript run;
  QCOMPARE(run.Run(script), expected);
}

void TestDayModel::nextAndAhead_data() {
  QTest::addColumn<QString>("now");
  QTest::addColumn<QString>("next");  // empty: the day is done
  QTest::addColumn<QString>("ahead"); // due within 3 s; empty: none
  QTest::newRow("before the day") << "07:00:00"
                                  << "A"
                                  << "";
  QTest::newRow("three seconds before") << "07:59:57"
                                        << "A"
                                        << "A";
  QTest::newRow("on the second: it comes next still") << "08:00:00"
                                                      << "A"
                                                      << "";
  QTest::newRow("the malformed row is passed over") << "08:00:19"
                                                    << "C"
                                                    << "C";
  QTest::newRow("after the last") << "08:05:01"
                                  << ""
                                  << "";
  QTest::newRow("ahead stops at midnight") << "23:59:58"
                                           << ""
                                           << "";
}

void TestDayModel::nextAndAhead() {
  QFETCH(QString, now);
  QFETCH(QString, next);
  QFETCH(QString, ahead);
  const QList<TScheduleItem> items = Day();
  Clock::setFake(At(now));
  const int row = TDayModel::NextRow(items, now);
  QCOMPARE(row < 0 ? QString() : items.at(row).Name, next);
  TDayModel model;
  QString start;
  const int due = model.DueAhead(items, Clock::now(), 3, &start);
  QCOMPARE(due < 0 ? QString() : items.at(due).Name, ahead);
  if (due >= 0) {
    QCOMPARE(start, items.at(due).StartTime);
    // Once started, it is not prerolled again.
    model.DueAt(items, QDateTime(Clock::now().date(), QTime::fromString(start, "hh:mm:ss")));
    QCOMPARE(model.DueAhead(items, Clock::now(), 3), -1);
  }
}

// Today's play sheet as the engine chooses it (TodayPlaySheet: the repository's records of a
// real database, then ChooseTodaySheet). Fixture: play sheets 1 平日, 2 周日, 3 月末, 4 考试;
// weekly Monday -> 1, Tuesday -> 0, Wednesday -> 99 (deleted), Sunday -> 2; monthly the 31st
// -> 3, the 6th -> 1. 2024-05-06 is a Monday. "special" lists ranges "from..to=sheet" in the
// order they were added.
void TestDayModel::todaySheet_data() {
  QTest::addColumn<int>("planMode");
  QTest::addColumn<QDate>("date");
  QTest::addColumn<bool>("excluded"); // the date is a no-play date
  QTest::addColumn<QString>("special");
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("isSpecial");
  const QDate sunday(2024, 5, 5), monday(2024, 5, 6), tuesday(2024, 5, 7), wednesday(2024, 5, 8),
      the31st(2024, 5, 31);
  QTest::newRow("weekly, Sunday reads row 7") << 0 << sunday << false << "" << 2 << "周日" << false;
  QTest::newRow("weekly, Monday reads row 1") << 0 << monday << false << "" << 1 << "平日" << false;
  QTest::newRow("weekly, ugroup 0: none") << 0 << tuesday << false << "" << 0 << "" << false;
  QTest::newRow("weekly, deleted sheet: no name")
      << 0 << wednesday << false << "" << 99 << "" << false;
  QTest::newRow("weekly, no-play date wins") << 0 << monday << true << "" << 0 << "" << false;
  QTest::newRow("monthly, the 31st reads row 31")
      << 1 << the31st << false << "" << 3 << "月末" << false;
  QTest::newRow("monthly, the 6th") << 1 << monday << false << "" << 1 << "平日" << false;
  QTest::newRow("monthly, a day without row") << 1 << tuesday << false << "" << 0 << "" << false;
  QTest::newRow("monthly, no-play date wins") << 1 << the31st << true << "" << 0 << "" << false;
  QTest::newRow("other mode reads weekly") << 7 << monday << false << "" << 1 << "平日" << false;
  // Special days come before everything else.
  QTest::newRow("special day on a weekday")
      << 0 << monday << false << "2024-05-06..2024-05-06=4" << 4 << "考试" << true;
  QTest::newRow("special day on a day without sheet (make-up working day)")
      << 0 << tuesday << false << "2024-05-07..2024-05-07=1" << 1 << "平日" << true;
  QTest::newRow("special day before a no-play date")
      << 0 << monday << true << "2024-05-06..2024-05-06=4" << 4 << "考试" << true;
  QTest::newRow("special day before the monthly plan")
      << 1 << the31st << false << "2024-05-31..2024-05-31=2" << 2 << "周日" << true;
  QTest::newRow("inside a range") << 0 << wednesday << false << "2024-05-06..2024-05-10=4" << 4
                                  << "考试" << true;
  QTest::newRow("first day of a range")
      << 0 << monday << false << "2024-05-06..2024-05-10=4" << 4 << "考试" << true;
  QTest::newRow("last day of a range")
      << 0 << sunday << false << "2024-05-01..2024-05-05=4" << 4 << "考试" << true;
  QTest::newRow("the day after a range")
      << 0 << monday << false << "2024-05-01..2024-05-05=4" << 1 << "平日" << false;
  QTest::newRow("the day before a range")
      << 0 << sunday << false << "2024-05-06..2024-05-10=4" << 2 << "周日" << false;
  QTest::newRow("overlapping: the one added last holds")
      << 0 << wednesday << false << "2024-05-06..2024-05-10=4;2024-05-08..2024-05-08=3" << 3
      << "月末" << true;
  QTest::newRow("overlapping: the earlier one around it")
      << 0 << tuesday << false << "2024-05-06..2024-05-10=4;2024-05-08..2024-05-08=3" << 4 << "考试"
      << true;
  QTest::newRow("a deleted sheet: the plan holds")
      << 0 << monday << false << "2024-05-06..2024-05-06=98" << 1 << "平日" << false;
  QTest::newRow("a deleted sheet on a no-play date")
      << 0 << monday << true << "2024-05-06..2024-05-06=98" << 0 << "" << false;
}

void TestDayModel::todaySheet() {
  QFETCH(int, planMode);
  QFETCH(QDate, date);
  QFETCH(bool, excluded);
  QFETCH(QString, special);
  QFETCH(int, id);
  QFETCH(QString, name);
  QFETCH(bool, isSpecial);
  QTemporaryDir dir;
  TestSupport::MakeDatabase(dir.path());
  QVERIFY(ADOMain().DataModuleCreate(dir.path()));
  {
    TQuery q;
    q.Exec("insert into _Group (Uniqid, GroupName) values (1, '平日'), (2, '周日'), (3, '月末'), "
           "(4, '考试')");
    q.Exec("update _PlanWeeks set ugroup=1 where id=1");
    q.Exec("update _PlanWeeks set ugroup=99 where id=3");
    q.Exec("update _PlanWeeks set ugroup=2 where id=7");
    q.Exec("update _PlanMonths set ugroup=3 where id=31");
    q.Exec("update _PlanMonths set ugroup=1 where id=6");
    q.Exec("update _Parameter set ParaValue=? where NM=1", {QString::number(planMode)});
    if (excluded) Schedule().AddNoPlayDates(date, date);
    for (const QString &range : special.split(';', Qt::SkipEmptyParts)) {
      const QStringList dates = range.section('=', 0, 0).split(QStringLiteral(".."));
      // Written as stored, so that a sheet deleted behind the repository's back is possible.
      q.Exec("insert into _PlanSpecial (DateFrom, DateTo, ugroup) values (?, ?, ?)",
             {dates[0], dates[1], range.section('=', 1).toInt()});
    }
  }
  const TTodaySheet sheet = TodayPlaySheet(date);
  ADOMain().Close();
  QCOMPARE(sheet.Id, id);
  QCOMPARE(sheet.Name, name);
  QCOMPARE(sheet.Special, isSpecial);
  QCOMPARE(sheet.Excluded, excluded && !isSpecial && id == 0);
}

QTEST_GUILESS_MAIN(TestDayModel)
#include "tst_daymodel.moc"
