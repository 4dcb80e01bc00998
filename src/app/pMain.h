#pragma once
// TfrmMain: the main window. Its methods live in the unit of their subsystem:
//   app/pMain.cpp          creation, layout, menus, tray, closing, start-up order
//   engine/pMainEngine.cpp today's play sheet, schedule list, play clock, playback, volume
//   voice/pMainVoice.cpp   voice catalogue and announcements
//   services/pMainServices.cpp  date line, tips, about and the small commands
#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLCDNumber;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QSplitter;
class QSqlQuery;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class IMediaPlayer;
class TScrollText;

class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  explicit TfrmMain(QWidget *parent = nullptr);
  ~TfrmMain() override;

  // First showing, in the start-up order (called once by the splash window).
  void FirstShow();

  // --- menu bar entries (QAction objectNames as the commands are known) ---
  QAction *N10 = nullptr, *N27 = nullptr, *X1 = nullptr;
  QAction *N22 = nullptr, *N23 = nullptr;
  QAction *N25 = nullptr, *N32 = nullptr;
  QAction *N29 = nullptr, *N36 = nullptr;
  QAction *C1 = nullptr, *N34 = nullptr, *SQLCE1 = nullptr;
  QAction *N4 = nullptr, *K1 = nullptr, *N5 = nullptr, *U1 = nullptr, *A1 = nullptr;

  // --- main tool bar ---
  QToolBar *_ObjectToolbar = nullptr;
  QToolButton *RzToolButton6 = nullptr, *RzToolButton7 = nullptr, *RzToolButton1 = nullptr,
              *RzToolButton5 = nullptr, *RzToolButton2 = nullptr, *RzToolButton3 = nullptr,
              *_reset = nullptr, *RzToolButton4 = nullptr;
  QWidget *_PanelDay = nullptr;
  QLabel *lbldatetime = nullptr;

  // --- today's page ---
  QTabWidget *_RzPageControl = nullptr;
  QWidget *_PageCurrent = nullptr;
  QToolBar *RzToolbar1 = nullptr;
  QToolButton *_StopAutoPlay = nullptr, *_TryPlay = nullptr, *_InsertPlay = nullptr,
              *_InsertPlayVoice = nullptr, *_ViewVoice = nullptr, *RzToolButton8 = nullptr;
  QLabel *_Status = nullptr;
  QLCDNumber *_LEDTime = nullptr;
  // Schedule list: column 0 is the row caption (state), column k+1 is sub-item k.
  // Sub-items 10..12 (type, mode, id) are hidden columns.
  QTreeWidget *_RzListView = nullptr;
  QSplitter *_Splitter = nullptr;
  QLabel *lblPlayCaption = nullptr;
  // Track list: column 0 caption (number), column 1 file name, column 2 (hidden) full path.
  QTreeWidget *_RzListViewPlayList = nullptr;
  QPlainTextEdit *_contenttext = nullptr;
  TScrollText *_PanelPlayShow = nullptr;
  QToolButton *_soundoff = nullptr;
  QSlider *_Valume = nullptr;
  QPushButton *_StopPlay = nullptr;
  QSlider *_TrackBar = nullptr;
  QWidget *_PanelVoice = nullptr;
  QComboBox *_voiceList = nullptr;
  QSpinBox *_VoiceVolume = nullptr, *_VoiceSpeed = nullptr, *_PlayCount = nullptr;
  QCheckBox *_chkBG = nullptr, *_IsHintSound = nullptr;
  QLineEdit *_BGSound = nullptr;
  QLabel *_PanelDetail = nullptr;
  QLabel *_PanelPath = nullptr;
  QWidget *_ProcessPanel = nullptr;
  QProgressBar *_ProcessBar = nullptr;

  // --- status bar ---
  QLabel *_VersionStatus = nullptr;
  TScrollText *_Status_TBATips = nullptr;
  QLabel *_Status_TBATips_Detail = nullptr;

  // --- tray ---
  QSystemTrayIcon *RzTrayIcon = nullptr;
  QMenu *_PopupMenuTray = nullptr;

  // --- players ---
  IMediaPlayer *_MediaPlayer = nullptr;
  IMediaPlayer *_MediaPlayerBG = nullptr;

  // --- timers (all 1000 ms) ---
  QTimer *_Timer = nullptr, *_StopTimer = nullptr, *_TrackTimer = nullptr, *_DateTimer = nullptr,
         *_TimerEncoder = nullptr, *TimerShutdown = nullptr, *TimeDelay = nullptr;

  // ===== engine (engine/pMainEngine.cpp) =====
  void LoadData();
  void ShowStatus();
  void RefreshData(int groupId);
  void SetImageIndex();
  void StartPlay(const QString &t);
  void StopPlay();
  void NextPlay();
  void LoadData_PlayList(int row, int itemType, int playMode);
  QString GetPlayPathValue(int itemType, int playMode);
  void CurrentPlay(const QString &path);
  void ProcessSoundValume(const QString &volumeText);
  void _TimerTimer();
  void _StopTimerTimer();
  void _TrackTimerTimer();
  void _StopAutoPlayClick();
  void _StopPlayClick();
  void _RzListViewPlayListDblClick();
  void _RzListViewSelectItem();
  void _RzListViewClick();
  void RzToolButton8Click();
  void _TrackBarChange(int position);
  void _ValumeChange(int position);
  void _soundoffClick();
  // Refresh after the editing windows (play sheet contents, play plan).
  void RefreshAfterPlaySheets();
  void RefreshAfterPlan();
  // Wiring of the engine's widgets, players and timers; called from creation.
  void InitEngine();
  // Switches the play clock on (the last step of the first showing): arms _Timer for the
  // next wall-clock second boundary.
  void StartPlayClock();
  // Text of sub-item k of a schedule list row (k = -1: the row caption).
  QString SubItem(int row, int k) const;

  // ===== voice (voice/pMainVoice.cpp) =====
  void InitVoice();
  void LoadVoice(int itemId);
  void NewPlay(const QString &text);
  // The speech-done report of a speech worker; seq identifies the repetition it spoke.
  void SpeechDone(quint64 seq);
  void VoiceStop();           // voice branch of the stop operation
  void StartAnnouncement(int row); // type-3 branch of LoadData_PlayList
  void _ViewVoiceClick();
  void _InsertPlayVoiceClick();
  void RzToolButton1Click();
  int FRepeatCount = 0;
  quint64 FVoiceSeq = 0;      // identifies the current repetition; a stale report is ignored
  bool FVoiceActive = false;  // an announcement item is in progress
  bool FSpeechPending = false; // the current repetition's speech has been handed to a worker

  // ===== services (services/pMainServices.cpp) =====
  void ShowDateTime();
  void _DateTimerTimer();
  void _TimerEncoderTimer();
  void DownloadTips();
  void SetColor();
  void A1Click();
  void C1Click();
  void N4Click();
  void K1Click();
  void N5Click();
  void N32Click();
  void N36Click();
  void SQLCE1Click();

  // ===== app (app/pMain.cpp) =====
  void X1Click();
  void RestoreFromTray();
  // Closing asks the password check and "是否退出软件?"; tests may skip it.
  bool FCloseConfirmed = false;

protected:
  void closeEvent(QCloseEvent *e) override;
  void changeEvent(QEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildMenus();
  void BuildToolbar();
  void BuildTodayPage();
  void BuildStatusBar();
  void BuildTray();
  void BuildTimers();
  std::unique_ptr<IMediaPlayer> FMainPlayer, FBGPlayer;
  bool FFirstShown = false;
};

// The one main window of the process (null before the splash window creates it).
extern QPointer<TfrmMain> frmMain;
