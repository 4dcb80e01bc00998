// The engine's part of the main window without the clock running: today's play sheet on the
// page, the schedule list's rows, icons and colours, selection, "打开文件位置", the volume and
// the mute button, the progress bar.
#include "enginefixture.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>

namespace {
// Seven o'clock on a Monday, ahead of every item the tests add, so a freshly shown window always
// has something still waiting; progressBarSeeks schedules its item at 07:00:01, which makes a
// single Step start it.
const QDateTime kMonday(QDate(2024, 5, 6), QTime(7, 0, 0));
// Looks the tab up by its page rather than by a fixed index, so the caption is found wherever the
// page control puts today's page.
QString PageCaption(TfrmMain *w) {
  return w->_RzPageControl->tabText(w->_RzPageControl->indexOf(w->_PageCurrent));
}
} // namespace

// Each slot builds its own fixture at a fixed time and shows the main window; nothing moves the
// clock except an explicit Step or RunTo, so every state checked here comes from loading alone
// unless a step is taken.
class TestEngineWindow : public QObject {
  Q_OBJECT
private slots:
  // Set before any fixture exists, so every player created afterwards plays into a fakesink that
  // keeps real time (sync=true) and needs no sound device.
  void initTestCase() { qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true"); }

  // The default fixture plans today with its own sheet, whose name appears in the caption and
  // whose id the list keeps in its tag; the caption label's tag of 0 goes with a next item being
  // shown.
  void todayWithSheet() {
    TEngineFixture f(kMonday);
    f.AddItem("早操", "08:00:00", "08:45:00", 0, 0, f.Tone("a", 200));
    TfrmMain *w = f.Show();
    QCOMPARE(PageCaption(w), QStringLiteral("今日播放单:测试播放单"));
    QCOMPARE(w->_Status->text(), QStringLiteral("自动播音中"));
    QCOMPARE(w->_Status->palette().color(QPalette::WindowText), QColor(Qt::black));
    QCOMPARE(PlayData.LoadedDate, QStringLiteral("2024-05-06"));
    QCOMPARE(Tag(w->_RzListView), f.Sheet);
    QCOMPARE(w->lblPlayCaption->text(),
             QStringLiteral("下一个要播放的播放单: [早操] 计划:08:00:00"));
    QCOMPARE(Tag(w->lblPlayCaption), 0);
  }

  // Two different records mark a day without broadcasting; both rows must give the same window,
  // checked below.
  void todayWithoutSheet_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("no-play date") << 0;
    QTest::newRow("plan row with ugroup 0") << 1;
  }
  // An item exists, yet neither case may list it: the state becomes -1, the list is empty and the
  // caption label's tag is -1 instead of 0.
  void todayWithoutSheet() {
    QFETCH(int, how);
    TEngineFixture f(kMonday);
    f.AddItem("早操", "08:00:00", "08:45:00", 0, 0, f.Tone("a", 200));
    TQuery q;
    if (how == 0)
      q.Exec("insert into _PlanExclude (ddatetime) values ('2024-05-06')");
    else
      f.PlanDay(kMonday.date(), 0);
    TfrmMain *w = f.Show();
    QCOMPARE(PageCaption(w), QStringLiteral("今日播放单:今日不播音"));
    QCOMPARE(w->_Status->text(), QStringLiteral("今日不播音"));
    QCOMPARE(PlayData.BroadcastState, -1);
    QCOMPARE(w->_RzListView->topLevelItemCount(), 0);
    QCOMPARE(w->_PanelDetail->text(), QStringLiteral(" 共 0 项"));
    QCOMPARE(w->lblPlayCaption->text(), QStringLiteral("今日已播完."));
    QCOMPARE(Tag(w->lblPlayCaption), -1);
    QCOMPARE(PlayData.LoadedDate, QStringLiteral("2024-05-06"));
  }

