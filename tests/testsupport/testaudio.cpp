/*
 * Makes audio test files for other tests: tones in many container formats encoded through
 * GStreamer pipelines written as text, a one-note MIDI file built by hand, and damaged files.
 * CanWrite and CanPlay probe which GStreamer element factories are installed, so callers can skip
 * formats this machine lacks; ChosenChain picks the first encoder chain whose elements all exist.
 * WriteTone builds a pipeline description, and RunPipeline parses it, points the element named
 * "out" at the path and blocks until the stream ends or fails. MakeTone, MakeBroken and MakeCutWav
 * add file naming and truncation after encoding.
 */
#include "testsupport/testaudio.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>

namespace TestAudio {
namespace {
constexpr int SampleRate = 44100;
// 441 samples per buffer is 10 ms at 44100 Hz, so the buffer count is the duration in 10 ms steps.
constexpr int SamplesPer10Ms = SampleRate / 100;

void EnsureGst() {
  static std::once_flag once;
  // Initialises GStreamer at most once per process, even from several threads, and skips it if the
  // application has already done so.
  std::call_once(once, [] {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  });
}

bool HasElement(const char *name) {
  EnsureGst();
  // The lookup returns a reference that must be dropped; only the factory's presence matters here.
  GstElementFactory *factory = gst_element_factory_find(name);
  if (!factory) return false;
  gst_object_unref(factory);
  return true;
}

bool HasAll(const QStringList &names) {
  for (const QString &name : names)
    if (!HasElement(name.toUtf8().constData())) return false;
  return true;
}

bool HasAny(const QStringList &names) {
  for (const QString &name : names)
    if (HasElement(name.toUtf8().constData())) return true;
  return false;
}

// Encoder chains for each format, best first; the first whose elements all exist is used.
QStringList EncoderChains(Format format) {
  // Mid has no chain, so ChosenChain returns empty for it; CanWrite and WriteTone treat Mid on
  // their own.
  switch (format) {
  case Format::Wav:
    return {QStringLiteral("wavenc")};
  case Format::Mp3:
    return {QStringLiteral("lamemp3enc ! xingmux"), QStringLiteral("lamemp3enc")};
  case Format::Mp3Cbr:
    return {QStringLiteral("lamemp3enc target=bitrate cbr=true bitrate=128")};
  case Format::Ogg:
    return {QStringLiteral("vorbisenc ! oggmux")};
  case Format::Flac:
    return {QStringLiteral("flacenc")};
  case Format::Wma:
  case Format::Asf:
  case Format::Wmv:
    return {QStringLiteral("avenc_wmav2 ! asfmux"), QStringLiteral("avenc_wmav1 ! asfmux"),
            QStringLiteral("avenc_wmav2 ! avmux_asf")};
  case Format::Mp4:
    return {QStringLiteral("avenc_aac ! mp4mux"), QStringLiteral("voaacenc ! mp4mux"),
            QStringLiteral("fdkaacenc ! mp4mux"), QStringLiteral("faac ! mp4mux")};
  case Format::Mpg:
  case Format::Dat:
    return {QStringLiteral("avenc_mp2 ! avmux_mpeg"), QStringLiteral("avenc_mp2 ! mpegpsmux"),
            QStringLiteral("twolame ! mpegpsmux")};
  case Format::Avi:
    return {QStringLiteral("lamemp3enc ! avimux")};
  case Format::AviWithVideo:
    return {QStringLiteral("jpegenc ! avimux")}; // plus videotestsrc, see WriteTone
  case Format::Mid:
    return {};
  }
  return {};
}

// Only the first word of each " ! " part is checked as an element name, so properties are ignored:
// "lamemp3enc target=bitrate cbr=true bitrate=128" needs only lamemp3enc.
QString ChosenChain(Format format) {
  for (const QString &chain : EncoderChains(format)) {
    QStringList names;
    for (const QString &part : chain.split(QStringLiteral(" ! ")))
      names << part.section(QLatin1Char(' '), 0, 0);
    // The video variant also needs videotestsrc, which is not part of its chain string.
    if (format == Format::AviWithVideo) names << QStringLiteral("videotestsrc");
    if (HasAll(names)) return chain;
  }
  return {};
}

bool RunPipeline(const QString &description, const QString &path, QString *error) {
  EnsureGst();
  GError *parseError = nullptr;
  // gst_parse_launch can return a pipeline and also set an error, so the error is cleared on both
  // paths.
  GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &parseError);
  if (!pipeline) {
    if (error) *error = QString::fromUtf8(parseError ? parseError->message : "parse failed");
    g_clear_error(&parseError);
    return false;
  }
  g_clear_error(&parseError);
  // The description must contain an element named "out" with a location property.
  // gst_bin_get_by_name returns a reference, hence the unref.
  GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
  gst_object_unref(sink);

  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus *bus = gst_element_get_bus(pipeline);
  // Blocks up to 20 s for end of stream or an error. The sources' num-buffers limits make the
  // stream end by itself.
  GstMessage *message = gst_bus_timed_pop_filtered(
      bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  // A null message means the wait timed out, so the default error text remains.
  bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (!ok && error) {
    *error = QStringLiteral("encoding timed out");
    if (message) {
      GError *gerror = nullptr;
      gst_message_parse_error(message, &gerror, nullptr);
      *error = QString::fromUtf8(gerror ? gerror->message : "error");
      g_clear_error(&gerror);
    }
  }
  if (message) gst_message_unref(message);
  gst_object_unref(bus);
  // The pipeline is set to NULL before the last reference goes, so it stops cleanly.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return ok;
}

// MIDI variable-length number: 7 bits per byte, most significant group first, with the high bit
// set on every byte but the last. For example, 500 becomes 0x83 0x74.
void AppendVarLen(QByteArray &out, quint32 value) {
  QByteArray bytes;
  bytes.prepend(char(value & 0x7F));
  while ((value >>= 7) != 0)
    bytes.prepend(char((value & 0x7F) | 0x80));
  out += bytes;
}

// Writes the low `bytes` bytes of value, most significant first: 500 in two bytes becomes 0x01
// 0xF4.
void AppendBigEndian(QByteArray &out, quint32 value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i)
    out += char((value >> (8 * i)) & 0xFF);
}

// One note of the tone's pitch, lasting durationMs: 500 ticks a quarter note at 500000 us
// a quarter note makes one tick one millisecond.
bool WriteMidi(const QString &path, int durationMs, double frequency, QString *error) {
  // Nearest MIDI note to the frequency, clamped to 0–127. For 1000 Hz: 69 + 12·log2(1000/440) ≈
  // 83.2, which rounds to 83.
  const int note = std::clamp(int(std::lround(69 + 12 * std::log2(frequency / 440.0))), 0, 127);
  QByteArray track;
  track += QByteArray::fromHex("00ff510307a120"); // tempo 500000 us per quarter
  track += QByteArray::fromHex("00c000");         // program 0 on channel 1
  track += QByteArray::fromHex("0090") + char(note) + char(100);
  // The duration is the delta time before the next event, so the note sounds for durationMs ticks.
  AppendVarLen(track, quint32(durationMs));
  track += QByteArray::fromHex("80") + char(note) + char(0);
  track += QByteArray::fromHex("00ff2f00"); // end of track
  // The header chunk is written first; the track chunk's length can be given only after the track
  // bytes are complete.
  QByteArray file("MThd");
  AppendBigEndian(file, 6, 4);
  AppendBigEndian(file, 0, 2);   // format 0
  AppendBigEndian(file, 1, 2);   // one track
  AppendBigEndian(file, 500, 2); // ticks per quarter note
  file += "MTrk";
  AppendBigEndian(file, quint32(track.size()), 4);
  file += track;
  QFile out(path);
  // A short write counts as failure, and QFile's error text is passed on.
  if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) {
    if (error) *error = out.errorString();
    return false;
  }
  return true;
}

