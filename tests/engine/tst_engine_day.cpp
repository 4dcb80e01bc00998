// A day of broadcasting on the broadcast engine alone (no window), the real player (GStreamer,
// fake sink that keeps time) and a test clock moved second by second: items start and end on
// their seconds, every play mode moves on as it should, nothing plays twice, late ticks catch
// up, a clock set or stepped back replays nothing, midnight loads the next day, and bad input
// (files, folders, song lists, a malformed time) never stalls the day.
#include "enginefixture.h"

#include <QFile>
#include <QFileInfo>

namespace {
const QDate kMonday(2024, 5, 6);
QDateTime At(const QDate &d, const char *time) {
  return QDateTime(d, QTime::fromString(QString::fromLatin1(time), QStringLiteral("hh:mm:ss")));
}
QString StartLine(const QString &time, int id) {
  return QStringLiteral("start %1 %2 ").arg(time).arg(id);
}

// The as-run events the engine reports, as they came.
class TEventList : public QObject {
public:
  QList<TPlayEvent> List;
  explicit TEventList(TBroadcastEngine *e) {
    connect(e, &TBroadcastEngine::PlayEvent, this, [this](const TPlayEvent &ev) { List << ev; });
  }
  int Count(int itemId, TPlayEventKind kind) const {
    int n = 0;
    for (const TPlayEvent &ev : List)
      n += ev.ItemId == itemId && ev.Kind == kind;
    return n;
  }
  TPlayEvent Last(int itemId) const {
    TPlayEvent last;
    for (const TPlayEvent &ev : List)
      if (ev.ItemId == itemId) last = ev;
    return last;
  }
};

// Seconds of the play clock while nothing else runs: a read of the day finished meanwhile is
// not taken before the events are processed.
void TicksOnly(TBroadcastEngine *e, int seconds) {
  for (int i = 0; i < seconds; ++i) {
    Clock::advance(1000);
    e->_TimerTimer();
    e->_StopTimerTimer();
  }
}
} // namespace

class TestEngineDay : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true"); }
  void simulatedDay();
  void lateTickCatchesUp();
  void clockJumpIsNotReplayed();
  void clockStepsBack();
  void midnightLoadsTheNextDay();
  void itemDueWhileTodayIsReadStartsOnce_data();
  void itemDueWhileTodayIsReadStartsOnce();
  void editsInARowApplyTheNewest_data();
  void editsInARowApplyTheNewest();
  void yesterdaysReadNotAppliedAfterMidnight_data();
  void yesterdaysReadNotAppliedAfterMidnight();
  void dayWithoutSheetTakesUpTheNextDay();
  void specialDayTomorrowPlaysAtMidnight();
  void planEditedForTodayPlaysToday();
  void endTimeDoesNotOutliveItsDay();
  void stopAndRestartAutomaticPlay();
  void shutdownAfterTheDay();
  void doubleClickAnotherTrack();
  void reloadKeepsTheItemInProgress();
  void badInput_data();
  void badInput();
  void unplayableFileReportedOnce();
  void hugeFolderStaysResponsive();
  void folderFirstTrackPrerolled_data();
  void folderFirstTrackPrerolled();
  void nextPrerollWaitsForTheStartsSound_data();
  void nextPrerollWaitsForTheStartsSound();
  void announcementReadAheadFollowsItsFile_data();
  void announcementReadAheadFollowsItsFile();
  void itemPrerollOutlastsTracksBefore_data();
  void itemPrerollOutlastsTracksBefore();
  void malformedTimeCostsOnlyItsRow_data();
  void malformedTimeCostsOnlyItsRow();
};

// A day that starts without a play sheet and gets one from the plan editor plays it that day.
void TestEngineDay::planEditedForTodayPlaysToday() {
  TEngineFixture f(At(kMonday, "07:59:50"), false);
  const int sheet = f.AddSheet(QStringLiteral("平日"));
  const int a = f.AddItem("上课铃", "08:00:00", "08:00:05", 0, 0, f.Tone("a", 250), 100, sheet);
  TBroadcastEngine *e = f.Start();
  QCOMPARE(e->Status(), TBroadcastStatus::NoPlayToday);
  f.PlanDay(kMonday, sheet);
  e->RefreshAfterPlan();
  f.WaitForDay(); // read off the window thread
  QCOMPARE(e->SheetId(), sheet);
  QCOMPARE(e->Status(), TBroadcastStatus::Automatic);
  QCOMPARE(e->PlayCaption(), (TPlayCaption{TPlayCaption::Next, QStringLiteral("上课铃"),
                                           QStringLiteral("08:00:00")}));
  f.RunTo("08:00:00");
  QCOMPARE(f.Count(StartLine("08:00:00", a)), 1);
}

