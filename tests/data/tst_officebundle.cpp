// The office's bundle in a site's database: the office's sheets, song lists, special days and
// plan days replaced together; the site's own rows kept; a bundle replacing the one before.
#include "data/pADOMain.h"
#include "data/pOfficeBundle.h"
#include "data/pSchedule.h"
#include "testsupport/testsupport.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Builds the JSON bundle for ApplyOfficeBundle, one array of row objects per table name. Only the
// sheet name, the sound file path and the weekday plan row vary, so two calls give bundles that
// can be told apart; e.g. weekday 1 plans the office sheet on week[0], and 2 plans it on week[1].
QJsonObject Tables(const QString &sheet, const QString &file, int weekday) {
  // Turns a braced list of key and value pairs into one row; QJsonObject::insert replaces, so a
  // repeated key keeps its last value.
  const auto row = [](std::initializer_list<std::pair<const char *, QJsonValue>> values) {
    QJsonObject o;
    for (const auto &[k, v] : values)
      o.insert(QLatin1String(k), v);
    return o;
  };
  // The office's own ids, which collide with the site's.
  return {
      {QStringLiteral("_Group"), QJsonArray{row({{"Uniqid", 1}, {"GroupName", sheet}})}},
      {QStringLiteral("_List"),
       QJsonArray{row({{"uniqid", 1},
                       {"ugroup", 1},
                       {"name", QStringLiteral("铃")},
                       {"stime", QStringLiteral("08:00:00")},
                       {"etime", QStringLiteral("08:00:10")},
                       {"ntype", 0},
                       {"value", file},
                       {"sndvolume", 80}}),
                  row({{"uniqid", 2},
                       {"ugroup", 1},
                       {"name", QStringLiteral("课间")},
                       {"stime", QStringLiteral("09:00:00")},
                       {"etime", QStringLiteral("09:10:00")},
                       {"ntype", 1},
                       {"value", QStringLiteral("课间曲")}}),
                  // A row of a sheet the bundle does not carry is not stored.
                  row({{"uniqid", 3}, {"ugroup", 9}, {"name", QStringLiteral("x")}})}},
      {QStringLiteral("_ListVoice"),
       QJsonArray{row({{"uList", 1}, {"voice", 2}, {"BGSound", file}, {"PlayCount", 3}})}},
      {QStringLiteral("_MList"),
       QJsonArray{row({{"uniqid", 1}, {"name", QStringLiteral("课间曲")}})}},
      {QStringLiteral("_MList_detail"), QJsonArray{row({{"uniqid", 1},
                                                        {"uMlist", 1},
                                                        {"filename", QStringLiteral("a.mp3")},
                                                        {"filefullname", file}})}},
      {QStringLiteral("_PlanWeeks"),
       QJsonArray{row({{"id", weekday}, {"ugroup", 1}}), row({{"id", 7}, {"ugroup", 0}})}},
      {QStringLiteral("_PlanSpecial"), QJsonArray{row({{"DateFrom", QStringLiteral("2026-12-20")},
                                                       {"DateTo", QStringLiteral("2026-12-21")},
                                                       {"ugroup", 1},
                                                       {"Note", QStringLiteral("考试")}})}}};
}

// Returns the id of the first play sheet with exactly this name, or 0 when none has it; the tests
// read 0 as a sheet that is gone or was never stored.
int SheetNamed(const QString &name) {
  for (const TPlaySheet &s : Schedule().PlaySheets())
    if (s.Name == name) return s.Id;
  return 0;
}
} // namespace