  // The fixture is built with false as its second argument, after which the list's tag reads 0;
  // the bitmap copied into the fixture's folder then shows as the list's base texture.
  void nonePictureFromProgramFolder() {
    TEngineFixture f(kMonday, false);
    QVERIFY(QFile::copy(QStringLiteral(SONAVEL_SOURCE_DIR "/assets/none.bmp"), f.Path("none.bmp")));
    TfrmMain *w = f.Show();
    QCOMPARE(Tag(w->_RzListView), 0);
    const QBrush base = w->_RzListView->palette().brush(QPalette::Base);
    QVERIFY(!base.texture().isNull());
    // Reloading onto a day with a play sheet gives the list its colours back.
    const int sheet = f.AddSheet("平日");
    f.PlanDay(kMonday.date(), sheet);
    // Reloading after the day is planned must drop the texture again, which the next check proves.
    w->LoadData();
    QVERIFY(w->_RzListView->palette().brush(QPalette::Base).texture().isNull());
  }

  // The plan points at sheet 4711, which the fixture never created: the caption keeps the prefix
  // with no name and the list stays empty.
  void deletedSheet() {
    TEngineFixture f(kMonday);
    f.PlanDay(kMonday.date(), 4711);
    // Set before Show so the check below can tell that loading left this state alone rather than
    // resetting it to 0.
    PlayData.BroadcastState = 1;
    TfrmMain *w = f.Show();
    QCOMPARE(PageCaption(w), QStringLiteral("今日播放单:"));
    QCOMPARE(w->_RzListView->topLevelItemCount(), 0);
    QCOMPARE(PlayData.BroadcastState, 1); // a found sheet leaves the state as it was
    QCOMPARE(w->_Status->text(), QStringLiteral("已停止自动播音"));
    QCOMPARE(w->_Status->palette().color(QPalette::WindowText), QColor(Qt::red));
  }

  // Items are added out of start order; the rows come back sorted by start time, so order lists
  // the expected ids, with column 12 holding the id, column 0 the 1-based row number and column -1
  // the state text.
  void scheduleRows() {
    TEngineFixture f(kMonday);
    const QString song = f.Tone("song", 200);
    // The name's surrounding spaces are trimmed in column 1; 12:30:00 to 12:30:30 shows as 30秒,
    // while 08:00 to 08:45 shows as 45分钟.
    const int late = f.AddItem(" 午间 ", "12:30:00", "12:30:30", 1, 2, "午间歌曲", 80);
    const int early = f.AddItem("早操", "08:00:00", "08:45:00", 0, 1, song, 100);
    const int gone = f.AddItem("丢失", "09:00:00", "09:00:10", 0, 0, f.Path("gone.mp3"));
    const QString textFile = f.Path("news.txt");
    QFile(textFile).open(QIODevice::WriteOnly);
    // An end time of 00:00:00 with Isetime set to 1 and a _ListVoice row with PlayCount 3 gives
    // the duration column 播报完停止 and the mode column 播报3次.
    const int voice = f.AddItem("广播", "10:00:00", "00:00:00", 3, -1, textFile, 70);
    TQuery q;
    q.Exec("update _List set Isetime=1 where uniqid=?", {voice});
    q.Exec("insert into _ListVoice (uList, PlayCount) values (?, 3)", {voice});
    TfrmMain *w = f.Show();
    QCOMPARE(w->_RzListView->topLevelItemCount(), 4);
    QCOMPARE(w->_PanelDetail->text(), QStringLiteral(" 共 4 项"));
    const QList<int> order{early, gone, voice, late};
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(w->SubItem(i, 12).toInt(), order[i]);
      QCOMPARE(w->SubItem(i, 0), QString::number(i + 1));
      QCOMPARE(w->SubItem(i, -1), QStringLiteral("待播中"));
      QCOMPARE(w->_RzListView->topLevelItem(i)->background(3).color(), RowColor(i));
    }
    QCOMPARE(w->SubItem(0, 4), QStringLiteral("45分钟"));
    QCOMPARE(w->SubItem(0, 5), QStringLiteral("100%"));
    QCOMPARE(w->SubItem(0, 6), QStringLiteral("单曲"));
    QCOMPARE(w->SubItem(0, 7), QStringLiteral("单曲循环"));
    QCOMPARE(w->SubItem(0, 8), song);
    QCOMPARE(w->SubItem(0, 9), QString());
    QCOMPARE(w->SubItem(0, 10), QStringLiteral("0"));
    QCOMPARE(w->SubItem(0, 11), QStringLiteral("1"));
    QCOMPARE(IconRole(w->_RzListView->topLevelItem(0)), int(irWaiting));
    QCOMPARE(IconRole(w->_RzListView->topLevelItem(1)), int(irMissing));
    QCOMPARE(w->SubItem(2, 3), QStringLiteral("00:00:00"));
    QCOMPARE(w->SubItem(2, 4), QStringLiteral("播报完停止"));
    QCOMPARE(w->SubItem(2, 7), QStringLiteral("播报3次"));
    QCOMPARE(w->SubItem(2, 5), QStringLiteral("70%"));
    QCOMPARE(IconRole(w->_RzListView->topLevelItem(2)), int(irWaiting));
    QCOMPARE(w->SubItem(3, 1), QStringLiteral("午间"));
    QCOMPARE(w->SubItem(3, 4), QStringLiteral("30秒"));
    QCOMPARE(w->SubItem(3, 6), QStringLiteral("歌曲列表"));
    QCOMPARE(w->SubItem(3, 7), QStringLiteral("顺序循环"));

