#pragma once
// The speech engine seam: what the voice announcements need of a text-to-speech engine.
// A catalogue of voices in a stable order, one shared voice object whose current speech
// can be cut off, paused and resumed, speaking without waiting plus a wait from another
// thread, and writing speech to an audio file. One implementation on espeak-ng; the PCM
// it makes is played through GStreamer at the program's output level.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct TVoiceToken {
  QString Description; // shown in every voice drop-down
  QString EngineName;  // the engine's own voice name (espeak-ng: e.g. "cmn-latn-pinyin")
  QString Language;    // e.g. "cmn", "yue", "en"
  bool Chinese = false;
};

// One speech in progress: made by ISpeechVoice::Speak, kept alive by whoever waits on it.
class ISpeech {
public:
  virtual ~ISpeech() = default;
  // Blocks the calling thread (the speech worker) until the speech has ended, was purged,
  // or timeoutMs passed. True when it ended or was purged.
  virtual bool WaitUntilDone(qint64 timeoutMs) = 0;
  virtual bool Done() const = 0;
};

// Rewrites a text just before it is synthesised with the given voice (e.g. dates, times and
// numbers in words of the voice's language). Called off the caller's thread, on pieces of
// the text (a sentence or a few, never splitting a date, time or number): it must be a
// pure function of its arguments.
using TSpeechTextFilter = std::function<QString(const QString &text, const TVoiceToken &voice)>;

// The shared voice object. Pause, Resume and Purge reach only the current speech (the one
// started by the latest Speak since the latest Disconnect).
class ISpeechVoice {
public:
  virtual ~ISpeechVoice() = default;
  // Loads the engine and lists the installed voices: Chinese voices first, then the
  // engine's order. False with the engine's error text when it cannot be loaded.
  virtual bool Init(QString *errorText) = 0;
  virtual QList<TVoiceToken> GetVoices() const = 0;
  // Drops the current speech instance; the next Speak uses a fresh one.
  virtual void Disconnect() = 0;
  // Settings for the speech that follows. Throws std::runtime_error for an index outside
  // the catalogue. Volume 0..100 (0 is silence), rate -10..10 (0 the engine's normal speed).
  virtual void SetVoice(int index) = 0;
  virtual void SetVolume(int volume) = 0;
  virtual void SetRate(int rate) = 0;
  // The filter every later Speak and SpeakToFile applies before synthesis (none: the text
  // is spoken as given). Installed by the layer above, which knows the languages' rules.
  virtual void SetTextFilter(TSpeechTextFilter filter) = 0;
  // Queues the text and returns at once; synthesis runs off the calling thread. The text is
  // given as the program holds it; the text filter rewrites it before synthesis.
  virtual std::shared_ptr<ISpeech> Speak(const QString &text) = 0;
  virtual void Purge() = 0; // cut off the current speech and empty its queue
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // Writes the text spoken with the current settings to an audio file: MP3 when the name
  // ends in ".mp3", otherwise WAV 48 kHz 16-bit stereo. Blocks until the file is complete:
  // call it off the GUI thread. progress gets 0..100, at least every few tens of
  // milliseconds (the same value again when nothing moved); returning false from it
  // cancels. Writes to a temporary file and renames it only when complete.
  virtual bool SpeakToFile(const QString &text, const QString &fileName, QString *errorText,
                           const std::function<bool(int)> &progress = {}) = 0;
};

// The one shared voice object of the process, without a text filter until the layer above
// installs one (announcements reach it through AnnouncementVoice() in voice/pVoice.h).
ISpeechVoice &SharedVoice();
