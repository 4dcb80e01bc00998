#pragma once
// TfrmFormVoice: the instant voice broadcast window (the form is pFormVoice.ui). Speaks any typed
// or imported text at once (chime, looping background music, repetitions) or writes the speech to
// an MP3 or WAV file, in the format of the filter chosen in the export dialog ("ExportFileDialog").
// With _chkExportSound ticked the file sounds like the broadcast: chime, head start, background
// music under the speech, every repetition (see voice/pVoiceExport.h). Its settings and text
// live in the one row of _VoiceConfig between openings.
//
// Nothing here waits on the window's thread: the broadcast plays through the window's own
// announcement player (voice/pAnnouncementPlayer.h: chime and music opened without waiting,
// the head start on a timer, each speech waited for by its speech workers), and the audio file is
// written on a worker thread whose end (ExportFinished) and progress (ExportProgress) come back as
// queued signals. While a file is written the window takes no input but the progress panel's
// "取消" (which gives the file up: nothing of it is left), shows the time left, and refuses to
// close.
#include "voice/pAnnouncementPlayer.h"

#include <QDialog>
#include <QElapsedTimer>
#include <memory>

class IMediaPlayer;
class QThreadPool;
class TSpeechWorkers;
template <class T> class QFutureWatcher;

namespace Ui {
class TfrmFormVoice;
}

class TfrmFormVoice : public QDialog {
  Q_OBJECT
public:
  explicit TfrmFormVoice(QWidget *parent = nullptr);
  ~TfrmFormVoice() override;

  // The chime's head start: the speech follows this long after the chime started.
  static constexpr int kChimeHeadStartMs = TAnnouncementPlayer::kInstantHeadStartMs;

  // The window of the process, made on first use as a child of parent (or of the active
  // window when none is given), so it is centred on it.
  static TfrmFormVoice &Instance(QWidget *parent = nullptr);
  // Shows the window modally (loading the settings as it opens); the dialog's result.
  int Execute();

  // Loads the voice list, the settings and the text (runs whenever the window is shown).
  void FormShow();
  // Writes the settings and the text to _VoiceConfig.
  void SaveVoiceConfig();
  // True from the start of a broadcast until it is stopped or ends.
  bool Broadcasting() const;
  bool Paused() const { return FPaused; }
  // True while an audio file is being written.
  bool Exporting() const { return FExporting; }
  // The file an export writes: the chosen name, with the extension of the chosen filter
  // ("音频文件 (*.mp3)" or "波形文件 (*.wav)") when the name has no audio extension.
  static QString ExportFileName(const QString &chosen, const QString &filter);
  // The progress panel's time left, from the time spent so far on percent of the file.
  static QString TimeLeftText(qint64 elapsedMs, int percent);
  // Gives up the file being written (the panel's "取消"): it ends without a file and without
  // a message.
  void CancelExport();
  // The speech workers of the window's broadcast.
  TSpeechWorkers &SpeechWorkers() const;

  // Handlers.
  void _playClick();
  void _pauseClick();
  void _stopClick();
  void _importClick();
  void _exportClick();
  void RzToolButton4Click();
  void RzToolButton9Click();
  void _SelectClick();
  void RzURLLabel1Click();
  void _voiceListChange();
  void _VoiceVolumeChange();
  void _VoiceSpeedChange();
  void _chkBGClick();
  // The export's option of chime and music is offered only when there is one to include.
  void UpdateExportSound();
  // The chime a repetition plays now (empty: none), and the background music (empty: none).
  QString ChimeFile() const;
  QString BackgroundFile() const;

  // The players of the chime and of the music (objectName = field name); the controls are
  // the form's (pFormVoice.ui), found by their objectName.
  IMediaPlayer *_MediaPlayerTip = nullptr;
  IMediaPlayer *_MediaPlayerBG = nullptr;

signals:
  // A repetition's speech was handed to the voice (placeholders filled in).
  void SpeechStarted(const QString &text);
  // The audio file being written is percent (0..100) done.
  void ExportProgress(int percent);
  // The writing of an audio file ended (after its message box); ok when the file is complete.
  void ExportFinished(bool ok);

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void done(int result) override;

private:
  void BuildControls();
  void FormClose();
  void LockForBroadcast();
  void UnlockAfterBroadcast();
  void SetPauseButton(bool paused);
  QString MakerSiteLine() const;
  // What the controls ask of the broadcast.
  TAnnouncementSettings AnnouncementSettings() const;
  // Writes the memo's speech to fileName (the export dialog's answer).
  void ExportTo(const QString &fileName);
  void ExportDone();
  void ExportProgressed(int percent);
  // Takes or gives back the window's input while a file is written.
  void SetInputEnabled(bool enabled);

  std::unique_ptr<Ui::TfrmFormVoice> ui;

  struct TExportResult {
    bool Ok = false;
    QString Error;
  };

  std::unique_ptr<IMediaPlayer> FTipPlayer;
  std::unique_ptr<IMediaPlayer> FBGPlayer;
  std::unique_ptr<TAnnouncementPlayer> FAnnouncement; // on the two players above
  // Writing the audio file: one worker thread of the window's own, joined with a bound.
  std::unique_ptr<QThreadPool> FExportPool;
  QFutureWatcher<TExportResult> *FExportWatcher = nullptr;
  QString FExportFile;           // the file being written
  QElapsedTimer FExportClock;    // since the writing started
  bool FExportCancelled = false; // the operator gave it up
  bool FPaused = false;
  bool FOpen = false;      // shown and not yet closed: the closing work is due once
  bool FExporting = false; // an audio file is being written: no input, no closing
};
