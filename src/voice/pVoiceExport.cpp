/*
 * Builds a broadcast audio file. The text is first spoken into a temporary WAV file, which
 * TWavReader reads back as mono. An optional chime and optional background music are then decoded
 * at the speech's sample rate. TBroadcastMix::Render lays out each repetition as a head start
 * followed by the speech: the chime plays from the start of every repetition, the music starts
 * with each speech, and the sum is clipped to 16 bits. The rendered audio is pushed in one-second
 * chunks to a writer that encodes the file. Progress runs to 50 for the speech and to 99 for
 * mixing and encoding; 100 is reported only after the file is committed.
 */
#include "voice/pVoiceExport.h"

#include "platform/pGstDecode.h"
#include "platform/pGstPcm.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace {
constexpr int kPollMs = 20;
// Background music longer than this is read this far and looped from there: a file of
// hours must not fill the memory.
constexpr qint64 kMaxBackgroundSeconds = 600;
// The chime is cut where the next repetition starts; more than this is never heard in a
// sensible announcement and is not read.
constexpr qint64 kMaxChimeSeconds = 120;
// Share of the progress bar that the speech takes; the rest is mixing and encoding.
constexpr int kSpeechShare = 50;

// The speech as the engine wrote it: 16-bit PCM in a WAV file, read piece by piece and
// mixed down to mono.
class TWavReader {
public:
  // Walks the RIFF chunks until the data chunk. A fmt chunk must come before it, and other chunks
  // are skipped.
  bool Open(const QString &fileName, QString *errorText) {
    FFile.setFileName(fileName);
    if (!FFile.open(QIODevice::ReadOnly)) return Fail(errorText, FFile.errorString());
    char head[12];
    if (FFile.read(head, 12) != 12 || memcmp(head, "RIFF", 4) != 0 ||
        memcmp(head + 8, "WAVE", 4) != 0)
      return Fail(errorText, QStringLiteral("The speech file is not a WAV file"));
    bool format = false;
    for (;;) {
      char chunk[8];
      if (FFile.read(chunk, 8) != 8)
        return Fail(errorText, QStringLiteral("The speech file has no sound data"));
      const quint32 size = qFromLittleEndian<quint32>(chunk + 4);
      if (memcmp(chunk, "fmt ", 4) == 0) {
        // Chunk bodies are padded to an even length, so an odd size is read one byte longer.
        const QByteArray body = FFile.read(qint64(size) + (size & 1));
        if (body.size() < 16) return Fail(errorText, QStringLiteral("Bad speech file format"));
        char fmt[16];
        memcpy(fmt, body.constData(), sizeof fmt);
        const quint16 tag = qFromLittleEndian<quint16>(fmt);
        FChannels = qFromLittleEndian<quint16>(fmt + 2);
        FRate = int(qFromLittleEndian<quint32>(fmt + 4));
        const quint16 bits = qFromLittleEndian<quint16>(fmt + 14);
        if (tag != 1 || bits != 16 || FChannels < 1 || FRate <= 0)
          return Fail(errorText, QStringLiteral("The speech file is not 16-bit PCM"));
        format = true;
      } else if (memcmp(chunk, "data", 4) == 0) {
        if (!format) return Fail(errorText, QStringLiteral("Bad speech file format"));
        FDataOffset = FFile.pos();
        const qint64 available = FFile.size() - FDataOffset;
        // A data size larger than the file is cut to the bytes actually present. For example, 1000
        // bytes of stereo at 4 bytes a frame give 250 frames.
        FFrames = std::min<qint64>(size, available) / (2 * FChannels);
        return true;
      } else if (!FFile.seek(FFile.pos() + size + (size & 1)))
        return Fail(errorText, QStringLiteral("The speech file has no sound data"));
    }
  }

  int Rate() const { return FRate; }
  qint64 Frames() const { return FFrames; }

