// Every pipeline the player builds is freed again: tracks played one after another, opened
// without waiting or prerolled ahead, leave no descriptor behind (each pipeline's bus holds a
// socket pair, so a pipeline kept alive by a message nobody freed shows here).
#include "platform/pMediaPlayer.h"
#include "testsupport/testaudio.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
int OpenFds() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size()); }
} // namespace

class TestGstPipelines : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  QStringList FTones;

  // Plays each tone to its end, every other one prerolled ahead on the spare pipeline.
  void Play(IMediaPlayer &player, int count) {
    for (int i = 0; i < count; ++i) {
      const QString tone = FTones.at(i % FTones.size());
      if (i % 2 == 0) {
        player.Preload(tone);
        QTRY_VERIFY_WITH_TIMEOUT(player.Preloaded(tone), 10000);
      }
      QSignalSpy ended(&player, &IMediaPlayer::EndOfStream);
      player.FileName = tone;
      player.PlayWhenReady();
      QVERIFY(ended.wait(10000));
    }
  }

private slots:
  void initTestCase() {
    qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true");
    for (int i = 0; i < 3; ++i)
      FTones << TestAudio::MakeTone(FDir.path(), QStringLiteral("t%1").arg(i),
                                    TestAudio::Format::Wav, 120, 300 + 100 * i);
  }

  void tracksLeaveNoDescriptors() {
    auto player = CreateMediaPlayer();
    Play(*player, 3); // the workers and the first pipelines are made
    player->StopAndClose();
    QTRY_VERIFY_WITH_TIMEOUT(!player->IsOpen(), 5000);
    const int before = OpenFds();
    Play(*player, 12);
    QVERIFY(!QTest::currentTestFailed());
    player->StopAndClose();
    // The pipelines are freed on the player's workers: a moment for the last ones.
    QTRY_VERIFY_WITH_TIMEOUT(OpenFds() <= before, 10000);
  }
};

QTEST_GUILESS_MAIN(TestGstPipelines)
#include "tst_gstpipelines.moc"
