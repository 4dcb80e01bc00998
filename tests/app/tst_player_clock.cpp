// The media player window and the broadcast engine in one process, each on a player of its
// own: a file opened in the window is checked and prerolled off the window's thread, so the
// play clock's tick that comes right behind the click starts the item due on its second.
// The window's file is a FIFO nobody writes to, which is never opened (a reader would wait
// for a writer for good): the window hears that it cannot be played.
#include "engine/enginefixture.h"
#include "player/pPlayer.h"

#include <QFile>
#include <algorithm>

#include <sys/stat.h>

namespace {
const QDateTime kStart(QDate(2024, 5, 6), QTime(9, 59, 59));
} // namespace

class TestPlayerClock : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() {
    qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true");
    qRegisterMetaType<IMediaPlayer::TErrorKind>();
  }

  void fifoInThePlayerWindowDelaysNoItem() {
    TEngineFixture f(kStart);
    const int id = f.AddItem(QStringLiteral("上课铃"), QStringLiteral("10:00:00"),
                             QStringLiteral("10:00:05"), 0, 0, f.Tone(QStringLiteral("bell"), 500));
    TBroadcastEngine *e = f.Start();
    QList<TPlayEvent> events;
    QObject::connect(e, &TBroadcastEngine::PlayEvent,
                     [&events](const TPlayEvent &ev) { events << ev; });
    QStringList messages;
    Dialogs::SetMessageScript([&messages](const Dialogs::TMessage &m) {
      messages << m.Text;
      return QMessageBox::Ok;
    });

    // The window's list holds the FIFO: a song of the list replaced by one.
    TfrmPlayer w;
    w.show();
    const QString song = f.Tone(QStringLiteral("song"), 300);
    QCOMPARE(w.AddFiles({song}), 1);
    QVERIFY(QFile::remove(song));
    QCOMPARE(::mkfifo(QFile::encodeName(song).constData(), 0600), 0);
    QSignalSpy failed(w.MediaPlayer(), &IMediaPlayer::OpenFailed);

    // The click returns at once with the open under way; the tick of 10:00:00 follows
    // before anything else is handled.
    QVERIFY(w.PlayRow(0));
    QVERIFY(w.MediaPlayer()->Opening());
    f.Step();
    QVERIFY(f.Playing(id));
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(events.cbegin(), events.cend(),
                                         [id](const TPlayEvent &ev) {
                                           return ev.Kind == TPlayEventKind::Start &&
                                                  ev.ItemId == id;
                                         }),
                             5000);
    for (const TPlayEvent &ev : std::as_const(events))
      if (ev.ItemId == id && ev.Kind == TPlayEventKind::Start)
        QCOMPARE(ev.Reason, TPlayEventReason::OnTime);

    // The window hears back about its own file.
    QVERIFY(failed.size() == 1 || failed.wait(5000));
    QCOMPARE(failed.first().at(0).value<IMediaPlayer::TErrorKind>(),
             IMediaPlayer::ekUnplayableFile);
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 5000);
    QVERIFY(messages.first().startsWith(QStringLiteral("无法播放文件")));
    QCOMPARE(w.GetItemIndex(), -1);
    QVERIFY(f.Playing(id)); // the engine's item plays on
    w.close();
  }
};

QTEST_MAIN(TestPlayerClock)
#include "tst_player_clock.moc"
