// The main window's system services: the settings window, the password and "注销登录", the
// timed shutdown with its banner and countdown, and the network time synchronisation.
#include "app/pMain.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "engine/pBroadcastEngine.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "platform/pPower.h"
#include "services/pFormPassword.h"
#include "services/pPassword.h"
#include "services/pShutdown.h"
#include "services/pSysConfig.h"
#include "services/pTimeSync.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {
constexpr int kTimeSyncCode = 102;
} // namespace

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

  FPowerOff = new TPowerOff(this);
  FTimeSync = new TTimeSync(this);
  connect(TimerShutdown, &QTimer::timeout, this, &TfrmMain::ShowShutdownPlan);
  connect(TimeDelay, &QTimer::timeout, this, &TfrmMain::TimeDelayTimer);
  connect(btn_abort, &QPushButton::clicked, this, &TfrmMain::btn_abortClick);
  connect(FPowerOff, &TPowerOff::Finished, this, &TfrmMain::PowerOffFinished);
  connect(FTimeSync, &TTimeSync::Finished, this, &TfrmMain::TimeSyncFinished);
  connect(FEngine, &TBroadcastEngine::ShutdownAfterDayDue, this, &TfrmMain::nowShutDown);

  // The commands.
  for (QAction *a : {N10, N27, N34})
    a->setEnabled(true);
  RzToolButton5->setEnabled(true);
  RzToolButton2->setEnabled(true);
  connect(N10, &QAction::triggered, this, &TfrmMain::RzToolButton5Click);
  connect(RzToolButton5, &QToolButton::clicked, this, &TfrmMain::RzToolButton5Click);
  connect(N27, &QAction::triggered, this, &TfrmMain::N27Click);
  connect(RzToolButton2, &QToolButton::clicked, this, &TfrmMain::N27Click);
  connect(N34, &QAction::triggered, this, &TfrmMain::N34Click);
  connect(_reset, &QToolButton::clicked, this, &TfrmMain::_resetClick);
  // "注销登录" is shown exactly while the window is unlocked.
  SetPasswordLockHook([this](bool unlocked) {
    for (QAction *a : _ObjectToolbar->actions())
      if (_ObjectToolbar->widgetForAction(a) == _reset) a->setVisible(unlocked);
  });
  SetPasswordUnlocked(false);

  // Creation order: the clock synchronisation of parameter 102, then the shutdown schedule.
  if (ParameterSwitch(kTimeSyncCode)) getDate(false);
  Shutdown::LoadSchedule();
  if (Shutdown::Scheduled()) {
    ShowShutdownCaption();
    SetShutdownPanelVisible(true);
  }
}

void TfrmMain::SetShutdownPanelVisible(bool visible) {
  FShutdownBar->setVisible(visible);
  PanelShutDown->setVisible(visible);
}

// ---- settings and password ----

void TfrmMain::N27Click() {
  if (!checkPassword(this)) return;
  const bool saved = TfrmSysConfig::Instance(this).exec() == QDialog::Accepted;
  if (Shutdown::Scheduled()) {
    ShowShutdownCaption();
    SetShutdownPanelVisible(true);
  } else {
    SetShutdownPanelVisible(false);
  }
  // A saved schedule is checked again from the next second (also after a refused power-off
  // had stopped the check).
  if (saved && !TimeDelay->isActive() && !FPowerOff->Pending() && !TimerShutdown->isActive())
    TimerShutdown->start();
}

void TfrmMain::RzToolButton5Click() { TfrmPassword::Instance(this).exec(); }

void TfrmMain::_resetClick() { SetPasswordUnlocked(false); }

// ---- timed shutdown ----

void TfrmMain::ShowShutdownCaption() { PanelShutDownCaption->setText(Shutdown::Caption()); }

void TfrmMain::ShowShutdownPlan() {
  const QString now = Clock::now().toString(QStringLiteral("hh:mm:ss"));
  if (!PlayData.ShutDown1 && !PlayData.ShutDown2 && !PlayData.ShutDown3) {
    lbltimedelay->clear();
    return;
  }
  if (now == PlayData.NextShutDown.trimmed()) nowShutDown();
  PlayData.NextShutDown = Shutdown::NextTime(now);
  if (!PlayData.NextShutDown.isEmpty())
    lbltimedelay->setText(QStringLiteral("下一个关机计划:") + PlayData.NextShutDown +
                          QStringLiteral(" 当前时间:") + now);
  else
    lbltimedelay->clear();
}

void TfrmMain::nowShutDown() {
  if (TimeDelay->isActive() || FPowerOff->Pending()) return; // one countdown at a time
  lbltimedelay->setEnabled(true);
  lbltimedelay->setText(QStringLiteral("正在启用定时关机..."));
  TimerShutdown->stop();
  FCountdown = Shutdown::kCountdown;
  btn_abort->setEnabled(true);
  TimeDelay->start();
}

void TfrmMain::TimeDelayTimer() {
  lbltimedelay->setText(QStringLiteral("离关机时间还有: ") + QString::number(FCountdown) +
                        QStringLiteral("秒"));
  if (FCountdown >= 1) {
    --FCountdown;
    return;
  }
  // Asked once: logind either takes it (the system goes down) or refuses for good.
  lbltimedelay->setEnabled(false);
  TimeDelay->stop();
  btn_abort->setEnabled(false);
  FPowerOff->Request();
}

void TfrmMain::PowerOffFinished(bool ok, const QString &error) {
  if (ok) {
    lbltimedelay->setText(QStringLiteral("系统即将关机."));
    return;
  }
  // Refused (no right, an inhibitor, no logind): said on the label; the countdown has ended
  // and the per-second check stays off until the settings are saved again.
  lbltimedelay->setEnabled(true);
  lbltimedelay->setText(QStringLiteral("关机失败: ") + error);
}

void TfrmMain::btn_abortClick() {
  lbltimedelay->setText(QStringLiteral("取消关机中..."));
  // Nothing has been asked of the system before the countdown's end: stopping it cancels all.
  TimeDelay->stop();
  btn_abort->setEnabled(false);
  lbltimedelay->clear();
  if (PlayData.ShutDown1 || PlayData.ShutDown2 || PlayData.ShutDown3) TimerShutdown->start();
}

// ---- network time ----

void TfrmMain::N34Click() {
  if (!Dialogs::Ask(this, QStringLiteral("将本地时间与网络时间进行同步?"))) return;
  getDate(true);
}

void TfrmMain::getDate(bool fromMenu) {
  if (FTimeSync->Running()) return;
  FSyncFromMenu = fromMenu;
  N34->setEnabled(false);
  TTimeSync::TAskNtpOff ask;
  if (fromMenu) // at start nothing is asked: with NTP on the system keeps its own time
    ask = [this] {
      return Dialogs::Ask(this, QStringLiteral("系统已开启网络时间自动同步(NTP)，"
                                               "须先关闭才能设置时钟。是否关闭?"));
    };
  FTimeSync->Start(Daytime::ServerSetting(), ask);
}

void TfrmMain::TimeSyncFinished(const TSyncResult &result) {
  N34->setEnabled(true);
  // The clock was set: the play clock reads it again and handles the step like any other.
  if (result.Ok()) FEngine->ClockChanged();
  if (!FSyncFromMenu) return;
  if (result.Ok())
    Dialogs::Info(this, QStringLiteral("完成网络时间同步.时间:") + result.TimeText());
  else
    Dialogs::Warning(this, QStringLiteral("同步失败，请检查网络是否正常或有权限更改本地时间.\n") +
                               result.FailureText());
}