// Reports failure with no error text.
bool WriteBytes(const QString &path, const QByteArray &bytes) {
  QFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

QString CutTone(const QString &dir, const QString &baseName, Format format, qint64 keepBytes) {
  // Encodes a 500 ms tone, then truncates it to keepBytes, or keeps it whole if it is already
  // shorter; returns empty on any failure.
  const QString path = MakeTone(dir, baseName, format, 500);
  if (path.isEmpty()) return {};
  QFile file(path);
  if (!file.resize(std::min(keepBytes, file.size()))) return {};
  return path;
}
} // namespace

QList<Format> AllFormats() {
  return {Format::Wav, Format::Mp3, Format::Mp3Cbr, Format::Ogg,         Format::Flac,
          Format::Wma, Format::Asf, Format::Wmv,    Format::Mp4,         Format::Mpg,
          Format::Dat, Format::Avi, Format::Mid,    Format::AviWithVideo};
}

// Filters AllFormats in its order, keeping only those this machine can encode.
QList<Format> WritableFormats() {
  QList<Format> formats;
  for (Format format : AllFormats())
    if (CanWrite(format)) formats << format;
  return formats;
}

bool CanWrite(Format format) {
  // MIDI is written by hand and needs no GStreamer elements.
  if (format == Format::Mid) return true;
  return HasAll({QStringLiteral("audiotestsrc"), QStringLiteral("audioconvert"),
                 QStringLiteral("audioresample"), QStringLiteral("filesink")}) &&
         !ChosenChain(format).isEmpty();
}

