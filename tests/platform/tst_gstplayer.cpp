// The GStreamer player behind the media player seam, with a fakesink that keeps real time.
#include "platform/pGstPlayer.h"
#include "platform/pOutputLevel.h"
#include "testsupport/testaudio.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using TestAudio::Broken;
using TestAudio::Format;

Q_DECLARE_METATYPE(TestAudio::Format)
Q_DECLARE_METATYPE(TestAudio::Broken)

namespace {
const QByteArray TestSink = "fakesink sync=true";

std::unique_ptr<TGstPlayer> NewPlayer() {
  std::unique_ptr<IMediaPlayer> player = CreateMediaPlayer();
  auto *gst = dynamic_cast<TGstPlayer *>(player.get());
  if (!gst) return nullptr;
  player.release();
  return std::unique_ptr<TGstPlayer>(gst);
}

bool SameGain(double a, double b) { return qAbs(a - b) < 1e-6; }

// Lossy codecs add encoder delay and padding; the containers round to their frames.
constexpr qint64 LengthTolerance = 120;
} // namespace

class TestGstPlayer : public QObject {
  Q_OBJECT
private:
  QTemporaryDir FDir;
  QString Tone(const QString &name, int ms, Format format = Format::Wav) {
    const QString path = TestAudio::MakeTone(FDir.path(), name, format, ms);
    if (path.isEmpty()) qWarning("cannot write %s", qPrintable(name));
    return path;
  }

private slots:
  void initTestCase() {
    qputenv("SONAVEL_AUDIOSINK", TestSink);
    QVERIFY(FDir.isValid());
    qRegisterMetaType<IMediaPlayer::TErrorKind>();
  }
  void cleanup() {
    TOutputLevel::Instance().SetLevel(100);
    qputenv("SONAVEL_AUDIOSINK", TestSink);
  }

