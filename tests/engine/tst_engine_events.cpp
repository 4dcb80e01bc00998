// The engine's as-run events: every start (after its sound, on its second or how late), end
// and skip with its reason; a file that would block its reader (a FIFO with no writer) never
// holds up the next item; steps of the clock (set forward past the catch-up bound, a change of
// time zone, the end of daylight saving time) on the settable clock.
#include "enginefixture.h"

#include "voice/pSpeechFloor.h"

#include <QTimeZone>

#include <sys/stat.h>

namespace {
const QDate kMonday(2024, 5, 6);

QDateTime At(const char *time, const QTimeZone &zone = QTimeZone()) {
  const QTime t = QTime::fromString(QString::fromLatin1(time), QStringLiteral("hh:mm:ss"));
  return zone.isValid() ? QDateTime(kMonday, t, zone) : QDateTime(kMonday, t);
}

// The events the engine reports, as they came.
class TEvents : public QObject {
public:
  QList<TPlayEvent> List;
  explicit TEvents(TBroadcastEngine *e) {
    connect(e, &TBroadcastEngine::PlayEvent, this, [this](const TPlayEvent &ev) { List << ev; });
  }
  int Count(TPlayEventKind kind, TPlayEventReason reason, int itemId = -1) const {
    int n = 0;
    for (const TPlayEvent &ev : List)
      n += ev.Kind == kind && ev.Reason == reason && (itemId < 0 || ev.ItemId == itemId);
    return n;
  }
  int Count(TPlayEventKind kind) const {
    int n = 0;
    for (const TPlayEvent &ev : List)
      n += ev.Kind == kind;
    return n;
  }
  TPlayEvent First(TPlayEventKind kind, int itemId = -1) const {
    for (const TPlayEvent &ev : List)
      if (ev.Kind == kind && (itemId < 0 || ev.ItemId == itemId)) return ev;
    return {};
  }
};
} // namespace

class TestEngineEvents : public QObject {
  Q_OBJECT
private slots:
  void endAndSkipReasons_data();
  void endAndSkipReasons();
  void everyDueItemAccountedFor_data();
  void everyDueItemAccountedFor();
  void captionAfterClockStepNamesNextItem();
  void fifoNeverHoldsTheNextItem();
  void clockSetForward();
  void clockSetBackReportedOnce();
  void timeZoneChange();
  void endOfDaylightSavingTime();
};

void TestEngineEvents::endAndSkipReasons_data() {
  QTest::addColumn<QString>("what");
  QTest::addColumn<int>("kind");   // TPlayEventKind of the item's last event
  QTest::addColumn<int>("reason"); // TPlayEventReason
  QTest::newRow("end time") << "end time" << int(TPlayEventKind::End)
                            << int(TPlayEventReason::EndTime);
  QTest::newRow("ran out") << "ran out" << int(TPlayEventKind::End)
                           << int(TPlayEventReason::RanOut);
  QTest::newRow("cut by next") << "cut by next" << int(TPlayEventKind::End)
                               << int(TPlayEventReason::CutByNext);
  QTest::newRow("stop") << "stop" << int(TPlayEventKind::End) << int(TPlayEventReason::StopButton);
  QTest::newRow("automatic play off")
      << "auto off" << int(TPlayEventKind::End) << int(TPlayEventReason::AutoOff);
  QTest::newRow("file missing") << "missing" << int(TPlayEventKind::Skip)
                                << int(TPlayEventReason::FileMissing);
  QTest::newRow("file unplayable")
      << "garbage" << int(TPlayEventKind::Skip) << int(TPlayEventReason::FileUnplayable);
  QTest::newRow("same second") << "overlapped" << int(TPlayEventKind::Skip)
                               << int(TPlayEventReason::Overlapped);
  QTest::newRow("trial running") << "trial" << int(TPlayEventKind::Skip)
                                 << int(TPlayEventReason::TrialRunning);
}

