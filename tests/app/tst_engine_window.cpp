// The main window as the broadcast engine's view, without the clock running: today's play
// sheet on the page, the schedule list's rows, icons and colours, selection, "打开文件位置",
// the volume and the mute button, the progress bar, the trial button and inserted music in
// the player window. Widgets are found by their names and driven as the operator drives them.
#include "player/pPlayer.h"
#include "station/pNotices.h"
#include "station/pStation.h"
#include "windowfixture.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>

#include <sys/stat.h>

namespace {
// The date is the one the engine must load ("2024-05-06"); 07:00 is the fake clock's start, before
// every item the tests add unless At gives another time.
const QDateTime kMonday(QDate(2024, 5, 6), QTime(7, 0, 0));
// A time on kMonday's date from "hh:mm:ss"; a string in any other form gives an invalid QTime and
// so an invalid QDateTime.
QDateTime At(const char *time) {
  return QDateTime(kMonday.date(),
                   QTime::fromString(QString::fromLatin1(time), QStringLiteral("hh:mm:ss")));
}
// The caption of the _PageCurrent tab; if that page is not among the tabs, indexOf gives -1 and
// tabText an empty string.
QString PageCaption(TfrmMain *w) {
  auto *pages = Child<QTabWidget>(w, "_RzPageControl");
  return pages->tabText(pages->indexOf(Child<QWidget>(w, "_PageCurrent")));
}
// Past the last row a marker text is returned instead of reading an invalid index, so a failed
// QCOMPARE names the missing row.
QString Text(TfrmMain *w, int row, int column) {
  const QAbstractItemModel *m = Child<QTreeView>(w, "_RzListView")->model();
  return row < m->rowCount() ? m->index(row, column).data().toString()
                             : QStringLiteral("<no row %1>").arg(row);
}
int StateShown(TfrmMain *w, const char *list, int row) {
  return TWindowFixture::StateShown(Child<QTreeView>(w, list)->model()->index(row, 0));
}
} // namespace

// Each test function builds its own TWindowFixture and so its own window and day; the output level
// and the Dialogs script are set process-wide and are not reset here.
class TestEngineWindow : public QObject {
  Q_OBJECT
private slots:
  // sync=true makes the fake sink consume sound at the clock's pace, so player positions advance
  // in real time, as progressBarSeeks needs when it waits on Position.
  void initTestCase() { qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true"); }

  void todayWithSheet() {
    TWindowFixture f(kMonday);
    f.AddItem("早操", "08:00:00", "08:45:00", 0, 0, f.Tone("a", 200));
    TfrmMain *w = f.Show();
    auto *status = Child<QLabel>(w, "_Status");
    QCOMPARE(PageCaption(w), QStringLiteral("今日播放单:测试播放单"));
    QCOMPARE(status->text(), QStringLiteral("自动播音中"));
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(Qt::black));
    QCOMPARE(w->Engine().LoadedDate(), QStringLiteral("2024-05-06"));
    QCOMPARE(w->Engine().SheetId(), f.Sheet);
    QCOMPARE(Child<QLabel>(w, "lblPlayCaption")->text(),
             QStringLiteral("下一个要播放的播放单: [早操] 计划:08:00:00"));
    QVERIFY(!w->Engine().DayDone());
  }

  void todayWithoutSheet_data() {
    QTest::addColumn<int>("how");
    // Two ways of a day without a play sheet: the date is listed in _PlanExclude, or the plan row
    // for the day names group 0.
    QTest::newRow("no-play date") << 0;
    QTest::newRow("plan row with ugroup 0") << 1;
  }
  void todayWithoutSheet() {
    QFETCH(int, how);
    TWindowFixture f(kMonday);
    f.AddItem("早操", "08:00:00", "08:45:00", 0, 0, f.Tone("a", 200));
    TQuery q;
    if (how == 0)
      q.Exec("insert into _PlanExclude (ddatetime) values ('2024-05-06')");
    else
      f.PlanDay(kMonday.date(), 0);
    TfrmMain *w = f.Show();
    QCOMPARE(PageCaption(w), QStringLiteral("今日播放单:今日不播音"));
    QCOMPARE(Child<QLabel>(w, "_Status")->text(), QStringLiteral("今日不播音"));
    // -1 is the no-broadcast state; compare deletedSheet, where a sheet is planned and the state
    // stays 1 after the operator stops automatic play.
    QCOMPARE(w->Engine().BroadcastState(), -1);
    QCOMPARE(f.RowCount(), 0);
    QCOMPARE(Child<QLabel>(w, "_PanelDetail")->text(), QStringLiteral(" 共 0 项"));
    QCOMPARE(Child<QLabel>(w, "lblPlayCaption")->text(), QStringLiteral("今日已播完."));
    QVERIFY(w->Engine().DayDone());
    QCOMPARE(w->Engine().LoadedDate(), QStringLiteral("2024-05-06"));
  }

