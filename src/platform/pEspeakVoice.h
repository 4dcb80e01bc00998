#pragma once
// The speech engine seam on espeak-ng.
//
// espeak-ng is neither thread-safe nor reentrant, so one synthesis thread owns it for the
// whole process; every voice object hands its work to that thread and returns at once.
// Text is synthesised a sentence or so at a time and streamed into one GStreamer player
// per speech (TGstPcmPlayer), which keeps at most a few seconds ahead of the sink, so a
// text of any length starts speaking at once and several speeches share the engine fairly.
//
// Voice catalogue: the voices that read Chinese text come first (cmn-latn-pinyin
// "Mandarin", then yue "Cantonese" and yue-latn-jyutping), then every other voice in
// espeak-ng's own order. espeak-ng's plain "cmn" voice is left out: it reads Chinese
// characters by English letter rules. Descriptions read "Chinese (Mandarin) -
// cmn-latn-pinyin", "English (Great Britain) - en", ...
//
// Volume 0..100 is a linear factor on the samples (100 is espeak-ng's normal loudness,
// 0 is silence), applied in the player on top of the program's output level, so it can
// change while a speech plays. Rate -10..10 maps to espeak-ng's words per minute on a
// geometric scale: 0 is its normal 175, +10 its maximum 450, -10 its minimum 80
// (wpm = 175 * (450/175)^(r/10) above 0, 175 * (80/175)^(-r/10) below). A rate change
// reaches the current speech from its next sentence on.
//
// Speeches made since the last Disconnect form one instance: they play one after the
// other, and Pause, Resume and Purge reach only them; an older instance plays on to its
// end. Voice, volume and rate are kept across Disconnect (the program sets all three
// before every speech anyway).
//
// The text filter (SetTextFilter) rewrites each piece of text on the synthesis thread just
// before it is synthesised; the text the program holds is not changed. The filter a speech
// or a file uses is the one installed when it was started.
//
// SpeakToFile blocks its caller until the file is complete (synthesis still runs on the
// engine's thread); call it off the GUI thread. WAV files are 48 kHz 16-bit stereo, MP3
// files mono at the engine's rate (see TGstPcmFileWriter).
//
// The data folder is espeak-ng's default unless the constructor names one or the
// environment variable SONAVEL_ESPEAK_DATA does. espeak-ng is loaded once per process
// (it cannot be unloaded safely): after a successful load, an Init naming another folder
// fails; a failed load can be retried.
#include "platform/pSpeechEngine.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class TGstPcmPlayer;
struct TSynthJob;
struct TVoiceInstance;

class TEspeakVoice final : public ISpeechVoice {
public:
  explicit TEspeakVoice(const QString &dataPath = {});
  ~TEspeakVoice() override;
  TEspeakVoice(const TEspeakVoice &) = delete;
  TEspeakVoice &operator=(const TEspeakVoice &) = delete;

  bool Init(QString *errorText) override;
  QList<TVoiceToken> GetVoices() const override;
  void Disconnect() override;
  void SetVoice(int index) override;
  void SetVolume(int volume) override;
  void SetRate(int rate) override;
  void SetTextFilter(TSpeechTextFilter filter) override;
  std::shared_ptr<ISpeech> Speak(const QString &text) override;
  void Purge() override;
  void Pause() override;
  void Resume() override;
  bool SpeakToFile(const QString &text, const QString &fileName, QString *errorText,
                   const std::function<bool(int)> &progress = {}) override;

  // Beyond the seam, for tests and benchmarks:
  bool IsReady() const;
  int Voice() const;
  int Volume() const;
  int Rate() const;
  int SampleRate() const; // of the PCM espeak-ng makes (22050)
  // The phonemes (as "espeak-ng -x" shows them) of the text as the current voice would
  // speak it, after the text filter. Empty when the engine is not loaded.
  QString Phonemes(const QString &text) const;
  // Called on a GStreamer thread when the first samples of each later speech reach the sink.
  void SetFirstBufferHook(std::function<void()> hook);

  static int RateToWordsPerMinute(int rate);

private:
  std::shared_ptr<TVoiceInstance> CurrentInstance(); // FLock held

  QString FDataPath;
  mutable std::mutex FLock;
  bool FReady = false;
  QList<TVoiceToken> FVoices;
  QList<QString> FEngineIds; // espeak-ng identifiers, parallel to FVoices
  int FVoiceIndex = 0;
  int FVolume = 100;
  int FRate = 0;
  int FSampleRate = 22050;
  std::shared_ptr<TVoiceInstance> FInstance;
  TSpeechTextFilter FTextFilter;
  std::function<void()> FFirstBufferHook;
};
