// The editors' database work without windows: names with quotes, percent signs and
// backslashes stored and found as typed; copies, deletes and saves of many rows whole or not
// at all; the no-play date range; the texts of the item list.
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "editors/pEditorsData.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace Editors;

namespace {
int Count(const QString &sql, const QVariantList &values = {}) {
  TQuery q;
  q.Exec(sql, values);
  return q.Value(0).toInt();
}

TItemRow Item(const QString &name, const QString &s, const QString &e, int type = 0,
              const QString &value = QStringLiteral("/a.mp3")) {
  TItemRow it;
  it.Name = name;
  it.STime = s;
  it.ETime = e;
  it.Type = type;
  it.Value = value;
  return it;
}
} // namespace

class TestEditorsData : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();

  void namesStoredAsTyped_data();
  void namesStoredAsTyped();
  void deleteQuestion_data();
  void deleteQuestion();
  void durationText_data();
  void durationText();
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
  void noPlayRange();
  void audioFilesOfDroppedPaths();
  void readOnlyDatabaseChangesNothing();

private:
  std::unique_ptr<QTemporaryDir> FDir;
};

void TestEditorsData::init() {
  FDir = std::make_unique<QTemporaryDir>();
  QVERIFY(FDir->isValid());
  ADOMain().Open(TestSupport::MakeDatabase(FDir->path()));
}

void TestEditorsData::cleanup() {
  ADOMain().Close();
  FDir.reset();
}

void TestEditorsData::namesStoredAsTyped_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("quote") << QStringLiteral("O'Brien's 早操");
  QTest::newRow("percent") << QStringLiteral("100% 课间");
  QTest::newRow("backslash") << QStringLiteral("a\\b\\c");
  QTest::newRow("underscore") << QStringLiteral("_x_");
  QTest::newRow("sql") << QStringLiteral("x'); drop table _Group; --");
}

void TestEditorsData::namesStoredAsTyped() {
  QFETCH(QString, name);
  const int id = AddPlaySheet(name);
  QCOMPARE(PlaySheets().value(0).Name, name);
  QCOMPARE(CountPlaySheetsNamed(name, 0), 1);
  QCOMPARE(CountPlaySheetsNamed(name, id), 0);
  // A pattern character is not a wildcard: a similar name is not a duplicate.
  QCOMPARE(CountPlaySheetsNamed(name + QStringLiteral("x"), 0), 0);
  SaveItem(id, Item(name, QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), 0, name), {});
  QCOMPARE(ItemsOf(id).value(0).Name, name);
  QCOMPARE(ItemsOf(id).value(0).Value, name);
  QCOMPARE(CountItemsNamed(id, name, 0), 1);
  QList<TSongEntry> entries{{0, name + QStringLiteral(".mp3"), QStringLiteral("/m/")}};
  const int list = SaveSongList(0, name, entries, {});
  QCOMPARE(SongLists().value(0).Name, name);
  QCOMPARE(CountSongListsNamed(name, 0), 1);
  QCOMPARE(CountSongListsNamed(name, list), 0);
  QCOMPARE(SongEntries(list).value(0).FileName, name + QStringLiteral(".mp3"));
}

void TestEditorsData::deleteQuestion_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<QString>("suffix");
  QTest::addColumn<QString>("expected");
  QTest::newRow("one") << 1 << QStringLiteral(" ?") << QStringLiteral("是否要删除: 早操 ?");
  QTest::newRow("one, no suffix") << 1 << QString() << QStringLiteral("是否要删除: 早操");
  QTest::newRow("three") << 3 << QStringLiteral(" ?") << QStringLiteral("是否要删除选中的 3 个项?");
}

void TestEditorsData::deleteQuestion() {
  QFETCH(int, count);
  QFETCH(QString, suffix);
  QFETCH(QString, expected);
  QCOMPARE(DeleteQuestion(count, QStringLiteral("早操"), suffix), expected);
}

void TestEditorsData::durationText_data() {
  QTest::addColumn<QString>("s");
  QTest::addColumn<QString>("e");
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("isetime");
  QTest::addColumn<QString>("expected");
  QTest::newRow("half hour") << "08:00:00"
                             << "08:30:00" << 0 << false << "30分钟";
  QTest::newRow("mixed") << "08:00:00"
                         << "09:01:05" << 1 << false << "1小时1分钟5秒";
  QTest::newRow("voice stops when done") << "08:00:00"
                                         << "00:00:00" << 3 << true << "播报完停止";
  QTest::newRow("voice with end") << "08:00:00"
                                  << "08:00:30" << 3 << false << "30秒";
  QTest::newRow("flag on other type") << "08:00:00"
                                      << "08:00:30" << 0 << true << "30秒";
  QTest::newRow("bad time") << "8:00"
                            << "08:00:30" << 0 << false << "";
}