void TestEngineDay::simulatedDay() {
  TEngineFixture f(At(kMonday, "07:59:55"));
  const QString a = f.Tone("a", 250), b = f.Tone("b", 250), c = f.Tone("c", 250);
  f.AddSongList("三首", {a, b, c});
  QDir().mkpath(f.Path("folder"));
  const QString fx = TestAudio::MakeTone(f.Path("folder"), "x", TestAudio::Format::Mp3, 250);
  const QString fy = f.Tone("folder/y", 250);
  const QString fz = TestAudio::MakeTone(f.Path("folder"), "z", TestAudio::Format::Ogg, 250);
  QFile(f.Path("folder/notes.txt")).open(QIODevice::WriteOnly);
  QStringList folderOrder;
  for (const TTrackEntry &t :
       FolderTracks(f.Path("folder"), GetFolderFiles(f.Path("folder"), "*.*")))
    folderOrder << t.Path;
  // mp3, wav and ogg (each format the player plays is an audio mask); the text file is not.
  QCOMPARE(folderOrder.size(), 1 + int(!fx.isEmpty()) + int(!fz.isEmpty()));
  const QStringList list{a, b, c};

  const int A = f.AddItem("单曲一次", "08:00:00", "08:00:05", 0, 0, a, 90);
  const int B = f.AddItem("单曲循环", "08:00:05", "08:00:08", 0, 1, a, 80);
  const int C = f.AddItem("顺序播放", "08:00:08", "08:00:20", 1, 1, "三首");
  const int D = f.AddItem("顺序循环", "08:00:20", "08:00:30", 1, 2, "三首");
  const int E = f.AddItem("文件夹顺序", "08:00:30", "08:00:40", 2, 1, f.Path("folder"));
  const int F = f.AddItem("文件夹循环", "08:00:40", "08:00:50", 2, 2, f.Path("folder"));
  const int G = f.AddItem("随机播放", "08:00:50", "08:01:00", 1, 0, "三首");
  const int H1 = f.AddItem("随机单曲", "08:01:00", "08:01:10", 2, 3, f.Path("folder"));
  const int H2 = f.AddItem("同一秒", "08:01:00", "08:01:05", 0, 0, a);
  const int I = f.AddItem("被截断", "08:01:10", "08:02:00", 1, 2, "三首");
  const int J = f.AddItem("截断者", "08:01:20", "08:01:25", 1, 3, "三首");
  TBroadcastEngine *e = f.Start();
  QCOMPARE(e->Items().size(), 11);
  QCOMPARE(e->PlayCaption(), (TPlayCaption{TPlayCaption::Next, QStringLiteral("单曲一次"),
                                           QStringLiteral("08:00:00")}));

  // A: one file once; it ends by itself before its end time.
  f.RunTo("07:59:59");
  QCOMPARE(f.Count("start "), 0);
  f.RunTo("08:00:00");
  QCOMPARE(f.Count(StartLine("08:00:00", A)), 1);
  QVERIFY(f.Playing(A));
  QCOMPARE(f.State(A), TRowState::Playing);
  QCOMPARE(e->PlayCaption(), (TPlayCaption{TPlayCaption::Playing, QStringLiteral("单曲一次"), {}}));
  QCOMPARE(TOutputLevel::Instance().Level(), 90);
  QCOMPARE(f.Tracks(), 1);
  QVERIFY(!e->IsAnnouncement()); // the stop button stops the track
  f.Step();                      // the file ends within the next second
  QTRY_COMPARE(f.Count("item ran out"), 1);
  QVERIFY(!f.Playing(A));
  QCOMPARE(f.Tracks(), 0);
  QCOMPARE(e->Status(), TBroadcastStatus::Automatic);
  QCOMPARE(e->PlayCaption(), (TPlayCaption{TPlayCaption::Next, QStringLiteral("单曲循环"),
                                           QStringLiteral("08:00:05")}));
  QVERIFY(e->StopTimer()->isActive()); // the end time still comes

  // B follows A back to back; A's end time passes without visible change.
  f.RunTo("08:00:05");
  QCOMPARE(f.Count("end 08:00:05"), 1);
  QCOMPARE(f.Count(StartLine("08:00:05", B)), 1);
  QVERIFY(f.Playing(B));
  int from = f.IndexOf("start 08:00:05 ");
  QTRY_VERIFY(f.TracksPlayed(from).size() >= 3); // the file repeats at once after its end
  for (const QString &t : f.TracksPlayed(from))
    QCOMPARE(t, a);

  // C: a song list in order, once through.
  f.RunTo("08:00:08");
  from = f.IndexOf("start 08:00:08 ");
  QCOMPARE(f.Count(StartLine("08:00:08", C)), 1);
  QVERIFY(!f.Playing(B));
  QCOMPARE(f.Tracks(), 3);
  QTRY_COMPARE(f.Count("item ran out"), 2);
  QCOMPARE(f.TracksPlayed(from), list);
  QVERIFY(!f.Playing(C));
  QCOMPARE(e->Status(), TBroadcastStatus::Automatic);

  // D: in order, repeating.
  f.RunTo("08:00:20");
  from = f.IndexOf("start 08:00:20 ");
  QCOMPARE(f.Count(StartLine("08:00:20", D)), 1);
  QTRY_VERIFY(f.TracksPlayed(from).size() >= 5);
  QCOMPARE(f.TracksPlayed(from).mid(0, 5), (QStringList{a, b, c, a, b}));
  QVERIFY(f.Playing(D));

  // E: a folder in listing order, once through; names that are no audio files are skipped.
  f.RunTo("08:00:30");
  from = f.IndexOf("start 08:00:30 ");
  QCOMPARE(f.Count(StartLine("08:00:30", E)), 1);
  QTRY_COMPARE(f.Tracks(), folderOrder.size()); // the listing reports back
  QTRY_COMPARE(f.Count("item ran out"), 3);
  QCOMPARE(f.TracksPlayed(from), folderOrder);

  // F: a folder repeating.
  f.RunTo("08:00:40");
  from = f.IndexOf("start 08:00:40 ");
  QTRY_VERIFY(f.TracksPlayed(from).size() >= 4);
  QCOMPARE(f.TracksPlayed(from).mid(0, 4), (folderOrder + folderOrder + folderOrder).mid(0, 4));

  // G: random, endless, every track from the list.
  f.RunTo("08:00:50");
  from = f.IndexOf("start 08:00:50 ");
  QTRY_VERIFY(f.TracksPlayed(from).size() >= 4);
  for (const QString &t : f.TracksPlayed(from))
    QVERIFY(list.contains(t));
  QVERIFY(f.Playing(G));

  // H1 and H2 share a second: only the first listed plays; H1 plays one random file.
  f.RunTo("08:01:00");
  from = f.IndexOf("start 08:01:00 ");
  QCOMPARE(f.Count(StartLine("08:01:00", H1)), 1);
  QTRY_COMPARE(f.Count("item ran out"), 4);
  QCOMPARE(f.TracksPlayed(from).size(), 1);
  QVERIFY(folderOrder.contains(f.TracksPlayed(from).first()));

  // I is cut off by J.
  f.RunTo("08:01:10");
  QCOMPARE(f.Count(StartLine("08:01:10", I)), 1);
  f.RunTo("08:01:19");
  QVERIFY(f.Playing(I));
  f.RunTo("08:01:20");
  QVERIFY(!f.Playing(I));
  QVERIFY(f.Playing(J));
  QCOMPARE(f.E->StopTime(), QStringLiteral("08:01:25"));
  f.Step(); // its one file ends within the next second
  QTRY_COMPARE(f.Count("item ran out"), 5);
  QCOMPARE(e->PlayCaption().Kind, TPlayCaption::DayDone);
  QVERIFY(e->DayDone());
  f.RunTo("08:02:05");
  QCOMPARE(f.Count("end 08:01:25"), 1);
  QCOMPARE(f.Count("end 08:02:00"), 0); // I was cut off: its end time no longer counts
  QVERIFY(!e->StopTimer()->isActive());

  // Nothing started twice, H2 never.
  for (int id : {A, B, C, D, E, F, G, H1, I, J})
    QCOMPARE(f.Count(QStringLiteral(" %1 [").arg(id)), 1);
  QCOMPARE(f.Count(QStringLiteral(" %1 [").arg(H2)), 0);
  QCOMPARE(f.Count("start "), 10);
  QCOMPARE(f.Reports(), 0);
}

