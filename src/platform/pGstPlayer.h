#pragma once
// The media player on GStreamer: one playbin for the open file. Messages of the pipeline
// reach the player's thread as queued calls tagged with the number of the open that made
// them, so nothing from an earlier file (a late end of stream, a late error) reaches the
// next one. GStreamer headers stay in pGstPlayer.cpp.
#include "platform/pMediaPlayer.h"

#include <QDateTime>
#include <memory>

class QThreadPool;

class TGstPlayer final : public IMediaPlayer {
  Q_OBJECT
public:
  explicit TGstPlayer(QObject *parent = nullptr);
  ~TGstPlayer() override;

  void Play() override;
  void Pause() override;
  void Resume() override;
  void Stop() override;
  void Close() override;
  bool IsOpen() const override;
  TMPModes Mode() const override;
  qint64 Length() const override;
  qint64 Position() const override;
  void Seek(qint64 ms) override;
  void SetVolume(int percent) override;
  void PlayWhenReady() override;
  void Preload(const QString &path) override;
  bool Preloaded(const QString &path) const override;
  bool Opening() const override;

  int Volume() const { return FVolume; }
  // The gain the pipeline applies now (0..1): own volume x the program's output level.
  double AppliedVolume() const;
  // Kind of the last failed open: a broken output (the sink failed) or an unplayable file.
  TErrorKind LastOpenErrorKind() const { return FLastOpenErrorKind; }

  // Makes sure GStreamer is initialised (once per process).
  static void InitGStreamer();

private:
  friend struct TGstCallbacks; // GStreamer's callbacks post into the Handle... methods
  struct TPipeline;            // the playbin, its audio sink and the link to GStreamer's threads

  struct TPrepared; // what the check and preroll of a file found

  std::unique_ptr<TPipeline> MakePipeline(QString *errorText);
  void DropPipeline();
  // Hands a pipeline to the workers to be stopped and freed (a hung output or file costs a
  // worker, never the caller's thread); it falls silent at once.
  void Retire(std::unique_ptr<TPipeline> pipe);
  // Checks the file and prerolls pipe on a worker; HandlePrepared follows.
  void StartPrepare(TPipeline &pipe);
  // The audio output of a pipeline opened without waiting plays its samples as they come.
  static void Unsynced(TPipeline &pipe);
  // Checks again that the file of the prerolled pipe is the one prerolled; HandleChecked follows.
  void StartCheck(TPipeline &pipe);
  void HandlePrepared(quint64 generation, const TPrepared &result);
  void HandleChecked(quint64 generation, bool same, const QString &reason);
  void AdoptCurrent(std::unique_ptr<TPipeline> pipe);
  // What is known of the stream in hand (its end, length, a seek or held position) is forgotten.
  void ResetStreamState();
  // reportLater: Started is emitted from the event loop (switched on within PlayWhenReady).
  void SwitchOn(bool reportLater = false);
  void FailOpen(TErrorKind kind, const QString &reason);
  void ApplyVolume();
  bool SeekTo(qint64 ms);
  // Where the listener is in the stream by the time since the sound was switched on, for an
  // unsynchronised output (-1: not known).
  qint64 HeardPosition() const;
  bool IsCurrent(quint64 generation) const { return generation == FGeneration && FPipe; }

  // Called on the player's thread for messages of the open file.
  void HandleEndOfStream(quint64 generation);
  void HandleError(quint64 generation, bool fromSink, const QString &text);
  void HandleAsyncDone(quint64 generation, quint64 seekEpoch);
  void HandleDurationChanged(quint64 generation);
  void HandleFirstBuffer(quint64 generation);

  std::unique_ptr<TPipeline> FPipe;
  std::unique_ptr<TPipeline> FSpare; // a file prerolled ahead (Preload)
  std::unique_ptr<QThreadPool> FWorkers;
  quint64 FGeneration = 0;     // the generation of FPipe (0: none)
  quint64 FLastGeneration = 0; // the last one given out
  TMPModes FMode = mpNotReady;
  bool FAtEnd = false;        // the stream played to its end
  bool FOutputBroken = false; // the sink failed: the next open builds a new pipeline
  mutable qint64 FLength = 0; // ms as the pipeline reports it, 0 while unknown
  // From the file size and the bit rate, while the pipeline cannot tell the length yet
  // (a constant-rate mp3 without a length header): the old player knew it at open.
  mutable qint64 FEstimatedLength = 0;
  bool FErrorReported = false; // only the first error of an open is reported
  qint64 FHeldPosition = -1;   // where Pause or Stop left the stream, reported while held
  qint64 FResumeFrom = -1;     // where Pause left an unsynchronised stream: what was heard
  qint64 FSeekTarget = -1;     // reported as the position until the seek has settled
  quint64 FSeekEpoch = 0;
  qint64 FSeekStartedMs = 0; // monotonic clock at the seek, to let a stuck target expire
  int FVolume = 100;
  // Where and when the sound was last switched on without a break since (-1: unknown), to
  // tell how much an unsynchronised output still holds at the end of the stream.
  qint64 FPlayedFromMs = -1;
  qint64 FPlayedFromPos = 0;
  TErrorKind FLastOpenErrorKind = ekUnplayableFile;
};