// Each test gets a new database in its own temporary directory from init, and cleanup closes it,
// so no rows carry over from one test to the next.
class TestOfficeBundle : public QObject {
  Q_OBJECT
private:
  // Held by pointer so that each init makes a new directory and cleanup can delete it.
  std::unique_ptr<QTemporaryDir> FDir;

private slots:
  void init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    ADOMain().Open(TestSupport::MakeDatabase(FDir->path()));
  }
  void cleanup() {
    // The connection is closed first, so the file is no longer in use when the directory is
    // deleted.
    ADOMain().Close();
    FDir.reset();
  }

  void replacesOnlyTheOfficesRows() {
    // The site's own sheet, song list and plan days.
    const int own = Schedule().AddPlaySheet(QStringLiteral("本校"));
    QList<TSongEntry> entries;
    // The site's song list, saved with no tracks, is one of the two song lists counted after the
    // second bundle.
    Schedule().SaveSongList(0, QStringLiteral("本校曲"), entries, {});
    // Index 4 is a day the bundle never plans, and index 6 is the day the bundle plans with ugroup
    // 0.
    QList<int> week = Schedule().PlanRows(false);
    week[6] = own;
    week[4] = own;
    Schedule().SavePlan(false, week);
    const int ownSpecial = Schedule().AddSpecialDays(QDate(2026, 12, 1), QDate(2026, 12, 1), own,
                                                     QStringLiteral("校庆"));

    QSignalSpy changed(&Schedule(), &TScheduleRepository::Changed);
    ApplyOfficeBundle(Tables(QStringLiteral("统一"), QStringLiteral("/s/1/a.mp3"), 1), 11);
    // Only at least one Changed is required, not an exact count.
    QVERIFY(changed.size() >= 1);
    const int office = SheetNamed(QStringLiteral("统一"));
    // The bundle's sheet id 1 collides with the site's, so the office sheet must be stored under
    // an id of its own.
    QVERIFY(office != 0 && office != own);
    QVERIFY(IsOfficeSheet(office));
    QVERIFY(!IsOfficeSheet(own));
    const QList<TScheduleItem> items = Schedule().Items(office);
    // Two items, not three: the row with ugroup 9 has no sheet in the bundle and is dropped.
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].Value, QStringLiteral("/s/1/a.mp3"));
    // The voice row is found through the stored item's new id, so the bundle's uList 1 was mapped
    // onto it.
    QCOMPARE(Schedule().Voice(items[0].Id).BGSound, QStringLiteral("/s/1/a.mp3"));
    QCOMPARE(Schedule().Voice(items[0].Id).PlayCount, 3);
    QCOMPARE(Schedule().SongListTracks(QStringLiteral("课间曲")).size(), 1);
    week = Schedule().PlanRows(false);
    QCOMPARE(week[0], office);
    QCOMPARE(week[4], own); // a day the office leaves alone
    QCOMPARE(week[6], own); // the office's empty day keeps the site's sheet
    // The site's special day plus the office's one.
    QCOMPARE(Schedule().SpecialDays().size(), 2);

    // The next bundle replaces the office's rows, the site's own stay.
    ApplyOfficeBundle(Tables(QStringLiteral("统一二"), QStringLiteral("/s/2/b.mp3"), 2), 12);
    QCOMPARE(SheetNamed(QStringLiteral("统一")), 0);
    const int second = SheetNamed(QStringLiteral("统一二"));
    QVERIFY(IsOfficeSheet(second));
    QCOMPARE(Schedule().Items(second).at(0).Value, QStringLiteral("/s/2/b.mp3"));
    // The site's list and the second bundle's 课间曲; the first bundle's list was replaced rather
    // than added to.
    QCOMPARE(Schedule().SongLists().size(), 2);
    QVERIFY(Schedule().Items(office).isEmpty());
    week = Schedule().PlanRows(false);
    // Day 0 pointed at the deleted office sheet, and the second bundle plans weekday 2 instead, so
    // day 0 is left at 0.
    QCOMPARE(week[0], 0); // the old office sheet's day is empty now
    QCOMPARE(week[1], second);
    QCOMPARE(week[6], own);
    const QList<TSpecialDay> special = Schedule().SpecialDays();
    QCOMPARE(special.size(), 2);
    // The site's special day survives with its id unchanged.
    QVERIFY(std::any_of(special.cbegin(), special.cend(),
                        [&](const TSpecialDay &d) { return d.Id == ownSpecial; }));
    QCOMPARE(SheetNamed(QStringLiteral("本校")), own);
  }

  // The second bundle has a _List row with an impossible start time and must throw EDatabaseError.
  // Everything the first bundle stored stays, so a bundle is applied whole or not at all.
  void aFailedBundleChangesNothing() {
    ApplyOfficeBundle(Tables(QStringLiteral("统一"), QStringLiteral("/s/1/a.mp3"), 1), 11);
    QJsonObject bad = Tables(QStringLiteral("坏"), QStringLiteral("/s/2/b.mp3"), 2);
    QJsonArray list = bad.value(QStringLiteral("_List")).toArray();
    QJsonObject item = list[0].toObject();
    item.insert(QStringLiteral("stime"), QStringLiteral("25:99:00")); // refused by the table
    list[0] = item;
    bad.insert(QStringLiteral("_List"), list);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, ApplyOfficeBundle(bad, 12));
    QCOMPARE(SheetNamed(QStringLiteral("坏")), 0);
    const int office = SheetNamed(QStringLiteral("统一"));
    QVERIFY(IsOfficeSheet(office));
    QCOMPARE(Schedule().Items(office).size(), 2);
    QCOMPARE(Schedule().PlanRows(false).at(0), office);
  }
};

// Creates a QCoreApplication and runs each private slot as a test, with init before it and cleanup
// after it.
QTEST_GUILESS_MAIN(TestOfficeBundle)
#include "tst_officebundle.moc"
