// Build step: creates the shipped database from the schema when it does not exist yet.
// An existing database file is never touched.
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: sonavel_mkdb schema.sql Data.db\n");
    return 2;
  }
  const QString schemaPath = QString::fromLocal8Bit(argv[1]);
  const QString dbPath = QString::fromLocal8Bit(argv[2]);
  if (QFile::exists(dbPath)) return 0;
  QFile schema(schemaPath);
  if (!schema.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const QString tmpPath = dbPath + QStringLiteral(".new");
  QFile::remove(tmpPath);
  bool ok = true;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mkdb"));
    db.setDatabaseName(tmpPath);
    if (!db.open()) {
      std::fprintf(stderr, "%s\n", qPrintable(db.lastError().text()));
      return 1;
    }
    // Statements end with ';' at the end of a line; '--' starts a comment line.
    QString statement;
    const QStringList lines = QString::fromUtf8(schema.readAll()).split(QLatin1Char('\n'));
    db.transaction();
    for (const QString &raw : lines) {
      const QString line = raw.trimmed();
      if (line.startsWith(QLatin1String("--")) || line.isEmpty()) continue;
      statement += raw + QLatin1Char('\n');
      if (line.endsWith(QLatin1Char(';'))) {
        QSqlQuery q(db);
        if (!q.exec(statement)) {
          std::fprintf(stderr, "%s\n%s\n", qPrintable(statement), qPrintable(q.lastError().text()));
          ok = false;
          break;
        }
        statement.clear();
      }
    }
    if (ok)
      ok = db.commit();
    else
      db.rollback();
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("mkdb"));
  if (!ok || !QFile::rename(tmpPath, dbPath)) {
    QFile::remove(tmpPath);
    return 1;
  }
  return 0;
}
