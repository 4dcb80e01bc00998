// The GStreamer player behind the media player seam, with a fakesink that keeps real time.
// Files are opened only without waiting (PlayWhenReady, Preload): checked and prerolled off
// the calling thread, reported by Started or OpenFailed; a prerolled file that changed or went
// before its start, and a file that never prerolls (a FIFO without a writer).
#include "platform/pGstPlayer.h"
#include "platform/pOutputLevel.h"
#include "testsupport/testaudio.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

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

// Opens path on the player without waiting, then waits (bounded) for its answer: true once the
// sound is on, false with the reason when the open failed.
bool StartPlaying(IMediaPlayer &player, const QString &path, QString *error = nullptr) {
  QSignalSpy started(&player, &IMediaPlayer::Started);
  QSignalSpy failed(&player, &IMediaPlayer::OpenFailed);
  player.FileName = path;
  player.PlayWhenReady();
  // A file that never prerolls is given up by the worker after its own bound (15 s).
  (void)QTest::qWaitFor([&] { return !started.isEmpty() || !failed.isEmpty(); }, 20000);
  if (error) *error = failed.isEmpty() ? QString() : failed.first().at(1).toString();
  return !started.isEmpty();
}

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
    QString error;
    QVERIFY2(StartPlaying(*player, path, &error), qPrintable(error));
    QVERIFY(player->IsOpen());
    QCOMPARE(player->Mode(), IMediaPlayer::mpPlaying);
    QVERIFY(player->Position() < duration);
    const qint64 length = player->Length();
    QVERIFY2(qAbs(length - duration) <= LengthTolerance, qPrintable(QString::number(length)));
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
    QVERIFY(StartPlaying(*player, Tone(QStringLiteral("again"), 300)));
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
    QVERIFY(StartPlaying(*player, Tone(QStringLiteral("pause"), 1000)));
    QTRY_VERIFY_WITH_TIMEOUT(player->Position() >= 200, 5000);
    player->Pause();
    QCOMPARE(player->Mode(), IMediaPlayer::mpPaused);
    const qint64 paused = player->Position();
    // Played on, the rest of the file would have ended by now.
    QVERIFY(!ends.wait(1200));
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
    QVERIFY(StartPlaying(*player, Tone(QStringLiteral("stop"), 1000)));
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
    QVERIFY(StartPlaying(*player, Tone(QStringLiteral("seek"), 1000)));
    QTRY_VERIFY_WITH_TIMEOUT(player->Position() >= 100, 5000);
    if (!playing) player->Pause();
    player->Seek(700);
    QVERIFY(player->Position() >= 700);
    QVERIFY2(player->Position() >= 690, qPrintable(QString::number(player->Position())));
    QCOMPARE(player->Mode(), playing ? IMediaPlayer::mpPlaying : IMediaPlayer::mpPaused);
    if (!playing) {
      // Held at the target: played on, the file would have ended by now.
      QVERIFY(!ends.wait(600));
      QVERIFY(qAbs(player->Position() - 700) <= 20);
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
    // Not a regular file: opening it would hold its reader until someone writes to it.
    const QString fifo = FDir.filePath(QStringLiteral("fifo.wav"));
    if (!QFileInfo::exists(fifo) && ::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
      qFatal("cannot make a FIFO");
    QTest::newRow("FIFO without a writer") << fifo;
    QTest::newRow("folder") << FDir.path();
    QTest::newRow("no file name") << QString();
  }
  void brokenFilesAreNotOpened() {
    QFETCH(QString, path);
    auto player = NewPlayer();
    QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
    QSignalSpy errors(player.get(), &IMediaPlayer::Error);
    QSignalSpy started(player.get(), &IMediaPlayer::Started);
    QSignalSpy failed(player.get(), &IMediaPlayer::OpenFailed);
    QString error;
    QVERIFY(!StartPlaying(*player, path, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(0).value<IMediaPlayer::TErrorKind>(),
             IMediaPlayer::ekUnplayableFile);
    QCOMPARE(player->LastOpenErrorKind(), IMediaPlayer::ekUnplayableFile);
    QVERIFY(!player->IsOpen());
    QVERIFY(!player->Opening());
    QCOMPARE(player->Mode(), IMediaPlayer::mpNotReady);
    QCOMPARE(player->Length(), 0);
    player->Play(); // harmless on a player with nothing open
    player->Seek(100);

    // The same player plays a good file after the failure; nothing else of the broken one
    // came before its end.
    QVERIFY(StartPlaying(*player, Tone(QStringLiteral("after-broken"), 300)));
    QVERIFY(ends.wait(5000));
    QCOMPARE(ends.count(), 1);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(started.count(), 1);
    QCOMPARE(failed.count(), 1);
  }

  void damagedFileStillEndsAtItsLength() {
    // The header promises 1000 ms, the data holds half of it.
    auto player = NewPlayer();
    QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
    const QString cut = TestAudio::MakeCutWav(FDir.path(), QStringLiteral("cut"), 1000, 50);
    QVERIFY(!cut.isEmpty());
    QString error;
    QVERIFY2(StartPlaying(*player, cut, &error), qPrintable(error));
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
    QVERIFY(StartPlaying(*player, first));
    // The first file ends while this thread is busy (not waiting: working): its end is
    // waiting in the queue.
    QThread::msleep(400);
    if (closeFirst) player->StopAndClose();
    QVERIFY(StartPlaying(*player, second));
    QCOMPARE(player->Mode(), IMediaPlayer::mpPlaying);
    QVERIFY(ends.wait(5000));
    QCOMPARE(player->Position(), player->Length());
    QVERIFY(qAbs(player->Length() - 500) <= LengthTolerance);
    // The first file's end was queued before the second's and has been handled: dropped.
    QCOMPARE(ends.count(), 1);
    QCOMPARE(firstBuffers.count(), 1);
  }

  // A file prerolled ahead holds a buffer in its sink but plays nothing until it is started;
  // started, it is only checked again and switched on: on a local disk within the call (no
  // worker between the start and the sound), its Started following from the event loop.
  void prerolledFileSoundsOnlyWhenStarted() {
    auto player = NewPlayer();
    QSignalSpy firstBuffers(player.get(), &IMediaPlayer::FirstBuffer);
    QSignalSpy started(player.get(), &IMediaPlayer::Started);
    QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
    const QString path = Tone(QStringLiteral("first-buffer"), 500);
    player->Preload(path);
    QVERIFY(!player->IsOpen()); // the spare is not the open file
    QTRY_VERIFY_WITH_TIMEOUT(player->Preloaded(path), 5000);
    QVERIFY(!player->Preloaded(Tone(QStringLiteral("other"), 300)));
    QCOMPARE(firstBuffers.count(), 0);
    QCOMPARE(started.count(), 0);
    player->FileName = path;
    player->PlayWhenReady();
    QVERIFY(player->IsOpen());
    QVERIFY(!player->Preloaded(path)); // taken
    QCOMPARE(player->Mode(), IMediaPlayer::mpPlaying);
    QVERIFY(!player->Opening());
    QCOMPARE(started.count(), 0);
    QVERIFY(started.wait(5000));
    QCOMPARE(player->Mode(), IMediaPlayer::mpPlaying);
    QVERIFY(qAbs(player->Length() - 500) <= LengthTolerance);
    QVERIFY(firstBuffers.count() == 1 || firstBuffers.wait(5000));
    QCOMPARE(ends.count(), 0);
    QVERIFY(ends.wait(5000));
    QCOMPARE(firstBuffers.count(), 1);
    QCOMPARE(started.count(), 1);
  }

  // Started while its preroll is still under way, a file plays the moment it is ready.
  void startDuringThePrerollPlaysWhenReady() {
    auto player = NewPlayer();
    QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
    const QString path = Tone(QStringLiteral("during-preroll"), 300);
    player->Preload(path);
    QVERIFY(StartPlaying(*player, path));
    QVERIFY(ends.wait(5000));
  }

  // A later Preload replaces the spare.
  void preloadOfAnotherFileReplacesTheSpare() {
    auto player = NewPlayer();
    const QString a = Tone(QStringLiteral("spare-a"), 300),
                  b = Tone(QStringLiteral("spare-b"), 300);
    player->Preload(a);
    player->Preload(b);
    QTRY_VERIFY_WITH_TIMEOUT(player->Preloaded(b), 5000);
    QVERIFY(!player->Preloaded(a));
  }

  // A file that changes or goes between its preroll and its start: rewritten, it is opened
  // anew and its new content plays; gone or no longer audio, the start fails and says why.
  void fileChangedBetweenPrerollAndStart_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("plays");
    QTest::addColumn<qint64>("length");
    QTest::newRow("rewritten longer") << "longer" << true << qint64(900);
    QTest::newRow("removed") << "remove" << false << qint64(0);
    QTest::newRow("overwritten with garbage") << "garbage" << false << qint64(0);
  }
  void fileChangedBetweenPrerollAndStart() {
    QFETCH(QString, change);
    QFETCH(bool, plays);
    QFETCH(qint64, length);
    const QString path = Tone(QStringLiteral("changing"), 300);
    auto player = NewPlayer();
    QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
    QSignalSpy firstBuffers(player.get(), &IMediaPlayer::FirstBuffer);
    player->Preload(path);
    QTRY_VERIFY_WITH_TIMEOUT(player->Preloaded(path), 5000);
    if (change == QLatin1String("longer")) {
      QVERIFY(TestAudio::WriteTone(path, Format::Wav, 900, 660));
    } else if (change == QLatin1String("remove")) {
      QVERIFY(QFile::remove(path));
    } else {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(QByteArray(4096, 'x'));
    }
    QString error;
    QCOMPARE(StartPlaying(*player, path, &error), plays);
    if (!plays) {
      QVERIFY(!error.isEmpty());
      QVERIFY(!player->IsOpen());
      QCOMPARE(player->LastOpenErrorKind(), IMediaPlayer::ekUnplayableFile);
      QCOMPARE(firstBuffers.count(), 0); // nothing of the prerolled sound was heard
      return;
    }
    QVERIFY2(qAbs(player->Length() - length) <= LengthTolerance,
             qPrintable(QString::number(player->Length())));
    QVERIFY(ends.wait(5000));
    QCOMPARE(player->Position(), player->Length());
  }

  void volumeFollowsTheOutputLevel() {
    auto player = NewPlayer();
    player->SetVolume(80);
    TOutputLevel::Instance().SetLevel(50);
    QVERIFY(SameGain(player->AppliedVolume(), 0.4));
    player->FileName = Tone(QStringLiteral("volume"), 300);
    player->PlayWhenReady();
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
    QString error;
    QVERIFY2(StartPlaying(*player, Tone(QStringLiteral("broken-output"), 500), &error),
             qPrintable(error));
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.at(0).at(0).value<IMediaPlayer::TErrorKind>(), IMediaPlayer::ekOutputBroken);
    QVERIFY(!errors.at(0).at(1).toString().isEmpty());
    QCOMPARE(player->Mode(), IMediaPlayer::mpStopped);

    // The next file, opened without a close, gets a new pipeline with the sink now chosen.
    qputenv("SONAVEL_AUDIOSINK", TestSink);
    QVERIFY2(StartPlaying(*player, Tone(QStringLiteral("after-broken-output"), 300), &error),
             qPrintable(error));
    QVERIFY(ends.wait(5000));
    QCOMPARE(errors.count(), 1);
  }

  void badSinkDescriptionFailsTheOpen() {
    qputenv("SONAVEL_AUDIOSINK", "no-such-sink-element");
    auto player = NewPlayer();
    QSignalSpy failed(player.get(), &IMediaPlayer::OpenFailed);
    QString error;
    QVERIFY(!StartPlaying(*player, Tone(QStringLiteral("bad-sink"), 300), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(failed.first().at(0).value<IMediaPlayer::TErrorKind>(), IMediaPlayer::ekOutputBroken);
    QCOMPARE(player->LastOpenErrorKind(), IMediaPlayer::ekOutputBroken);
  }

  void closeAndDestroyAtAnyTime() {
    const QString path = Tone(QStringLiteral("close"), 300);
    {
      auto player = NewPlayer();
      QSignalSpy ends(player.get(), &IMediaPlayer::EndOfStream);
      QSignalSpy started(player.get(), &IMediaPlayer::Started);
      QSignalSpy failed(player.get(), &IMediaPlayer::OpenFailed);
      player->FileName = path;
      player->PlayWhenReady();
      player->Close(); // while the file is being prerolled
      QVERIFY(!player->IsOpen());
      QVERIFY(!player->Opening());
      QCOMPARE(player->Mode(), IMediaPlayer::mpNotReady);
      QCOMPARE(player->Position(), 0);
      QCOMPARE(player->Length(), 0);
      player->Close(); // twice is fine
      player->StopAndClose();
      // The closed open never sounds: the same file on the same player is the next to start.
      QVERIFY(StartPlaying(*player, path));
      QVERIFY(ends.wait(5000));
      QCOMPARE(started.count(), 1);
      QCOMPARE(failed.count(), 0);
      QCOMPARE(ends.count(), 1);
    }
    {
      // Destroyed while playing, and with the end of stream still queued.
      auto player = NewPlayer();
      QVERIFY(StartPlaying(*player, path));
      QThread::msleep(500); // busy (not waiting) until the end has been posted
    }
    {
      // Destroyed while its file is being prerolled, and with a spare prerolling.
      auto player = NewPlayer();
      player->Preload(Tone(QStringLiteral("close-spare"), 300));
      player->FileName = path;
      player->PlayWhenReady();
    }
  }
};

QTEST_GUILESS_MAIN(TestGstPlayer)
#include "tst_gstplayer.moc"
