// The main window's system services: the settings window, the password and "注销登录", the
// timed shutdown with its banner and countdown, and the network time synchronisation.
#include "app/pMain.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "engine/pBroadcastEngine.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "services/pFormPassword.h"
#include "services/pPassword.h"
#include "services/pShutdown.h"
#include "services/pSysConfig.h"
#include "services/pTimeSync.h"
#include "station/pStation.h"
#include "ui_pMain.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

void TfrmMain::BuildSystem() {
  // The shutdown banner along the bottom edge, hidden until a schedule is on.
  FShutdownBar = new QToolBar(this);
  FShutdownBar->setObjectName(QStringLiteral("ShutdownBar"));
  FShutdownBar->setMovable(false);
  FShutdownBar->setFloatable(false);
  FShutdownBar->toggleViewAction()->setVisible(false);
  addToolBar(Qt::BottomToolBarArea, FShutdownBar);
  auto *panel = new QFrame(FShutdownBar);
  PanelShutDown = panel;
  panel->setObjectName(QStringLiteral("PanelShutDown"));
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Raised);
  panel->setStyleSheet(QStringLiteral("#PanelShutDown { background-color: rgb(255,255,0); }"));
  panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto *layout = new QHBoxLayout(panel);
  layout->setContentsMargins(2, 2, 2, 2);
  PanelShutDownCaption = new QLabel(panel);
  PanelShutDownCaption->setObjectName(QStringLiteral("PanelShutDownCaption"));
  layout->addWidget(PanelShutDownCaption, 1);
  _PanelSD = new QWidget(panel);
  _PanelSD->setObjectName(QStringLiteral("_PanelSD"));
  auto *sd = new QHBoxLayout(_PanelSD);
  sd->setContentsMargins(0, 0, 0, 0);
  lbltimedelay = new QLabel(_PanelSD);
  lbltimedelay->setObjectName(QStringLiteral("lbltimedelay"));
  lbltimedelay->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lbltimedelay->setMinimumWidth(280);
  sd->addWidget(lbltimedelay);
  btn_abort = new QPushButton(QStringLiteral("取消关机"), _PanelSD);
  btn_abort->setObjectName(QStringLiteral("btn_abort"));
  btn_abort->setEnabled(false);
  sd->addWidget(btn_abort);
  layout->addWidget(_PanelSD);
  FShutdownBar->addWidget(panel);
  FShutdownBar->hide();
  PanelShutDown->hide();

  TShutdownSchedule &schedule = FStation->ShutdownSchedule();
  connect(btn_abort, &QPushButton::clicked, this, &TfrmMain::btn_abortClick);
  // The plan's line shows the next time and the time of each tick of the play clock.
  connect(FEngine, &TBroadcastEngine::Ticked, this, &TfrmMain::ShowShutdownPlan);
  connect(&schedule, &TShutdownSchedule::CountdownStarted, this, &TfrmMain::ShowCountdownStarted);
  connect(&schedule, &TShutdownSchedule::CountdownTick, this, &TfrmMain::ShowCountdown);
  connect(FStation, &TStation::PowerOffFinished, this, &TfrmMain::PowerOffFinished);
  connect(FStation, &TStation::ClockSyncFinished, this, &TfrmMain::TimeSyncFinished);
  connect(FStation, &TStation::StartedDay, this, &TfrmMain::ShowShutdownCaption);
  // What the start found wrong (a database that takes no write, no valid password) stays on
  // the status line, in red; the day plays on.
  connect(FStation, &TStation::StartNotice, this, [this](const QString &text) {
    auto *notice = ui->RzStatusBar1->findChild<QLabel *>(QStringLiteral("_StartNotice"));
    if (!notice) {
      notice = new QLabel(ui->RzStatusBar1);
      notice->setObjectName(QStringLiteral("_StartNotice"));
      notice->setStyleSheet(QStringLiteral("color: red"));
      ui->RzStatusBar1->addPermanentWidget(notice);
    }
    notice->setText(notice->text().isEmpty() ? text : notice->text() + QStringLiteral("; ") + text);
    notice->setToolTip(notice->text());
  });

  // The commands.
  for (QAction *a : {ui->N10, ui->N27, ui->N34})
    a->setEnabled(true);
  ui->RzToolButton5->setEnabled(true);
  ui->RzToolButton2->setEnabled(true);
  connect(ui->N10, &QAction::triggered, this, &TfrmMain::SetPasswordClick);
  connect(ui->RzToolButton5, &QToolButton::clicked, this, &TfrmMain::SetPasswordClick);
  connect(ui->N27, &QAction::triggered, this, &TfrmMain::SystemSettingsClick);
  connect(ui->RzToolButton2, &QToolButton::clicked, this, &TfrmMain::SystemSettingsClick);
  connect(ui->N34, &QAction::triggered, this, &TfrmMain::SyncTimeClick);
  connect(ui->_reset, &QToolButton::clicked, this, &TfrmMain::_resetClick);
  // "注销登录" is shown exactly while the window is unlocked.
  SetPasswordLockHook([this](bool unlocked) {
    for (QAction *a : ui->_ObjectToolbar->actions())
      if (ui->_ObjectToolbar->widgetForAction(a) == ui->_reset) a->setVisible(unlocked);
  });
  SetPasswordUnlocked(false);

  if (FStation->Started()) ShowShutdownCaption();
}