void TestEditorsData::durationText() {
  QFETCH(QString, s);
  QFETCH(QString, e);
  QFETCH(int, type);
  QFETCH(bool, isetime);
  QFETCH(QString, expected);
  QCOMPARE(ItemDurationText(s, e, type, isetime), expected);
}

void TestEditorsData::deletePlaySheetsTakesItems() {
  const int a = AddPlaySheet(QStringLiteral("a")), b = AddPlaySheet(QStringLiteral("b")),
            c = AddPlaySheet(QStringLiteral("c"));
  for (int s : {a, b, c})
    SaveItem(s, Item(QStringLiteral("x"), QStringLiteral("08:00:00"), QStringLiteral("08:01:00")),
             {});
  DeletePlaySheets({a, c});
  QCOMPARE(PlaySheets().size(), 1);
  QCOMPARE(Count(QStringLiteral("select count(*) from _List")), 1);
  QCOMPARE(ItemsOf(b).size(), 1);
}

void TestEditorsData::copyPlaySheet() {
  const int src = AddPlaySheet(QStringLiteral("src")), dst = AddPlaySheet(QStringLiteral("dst"));
  for (int i = 0; i < 5; ++i) {
    TItemRow it = Item(QStringLiteral("s%1").arg(i), QStringLiteral("08:0%1:00").arg(i),
                       QStringLiteral("08:0%1:30").arg(i), 3);
    it.Isetime = true;
    SaveItem(src, it, {});
  }
  for (int i = 0; i < 2; ++i)
    SaveItem(dst,
             Item(QStringLiteral("d%1").arg(i), QStringLiteral("09:0%1:00").arg(i),
                  QStringLiteral("09:0%1:30").arg(i)),
             {});
  QCOMPARE(CopyPlaySheetItems(src, dst), 5);
  QCOMPARE(ItemsOf(dst).size(), 7);
  QCOMPARE(ItemsOf(src).size(), 5);
  // Copies carry the column default of Isetime and no voice settings.
  QCOMPARE(Count(QStringLiteral("select count(*) from _List where ugroup=? and Isetime=0 and "
                                "name like 's%'"),
                 {dst}),
           5);
  QCOMPARE(Count(QStringLiteral("select count(*) from _ListVoice where uList in (select uniqid "
                                "from _List where ugroup=?)"),
                 {dst}),
           2);
}

void TestEditorsData::copyIsAllOrNothing() {
  const int src = AddPlaySheet(QStringLiteral("src")), dst = AddPlaySheet(QStringLiteral("dst"));
  SaveItem(src, Item(QStringLiteral("a"), QStringLiteral("08:00:00"), QStringLiteral("08:01:00")),
           {});
  // A trigger refuses the second copied row: nothing of the copy stays.
  SaveItem(src, Item(QStringLiteral("b"), QStringLiteral("08:02:00"), QStringLiteral("08:03:00")),
           {});
  TQuery q;
  q.Exec(QStringLiteral("create trigger refuse before insert on _List when new.name='b' and "
                        "new.ugroup=%1 begin select raise(abort, 'refused'); end")
             .arg(dst));
  QVERIFY_THROWS_EXCEPTION(EDatabaseError, CopyPlaySheetItems(src, dst));
  QCOMPARE(ItemsOf(dst).size(), 0);
}

void TestEditorsData::saveItemInsertsVoiceRow() {
  const int s = AddPlaySheet(QStringLiteral("s"));
  TVoiceSettings v;
  v.Voice = 2;
  v.VoiceVolume = 80;
  v.VoiceSpeed = -3;
  v.PlayCount = 4;
  v.IsBGSound = true;
  v.BGSound = QStringLiteral("/bg/it's.mp3");
  v.BGSoundVolume = 30;
  v.IsHintSound = true;
  const int id = SaveItem(
      s, Item(QStringLiteral("v"), QStringLiteral("08:00:00"), QStringLiteral("08:05:00"), 3), v);
  const TVoiceSettings r = VoiceSettingsOf(id);
  QVERIFY(r.Exists);
  QCOMPARE(r.Voice, 2);
  QCOMPARE(r.VoiceSpeed, -3);
  QCOMPARE(r.PlayCount, 4);
  QCOMPARE(r.BGSound, v.BGSound);
  QVERIFY(r.IsBGSound && r.IsHintSound);
  QCOMPARE(ItemsOf(s).value(0).PlayCount, QStringLiteral("4"));
}

