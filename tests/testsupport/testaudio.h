#pragma once
// Tiny audio files for the tests: a sine tone of a given length in every format this
// machine's GStreamer can write (and a hand-made MIDI file), plus broken files.
#include <QList>
#include <QString>

namespace TestAudio {
enum class Format {
  Wav,          // PCM in RIFF
  Mp3,          // MPEG-1 layer III, variable rate with a length header, as encoders write it
  Mp3Cbr,       // MPEG-1 layer III, constant rate, no length header (the length is estimated)
  Ogg,          // Vorbis in Ogg
  Flac,         // FLAC
  Wma,          // WMA v2 in ASF
  Asf,          // WMA v2 in ASF, named .asf
  Wmv,          // WMA v2 in ASF, named .wmv (audio only)
  Mp4,          // AAC in MP4
  Mpg,          // MPEG-1 layer II in an MPEG-1 program stream
  Dat,          // the same, named .dat as on a video CD
  Avi,          // MP3 in AVI
  Mid,          // Standard MIDI file, one note (written by hand, needs no encoder)
  AviWithVideo, // AVI with a small motion-JPEG picture track and PCM sound
};

// Every format above.
QList<Format> AllFormats();
// The formats this machine can write now (the encoders and muxers exist).
QList<Format> WritableFormats();
bool CanWrite(Format format);
// True when the installed GStreamer has a decoder for the format (MIDI needs a synthesiser).
bool CanPlay(Format format);
// File name suffix without the dot ("wav", "mp3", ...).
QString Suffix(Format format);
// Short name for test tables ("wav", "mp3", "mp3-cbr", "avi+video", ...).
QString Name(Format format);

// Writes a sine tone of durationMs (rounded to 10 ms) at frequency Hz to path.
// Returns false with a reason when the format cannot be written here.
bool WriteTone(const QString &path, Format format, int durationMs, double frequency = 440.0,
               QString *error = nullptr);
// Writes dir/baseName.<suffix> and returns its path; an empty text on failure.
QString MakeTone(const QString &dir, const QString &baseName, Format format, int durationMs,
                 double frequency = 440.0);

enum class Broken {
  Empty,        // zero bytes
  Garbage,      // random bytes (fixed seed)
  Text,         // a plain text file with an audio name
  TruncatedWav, // a wav cut inside its header
  TruncatedMp3, // the first frames' bytes of an mp3, too few to recognise
  TruncatedOgg, // an Ogg Vorbis file cut inside its header pages
  TruncatedWma, // an ASF file cut inside its header object
  PicturesOnly, // an avi with a picture track and no sound
};
QList<Broken> AllBroken();
QString Name(Broken kind);
// Writes a broken file dir/<name>.<suffix> (the suffix the file pretends to have) and
// returns its path, or an empty text when the file it is cut from cannot be written here.
QString MakeBroken(const QString &dir, Broken kind);

// Writes a wav of durationMs whose data is then cut to keepPercent of its length, leaving
// the header's length as it was: a damaged file that still plays its first part.
QString MakeCutWav(const QString &dir, const QString &baseName, int durationMs, int keepPercent);
} // namespace TestAudio
