// The schedule repository on a real database file: the items of a play sheet as records,
// names with quotes, percent signs and backslashes stored and found as typed; copies, deletes
// and saves of many rows whole or not at all; song lists, plans, no-play dates and special
// days; and the change each write reports.
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "data/pSchedule.h"
#include "testsupport/testsupport.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>

namespace {
TScheduleRepository &R() { return Schedule(); }

int Count(const QString &sql, const QVariantList &values = {}) {
  TQuery q;
  q.Exec(sql, values);
  return q.Value(0).toInt();
}

TScheduleItem Item(const QString &name, const QString &s, const QString &e, int type = 0,
                   const QString &value = QStringLiteral("/a.mp3")) {
  TScheduleItem it;
  it.Name = name;
  it.StartTime = s;
  it.EndTime = e;
  it.Type = type;
  it.Value = value;
  return it;
}

// An item row as a hand-edited file may hold it: the schema's checks are not applied.
int AddRawItem(int sheet, const QString &s, const QString &e, int type, bool isetime) {
  // Checks are switched off on this connection so rows the schema would refuse can be stored, such
  // as an hour of 25 or an end of "junk". This lets Items' own validation be exercised on them.
  TQuery q;
  q.Exec(QStringLiteral("PRAGMA ignore_check_constraints=ON"));
  q.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, value, Isetime) "
                        "values (?, 'x', ?, ?, ?, '/a.mp3', ?)"),
         {sheet, s, e, type, isetime ? 1 : 0});
  // The id is taken from the insert before the same query object runs the next statement.
  const int id = q.LastInsertId().toInt();
  // Checks are switched back on so that later writes in the same test meet the schema's checks
  // again.
  q.Exec(QStringLiteral("PRAGMA ignore_check_constraints=OFF"));
  return id;
}
} // namespace

// Each slot runs against a fresh database file. init opens it in a new temporary directory and
// cleanup closes it before the directory goes, so no test sees another test's rows.
class TestSchedule : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();

  void itemRecord_data();
  void itemRecord();
  void itemsInStartOrder();
  void songListTracks();
  void specialDays();
  void changesAreReported_data();
  void changesAreReported();
  void nothingStoredReportsNothing();
  void manyIdsDeletedWhole();
  void namesStoredAsTyped_data();
  void namesStoredAsTyped();
  void deletePlaySheetsTakesItems();
  void copyPlaySheet();
  void copyIsAllOrNothing();
  void saveItemInsertsVoiceRow();
  void saveItemKeepsCopiedItemWithoutVoiceRow();
  void badTimeChangesNothing();
  void songListRenameFollowsItems();
  void songListDeleteEmptiesItems();
  void songListSaveTwiceStoresOnce();
  void songListReorder();
  void songListOfTenThousand();
  void planSave();
  void dayReadOnAConnectionOfItsOwn();
  void noPlayRange();
  void readOnlyDatabaseChangesNothing();

private:
  // Owns the current test's directory. It is reset only after the connection is closed, because
  // removing the directory deletes the database file in it.
  std::unique_ptr<QTemporaryDir> FDir;
};

void TestSchedule::init() {
  FDir = std::make_unique<QTemporaryDir>();
  QVERIFY(FDir->isValid());
  // Opens the database file that TestSupport makes in the temporary path as the data module's
  // connection, which R() works through.
  ADOMain().Open(TestSupport::MakeDatabase(FDir->path()));
}

void TestSchedule::cleanup() {
  ADOMain().Close();
  // The order matters: Close comes first, so the file is no longer open when the directory and
  // file are removed.
  FDir.reset();
}

// Each row gives a raw item row and what Items must derive from it: StopAfterSpeech, the Duration
// text and the Problem message. Worked example: 08:00:00 to 09:01:05 is 3665 seconds, shown as 1
// hour, 1 minute, 5 seconds. 08:00:00 to 08:30:00 is 1800 seconds, shown with minutes only and no
// zero hour or second parts.
void TestSchedule::itemRecord_data() {
  QTest::addColumn<QString>("stime");
  QTest::addColumn<QString>("etime");
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("isetime");
  QTest::addColumn<bool>("stopAfterSpeech");
  QTest::addColumn<QString>("duration");
  QTest::addColumn<QString>("problem"); // empty: the row is valid
  QTest::newRow("file, half an hour") << "08:00:00"
                                      << "08:30:00" << 0 << false << false << "30分钟"
                                      << "";
  // Spaces around both times are ignored. StartTime comes back trimmed, and the padded end still
  // yields the 3665-second duration.
  QTest::newRow("times trimmed") << " 08:00:00 "
                                 << "09:01:05 " << 1 << false << false << "1小时1分钟5秒"
                                 << "";
  // For type 3 with Isetime set, the end is not parsed at all. A junk end still gives a valid row,
  // and the Duration is a fixed text instead of a span.
  QTest::newRow("announcement ends when done: end not used")
      << "08:00:00"
      << "junk" << 3 << true << true << "播报完停止"
      << "";
  QTest::newRow("announcement with an end") << "08:00:00"
                                            << "08:00:30" << 3 << false << false << "30秒"
                                            << "";
  // The stop switch only counts for type 3. A type 0 item with Isetime set gets StopAfterSpeech
  // false and the normal 30-second duration.
  QTest::newRow("stop switch on a file is ignored") << "08:00:00"
                                                    << "08:00:30" << 0 << true << false << "30秒"
                                                    << "";
  // The Problem text quotes the offending value exactly as stored, and the row's Duration is left
  // empty.
  QTest::newRow("malformed start") << "8:00"
                                   << "08:30:00" << 0 << false << false << ""
                                   << "'8:00' is not a valid time";
  QTest::newRow("hour out of range") << "08:00:00"
                                     << "25:00:00" << 0 << false << false << ""
                                     << "'25:00:00' is not a valid time";
  // The start is still checked when the end is not used, so an empty start makes even a
  // stop-after-speech announcement invalid.
  QTest::newRow("malformed start of an announcement") << ""
                                                      << "08:00:30" << 3 << true << true << ""
                                                      << "'' is not a valid time";
  // The upper bound: 23:59:59 is accepted, and 86399 seconds shows all three parts.
  QTest::newRow("the whole day") << "00:00:00"
                                 << "23:59:59" << 0 << false << false << "23小时59分钟59秒"
                                 << "";
  // Each field is range-checked: seconds and minutes run 0 to 59, hours 0 to 23.
  QTest::newRow("second out of range") << "08:00:60"
                                       << "08:30:00" << 0 << false << false << ""
                                       << "'08:00:60' is not a valid time";
  QTest::newRow("minute out of range") << "08:00:00"
                                       << "08:60:00" << 0 << false << false << ""
                                       << "'08:60:00' is not a valid time";
  // Hour 24 is refused, even as 24:00:00.
  QTest::newRow("hour 24") << "24:00:00"
                           << "08:30:00" << 0 << false << false << ""
                           << "'24:00:00' is not a valid time";
  // Every position must be a digit of the expected form. Separators other than colons fail, as the
  // next row shows.
  QTest::newRow("a letter for a digit") << "08:0a:00"
                                        << "08:30:00" << 0 << false << false << ""
                                        << "'08:0a:00' is not a valid time";
  QTest::newRow("other separators") << "08-00-00"
                                    << "08:30:00" << 0 << false << false << ""
                                    << "'08-00-00' is not a valid time";
  // Full-width digits are refused, so only ASCII digits count. A locale-aware digit parse would
  // wrongly let this row pass.
  QTest::newRow("full-width digits") << "０８:００:００"
                                     << "08:30:00" << 0 << false << false << ""
                                     << "'０８:００:００' is not a valid time";
}