// The item "测" at 10:00:00 ends or is skipped for the reason of the row.
void TestEngineEvents::endAndSkipReasons() {
  QFETCH(QString, what);
  QFETCH(int, kind);
  QFETCH(int, reason);
  TEngineFixture f(At("09:59:58"));
  QString value = f.Tone("tone", what == "ran out" ? 300 : 8000);
  if (what == "missing") value = f.Path("gone.wav");
  if (what == "garbage") value = TestAudio::MakeBroken(f.Dir.path(), TestAudio::Broken::Garbage);
  if (what == "overlapped") f.AddItem("先", "10:00:00", "10:00:03", 0, 0, f.Tone("first", 500));
  const int id =
      f.AddItem("测", "10:00:00", what == "ran out" ? "10:00:30" : "10:00:03", 0, 0, value);
  const int other = f.AddItem("另", what == "cut by next" ? "10:00:01" : "10:00:20", "10:00:25", 0,
                              0, f.Tone("other", what == "trial" ? 8000 : 300));
  TBroadcastEngine *e = f.Start();
  TEvents events(e);
  if (what == "trial") QVERIFY(e->Trial(f.RowOf(other)));
  f.RunTo("10:00:00");
  if (what == "stop") e->StopPlay();
  if (what == "auto off") e->ToggleAutoPlay();
  f.RunTo("10:00:04");
  if (what == "ran out" || what == "missing" || what == "garbage")
    QTRY_VERIFY(events.Count(TPlayEventKind(kind), TPlayEventReason(reason), id) > 0);

  QCOMPARE(events.Count(TPlayEventKind(kind), TPlayEventReason(reason), id), 1);
  const bool sounded = kind == int(TPlayEventKind::End);
  QCOMPARE(events.Count(TPlayEventKind::Start, TPlayEventReason::OnTime, id), sounded ? 1 : 0);
  // One end or skip per item, never both.
  QCOMPARE(events.Count(TPlayEventKind::End, TPlayEventReason(reason), id) +
               events.Count(TPlayEventKind::Skip, TPlayEventReason(reason), id),
           1);
  const TPlayEvent last = [&] {
    TPlayEvent ev;
    for (const TPlayEvent &x : events.List)
      if (x.ItemId == id) ev = x;
    return ev;
  }();
  QCOMPARE(last.ItemName, QStringLiteral("测"));
  QCOMPARE(int(last.Kind), kind);
  if (sounded) {
    const TPlayEvent start = events.First(TPlayEventKind::Start, id);
    QCOMPARE(start.What, value);
    QVERIFY(start.AtMs <= last.AtMs);
  }
}

void TestEngineEvents::everyDueItemAccountedFor_data() {
  QTest::addColumn<QString>("what");
  QTest::addColumn<int>("kind");   // TPlayEventKind of the last event of the item "测"
  QTest::addColumn<int>("reason"); // TPlayEventReason
  QTest::addColumn<QString>("detail");
  const int start = int(TPlayEventKind::Start), end = int(TPlayEventKind::End),
            skip = int(TPlayEventKind::Skip);
  auto row = [](const char *name, const char *what, int kind, TPlayEventReason reason,
                const char *detail = "") {
    QTest::newRow(name) << QString::fromUtf8(what) << kind << int(reason)
                        << QString::fromUtf8(detail);
  };
  row("plays through", "plain", end, TPlayEventReason::EndTime);
  row("end time malformed", "bad end", skip, TPlayEventReason::TimeMalformed,
      "'10:61:00' is not a valid time");
  row("start time malformed", "bad start", skip, TPlayEventReason::TimeMalformed,
      "'10:0' is not a valid time");
  row("automatic play off", "auto off", skip, TPlayEventReason::AutoOff);
  row("stop button", "stop", end, TPlayEventReason::StopButton);
  row("cut by a trial", "trial", end, TPlayEventReason::CutByTrial);
  row("program ends", "exit", end, TPlayEventReason::ProgramExit);
  row("held by an inserted music", "insert", start, TPlayEventReason::AfterInsert,
      "被插播音乐推迟 2.0 秒");
  row("end passed during an insert", "insert long", skip, TPlayEventReason::Inserting);
  row("clock jumped over it", "jump", skip, TPlayEventReason::ClockJump);
  row("file missing", "missing", skip, TPlayEventReason::FileMissing);
  row("file unplayable", "garbage", skip, TPlayEventReason::FileUnplayable);
  row("FIFO", "fifo", skip, TPlayEventReason::FileUnplayable);
  row("announcement stopped", "voice stop", end, TPlayEventReason::StopButton);
  row("announcement cut by a trial", "voice trial", end, TPlayEventReason::CutByTrial);
  row("announcement waited for the instant broadcast", "voice floor", skip,
      TPlayEventReason::FloorBusy);
}

