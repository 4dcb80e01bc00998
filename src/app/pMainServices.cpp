// The main window's date line, tips line, colours and small commands.
#include "app/pMain.h"
#include "app/pScrollText.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "platform/pLibrary.h"
#include "services/pDateCn.h"
#include "services/pTips.h"

#include <QDateTime>
#include <QLCDNumber>
#include <QLabel>
#include <QMenuBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

void TfrmMain::ShowDateTime() {
  const QDateTime now = Clock::now();
  _LEDTime->display(now.toString(QStringLiteral("hh:mm:ss")));
  const QString text = DateLineText(now);
  _LEDTime->setToolTip(text);
  lbldatetime->setText(QStringLiteral("今天是:") + text);
}

void TfrmMain::_DateTimerTimer() { ShowDateTime(); }

void TfrmMain::SetColor() {
  menuBar()->setStyleSheet(QStringLiteral("QMenu { background-color: rgb(246,246,246); }"
                                          "QMenu::item:selected { background-color: "
                                          "rgb(185,200,229); border: 1px solid rgb(48,93,184); }"));
  _ObjectToolbar->setStyleSheet(
      QStringLiteral("QToolButton:hover { background-color: rgb(185,200,229); border: 1px solid "
                     "rgb(48,93,184); }"));
}

void TfrmMain::_TimerEncoderTimer() {
  _TimerEncoder->stop();
  // The tips line is fetched once per start, off the window thread; the line shows what the
  // tips file holds (the last download, or what the program folder had).
  if (!FTips) {
    FTips = new TTipsDownloader(this);
    connect(FTips, &TTipsDownloader::Finished, this, [this](bool) { ShowTips(); });
  }
  FTips->Start();
}

void TfrmMain::ShowTips() {
  TTipsText tips;
  if (!ReadTipsFile(TipsFileName, &tips)) return;
  _Status_TBATips->setText(tips.Line);
  // Plain text whatever the server sent: markup is shown, never rendered.
  _Status_TBATips->setToolTip(Qt::convertFromPlainText(tips.Detail));
}

void TfrmMain::SQLCE1Click() {
  if (!Dialogs::Ask(this, QStringLiteral("是否要安装 SQL CE 驱动?"))) return;
  RegisterDll(AppPath + kDriverLibrary);
  Dialogs::Info(nullptr,
                QStringLiteral("成功安装 SQL CE 驱动,请重新运行") + AppTitle + QStringLiteral("."));
}

// Commands that come with their own windows later.
void TfrmMain::A1Click() {}
void TfrmMain::C1Click() {}
void TfrmMain::N4Click() {}
void TfrmMain::K1Click() {}
void TfrmMain::N5Click() {}
void TfrmMain::N32Click() {}
void TfrmMain::N36Click() {}