    // SetImageIndex: a playing row is waiting again; a missing file keeps its warning.
    QTreeWidgetItem *first = w->_RzListView->topLevelItem(0);
    first->setText(0, QStringLiteral("播放中"));
    first->setData(0, kIconRoleData, int(irPlaying));
    QFile::remove(song);
    // SetImageIndex turns the row faked as playing back to waiting text, and because the file was
    // removed just before, its icon becomes the missing one.
    w->SetImageIndex();
    QCOMPARE(w->SubItem(0, -1), QStringLiteral("待播中"));
    QCOMPARE(IconRole(first), int(irMissing)); // its file went meanwhile
    QCOMPARE(IconRole(w->_RzListView->topLevelItem(1)), int(irMissing));
  }

  // The path panel shows a fixed prefix followed by the current row's path, and the voice view is
  // enabled only while the voice row (type 3) is current.
  void selectionAndPathPanel() {
    TEngineFixture f(kMonday);
    const QString song = f.Tone("song", 200);
    f.AddItem("早操", "08:00:00", "08:45:00", 0, 0, song);
    f.AddItem("文件夹", "09:00:00", "09:10:00", 2, 1, f.Dir.path());
    const QString textFile = f.Path("news.txt");
    QFile(textFile).open(QIODevice::WriteOnly);
    f.AddItem("广播", "10:00:00", "10:10:00", 3, -1, textFile);
    TfrmMain *w = f.Show();
    QVERIFY(w->_PanelPath->isHidden());

    w->_RzListView->setCurrentItem(w->_RzListView->topLevelItem(2));
    QCOMPARE(w->_PanelPath->text(), QStringLiteral("  歌曲/文件夹/歌曲列表/语音播报:") + textFile);
    QVERIFY(!w->_PanelPath->isHidden());
    QVERIFY(w->_ViewVoice->isEnabled());

    w->_RzListView->setCurrentItem(w->_RzListView->topLevelItem(1));
    QCOMPARE(w->_PanelPath->text(),
             QStringLiteral("  歌曲/文件夹/歌曲列表/语音播报:") + f.Dir.path());
    QVERIFY(!w->_ViewVoice->isEnabled());
    // A folder: "打开文件位置" does nothing.
    w->RzToolButton8Click();
    QVERIFY(f.Opened.isEmpty());

    // A single file: its folder opens, through the shell hook.
    w->_RzListView->setCurrentItem(w->_RzListView->topLevelItem(0));
    // Clicking the button reaches the same handler; the URL opened is the song's absolute folder,
    // not the file itself.
    w->RzToolButton8->click();
    QCOMPARE(f.Opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(song).absolutePath())});

    // A click that leaves nothing selected hides the panel.
    w->_RzListView->clearSelection();
    // clearSelection raises no click, so the handler is called by hand to reach the
    // nothing-selected case.
    w->_RzListViewClick();
    QVERIFY(w->_PanelPath->isHidden());
    QVERIFY(w->_PanelPath->text().isEmpty());
    QVERIFY(!w->_ViewVoice->isEnabled());
    // Nothing selected: nothing opens.
    w->RzToolButton8Click();
    QCOMPARE(f.Opened.size(), 1);
  }

  // The tooltip's word changes from 声音 to 音量 once the slider moves; ProcessSoundValume accepts
  // text with or without a percent sign, throws on non-numeric text and then leaves the level
  // untouched.
  void volume() {
    TEngineFixture f(kMonday);
    TfrmMain *w = f.Show();
    QCOMPARE(w->_Valume->toolTip(), QStringLiteral("声音:100%"));
    w->_Valume->setValue(50);
    QCOMPARE(w->_Valume->toolTip(), QStringLiteral("音量:50%"));
    QCOMPARE(TOutputLevel::Instance().Level(), 50);
    w->ProcessSoundValume(QStringLiteral("80%"));
    QCOMPARE(w->_Valume->value(), 80);
    QCOMPARE(TOutputLevel::Instance().Level(), 80);
    QCOMPARE(w->_Valume->toolTip(), QStringLiteral("音量:80%"));
    QVERIFY_THROWS_EXCEPTION(std::exception, w->ProcessSoundValume(QStringLiteral("abc")));
    QCOMPARE(TOutputLevel::Instance().Level(), 80);
  }

  // Muting stores the level in force (60) in the button's tag and sets 0; unmuting restores 60
  // from the tag even though an item raised the level to 80 meanwhile.
  void mute() {
    TEngineFixture f(kMonday);
    TfrmMain *w = f.Show();
    w->ProcessSoundValume(QStringLiteral("60"));
    w->_soundoff->click();
    QCOMPARE(TOutputLevel::Instance().Level(), 0);
    QCOMPARE(w->_Valume->value(), 0);
    QCOMPARE(Tag(w->_soundoff), 60);
    // An item starting meanwhile sets its own volume; the button keeps its picture.
    w->ProcessSoundValume(QStringLiteral("80%"));
    QCOMPARE(TOutputLevel::Instance().Level(), 80);
    w->_soundoff->click();
    QCOMPARE(TOutputLevel::Instance().Level(), 60);
    QCOMPARE(w->_Valume->value(), 60);
    w->_soundoff->click();
    QCOMPARE(TOutputLevel::Instance().Level(), 0);
  }

  // The 3000 ms tone makes the bar's maximum its length in milliseconds, at least 2900 once the
  // player has measured it.
  void progressBarSeeks() {
    TEngineFixture f(kMonday);
    const QString song = f.Tone("long", 3000);
    f.AddItem("长曲", "07:00:01", "07:00:30", 0, 0, song);
    TfrmMain *w = f.Show();
    f.Step();
    QVERIFY(w->_MediaPlayer->IsOpen());
    QVERIFY(w->_TrackBar->isEnabled());
    QCOMPARE(w->_TrackBar->maximum(), int(w->_MediaPlayer->Length()));
    QVERIFY(w->_TrackBar->maximum() >= 2900);
    QVERIFY(w->_StopPlay->isEnabled());
    // Dragging jumps in the track and it keeps playing.
    w->_TrackBar->setValue(2000);
    QTRY_VERIFY(w->_MediaPlayer->Position() >= 2000);
    QCOMPARE(w->_MediaPlayer->Mode(), IMediaPlayer::mpPlaying);
    // The progress update never seeks.
    w->_TrackTimerTimer();
    QVERIFY(w->_TrackBar->value() >= 2000);
    // The stop button silences the track; the item stays in progress.
    w->_StopPlay->click();
    QVERIFY(!w->_MediaPlayer->IsOpen());
    QVERIFY(!w->_StopPlay->isEnabled());
    QVERIFY(!w->_TrackBar->isEnabled());
    QCOMPARE(w->_TrackBar->value(), 0);
    QVERIFY(!w->_TrackTimer->isActive());
    QCOMPARE(w->SubItem(0, -1), QStringLiteral("播放中"));
    QCOMPARE(IconRole(w->_RzListViewPlayList->topLevelItem(0)), int(irTrack));
    // Moving the bar now changes nothing audible.
    w->_TrackBar->setValue(1000);
    QVERIFY(!w->_MediaPlayer->IsOpen());
    f.RunTo("07:00:30");
    QCOMPARE(w->SubItem(0, -1), QStringLiteral("待播中"));
  }
};

// Creates the application object the window needs and runs the slots in declaration order.
QTEST_MAIN(TestEngineWindow)
#include "tst_engine_window.moc"