// A day of three items: "前" at 09:59:50, "测" at 10:00:00 (the case of the row) and "后" at
// 10:00:08. Every item that fell due has exactly one start or skip, every start exactly one
// end once the program has ended, and "测" ends for the reason of the row.
void TestEngineEvents::everyDueItemAccountedFor() {
  QFETCH(QString, what);
  QFETCH(int, kind);
  QFETCH(int, reason);
  QFETCH(QString, detail);
  TEngineFixture f(At("09:59:45"));
  const bool voice = what.startsWith(QStringLiteral("voice"));
  QString value = f.Tone("tone", 8000);
  if (what == "missing") value = f.Path("gone.wav");
  if (what == "garbage") value = TestAudio::MakeBroken(f.Dir.path(), TestAudio::Broken::Garbage);
  if (what == "fifo") {
    value = f.Path("pipe.mp3");
    QCOMPARE(::mkfifo(QFile::encodeName(value).constData(), 0600), 0);
  }
  if (voice) {
    value = f.Path("news.txt");
    QFile text(value);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write(QStringLiteral("各位同学请注意，现在开始播报今天的通知，请大家安静收听。")
                   .repeated(4)
                   .toUtf8());
  }
  const int before = f.AddItem("前", "09:59:50", "09:59:53", 0, 0, f.Tone("before", 300));
  int id = 0;
  if (what == "bad end")
    id = f.AddItemUnchecked("测", "10:00:00", "10:61:00", 0, 0, value);
  else if (what == "bad start")
    id = f.AddItemUnchecked("测", "10:0", "10:00:05", 0, 0, value);
  else
    id = f.AddItem("测", "10:00:00", "10:00:05", voice ? 3 : 0, 0, value);
  if (voice) {
    TQuery q;
    q.Exec(
        QStringLiteral("insert into _ListVoice (uList, PlayCount, IsHintSound) values (?, 1, 0)"),
        {id});
  }
  const int after = f.AddItem("后", "10:00:08", "10:00:10", 0, 0, f.Tone("after", 300));
  TBroadcastEngine *e = f.Start();
  TEvents events(e);
  f.RunTo("09:59:58");
  if (what == "auto off") e->ToggleAutoPlay();
  if (what.startsWith(QStringLiteral("insert"))) e->PauseForInsert(TInsertKind::Music);
  if (what == "voice floor")
    QVERIFY(TSpeechFloor::Instance().TryTake(TSpeechFloor::THolder::Instant));
  if (what == "jump") {
    Clock::advance(14000);
    e->ClockChanged(); // 10:00:12 - the span from 09:59:59 on is skipped
  }
  f.RunTo("10:00:02");
  if (what == "insert") {
    e->ResumeAfterInsert();
    f.Settle();
  }
  if (what == "stop" || what == "trial" || what == "exit" || voice) {
    if (what != "voice floor")
      QTRY_COMPARE_WITH_TIMEOUT(events.Count(TPlayEventKind::Start, TPlayEventReason::OnTime, id),
                                1, 10000);
    if (what == "stop" || what == "voice stop") e->StopCurrent();
    if (what == "trial" || what == "voice trial") QVERIFY(e->Trial(f.RowOf(before)));
    if (what == "exit") e->ProgramEnding();
    if (voice && what != "voice floor")
      QTRY_VERIFY_WITH_TIMEOUT(events.Count(TPlayEventKind::End, TPlayEventReason(reason), id) > 0,
                               10000);
  }
  f.RunTo("10:00:07");
  if (what == "insert long") e->ResumeAfterInsert();
  if (what == "auto off") e->ToggleAutoPlay();
  if (e->TrialRunning()) e->StopTrial();
  if (what == "voice floor") TSpeechFloor::Instance().Release(TSpeechFloor::THolder::Instant);
  if (what != "jump") {
    f.RunTo("10:00:08");
    QTRY_COMPARE(events.Count(TPlayEventKind::Start, TPlayEventReason::OnTime, after), 1);
  }
  f.RunTo("10:00:12");
  if (what == "missing" || what == "garbage" || what == "fifo")
    QTRY_VERIFY(events.Count(TPlayEventKind::Skip, TPlayEventReason(reason), id) > 0);
  e->ProgramEnding();

  // The invariant, for every item of the day.
  for (const int item : {before, id, after}) {
    int itemStarts = 0, itemSkips = 0, itemEnds = 0;
    for (const TPlayEvent &ev : events.List) {
      if (ev.ItemId != item) continue;
      itemStarts += ev.Kind == TPlayEventKind::Start;
      itemSkips += ev.Kind == TPlayEventKind::Skip;
      itemEnds += ev.Kind == TPlayEventKind::End;
    }
    QVERIFY2(itemStarts + itemSkips == 1, qPrintable(QStringLiteral("item %1: %2 starts, %3 skips")
                                                         .arg(item)
                                                         .arg(itemStarts)
                                                         .arg(itemSkips)));
    QCOMPARE(itemEnds, itemStarts);
  }
  // The reason of "测".
  const bool started = events.Count(TPlayEventKind::Start, TPlayEventReason(reason), id) == 1;
  const TPlayEvent last = [&] {
    TPlayEvent ev;
    for (const TPlayEvent &x : events.List)
      if (x.ItemId == id && (x.Kind == TPlayEventKind(kind) || !started)) ev = x;
    return ev;
  }();
  QCOMPARE(int(last.Kind), kind);
  QCOMPARE(int(last.Reason), reason);
  if (!detail.isEmpty()) QCOMPARE(last.Detail, detail);
  if (what == "bad end")
    QCOMPARE(TimeText(QDateTime::fromMSecsSinceEpoch(last.AtMs)), QStringLiteral("10:00:00"));
}

