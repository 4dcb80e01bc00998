// The engine's window-free logic: the play clock's seconds, the guard against a second start,
// the play-mode choices and folder listings.
#include "common/pPublic.h"
#include "engine/pEngine.h"
#include "platform/pShell.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The milliseconds part is required by the format, so every test string carries ".zzz"; the result
// is in local time because no zone is given.
QDateTime At(const QString &text) {
  return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}
// Formats to whole seconds, so the millisecond part of what the clock returns never affects the
// comparison with the expected lists.
QStringList Times(const QList<QDateTime> &seconds) {
  QStringList out;
  for (const QDateTime &s : seconds)
    out << s.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
  return out;
}
// Writes one byte, so the file exists and is not empty when the folder is listed.
void Touch(const QString &path) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("x");
}
} // namespace

class TestEngineLogic : public QObject {
  Q_OBJECT
private slots:
  void playClock_data();
  void playClock();
  void playClockStepsBackThenForward();
  void takeUpToABound();
  void msToNextSecond();
  void startedItems();
  void chooseTrack_data();
  void chooseTrack();
  void trackEndAction_data();
  void trackEndAction();
  void modeTexts();
  void audioMasks_data();
  void audioMasks();
  void folderTracksNumberByListing();
  void folderTracksFromDisk();
  void shellOpenHook();
};

// Rows pair the last handled instant with the current one; the expected list is every second the
// clock hands out, in order.
void TestEngineLogic::playClock_data() {
  QTest::addColumn<QString>("last"); // empty: first tick
  QTest::addColumn<QString>("now");
  QTest::addColumn<QStringList>("expected");
  const QString d = QStringLiteral("2024-05-06 ");
  QTest::newRow("first tick: only the current second")
      << QString() << d + "08:00:10.500" << QStringList{d + "08:00:10"};
  QTest::newRow("on time") << d + "08:00:09.000" << d + "08:00:10.003"
                           << QStringList{d + "08:00:10"};
  QTest::newRow("same second again: nothing")
      << d + "08:00:10.000" << d + "08:00:10.900" << QStringList{};
  QTest::newRow("late by 3 s: every second in order")
      << d + "08:00:07.000" << d + "08:00:10.200"
      << QStringList{d + "08:00:08", d + "08:00:09", d + "08:00:10"};
  // Together with the next row this places the catch-up bound: a gap of 10 seconds still replays
  // each second from 08:00:01 to 08:00:10, while a gap of 11 seconds yields only 08:00:11.
  QTest::newRow("10 s late: still replayed")
      << d + "08:00:00.000" << d + "08:00:10.000"
      << QStringList{d + "08:00:01", d + "08:00:02", d + "08:00:03", d + "08:00:04",
                     d + "08:00:05", d + "08:00:06", d + "08:00:07", d + "08:00:08",
                     d + "08:00:09", d + "08:00:10"};
  QTest::newRow("jump of 11 s: only the current second")
      << d + "08:00:00.000" << d + "08:00:11.000" << QStringList{d + "08:00:11"};
  QTest::newRow("clock set an hour ahead")
      << d + "08:00:00.000" << d + "09:00:00.000" << QStringList{d + "09:00:00"};
  // A step back is never replayed: only the new current second comes out, even though it lies
  // before the last handled one.
  QTest::newRow("clock stepped back: only the current second")
      << d + "08:00:00.000" << d + "07:59:50.000" << QStringList{d + "07:59:50"};
  // Seconds run on across the date change, from 23:59:59 through 00:00:00 to 00:00:01, with no gap
  // and no repeat.
  QTest::newRow("across midnight")
      << d + "23:59:58.000"
      << "2024-05-07 00:00:01.000"
      << QStringList{d + "23:59:59", "2024-05-07 00:00:00", "2024-05-07 00:00:01"};
}

void TestEngineLogic::playClock() {
  QFETCH(QString, last);
  QFETCH(QString, now);
  QFETCH(QStringList, expected);
  TPlayClock clock;
  if (!last.isEmpty()) clock.MarkHandled(At(last));
  QCOMPARE(Times(clock.TakeAll(At(now))), expected);
  // Everything up to now is handled: the same instant yields nothing more.
  QCOMPARE(clock.TakeAll(At(now)).size(), 0);
}

