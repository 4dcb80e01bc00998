// Update: the online updater, a program of its own beside the main program. The main program
// starts it with the address of the maker's web server as its one argument.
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
  window.show();
  return QApplication::exec();
}