// After the clock is set forward, the caption names the item due next, not the one passed.
void TestEngineEvents::captionAfterClockStepNamesNextItem() {
  TEngineFixture f(At("09:59:50"));
  f.AddItem("早", "10:00:00", "10:00:05", 0, 0, f.Tone("a", 300));
  f.AddItem("晚", "10:30:00", "10:30:05", 0, 0, f.Tone("b", 300));
  TBroadcastEngine *e = f.Start();
  QCOMPARE(e->PlayCaption().Name, QStringLiteral("早"));
  Clock::advance(20 * 60 * 1000);
  e->ClockChanged();
  QCOMPARE(e->PlayCaption().Kind, TPlayCaption::Next);
  QCOMPARE(e->PlayCaption().Name, QStringLiteral("晚"));
  QCOMPARE(e->PlayCaption().Time, QStringLiteral("10:30:00"));
}

// A FIFO with no writer as the file of an item at S, and an item at S+2: the first is reported
// unplayable, the second starts on its second.
void TestEngineEvents::fifoNeverHoldsTheNextItem() {
  TEngineFixture f(At("09:59:58"));
  const QString fifo = f.Path("pipe.mp3");
  QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const int stuck = f.AddItem("管道", "10:00:00", "10:00:10", 0, 0, fifo);
  const int next = f.AddItem("下一个", "10:00:02", "10:00:05", 0, 0, f.Tone("next", 500));
  TBroadcastEngine *e = f.Start();
  TEvents events(e);
  f.RunTo("10:00:02");
  QVERIFY(f.Playing(next));
  QTRY_COMPARE(events.Count(TPlayEventKind::Start, TPlayEventReason::OnTime, next), 1);
  QCOMPARE(events.Count(TPlayEventKind::Skip, TPlayEventReason::FileUnplayable, stuck), 1);
  QCOMPARE(events.Count(TPlayEventKind::Start, TPlayEventReason::Late), 0);
}

// Set forward past the catch-up bound: each item due in the skipped span is reported skipped
// for the jump, with the span; the item due on the new second plays.
void TestEngineEvents::clockSetForward() {
  TEngineFixture f(At("09:59:58"));
  const int a = f.AddItem("甲", "10:00:10", "10:00:12", 0, 0, f.Tone("a", 300));
  const int b = f.AddItem("乙", "10:00:40", "10:00:42", 0, 0, f.Tone("b", 300));
  const int c = f.AddItem("丙", "10:01:00", "10:01:05", 0, 0, f.Tone("c", 300));
  TBroadcastEngine *e = f.Start();
  TEvents events(e);
  f.Step(2); // 10:00:00
  Clock::advance(60000 - 1000);
  e->ClockChanged(); // 10:00:59
  f.Step();          // 10:01:00
  QCOMPARE(events.Count(TPlayEventKind::Clock, TPlayEventReason::ClockJump), 1);
  QCOMPARE(events.First(TPlayEventKind::Clock).Detail,
           QStringLiteral("2024-05-06 10:00:01 – 2024-05-06 10:00:58"));
  for (int id : {a, b}) {
    QCOMPARE(events.Count(TPlayEventKind::Skip, TPlayEventReason::ClockJump, id), 1);
    QCOMPARE(events.First(TPlayEventKind::Skip, id).Detail,
             QStringLiteral("2024-05-06 10:00:01 – 2024-05-06 10:00:58"));
  }
  QVERIFY(f.Playing(c));
  QTRY_COMPARE(events.Count(TPlayEventKind::Start, TPlayEventReason::OnTime, c), 1);
}

