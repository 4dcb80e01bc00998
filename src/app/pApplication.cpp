#include "app/pApplication.h"
#include "common/pChineseLocale.h"

#include "app/pHeadless.h"
#include "app/pLoginShow.h"
#include "app/pMain.h"
#include "common/pErrorText.h"
#include "common/pPublic.h"
#include "common/pVersion.h"
#include "data/pADOMain.h"
#include "platform/pDialogs.h"
#include "platform/pLibrary.h"
#include "platform/pQuitSignal.h"
#include "platform/pSingleInstance.h"
#include "station/pStation.h"

#include <QDebug>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception &e) {
    ShowException(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowException(QStringLiteral("未知错误"));
  }
  return false;
}

void TApplication::ShowException(const QString &message) {
  // Before the main window is up, an error ends the start-up.
  if (!frmMain) {
    Dialogs::MessageBox(nullptr, message, QStringLiteral("异常错误"), Dialogs::Icon::Error);
    QApplication::exit(1);
    return;
  }
  QString text = message;
  if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QChar(0x3002))) text += QLatin1Char('.');
  Dialogs::MessageBox(QApplication::activeWindow(), text, AppTitle.isEmpty() ? kAppTitle : AppTitle,
                      Dialogs::Icon::Error);
}

void InitSonavelResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(sonavel);
    return true;
  }();
  (void)done;
}

bool ReportDataModuleResult(const TDataModuleResult &result) {
  switch (result.Kind) {
  case TDataModuleResult::Ok:
    return true;
  case TDataModuleResult::ProviderMissing:
    if (Dialogs::MessageBox(
            nullptr,
            QStringLiteral("无法正常加载数据,可能SQL CE 驱动未安装，现在是否要处理?\n") +
                result.Message,
            QStringLiteral("提示"), Dialogs::Icon::Warning,
            QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
      RegisterDll(AppPath + kDriverLibrary);
      Dialogs::MessageBox(nullptr,
                          QStringLiteral("成功安装 SQL CE 驱动,请重新运行") + kAppTitle +
                              QStringLiteral("."),
                          QStringLiteral("提示"), Dialogs::Icon::Information);
    }
    return false;
  case TDataModuleResult::NewerSchema:
    Dialogs::MessageBox(nullptr, result.Message, QStringLiteral("异常错误"), Dialogs::Icon::Error);
    return false;
  case TDataModuleResult::Failed:
    break;
  }
  Dialogs::MessageBox(nullptr, QStringLiteral("ADO:") + ErrorText::Chinese(result.Message),
                      QStringLiteral("异常错误"), Dialogs::Icon::Error);
  return false;
}

int RunSonavel(int argc, char **argv, const QString &importFrom) {
  ChineseLocale::PrepareBeforeApplication();
  TApplication app(argc, argv);
  InitSonavelResources();
  ChineseLocale::Install(app);
  QApplication::setApplicationName(QStringLiteral("Sonavel"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/sonavel.png")));
  QApplication::setQuitOnLastWindowClosed(false);
  // A Qt SQL driver put into the program folder is found too (the repair command's library).
  QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());
  QFont font = QApplication::font();
  font.setFamilies({QStringLiteral("Noto Sans CJK SC"), font.family()});
  QApplication::setFont(font);

  TSingleInstance instance(InstanceLockName(QCoreApplication::applicationDirPath()));
  if (!instance.TryLock()) {
    Dialogs::MessageBox(nullptr, kAppTitle + QStringLiteral(" 已在运行中."), QStringLiteral("提示"),
                        Dialogs::Icon::Information);
    return 0;
  }
  if (!instance.Problem().isEmpty()) qWarning().noquote() << instance.Problem();
  if (!ReportDataModuleResult(ADOMain().DataModuleCreate({}, importFrom))) return 1;

  // The station, then its window: the splash creates the window on it a second later, and
  // the window's first showing starts the station's day.
  // SIGTERM and SIGINT (the session or a service manager ending the program) end the loop
  // without the exit question, and the station still records the item in progress as ended.
  TQuitOnSignal quitOnSignal;
  int rc = 0;
  {
    TStation station;
    auto *splash = new TfrmLoginShow(&station);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    rc = QApplication::exec();
    delete frmMain.data();
    station.Stop();
  }
  ADOMain().Close();
  return rc;
}