// Stores the raw row on a new sheet and reads it back through Items. Number is the 1-based
// position in the sheet, and Valid holds exactly when no Problem text is set.
void TestSchedule::itemRecord() {
  QFETCH(QString, stime);
  QFETCH(QString, etime);
  QFETCH(int, type);
  QFETCH(bool, isetime);
  QFETCH(bool, stopAfterSpeech);
  QFETCH(QString, duration);
  QFETCH(QString, problem);
  const int sheet = R().AddPlaySheet(QStringLiteral("s"));
  // The raw insert bypasses SaveItem, which throws on the malformed times before anything is
  // stored (see badTimeChangesNothing).
  const int id = AddRawItem(sheet, stime, etime, type, isetime);
  const QList<TScheduleItem> items = R().Items(sheet);
  QCOMPARE(items.size(), 1);
  const TScheduleItem &it = items.first();
  QCOMPARE(it.Id, id);
  QCOMPARE(it.Number, 1);
  // Only the start is compared, in its trimmed form; the end text itself is not checked here.
  QCOMPARE(it.StartTime, stime.trimmed());
  QCOMPARE(it.Isetime, isetime);
  QCOMPARE(it.StopAfterSpeech, stopAfterSpeech);
  QCOMPARE(it.Duration, duration);
  QCOMPARE(it.Valid, problem.isEmpty());
  QCOMPARE(it.Problem, problem);
}

// Items come back ordered by start time and numbered from 1, though they were saved late-first.
// Only the given sheet's items appear: the other sheet's 09:00 item falls between them but is left
// out.
void TestSchedule::itemsInStartOrder() {
  const int sheet = R().AddPlaySheet(QStringLiteral("s")), other = R().AddPlaySheet("o");
  TItemVoice voice;
  voice.PlayCount = 4;
  // A save with a voice settings object writes its voice row, here with a PlayCount of 4.
  const int late = R().SaveItem(sheet, Item("晚", "10:00:00", "10:05:00", 3), voice);
  // A save with default voice settings also writes a voice row (manyIdsDeletedWhole counts it).
  // That is why the delete below is needed to get an item without one.
  const int early = R().SaveItem(sheet, Item("早", "08:00:00", "08:05:00", 2, "/m"), {});
  R().SaveItem(other, Item("别的", "09:00:00", "09:05:00"), {});
  TQuery q;
  // Removes the early item's voice row, so reading an item that lacks voice settings is covered.
  q.Exec("delete from _ListVoice where uList=?", {early});
  const QList<TScheduleItem> items = R().Items(sheet);
  QCOMPARE(items.size(), 2);
  QCOMPARE(items[0].Id, early);
  QCOMPARE(items[0].Number, 1);
  QCOMPARE(items[0].Type, 2);
  QCOMPARE(items[0].Value, QStringLiteral("/m"));
  // A missing voice row gives a null PlayCount text, not "0".
  QCOMPARE(items[0].PlayCount, QString()); // no voice settings row
  QCOMPARE(items[1].Id, late);
  QCOMPARE(items[1].Number, 2);
  QCOMPARE(items[1].PlayCount, QStringLiteral("4"));
  QCOMPARE(items[1].ModeText(), QStringLiteral("播报4次"));
  // Voice on an item without a row returns a value with Exists false and Voice -1, and does not
  // throw.
  QVERIFY(!R().Voice(early).Exists);
  QCOMPARE(R().Voice(early).Voice, -1);
}

