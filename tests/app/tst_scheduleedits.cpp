// Schedule edits reach the running day as they are saved: an item saved for today through the
// item editor is in the engine's schedule, and plays on its second, while the contents window
// is still open; the item in progress sounds on across the reload; closing an editing window
// without a save reloads nothing.
#include "platform/pTimeEntry.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QScopeGuard>
#include <QToolButton>
#include <functional>

namespace {
const QDate kMonday(2024, 5, 6);
QDateTime At(const char *time) {
  return QDateTime(kMonday,
                   QTime::fromString(QString::fromLatin1(time), QStringLiteral("hh:mm:ss")));
}
QString StartLine(const QString &time, int id) {
  return QStringLiteral("start %1 %2 ").arg(time).arg(id);
}
// Runs work on the modal window that is about to open (the next one shown).
void OnModal(std::function<void(QWidget *)> work) {
  QTimer::singleShot(0, [work] {
    QWidget *w = QApplication::activeModalWidget();
    if (!w) qFatal("no modal window");
    work(w);
  });
}
void Click(QObject *w, const char *name) { Child<QAbstractButton>(w, name)->click(); }
int ItemNamed(const TBroadcastEngine *e, const QString &name) {
  for (const TScheduleItem &item : e->Items())
    if (item.Name == name) return item.Id;
  return -1;
}
} // namespace

