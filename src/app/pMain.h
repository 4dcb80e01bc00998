#pragma once
// TfrmMain: the main window, the broadcast engine's view and remote control. It renders
// today's schedule, the tracks, the captions and the status from the engine's signals, and
// turns the operator's clicks into the engine's commands; it never decides what plays.
//   app/pMain.cpp          creation, layout, menus, tray, closing, start-up order
//   app/pMainView.cpp      the schedule, the tracks and the announcement panel on screen
//   app/pMainServices.cpp  date line, tips line, colours and the small commands
// Its widgets are private, laid out in the form app/pMain.ui; every control's objectName is
// the name the program has always used for it, so tests find them by name.
#include "app/pMainModels.h"

#include <QMainWindow>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>

class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolBar;
class QWidget;
class TBroadcastEngine;
class TStation;
class TfrmNoticeList;
namespace Ui {
class TfrmMain;
}

class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  // The face of station, which outlives it.
  explicit TfrmMain(TStation &station, QWidget *parent = nullptr);
  // With a station of its own (tests and benchmarks that need only a window).
  explicit TfrmMain(QWidget *parent = nullptr);
  ~TfrmMain() override;

  // First showing (called once by the splash window): starts the station's day when it has
  // not started yet (today loaded, the play clock on).
  void FirstShow();
  // The station this window shows and controls, and its broadcast engine.
  TStation &Station() const { return *FStation; }
  TBroadcastEngine &Engine() const { return *FEngine; }
  // Shows the window again from the tray.
  void RestoreFromTray();
  // Closing asks "是否退出软件?" once; a confirmed close (or a test) asks no more.
  void SetCloseConfirmed(bool confirmed) { FCloseConfirmed = confirmed; }

  // The two lists' columns and roles are their models' (app/pMainModels.h).
  using enum TScheduleModel::TColumn;
  using enum TTrackModel::TColumn;
  static constexpr int kStateRole = MainListRole::State;
  static constexpr int kItemIdRole = MainListRole::ItemId;

protected:
  void closeEvent(QCloseEvent *e) override;
  void changeEvent(QEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // ---- building (pMain.cpp) ----
  void SetupUi(); // the form, and what it cannot hold (icons, separators, widths)
  void BuildTray();
  void BuildTimers();
  void ConnectEngine();
  void ExitClick();

  // ---- rendering the engine (pMainView.cpp) ----
  void RenderSchedule();
  void RenderRow(int row);
  void RenderStatus();
  void RenderTracks();
  void RenderTrack(int index);
  void RenderControls();
  void RenderPosition(qint64 positionMs, qint64 lengthMs);
  void RenderVolume(int percent);
  void RenderMuted(bool muted);
  void RenderAnnouncement();
  void UpdateNonePicture();
  // The status bar's notice button and the notice list (failures of unattended play).
  void ConnectNotices();
  static constexpr int kNoticeShownMs = 5 * 60 * 1000;
  // The operator's commands on today's page.
  void _StopAutoPlayClick();
  void _StopPlayClick();
  void _RzListViewPlayListDblClick();
  void _RzListViewSelectItem();
  void _RzListViewClick();
  void OpenFileLocationClick();
  void _TrackBarChange(int position);
  void _VolumeChange(int position);
  void _soundoffClick();
  void _ViewVoiceClick();
  void _InsertPlayVoiceClick();
  void InstantVoiceClick();
  int SelectedRow() const;

  // ---- manual play: trial and inserted music (pMainPlay.cpp) ----
  void ConnectManualPlay();
  void _TryPlayClick();
  void _InsertPlayClick();
  // Enables or disables the commands that a trial must not meet (the editors, the instant
  // broadcast, the automatic switch and the inserts).
  void EnabledButton(bool enabled);
  void RenderTrial(bool running);

  // ---- services (pMainServices.cpp) ----
  void ShowDateTime();
  void _DateTimerTimer();
  void ShowTips();
  void SetColor();
  void AboutClick();
  void CalculatorClick();
  void OnlineHelpClick();
  void HomePageClick();
  void FeedbackClick();
  void DownloadVoicesClick();
  void DownloadMusicClick();
  void InstallDriverClick();
  // -- online upgrade, web links and the about box (pMainServices.cpp) --
  void OnlineUpgradeClick();
  void OpenMakerPage(const QString &path);
  class TfrmAbout *FAbout = nullptr; // created on first use

  // ---- editing windows: play sheets, plans, song lists (pMainEditors.cpp) ----
  // Each asks for the password, shows its window modally and refreshes today's schedule.
  void EditPlaySheetsClick(); // "播放单设定"
  void EditPlansClick();      // "播放计划设定"
  void EditSongListsClick();  // "歌曲列表管理..."

  // ---- as-run log (pMainLog.cpp) ----
  // The station's writer stores the engine's PlayEvent signals in _PlayLog; "播放日志" (menu
  // 工具) shows them. The writer is flushed when the program closes.
  void PlayLogClick();
  void FlushPlayLog();
  class TfrmPlayLog *FPlayLogWindow = nullptr; // created on first use
  // ---- end of the as-run log ----

  // ---- system services: settings, password, timed shutdown, network time (pMainSystem.cpp) ----
  void BuildSystem();         // the shutdown banner and the commands, connected to the station
  void SystemSettingsClick(); // "系统设置" (after the password check)
  void SetPasswordClick();    // "设置密码"
  void _resetClick();         // "注销登录"
  void SyncTimeClick();       // "同步网络时间"
  void TimeSyncFinished(const struct TSyncResult &result, bool fromMenu);
  // The shutdown banner from the station's schedule: its caption, the next time, the countdown.
  void ShowShutdownCaption();
  void ShowShutdownPlan();
  void ShowCountdownStarted();
  void ShowCountdown(int secondsLeft);
  void btn_abortClick();
  void PowerOffFinished(bool ok, const QString &error);
  void SetShutdownPanelVisible(bool visible);
  QToolBar *FShutdownBar = nullptr;
  QWidget *PanelShutDown = nullptr, *_PanelSD = nullptr;
  QLabel *PanelShutDownCaption = nullptr, *lbltimedelay = nullptr;
  QPushButton *btn_abort = nullptr;
  // ---- end of the system services ----

  TStation *FStation = nullptr;
  TfrmNoticeList *FNoticeList = nullptr;
  TStation *FOwnStation = nullptr; // the station this window made itself, if any
  TBroadcastEngine *FEngine = nullptr;
  bool FFirstShown = false;
  bool FCloseConfirmed = false;
  QPixmap FNonePicture; // none.bmp, drawn on the list of a day without play sheet
  bool FNoneShown = false;
  QPalette FListPalette;                    // the schedule list's own colours
  TScheduleModel *FScheduleModel = nullptr; // today's list, read from the engine
  TTrackModel *FTrackModel = nullptr;       // the tracks of the item in progress

  std::unique_ptr<Ui::TfrmMain> ui;

  // --- tray ---
  QSystemTrayIcon *RzTrayIcon = nullptr;
  QMenu *_PopupMenuTray = nullptr;

  // --- the window's own timers (the play clock's are the engine's) ---
  QTimer *_DateTimer = nullptr;
};

// The one main window of the process (null before the splash window creates it).
extern QPointer<TfrmMain> frmMain;