void TestEditorsData::saveItemKeepsCopiedItemWithoutVoiceRow() {
  const int src = AddPlaySheet(QStringLiteral("src")), dst = AddPlaySheet(QStringLiteral("dst"));
  SaveItem(src,
           Item(QStringLiteral("v"), QStringLiteral("08:00:00"), QStringLiteral("08:05:00"), 3),
           {});
  CopyPlaySheetItems(src, dst);
  TItemRow copy = ItemsOf(dst).value(0);
  QCOMPARE(copy.PlayCount, QString());
  QVERIFY(!VoiceSettingsOf(copy.Id).Exists);
  copy.Name = QStringLiteral("changed");
  SaveItem(dst, copy, {});
  QCOMPARE(ItemsOf(dst).value(0).Name, QStringLiteral("changed"));
  QVERIFY(!VoiceSettingsOf(copy.Id).Exists);
}

void TestEditorsData::badTimeChangesNothing() {
  const int s = AddPlaySheet(QStringLiteral("s"));
  QVERIFY_THROWS_EXCEPTION(
      EDatabaseError,
      SaveItem(s, Item(QStringLiteral("x"), QStringLiteral("8:00"), QStringLiteral("08:05:00")),
               {}));
  QCOMPARE(Count(QStringLiteral("select count(*) from _List")), 0);
  QCOMPARE(Count(QStringLiteral("select count(*) from _ListVoice")), 0);
}

void TestEditorsData::songListRenameFollowsItems() {
  QList<TSongEntry> e{{0, QStringLiteral("a.mp3"), QStringLiteral("/m/")}};
  const int id = SaveSongList(0, QStringLiteral("old"), e, {});
  const int s = AddPlaySheet(QStringLiteral("s"));
  SaveItem(s,
           Item(QStringLiteral("list"), QStringLiteral("08:00:00"), QStringLiteral("08:05:00"), 1,
                QStringLiteral("old")),
           {});
  SaveItem(s,
           Item(QStringLiteral("file"), QStringLiteral("09:00:00"), QStringLiteral("09:05:00"), 0,
                QStringLiteral("old")),
           {});
  SaveSongList(id, QStringLiteral("new"), e, {});
  QCOMPARE(Count(QStringLiteral("select count(*) from _List where ntype=1 and value='new'")), 1);
  QCOMPARE(Count(QStringLiteral("select count(*) from _List where ntype=0 and value='old'")), 1);
}

void TestEditorsData::songListDeleteEmptiesItems() {
  QList<TSongEntry> e{{0, QStringLiteral("a.mp3"), QStringLiteral("/m/")}};
  const int a = SaveSongList(0, QStringLiteral("a"), e, {});
  e[0].Id = 0;
  const int b = SaveSongList(0, QStringLiteral("b"), e, {});
  e[0].Id = 0;
  SaveSongList(0, QStringLiteral("c"), e, {});
  const int s = AddPlaySheet(QStringLiteral("s"));
  int t = 0;
  for (const char *v : {"a", "b", "c"}) {
    SaveItem(s,
             Item(QString::fromLatin1(v), QStringLiteral("08:0%1:00").arg(t),
                  QStringLiteral("08:0%1:30").arg(t), 1, QString::fromLatin1(v)),
             {});
    ++t;
  }
  DeleteSongLists({a, b});
  QCOMPARE(SongLists().size(), 1);
  QCOMPARE(Count(QStringLiteral("select count(*) from _MList_detail")), 1);
  QCOMPARE(Count(QStringLiteral("select count(*) from _List where value=''")), 2);
}

void TestEditorsData::songListSaveTwiceStoresOnce() {
  QList<TSongEntry> e{{0, QStringLiteral("a.mp3"), QStringLiteral("/m/")},
                      {0, QStringLiteral("b.mp3"), QStringLiteral("/m/")}};
  const int id = SaveSongList(0, QStringLiteral("l"), e, {});
  QVERIFY(e[0].Id != 0 && e[1].Id != 0);
  e.append({0, QStringLiteral("c.mp3"), QStringLiteral("/m/")});
  QCOMPARE(SaveSongList(id, QStringLiteral("l"), e, {}), id);
  QCOMPARE(SongEntries(id).size(), 3);
  const int removed = e[0].Id;
  e.removeFirst();
  SaveSongList(id, QStringLiteral("l"), e, {removed});
  const QList<TSongEntry> stored = SongEntries(id);
  QCOMPARE(stored.size(), 2);
  QCOMPARE(stored[0].FileName, QStringLiteral("b.mp3"));
  QCOMPARE(Count(QStringLiteral("select count(*) from _MList_detail where filefullname=?"),
                 {QStringLiteral("/m/c.mp3")}),
           1);
}

