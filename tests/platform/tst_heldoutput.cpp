// The sound output held open through a private PulseAudio server (a null sink behind a unix
// socket, no network): the held silent stream is at the server from the first player on,
// is dropped when the server goes away and opened again with the next file after it came back,
// or at once when the output watch sees the server back; and music paused on an output that was
// handed more than it played goes on where it was heard.
#include "platform/pGstPlayer.h"
#include "platform/pHeldOutput.h"
#include "platform/pOutputWatch.h"
#include "testsupport/testaudio.h"
#include "testsupport/testpulse.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The streams playing into the server now (pactl's short list of sink inputs).
int ServerStreams() {
  QProcess pactl;
  pactl.start(QStringLiteral("pactl"),
              {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
  if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) return -1;
  int streams = 0;
  for (const QByteArray &line : pactl.readAllStandardOutput().split('\n'))
    streams += !line.trimmed().isEmpty();
  return streams;
}

bool StartPlaying(IMediaPlayer &player, const QString &path) {
  QSignalSpy started(&player, &IMediaPlayer::Started);
  QSignalSpy failed(&player, &IMediaPlayer::OpenFailed);
  player.FileName = path;
  player.PlayWhenReady();
  (void)QTest::qWaitFor([&] { return !started.isEmpty() || !failed.isEmpty(); }, 20000);
  return !started.isEmpty();
}
} // namespace

class TestHeldOutput : public QObject {
  Q_OBJECT
  TestSupport::TPrivatePulse FServer;
  QTemporaryDir FDir;

private slots:
  void initTestCase() {
    const QString why = FServer.StartOrWhy();
    QVERIFY2(why.isEmpty(), qPrintable(why));
  }
  void cleanupTestCase() {
    HeldOutput::Release();
    FServer.Stop();
  }

  // The held stream is at the server from the first player on, before any file; it is lost
  // with the server and is back with the first file after the server's return.
  void heldStreamSurvivesServerRestart() {
    const QString tone =
        TestAudio::MakeTone(FDir.path(), QStringLiteral("tone"), TestAudio::Format::Wav, 500);
    QVERIFY(!tone.isEmpty());
    auto player = CreateMediaPlayer();
    QTRY_VERIFY_WITH_TIMEOUT(HeldOutput::Held(), 10000);
    QCOMPARE(ServerStreams(), 1); // the held stream alone: no file is open
    const int opened = HeldOutput::Opened();

    FServer.Kill();
    QTRY_VERIFY_WITH_TIMEOUT(!HeldOutput::Held(), 10000);
    QString error;
    QVERIFY2(FServer.Start(&error), qPrintable(error));
    QVERIFY(StartPlaying(*player, tone)); // the next file opens it again
    QTRY_VERIFY_WITH_TIMEOUT(HeldOutput::Held(), 10000);
    QCOMPARE(HeldOutput::Opened(), opened + 1);
    player->StopAndClose();
    QTRY_COMPARE_WITH_TIMEOUT(ServerStreams(), 1, 10000); // the held stream stays
  }

  // The output watch's report of the server's return opens the held stream again at once, with
  // no file started: the first start after the return finds the output open.
  void heldStreamBackWithTheWatch() {
    TOutputWatch watch;
    QVERIFY(watch.Start());
    QSignalSpy lost(&watch, &TOutputWatch::Lost);
    QSignalSpy back(&watch, &TOutputWatch::Back);
    HeldOutput::Hold(); // as the first player does
    QTRY_VERIFY_WITH_TIMEOUT(HeldOutput::Held() && watch.Available(), 10000);
    QCOMPARE(ServerStreams(), 1);
    const int opened = HeldOutput::Opened();

    FServer.Kill();
    QTRY_VERIFY_WITH_TIMEOUT(lost.count() == 1 && !HeldOutput::Held(), 10000);
    QString error;
    QVERIFY2(FServer.Start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(back.count(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(HeldOutput::Held(), 10000);
    QCOMPARE(HeldOutput::Opened(), opened + 1);
    QTRY_COMPARE_WITH_TIMEOUT(ServerStreams(), 1, 10000); // our stream at the new server
    QCOMPARE(lost.count(), 1);
    QCOMPARE(back.count(), 1);
  }

  // An output that plays samples as they come has been handed more of the stream than it
  // played when the music is paused: the resume goes on where it was heard, neither losing
  // what the output still held nor playing it twice (a jump of 100 ms was lost before).
  void resumeGoesOnWhereItWasHeard() {
    constexpr int rate = 16000;
    const QString music = FDir.filePath(QStringLiteral("marked.wav"));
    QVERIFY(TestSupport::WriteMarkedTone(music, 6000));
    QProcess recorder;
    QByteArray pcm;
    QVERIFY(TestSupport::TPrivatePulse::StartRecorder(recorder, &pcm, rate, 10));
    QTRY_VERIFY(pcm.size() > rate / 2); // the record runs
    const qint64 from = pcm.size() / 2;
    auto player = CreateMediaPlayer();
    QVERIFY(StartPlaying(*player, music));
    QTRY_VERIFY(pcm.size() / 2 > from + rate); // about a second of it heard
    player->Pause();
    const qint64 pausedAt = pcm.size() / 2;
    QTRY_VERIFY(pcm.size() / 2 > pausedAt + rate / 4); // a quarter of a second of pause
    player->Resume();
    const qint64 resumedAt = pcm.size() / 2;
    // On past the mark.
    QTRY_VERIFY_WITH_TIMEOUT(
        pcm.size() / 2 > resumedAt + qint64(TestSupport::kResumeMarkMs) * rate / 1000, 10000);
    player->StopAndClose();
    TestSupport::TPrivatePulse::StopRecorder(recorder);
    double jump = 0;
    QVERIFY2(TestSupport::ResumeJumpMs(pcm, rate, from, &jump), "pause or mark not in the record");
    qInfo("the resume jumped %.1f ms", jump);
    QVERIFY2(std::abs(jump) < 50, qPrintable(QStringLiteral("jumped %1 ms").arg(jump)));
  }
};

QTEST_MAIN(TestHeldOutput)
#include "tst_heldoutput.moc"