void TestEngineEvents::clockSetBackReportedOnce() {
  TEngineFixture f(At("10:00:00"));
  const int a = f.AddItem("甲", "10:00:02", "10:00:04", 0, 0, f.Tone("a", 300));
  TBroadcastEngine *e = f.Start();
  TEvents events(e);
  f.RunTo("10:00:05");
  Clock::advance(-5000);
  f.RunTo("10:00:06");
  QCOMPARE(events.Count(TPlayEventKind::Clock, TPlayEventReason::ClockBack), 1);
  QCOMPARE(events.First(TPlayEventKind::Clock).Detail,
           QStringLiteral("2024-05-06 10:00:05 → 2024-05-06 10:00:01"));
  QCOMPARE(events.Count(TPlayEventKind::Start, TPlayEventReason::OnTime, a), 1); // never twice
}

// The time zone changes from UTC+8 to UTC+9: the wall clock steps an hour forward at one
// instant; the items of the skipped hour are reported, the next one plays on its second.
void TestEngineEvents::timeZoneChange() {
  const QTimeZone shanghai("Asia/Shanghai"), tokyo("Asia/Tokyo");
  QVERIFY2(shanghai.isValid() && tokyo.isValid(), "no time zone data (tzdata)");
  TEngineFixture f(At("09:59:58", shanghai));
  const int skipped = f.AddItem("半点", "10:30:00", "10:30:05", 0, 0, f.Tone("a", 300));
  const int next = f.AddItem("整点后", "11:00:03", "11:00:05", 0, 0, f.Tone("b", 300));
  TBroadcastEngine *e = f.Start();
  TEvents events(e);
  f.Step(2); // 10:00:00 in Shanghai
  Clock::setFake(Clock::now().toTimeZone(tokyo));
  e->ClockChanged(); // 11:00:00 in Tokyo, the same instant
  QCOMPARE(events.Count(TPlayEventKind::Clock, TPlayEventReason::ClockJump), 1);
  QCOMPARE(events.Count(TPlayEventKind::Skip, TPlayEventReason::ClockJump, skipped), 1);
  QCOMPARE(events.First(TPlayEventKind::Skip, skipped).Detail,
           QStringLiteral("2024-05-06 10:00:01 – 2024-05-06 10:59:59"));
  f.RunTo("11:00:03");
  QVERIFY(f.Playing(next));
  QTRY_COMPARE(events.Count(TPlayEventKind::Start, TPlayEventReason::OnTime, next), 1);
}

// The end of daylight saving time in Berlin: 03:00 summer time is 02:00 winter time. The
// hour from 02:00 comes twice; an item in it plays once, the step back is reported once.
void TestEngineEvents::endOfDaylightSavingTime() {
  const QTimeZone berlin("Europe/Berlin");
  QVERIFY2(berlin.isValid(), "no time zone data (tzdata)");
  const QDate sunday(2024, 10, 27);
  // 02:59:50 summer time (the hour from 02:00 is there twice that night).
  TEngineFixture f(QDateTime(sunday, QTime(0, 59, 50), Qt::UTC).toTimeZone(berlin));
  QVERIFY(Clock::now().isDaylightTime());
  const int id = f.AddItem("两点五十五", "02:59:55", "02:59:57", 0, 0, f.Tone("a", 300));
  const int after = f.AddItem("三点", "03:00:02", "03:00:04", 0, 0, f.Tone("b", 300));
  TBroadcastEngine *e = f.Start();
  TEvents events(e);
  f.RunTo("02:59:59"); // summer time
  QCOMPARE(events.Count(TPlayEventKind::Start, TPlayEventReason::OnTime, id), 1);
  f.Step(); // 02:00:00 winter time
  QVERIFY(!Clock::now().isDaylightTime());
  QCOMPARE(TimeText(Clock::now()), QStringLiteral("02:00:00"));
  QCOMPARE(events.Count(TPlayEventKind::Clock, TPlayEventReason::ClockBack), 1);
  // The second pass through the hour: 02:59:55 comes again and plays nothing.
  for (int i = 0; i < 3600; ++i)
    f.Step();
  QCOMPARE(TimeText(Clock::now()), QStringLiteral("03:00:00"));
  f.RunTo("03:00:02");
  QCOMPARE(events.Count(TPlayEventKind::Start, TPlayEventReason::OnTime, id), 1);
  QCOMPARE(events.Count(TPlayEventKind::Clock, TPlayEventReason::ClockBack), 1);
  QCOMPARE(events.Count(TPlayEventKind::Clock, TPlayEventReason::ClockJump), 0);
  QVERIFY(f.Playing(after));
}

QTEST_MAIN(TestEngineEvents)
#include "tst_engine_events.moc"