void TestEngineDay::lateTickCatchesUp() {
  TEngineFixture f(At(kMonday, "09:00:00"));
  const QString longTone = f.Tone("long", 4000);
  const int X = f.AddItem("短", "09:00:02", "09:00:04", 0, 1, longTone);
  const int Y = f.AddItem("后", "09:00:06", "09:00:09", 0, 1, longTone);
  TBroadcastEngine *e = f.Start();
  e->_TimerTimer(); // handles 09:00:00
  // The main thread was busy for five seconds: one tick handles 01 to 05 in order.
  Clock::advance(5000);
  e->_TimerTimer();
  QCOMPARE(f.Count(StartLine("09:00:02", X)), 1);
  QCOMPARE(f.Count("end 09:00:04"), 1);
  QVERIFY(!f.Playing(X));
  QVERIFY(!e->StopTimer()->isActive());
  // The end-time check catches up by itself as well.
  Clock::advance(2000); // 09:00:07
  e->_TimerTimer();
  QCOMPARE(f.Count(StartLine("09:00:06", Y)), 1);
  Clock::advance(3000); // 09:00:10
  e->_StopTimerTimer();
  QCOMPARE(f.Count("end 09:00:09"), 1);
  QVERIFY(!f.Playing(Y));
  // Ticks at the same second (a timer firing again before the clock moved on) handle nothing
  // twice.
  for (int i = 0; i < 3; ++i) {
    e->_TimerTimer();
    e->_StopTimerTimer();
  }
  QCOMPARE(f.Count("start "), 2);
  QCOMPARE(f.Count("end "), 2);
}

void TestEngineDay::clockJumpIsNotReplayed() {
  TEngineFixture f(At(kMonday, "09:00:00"));
  f.AddItem("跳过", "09:00:05", "09:00:30", 0, 1, f.Tone("a", 300));
  const int Z = f.AddItem("当前", "09:00:20", "09:00:30", 0, 1, f.Tone("b", 300));
  TBroadcastEngine *e = f.Start();
  e->_TimerTimer();
  Clock::advance(20000); // the clock was set forward
  e->_TimerTimer();
  QCOMPARE(f.Count("start "), 1);
  QCOMPARE(f.Count(StartLine("09:00:20", Z)), 1);
}

void TestEngineDay::clockStepsBack() {
  TEngineFixture f(At(kMonday, "09:59:58"));
  const int P = f.AddItem("正在播", "10:00:00", "10:10:00", 0, 1, f.Tone("a", 2000));
  TBroadcastEngine *e = f.Start();
  f.RunTo("10:00:03");
  QCOMPARE(f.Count(StartLine("10:00:00", P)), 1);
  const int tracks = int(f.TracksPlayed().size());
  // A time correction sets the clock back over the item's start.
  Clock::setFake(At(kMonday, "09:59:57"));
  f.RunTo("10:00:05");
  QCOMPARE(f.Count("start "), 1);
  QCOMPARE(f.Count("skip 10:00:00"), 1);
  QVERIFY(f.Playing(P));
  QVERIFY(e->MediaPlayer()->IsOpen());
  QCOMPARE(int(f.TracksPlayed().size()), tracks); // not restarted
  // Its end still comes.
  f.RunTo("10:10:00");
  QCOMPARE(f.Count("end 10:10:00"), 1);
}

void TestEngineDay::midnightLoadsTheNextDay() {
  TEngineFixture f(At(kMonday, "23:59:50"));
  const int late = f.AddItem("跨夜", "23:59:55", "01:00:00", 0, 1, f.Tone("a", 2000));
  const int tuesday = f.AddSheet("周二");
  f.PlanDay(kMonday.addDays(1), tuesday);
  const int early = f.AddItem("凌晨", "00:00:03", "00:00:30", 0, 1, f.Tone("b", 300), 100, tuesday);
  TBroadcastEngine *e = f.Start();
  f.RunTo("23:59:55");
  QCOMPARE(f.Count(StartLine("23:59:55", late)), 1);
  f.RunTo("00:00:00");
  // The new day: its play sheet, and yesterday's sound stopped.
  QCOMPARE(f.E->LoadedDate(), QStringLiteral("2024-05-07"));
  QCOMPARE(e->SheetId(), tuesday);
  QCOMPARE(e->SheetName(), QStringLiteral("周二"));
  QVERIFY(!e->MediaPlayer()->IsOpen());
  QCOMPARE(f.Tracks(), 0);
  QCOMPARE(f.E->BroadcastState(), 0);
  QCOMPARE(e->Status(), TBroadcastStatus::Automatic);
  f.RunTo("00:00:03");
  QCOMPARE(f.Count(StartLine("00:00:03", early)), 1);
  QVERIFY(f.Playing(early));
}

// A special day for tomorrow (an exam day that is also a no-play date on the plan) plays its
// own sheet from midnight, and the day after goes back to the plan.
void TestEngineDay::specialDayTomorrowPlaysAtMidnight() {
  TEngineFixture f(At(kMonday, "23:59:58"));
  const QDate tuesday = kMonday.addDays(1);
  const int weekly = f.AddSheet("周二"), exam = f.AddSheet("考试");
  f.PlanDay(tuesday, weekly);
  f.PlanDay(tuesday.addDays(1), weekly);
  f.AddItem("平日铃", "00:00:02", "00:00:30", 0, 1, f.Tone("a", 300), 100, weekly);
  const int bell = f.AddItem("考试铃", "00:00:02", "00:00:30", 0, 1, f.Tone("b", 300), 100, exam);
  Schedule().AddNoPlayDates(tuesday, tuesday);
  QVERIFY(Schedule().AddSpecialDays(tuesday, tuesday, exam, QStringLiteral("期末考试")) > 0);
  TBroadcastEngine *e = f.Start();
  QVERIFY(!e->SheetSpecial());
  f.RunTo("00:00:00");
  QCOMPARE(f.E->LoadedDate(), QStringLiteral("2024-05-07"));
  QCOMPARE(e->SheetId(), exam);
  QCOMPARE(e->SheetName(), QStringLiteral("考试"));
  QVERIFY(e->SheetSpecial());
  f.RunTo("00:00:02");
  QCOMPARE(f.Count(StartLine("00:00:02", bell)), 1);
  QCOMPARE(f.Count("start 00:00:02"), 1);
  f.RunTo("00:00:31");
  Clock::setFake(At(tuesday, "23:59:59"));
  f.Step();
  QCOMPARE(f.E->LoadedDate(), QStringLiteral("2024-05-08"));
  QCOMPARE(e->SheetId(), weekly);
  QVERIFY(!e->SheetSpecial());
}