  // Fills n mono samples starting at frame pos by averaging the channels, so stereo samples 1000
  // and -200 give 400. Frames past the end, or not read, stay zero.
  void Read(qint64 pos, int n, int16_t *dest) {
    std::fill(dest, dest + n, int16_t(0));
    const qint64 frames = std::clamp<qint64>(FFrames - pos, 0, n);
    if (frames <= 0 || !FFile.seek(FDataOffset + pos * 2 * FChannels)) return;
    FBuffer.resize(size_t(frames) * size_t(FChannels));
    const qint64 bytes = FFile.read(reinterpret_cast<char *>(FBuffer.data()),
                                    qint64(FBuffer.size() * sizeof(int16_t)));
    // A short read converts only the whole frames it returned; the rest of dest keeps the zeros
    // from the fill.
    const qint64 got = std::max<qint64>(bytes, 0) / (2 * FChannels);
    for (qint64 i = 0; i < got; ++i) {
      int sum = 0;
      for (int c = 0; c < FChannels; ++c)
        sum += qFromLittleEndian<qint16>(FBuffer[size_t(i * FChannels + c)]);
      dest[i] = int16_t(sum / FChannels);
    }
  }

private:
  static bool Fail(QString *errorText, const QString &text) {
    if (errorText) *errorText = text;
    return false;
  }
  QFile FFile;
  qint64 FDataOffset = 0;
  qint64 FFrames = 0;
  int FChannels = 1;
  int FRate = 0;
  std::vector<int16_t> FBuffer;
};

// Saturates instead of wrapping: 30000 + 10000 gives 32767.
int16_t Clip(int32_t v) {
  return int16_t(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                     std::numeric_limits<int16_t>::max()));
}
} // namespace

// Even with Repetitions of zero or less, one repetition is rendered.
qint64 TBroadcastMix::Length() const {
  return qint64(std::max(Repetitions, 1)) * (HeadStart + SpeechLength);
}

void TBroadcastMix::Render(
    qint64 from, int count, int16_t *out,
    const std::function<void(qint64 pos, int n, int16_t *dest)> &speech) const {
  const qint64 period = HeadStart + SpeechLength;
  std::fill(out, out + count, int16_t(0));
  if (period <= 0) return;
  const auto chimeLength = qint64(Chime.size());
  const auto musicLength = qint64(Background.size());
  std::vector<int16_t> spoken;
  int done = 0;
  while (done < count) {
    const qint64 t = from + done;
    if (t >= Length()) break;
    const qint64 repetition = t / period;
    const qint64 offset = t % period;
    // One piece lies wholly in the head start or wholly in the speech of one repetition.
    const qint64 pieceEnd = offset < HeadStart ? HeadStart : period;
    const int n = int(std::min<qint64>(count - done, pieceEnd - offset));
    int16_t *dest = out + done;
    const bool inSpeech = offset >= HeadStart;
    if (inSpeech && speech) {
      spoken.resize(size_t(n));
      speech(offset - HeadStart, n, spoken.data());
    }
    // Where the music is: it starts with each speech; in a head start it is the previous
    // repetition's music running on (none before the first speech).
    qint64 music = -1;
    if (musicLength > 0) {
      if (inSpeech)
        music = offset - HeadStart;
      else if (repetition > 0)
        music = SpeechLength + offset;
    }
    for (int i = 0; i < n; ++i) {
      int32_t v = 0;
      if (inSpeech && speech) v += spoken[size_t(i)];
      const qint64 o = offset + i;
      // The chime is indexed by the offset within the repetition, so a chime longer than the head
      // start overlaps the speech.
      if (o < chimeLength) v += Chime[size_t(o)];
      if (music >= 0) v += Background[size_t((music + i) % musicLength)];
      dest[i] = Clip(v);
    }
    done += n;
  }
}