void TestEditorsData::songListReorder() {
  QList<TSongEntry> e{{0, QStringLiteral("a.mp3"), QStringLiteral("/m/")},
                      {0, QStringLiteral("b.mp3"), QStringLiteral("/m/")}};
  const int id = SaveSongList(0, QStringLiteral("l"), e, {});
  e.swapItemsAt(0, 1);
  SaveSongList(id, QStringLiteral("l"), e, {}, true);
  const QList<TSongEntry> stored = SongEntries(id);
  QCOMPARE(stored.size(), 2);
  QCOMPARE(stored[0].FileName, QStringLiteral("b.mp3"));
  QCOMPARE(stored[1].FileName, QStringLiteral("a.mp3"));
  QCOMPARE(stored[0].Id, e[0].Id);
}

void TestEditorsData::songListOfTenThousand() {
  QList<TSongEntry> e;
  for (int i = 0; i < 10000; ++i)
    e.append({0, QStringLiteral("%1.mp3").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("/m/")});
  const int id = SaveSongList(0, QStringLiteral("big"), e, {});
  QCOMPARE(SongLists().value(0).Count, 10000);
  QCOMPARE(SongEntries(id).last().FileName, QStringLiteral("09999.mp3"));
}

void TestEditorsData::planSave() {
  const int a = AddPlaySheet(QStringLiteral("a"));
  QList<int> month(31, 0);
  month[4] = a;
  SavePlan(true, month);
  QCOMPARE(PlanMode(), 1);
  QCOMPARE(PlanRows(true).value(4), a);
  QCOMPARE(PlanRows(false), QList<int>(7, 0));
  SavePlan(false, {a, a, a, a, a, 0, 0});
  QCOMPARE(PlanMode(), 0);
  QCOMPARE(PlanRows(false).value(0), a);
  SetParameter(1, QStringLiteral("7"));
  QCOMPARE(PlanMode(), 0);
}

void TestEditorsData::noPlayRange() {
  QCOMPARE(AddNoPlayDates(QDate(2026, 5, 1), QDate(2026, 5, 1)), 1);
  QVERIFY(NoPlayDateExists(QDate(2026, 5, 1)));
  // A holiday over a listed date adds only the others, each as a single date.
  QCOMPARE(AddNoPlayDates(QDate(2026, 4, 30), QDate(2026, 5, 5)), 5);
  QCOMPARE(AddNoPlayDates(QDate(2026, 5, 5), QDate(2026, 5, 1)), 0);
  const QList<TNoPlayDate> dates = NoPlayDates();
  QCOMPARE(dates.size(), 6);
  QCOMPARE(dates.first().Date, QStringLiteral("2026-05-05"));
  QCOMPARE(dates.last().Date, QStringLiteral("2026-04-30"));
  DeleteNoPlayDates({dates[0].Id, dates[1].Id, dates[2].Id});
  QCOMPARE(NoPlayDates().size(), 3);
}

void TestEditorsData::audioFilesOfDroppedPaths() {
  QDir dir(FDir->path());
  dir.mkpath(QStringLiteral("music"));
  for (const char *n : {"music/a.mp3", "music/b.WAV", "music/notes.txt", "c.wma", "d.txt"}) {
    QFile f(dir.filePath(QString::fromLatin1(n)));
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  const QStringList files =
      AudioFilesOf({dir.filePath(QStringLiteral("music")), dir.filePath(QStringLiteral("c.wma")),
                    dir.filePath(QStringLiteral("d.txt")), dir.filePath(QStringLiteral("gone"))});
  QCOMPARE(files.size(), 3);
  QVERIFY(files.contains(dir.filePath(QStringLiteral("music/a.mp3"))));
  QVERIFY(files.contains(dir.filePath(QStringLiteral("music/b.WAV"))));
  QCOMPARE(files.last(), dir.filePath(QStringLiteral("c.wma")));
  const TSongEntry e = EntryOfFile(dir.filePath(QStringLiteral("c.wma")));
  QCOMPARE(e.FileName, QStringLiteral("c.wma"));
  QCOMPARE(e.FilePath + e.FileName, dir.filePath(QStringLiteral("c.wma")));
}

void TestEditorsData::readOnlyDatabaseChangesNothing() {
  const int a = AddPlaySheet(QStringLiteral("a"));
  SaveItem(a, Item(QStringLiteral("x"), QStringLiteral("08:00:00"), QStringLiteral("08:01:00")),
           {});
  TQuery q;
  q.Exec(QStringLiteral("PRAGMA query_only=1"));
  QVERIFY_THROWS_EXCEPTION(EDatabaseError, DeletePlaySheets({a}));
  q.Exec(QStringLiteral("PRAGMA query_only=0"));
  QCOMPARE(PlaySheets().size(), 1);
  QCOMPARE(ItemsOf(a).size(), 1);
}

QTEST_GUILESS_MAIN(TestEditorsData)
#include "tst_editors_data.moc"
