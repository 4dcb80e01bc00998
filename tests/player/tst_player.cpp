// The simple media player window driven through its widgets (offscreen), on its own real
// player (GStreamer, a fake sink that keeps time) and _PlayList in a temporary database: the
// list survives reopening, files and folders are added (also dropped), the delete rules,
// continuous play and single-song loop, seeking, closing, and bad input (missing and corrupt
// files, seeking past the end, closing during a seek, a list of 5,000 files). Songs are opened
// without waiting: the window hears back from its player when the sound is on or the file
// failed.
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "platform/pDialogs.h"
#include "platform/pMediaPlayer.h"
#include "player/pPlayer.h"
#include "testsupport/testaudio.h"
#include "testsupport/testsupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <memory>

namespace {
template <class T> T *Child(const QObject *w, const char *name) {
  T *child = w->findChild<T *>(QString::fromLatin1(name));
  if (!child) qFatal("no %s named %s", T::staticMetaObject.className(), name);
  return child;
}

int StoredRows() {
  TQuery q;
  q.Exec(QStringLiteral("select count(*) from _PlayList"));
  return q.Value(0).toInt();
}
} // namespace

class TestPlayer : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> FDir;
  QStringList FMessages;

  QString Tone(const QString &name, int ms) {
    const QString p = TestAudio::MakeTone(FDir->path(), name, TestAudio::Format::Wav, ms);
    if (p.isEmpty()) qFatal("cannot write a tone");
    return p;
  }
  // A window shown as the main window shows it (modeless here, so the test can drive it).
  std::unique_ptr<TfrmPlayer> Open() {
    auto w = std::make_unique<TfrmPlayer>();
    w->show();
    return w;
  }
  static QAbstractItemModel *List(const TfrmPlayer *w) {
    return Child<QTreeView>(w, "_RzListView")->model();
  }
  // The text the list shows in a cell.
  static QString Cell(const TfrmPlayer *w, int row, int column) {
    return List(w)->index(row, column).data().toString();
  }
  static int Mark(const TfrmPlayer *w, int row) {
    return List(w)->index(row, 0).data(TfrmPlayer::kStateRole).toInt();
  }
  static void Drop(TfrmPlayer *w, const QStringList &paths) {
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
      urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject *>(w)->event(&drop); // as the window system delivers it
    delete mime;
  }
  static void Select(TfrmPlayer *w, int row) {
    auto *view = Child<QTreeView>(w, "_RzListView");
    view->setCurrentIndex(view->model()->index(row, 0));
  }

