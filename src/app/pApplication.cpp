#include "app/pApplication.h"

#include <QApplication>

int RunSonavel(int argc, char **argv) {
  QApplication app(argc, argv);
  return 0;
}
