#pragma once
// The media player seam: what the engine and the windows need of a player (open a file by
// name and play it without waiting, preroll ahead, pause, resume, stop, close, mode, length,
// position, seek; all times in milliseconds). Nothing here blocks the calling thread: a file
// is opened only through PlayWhenReady, which reports back by Started or OpenFailed. One
// implementation, TGstPlayer, plays through GStreamer.
#include <QObject>
#include <QString>
#include <memory>

class IMediaPlayer : public QObject {
  Q_OBJECT
public:
  // Player modes in the order the engine has always known them; it tests only
  // for mpPlaying and mpPaused.
  enum TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };
  Q_ENUM(TMPModes)
  enum TErrorKind {
    ekUnplayableFile, // this file cannot be played: missing, not audio, damaged, no decoder
    ekOutputBroken    // the sound output failed; the next file rebuilds the pipeline
  };
  Q_ENUM(TErrorKind)

  using QObject::QObject;
  ~IMediaPlayer() override = default;

  QString FileName;        // set before PlayWhenReady
  virtual void Play() = 0; // from the current position, returns at once
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void Stop() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0; // a file is open on the player
  virtual TMPModes Mode() const = 0;
  virtual qint64 Length() const = 0;   // ms; 0 when unknown
  virtual qint64 Position() const = 0; // ms
  virtual void Seek(qint64 ms) = 0;
  // Own volume of this player (0-100) on top of the program's output level.
  virtual void SetVolume(int percent) = 0;

  // ---- without waiting (nothing here blocks the calling thread) ----
  // Opens FileName and plays it the moment it is prerolled. The file is checked and prerolled
  // off the calling thread; Started follows when the sound is switched on, OpenFailed when
  // the file cannot be played. A file prerolled by Preload is only checked again (it may have
  // changed or gone since) and switched on; on a local disk both happen within the call (its
  // Started still follows from the event loop).
  virtual void PlayWhenReady() = 0;
  // Prerolls path on a spare pipeline, paused with its output connected, for a later
  // PlayWhenReady of the same file. A Preload of another file replaces it.
  virtual void Preload(const QString &path) = 0;
  // The spare pipeline holds path, prerolled and checked.
  virtual bool Preloaded(const QString &path) const = 0;
  // An open or a check is under way for PlayWhenReady.
  virtual bool Opening() const = 0;

  // Stop-and-close: stop when playing, then close. Used before every new file.
  void StopAndClose() {
    if (IsOpen()) {
      if (Mode() == mpPlaying) Stop();
      Close();
    }
  }

signals:
  void EndOfStream(); // the open file played to its end
  void Error(IMediaPlayer::TErrorKind kind, const QString &message);
  void FirstBuffer(); // the first audio buffer reached the sink (benchmarks)
  void Started();     // PlayWhenReady switched the sound on
  void OpenFailed(IMediaPlayer::TErrorKind kind, const QString &message); // of PlayWhenReady
};

// Creates the program's real player (GStreamer playbin). The audio sink is chosen from the
// environment variable SONAVEL_AUDIOSINK when set (tests use "fakesink sync=true"),
// otherwise the system's default sink.
std::unique_ptr<IMediaPlayer> CreateMediaPlayer(QObject *parent = nullptr);