void TestSchedule::songListTracks() {
  // Id 0 marks a new entry. FullPath joins the path and the file name as given, "/m/" + "1.mp3" =
  // "/m/1.mp3", so the path carries its trailing slash.
  QList<TSongEntry> a{{0, "1.mp3", "/m/", {}}, {0, "2.mp3", "/n/", {}}};
  QList<TSongEntry> b{{0, "3.mp3", "/m/", {}}};
  // Passing 0 as the list id creates a list. The quote in the name exercises value binding.
  R().SaveSongList(0, QStringLiteral("O'Brien 课间"), a, {});
  R().SaveSongList(0, QStringLiteral("other"), b, {});
  const QList<TSongEntry> tracks = R().SongListTracks(QStringLiteral("O'Brien 课间"));
  QCOMPARE(tracks.size(), 2);
  QCOMPARE(tracks[0].FileName, QStringLiteral("1.mp3"));
  QCOMPARE(tracks[0].FullPath, QStringLiteral("/m/1.mp3"));
  QCOMPARE(tracks[1].FullPath, QStringLiteral("/n/2.mp3"));
  // An unknown list name yields an empty list, not an exception.
  QVERIFY(R().SongListTracks(QStringLiteral("gone")).isEmpty());

  // Read the same on a thread of its own, on a connection of its own to the file.
  const QString file = ADOMain().FilePath;
  QList<TSongEntry> read, gone, unreadable;
  QString goneError, unreadableError;
  // ReadSongListTracks takes a file path instead of using the module connection, so it can run on
  // this worker thread. The lambda writes the locals by reference, and they are read only after
  // wait has returned.
  std::unique_ptr<QThread> worker(QThread::create([&] {
    read = ReadSongListTracks(file, QStringLiteral("O'Brien 课间"));
    // A list that is not there is no error: the result is empty and the error text stays null.
    gone = ReadSongListTracks(file, QStringLiteral("gone"), &goneError);
    // A path with no database file makes the read fail: the result is empty and the error text is
    // set.
    unreadable = ReadSongListTracks(file + QStringLiteral(".none"), QStringLiteral("other"),
                                    &unreadableError);
  }));
  worker->start();
  // The wait is bounded at ten seconds, so a hung reader fails the test instead of blocking it.
  QVERIFY(worker->wait(10000));
  QCOMPARE(read.size(), tracks.size());
  for (int i = 0; i < tracks.size(); ++i) {
    // Matching ids show that the thread's read reached the same rows, in the same order, as the
    // module connection's read.
    QCOMPARE(read[i].Id, tracks[i].Id);
    QCOMPARE(read[i].FileName, tracks[i].FileName);
    QCOMPARE(read[i].FilePath, tracks[i].FilePath);
    QCOMPARE(read[i].FullPath, tracks[i].FullPath);
  }
  QVERIFY(gone.isEmpty());
  QCOMPARE(goneError, QString());
  QVERIFY(unreadable.isEmpty());
  QVERIFY(!unreadableError.isEmpty());
}

// Every kind of save reports what it changed, once, after it was stored.
void TestSchedule::changesAreReported_data() {
  // Each row names one write from the map in changesAreReported, plus the single change kind it
  // must report.
  QTest::addColumn<QString>("write");
  QTest::addColumn<TScheduleChange>("kind");
  QTest::newRow("add play sheet") << "add sheet" << TScheduleChange::PlaySheets;
  QTest::newRow("rename play sheet") << "rename sheet" << TScheduleChange::PlaySheets;
  QTest::newRow("delete play sheets") << "delete sheets" << TScheduleChange::PlaySheets;
  QTest::newRow("save new item") << "new item" << TScheduleChange::Items;
  QTest::newRow("save item") << "save item" << TScheduleChange::Items;
  QTest::newRow("copy items") << "copy" << TScheduleChange::Items;
  QTest::newRow("delete items") << "delete items" << TScheduleChange::Items;
  QTest::newRow("delete all items") << "delete all" << TScheduleChange::Items;
  QTest::newRow("save song list") << "save list" << TScheduleChange::SongLists;
  QTest::newRow("delete song lists") << "delete lists" << TScheduleChange::SongLists;
  QTest::newRow("save plan") << "plan" << TScheduleChange::Plan;
  QTest::newRow("save plan mode") << "plan mode" << TScheduleChange::Plan;
  QTest::newRow("add no-play dates") << "add dates" << TScheduleChange::NoPlayDates;
  QTest::newRow("delete no-play dates") << "delete dates" << TScheduleChange::NoPlayDates;
  // Special days report Plan and have no change kind of their own.
  QTest::newRow("add special days") << "add special" << TScheduleChange::Plan;
  QTest::newRow("delete special days") << "delete special" << TScheduleChange::Plan;
}

void TestSchedule::changesAreReported() {
  QFETCH(QString, write);
  QFETCH(TScheduleChange, kind);
  // Every fixture row is written before the spy exists, so only the chosen write's signal is
  // counted.
  const int sheet = R().AddPlaySheet(QStringLiteral("s")), other = R().AddPlaySheet("o");
  const int item = R().SaveItem(sheet, Item("x", "08:00:00", "08:05:00"), {});
  QList<TSongEntry> entries{{0, "1.mp3", "/m/", {}}};
  const int list = R().SaveSongList(0, QStringLiteral("l"), entries, {});
  R().AddNoPlayDates(QDate(2026, 5, 1), QDate(2026, 5, 1));
  // This fetches the id of the one no-play date just added, for the "delete dates" write.
  const int date = R().NoPlayDates().value(0).Id;
  const int special = R().AddSpecialDays(QDate(2026, 5, 4), QDate(2026, 5, 4), sheet, {});
  // Maps each row name to the write it performs. The lambdas capture the fixture ids by reference,
  // and each runs once, inside this call.
  const QMap<QString, std::function<void()>> writes{
      {"add sheet", [] { R().AddPlaySheet("n"); }},
      {"rename sheet", [&] { R().RenamePlaySheet(sheet, "n"); }},
      {"delete sheets",
       [&] {
         // One call deletes two sheets and must still report a single change.
         R().DeletePlaySheets({sheet, other});
       }},
      {"new item", [&] { R().SaveItem(sheet, Item("y", "09:00:00", "09:05:00"), {}); }},
      {"save item",
       [&] {
         // The item read back carries its Id, so this save updates the row instead of inserting
         // one.
         TScheduleItem it = R().Items(sheet).value(0);
         it.StartTime = QStringLiteral("07:00:00");
         R().SaveItem(sheet, it, {});
       }},
      {"copy", [&] { R().CopyPlaySheetItems(sheet, other); }},
      {"delete items", [&] { R().DeleteItems({item}); }},
      {"delete all", [&] { R().DeleteAllItems(sheet); }},
      {"save list", [&] { R().SaveSongList(list, "m", entries, {}); }},
      {"delete lists", [&] { R().DeleteSongLists({list}); }},
      {"plan",
       [&] {
         // The weekly plan is saved as false with seven sheet ids; the monthly plan is saved as
         // true with 31 (see planSave).
         R().SavePlan(false, {sheet, 0, 0, 0, 0, 0, 0});
       }},
      {"plan mode", [] { R().SavePlanMode(1); }},
      {"add dates", [] { R().AddNoPlayDates(QDate(2026, 5, 2), QDate(2026, 5, 3)); }},
      {"delete dates", [&] { R().DeleteNoPlayDates({date}); }},
      {"add special", [&] { R().AddSpecialDays(QDate(2026, 6, 1), QDate(2026, 6, 2), other, {}); }},
      {"delete special", [&] { R().DeleteSpecialDays({special}); }},
  };
  // Guards against a row name with no map entry. value() would return an empty std::function, and
  // calling that throws.
  QVERIFY(writes.contains(write));
  QSignalSpy spy(&R(), &TScheduleRepository::Changed);
  writes.value(write)();
  // Exactly one signal is expected, even for writes that touch several rows, such as deleting two
  // sheets or copying items.
  QCOMPARE(spy.size(), 1);
  // The signal's first argument carries the change kind, read back from the spy's QVariant.
  QCOMPARE(spy.first().first().value<TScheduleChange>(), kind);
}