void TestEngineDay::itemDueWhileTodayIsReadStartsOnce_data() {
  QTest::addColumn<QString>("oldAt"); // an item of the rows before the edit due then ("": none)
  QTest::addColumn<int>("inFlight");  // seconds the play clock runs while the rows are read
  QTest::addColumn<int>("kind");      // TPlayEventKind of the added item's start or skip
  QTest::addColumn<int>("reason");    // TPlayEventReason of it
  const int start = int(TPlayEventKind::Start), skip = int(TPlayEventKind::Skip);
  QTest::newRow("read back within a late start") << "" << 3 << start << int(TPlayEventReason::Late);
  QTest::newRow("read back past a late start")
      << "" << 14 << skip << int(TPlayEventReason::LatePastBound);
  QTest::newRow("a later item of the rows before started meanwhile")
      << "10:00:05" << 3 << skip << int(TPlayEventReason::LatePastBound);
  QTest::newRow("an earlier item of the rows before started meanwhile")
      << "10:00:03" << 3 << start << int(TPlayEventReason::Late);
}

// "前" plays from 10:00:02; the operator then adds "新" due at 10:00:04 (before an edit's rows
// come, the rows before keep playing). Every item that fell due has exactly one start or skip,
// none starts twice, and every start has exactly one end.
void TestEngineDay::itemDueWhileTodayIsReadStartsOnce() {
  QFETCH(QString, oldAt);
  QFETCH(int, inFlight);
  QFETCH(int, kind);
  QFETCH(int, reason);
  TEngineFixture f(At(kMonday, "10:00:00"));
  const QString tone = f.Tone("a", 8000);
  const int before = f.AddItem("前", "10:00:02", "10:00:40", 0, 0, tone);
  const int old = oldAt.isEmpty() ? -1 : f.AddItem("旧", oldAt, "10:00:40", 0, 0, tone);
  TBroadcastEngine *e = f.Start();
  TEventList events(e);
  f.RunTo("10:00:02");
  QTRY_COMPARE(events.Count(before, TPlayEventKind::Start), 1);
  const int added = f.AddItem("新", "10:00:04", "10:00:40", 0, 0, tone);
  e->RefreshAfterPlaySheets();
  TicksOnly(e, inFlight);
  QVERIFY(e->DayLoading());
  f.WaitForDay();
  f.Settle();
  QCOMPARE(e->Items().size(), oldAt.isEmpty() ? 2 : 3);
  QTRY_VERIFY(events.Count(added, TPlayEventKind(kind)) > 0);
  f.RunTo("10:00:20");
  e->ProgramEnding();

  const TPlayEvent first = [&] {
    for (const TPlayEvent &ev : events.List)
      if (ev.ItemId == added) return ev;
    return TPlayEvent();
  }();
  QCOMPARE(int(first.Kind), kind);
  QCOMPARE(int(first.Reason), reason);
  for (const int id : {before, old, added}) {
    if (id < 0) continue;
    const int starts = events.Count(id, TPlayEventKind::Start);
    QCOMPARE(starts + events.Count(id, TPlayEventKind::Skip), 1);
    QCOMPARE(events.Count(id, TPlayEventKind::End), starts);
    QVERIFY(f.Lines(QStringLiteral(" start ")).filter(QStringLiteral(" %1 [").arg(id)).size() <= 1);
  }
  QCOMPARE(f.Count(StartLine("10:00:04", added)), kind == int(TPlayEventKind::Start) ? 1 : 0);
  QCOMPARE(f.Count(QStringLiteral("started already today")), 0);
}

void TestEngineDay::editsInARowApplyTheNewest_data() {
  QTest::addColumn<bool>("planLast"); // the second edit plans another sheet for today
  QTest::newRow("items, then items") << false;
  QTest::newRow("items, then the plan") << true;
}

// Two saves before the first read is back: only the newest rows are swapped in, once.
void TestEngineDay::editsInARowApplyTheNewest() {
  QFETCH(bool, planLast);
  TEngineFixture f(At(kMonday, "10:00:00"));
  const QString tone = f.Tone("a", 300);
  const int item = f.AddItem("一", "11:00:00", "11:00:05", 0, 0, tone);
  const int other = f.AddSheet(QStringLiteral("另一张"));
  f.AddItem("另", "12:00:00", "12:00:05", 0, 0, tone, 100, other);
  TBroadcastEngine *e = f.Start();
  QSignalSpy swapped(e, &TBroadcastEngine::ScheduleChanged);
  TQuery q;
  q.Exec(QStringLiteral("update _List set name=? where uniqid=?"), {QStringLiteral("二"), item});
  e->RefreshAfterPlaySheets();
  TicksOnly(e, 1);
  if (planLast) {
    f.PlanDay(kMonday, other);
    e->RefreshAfterPlan();
  } else {
    q.Exec(QStringLiteral("update _List set name=? where uniqid=?"), {QStringLiteral("三"), item});
    e->RefreshAfterPlaySheets();
  }
  f.WaitForDay();
  QCOMPARE(swapped.size(), 1);
  QCOMPARE(e->SheetId(), planLast ? other : f.Sheet);
  QCOMPARE(e->Items().size(), 1);
  QCOMPARE(e->Items().first().Name, planLast ? QStringLiteral("另") : QStringLiteral("三"));
  QCOMPARE(e->PlayCaption().Time,
           planLast ? QStringLiteral("12:00:00") : QStringLiteral("11:00:00"));
}

void TestEngineDay::yesterdaysReadNotAppliedAfterMidnight_data() {
  QTest::addColumn<bool>("autoOff"); // automatic play is off across midnight
  QTest::newRow("automatic play on") << false;
  QTest::newRow("automatic play off") << true;
}

// An edit saved a second before midnight is read for Monday; its rows come after midnight and
// are not swapped in: Tuesday plays Tuesday's sheet, and Monday's rows never play on it.
void TestEngineDay::yesterdaysReadNotAppliedAfterMidnight() {
  QFETCH(bool, autoOff);
  TEngineFixture f(At(kMonday, "23:59:58"));
  const QString tone = f.Tone("a", 300);
  const int monday = f.AddItem("周一凌晨", "00:00:02", "00:00:05", 0, 0, tone);
  const int tuesday = f.AddSheet(QStringLiteral("周二"));
  f.PlanDay(kMonday.addDays(1), tuesday);
  const int early = f.AddItem("周二凌晨", "00:00:02", "00:00:05", 0, 0, tone, 100, tuesday);
  TBroadcastEngine *e = f.Start();
  if (autoOff) e->ToggleAutoPlay();
  QSignalSpy swapped(e, &TBroadcastEngine::ScheduleChanged);
  TQuery q;
  q.Exec(QStringLiteral("update _List set name=? where uniqid=?"), {QStringLiteral("改"), monday});
  e->RefreshAfterPlaySheets();
  TicksOnly(e, 2); // 00:00:00
  f.WaitForDay();
  f.Settle();
  QCOMPARE(f.Count(QStringLiteral("load 2024-05-06")), 1); // the start's, not the edit's
  if (autoOff) {
    QCOMPARE(swapped.size(), 0);
    QCOMPARE(e->LoadedDate(), QStringLiteral("2024-05-06"));
    e->ToggleAutoPlay();
  }
  f.RunTo("00:00:03");
  QCOMPARE(swapped.size(), 1);
  QCOMPARE(e->LoadedDate(), QStringLiteral("2024-05-07"));
  QCOMPARE(e->SheetId(), tuesday);
  QCOMPARE(f.Count(StartLine("00:00:02", early)), 1);
  QCOMPARE(f.Count(StartLine("00:00:02", monday)), 0);
}

