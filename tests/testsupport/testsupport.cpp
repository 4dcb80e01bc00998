/*
 * Builds a fresh SQLite database file for tests from a schema script. MakeDatabase deletes any old
 * Data.db under programDir/Data, runs the schema's statements one at a time through its own
 * connection, then drops that connection. SchemaPath gives the default schema in the source tree.
 */
#include "testsupport/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <stdexcept>

namespace TestSupport {
QString SchemaPath() { return QStringLiteral(SONAVEL_SOURCE_DIR "/data/schema.sql"); }

QString MakeDatabase(const QString &programDir, const QString &schemaPath) {
  QDir().mkpath(programDir + QStringLiteral("/Data"));
  const QString dbPath = programDir + QStringLiteral("/Data/Data.db");
  // Starting from no file means the CREATE statements never meet tables left by an earlier run.
  QFile::remove(dbPath);
  QFile schema(schemaPath.isEmpty() ? SchemaPath() : schemaPath);
  if (!schema.open(QIODevice::ReadOnly)) throw std::runtime_error("schema.sql missing");
  // A random connection name cannot clash with connections opened elsewhere in the test.
  const QString name = QUuid::createUuid().toString();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(dbPath);
    if (!db.open()) throw std::runtime_error("cannot create test database");
    QString statement;
    // Lines are gathered until one ends in ';', so a multi-line CREATE runs as one exec. Any text
    // after the last ';' never runs.
    for (const QString &raw : QString::fromUtf8(schema.readAll()).split(QLatin1Char('\n'))) {
      const QString line = raw.trimmed();
      if (line.isEmpty() || line.startsWith(QLatin1String("--"))) continue;
      statement += raw + QLatin1Char('\n');
      if (line.endsWith(QLatin1Char(';'))) {
        QSqlQuery q(db);
        if (!q.exec(statement)) throw std::runtime_error(q.lastError().text().toStdString());
        statement.clear();
      }
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return dbPath;
}
} // namespace TestSupport
