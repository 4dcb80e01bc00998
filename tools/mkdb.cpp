// Build step: creates the shipped database from the schema when it does not exist yet.
// An existing database file is never touched.
#include "data/pADOMain.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: sonavel_mkdb schema.sql Data.db\n");
    return 2;
  }
  QString error;
  if (!CreateDatabase(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  return 0;
}