void TestEngineDay::dayWithoutSheetTakesUpTheNextDay() {
  TEngineFixture f(At(kMonday, "23:59:58"), false);
  const int tuesday = f.AddSheet("周二");
  f.PlanDay(kMonday.addDays(1), tuesday);
  const int early = f.AddItem("凌晨", "00:00:02", "00:00:30", 0, 1, f.Tone("b", 300), 100, tuesday);
  TBroadcastEngine *e = f.Start();
  QCOMPARE(f.E->BroadcastState(), -1);
  QCOMPARE(e->Status(), TBroadcastStatus::NoPlayToday);
  f.RunTo("00:00:00");
  QCOMPARE(f.E->BroadcastState(), 0);
  QCOMPARE(e->Status(), TBroadcastStatus::Automatic);
  QCOMPARE(e->SheetId(), tuesday);
  QCOMPARE(e->SheetName(), QStringLiteral("周二"));
  f.RunTo("00:00:02");
  QCOMPARE(f.Count(StartLine("00:00:02", early)), 1);
  // And a next day without play sheet says so again.
  f.RunTo("00:00:31");
  Clock::setFake(At(kMonday.addDays(1), "23:59:59"));
  f.Step();
  QCOMPARE(f.E->LoadedDate(), QStringLiteral("2024-05-08"));
  QCOMPARE(e->SheetId(), 0); // the page reads "今日播放单:今日不播音"
}

void TestEngineDay::endTimeDoesNotOutliveItsDay() {
  // An item whose end time lies before its start (or past midnight) must not stop whatever
  // plays at that time the next day.
  TEngineFixture f(At(kMonday, "23:59:40"));
  f.AddItem("结束早于开始", "23:59:45", "00:00:10", 0, 1, f.Tone("a", 300));
  const int tuesday = f.AddSheet("周二");
  f.PlanDay(kMonday.addDays(1), tuesday);
  const int next = f.AddItem("次日", "00:00:05", "00:00:20", 0, 1, f.Tone("b", 300), 100, tuesday);
  f.Start();
  f.RunTo("00:00:15");
  QCOMPARE(f.Count(StartLine("00:00:05", next)), 1);
  QCOMPARE(f.Count("end 00:00:10"), 0);
  QVERIFY(f.Playing(next));
  QCOMPARE(f.E->StopTime(), QStringLiteral("00:00:20"));
  f.RunTo("00:00:20");
  QCOMPARE(f.Count("end 00:00:20"), 1);
}

void TestEngineDay::stopAndRestartAutomaticPlay() {
  TEngineFixture f(At(kMonday, "09:59:58"));
  const int P = f.AddItem("一", "10:00:00", "10:00:30", 0, 1, f.Tone("a", 300));
  const int Q = f.AddItem("二", "10:00:05", "10:00:30", 0, 1, f.Tone("b", 300));
  const int R = f.AddItem("三", "10:00:10", "10:00:30", 0, 1, f.Tone("c", 300));
  TBroadcastEngine *e = f.Start();
  f.RunTo("10:00:02");
  QVERIFY(f.Playing(P));
  e->ToggleAutoPlay(); // "停止自动播音"
  QCOMPARE(e->Status(), TBroadcastStatus::Stopped);
  QCOMPARE(e->BroadcastState(), 1); // shown in red
  QVERIFY(e->AutoPlayStopped());    // the button reads "开始自动播音"
  QVERIFY(!f.Playing(P));
  QCOMPARE(e->PlayCaption().Kind, TPlayCaption::ListStopped);
  QVERIFY(!e->MediaPlayer()->IsOpen());
  QCOMPARE(f.Tracks(), 0);
  f.RunTo("10:00:07");
  QCOMPARE(f.Count(StartLine("10:00:05", Q)), 0); // passed while stopped: not started later
  e->ToggleAutoPlay();                            // "开始自动播音"
  QCOMPARE(e->Status(), TBroadcastStatus::Automatic);
  QVERIFY(!e->AutoPlayStopped()); // the button reads "停止自动播音"
  QCOMPARE(e->PlayCaption(),
           (TPlayCaption{TPlayCaption::Next, QStringLiteral("三"), QStringLiteral("10:00:10")}));
  f.RunTo("10:00:10");
  QCOMPARE(f.Count(StartLine("10:00:10", R)), 1);
  QCOMPARE(f.Count(StartLine("10:00:05", Q)), 0);
}

void TestEngineDay::shutdownAfterTheDay() {
  TEngineFixture f(At(kMonday, "09:59:59"));
  f.AddItem("一", "10:00:00", "10:00:05", 0, 1, f.Tone("a", 300));
  f.AddItem("末", "10:00:10", "10:00:20", 0, 0, f.Tone("b", 200));
  TBroadcastEngine *e = f.Start();
  QSignalSpy dayEnded(e, &TBroadcastEngine::DayEnded);
  f.RunTo("10:00:05");
  QCOMPARE(dayEnded.count(), 0); // an item of the day is still to come
  f.RunTo("10:00:11");
  QTRY_COMPARE(f.Count("item ran out"), 1); // the last item ends by itself before its end
  QVERIFY(e->DayDone());
  QCOMPARE(dayEnded.count(), 0); // only its end time counts
  f.RunTo("10:00:20");
  QCOMPARE(dayEnded.count(), 1);
}

void TestEngineDay::doubleClickAnotherTrack() {
  TEngineFixture f(At(kMonday, "09:59:59"));
  const QString a = f.Tone("a", 1500), b = f.Tone("b", 1500), c = f.Tone("c", 300);
  f.AddSongList("三首", {a, b, c});
  f.AddItem("顺序", "10:00:00", "10:00:30", 1, 1, "三首");
  TBroadcastEngine *e = f.Start();
  f.RunTo("10:00:00");
  const int from = f.IndexOf("start 10:00:00 ");
  QTRY_COMPARE(f.Tracks(), 3); // the song list is read off the play clock's thread
  e->PlayTrack(2);             // the third track double-clicked
  QTRY_COMPARE(f.Count("item ran out"), 1);
  QCOMPARE(f.TracksPlayed(from), (QStringList{a, c}));
}