// Special days: stored as ranges with their sheet and note, listed latest first, found for a
// date added last first, and deleted with their play sheet.
void TestSchedule::specialDays() {
  // Sets up two sheets. Special days will point at both, so deleting one shows its special days go
  // with it.
  const int exam = R().AddPlaySheet(QStringLiteral("考试")), work = R().AddPlaySheet("平日");
  // The padded note comes back trimmed, as checked below.
  const int a = R().AddSpecialDays(QDate(2027, 1, 4), QDate(2027, 1, 8), exam, " 期末考试 ");
  const int b = R().AddSpecialDays(QDate(2027, 1, 10), QDate(2027, 1, 10), work, "调休上班");
  const int c = R().AddSpecialDays(QDate(2027, 1, 6), QDate(2027, 1, 6), work, {});
  // Ids grow in insertion order, and the order checks below rely on that.
  QVERIFY(a > 0 && b > a && c > b);
  // The list is sorted by start, latest first: b (10 Jan), then c (6 Jan), then a (4 Jan).
  const QList<TSpecialDay> all = R().SpecialDays();
  QCOMPARE(all.size(), 3);
  QCOMPARE(all[0].Id, b);
  QCOMPARE(all[0].Note, QStringLiteral("调休上班"));
  // The sheet's name comes back alongside its id.
  QCOMPARE(all[0].SheetName, QStringLiteral("平日"));
  QCOMPARE(all[1].Id, c);
  QCOMPARE(all[2].Id, a);
  QCOMPARE(all[2].From, QDate(2027, 1, 4));
  QCOMPARE(all[2].To, QDate(2027, 1, 8));
  QCOMPARE(all[2].Note, QStringLiteral("期末考试"));
  // On 6 January both c (that single day) and a (4 to 8 January) apply. c was added last, so it
  // comes first.
  const QList<TSpecialDay> on6 = R().SpecialDaysOn(QDate(2027, 1, 6));
  QCOMPARE(on6.size(), 2);
  QCOMPARE(on6[0].Id, c);
  QCOMPARE(on6[1].Id, a);
  // 9 January lies between a's last day and b. 8 January is a's last day and counts, so the range
  // includes its end.
  QVERIFY(R().SpecialDaysOn(QDate(2027, 1, 9)).isEmpty());
  QCOMPARE(R().SpecialDaysOn(QDate(2027, 1, 8)).size(), 1);
  // A text that is not a date, or a range that runs backwards, is refused by the schema.
  QVERIFY_THROWS_EXCEPTION(EDatabaseError, TQuery().Exec(QStringLiteral(
                                               "insert into _PlanSpecial (DateFrom, DateTo, "
                                               "ugroup) values ('2027-1-5', '2027-01-06', 1)")));
  // The second insert is well formed but its end comes before its start. Only the range check
  // refuses it, and the refusal surfaces from TQuery as EDatabaseError.
  QVERIFY_THROWS_EXCEPTION(EDatabaseError, TQuery().Exec(QStringLiteral(
                                               "insert into _PlanSpecial (DateFrom, DateTo, "
                                               "ugroup) values ('2027-01-06', '2027-01-05', 1)")));
  // Deleting the "平日" sheet removes b and c with it, leaving only a.
  R().DeletePlaySheets({work});
  QCOMPARE(R().SpecialDays().size(), 1);
  R().DeleteSpecialDays({a});
  QVERIFY(R().SpecialDays().isEmpty());
}

// A write that stores nothing, or fails, reports nothing.
void TestSchedule::nothingStoredReportsNothing() {
  // Sets up fixtures: a sheet with one item, an empty sheet, and one no-play date. The writes
  // below must all store nothing.
  const int sheet = R().AddPlaySheet(QStringLiteral("s")), empty = R().AddPlaySheet("e");
  R().SaveItem(sheet, Item("x", "08:00:00", "08:05:00"), {});
  R().AddNoPlayDates(QDate(2026, 5, 1), QDate(2026, 5, 1));
  QSignalSpy spy(&R(), &TScheduleRepository::Changed);
  // Copying from an empty sheet returns 0 copied.
  QCOMPARE(R().CopyPlaySheetItems(empty, sheet), 0);
  // A date that is already listed adds 0.
  QCOMPARE(R().AddNoPlayDates(QDate(2026, 5, 1), QDate(2026, 5, 1)), 0);
  // A range whose start comes after its end adds 0, without throwing.
  QCOMPARE(R().AddNoPlayDates(QDate(2026, 5, 3), QDate(2026, 5, 1)), 0);
  // Empty id lists are accepted and do nothing.
  R().DeleteItems({});
  R().DeletePlaySheets({});
  R().DeleteSongLists({});
  R().DeleteNoPlayDates({});
  R().DeleteSpecialDays({});
  // A backwards range, a sheet id that does not exist in this database, and an invalid QDate each
  // add 0 instead of throwing.
  QCOMPARE(R().AddSpecialDays(QDate(2026, 5, 3), QDate(2026, 5, 1), sheet, {}), 0);
  QCOMPARE(R().AddSpecialDays(QDate(2026, 5, 1), QDate(2026, 5, 1), 9999, {}), 0);
  QCOMPARE(R().AddSpecialDays(QDate(), QDate(2026, 5, 1), sheet, {}), 0);
  // A malformed time throws before anything is stored.
  QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                           R().SaveItem(sheet, Item("bad", "8:00", "08:05:00"), {}));
  TQuery q;
  // query_only makes this connection refuse writes, so the next two writes throw. It is switched
  // back off before the end so the connection is writable again.
  q.Exec(QStringLiteral("PRAGMA query_only=1"));
  QVERIFY_THROWS_EXCEPTION(EDatabaseError, R().AddPlaySheet("n"));
  QVERIFY_THROWS_EXCEPTION(EDatabaseError, R().SavePlan(true, QList<int>(31, sheet)));
  q.Exec(QStringLiteral("PRAGMA query_only=0"));
  // None of the writes above emitted Changed.
  QCOMPARE(spy.size(), 0);
}