private slots:
  void initTestCase() { qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true"); }
  void init() {
    FDir = std::make_unique<QTemporaryDir>();
    TestSupport::MakeDatabase(FDir->path());
    QVERIFY(ADOMain().DataModuleCreate(FDir->path()));
    FMessages.clear();
    Dialogs::SetMessageScript([this](const Dialogs::TMessage &m) {
      FMessages << m.Text;
      return QMessageBox::Ok;
    });
  }
  void cleanup() {
    Dialogs::SetMessageScript(nullptr);
    Dialogs::SetFileScript(nullptr);
    ADOMain().Close();
    FDir.reset();
  }

  void listIsKeptAcrossOpenings() {
    const QString a = Tone("a", 300), b = Tone("b", 300);
    QDir().mkpath(FDir->filePath("folder"));
    const QString c =
        TestAudio::MakeTone(FDir->filePath("folder"), "c", TestAudio::Format::Wav, 300);
    QFile(FDir->filePath("folder/notes.txt")).open(QIODevice::WriteOnly);
    {
      auto w = Open();
      QCOMPARE(w->windowTitle(), QStringLiteral("简易媒体播放器"));
      Dialogs::SetFileScript([&](const QString &caption) {
        return caption == QStringLiteral("请选择") ? QStringList{a, b} : QStringList{};
      });
      Child<QToolButton>(w.get(), "_import")->click();
      Drop(w.get(), {FDir->filePath("folder"), a}); // a folder's audio files, a file again
      QCOMPARE(List(w.get())->rowCount(), 4);
      QCOMPARE(Child<QLabel>(w.get(), "RzStatusPane1")->text(), QStringLiteral("共 4 项"));
      QCOMPARE(Cell(w.get(), 2, TfrmPlayer::colName), QStringLiteral("c.wav"));
      QCOMPARE(Cell(w.get(), 3, TfrmPlayer::colNumber), QStringLiteral("4"));
      QCOMPARE(StoredRows(), 4);
      TQuery q;
      q.Exec(QStringLiteral("select filepath, filefullname from _PlayList where filename='c.wav'"));
      QCOMPARE(q.Str("filefullname"), c);
      QVERIFY(q.Str("filepath").endsWith(QLatin1Char('/')));
    }
    auto again = Open();
    QCOMPARE(List(again.get())->rowCount(), 4);
    for (int i = 0; i < 4; ++i)
      QCOMPARE(Mark(again.get(), i), int(TfrmPlayer::rmSong));
  }

  // Continuous play passes over a corrupt file of every kind as over a missing one, marking
  // its row, without a message.
  void continuousPlayPassesOverEveryBrokenKind_data() {
    QTest::addColumn<int>("kind");
    for (TestAudio::Broken kind : TestAudio::AllBroken())
      QTest::newRow(qPrintable(TestAudio::Name(kind))) << int(kind);
  }
  void continuousPlayPassesOverEveryBrokenKind() {
    QFETCH(int, kind);
    const QString a = Tone("a", 300), b = Tone("b", 300);
    const QString broken = TestAudio::MakeBroken(FDir->path(), TestAudio::Broken(kind));
    QVERIFY(!broken.isEmpty());
    auto w = Open();
    w->AddFiles({a, broken, b});
    Child<QCheckBox>(w.get(), "_serial")->click();
    Select(w.get(), 0);
    Child<QToolButton>(w.get(), "_play")->click();
    // A file that holds its open check up (a cut ASF header) is given up after the player's
    // bound on a stuck open (15 s).
    QTRY_COMPARE_WITH_TIMEOUT(w->GetItemIndex(), 2, 25000);
    QCOMPARE(Mark(w.get(), 1), int(TfrmPlayer::rmMissing));
    QTRY_COMPARE_WITH_TIMEOUT(w->GetItemIndex(), 0, 25000);
    QVERIFY(FMessages.isEmpty());
    Child<QToolButton>(w.get(), "_stop")->click();
  }

  void continuousPlayWrapsAndPassesOverBadFiles() {
    const QString a = Tone("a", 300), b = Tone("b", 300);
    const QString gone = Tone("gone", 300);
    const QString broken = TestAudio::MakeBroken(FDir->path(), TestAudio::Broken::Garbage);
    auto w = Open();
    w->AddFiles({a, gone, broken, b});
    QFile::remove(gone);
    Child<QCheckBox>(w.get(), "_serial")->click();
    Select(w.get(), 0);
    Child<QToolButton>(w.get(), "_play")->click();
    QCOMPARE(w->GetItemIndex(), 0);
    QVERIFY(Child<QToolButton>(w.get(), "_stop")->isEnabled());
    QVERIFY(Child<QLabel>(w.get(), "_PanelPlayShow")
                ->text()
                .contains(QStringLiteral(" 当前正在播放:a.wav")));
    // a, then b (the missing and the corrupt file passed over at once), then a again.
    QTRY_COMPARE_WITH_TIMEOUT(w->GetItemIndex(), 3, 5000);
    QCOMPARE(Mark(w.get(), 1), int(TfrmPlayer::rmMissing));
    QCOMPARE(Mark(w.get(), 2), int(TfrmPlayer::rmMissing));
    QTRY_COMPARE_WITH_TIMEOUT(w->GetItemIndex(), 0, 5000);
    QVERIFY(FMessages.isEmpty()); // continuous play passes over without a message
    Child<QToolButton>(w.get(), "_stop")->click();
    QCOMPARE(w->GetItemIndex(), -1);
    QVERIFY(!Child<QSlider>(w.get(), "_TrackBar")->isEnabled());
    QVERIFY(Child<QLabel>(w.get(), "_PanelPlayShow")->text().isEmpty());
  }

  void nothingPlayableEndsPlayback() {
    const QString gone = Tone("gone", 300);
    auto w = Open();
    w->AddFiles({gone});
    QFile::remove(gone);
    Child<QCheckBox>(w.get(), "_serial")->click();
    Child<QToolButton>(w.get(), "_play")->click();
    QCOMPARE(w->GetItemIndex(), -1); // no stall: idle at once
    QVERIFY(!w->TrackTimer()->isActive());
  }

  void singleSongLoopStartsAgain() {
    const QString a = Tone("a", 300), b = Tone("b", 300);
    auto w = Open();
    w->AddFiles({a, b});
    QCheckBox *loop = Child<QCheckBox>(w.get(), "_loop");
    QCheckBox *serial = Child<QCheckBox>(w.get(), "_serial");
    serial->click();
    loop->click();
    QVERIFY(loop->isChecked() && !serial->isChecked()); // one unticks the other
    QSignalSpy starts(w->MediaPlayer(), &IMediaPlayer::FirstBuffer);
    Child<QToolButton>(w.get(), "_play")->click();
    QTRY_VERIFY_WITH_TIMEOUT(starts.count() >= 3, 5000);
    QCOMPARE(w->GetItemIndex(), 0);
    serial->click();
    QVERIFY(!loop->isChecked());
  }

  void songEndsWithoutAMode() {
    const QString a = Tone("a", 300), b = Tone("b", 300);
    auto w = Open();
    w->AddFiles({a, b});
    Child<QToolButton>(w.get(), "_play")->click();
    QCOMPARE(w->GetItemIndex(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(w->GetItemIndex(), -1, 5000);
    QCOMPARE(w->CurrentPosition(), 0);
    QVERIFY(!Child<QToolButton>(w.get(), "_stop")->isEnabled());
  }

  void deleteRules() {
    QStringList files;
    for (int i = 0; i < 5; ++i)
      files << Tone(QStringLiteral("t%1").arg(i), 20000);
    auto w = Open();
    w->AddFiles(files);
    QAbstractItemModel *list = List(w.get());
    QToolButton *del = Child<QToolButton>(w.get(), "RzToolButton3");
    Child<QTreeView>(w.get(), "_RzListView")->clearSelection();
    del->click(); // nothing selected: nothing deleted
    QCOMPARE(list->rowCount(), 5);
    QVERIFY(w->PlayRow(3)); // row 4 plays
    QTRY_COMPARE_WITH_TIMEOUT(w->MediaPlayer()->Mode(), IMediaPlayer::mpPlaying, 5000);
    Select(w.get(), 3);
    del->click(); // the playing row cannot be deleted
    QCOMPARE(list->rowCount(), 5);
    Select(w.get(), 1);
    del->click();
    QCOMPARE(list->rowCount(), 4);
    QCOMPARE(StoredRows(), 4);
    for (int i = 0; i < 4; ++i)
      QCOMPARE(Cell(w.get(), i, 0), QString::number(i + 1));
    QCOMPARE(w->GetItemIndex(), 2);
    // "删除所有歌曲" while a song plays: it stays, as row 1, still playing.
    Child<QAction>(w.get(), "N1")->trigger();
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(Cell(w.get(), 0, 0), QStringLiteral("1"));
    QCOMPARE(Cell(w.get(), 0, TfrmPlayer::colName), QStringLiteral("t3.wav"));
    QCOMPARE(w->GetItemIndex(), 0);
    QCOMPARE(w->MediaPlayer()->Mode(), IMediaPlayer::mpPlaying);
    QCOMPARE(StoredRows(), 1);
    QCOMPARE(Child<QLabel>(w.get(), "RzStatusPane1")->text(), QStringLiteral("共 1 项"));
    Child<QToolButton>(w.get(), "_stop")->click();
    Child<QAction>(w.get(), "N1")->trigger();
    QCOMPARE(StoredRows(), 0);
  }

  void seekingAndSeekingPastTheEnd() {
    const QString a = Tone("a", 20000);
    auto w = Open();
    w->AddFiles({a});
    QSlider *bar = Child<QSlider>(w.get(), "_TrackBar");
    QVERIFY(!bar->isEnabled()); // idle
    Child<QToolButton>(w.get(), "_play")->click();
    QVERIFY(bar->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() >= 19900, 5000); // known once the sound is on
    bar->setValue(10000);
    QTRY_VERIFY(w->MediaPlayer()->Position() >= 10000);
    QCOMPARE(w->MediaPlayer()->Mode(), IMediaPlayer::mpPlaying);
    w->_TrackTimerTimer();
    QVERIFY(bar->value() >= 10000);
    bar->setValue(bar->maximum()); // the very end: the song is over
    QTRY_COMPARE_WITH_TIMEOUT(w->GetItemIndex(), -1, 5000);
  }

  // A click on the groove seeks to the click, not a page towards it.
  void grooveClickSeeksToTheClick() {
    const QString a = Tone("a", 20000);
    auto w = Open();
    w->AddFiles({a});
    QSlider *bar = Child<QSlider>(w.get(), "_TrackBar");
    Child<QToolButton>(w.get(), "_play")->click();
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() >= 19900, 5000);
    QCOMPARE(bar->value() < 2000, true);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
    QVERIFY2(qAbs(bar->value() - bar->maximum() * 3 / 4) < bar->maximum() / 10,
             qPrintable(QString::number(bar->value())));
    QTRY_VERIFY_WITH_TIMEOUT(w->MediaPlayer()->Position() >= bar->maximum() * 3 / 4 - 2000, 5000);
  }

  // A folder is added in natural name order: 2 before 10, letters without regard to case.
  void folderInNaturalNameOrder() {
    const QString folder = FDir->filePath(QStringLiteral("order"));
    QVERIFY(QDir().mkpath(folder));
    for (const char *name :
         {"10 课间.mp3", "b.wav", "2 课间.mp3", "A.mp3", "1 课间.mp3", "x.txt"}) {
      QFile f(folder + QLatin1Char('/') + QString::fromUtf8(name));
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    auto w = Open();
    QCOMPARE(w->AddFiles({folder}), 5);
    QStringList shown;
    for (int i = 0; i < List(w.get())->rowCount(); ++i)
      shown << Cell(w.get(), i, 1);
    QCOMPARE(shown, (QStringList{"1 课间.mp3", "2 课间.mp3", "10 课间.mp3", "A.mp3", "b.wav"}));
  }

  void closingStopsAlsoDuringASeek() {
    const QString a = Tone("a", 20000);
    auto w = Open();
    w->AddFiles({a});
    QSignalSpy started(w->MediaPlayer(), &IMediaPlayer::Started);
    Child<QToolButton>(w.get(), "_play")->click();
    QVERIFY(started.wait(5000));
    Child<QSlider>(w.get(), "_TrackBar")->setValue(15000);
    Child<QToolButton>(w.get(), "RzToolButton4")->click(); // "关闭" right behind the seek
    QVERIFY(!w->isVisible());
    QVERIFY(!w->MediaPlayer()->IsOpen());
    QVERIFY(!w->TrackTimer()->isActive());
    // A late answer of the seek finds nothing to act on: the next song plays as usual.
    w->show();
    QVERIFY(w->PlayRow(0));
    QVERIFY(started.wait(5000));
    Child<QToolButton>(w.get(), "RzToolButton4")->click();
    QVERIFY(!w->MediaPlayer()->IsOpen());
    w->show(); // reopened: the list again, nothing marked
    QCOMPARE(w->GetItemIndex(), -1);
    QCOMPARE(List(w.get())->rowCount(), 1);
  }

  void corruptFileByDoubleClickIsReported() {
    const QString broken = TestAudio::MakeBroken(FDir->path(), TestAudio::Broken::Garbage);
    auto w = Open();
    w->AddFiles({broken});
    QSignalSpy failed(w->MediaPlayer(), &IMediaPlayer::OpenFailed);
    QVERIFY(w->PlayRow(0));
    QVERIFY(failed.wait(5000));
    QCOMPARE(FMessages.size(), 1);
    QVERIFY(FMessages.first().startsWith(QStringLiteral("无法播放文件")));
    QCOMPARE(Mark(w.get(), 0), int(TfrmPlayer::rmMissing));
    QVERIFY(!w->TrackTimer()->isActive());
  }

  void fiveThousandRows() {
    QDir().mkpath(FDir->filePath("many"));
    for (int i = 0; i < 5000; ++i)
      QFile(FDir->filePath(QStringLiteral("many/%1.mp3").arg(i, 4, 10, QLatin1Char('0'))))
          .open(QIODevice::WriteOnly);
    {
      auto w = Open();
      QCOMPARE(w->AddFiles({FDir->filePath("many")}), 5000);
      QCOMPARE(Child<QLabel>(w.get(), "RzStatusPane1")->text(), QStringLiteral("共 5000 项"));
    }
    QCOMPARE(StoredRows(), 5000);
    auto w = Open();
    QCOMPARE(List(w.get())->rowCount(), 5000);
    QCOMPARE(Cell(w.get(), 4999, 0), QStringLiteral("5000"));
  }

  void volume() {
    auto w = Open();
    QSlider *v = Child<QSlider>(w.get(), "_Valume");
    v->setValue(40);
    QCOMPARE(v->toolTip(), QStringLiteral("音量:40%"));
  }
};

QTEST_MAIN(TestPlayer)
#include "tst_player.moc"