void TestEngineDay::reloadKeepsTheItemInProgress() {
  TEngineFixture f(At(kMonday, "09:59:59"));
  const int P = f.AddItem("进行中", "10:00:00", "10:00:20", 0, 1, f.Tone("a", 300));
  TBroadcastEngine *e = f.Start();
  f.RunTo("10:00:01");
  // The operator adds an item before it and moves its end.
  f.AddItem("新加", "09:00:00", "09:10:00", 0, 1, f.Tone("b", 300));
  TQuery q;
  q.Exec("update _List set etime='10:00:15' where uniqid=?", {P});
  e->RefreshAfterPlaySheets();
  f.WaitForDay(); // read off the window thread
  QCOMPARE(f.E->ItemIndex(), f.RowOf(P));
  QCOMPARE(f.E->ItemIndex(), 1);
  QCOMPARE(f.E->StopTime(), QStringLiteral("10:00:15"));
  QCOMPARE(f.State(P), TRowState::Waiting); // the reload marks every row waiting
  QVERIFY(e->MediaPlayer()->IsOpen());      // and the sound goes on
  f.RunTo("10:00:15");
  QCOMPARE(f.Count("end 10:00:15"), 1);
  QVERIFY(!e->MediaPlayer()->IsOpen());
}

void TestEngineDay::badInput_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("what"); // missing, empty, garbage, cut, gone-folder, no-list
  QTest::addColumn<bool>("endsByItself");
  QTest::addColumn<bool>("box");
  QTest::newRow("missing file, once") << 0 << 0 << "missing" << true << false;
  QTest::newRow("missing file, repeated: silent") << 0 << 1 << "missing" << false << false;
  QTest::newRow("empty file") << 0 << 0 << "empty" << true << true;
  QTest::newRow("garbage file") << 0 << 0 << "garbage" << true << true;
  QTest::newRow("garbage file, repeated") << 0 << 1 << "garbage" << false << true;
  QTest::newRow("truncated wav") << 0 << 0 << "truncated" << true << true;
  QTest::newRow("gone folder, in order") << 2 << 1 << "gone-folder" << true << false;
  QTest::newRow("gone folder, random single") << 2 << 3 << "gone-folder" << true << false;
  QTest::newRow("gone folder, random: keeps trying") << 2 << 0 << "gone-folder" << false << false;
  QTest::newRow("deleted song list, in order") << 1 << 1 << "no-list" << true << false;
  QTest::newRow("deleted song list, loop") << 1 << 2 << "no-list" << false << false;
}

void TestEngineDay::badInput() {
  QFETCH(int, type);
  QFETCH(int, mode);
  QFETCH(QString, what);
  QFETCH(bool, endsByItself);
  QFETCH(bool, box);
  TEngineFixture f(At(kMonday, "09:59:59"));
  QString value;
  if (what == "missing") value = f.Path("gone.mp3");
  if (what == "empty") value = TestAudio::MakeBroken(f.Dir.path(), TestAudio::Broken::Empty);
  if (what == "garbage") value = TestAudio::MakeBroken(f.Dir.path(), TestAudio::Broken::Garbage);
  if (what == "truncated")
    value = TestAudio::MakeBroken(f.Dir.path(), TestAudio::Broken::TruncatedWav);
  if (what == "gone-folder") value = f.Path("no such folder");
  if (what == "no-list") value = QString(); // deleting a song list empties the item's value
  const int id = f.AddItem("坏", "10:00:00", "10:00:10", type, mode, value);
  const int after = f.AddItem("之后", "10:00:12", "10:00:20", 0, 0, f.Tone("ok", 200));
  f.Start();
  f.RunTo("10:00:00");
  QCOMPARE(f.Count(StartLine("10:00:00", id)), 1);
  if (endsByItself) {
    // A missing or unplayable track costs one track timer tick, then the mode moves on.
    QTRY_COMPARE(f.Count("item ran out"), 1);
    QVERIFY(!f.Playing(id));
  } else {
    // Track timer ticks and seconds of the play clock go by: the mode keeps trying.
    for (int i = 0; i < 3; ++i) {
      f.E->_TrackTimerTimer();
      f.Step();
    }
    QCOMPARE(f.Count("item ran out"), 0);
    QVERIFY(f.Playing(id));
  }
  if (what == "missing" && endsByItself) QCOMPARE(f.State(id), TRowState::Missing);
  // A file that cannot be played is reported (the window shows a box); nothing else is.
  QCOMPARE(f.PlayErrors->count(), box ? 1 : 0);
  QCOMPARE(f.Reports(), box ? 1 : 0);
  // The day goes on.
  f.RunTo("10:00:12");
  QCOMPARE(f.Count(StartLine("10:00:12", after)), 1);
  QTRY_COMPARE(f.Count("item ran out"), endsByItself ? 2 : 1);
  QCOMPARE(f.Reports(), box ? 1 : 0);
}

void TestEngineDay::unplayableFileReportedOnce() {
  TEngineFixture f(At(kMonday, "09:59:59"));
  const QString good = f.Tone("good", 200);
  const QString bad = TestAudio::MakeBroken(f.Dir.path(), TestAudio::Broken::Garbage);
  f.AddSongList("坏和好", {bad, good});
  f.AddItem("循环", "10:00:00", "10:00:30", 1, 2, "坏和好");
  f.Start();
  f.RunTo("10:00:00");
  // The broken file is passed over each round; its report comes once.
  QTRY_VERIFY(f.TracksPlayed().filter(bad).size() >= 3);
  QCOMPARE(f.Reports(), 1);
  QCOMPARE(f.PlayErrors->count(), 1);
  QVERIFY(f.PlayErrors->first().at(0).toString().contains(bad));
  QVERIFY(f.TracksPlayed().filter(good).size() >= 2);
}