// More ids than one statement binds are deleted in one transaction, whole.
void TestSchedule::manyIdsDeletedWhole() {
  // Creates the sheet that all 1200 raw rows and the kept item go into.
  const int sheet = R().AddPlaySheet(QStringLiteral("s"));
  QList<int> ids;
  {
    // 1200 rows are inserted raw inside one transaction. Each gets a voice row, like the one
    // SaveItem writes.
    TTransaction t;
    TQuery q;
    for (int i = 0; i < 1200; ++i) {
      q.Exec(QStringLiteral("insert into _List (ugroup, name) values (?, ?)"),
             {sheet, QString::number(i)});
      ids << q.LastInsertId().toInt();
      q.Exec(QStringLiteral("insert into _ListVoice (uList) values (?)"), {ids.last()});
    }
    t.Commit();
  }
  // This item is not in ids. It must survive every delete below.
  const int keep = R().SaveItem(sheet, Item("keep", "08:00:00", "08:05:00"), {});
  // A trigger refuses the last of them: nothing is deleted.
  TQuery q;
  // The trigger refuses the last id, so the failure comes late in a delete that spans several
  // statements.
  q.Exec(QStringLiteral("create trigger refuse before delete on _List when old.uniqid=%1 begin "
                        "select raise(abort, 'refused'); end")
             .arg(ids.last()));
  QVERIFY_THROWS_EXCEPTION(EDatabaseError, R().DeleteItems(ids));
  // 1200 raw rows plus the kept one make 1201 in each table. Unchanged counts after the throw show
  // the statements that did run were rolled back.
  QCOMPARE(Count("select count(*) from _List"), 1201);
  QCOMPARE(Count("select count(*) from _ListVoice"), 1201);
  q.Exec(QStringLiteral("drop trigger refuse"));
  R().DeleteItems(ids);
  // Only the kept item remains, and its voice row with it. Voice rows are deleted together with
  // their items.
  QCOMPARE(Count("select count(*) from _List"), 1);
  QCOMPARE(Count("select count(*) from _ListVoice"), 1);
  QCOMPARE(R().Items(sheet).value(0).Id, keep);
}

// Each name carries something that quoting or LIKE matching could mishandle: a quote, the % and _
// wildcards, a backslash, and a text shaped like an injected statement.
void TestSchedule::namesStoredAsTyped_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("quote") << QStringLiteral("O'Brien's 早操");
  QTest::newRow("percent") << QStringLiteral("100% 课间");
  QTest::newRow("backslash") << QStringLiteral("a\\b\\c");
  QTest::newRow("underscore") << QStringLiteral("_x_");
  QTest::newRow("sql") << QStringLiteral("x'); drop table _Group; --");
}

void TestSchedule::namesStoredAsTyped() {
  QFETCH(QString, name);
  const int id = R().AddPlaySheet(name);
  QCOMPARE(R().PlaySheets().value(0).Name, name);
  // The second argument is an id to leave out, so a sheet being renamed does not count as its own
  // duplicate. 0 leaves nothing out.
  QCOMPARE(R().CountPlaySheetsNamed(name, 0), 1);
  QCOMPARE(R().CountPlaySheetsNamed(name, id), 0);
  // A pattern character is not a wildcard: a similar name is not a duplicate.
  QCOMPARE(R().CountPlaySheetsNamed(name + QStringLiteral("x"), 0), 0);
  // The name is used as the item's Value too, so the value column round-trips the same characters.
  R().SaveItem(id, Item(name, QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), 0, name), {});
  QCOMPARE(R().Items(id).value(0).Name, name);
  QCOMPARE(R().Items(id).value(0).Value, name);
  // Counts items with this name within the sheet. 0 excludes no item.
  QCOMPARE(R().CountItemsNamed(id, name, 0), 1);
  QList<TSongEntry> entries{{0, name + QStringLiteral(".mp3"), QStringLiteral("/m/"), {}}};
  const int list = R().SaveSongList(0, name, entries, {});
  QCOMPARE(R().SongLists().value(0).Name, name);
  QCOMPARE(R().CountSongListsNamed(name, 0), 1);
  // A list is not counted as a duplicate of itself when its own id is excluded.
  QCOMPARE(R().CountSongListsNamed(name, list), 0);
  QCOMPARE(R().SongEntries(list).value(0).FileName, name + QStringLiteral(".mp3"));
}

// Deleting sheets a and c removes their items too, and b's item stays.
void TestSchedule::deletePlaySheetsTakesItems() {
  const int a = R().AddPlaySheet(QStringLiteral("a")), b = R().AddPlaySheet(QStringLiteral("b")),
            c = R().AddPlaySheet(QStringLiteral("c"));
  for (int s : {a, b, c})
    R().SaveItem(
        s, Item(QStringLiteral("x"), QStringLiteral("08:00:00"), QStringLiteral("08:01:00")), {});
  R().DeletePlaySheets({a, c});
  QCOMPARE(R().PlaySheets().size(), 1);
  QCOMPARE(Count(QStringLiteral("select count(*) from _List")), 1);
  QCOMPARE(R().Items(b).size(), 1);
}