// After MarkHandled at 08:00:05 the clock is set back to 08:00:02.100 and then moves forward
// again.
void TestEngineLogic::playClockStepsBackThenForward() {
  TPlayClock clock;
  const QString d = QStringLiteral("2024-05-06 ");
  clock.MarkHandled(At(d + "08:00:05.000"));
  QCOMPARE(Times(clock.TakeAll(At(d + "08:00:02.100"))), QStringList{d + "08:00:02"});
  // From there on it counts normally again.
  QCOMPARE(Times(clock.TakeAll(At(d + "08:00:04.100"))),
           (QStringList{d + "08:00:03", d + "08:00:04"}));
  // A tick taken second by second (as a nested tick would) never yields a second twice.
  QCOMPARE(clock.Take(At(d + "08:00:06.000"))->toString("hh:mm:ss"), QString("08:00:05"));
  QCOMPARE(clock.Take(At(d + "08:00:06.000"))->toString("hh:mm:ss"), QString("08:00:06"));
  QVERIFY(!clock.Take(At(d + "08:00:06.000")));
}

// TakeUpTo hands out one second at a time, up to and including the bound. Tracing from 08:00:05
// with a bound of 08:00:07, it gives 06, then 07, then nothing.
void TestEngineLogic::takeUpToABound() {
  TPlayClock clock;
  const QString d = QStringLiteral("2024-05-06 ");
  clock.MarkHandled(At(d + "08:00:05.000"));
  // A bound behind what was handled (a nested tick went further) is no step back.
  QVERIFY(!clock.TakeUpTo(At(d + "08:00:03.000")));
  QCOMPARE(clock.LastHandled(), At(d + "08:00:05.000"));
  QCOMPARE(clock.TakeUpTo(At(d + "08:00:07.000"))->toString("hh:mm:ss"), QString("08:00:06"));
  QCOMPARE(clock.TakeUpTo(At(d + "08:00:07.000"))->toString("hh:mm:ss"), QString("08:00:07"));
  QVERIFY(!clock.TakeUpTo(At(d + "08:00:07.000")));
  // Far ahead: only the bound itself.
  QCOMPARE(clock.TakeUpTo(At(d + "08:01:00.000"))->toString("hh:mm:ss"), QString("08:01:00"));
}

// The wait runs to 1 ms past the next full second, so a timer always lands inside the new second.
// At .400 it is 1000 - 400 + 1 = 601; at .000 it is 1001, a whole second, because the current
// second counts as already reached.
void TestEngineLogic::msToNextSecond() {
  QCOMPARE(TPlayClock::MsToNextSecond(At("2024-05-06 08:00:00.000")), 1001);
  QCOMPARE(TPlayClock::MsToNextSecond(At("2024-05-06 08:00:00.999")), 2);
  QCOMPARE(TPlayClock::MsToNextSecond(At("2024-05-06 08:00:00.400")), 601);
}

// A start is keyed by item id and time together, and it is remembered per day.
void TestEngineLogic::startedItems() {
  TStartedItems started;
  const QDate day(2024, 5, 6);
  const QString key = TStartedItems::Key(7, QStringLiteral("08:00:00"));
  QVERIFY(!started.Contains(day, key));
  started.Insert(day, key);
  QVERIFY(started.Contains(day, key));
  // The same item moved to another time is another start.
  QVERIFY(!started.Contains(day, TStartedItems::Key(7, QStringLiteral("09:00:00"))));
  // The next day forgets the old one.
  QVERIFY(!started.Contains(day.addDays(1), key));
  // Inserting a key under a new day drops the keys of the previous day, so the old day no longer
  // contains its key.
  started.Insert(day.addDays(1), TStartedItems::Key(8, QStringLiteral("08:00:00")));
  QVERIFY(!started.Contains(day, key));
  started.Clear();
  QVERIFY(!started.Contains(day.addDays(1), TStartedItems::Key(8, QStringLiteral("08:00:00"))));
}

// Columns are item type, play mode, current index, row count and expected index; random says
// whether the generator must be drawn.
void TestEngineLogic::chooseTrack_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("mode");
  QTest::addColumn<int>("index");
  QTest::addColumn<int>("rows");
  QTest::addColumn<int>("expected");
  QTest::addColumn<bool>("random");
  // The random generator of the test answers 42 (its range is checked separately).
  QTest::newRow("empty list") << 1 << 1 << 0 << 0 << -1 << false;
  QTest::newRow("sequential keeps the index") << 1 << 1 << 1 << 3 << 1 << false;
  // Index 3 with 3 rows is one past the last row, so sequential loop wraps it to 0.
  QTest::newRow("sequential loop wraps after the last") << 2 << 2 << 3 << 3 << 0 << false;
  QTest::newRow("random play") << 1 << 0 << 0 << 3 << 42 << true;
  QTest::newRow("random single") << 2 << 3 << 0 << 3 << 42 << true;
  // With item type 0, mode 0 never draws; the index stays at 0 even though, for types 1 and 2, the
  // same mode is random play.
  QTest::newRow("single file is never random") << 0 << 0 << 0 << 1 << 0 << false;
  QTest::newRow("single file repeat") << 0 << 1 << 0 << 1 << 0 << false;
}

