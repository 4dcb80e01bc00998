// Manual play on the main window: trying out an item of today's list ("试播播放单") and
// inserting music through the media player window ("插播音乐"). The engine does the work; the
// window asks, shows the trial switch and opens the player around the engine's insert.
#include "app/pMain.h"
#include "engine/pBroadcastEngine.h"
#include "platform/pDialogs.h"
#include "player/pPlayer.h"
#include "ui_pMain.h"

#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

void TfrmMain::ConnectManualPlay() {
  connect(ui->_TryPlay, &QToolButton::clicked, this, &TfrmMain::_TryPlayClick);
  connect(ui->_InsertPlay, &QToolButton::clicked, this, &TfrmMain::_InsertPlayClick);
  connect(FEngine, &TBroadcastEngine::TrialChanged, this, &TfrmMain::RenderTrial);
  ui->_TryPlay->setEnabled(true);
  ui->_InsertPlay->setEnabled(true);
}

void TfrmMain::_TryPlayClick() {
  if (FEngine->TrialRunning()) {
    FEngine->StopTrial();
    return;
  }
  const int row = SelectedRow();
  if (row < 0 || row >= FEngine->Items().size()) {
    Dialogs::MessageBox(this, QStringLiteral("请选中要试播的播放单."), QStringLiteral("提示"),
                        Dialogs::Icon::Warning);
    ui->_RzListView->setFocus();
    return;
  }
  const TScheduleItem &item = FEngine->Items().at(row);
  if (Dialogs::MessageBox(
          this, QStringLiteral("是否要试播当前选中的播放单: [") + item.Name + QStringLiteral("] ?"),
          QStringLiteral("提示"), Dialogs::Icon::Question,
          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  if (!FEngine->Trial(row))
    // A row whose times are malformed never plays, also not on trial.
    Dialogs::Warning(this, QStringLiteral("该播放单的时间有误,无法试播.\n") + item.Problem);
}

void TfrmMain::_InsertPlayClick() {
  FEngine->PauseForInsert(TInsertKind::Music);
  TfrmPlayer::Instance(this).Execute();
  FEngine->ResumeAfterInsert();
}

void TfrmMain::EnabledButton(bool enabled) {
  // Each command gets back the state it had before the trial (a command whose window is not
  // there yet stays disabled).
  static const char *const kBefore = "enabledBeforeTrial";
  const QList<QObject *> commands = {ui->RzToolButton6, ui->RzToolButton7, ui->RzToolButton1,
                                     ui->_StopAutoPlay, ui->_InsertPlay,   ui->_InsertPlayVoice,
                                     ui->N22,           ui->N23,           ui->N25};
  for (QObject *c : commands) {
    auto *button = qobject_cast<QToolButton *>(c);
    auto *action = qobject_cast<QAction *>(c);
    const bool now = button ? button->isEnabled() : action->isEnabled();
    bool target = false;
    if (enabled) {
      const QVariant before = c->property(kBefore);
      target = before.isValid() ? before.toBool() : true;
      c->setProperty(kBefore, QVariant());
    } else {
      if (!c->property(kBefore).isValid()) c->setProperty(kBefore, now);
    }
    if (button) button->setEnabled(target);
    if (action) action->setEnabled(target);
  }
}

void TfrmMain::RenderTrial(bool running) {
  EnabledButton(!running);
  ui->_TryPlay->setText(running ? QStringLiteral("停止试播") : QStringLiteral("试播播放单"));
  ui->_TryPlay->setIcon(
      QApplication::style()->standardIcon(running ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
}