void TestSchedule::copyPlaySheet() {
  const int src = R().AddPlaySheet(QStringLiteral("src")),
            dst = R().AddPlaySheet(QStringLiteral("dst"));
  for (int i = 0; i < 5; ++i) {
    // i stays below 5, so "08:0%1" always gives two-digit minutes: i=4 gives 08:04:00. i=10 would
    // give 08:010:00, which is invalid.
    TScheduleItem it = Item(QStringLiteral("s%1").arg(i), QStringLiteral("08:0%1:00").arg(i),
                            QStringLiteral("08:0%1:30").arg(i), 3);
    // Isetime is set on the originals to show that copies do not carry it.
    it.Isetime = true;
    R().SaveItem(src, it, {});
  }
  for (int i = 0; i < 2; ++i)
    R().SaveItem(dst,
                 Item(QStringLiteral("d%1").arg(i), QStringLiteral("09:0%1:00").arg(i),
                      QStringLiteral("09:0%1:30").arg(i)),
                 {});
  // The return value is the number of rows copied. The destination keeps its own two items, and
  // the source is unchanged.
  QCOMPARE(R().CopyPlaySheetItems(src, dst), 5);
  QCOMPARE(R().Items(dst).size(), 7);
  QCOMPARE(R().Items(src).size(), 5);
  // Copies carry the column default of Isetime and no voice settings.
  QCOMPARE(Count(QStringLiteral("select count(*) from _List where ugroup=? and Isetime=0 and "
                                "name like 's%'"),
                 {dst}),
           5);
  // Only the destination's own d0 and d1 have voice rows. The five s-named copies have none.
  QCOMPARE(Count(QStringLiteral("select count(*) from _ListVoice where uList in (select uniqid "
                                "from _List where ugroup=?)"),
                 {dst}),
           2);
}

void TestSchedule::copyIsAllOrNothing() {
  const int src = R().AddPlaySheet(QStringLiteral("src")),
            dst = R().AddPlaySheet(QStringLiteral("dst"));
  R().SaveItem(
      src, Item(QStringLiteral("a"), QStringLiteral("08:00:00"), QStringLiteral("08:01:00")), {});
  // A trigger refuses the second copied row: nothing of the copy stays.
  R().SaveItem(
      src, Item(QStringLiteral("b"), QStringLiteral("08:02:00"), QStringLiteral("08:03:00")), {});
  TQuery q;
  // The trigger fires only when 'b' is inserted into the destination. Saving 'b' into the source
  // above was unaffected, and the copy fails on its second row after the first was already
  // inserted.
  q.Exec(QStringLiteral("create trigger refuse before insert on _List when new.name='b' and "
                        "new.ugroup=%1 begin select raise(abort, 'refused'); end")
             .arg(dst));
  QVERIFY_THROWS_EXCEPTION(EDatabaseError, R().CopyPlaySheetItems(src, dst));
  // The first copied row was rolled back as well.
  QCOMPARE(R().Items(dst).size(), 0);
}

void TestSchedule::saveItemInsertsVoiceRow() {
  const int s = R().AddPlaySheet(QStringLiteral("s"));
  // Every voice field is set to a non-default value. The BGSound path includes a quote.
  TItemVoice v;
  v.Voice = 2;
  v.VoiceVolume = 80;
  v.VoiceSpeed = -3;
  v.PlayCount = 4;
  v.IsBGSound = true;
  v.BGSound = QStringLiteral("/bg/it's.mp3");
  v.BGSoundVolume = 30;
  v.IsHintSound = true;
  const int id = R().SaveItem(
      s, Item(QStringLiteral("v"), QStringLiteral("08:00:00"), QStringLiteral("08:05:00"), 3), v);
  const TItemVoice r = R().Voice(id);
  QVERIFY(r.Exists);
  QCOMPARE(r.Voice, 2);
  QCOMPARE(r.VoiceSpeed, -3);
  QCOMPARE(r.PlayCount, 4);
  QCOMPARE(r.BGSound, v.BGSound);
  QVERIFY(r.IsBGSound && r.IsHintSound);
  // Items reads PlayCount from the voice row and returns it as text.
  QCOMPARE(R().Items(s).value(0).PlayCount, QStringLiteral("4"));
}

void TestSchedule::saveItemKeepsCopiedItemWithoutVoiceRow() {
  const int src = R().AddPlaySheet(QStringLiteral("src")),
            dst = R().AddPlaySheet(QStringLiteral("dst"));
  R().SaveItem(src,
               Item(QStringLiteral("v"), QStringLiteral("08:00:00"), QStringLiteral("08:05:00"), 3),
               {});
  // The copy has no voice row, as copyPlaySheet shows.
  R().CopyPlaySheetItems(src, dst);
  TScheduleItem copy = R().Items(dst).value(0);
  QCOMPARE(copy.PlayCount, QString());
  QVERIFY(!R().Voice(copy.Id).Exists);
  copy.Name = QStringLiteral("changed");
  // Saving the copy with default voice settings updates the item. Unlike a new item, it does not
  // gain a voice row.
  R().SaveItem(dst, copy, {});
  QCOMPARE(R().Items(dst).value(0).Name, QStringLiteral("changed"));
  QVERIFY(!R().Voice(copy.Id).Exists);
}

void TestSchedule::badTimeChangesNothing() {
  const int s = R().AddPlaySheet(QStringLiteral("s"));
  // The item row and its voice row are written together. When the save fails, neither remains.
  QVERIFY_THROWS_EXCEPTION(
      EDatabaseError,
      R().SaveItem(s, Item(QStringLiteral("x"), QStringLiteral("8:00"), QStringLiteral("08:05:00")),
                   {}));
  QCOMPARE(Count(QStringLiteral("select count(*) from _List")), 0);
  QCOMPARE(Count(QStringLiteral("select count(*) from _ListVoice")), 0);
}