void TestEngineLogic::chooseTrack() {
  QFETCH(int, type);
  QFETCH(int, mode);
  QFETCH(int, index);
  QFETCH(int, rows);
  QFETCH(int, expected);
  QFETCH(bool, random);
  bool drawn = false;
  const int got = ChooseTrack(type, mode, index, rows, [&](int a, int b) {
    drawn = true;
    // QCOMPARE returns from the enclosing function when it fails, which cannot compile inside a
    // lambda that returns int, so the checks sit in an immediately called void lambda; they assert
    // that the draw is asked for the range 0 to rows - 1, and drawn records whether the generator
    // was called at all.
    [&] {
      QCOMPARE(a, 0);
      QCOMPARE(b, rows - 1);
    }();
    return 42;
  });
  QCOMPARE(got, expected);
  QCOMPARE(drawn, random);
}

// TrackEndAction returns what to do when a track ends and moves the index it is given. Sequential
// play on the last row (2 of 3) moves it to 3 and ends the item. Sequential loop also moves 2 to 3
// but goes on, and chooseTrack's wrap row turns that 3 into 0.
void TestEngineLogic::trackEndAction_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("mode");
  QTest::addColumn<int>("index");
  QTest::addColumn<int>("rows");
  QTest::addColumn<int>("action");
  QTest::addColumn<int>("newIndex");
  const int next = int(TTrackEnd::NextTrack), end = int(TTrackEnd::EndItem),
            replay = int(TTrackEnd::Replay), nothing = int(TTrackEnd::Nothing);
  // Types 1 and 2 must behave alike, so each row is added for both, with the type appended to keep
  // the row names unique.
  for (int type : {1, 2}) {
    const QByteArray t = QByteArray::number(type);
    QTest::newRow("random play goes on " + t) << type << 0 << 1 << 3 << next << 1;
    QTest::newRow("sequential: next " + t) << type << 1 << 0 << 3 << next << 1;
    QTest::newRow("sequential: last ends " + t) << type << 1 << 2 << 3 << end << 3;
    QTest::newRow("sequential, empty list ends " + t) << type << 1 << 0 << 0 << end << 1;
    QTest::newRow("sequential loop: next " + t) << type << 2 << 2 << 3 << next << 3;
    QTest::newRow("random single ends " + t) << type << 3 << 1 << 3 << end << 1;
    QTest::newRow("unknown mode " + t) << type << 9 << 1 << 3 << nothing << 1;
  }
  QTest::newRow("single file once ends") << 0 << 0 << 0 << 1 << end << 0;
  QTest::newRow("single file repeats") << 0 << 1 << 0 << 1 << replay << 0;
  QTest::newRow("single file, unknown mode") << 0 << 5 << 0 << 1 << nothing << 0;
  QTest::newRow("announcement: not a track") << 3 << -1 << 0 << 0 << nothing << 0;
}

void TestEngineLogic::trackEndAction() {
  QFETCH(int, type);
  QFETCH(int, mode);
  QFETCH(int, index);
  QFETCH(int, rows);
  QFETCH(int, action);
  QFETCH(int, newIndex);
  QCOMPARE(int(TrackEndAction(type, mode, index, rows)), action);
  // The index is compared after the call, so this also checks how TrackEndAction moved it.
  QCOMPARE(index, newIndex);
}

// Unknown single-file modes such as 7 fall back to the first text, and a negative list mode reads
// as random play. For type 3 the count string is put into the text as given, so an omitted count
// leaves the number out.
void TestEngineLogic::modeTexts() {
  QCOMPARE(ItemTypeText(0), QStringLiteral("单曲"));
  QCOMPARE(ItemTypeText(1), QStringLiteral("歌曲列表"));
  QCOMPARE(ItemTypeText(2), QStringLiteral("文件夹"));
  QCOMPARE(ItemTypeText(3), QStringLiteral("语音播报"));
  QCOMPARE(PlayModeText(0, 0), QStringLiteral("单曲播放"));
  QCOMPARE(PlayModeText(0, 1), QStringLiteral("单曲循环"));
  QCOMPARE(PlayModeText(0, 7), QStringLiteral("单曲播放"));
  QCOMPARE(PlayModeText(1, 0), QStringLiteral("随机播放"));
  QCOMPARE(PlayModeText(2, 1), QStringLiteral("顺序播放"));
  QCOMPARE(PlayModeText(1, 2), QStringLiteral("顺序循环"));
  QCOMPARE(PlayModeText(2, 3), QStringLiteral("随机单曲"));
  QCOMPARE(PlayModeText(2, -4), QStringLiteral("随机播放"));
  QCOMPARE(PlayModeText(3, -1, QStringLiteral("3")), QStringLiteral("播报3次"));
  QCOMPARE(PlayModeText(3, -1), QStringLiteral("播报次"));
}