void TestEngineDay::hugeFolderStaysResponsive() {
  TEngineFixture f(At(kMonday, "09:59:59"));
  const QString tone = f.Tone("tone", 300);
  const QString folder = f.Path("many");
  QDir().mkpath(folder);
  for (int i = 0; i < 10000; ++i)
    QVERIFY(QFile::link(tone, folder + QStringLiteral("/%1.wav").arg(i, 5, 10, QLatin1Char('0'))));
  const int big = f.AddItem("大文件夹", "10:00:00", "10:00:10", 2, 1, folder);
  TBroadcastEngine *e = f.Start();
  // Events arrive while the folder is listed (ahead of its second, or for the item started):
  // ticks of the same second and of the track timer. None of them may start the item again.
  int during = 0;
  QTimer poke;
  QObject::connect(&poke, &QTimer::timeout, [&] {
    if (!e->Listing() && !e->ListingAhead()) return;
    ++during;
    e->_TimerTimer();
    e->_TrackTimerTimer();
    e->_StopTimerTimer();
  });
  poke.start(0);
  f.RunTo("10:00:00");
  QTRY_COMPARE_WITH_TIMEOUT(f.Tracks(), 10000, 30000); // the listing reports back
  poke.stop();
  QVERIFY(during > 0); // the engine's thread processed events during the listing
  QCOMPARE(f.Count(StartLine("10:00:00", big)), 1);
  QCOMPARE(f.TracksPlayed().size(), 1);
  QVERIFY(f.Playing(big));

  // A start that comes while a listing runs supersedes it. The folder is added on the second
  // before its own, too late to be listed ahead.
  const int other = f.AddItem("插入", "10:00:20", "10:00:30", 0, 1, tone);
  f.RunTo("10:00:14");
  f.AddItem("再来", "10:00:15", "10:00:30", 2, 1, folder);
  e->LoadData();
  bool started = false;
  QTimer::singleShot(0, [&] {
    Clock::setFake(At(kMonday, "10:00:20"));
    e->_TimerTimer();
    started = true;
  });
  f.Step(); // 10:00:15 starts the folder; 10:00:20 arrives during its listing
  QVERIFY(started);
  QCOMPARE(f.Count(StartLine("10:00:20", other)), 1);
  QTRY_COMPARE_WITH_TIMEOUT(f.Count("dropped: superseded"), 1, 30000);
  QVERIFY(f.Playing(other));
  QCOMPARE(f.Tracks(), 1);
  QCOMPARE(f.Count("skip "), 0); // the outer tick found every second handled
}

void TestEngineDay::folderFirstTrackPrerolled_data() {
  QTest::addColumn<int>("mode");
  QTest::newRow("random, endless") << 0;
  QTest::newRow("in order, once through") << 1;
  QTest::newRow("in order, repeating") << 2;
  QTest::newRow("one random track") << 3;
}

// A folder is listed and its first track prerolled before the item's second: on its second the
// tracks are there at once and the prerolled track (the one drawn ahead) is the first heard.
void TestEngineDay::folderFirstTrackPrerolled() {
  QFETCH(int, mode);
  TEngineFixture f(At(kMonday, "09:59:50"));
  const QString folder = f.Path("songs");
  QDir().mkpath(folder);
  QStringList paths;
  for (const char *name : {"a", "b", "c", "d", "e"}) {
    const QString tone = f.Tone(QString::fromLatin1(name), 2000);
    paths << folder + QLatin1Char('/') + QFileInfo(tone).fileName();
    QVERIFY(QFile::rename(tone, paths.last()));
  }
  const int id = f.AddItem("文件夹", "10:00:00", "10:00:10", 2, mode, folder);
  TBroadcastEngine *e = f.Start();
  f.RunTo("09:59:57");
  IMediaPlayer *player = e->MediaPlayer();
  QString prerolled;
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        for (const QString &p : paths)
          if (player->Preloaded(p)) prerolled = p;
        return !prerolled.isEmpty();
      }(),
      10000);
  QVERIFY(!e->ListingAhead());
  QCOMPARE(f.Tracks(), 0); // nothing is shown before the item starts

  f.RunTo("10:00:00");
  const int from = f.IndexOf("start 10:00:00 ");
  QVERIFY(f.Playing(id));
  QVERIFY(!e->Listing());
  QCOMPARE(f.Tracks(), paths.size()); // no listing on the item's second
  QCOMPARE(f.TracksPlayed(from).value(0), prerolled);
}

void TestEngineDay::nextPrerollWaitsForTheStartsSound_data() {
  QTest::addColumn<int>("type"); // of the item that follows
  QTest::addColumn<QString>("line");
  QTest::newRow("a file follows") << 0 << "preroll for 之后";
  QTest::newRow("a folder follows") << 2 << "ahead of item";
}

// An item starts on the same second on which the next one comes within reach of its preroll:
// that preroll (a pipeline built, a folder listed) waits until the started item sounds, so it
// does not come between the start and its sound; it still comes before the next one's second.
void TestEngineDay::nextPrerollWaitsForTheStartsSound() {
  QFETCH(int, type);
  QFETCH(QString, line);
  TEngineFixture f(At(kMonday, "09:59:58"));
  const QString folder = f.Path("next");
  QDir().mkpath(folder);
  const QString next = folder + QStringLiteral("/next.wav");
  QVERIFY(QFile::rename(f.Tone("next", 300), next));
  const int first = f.AddItem("之前", "10:00:00", "10:00:02", 0, 0, f.Tone("first", 1000));
  const int after = f.AddItem("之后", "10:00:03", "10:00:05", type, 1, type == 0 ? next : folder);
  TBroadcastEngine *e = f.Start();
  IMediaPlayer *player = e->MediaPlayer();
  int soundedAt = -1;
  connect(player, &IMediaPlayer::Started, this, [&] {
    if (soundedAt < 0) soundedAt = int(f.Log.size());
  });
  f.RunTo("10:00:00");
  QVERIFY(f.Playing(first));
  QVERIFY(soundedAt >= 0);
  QTRY_VERIFY_WITH_TIMEOUT(f.IndexOf(line) >= 0, 5000);
  QVERIFY2(f.IndexOf(line) >= soundedAt, "the next item was prerolled before the start sounded");
  QTRY_VERIFY_WITH_TIMEOUT(player->Preloaded(next), 10000);
  f.RunTo("10:00:03");
  QVERIFY(f.Playing(after));
  QCOMPARE(f.TracksPlayed().filter(next).size(), 1);
}

void TestEngineDay::announcementReadAheadFollowsItsFile_data() {
  QTest::addColumn<QString>("rewrite"); // written after the preroll (empty: left alone)
  QTest::newRow("unchanged") << QString();
  QTest::newRow("rewritten after the preroll") << QStringLiteral("第二稿: 下午三点开会");
}

// An announcement's text is read when its chime is prerolled; on its second that text is
// spoken unless the file changed meanwhile, then the file as it is now.
void TestEngineDay::announcementReadAheadFollowsItsFile() {
  QFETCH(QString, rewrite);
  TEngineFixture f(At(kMonday, "09:59:55"));
  const QString path = f.Path("notice.txt");
  const auto write = [&](const QString &text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) > 0;
  };
  QVERIFY(write(QStringLiteral("第一稿")));
  const int id = f.AddItem("通知", "10:00:00", "10:00:05", 3, 0, path);
  TQuery q;
  q.Exec(QStringLiteral("insert into _ListVoice (uList, PlayCount, IsHintSound) values (?, 1, 0)"),
         {id});
  TBroadcastEngine *e = f.Start();
  f.RunTo("09:59:57");
  QTRY_COMPARE(f.Count(QStringLiteral("preroll for 通知")), 1);
  if (!rewrite.isEmpty()) QVERIFY(write(rewrite));
  f.RunTo("10:00:00");
  QVERIFY(f.Playing(id));
  QCOMPARE(e->AnnouncementText(), rewrite.isEmpty() ? QStringLiteral("第一稿") : rewrite);
}

