#pragma once
// PCM made by the speech engine, played or written through GStreamer.
//
// TGstPcmPlayer plays pushed 16-bit mono samples on the program's audio sink (the
// environment variable SONAVEL_AUDIOSINK when set, e.g. "fakesink sync=true" in tests,
// otherwise the system's default sink) at the program's output level (TOutputLevel) times
// its own volume. It can be paused, resumed and stopped (queued audio dropped at once);
// another thread can wait until it has played out.
//
// TGstPcmFileWriter encodes pushed samples into an audio file: WAV 48 kHz, 16 bits, stereo,
// or MP3 (LAME, CBR, with a Xing header) when the name ends in ".mp3": speech at 64 kbit/s
// mono at the samples' own rate, a file with music at 128 kbit/s stereo. It writes
// a temporary file beside the target and renames it only when the file is complete, so a
// failed or cancelled write leaves nothing behind; where the file system allows, that file has
// no name until then (O_TMPFILE), so not even a killed program leaves one.
//
// Both are thread-safe: one producer thread pushes while other threads control and wait.
// GStreamer headers stay inside pGstPcm.cpp.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// What a synthesiser pushes its samples into.
class TPcmSink {
public:
  virtual ~TPcmSink() = default;
  // Appends samples; false once the sink was stopped or failed (the producer may give up).
  virtual bool Push(const int16_t *samples, int count) = 0;
  // No more samples: the sink plays or writes out what it holds and then ends.
  virtual void Finish() = 0;
  // True while the sink holds little enough not yet consumed audio to take more.
  virtual bool WantsData() const = 0;
  // Stopped, failed, or played/written to its end.
  virtual bool IsDone() const = 0;
  // The producer gives up (engine failure): the sink ends at once with this reason.
  virtual void Abort(const QString &reason) = 0;
};

class TGstPcmPlayer final : public TPcmSink {
public:
  // A player for mono S16 samples at sampleRate; null with an error text when GStreamer
  // cannot build the pipeline (missing plugin, bad SONAVEL_AUDIOSINK).
  static std::shared_ptr<TGstPcmPlayer> Create(int sampleRate, QString *errorText = nullptr);
  ~TGstPcmPlayer() override;
  TGstPcmPlayer(const TGstPcmPlayer &) = delete;
  TGstPcmPlayer &operator=(const TGstPcmPlayer &) = delete;

  // Makes the pipeline ready to play (or paused); playback begins with the first samples.
  void Start(bool paused = false);
  void Pause();
  void Resume();
  // Cuts off playback and drops all queued audio; waiters wake at once.
  void Stop();
  // Own volume as a factor 0..1, multiplied with the program's output level.
  void SetVolume(double factor);
  // Called once, on a GStreamer thread, when the first samples reach the audio sink.
  void SetFirstBufferCallback(std::function<void()> callback);

  bool Push(const int16_t *samples, int count) override;
  void Finish() override;
  bool WantsData() const override;
  bool IsDone() const override;
  void Abort(const QString &reason) override;

  // Blocks until the audio has played out after Finish, or Stop was called, or the output
  // failed, or timeoutMs passed (negative: no limit). True unless the time ran out.
  bool WaitUntilDrained(qint64 timeoutMs) const;
  // Audio pushed but not yet taken by the sink, in ms.
  qint64 QueuedMs() const;
  // The error the output reported, if any.
  QString ErrorText() const;

  // Starts following TOutputLevel::Changed for all players. Call once on the GUI thread
  // before the first player is made; later calls do nothing.
  static void FollowOutputLevel();

  struct TImpl;

private:
  explicit TGstPcmPlayer(std::unique_ptr<TImpl> impl);
  std::unique_ptr<TImpl> d;
};

class TGstPcmFileWriter final : public TPcmSink {
public:
  // What the file holds: it decides the MP3 encoding (a WAV file is the same for both).
  enum class TContent {
    Speech, // 64 kbit/s mono
    Music,  // 128 kbit/s stereo: music mixed in
  };
  // Prepares writing mono S16 samples at sampleRate, at volume factor 0..1, to fileName
  // (MP3 when it ends in ".mp3", case-insensitive; WAV otherwise). Null with an error text
  // when the temporary file cannot be created or the encoder is missing.
  static std::unique_ptr<TGstPcmFileWriter> Create(int sampleRate, const QString &fileName,
                                                   double volume, QString *errorText,
                                                   TContent content = TContent::Speech);
  ~TGstPcmFileWriter() override; // removes the temporary file unless committed
  TGstPcmFileWriter(const TGstPcmFileWriter &) = delete;
  TGstPcmFileWriter &operator=(const TGstPcmFileWriter &) = delete;

  bool Push(const int16_t *samples, int count) override;
  void Finish() override;
  bool WantsData() const override;
  bool IsDone() const override;
  void Abort(const QString &reason) override;

  // Waits up to timeoutMs for the encoder to finish after Finish. True when it finished.
  bool WaitUntilWritten(qint64 timeoutMs) const;
  // After a successful write: closes the file and renames it to the target name.
  // False with the error text when writing failed or the rename is refused.
  bool Commit(QString *errorText);
  // Abandons the file: stops the encoder and removes the temporary file.
  void Cancel();

  struct TImpl;

private:
  explicit TGstPcmFileWriter(std::unique_ptr<TImpl> impl);
  std::unique_ptr<TImpl> d;
};
