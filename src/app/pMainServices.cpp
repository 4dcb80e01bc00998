// The main window's date line, tips line, colours and small commands.
#include "app/pAbout.h"
#include "app/pMain.h"
#include "app/pScrollText.h"
#include "common/pAppFolders.h"
#include "common/pPublic.h"
#include "common/pUpdateServer.h"
#include "data/pADOMain.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "platform/pLibrary.h"
#include "platform/pShell.h"
#include "services/pDateCn.h"
#include "services/pTips.h"
#include "ui_pMain.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLCDNumber>
#include <QLabel>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrlQuery>

void TfrmMain::ShowDateTime() {
  const QDateTime now = Clock::now();
  ui->_LEDTime->display(now.toString(QStringLiteral("hh:mm:ss")));
  const QString text = DateLineText(now);
  ui->_LEDTime->setToolTip(text);
  ui->lbldatetime->setText(QStringLiteral("今天是:") + text);
}

void TfrmMain::_DateTimerTimer() { ShowDateTime(); }

void TfrmMain::SetColor() {
  // Menus: an icon bar down the left (233,238,238) beside the menu colour (246,246,246); the
  // selected entry and every tool button under the mouse: 185,200,229 framed by 48,93,184.
  menuBar()->setStyleSheet(QStringLiteral(
      "QMenu { background-color: rgb(246,246,246); border: 1px solid rgb(160,160,160);"
      " border-left: 24px solid rgb(233,238,238); }"
      "QMenu::item { padding: 4px 24px 4px 8px; }"
      "QMenu::item:selected { background-color: rgb(185,200,229); border: 1px solid "
      "rgb(48,93,184); }"
      "QMenu::item:disabled { color: gray; }"
      "QMenu::separator { height: 1px; background: rgb(197,197,197); margin: 3px 0px; }"));
  ui->_ObjectToolbar->setStyleSheet(
      QStringLiteral("QToolButton:hover { background-color: rgb(185,200,229); border: 1px solid "
                     "rgb(48,93,184); }"));
}

namespace {
constexpr int kMaxTipsLine = 500;
} // namespace

void TfrmMain::ShowTips() {
  TTipsText tips;
  if (!ReadTipsFile(TipsFileName, &tips)) return;
  // Plain text whatever the file holds: markup is shown, never rendered; a line longer than
  // the status bar could ever scroll through is cut.
  ui->_Status_TBATips->setText(tips.Line.left(kMaxTipsLine));
  // The detail is kept as the tips line's hint, which is not shown.
  ui->_Status_TBATips->setProperty("hint", tips.Detail);
}

void TfrmMain::InstallDriverClick() {
  if (!Dialogs::Ask(this, QStringLiteral("是否要安装 SQL CE 驱动?"))) return;
  RegisterDll(AppPath + kDriverLibrary);
  Dialogs::Info(nullptr,
                QStringLiteral("成功安装 SQL CE 驱动,请重新运行") + AppTitle + QStringLiteral("."));
}

// ---- the small commands: the maker's web pages, feedback, calculator, about, upgrade ----

namespace {
// A page on the maker's web server (the host of ServerBase); invalid when none is set.
QUrl MakerPage(const QString &path) { return UpdateResourceUrl(ServerBase, path); }

// The desktop calculators, the desktop's own first.
QString FindCalculator() {
  const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower();
  QStringList names = {QStringLiteral("gnome-calculator"),
                       QStringLiteral("kcalc"),
                       QStringLiteral("mate-calc"),
                       QStringLiteral("galculator"),
                       QStringLiteral("qalculate-qt"),
                       QStringLiteral("qalculate-gtk"),
                       QStringLiteral("xcalc")};
  if (desktop.contains(QLatin1String("kde"))) names.move(1, 0);
  if (desktop.contains(QLatin1String("mate"))) names.move(2, 0);
  for (const QString &name : names) {
    const QString path = QStandardPaths::findExecutable(name);
    if (!path.isEmpty()) return path;
  }
  return {};
}
} // namespace

void TfrmMain::OpenMakerPage(const QString &path) {
  const QUrl url = MakerPage(path);
  if (!url.isValid()) {
    Dialogs::Info(this, QStringLiteral("没有设置Marlune官网地址,无法打开网页."));
    return;
  }
  ShellOpen(url);
}

void TfrmMain::OnlineHelpClick() { OpenMakerPage(QStringLiteral("/HelpQZ")); }
void TfrmMain::HomePageClick() { OpenMakerPage(QStringLiteral("/")); }
void TfrmMain::DownloadVoicesClick() { OpenMakerPage(QStringLiteral("/IndexQZ.htm")); }
void TfrmMain::DownloadMusicClick() { OpenMakerPage(QStringLiteral("/IndexQZ.htm")); }

void TfrmMain::FeedbackClick() {
  QUrl mail(QStringLiteral("mailto:") + kMakerMail);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("subject"),
                     AppTitle + QStringLiteral(" V") + AppVersion + QStringLiteral(" 意见反馈"));
  mail.setQuery(query);
  ShellOpen(mail);
}

void TfrmMain::CalculatorClick() {
  const QString calculator = FindCalculator();
  if (calculator.isEmpty()) {
    Dialogs::Info(this,
                  QStringLiteral("本机没有安装计算器程序(如gnome-calculator、kcalc或galculator),"
                                 "无法打开计算器."));
    return;
  }
  ShellStart(calculator);
}

void TfrmMain::AboutClick() {
  if (!FAbout) FAbout = new TfrmAbout(this);
  FAbout->exec();
}

void TfrmMain::OnlineUpgradeClick() {
  if (InstalledCopy) {
    Dialogs::Info(this, kSystemUpgradeText);
    return;
  }
  // The rule Update applies: the program never ends for an address Update would refuse.
  if (const QString problem = UpdateServerProblem(ServerBase); !problem.isEmpty()) {
    Dialogs::Info(this, problem);
    return;
  }
  if (Dialogs::MessageBox(this, QStringLiteral("是否要执行在线升级?"), QStringLiteral("在线升级"),
                          Dialogs::Icon::Question,
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  const QString updater = AppPath + QStringLiteral("Update");
  if (!QFileInfo(updater).isFile()) {
    Dialogs::MessageBox(this, QStringLiteral("未找到升级程序Update,无法执行在线升级."),
                        QStringLiteral("错误"), Dialogs::Icon::Warning);
    return;
  }
  // The updater gets the server's address and this process's id: this program ends so that it
  // can be replaced, and the updater starts it again once it is gone when nothing is installed.
  if (!ShellStart(updater,
                  {ServerBase.trimmed(), QString::number(QCoreApplication::applicationPid())})) {
    Dialogs::MessageBox(this, QStringLiteral("无法启动升级程序Update,无法执行在线升级."),
                        QStringLiteral("错误"), Dialogs::Icon::Warning);
    return;
  }
  SetCloseConfirmed(true);
  close();
}