void TestEngineDay::itemPrerollOutlastsTracksBefore_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("mode");
  QTest::newRow("song list, random, endless") << 1 << 0;
  QTest::newRow("song list, in order, repeating") << 1 << 2;
  QTest::newRow("folder, in order, repeating") << 2 << 2;
}

// Music plays up to the next item's second: a track that begins after that item's first sound
// was prerolled leaves it on the spare pipeline (it was taken for the track to follow, and the
// item opened its file on its second).
void TestEngineDay::itemPrerollOutlastsTracksBefore() {
  QFETCH(int, type);
  QFETCH(int, mode);
  TEngineFixture f(At(kMonday, "09:59:58"));
  const QString folder = f.Path("songs");
  QDir().mkpath(folder);
  QStringList tracks;
  for (const char *name : {"a", "b", "c"}) {
    const QString tone = f.Tone(QString::fromLatin1(name), 300);
    tracks << folder + QLatin1Char('/') + QFileInfo(tone).fileName();
    QVERIFY(QFile::rename(tone, tracks.last()));
  }
  f.AddSongList(QStringLiteral("短曲"), tracks);
  const int music = f.AddItem("音乐", "10:00:00", "10:00:30", type, mode,
                              type == 1 ? QStringLiteral("短曲") : folder);
  const QString bell = f.Tone("bell", 500);
  const int ring = f.AddItem("铃声", "10:00:06", "10:00:08", 0, 0, bell);
  TBroadcastEngine *e = f.Start();
  f.RunTo("10:00:03"); // the bell is due in three seconds: prerolled now
  QVERIFY(f.Playing(music));
  IMediaPlayer *player = e->MediaPlayer();
  QTRY_VERIFY_WITH_TIMEOUT(player->Preloaded(bell), 10000);
  // The tracks go on meanwhile (the test clock stands still): each one begun leaves the bell
  // where it is.
  QSignalSpy started(player, &IMediaPlayer::Started);
  for (int i = 0; i < 3; ++i) {
    QVERIFY(started.wait(10000));
    QVERIFY2(player->Preloaded(bell), "a track that began took the bell's preroll");
  }
  f.RunTo("10:00:06");
  QVERIFY(f.Playing(ring));
  QCOMPARE(f.Count(StartLine("10:00:06", ring)), 1);
}

void TestEngineDay::malformedTimeCostsOnlyItsRow_data() {
  QTest::addColumn<QString>("stime");
  QTest::addColumn<QString>("etime");
  QTest::addColumn<QString>("bad"); // the text the row's problem names
  QTest::newRow("start without leading zero and seconds") << "8:00"
                                                          << "10:00:30"
                                                          << "8:00";
  QTest::newRow("start at hour 25") << "25:00:00"
                                    << "10:00:30"
                                    << "25:00:00";
  QTest::newRow("start is no time") << "abc"
                                    << "10:00:30"
                                    << "abc";
  QTest::newRow("start with a trailing letter, between the others") << "10:00:04x"
                                                                    << "10:00:30"
                                                                    << "10:00:04x";
  QTest::newRow("end at second 99, start between the others") << "10:00:04"
                                                              << "10:00:99"
                                                              << "10:00:99";
}

void TestEngineDay::malformedTimeCostsOnlyItsRow() {
  QFETCH(QString, stime);
  QFETCH(QString, etime);
  QFETCH(QString, bad);
  TEngineFixture f(At(kMonday, "09:59:58"));
  const int before = f.AddItem("之前", "10:00:00", "10:00:03", 0, 1, f.Tone("a", 300));
  const int broken = f.AddItemUnchecked("坏时间", stime, etime, 0, 1, f.Tone("b", 300));
  const int after = f.AddItem("之后", "10:00:05", "10:00:08", 0, 1, f.Tone("c", 300));
  TBroadcastEngine *e = f.Start();
  // Every row loads; the bad one is marked and reported, once.
  QCOMPARE(e->Items().size(), 3);
  QCOMPARE(f.State(broken), TRowState::Invalid);
  const TScheduleItem &item = e->Items().at(f.RowOf(broken));
  QVERIFY(!item.Valid);
  QVERIFY2(item.Problem.contains(bad), qPrintable(item.Problem));
  QCOMPARE(f.Count(QStringLiteral("skip %1 [坏时间]").arg(broken)), 1);
  QCOMPARE(f.State(before), TRowState::Waiting);
  QCOMPARE(f.State(after), TRowState::Waiting);
  QCOMPARE(e->PlayCaption(),
           (TPlayCaption{TPlayCaption::Next, QStringLiteral("之前"), QStringLiteral("10:00:00")}));

  // The other rows play on their seconds; the next item named is never the bad one.
  f.RunTo("10:00:00");
  QCOMPARE(f.Count(StartLine("10:00:00", before)), 1);
  QVERIFY(f.Playing(before));
  f.RunTo("10:00:03");
  QCOMPARE(f.Count("end 10:00:03"), 1);
  QCOMPARE(e->PlayCaption(),
           (TPlayCaption{TPlayCaption::Next, QStringLiteral("之后"), QStringLiteral("10:00:05")}));
  QCOMPARE(f.State(broken), TRowState::Invalid);
  f.RunTo("10:00:05");
  QCOMPARE(f.Count(StartLine("10:00:05", after)), 1);
  QVERIFY(f.Playing(after));
  f.RunTo("10:00:08");
  QCOMPARE(f.Count("end 10:00:08"), 1);
  QCOMPARE(e->PlayCaption().Kind, TPlayCaption::DayDone);
  QVERIFY(e->DayDone());

  // The bad row never started and still shows its warning.
  QCOMPARE(f.Count("start "), 2);
  QCOMPARE(f.Lines(QStringLiteral("start ")).filter(QStringLiteral(" %1 [").arg(broken)).size(), 0);
  QCOMPARE(f.State(broken), TRowState::Invalid);
  QCOMPARE(f.Count(QStringLiteral("skip %1 [坏时间]").arg(broken)), 1);
  QCOMPARE(f.Reports(), 0);
}

QTEST_MAIN(TestEngineDay)
#include "tst_engine_day.moc"