// Matching ignores case and looks at the last extension only as a prefix: "d.asfx" counts,
// "a.mp3.txt" does not, and a bare "mp3" with no dot does not.
void TestEngineLogic::audioMasks_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("audio");
  QTest::newRow("mp3") << "a.mp3" << true;
  QTest::newRow("upper case WAV") << "c.WAV" << true;
  QTest::newRow("asf") << "d.asf" << true;
  QTest::newRow("asf with more after it") << "d.asfx" << true;
  QTest::newRow("wma") << "x.Wma" << true;
  QTest::newRow("mid, mpg, wmv, dat, avi, mp4") << "z.mp4" << true;
  QTest::newRow("text") << "b.txt" << false;
  QTest::newRow("mp3 inside the name") << "a.mp3.txt" << false;
  QTest::newRow("no extension") << "mp3" << false;
}

void TestEngineLogic::audioMasks() {
  QFETCH(QString, name);
  QFETCH(bool, audio);
  QCOMPARE(IsAudioFileName(name), audio);
}

// Numbers are 1-based places in the listing as given, non-audio entries included. b.txt holds
// place 2, so the audio tracks are numbered 1, 3 and 4.
void TestEngineLogic::folderTracksNumberByListing() {
  const QList<TTrackEntry> tracks =
      FolderTracks(QStringLiteral("/music/"), {QStringLiteral("a.mp3"), QStringLiteral("b.txt"),
                                               QStringLiteral("c.WAV"), QStringLiteral("d.asf")});
  QCOMPARE(tracks.size(), 3);
  QCOMPARE(tracks[0].Number, 1);
  QCOMPARE(tracks[1].Number, 3);
  QCOMPARE(tracks[2].Number, 4);
  QCOMPARE(tracks[1].Name, QStringLiteral("c.WAV"));
  QCOMPARE(tracks[2].Path, QStringLiteral("/music/d.asf"));
  // A folder path without the final slash gives the same paths.
  QCOMPARE(FolderTracks(QStringLiteral("/music"), {QStringLiteral("a.mp3")})[0].Path,
           QStringLiteral("/music/a.mp3"));
}

// Neither the hidden file nor the folder named sub.mp3 may appear among the tracks. The names are
// sorted before comparing because the file system's order varies, and a folder that does not exist
// gives no tracks.
void TestEngineLogic::folderTracksFromDisk() {
  QTemporaryDir dir;
  for (const char *name : {"a.mp3", "b.txt", "c.WAV", "d.asf", ".hidden.mp3"})
    Touch(dir.filePath(QString::fromLatin1(name)));
  QDir().mkpath(dir.filePath(QStringLiteral("sub.mp3")));
  const QStringList listing = GetFolderFiles(dir.path(), QStringLiteral("*.*"));
  const QList<TTrackEntry> tracks = FolderTracks(dir.path(), listing);
  QStringList names;
  for (const TTrackEntry &t : tracks) {
    names << t.Name;
    // Numbered by the place in the listing, whatever order the file system gives.
    QCOMPARE(listing.indexOf(t.Name) + 1, t.Number);
    QVERIFY(QFile::exists(t.Path));
  }
  names.sort();
  QCOMPARE(names, (QStringList{"a.mp3", "c.WAV", "d.asf"}));
  QVERIFY(
      FolderTracks(dir.filePath("gone"), GetFolderFiles(dir.filePath("gone"), "*.*")).isEmpty());
}

// The hook takes the place of the real open, so nothing is launched. It is cleared before the
// QCOMPARE so that a failing check cannot leave a hook behind that captures the local list after
// it is gone.
void TestEngineLogic::shellOpenHook() {
  QList<QUrl> opened;
  ShellOpenHook() = [&](const QUrl &url) { opened << url; };
  ShellOpen(QUrl::fromLocalFile(QStringLiteral("/tmp")));
  ShellOpenHook() = nullptr;
  QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp"))});
}

// The tests need no windows, so they run under a core application.
QTEST_GUILESS_MAIN(TestEngineLogic)
#include "tst_engine_logic.moc"