// A format counts as playable when its demuxer or parser exists plus at least one of the listed
// decoders.
bool CanPlay(Format format) {
  const QStringList mp3 = {QStringLiteral("mpg123audiodec"), QStringLiteral("avdec_mp3"),
                           QStringLiteral("avdec_mp3float")};
  const QStringList mp2 = {QStringLiteral("avdec_mp2float"), QStringLiteral("mpg123audiodec"),
                           QStringLiteral("avdec_mp3")};
  switch (format) {
  case Format::Wav:
    return HasElement("wavparse");
  case Format::Mp3:
  case Format::Mp3Cbr:
    return HasElement("mpegaudioparse") && HasAny(mp3);
  case Format::Ogg:
    return HasAll({QStringLiteral("oggdemux"), QStringLiteral("vorbisdec")});
  case Format::Flac:
    return HasAll({QStringLiteral("flacparse"), QStringLiteral("flacdec")});
  case Format::Wma:
  case Format::Asf:
  case Format::Wmv:
    return HasElement("asfdemux") &&
           HasAny({QStringLiteral("avdec_wmav2"), QStringLiteral("avdec_wmav1")});
  case Format::Mp4:
    return HasElement("qtdemux") && HasAny({QStringLiteral("avdec_aac"), QStringLiteral("faad"),
                                            QStringLiteral("fdkaacdec")});
  case Format::Mpg:
  case Format::Dat:
    return HasElement("mpegpsdemux") && HasAny(mp2);
  case Format::Avi:
    return HasElement("avidemux") && HasAny(mp3);
  case Format::AviWithVideo:
    // The video variant's sound is plain PCM, so the demuxer alone is enough.
    return HasElement("avidemux");
  case Format::Mid:
    return HasElement("midiparse") &&
           HasAny({QStringLiteral("fluiddec"), QStringLiteral("wildmidi")});
  }
  return false;
}

QString Suffix(Format format) {
  switch (format) {
  case Format::Wav:
    return QStringLiteral("wav");
  case Format::Mp3:
  case Format::Mp3Cbr:
    return QStringLiteral("mp3");
  case Format::Ogg:
    return QStringLiteral("ogg");
  case Format::Flac:
    return QStringLiteral("flac");
  case Format::Wma:
    return QStringLiteral("wma");
  case Format::Asf:
    return QStringLiteral("asf");
  case Format::Wmv:
    return QStringLiteral("wmv");
  case Format::Mp4:
    return QStringLiteral("mp4");
  case Format::Mpg:
    return QStringLiteral("mpg");
  case Format::Dat:
    return QStringLiteral("dat");
  case Format::Avi:
  case Format::AviWithVideo:
    return QStringLiteral("avi");
  case Format::Mid:
    return QStringLiteral("mid");
  }
  return {};
}

QString Name(Format format) {
  // These two share a suffix with another format, so they get distinct names.
  if (format == Format::Mp3Cbr) return QStringLiteral("mp3-cbr");
  if (format == Format::AviWithVideo) return QStringLiteral("avi+video");
  return Suffix(format);
}

bool WriteTone(const QString &path, Format format, int durationMs, double frequency,
               QString *error) {
  // At least 10 ms, so the source sends at least one buffer.
  durationMs = std::max(durationMs, 10);
  if (format == Format::Mid) return WriteMidi(path, durationMs, frequency, error);
  const QString chain = ChosenChain(format);
  if (chain.isEmpty()) {
    if (error) *error = QStringLiteral("no encoder for %1 here").arg(Name(format));
    return false;
  }
  // Rounds up to whole buffers: 25 ms gives 3 buffers, which is 30 ms of sound.
  const int buffers = (durationMs + 9) / 10;
  const QString tone =
      QStringLiteral("audiotestsrc wave=sine freq=%1 num-buffers=%2 samplesperbuffer=%3 ! "
                     "audio/x-raw,rate=%4,channels=1")
          .arg(QString::number(frequency, 'f', 3))
          .arg(buffers)
          .arg(SamplesPer10Ms)
          .arg(SampleRate);
  QString description;
  // At 25 fps a frame lasts 40 ms, so the frame count is rounded up: 500 ms gives 13 frames. The
  // tone caps gain format=S16LE and feed the mux as a second input.
  if (format == Format::AviWithVideo) {
    // 25 pictures a second for the same length, with the sound as plain PCM.
    description =
        QStringLiteral("videotestsrc num-buffers=%1 ! video/x-raw,width=160,height=120,"
                       "framerate=25/1 ! %2 name=mux ! filesink name=out %3,format=S16LE ! mux.")
            .arg((durationMs + 39) / 40)
            .arg(chain, tone);
  } else {
    // audioconvert and audioresample adapt the raw tone to whatever the encoder accepts.
    description = QStringLiteral("%1 ! audioconvert ! audioresample ! %2 ! filesink name=out")
                      .arg(tone, chain);
  }
  // Any old file is removed first, so a failed run cannot leave a stale file that looks valid.
  QFile::remove(path);
  return RunPipeline(description, path, error);
}