  void playsEachFormatToItsEnd_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("baseName");
    for (Format format : TestAudio::WritableFormats()) {
      if (!TestAudio::CanPlay(format)) continue;
      QTest::newRow(qPrintable(TestAudio::Name(format)))
          << format << QStringLiteral("tone-") + TestAudio::Name(format).remove(QLatin1Char('+'));
    }
    QTest::newRow("wav, Chinese name") << Format::Wav << QStringLiteral("上课铃 第一节");
  }
  void playsEachFormatToItsEnd() {
    QFETCH(Format, format);
    QFETCH(QString, baseName);
    constexpr int duration = 600;
    const QString path = TestAudio::MakeTone(FDir.path(), baseName, format, duration);
    QVERIFY2(!path.isEmpty(), "cannot write the test file");

    auto player = NewPlayer();
    QVERIFY(player);
    QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
    QSignalSpy errors(player.get(), &IMediaPlayer::Error);
    QSignalSpy firstBuffers(player.get(), &IMediaPlayer::FirstBuffer);
    player->FileName = path;
    QString error;
    QVERIFY2(player->Open(&error), qPrintable(error));
    QVERIFY(player->IsOpen());
    QCOMPARE(player->Mode(), IMediaPlayer::mpStopped);
    QCOMPARE(player->Position(), 0);
    const qint64 length = player->Length();
    QVERIFY2(qAbs(length - duration) <= LengthTolerance, qPrintable(QString::number(length)));

    player->Play();
    QCOMPARE(player->Mode(), IMediaPlayer::mpPlaying);
    QVERIFY(ends.wait(5000));
    QCOMPARE(ends.count(), 1);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(firstBuffers.count(), 1);
    QCOMPARE(player->Mode(), IMediaPlayer::mpStopped);
    QVERIFY(player->IsOpen());
    QVERIFY(player->Length() > 0);
    QCOMPARE(player->Position(), player->Length());
  }

  void playAfterTheEndStartsAgain() {
    auto player = NewPlayer();
    QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
    player->FileName = Tone(QStringLiteral("again"), 300);
    QVERIFY(player->Open());
    player->Play();
    QVERIFY(ends.wait(5000));
    player->Play();
    QCOMPARE(player->Mode(), IMediaPlayer::mpPlaying);
    QVERIFY(player->Position() < player->Length());
    QVERIFY(ends.wait(5000));
    QCOMPARE(ends.count(), 2);
    QCOMPARE(player->Position(), player->Length());
  }

  void pauseHoldsThePositionAndResumeGoesOn() {
    auto player = NewPlayer();
    QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
    player->FileName = Tone(QStringLiteral("pause"), 1000);
    QVERIFY(player->Open());
    player->Play();
    QTRY_VERIFY_WITH_TIMEOUT(player->Position() >= 200, 5000);
    player->Pause();
    QCOMPARE(player->Mode(), IMediaPlayer::mpPaused);
    const qint64 paused = player->Position();
    QTest::qWait(400);
    QCOMPARE(player->Position(), paused);
    QCOMPARE(ends.count(), 0);
    QCOMPARE(player->Mode(), IMediaPlayer::mpPaused);

    player->Resume();
    QCOMPARE(player->Mode(), IMediaPlayer::mpPlaying);
    QTRY_VERIFY_WITH_TIMEOUT(player->Position() > paused + 100, 5000);
    QVERIFY(ends.wait(5000));
    QCOMPARE(player->Position(), player->Length());
  }

  void stopKeepsThePlaceAndPlayContinues() {
    auto player = NewPlayer();
    QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
    player->FileName = Tone(QStringLiteral("stop"), 1000);
    QVERIFY(player->Open());
    player->Play();
    QTRY_VERIFY_WITH_TIMEOUT(player->Position() >= 200, 5000);
    player->Stop();
    QCOMPARE(player->Mode(), IMediaPlayer::mpStopped);
    const qint64 stopped = player->Position();
    QVERIFY(stopped >= 200);
    player->Resume(); // only a paused player resumes
    QCOMPARE(player->Mode(), IMediaPlayer::mpStopped);
    player->Play();
    QCOMPARE(player->Mode(), IMediaPlayer::mpPlaying);
    QVERIFY(ends.wait(5000));
    QCOMPARE(ends.count(), 1);
  }

  void seekMovesThePosition_data() {
    QTest::addColumn<bool>("playing");
    QTest::newRow("while paused") << false;
    QTest::newRow("while playing") << true;
  }
  void seekMovesThePosition() {
    QFETCH(bool, playing);
    auto player = NewPlayer();
    QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
    player->FileName = Tone(QStringLiteral("seek"), 1000);
    QVERIFY(player->Open());
    player->Play();
    QTRY_VERIFY_WITH_TIMEOUT(player->Position() >= 100, 5000);
    if (!playing) player->Pause();
    player->Seek(700);
    QVERIFY(player->Position() >= 700);
    QTest::qWait(100);
    QVERIFY2(player->Position() >= 690, qPrintable(QString::number(player->Position())));
    QCOMPARE(player->Mode(), playing ? IMediaPlayer::mpPlaying : IMediaPlayer::mpPaused);
    if (!playing) {
      QTest::qWait(200);
      QVERIFY(qAbs(player->Position() - 700) <= 20);
      QCOMPARE(ends.count(), 0);
      player->Resume();
    }
    QVERIFY(ends.wait(5000));
    QCOMPARE(player->Position(), player->Length());

    player->Seek(200); // back from the end: stopped at 200, plays from there
    QCOMPARE(player->Mode(), IMediaPlayer::mpStopped);
    QVERIFY(player->Position() < player->Length());
    player->Play();
    QVERIFY(ends.wait(5000));
    QCOMPARE(ends.count(), 2);
  }

  void brokenFilesAreNotOpened_data() {
    QTest::addColumn<QString>("path");
    for (Broken kind : TestAudio::AllBroken()) {
      const QString path = TestAudio::MakeBroken(FDir.path(), kind);
      if (!path.isEmpty()) QTest::newRow(qPrintable(TestAudio::Name(kind))) << path;
    }
    QTest::newRow("missing") << FDir.filePath(QStringLiteral("no such file.mp3"));
    QTest::newRow("folder") << FDir.path();
    QTest::newRow("no file name") << QString();
  }
  void brokenFilesAreNotOpened() {
    QFETCH(QString, path);
    auto player = NewPlayer();
    QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
    QSignalSpy errors(player.get(), &IMediaPlayer::Error);
    player->FileName = path;
    QString error;
    QVERIFY(!player->Open(&error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(player->LastOpenErrorKind(), IMediaPlayer::ekUnplayableFile);
    QVERIFY(!player->IsOpen());
    QCOMPARE(player->Mode(), IMediaPlayer::mpNotReady);
    QCOMPARE(player->Length(), 0);
    player->Play(); // harmless on a player with nothing open
    player->Seek(100);
    QTest::qWait(50);
    QCOMPARE(ends.count(), 0);
    QCOMPARE(errors.count(), 0);

    // The same player opens a good file after the failure.
    player->FileName = Tone(QStringLiteral("after-broken"), 300);
    QVERIFY(player->Open(&error));
    player->Play();
    QVERIFY(ends.wait(5000));
  }

  void damagedFileStillEndsAtItsLength() {
    // The header promises 1000 ms, the data holds half of it.
    auto player = NewPlayer();
    QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
    player->FileName = TestAudio::MakeCutWav(FDir.path(), QStringLiteral("cut"), 1000, 50);
    QVERIFY(!player->FileName.isEmpty());
    QString error;
    QVERIFY2(player->Open(&error), qPrintable(error));
    player->Play();
    QVERIFY(ends.wait(5000));
    QCOMPARE(player->Mode(), IMediaPlayer::mpStopped);
    QCOMPARE(player->Position(), player->Length());
  }

  void lateEndOfThePreviousFileIsIgnored_data() {
    QTest::addColumn<bool>("closeFirst");
    QTest::newRow("open over the playing file") << false;
    QTest::newRow("stop-and-close first") << true;
  }
  void lateEndOfThePreviousFileIsIgnored() {
    QFETCH(bool, closeFirst);
    const QString first = Tone(QStringLiteral("late-a"), 100);
    const QString second = Tone(QStringLiteral("late-b"), 500);
    auto player = NewPlayer();
    QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
    QSignalSpy firstBuffers(player.get(), &IMediaPlayer::FirstBuffer);
    player->FileName = first;
    QVERIFY(player->Open());
    player->Play();
    // The first file ends while this thread is busy: its end is waiting in the queue.
    QThread::msleep(400);
    if (closeFirst) player->StopAndClose();
    player->FileName = second;
    QVERIFY(player->Open());
    player->Play();
    QCOMPARE(player->Mode(), IMediaPlayer::mpPlaying);
    QVERIFY(ends.wait(5000));
    QCOMPARE(player->Position(), player->Length());
    QVERIFY(qAbs(player->Length() - 500) <= LengthTolerance);
    QTest::qWait(300);
    QCOMPARE(ends.count(), 1);
    QCOMPARE(firstBuffers.count(), 1);
  }

  void firstBufferComesAfterPlay() {
    auto player = NewPlayer();
    QSignalSpy firstBuffers(player.get(), &IMediaPlayer::FirstBuffer);
    QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
    player->FileName = Tone(QStringLiteral("first-buffer"), 500);
    QVERIFY(player->Open());
    QTest::qWait(100); // prerolled: a buffer sits in the sink, but nothing is played
    QCOMPARE(firstBuffers.count(), 0);
    player->Play();
    QVERIFY(firstBuffers.wait(5000));
    QCOMPARE(ends.count(), 0);
    QVERIFY(ends.wait(5000));
    QCOMPARE(firstBuffers.count(), 1);
  }

  void volumeFollowsTheOutputLevel() {
    auto player = NewPlayer();
    player->SetVolume(80);
    TOutputLevel::Instance().SetLevel(50);
    QVERIFY(SameGain(player->AppliedVolume(), 0.4));
    player->FileName = Tone(QStringLiteral("volume"), 300);
    QVERIFY(player->Open());
    QVERIFY(SameGain(player->AppliedVolume(), 0.4)); // the pipeline got it
    TOutputLevel::Instance().SetLevel(25);
    QVERIFY(SameGain(player->AppliedVolume(), 0.2));
    player->SetVolume(100);
    QVERIFY(SameGain(player->AppliedVolume(), 0.25));
    TOutputLevel::Instance().SetLevel(0);
    QVERIFY(SameGain(player->AppliedVolume(), 0.0));
    TOutputLevel::Instance().SetLevel(100);
    QVERIFY(SameGain(player->AppliedVolume(), 1.0));
    player->SetVolume(0);
    QVERIFY(SameGain(player->AppliedVolume(), 0.0));
    player->SetVolume(150);
    QCOMPARE(player->Volume(), 100);
  }

  void brokenOutputIsReportedAndTheNextFileRebuilds() {
    // A sink that fails on its first write: the output breaks while playing.
    qputenv("SONAVEL_AUDIOSINK", "filesink location=/dev/full buffer-mode=unbuffered");
    auto player = NewPlayer();
    QSignalSpy errors(player.get(), &IMediaPlayer::Error);
    QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
    player->FileName = Tone(QStringLiteral("broken-output"), 500);
    QString error;
    QVERIFY2(player->Open(&error), qPrintable(error));
    player->Play();
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.at(0).at(0).value<IMediaPlayer::TErrorKind>(), IMediaPlayer::ekOutputBroken);
    QVERIFY(!errors.at(0).at(1).toString().isEmpty());
    QCOMPARE(player->Mode(), IMediaPlayer::mpStopped);

    // The next file, opened without a close, gets a new pipeline with the sink now chosen.
    qputenv("SONAVEL_AUDIOSINK", TestSink);
    player->FileName = Tone(QStringLiteral("after-broken-output"), 300);
    QVERIFY2(player->Open(&error), qPrintable(error));
    player->Play();
    QVERIFY(ends.wait(5000));
    QCOMPARE(errors.count(), 1);
  }

  void badSinkDescriptionFailsTheOpen() {
    qputenv("SONAVEL_AUDIOSINK", "no-such-sink-element");
    auto player = NewPlayer();
    player->FileName = Tone(QStringLiteral("bad-sink"), 300);
    QString error;
    QVERIFY(!player->Open(&error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(player->LastOpenErrorKind(), IMediaPlayer::ekOutputBroken);
  }

  void closeAndDestroyAtAnyTime() {
    const QString path = Tone(QStringLiteral("close"), 300);
    {
      auto player = NewPlayer();
      QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
      player->FileName = path;
      QVERIFY(player->Open());
      player->Play();
      player->Close();
      QVERIFY(!player->IsOpen());
      QCOMPARE(player->Mode(), IMediaPlayer::mpNotReady);
      QCOMPARE(player->Position(), 0);
      QCOMPARE(player->Length(), 0);
      player->Close(); // twice is fine
      player->StopAndClose();
      QTest::qWait(500);
      QCOMPARE(ends.count(), 0);
    }
    {
      // Destroyed while playing, and with the end of stream still queued.
      auto player = NewPlayer();
      player->FileName = path;
      QVERIFY(player->Open());
      player->Play();
      QThread::msleep(500);
    }
    QTest::qWait(50);
    {
      auto player = NewPlayer();
      player->FileName = path;
      QVERIFY(player->Open());
      player->Play();
    }
  }
};

QTEST_GUILESS_MAIN(TestGstPlayer)
#include "tst_gstplayer.moc"
