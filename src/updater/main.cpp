// Update: the online updater, a program of its own beside the main program. The main program
// starts it with the address of the maker's web server and its own process id (it ends so
// that it can be replaced, and is started again when nothing is installed).
#include "common/pChineseLocale.h"
#include "updater/pUpdate.h"

#include <QApplication>
#include <QFont>

int main(int argc, char **argv) {
  ChineseLocale::PrepareBeforeApplication();
  QApplication app(argc, argv);
  ChineseLocale::Install(app);
  QApplication::setApplicationName(QStringLiteral("Update"));
  QFont font = QApplication::font();
  font.setFamilies({QStringLiteral("Noto Sans CJK SC"), font.family()});
  QApplication::setFont(font);
  const QStringList args = QApplication::arguments();
  TfrmUpdate window(QApplication::applicationDirPath(), args.size() > 1 ? args.at(1) : QString());
  if (args.size() > 2) window.SetMainProcess(args.at(2).toLongLong());
  window.show();
  return QApplication::exec();
}
