// The main window's date line, tips line, colours and small commands.
#include "app/pMain.h"
#include "app/pScrollText.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "platform/pLibrary.h"
#include "services/pDateCn.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QLCDNumber>
#include <QLabel>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

void TfrmMain::ShowDateTime() {
  // The LCD gets hh:mm:ss, while the tooltip and the label get the full date line with weekday and
  // lunar date.
  const QDateTime now = Clock::now();
  _LEDTime->display(now.toString(QStringLiteral("hh:mm:ss")));
  // Outside 1901..2050 the lunar part is empty, so the line still shows the Gregorian date and
  // weekday.
  const QString text = DateLineText(now);
  _LEDTime->setToolTip(text);
  lbldatetime->setText(QStringLiteral("今天是:") + text);
}

void TfrmMain::_DateTimerTimer() { ShowDateTime(); }

void TfrmMain::SetColor() {
  menuBar()->setStyleSheet(QStringLiteral(
      "QMenu { background-color: rgb(246,246,246); }"
      "QMenu::item:selected { background-color: rgb(185,200,229); border: 1px solid rgb(48,93,184); }"));
  _ObjectToolbar->setStyleSheet(QStringLiteral(
      "QToolButton:hover { background-color: rgb(185,200,229); border: 1px solid rgb(48,93,184); }"));
}

void TfrmMain::_TimerEncoderTimer() {
  // Stopped first: DownloadTips runs a nested event loop that still delivers timer events, so a
  // running timer could enter this handler again.
  _TimerEncoder->stop();
  DownloadTips();
  QFile f(TipsFileName);
  // A failed download leaves the previous file, so the last tips fetched are shown; with no file
  // at all, the tips line keeps its text.
  if (!f.exists() || !f.open(QIODevice::ReadOnly)) return;
  QTextStream in(&f);
  // The first line is the status text; the other lines are joined with no separator, and <BR>
  // marks the tooltip's line breaks.
  const QString first = in.readLine();
  QString detail;
  while (!in.atEnd()) detail += in.readLine();
  detail.replace(QStringLiteral("<BR>"), QStringLiteral("\r\n"));
  _Status_TBATips->setText(first);
  _Status_TBATips->setToolTip(detail);
}

void TfrmMain::DownloadTips() {
  // Without a configured server nothing is fetched.
  if (ServerBase.isEmpty()) return;
  QNetworkAccessManager manager;
  QNetworkRequest request(QUrl(ServerBase + QStringLiteral("QZTIPS.asp")));
  // Bounds the blocking wait below when the server stalls.
  request.setTransferTimeout(3000);
  QNetworkReply *reply = manager.get(request);
  QEventLoop loop;
  connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // Blocks here until the reply finishes, still painting and running timers but ignoring user
  // input.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (reply->error() == QNetworkReply::NoError) {
    // QSaveFile replaces the tips file only on commit, so a failed write leaves the old tips
    // intact.
    QSaveFile out(TipsFileName);
    if (out.open(QIODevice::WriteOnly)) {
      out.write(reply->readAll());
      out.write("\r\n");
      out.commit();
    }
  }
  reply->deleteLater();
}

void TfrmMain::SQLCE1Click() {
  if (!Dialogs::Ask(this, QStringLiteral("是否要安装 SQL CE 驱动?"))) return;
  RegisterDll(AppPath + kDriverLibrary);
  Dialogs::Info(nullptr, QStringLiteral("成功安装 SQL CE 驱动,请重新运行") + AppTitle + QStringLiteral("."));
}

// Commands that come with their own windows later.
void TfrmMain::A1Click() {}
void TfrmMain::C1Click() {}
void TfrmMain::N4Click() {}
void TfrmMain::K1Click() {}
void TfrmMain::N5Click() {}
void TfrmMain::N32Click() {}
void TfrmMain::N36Click() {}