void TfrmMain::SetShutdownPanelVisible(bool visible) {
  FShutdownBar->setVisible(visible);
  PanelShutDown->setVisible(visible);
}

// ---- settings and password ----

void TfrmMain::SystemSettingsClick() {
  if (!checkPassword(this)) return;
  // A saved schedule reaches the station by the settings' changed signal.
  TfrmSysConfig::Instance(this).exec();
  ShowShutdownCaption();
}

void TfrmMain::SetPasswordClick() { TfrmPassword::Instance(this).exec(); }

void TfrmMain::_resetClick() { SetPasswordUnlocked(false); }

// ---- timed shutdown ----

void TfrmMain::ShowShutdownCaption() {
  const TShutdownSchedule &schedule = FStation->ShutdownSchedule();
  PanelShutDownCaption->setText(schedule.Caption());
  SetShutdownPanelVisible(schedule.Scheduled());
  ShowShutdownPlan();
}

void TfrmMain::ShowShutdownPlan() {
  const TShutdownSchedule &schedule = FStation->ShutdownSchedule();
  if (schedule.CountingDown() || FStation->PowerOffPending()) return;
  const QTime next = schedule.Next();
  if (!schedule.TimedShutdownOn() || !next.isValid()) {
    lbltimedelay->clear();
    return;
  }
  lbltimedelay->setText(QStringLiteral("下一个关机计划:") +
                        next.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" 当前时间:") +
                        Clock::now().toString(QStringLiteral("hh:mm:ss")));
}

void TfrmMain::ShowCountdownStarted() {
  // The window comes up from the tray so that the countdown can be seen and cancelled.
  RestoreFromTray();
  SetShutdownPanelVisible(true);
  lbltimedelay->setEnabled(true);
  lbltimedelay->setText(QStringLiteral("正在启用定时关机..."));
  btn_abort->setEnabled(true);
}

void TfrmMain::ShowCountdown(int secondsLeft) {
  if (!FStation->ShutdownSchedule().CountingDown()) {
    // Asked once: logind either takes it (the system goes down) or refuses for good.
    lbltimedelay->setEnabled(false);
    btn_abort->setEnabled(false);
  }
  lbltimedelay->setText(QStringLiteral("离关机时间还有: ") + QString::number(secondsLeft) +
                        QStringLiteral("秒"));
}

void TfrmMain::PowerOffFinished(bool ok, const QString &error) {
  if (ok) {
    lbltimedelay->setText(QStringLiteral("系统即将关机."));
    return;
  }
  // Refused (no right, an inhibitor, no logind): said on the label; the countdown has ended
  // and the schedule stays off until the settings are saved again.
  lbltimedelay->setEnabled(true);
  lbltimedelay->setText(QStringLiteral("关机失败: ") + error);
}

void TfrmMain::btn_abortClick() {
  lbltimedelay->setText(QStringLiteral("取消关机中..."));
  // Nothing has been asked of the system before the countdown's end: stopping it cancels all.
  FStation->CancelShutdown();
  btn_abort->setEnabled(false);
  lbltimedelay->clear();
  ShowShutdownPlan();
}

// ---- network time ----

void TfrmMain::SyncTimeClick() {
  if (!Dialogs::Ask(this, QStringLiteral("将本地时间与网络时间进行同步?"))) return;
  if (FStation->SyncingClock()) return;
  ui->N34->setEnabled(false);
  FStation->SyncClock(
      [this] {
        return Dialogs::Ask(this, QStringLiteral("系统已开启网络时间自动同步(NTP)，"
                                                 "须先关闭才能设置时钟。是否关闭?"));
      },
      true);
}

void TfrmMain::TimeSyncFinished(const TSyncResult &result, bool fromMenu) {
  ui->N34->setEnabled(true);
  if (!fromMenu) return;
  if (result.Ok())
    Dialogs::Info(this, QStringLiteral("完成网络时间同步.时间:") + result.TimeText());
  else
    Dialogs::Warning(this, result.FailureMessage());
}
