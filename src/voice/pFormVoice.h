#pragma once
// TfrmFormVoice: the instant voice broadcast window. Speaks any typed or imported text at
// once (chime, looping background music, repetitions) or writes the speech to an MP3 or
// WAV file. Its settings and text live in the one row of _VoiceConfig between openings.
#include <QDialog>
#include <QPointer>
#include <memory>

class IMediaPlayer;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QToolBar;
class QToolButton;

class TfrmFormVoice : public QDialog {
  Q_OBJECT
public:
  explicit TfrmFormVoice(QWidget *parent = nullptr);
  ~TfrmFormVoice() override;

  // The window of the process, made on first use (a child of the main window when there
  // is one, so it is centred on it).
  static TfrmFormVoice &Instance();
  // Shows the window modally (loading the settings as it opens); the dialog's result.
  int Execute();

  // Loads the voice list, the settings and the text (runs whenever the window is shown).
  void FormShow();
  // Writes the settings and the text to _VoiceConfig.
  void SaveVoiceConfig();
  // One repetition of the broadcast: chime, background music, speech.
  void NewPlay(const QString &text);
  // The speech-done report of the repetition numbered seq.
  void SpeechDone(quint64 seq);
  // True from the start of a broadcast until it is stopped or ends.
  bool Broadcasting() const;
  bool Paused() const { return FPaused; }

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
  void _MediaPlayerBGNotify();

  // Controls (objectName = field name).
  QComboBox *_voiceList = nullptr;
  QSpinBox *_VoiceVolume = nullptr, *_VoiceSpeed = nullptr, *_PlayCount = nullptr;
  QCheckBox *_chkBG = nullptr;
  QLineEdit *_BGSound = nullptr;
  QToolButton *_Select = nullptr;
  QLabel *_BGSoundVolumeLabel = nullptr;
  QSpinBox *_BGSoundVolume = nullptr;
  QCheckBox *_IsHintSound = nullptr;
  QLabel *RzURLLabel1 = nullptr;
  QPlainTextEdit *_contenttext = nullptr;
  QToolButton *RzToolButton9 = nullptr;
  QToolBar *RzToolbar1 = nullptr;
  QToolButton *_play = nullptr, *_pause = nullptr, *_stop = nullptr, *_import = nullptr,
              *_export = nullptr, *RzToolButton4 = nullptr;
  QFrame *_ProcessPanel = nullptr;
  IMediaPlayer *_MediaPlayerTip = nullptr;
  IMediaPlayer *_MediaPlayerBG = nullptr;

signals:
  // A repetition's speech was handed to the voice (placeholders filled in).
  void SpeechStarted(const QString &text);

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
  void SetColor();
  QString MakerSiteLine() const;

  std::unique_ptr<IMediaPlayer> FTipPlayer;
  std::unique_ptr<IMediaPlayer> FBGPlayer;
  int FRepeatCount = 0;
  // Number of the repetition in progress; a stop or a new repetition changes it, so a
  // late report from an earlier one is recognised and dropped.
  quint64 FSeq = 0;
  bool FPaused = false;
  bool FOpen = false;      // shown and not yet closed: the closing work is due once
  bool FExporting = false; // an audio file is being written: the window waits for it
};