QString MakeTone(const QString &dir, const QString &baseName, Format format, int durationMs,
                 double frequency) {
  // The path is dir/baseName.suffix; an empty string means writing failed.
  const QString path = QDir(dir).filePath(baseName + QLatin1Char('.') + Suffix(format));
  return WriteTone(path, format, durationMs, frequency) ? path : QString();
}

QList<Broken> AllBroken() {
  return {Broken::Empty,        Broken::Garbage,      Broken::Text,         Broken::TruncatedWav,
          Broken::TruncatedMp3, Broken::TruncatedOgg, Broken::TruncatedWma, Broken::PicturesOnly};
}

QString Name(Broken kind) {
  switch (kind) {
  case Broken::Empty:
    return QStringLiteral("empty");
  case Broken::Garbage:
    return QStringLiteral("garbage");
  case Broken::Text:
    return QStringLiteral("text");
  case Broken::TruncatedWav:
    return QStringLiteral("truncated-wav");
  case Broken::TruncatedMp3:
    return QStringLiteral("truncated-mp3");
  case Broken::TruncatedOgg:
    return QStringLiteral("truncated-ogg");
  case Broken::TruncatedWma:
    return QStringLiteral("truncated-wma");
  case Broken::PicturesOnly:
    return QStringLiteral("pictures-only");
  }
  return {};
}

QString MakeBroken(const QString &dir, Broken kind) {
  const QString base = QDir(dir).filePath(Name(kind));
  switch (kind) {
  case Broken::Empty: {
    const QString path = base + QStringLiteral(".wav");
    // A zero-byte file with a .wav name.
    return WriteBytes(path, {}) ? path : QString();
  }
  case Broken::Garbage: {
    // A fixed seed makes the same 8192 random bytes on every run.
    std::mt19937 random(20240501);
    QByteArray bytes(8192, Qt::Uninitialized);
    for (char &byte : bytes)
      byte = char(random() & 0xFF);
    const QString path = base + QStringLiteral(".mp3");
    return WriteBytes(path, bytes) ? path : QString();
  }
  case Broken::Text: {
    const QString path = base + QStringLiteral(".wma");
    // UTF-8 text repeated 200 times, under a .wma name.
    return WriteBytes(path, QStringLiteral("这不是声音文件。\n").repeated(200).toUtf8())
               ? path
               : QString();
  }
  case Broken::TruncatedWav:
    // Each truncated kind keeps only its given number of leading bytes of a 500 ms tone.
    return CutTone(dir, Name(kind), Format::Wav, 20);
  case Broken::TruncatedMp3:
    return CutTone(dir, Name(kind), Format::Mp3, 300);
  case Broken::TruncatedOgg:
    return CutTone(dir, Name(kind), Format::Ogg, 100);
  case Broken::TruncatedWma:
    return CutTone(dir, Name(kind), Format::Wma, 1000);
  case Broken::PicturesOnly: {
    // Returns empty when the video elements are missing, so callers can skip this case.
    if (!HasAll({QStringLiteral("videotestsrc"), QStringLiteral("jpegenc"),
                 QStringLiteral("avimux"), QStringLiteral("filesink")}))
      return {};
    const QString path = base + QStringLiteral(".avi");
    // Video frames only, with no sound track.
    return RunPipeline(QStringLiteral("videotestsrc num-buffers=10 ! video/x-raw,width=160,"
                                      "height=120,framerate=25/1 ! jpegenc ! avimux ! "
                                      "filesink name=out"),
                       path, nullptr)
               ? path
               : QString();
  }
  }
  return {};
}

QString MakeCutWav(const QString &dir, const QString &baseName, int durationMs, int keepPercent) {
  const QString path = MakeTone(dir, baseName, Format::Wav, durationMs);
  if (path.isEmpty()) return {};
  QFile file(path);
  constexpr qint64 header = 44; // RIFF, fmt and data chunk headers as wavenc writes them
  const qint64 data = file.size() - header;
  // Keeps keepPercent of the sample data, clamped to 0–100, rounded down to an even byte count:
  // for 999 data bytes at 51%, 509 becomes 508 and the file is cut to 552 bytes.
  const qint64 keep = header + (data * std::clamp(keepPercent, 0, 100) / 100) / 2 * 2;
  return file.resize(keep) ? path : QString();
}
} // namespace TestAudio