class TestScheduleEdits : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true"); }
  void cleanup() { Dialogs::SetFileScript(nullptr); }

  void itemSavedWhileContentsOpenPlaysOnItsSecond() {
    TWindowFixture f(At("07:59:50"));
    const QString music = f.Tone(QStringLiteral("music"), 20000);
    const QString bell = f.Tone(QStringLiteral("bell"), 300);
    const int P = f.AddItem("进行中", "07:59:55", "08:00:30", 0, 0, music);
    TfrmMain *w = f.Show();
    TBroadcastEngine *e = f.E;
    f.RunTo("07:59:56");
    QCOMPARE(f.Count(StartLine("07:59:55", P)), 1);
    QTRY_VERIFY(e->MediaPlayer()->IsOpen());
    const int tracksBefore = int(f.TracksPlayed().size());
    QSignalSpy reloads(e, &TBroadcastEngine::ScheduleChanged);
    Dialogs::SetFileScript([bell](const QString &) { return QStringList{bell}; });

    bool done = false;
    OnModal([&](QWidget *contents) {
      const auto closeContents = qScopeGuard([contents] { contents->close(); });
      QCOMPARE(contents->objectName(), QStringLiteral("frmFormList"));
      OnModal([](QWidget *editor) {
        const auto closeEditor = qScopeGuard([editor] {
          if (editor->isVisible()) editor->close();
        });
        QCOMPARE(editor->windowTitle(), QStringLiteral("添加播放单内容"));
        auto *name = Child<QLineEdit>(editor, "_name");
        name->setText(QStringLiteral("新加"));
        emit name->textEdited(name->text());
        Child<TTimeEdit>(editor, "_stime")->setTime(QTime(8, 0, 5));
        Child<TTimeEdit>(editor, "_etime")->setTime(QTime(8, 0, 20));
        Click(editor, "_GroupAdmin");
        Click(editor, "RzToolButton1");
      });
      Click(contents, "RzToolButton6");

      // Saved: the engine reads today's list again at once (off the window thread), the
      // contents window still open.
      QVERIFY(contents->isVisible());
      QTRY_COMPARE(reloads.size(), 1);
      const int added = ItemNamed(e, QStringLiteral("新加"));
      QVERIFY(added > 0);
      QCOMPARE(e->PlayCaption(), (TPlayCaption{TPlayCaption::Next, QStringLiteral("新加"),
                                               QStringLiteral("08:00:05")}));
      // The item in progress sounds on: same item, same track, not started again.
      QCOMPARE(e->ItemInProgress(), P);
      QVERIFY(e->MediaPlayer()->IsOpen());
      QCOMPARE(int(f.TracksPlayed().size()), tracksBefore);
      QCOMPARE(f.Count(QStringLiteral("start 07:59:55")), 1);

      // The new item plays on its second.
      f.RunTo("08:00:05");
      QCOMPARE(f.Count(StartLine("08:00:05", added)), 1);
      QTRY_VERIFY(f.TracksPlayed().contains(bell));
      QCOMPARE(e->ItemInProgress(), added);
      QVERIFY(contents->isVisible());
      done = true;
    });
    Child<QAction>(w, "N22")->trigger();
    QVERIFY(done);
    // Closing the window adds no reload and no second start.
    QCOMPARE(reloads.size(), 1);
    QCOMPARE(f.Count(QStringLiteral("start 08:00:05")), 1);
  }

  // Each kind of save reloads today's list as it is stored, whichever window made it.
  void everyKindOfSaveReachesTheEngine_data() {
    QTest::addColumn<QString>("save");
    QTest::addColumn<int>("rows");      // rows of today's list after it
    QTest::addColumn<QString>("sheet"); // today's play sheet after it
    QTest::addColumn<QString>("value"); // the value of the first row after it
    QTest::newRow("item added") << "add item" << 3 << "测试播放单"
                                << "课间";
    QTest::newRow("item deleted") << "delete item" << 1 << "测试播放单"
                                  << "课间";
    QTest::newRow("items copied in") << "copy" << 4 << "测试播放单"
                                     << "课间";
    QTest::newRow("play sheet renamed") << "rename" << 2 << "新名"
                                        << "课间";
    QTest::newRow("song list renamed") << "rename list" << 2 << "测试播放单"
                                       << "午间";
    QTest::newRow("plan without today") << "plan" << 0 << ""
                                        << "";
    QTest::newRow("plan mode monthly") << "monthly" << 0 << ""
                                       << "";
    QTest::newRow("no-play date today") << "no-play" << 0 << ""
                                        << "";
  }
  void everyKindOfSaveReachesTheEngine() {
    QFETCH(QString, save);
    QFETCH(int, rows);
    QFETCH(QString, sheet);
    QFETCH(QString, value);
    TWindowFixture f(At("07:00:00"));
    const QString tone = f.Tone("a", 200);
    QList<TSongEntry> entries{{0, QStringLiteral("a.wav"), f.Dir.path() + QLatin1Char('/'), {}}};
    const int list = Schedule().SaveSongList(0, QStringLiteral("课间"), entries, {});
    f.AddItem("列表", "08:00:00", "08:45:00", 1, 0, QStringLiteral("课间"));
    const int file = f.AddItem("早操", "09:00:00", "09:45:00", 0, 0, tone);
    const int other = f.AddSheet(QStringLiteral("别的"));
    f.AddItem("甲", "10:00:00", "10:05:00", 0, 0, tone, 100, other);
    f.AddItem("乙", "11:00:00", "11:05:00", 0, 0, tone, 100, other);
    f.Show();
    QCOMPARE(f.E->Items().size(), 2);
    TScheduleItem added;
    added.Name = QStringLiteral("新加");
    added.StartTime = QStringLiteral("12:00:00");
    added.EndTime = QStringLiteral("12:05:00");
    added.Value = tone;
    const QMap<QString, std::function<void()>> saves{
        {"add item", [&] { Schedule().SaveItem(f.Sheet, added, {}); }},
        {"delete item", [&] { Schedule().DeleteItems({file}); }},
        {"copy", [&] { Schedule().CopyPlaySheetItems(other, f.Sheet); }},
        {"rename", [&] { Schedule().RenamePlaySheet(f.Sheet, QStringLiteral("新名")); }},
        {"rename list",
         [&] { Schedule().SaveSongList(list, QStringLiteral("午间"), entries, {}); }},
        {"plan", [] { Schedule().SavePlan(false, QList<int>(7, 0)); }},
        {"monthly", [] { Schedule().SavePlanMode(1); }},
        {"no-play", [] { Schedule().AddNoPlayDates(kMonday, kMonday); }},
    };
    QVERIFY(saves.contains(save));
    saves.value(save)();
    f.WaitForDay(); // the rows are read off the window thread
    QCOMPARE(f.E->Items().size(), rows);
    QCOMPARE(f.E->SheetName(), sheet);
    QCOMPARE(f.E->Items().isEmpty() ? QString() : f.E->Items().first().Value, value);
    QCOMPARE(f.RowCount(), rows); // and the window shows it
  }

  // An editing window closed without a save leaves today's list as it was.
  void closingWithoutSaveReloadsNothing_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("window");
    QTest::newRow("播放单设定") << "N22"
                                << "frmFormList";
    QTest::newRow("播放计划设定") << "N23"
                                  << "frmFormPlan";
    QTest::newRow("歌曲列表管理...") << "N29"
                                     << "frmSelectList";
  }
  void closingWithoutSaveReloadsNothing() {
    QFETCH(QString, command);
    QFETCH(QString, window);
    TWindowFixture f(At("07:00:00"));
    f.AddItem("早操", "08:00:00", "08:45:00", 0, 0, f.Tone("a", 200));
    TfrmMain *w = f.Show();
    QSignalSpy reloads(f.E, &TBroadcastEngine::ScheduleChanged);
    QString opened;
    OnModal([&opened](QWidget *d) {
      opened = d->objectName();
      d->close();
    });
    Child<QAction>(w, command.toLatin1().constData())->trigger();
    QCOMPARE(opened, window);
    QCOMPARE(reloads.size(), 0);
    QCOMPARE(f.E->Items().size(), 1);
  }
};

QTEST_MAIN(TestScheduleEdits)
#include "tst_scheduleedits.moc"