void TestSchedule::songListRenameFollowsItems() {
  QList<TSongEntry> e{{0, QStringLiteral("a.mp3"), QStringLiteral("/m/"), {}}};
  const int id = R().SaveSongList(0, QStringLiteral("old"), e, {});
  const int s = R().AddPlaySheet(QStringLiteral("s"));
  R().SaveItem(s,
               Item(QStringLiteral("list"), QStringLiteral("08:00:00"), QStringLiteral("08:05:00"),
                    1, QStringLiteral("old")),
               {});
  R().SaveItem(s,
               Item(QStringLiteral("file"), QStringLiteral("09:00:00"), QStringLiteral("09:05:00"),
                    0, QStringLiteral("old")),
               {});
  // A save with an existing id and a new name renames the list. Items of type 1 whose Value was
  // the old name follow it; the type 0 item with the same text keeps "old".
  R().SaveSongList(id, QStringLiteral("new"), e, {});
  QCOMPARE(Count(QStringLiteral("select count(*) from _List where ntype=1 and value='new'")), 1);
  QCOMPARE(Count(QStringLiteral("select count(*) from _List where ntype=0 and value='old'")), 1);
}

void TestSchedule::songListDeleteEmptiesItems() {
  QList<TSongEntry> e{{0, QStringLiteral("a.mp3"), QStringLiteral("/m/"), {}}};
  const int a = R().SaveSongList(0, QStringLiteral("a"), e, {});
  // SaveSongList writes the stored entry id back into e. Resetting it to 0 makes the next list
  // insert its own entry instead of claiming the first list's.
  e[0].Id = 0;
  const int b = R().SaveSongList(0, QStringLiteral("b"), e, {});
  e[0].Id = 0;
  R().SaveSongList(0, QStringLiteral("c"), e, {});
  const int s = R().AddPlaySheet(QStringLiteral("s"));
  int t = 0;
  // t gives the items distinct starts: 08:00, 08:01 and 08:02.
  for (const char *v : {"a", "b", "c"}) {
    R().SaveItem(s,
                 Item(QString::fromLatin1(v), QStringLiteral("08:0%1:00").arg(t),
                      QStringLiteral("08:0%1:30").arg(t), 1, QString::fromLatin1(v)),
                 {});
    ++t;
  }
  // Deleting lists a and b removes their entries and blanks the Value of the items that named
  // them. List c, its entry and its item stay.
  R().DeleteSongLists({a, b});
  QCOMPARE(R().SongLists().size(), 1);
  QCOMPARE(Count(QStringLiteral("select count(*) from _MList_detail")), 1);
  QCOMPARE(Count(QStringLiteral("select count(*) from _List where value=''")), 2);
}

void TestSchedule::songListSaveTwiceStoresOnce() {
  QList<TSongEntry> e{{0, QStringLiteral("a.mp3"), QStringLiteral("/m/"), {}},
                      {0, QStringLiteral("b.mp3"), QStringLiteral("/m/"), {}}};
  const int id = R().SaveSongList(0, QStringLiteral("l"), e, {});
  // The new entries got their stored ids back through the non-const list.
  QVERIFY(e[0].Id != 0 && e[1].Id != 0);
  e.append({0, QStringLiteral("c.mp3"), QStringLiteral("/m/"), {}});
  // Kept ids are updated, not stored again. Only c.mp3 is inserted, and the list keeps its id.
  QCOMPARE(R().SaveSongList(id, QStringLiteral("l"), e, {}), id);
  QCOMPARE(R().SongEntries(id).size(), 3);
  const int removed = e[0].Id;
  e.removeFirst();
  // The id of the dropped entry is passed explicitly as the one to delete.
  R().SaveSongList(id, QStringLiteral("l"), e, {removed});
  const QList<TSongEntry> stored = R().SongEntries(id);
  QCOMPARE(stored.size(), 2);
  QCOMPARE(stored[0].FileName, QStringLiteral("b.mp3"));
  // c.mp3 is stored once, though it was saved twice.
  QCOMPARE(Count(QStringLiteral("select count(*) from _MList_detail where filefullname=?"),
                 {QStringLiteral("/m/c.mp3")}),
           1);
}

void TestSchedule::songListReorder() {
  QList<TSongEntry> e{{0, QStringLiteral("a.mp3"), QStringLiteral("/m/"), {}},
                      {0, QStringLiteral("b.mp3"), QStringLiteral("/m/"), {}}};
  const int id = R().SaveSongList(0, QStringLiteral("l"), e, {});
  e.swapItemsAt(0, 1);
  // The extra true argument makes the stored order follow the list's order. Entry ids are
  // preserved, as the last check shows.
  R().SaveSongList(id, QStringLiteral("l"), e, {}, true);
  const QList<TSongEntry> stored = R().SongEntries(id);
  QCOMPARE(stored.size(), 2);
  QCOMPARE(stored[0].FileName, QStringLiteral("b.mp3"));
  QCOMPARE(stored[1].FileName, QStringLiteral("a.mp3"));
  QCOMPARE(stored[0].Id, e[0].Id);
}

void TestSchedule::songListOfTenThousand() {
  QList<TSongEntry> e;
  for (int i = 0; i < 10000; ++i)
    e.append(
        {0, QStringLiteral("%1.mp3").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("/m/"), {}});
  const int id = R().SaveSongList(0, QStringLiteral("big"), e, {});
  // Count reports the number of entries in the list.
  QCOMPARE(R().SongLists().value(0).Count, 10000);
  QCOMPARE(R().SongEntries(id).last().FileName, QStringLiteral("09999.mp3"));
}