  // With none.bmp copied into the fixture's folder and no sheet loaded (SheetId 0), the list's
  // base brush carries a texture; the brush's colour alone would not show it.
  void nonePictureFromProgramFolder() {
    TWindowFixture f(kMonday, false);
    QVERIFY(QFile::copy(QStringLiteral(SONAVEL_SOURCE_DIR "/assets/none.bmp"), f.Path("none.bmp")));
    TfrmMain *w = f.Show();
    QCOMPARE(w->Engine().SheetId(), 0);
    const QBrush base = f.List()->palette().brush(QPalette::Base);
    QVERIFY(!base.texture().isNull());
    // Reloading onto a day with a play sheet gives the list its colours back.
    const int sheet = f.AddSheet("平日");
    f.PlanDay(kMonday.date(), sheet);
    // LoadData reads the day again: with a planned sheet the texture is gone from the base brush.
    w->Engine().LoadData();
    QVERIFY(f.List()->palette().brush(QPalette::Base).texture().isNull());
  }

  void deletedSheet() {
    TWindowFixture f(kMonday);
    // The day is planned onto sheet 4711 and no items are added; the checks expect an empty sheet
    // name in the caption and no rows.
    f.PlanDay(kMonday.date(), 4711);
    TfrmMain *w = f.Show();
    w->Engine().ToggleAutoPlay(); // stopped by the operator, then the day is read again
    w->Engine().LoadData();
    auto *status = Child<QLabel>(w, "_Status");
    QCOMPARE(PageCaption(w), QStringLiteral("今日播放单:"));
    QCOMPARE(f.RowCount(), 0);
    // ToggleAutoPlay set the state to 1 before the reload, and LoadData leaves it, so the status
    // stays red "已停止自动播音".
    QCOMPARE(w->Engine().BroadcastState(), 1); // a found sheet leaves the state as it was
    QCOMPARE(status->text(), QStringLiteral("已停止自动播音"));
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(Qt::red));
  }

  void scheduleRows() {
    TWindowFixture f(kMonday);
    const QString song = f.Tone("song", 200);
    // Items are added out of time order; the list sorts them by start time, 08:00, 09:00, 10:00,
    // 12:30, which gives the order early, gone, voice, late checked below.
    const int late = f.AddItem(" 午间 ", "12:30:00", "12:30:30", 1, 2, "午间歌曲", 80);
    const int early = f.AddItem("早操", "08:00:00", "08:45:00", 0, 1, song, 100);
    const int gone = f.AddItem("丢失", "09:00:00", "09:00:10", 0, 0, f.Path("gone.mp3"));
    const QString textFile = f.Path("news.txt");
    QFile(textFile).open(QIODevice::WriteOnly);
    // End time 00:00:00 with Isetime=1 and a _ListVoice row of PlayCount 3: the duration column
    // shows the stop-after-broadcast text and the mode column "播报3次" instead of a length.
    const int voice = f.AddItem("广播", "10:00:00", "00:00:00", 3, -1, textFile, 70);
    TQuery q;
    q.Exec("update _List set Isetime=1 where uniqid=?", {voice});
    q.Exec("insert into _ListVoice (uList, PlayCount) values (?, 3)", {voice});
    TfrmMain *w = f.Show();
    const QAbstractItemModel *list = f.List()->model();
    QCOMPARE(list->rowCount(), 4);
    QCOMPARE(Child<QLabel>(w, "_PanelDetail")->text(), QStringLiteral(" 共 4 项"));
    const QList<int> order{early, gone, voice, late};
    for (int i = 0; i < 4; ++i) {
      // Row numbers and the start column's background follow the sorted position: row i shows i +
      // 1 and RowColor(i), whatever order the items were added in.
      QCOMPARE(list->index(i, 0).data(TfrmMain::kItemIdRole).toInt(), order[i]);
      QCOMPARE(Text(w, i, TfrmMain::colNumber), QString::number(i + 1));
      QCOMPARE(Text(w, i, TfrmMain::colState), QStringLiteral("待播中"));
      QCOMPARE(list->index(i, TfrmMain::colStart).data(Qt::BackgroundRole).value<QBrush>().color(),
               QColor::fromRgba(RowColor(i)));
    }
    // Durations come from start and end: 08:00:00 to 08:45:00 shows "45分钟", 12:30:00 to 12:30:30
    // shows "30秒"; row 3's " 午间 " shows trimmed.
    QCOMPARE(Text(w, 0, TfrmMain::colDuration), QStringLiteral("45分钟"));
    QCOMPARE(Text(w, 0, TfrmMain::colVolume), QStringLiteral("100%"));
    QCOMPARE(Text(w, 0, TfrmMain::colType), QStringLiteral("单曲"));
    QCOMPARE(Text(w, 0, TfrmMain::colMode), QStringLiteral("单曲循环"));
    QCOMPARE(Text(w, 0, TfrmMain::colValue), song);
    QCOMPARE(Text(w, 0, TfrmMain::colSpare), QString());
    // The item's type and mode codes (once hidden columns) are the engine's.
    QCOMPARE(w->Engine().Items().at(0).Type, 0);
    QCOMPARE(w->Engine().Items().at(0).Mode, 1);
    QCOMPARE(StateShown(w, "_RzListView", 0), int(TRowState::Waiting));
    // gone.mp3 is never created, so its row shows Missing from the start.
    QCOMPARE(StateShown(w, "_RzListView", 1), int(TRowState::Missing));
    QCOMPARE(Text(w, 2, TfrmMain::colEnd), QStringLiteral("00:00:00"));
    QCOMPARE(Text(w, 2, TfrmMain::colDuration), QStringLiteral("播报完停止"));
    QCOMPARE(Text(w, 2, TfrmMain::colMode), QStringLiteral("播报3次"));
    QCOMPARE(Text(w, 2, TfrmMain::colVolume), QStringLiteral("70%"));
    QCOMPARE(StateShown(w, "_RzListView", 2), int(TRowState::Waiting));
    QCOMPARE(Text(w, 3, TfrmMain::colName), QStringLiteral("午间"));
    QCOMPARE(Text(w, 3, TfrmMain::colDuration), QStringLiteral("30秒"));
    QCOMPARE(Text(w, 3, TfrmMain::colType), QStringLiteral("歌曲列表"));
    QCOMPARE(Text(w, 3, TfrmMain::colMode), QStringLiteral("顺序循环"));

    // SetImageIndex: a playing row is waiting again; a missing file keeps its warning.
    Clock::setFake(QDateTime(kMonday.date(), QTime(7, 59, 59)));
    f.Step(); // 08:00:00: the first row starts
    QCOMPARE(Text(w, 0, TfrmMain::colState), QStringLiteral("播放中"));
    QCOMPARE(StateShown(w, "_RzListView", 0), int(TRowState::Playing));
    QFile::remove(song);
    // SetImageIndex recomputes every row's icon from the files as they are now: the playing row's
    // caption returns to waiting, and its icon turns Missing because its file was removed just
    // before.
    w->Engine().SetImageIndex();
    QCOMPARE(Text(w, 0, TfrmMain::colState), QStringLiteral("待播中"));
    QCOMPARE(StateShown(w, "_RzListView", 0), int(TRowState::Missing)); // its file went meanwhile
    QCOMPARE(StateShown(w, "_RzListView", 1), int(TRowState::Missing));
  }

  void malformedTimeRowShowsWarning() {
    TWindowFixture f(kMonday);
    f.AddItem("早操", "08:00:00", "08:45:00", 0, 0, f.Tone("a", 200));
    // AddItemUnchecked lets an hour of 25 into the table; the row is still listed (two rows),
    // marked Invalid, with the engine's Problem text as the tooltip of both the state and start
    // columns.
    const int bad = f.AddItemUnchecked("坏时间", "25:00:00", "25:30:00", 0, 0, f.Tone("b", 200));
    TfrmMain *w = f.Show();
    QCOMPARE(f.RowCount(), 2);
    const QModelIndex row = f.Row(bad);
    QVERIFY(row.isValid());
    QCOMPARE(TWindowFixture::StateShown(row), int(TRowState::Invalid));
    QCOMPARE(row.siblingAtColumn(TfrmMain::colState).data().toString(), QStringLiteral("时间有误"));
    const QString problem = w->Engine().Items().at(w->Engine().RowOf(bad)).Problem;
    QVERIFY(problem.contains(QStringLiteral("25:00:00")));
    QCOMPARE(row.siblingAtColumn(TfrmMain::colState).data(Qt::ToolTipRole).toString(), problem);
    QCOMPARE(row.siblingAtColumn(TfrmMain::colStart).data(Qt::ToolTipRole).toString(), problem);
    // The valid row beside it keeps the Waiting icon and no tooltip.
    const QModelIndex first = f.List()->model()->index(0, 0);
    QCOMPARE(TWindowFixture::StateShown(first), int(TRowState::Waiting));
    QVERIFY(first.siblingAtColumn(TfrmMain::colState).data(Qt::ToolTipRole).toString().isEmpty());
  }

  void selectionAndPathPanel() {
    TWindowFixture f(kMonday);
    const QString song = f.Tone("song", 200);
    f.AddItem("早操", "08:00:00", "08:45:00", 0, 0, song);
    // Three kinds: a single file (type 0), the fixture's folder (type 2) and a text file (type 3).
    // The path panel is hidden until a row is selected.
    f.AddItem("文件夹", "09:00:00", "09:10:00", 2, 1, f.Dir.path());
    const QString textFile = f.Path("news.txt");
    QFile(textFile).open(QIODevice::WriteOnly);
    f.AddItem("广播", "10:00:00", "10:10:00", 3, -1, textFile);
    TfrmMain *w = f.Show();
    QTreeView *list = f.List();
    auto *path = Child<QLabel>(w, "_PanelPath");
    auto *viewVoice = Child<QToolButton>(w, "_ViewVoice");
    auto *openLocation = Child<QToolButton>(w, "RzToolButton8");
    QVERIFY(path->isHidden());

    // Row 2 is the text item, sorted last by its 10:00 start; _ViewVoice is enabled only while a
    // type 3 row is selected.
    list->setCurrentIndex(list->model()->index(2, 0));
    QCOMPARE(path->text(), QStringLiteral("  歌曲/文件夹/歌曲列表/语音播报:") + textFile);
    QVERIFY(!path->isHidden());
    QVERIFY(viewVoice->isEnabled());

    list->setCurrentIndex(list->model()->index(1, 0));
    QCOMPARE(path->text(), QStringLiteral("  歌曲/文件夹/歌曲列表/语音播报:") + f.Dir.path());
    QVERIFY(!viewVoice->isEnabled());
    // A folder: "打开文件位置" does nothing.
    openLocation->click();
    QVERIFY(f.Opened.isEmpty());

    // A single file: its folder opens, through the shell hook.
    list->setCurrentIndex(list->model()->index(0, 0));
    openLocation->click();
    // The shell hook receives the folder holding the file, not the file itself.
    QCOMPARE(f.Opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(song).absolutePath())});

    // A click that leaves nothing selected (below the last row) hides the panel.
    QWidget *viewport = list->viewport();
    // 5 px above the viewport's bottom lies below the three rows, so the click clears the
    // selection; QTRY_VERIFY waits for the panel to hide.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(5, viewport->height() - 5));
    QVERIFY(!list->selectionModel()->hasSelection());
    QTRY_VERIFY(path->isHidden());
    QVERIFY(path->text().isEmpty());
    QVERIFY(!viewVoice->isEnabled());
    // Nothing selected: nothing opens.
    openLocation->click();
    // Still one URL, the one from the single-file click.
    QCOMPARE(f.Opened.size(), 1);
  }

  void volume() {
    TWindowFixture f(kMonday);
    TfrmMain *w = f.Show();
    auto *slider = Child<QSlider>(w, "_Valume");
    // The first tooltip reads "声音:" while every later one reads "音量:".
    QCOMPARE(slider->toolTip(), QStringLiteral("声音:100%"));
    slider->setValue(50);
    QCOMPARE(slider->toolTip(), QStringLiteral("音量:50%"));
    QCOMPARE(TOutputLevel::Instance().Level(), 50);
    // ProcessSoundVolume takes text with or without "%"; it moves the slider and the output level
    // together.
    w->Engine().ProcessSoundVolume(QStringLiteral("80%"));
    QCOMPARE(slider->value(), 80);
    QCOMPARE(TOutputLevel::Instance().Level(), 80);
    QCOMPARE(slider->toolTip(), QStringLiteral("音量:80%"));
    // Text that is not a number throws, and the output level stays at 80.
    QVERIFY_THROWS_EXCEPTION(std::exception, w->Engine().ProcessSoundVolume(QStringLiteral("abc")));
    QCOMPARE(TOutputLevel::Instance().Level(), 80);
  }

  void mute() {
    TWindowFixture f(kMonday);
    TfrmMain *w = f.Show();
    auto *slider = Child<QSlider>(w, "_Valume");
    auto *mute = Child<QToolButton>(w, "_soundoff");
    // Mute keeps the level it replaces: 60 here, then 0 on the output and the slider.
    w->Engine().ProcessSoundVolume(QStringLiteral("60"));
    mute->click();
    QCOMPARE(TOutputLevel::Instance().Level(), 0);
    QCOMPARE(slider->value(), 0);
    QCOMPARE(w->Engine().VolumeBeforeMute(), 60);
    QVERIFY(w->Engine().Muted());
    // An item starting meanwhile sets its own volume: it sounds, and the button says so.
    w->Engine().ProcessSoundVolume(QStringLiteral("80%"));
    QCOMPARE(TOutputLevel::Instance().Level(), 80);
    QVERIFY(!w->Engine().Muted());
    mute->click();
    QCOMPARE(TOutputLevel::Instance().Level(), 0);
    QCOMPARE(w->Engine().VolumeBeforeMute(), 80);
    // The second click restores the remembered 80 to both the output and the slider.
    mute->click();
    QCOMPARE(TOutputLevel::Instance().Level(), 80);
    QCOMPARE(slider->value(), 80);
  }

  void progressBarSeeks() {
    TWindowFixture f(kMonday);
    const QString song = f.Tone("long", 3000);
    // A 3000 ms tone from 07:00:01, and the fixture's clock is at 07:00:00, so one Step starts it;
    // the bar's maximum is the track's length in milliseconds, allowed to come out somewhat short
    // of 3000.
    f.AddItem("长曲", "07:00:01", "07:00:30", 0, 0, song);
    TfrmMain *w = f.Show();
    IMediaPlayer *player = w->Engine().MediaPlayer();
    auto *bar = Child<QSlider>(w, "_TrackBar");
    auto *stop = Child<QPushButton>(w, "_StopPlay");
    f.Step();
    QVERIFY(player->IsOpen());
    QVERIFY(bar->isEnabled());
    QCOMPARE(bar->maximum(), int(player->Length()));
    QVERIFY(bar->maximum() >= 2900);
    QVERIFY(stop->isEnabled());
    // Dragging jumps in the track and it keeps playing.
    bar->setValue(2000);
    QTRY_VERIFY(player->Position() >= 2000);
    QCOMPARE(player->Mode(), IMediaPlayer::mpPlaying);
    // The progress update never seeks.
    w->Engine()._TrackTimerTimer();
    QVERIFY(bar->value() >= 2000);
    // A click on the groove moves to where it was clicked, not a page step on.
    const QPoint quarter(bar->width() / 4, bar->height() / 2);
    QTest::mouseClick(bar, Qt::LeftButton, {}, quarter);
    const int clicked =
        QStyle::sliderValueFromPosition(0, bar->maximum(), quarter.x(), bar->width());
    QVERIFY2(qAbs(bar->value() - clicked) <= bar->maximum() / 10,
             qPrintable(QStringLiteral("%1 for %2").arg(bar->value()).arg(clicked)));
    // A position under 1500 after having been at least 2000 shows a seek back to the click, not a
    // page step forward.
    QTRY_VERIFY(player->Position() < 1500);
    // The stop button silences the track; the item stays in progress.
    stop->click();
    QVERIFY(!player->IsOpen());
    QVERIFY(!stop->isEnabled());
    QVERIFY(!bar->isEnabled());
    QCOMPARE(bar->value(), 0);
    QVERIFY(!w->Engine().TrackTimer()->isActive());
    QCOMPARE(Text(w, 0, TfrmMain::colState), QStringLiteral("播放中"));
    QCOMPARE(StateShown(w, "_RzListViewPlayList", 0), int(TTrackState::Waiting));
    // Moving the bar now changes nothing audible.
    bar->setValue(1000);
    QVERIFY(!player->IsOpen());
    f.RunTo("07:00:30");
    QCOMPARE(Text(w, 0, TfrmMain::colState), QStringLiteral("待播中"));
  }

  void windowTrialButton() {
    TWindowFixture f(At("09:00:00"));
    const int id = f.AddItem("试一试", "10:00:00", "10:30:00", 0, 1, f.Tone("a", 20000));
    QList<Dialogs::TMessage> asked;
    TfrmMain *w = f.Show();
    // The script is installed after Show, so only boxes from the button are logged; any box
    // offering Yes gets Yes, the rest Ok.
    Dialogs::SetMessageScript([&](const Dialogs::TMessage &m) {
      asked << m;
      return m.Buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
    auto *tryPlay = Child<QToolButton>(w, "_TryPlay");
    auto *autoPlay = Child<QToolButton>(w, "_StopAutoPlay");
    auto *insert = Child<QToolButton>(w, "_InsertPlay");
    QVERIFY(tryPlay->isEnabled());
    QVERIFY(insert->isEnabled());
    // Nothing selected: one message and no trial.
    f.List()->clearSelection();
    tryPlay->click(); // nothing selected
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.last().Text, QStringLiteral("请选中要试播的播放单."));
    QVERIFY(!f.E->TrialRunning());

    f.List()->setCurrentIndex(f.Row(id));
    // The question is answered Yes, so the trial starts; while it runs, automatic play, both
    // insert buttons and N25 are disabled.
    tryPlay->click();
    QCOMPARE(asked.last().Text, QStringLiteral("是否要试播当前选中的播放单: [试一试] ?"));
    QVERIFY(f.E->TrialRunning());
    QCOMPARE(tryPlay->text(), QStringLiteral("停止试播"));
    QCOMPARE(f.RowCaption(id), QStringLiteral("试播中"));
    QCOMPARE(Child<QLabel>(w, "_Status")->text(), QStringLiteral("试播中"));
    QCOMPARE(Child<QLabel>(w, "lblPlayCaption")->text(),
             QStringLiteral("正在试播播放单 [试一试] 中的内容:"));
    QVERIFY(!autoPlay->isEnabled());
    QVERIFY(!insert->isEnabled());
    QVERIFY(!Child<QToolButton>(w, "_InsertPlayVoice")->isEnabled());
    QVERIFY(!Child<QAction>(w, "N25")->isEnabled());

    // The same button stops the trial: its text, the row, the status and the disabled controls all
    // return to their earlier states.
    tryPlay->click(); // "停止试播"
    QVERIFY(!f.E->TrialRunning());
    QCOMPARE(tryPlay->text(), QStringLiteral("试播播放单"));
    QCOMPARE(f.RowCaption(id), QStringLiteral("待播中"));
    QCOMPARE(Child<QLabel>(w, "_Status")->text(), QStringLiteral("自动播音中"));
    QVERIFY(autoPlay->isEnabled());
    QVERIFY(insert->isEnabled());
    QVERIFY(Child<QAction>(w, "N25")->isEnabled());
  }

  void windowInsertMusic() {
    TWindowFixture f(At("09:59:59"));
    const int id = f.AddItem("音乐", "10:00:00", "10:30:00", 0, 0, f.Tone("a", 20000));
    TfrmMain *w = f.Show();
    f.Step(); // 10:00:00
    QVERIFY(f.Playing(id));
    IMediaPlayer *p = f.E->MediaPlayer();
    QString during;
    IMediaPlayer::TMPModes modeDuring = IMediaPlayer::mpNotReady;
    bool shown = false;
    // The player window is modal: it is looked at and closed from the event loop it runs.
    QTimer::singleShot(0, w, [&] {
      TfrmPlayer &player = TfrmPlayer::Instance();
      shown = player.isVisible() && player.isModal();
      during = Child<QLabel>(w, "_Status")->text();
      modeDuring = p->Mode();
      player.close();
    });
    // click() returns only once the modal player window has closed, so the checks below see the
    // item playing again and the status back to automatic.
    Child<QToolButton>(w, "_InsertPlay")->click();
    QVERIFY(shown);
    QCOMPARE(during, QStringLiteral("插播音乐中"));
    // While the window was open, the item's player was paused, not stopped.
    QCOMPARE(modeDuring, IMediaPlayer::mpPaused);
    QCOMPARE(p->Mode(), IMediaPlayer::mpPlaying);
    QCOMPARE(Child<QLabel>(w, "_Status")->text(), QStringLiteral("自动播音中"));
  }

  // A scheduled file that cannot be played, one that is a FIFO and one that is not there open no
  // box: each says so on its row (a warning icon, the Chinese reason as the tooltip), on the status
  // bar and in the notice list; the day goes on.
  void playFailureOpensNoBox() {
    // Four items start three seconds apart from 08:00:00; running to 08:00:09 passes the three bad
    // starts and reaches the good one without any message box.
    TWindowFixture f(At("07:59:58"));
    const QString garbage = TestAudio::MakeBroken(f.Dir.path(), TestAudio::Broken::Garbage);
    const QString fifo = f.Path("pipe.mp3");
    // mkfifo returns 0 on success; the pipe gets an audio file's name.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int bad = f.AddItem("坏文件", "08:00:00", "08:00:02", 0, 0, garbage);
    const int pipe = f.AddItem("管道", "08:00:03", "08:00:05", 0, 0, fifo);
    const int gone = f.AddItem("缺文件", "08:00:06", "08:00:08", 0, 0, f.Path("gone.wav"));
    const int good = f.AddItem("好文件", "08:00:09", "08:00:11", 0, 0, f.Tone("good", 300));
    TfrmMain *w = f.Show();
    f.RunTo("08:00:09");
    QTRY_VERIFY(f.Playing(good));
    QVERIFY(Dialogs::Log().isEmpty());
    TNotices &notices = w->Station().Notices();
    // One notice per bad item, in start order: index 0 is the unplayable file, index 2 the missing
    // one.
    QTRY_COMPARE(notices.Count(), 3);
    for (const int id : {bad, pipe, gone}) {
      const QModelIndex state = f.Row(id, TfrmMain::colState);
      QVERIFY2(!state.data(Qt::ToolTipRole).toString().isEmpty(), qPrintable(f.RowCaption(id)));
      QVERIFY(!state.data(Qt::DecorationRole).value<QIcon>().isNull());
    }
    const QString badTip = f.Row(bad, TfrmMain::colState).data(Qt::ToolTipRole).toString();
    // The file, then why in Chinese (no word of the player's own English).
    QVERIFY2(badTip.startsWith(garbage + QStringLiteral(": ")), qPrintable(badTip));
    // mid skips the path, so Latin letters in the file's own name do not count; the reason after
    // it must have none.
    QVERIFY2(!badTip.mid(garbage.size()).contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
             qPrintable(badTip));
    QVERIFY(f.Row(good, TfrmMain::colState).data(Qt::ToolTipRole).toString().isEmpty());
    QCOMPARE(Child<QToolButton>(w, "_Notices")->text(), QStringLiteral("提示 3"));
    // The status bar shows the latest notice, the missing file's.
    QCOMPARE(w->statusBar()->currentMessage(), notices.At(2).Text);
    QCOMPARE(notices.At(2).Text, QStringLiteral("缺文件 未播放: 文件不存在"));
    QVERIFY(notices.At(0).Text.startsWith(QStringLiteral("无法播放文件")));
    QVERIFY(!notices.At(0).Text.contains(QStringLiteral("Could not")));
  }
};

QTEST_MAIN(TestEngineWindow)
#include "tst_engine_window.moc"