bool WriteBroadcastFile(ISpeechVoice &voice, const QString &text, const QString &fileName,
                        const TBroadcastSound &sound, QString *errorText,
                        const std::function<bool(int)> &progress) {
  auto fail = [errorText](const QString &why) {
    if (errorText) *errorText = why;
    return false;
  };
  int reported = 0;
  auto report = [&](int percent) {
    // Progress never goes backwards and stays at 99 or below until the file is committed.
    reported = std::max(reported, std::min(percent, 99));
    return !progress || progress(reported);
  };

  // The speech alone first, as the plain export writes it.
  QTemporaryDir work(QDir::tempPath() + QStringLiteral("/sonavel-export-XXXXXX"));
  if (!work.isValid()) return fail(QStringLiteral("Cannot make a temporary folder"));
  const QString speechFile = work.filePath(QStringLiteral("speech.wav"));
  if (!voice.SpeakToFile(text, speechFile, errorText,
                         [&](int percent) { return report(percent * kSpeechShare / 100); }))
    return false;
  TWavReader speech;
  if (!speech.Open(speechFile, errorText)) return false;
  const int rate = speech.Rate();

  TBroadcastMix mix;
  mix.SpeechLength = speech.Frames();
  mix.Repetitions = std::max(sound.Repetitions, 1);
  // Used by decoding to stop when the progress callback asks to cancel.
  const auto cancelled = [&] { return !report(kSpeechShare); };
  if (!sound.ChimeFile.isEmpty()) {
    QString why;
    const qint64 limit = qint64(rate) * kMaxChimeSeconds;
    if (DecodeAudioFile(sound.ChimeFile, rate, &mix.Chime, &why, limit, cancelled))
      mix.HeadStart = qint64(rate) * sound.HeadStartMs / 1000;
    else if (why == QLatin1String("Cancelled"))
      return fail(why);
    else
      qWarning("The chime is left out of the file: %s", qPrintable(why));
  }
  if (!sound.BackgroundFile.isEmpty()) {
    QString why;
    // Never more is heard of it than one repetition holds before the music restarts.
    const qint64 limit =
        std::min(qint64(rate) * kMaxBackgroundSeconds, mix.HeadStart + mix.SpeechLength);
    if (!DecodeAudioFile(sound.BackgroundFile, rate, &mix.Background, &why, limit, cancelled)) {
      if (why == QLatin1String("Cancelled")) return fail(why);
      qWarning("The background music is left out of the file: %s", qPrintable(why));
      // A failed decode may leave partial samples; clearing them keeps the mix free of music and
      // makes the writer treat the file as speech.
      mix.Background.clear();
    }
  }

  std::unique_ptr<TGstPcmFileWriter> writer =
      TGstPcmFileWriter::Create(rate, fileName, 1.0, errorText,
                                mix.Background.empty() ? TGstPcmFileWriter::TContent::Speech
                                                       : TGstPcmFileWriter::TContent::Music);
  if (!writer) return false;
  const qint64 length = mix.Length();
  // Each chunk holds one second of frames, and at least one frame.
  const int chunk = std::max(rate, 1);
  std::vector<int16_t> buffer(static_cast<size_t>(chunk));
  const auto speechAt = [&speech](qint64 pos, int n, int16_t *dest) { speech.Read(pos, n, dest); };
  auto cancel = [&] {
    writer->Cancel();
    return fail(QStringLiteral("Cancelled"));
  };
  for (qint64 pos = 0; pos < length;) {
    // Waits while the writer has enough queued, polling every kPollMs so that cancellation is
    // still noticed.
    while (!writer->WantsData() && !writer->IsDone()) {
      if (!report(kSpeechShare)) return cancel();
      writer->WaitUntilWritten(kPollMs);
    }
    // The writer finishing before all frames are pushed means it failed.
    if (writer->IsDone()) break; // failed: Commit tells why
    const int n = int(std::min<qint64>(chunk, length - pos));
    mix.Render(pos, n, buffer.data(), speechAt);
    if (!writer->Push(buffer.data(), n)) break;
    pos += n;
    // Mixing progress runs from 50 up to 99 when pos reaches length.
    if (!report(kSpeechShare + int((100 - kSpeechShare - 1) * pos / length))) return cancel();
  }
  writer->Finish();
  // Drains the writer until everything is written, still honouring cancellation.
  while (!writer->WaitUntilWritten(kPollMs))
    if (!report(reported)) return cancel();
  if (!writer->Commit(errorText)) return false;
  // 100 is reported only after a successful commit.
  if (progress) progress(100);
  return true;
}