void TestSchedule::planSave() {
  const int a = R().AddPlaySheet(QStringLiteral("a"));
  // 31 slots, one sheet id per slot. Index 4 gets sheet a and the rest stay 0.
  QList<int> month(31, 0);
  month[4] = a;
  // A monthly save sets the plan mode to 1. The seven weekly rows stay 0.
  R().SavePlan(true, month);
  QCOMPARE(R().PlanMode(), 1);
  QCOMPARE(R().PlanRows(true).value(4), a);
  QCOMPARE(R().PlanRows(false), QList<int>(7, 0));
  // A weekly save switches the mode to 0.
  R().SavePlan(false, {a, a, a, a, a, 0, 0});
  QCOMPARE(R().PlanMode(), 0);
  QCOMPARE(R().PlanRows(false).value(0), a);
  // With parameter 1 set to 7, PlanMode must still report 0.
  SetParameter(1, QStringLiteral("7"));
  QCOMPARE(R().PlanMode(), 0);
}

// What a day's read needs, read on another thread through a read-only connection of its own,
// is what the data module's connection reads.
void TestSchedule::dayReadOnAConnectionOfItsOwn() {
  const int a = R().AddPlaySheet(QStringLiteral("甲")), b = R().AddPlaySheet(QStringLiteral("乙"));
  R().SaveItem(a, Item("早", "08:00:00", "08:05:00"), {});
  // "晚" starts at 07:00, so it sorts first although it was saved second.
  R().SaveItem(a, Item("晚", "07:00:00", "07:05:00", 3), {});
  QList<int> month(31, 0);
  month[4] = b;
  R().SavePlan(true, month);
  R().AddNoPlayDates(QDate(2026, 5, 1), QDate(2026, 5, 1));
  // This special day runs 4 to 6 May and so covers the day being read.
  R().AddSpecialDays(QDate(2026, 5, 4), QDate(2026, 5, 6), a, QStringLiteral("考试"));
  const QDate day(2026, 5, 5);
  const QString file = ADOMain().FilePath;
  QString error;
  int mode = -1;
  QList<int> rows;
  // The results start at values opposite to the expected ones, so a read that never runs fails the
  // checks.
  bool noPlay = true, noPlayOther = false;
  QList<TSpecialDay> special;
  QList<TPlaySheet> sheets;
  QList<TScheduleItem> items;
  std::unique_ptr<QThread> reader(QThread::create([&] {
    {
      // The connection is added, used and closed on the worker thread. The inner scope ends the
      // QSqlDatabase handle and the repository before removeDatabase, so nothing still refers to
      // "reader" when it is removed.
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "reader");
      // Opened read-only, so the reader cannot write to the file that the module connection holds
      // open.
      db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
      db.setDatabaseName(file);
      if (!db.open()) {
        error = db.lastError().text();
      } else {
        // The repository is built on an explicit connection, not the module's. Only const reads
        // are used through it.
        const TScheduleRepository repo(db);
        mode = repo.PlanMode();
        rows = repo.PlanRows(true);
        // 5 May is not a no-play date, while 1 May is.
        noPlay = repo.NoPlayDateExists(day);
        noPlayOther = repo.NoPlayDateExists(QDate(2026, 5, 1));
        special = repo.SpecialDaysOn(day);
        sheets = repo.PlaySheets();
        items = repo.Items(a);
      }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
  }));
  reader->start();
  QVERIFY(reader->wait(10000));
  QCOMPARE(error, QString());
  QCOMPARE(mode, 1);
  // The monthly rows match what the module connection reads.
  QCOMPARE(rows, R().PlanRows(true));
  QVERIFY(!noPlay);
  QVERIFY(noPlayOther);
  QCOMPARE(special.size(), 1);
  QCOMPARE(special.first().Sheet, a);
  QCOMPARE(sheets.size(), 2);
  QCOMPARE(items.size(), 2);
  const QList<TScheduleItem> here = R().Items(a);
  // The items match the module connection's read position by position: id, start and derived
  // duration.
  for (int i = 0; i < items.size(); ++i) {
    QCOMPARE(items[i].Id, here[i].Id);
    QCOMPARE(items[i].StartTime, here[i].StartTime);
    QCOMPARE(items[i].Duration, here[i].Duration);
  }
  QCOMPARE(items.first().Name, QStringLiteral("晚"));
}

void TestSchedule::noPlayRange() {
  QCOMPARE(R().AddNoPlayDates(QDate(2026, 5, 1), QDate(2026, 5, 1)), 1);
  QVERIFY(R().NoPlayDateExists(QDate(2026, 5, 1)));
  // A holiday over a listed date adds only the others, each as a single date.
  QCOMPARE(R().AddNoPlayDates(QDate(2026, 4, 30), QDate(2026, 5, 5)), 5);
  // A range whose end comes before its start adds nothing.
  QCOMPARE(R().AddNoPlayDates(QDate(2026, 5, 5), QDate(2026, 5, 1)), 0);
  const QList<TNoPlayDate> dates = R().NoPlayDates();
  QCOMPARE(dates.size(), 6);
  // Dates are listed latest first, as yyyy-MM-dd text.
  QCOMPARE(dates.first().Date, QStringLiteral("2026-05-05"));
  QCOMPARE(dates.last().Date, QStringLiteral("2026-04-30"));
  // Deletes the three newest by id: 5, 4 and 3 May.
  R().DeleteNoPlayDates({dates[0].Id, dates[1].Id, dates[2].Id});
  QCOMPARE(R().NoPlayDates().size(), 3);
}

void TestSchedule::readOnlyDatabaseChangesNothing() {
  const int a = R().AddPlaySheet(QStringLiteral("a"));
  R().SaveItem(a, Item(QStringLiteral("x"), QStringLiteral("08:00:00"), QStringLiteral("08:01:00")),
               {});
  TQuery q;
  q.Exec(QStringLiteral("PRAGMA query_only=1"));
  // Deleting a sheet also deletes its items. Under query_only it throws, and neither the sheet nor
  // its item is gone.
  QVERIFY_THROWS_EXCEPTION(EDatabaseError, R().DeletePlaySheets({a}));
  q.Exec(QStringLiteral("PRAGMA query_only=0"));
  QCOMPARE(R().PlaySheets().size(), 1);
  QCOMPARE(R().Items(a).size(), 1);
}

// Runs the tests under QCoreApplication with no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestSchedule)
#include "tst_schedule.moc"
