#include "data/pADOMain.h"

#include "common/pAppFolders.h"
#include "common/pPublic.h"
#include "data/pSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QSqlError>
#include <QSqlRecord>
#include <QStorageInfo>
#include <QUrl>
#include <algorithm>
#include <atomic>

namespace {
// The tables the program relies on; a database without any of them is not ours.
const char *const kTables[] = {"_Group",        "_List",        "_ListVoice",  "_MList",
                               "_MList_detail", "_PlanWeeks",   "_PlanMonths", "_PlanExclude",
                               "_Parameter",    "_VoiceConfig", "_PlayList"};

// The upgrade of a file from schema version From to From + 1. The statements run in order,
// inside the one transaction of the whole upgrade, with CHECK constraints off so that every
// existing row is kept as it is. A new schema version adds one entry here (and raises
// kSchemaVersion and data/schema.sql).
struct TSchemaStep {
  int From;
  QStringList Statements;
};

const QList<TSchemaStep> &SchemaSteps() {
  static const QList<TSchemaStep> steps = {
      // 1 -> 2: _List.stime and _List.etime must be "hh:nn:ss". SQLite cannot add a CHECK to
      // a table, so _List is made anew (as in schema.sql), filled, and put in the old one's
      // place; its index is made again and its AUTOINCREMENT counter carried over, so that an
      // id deleted before the upgrade is still never reused.
      {1,
       {QStringLiteral(R"(CREATE TABLE _List_new (
  uniqid INTEGER PRIMARY KEY AUTOINCREMENT,
  ugroup INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL DEFAULT '',
  stime TEXT NOT NULL DEFAULT '00:00:00'
    CHECK (stime GLOB '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]' AND substr(stime, 1, 2) <= '23'),
  etime TEXT NOT NULL DEFAULT '00:00:00'
    CHECK (etime GLOB '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]' AND substr(etime, 1, 2) <= '23'),
  ntype INTEGER NOT NULL DEFAULT 0,
  playmode INTEGER NOT NULL DEFAULT 0,
  value TEXT NOT NULL DEFAULT '',
  sndvolume INTEGER NOT NULL DEFAULT 100,
  Isetime INTEGER NOT NULL DEFAULT 0
))"),
        QStringLiteral("INSERT INTO _List_new (uniqid, ugroup, name, stime, etime, ntype, "
                       "playmode, value, sndvolume, Isetime) SELECT uniqid, ugroup, name, stime, "
                       "etime, ntype, playmode, value, sndvolume, Isetime FROM _List"),
        QStringLiteral("UPDATE sqlite_sequence SET seq = (SELECT seq FROM sqlite_sequence WHERE "
                       "name = '_List') WHERE name = '_List_new' AND seq < (SELECT seq FROM "
                       "sqlite_sequence WHERE name = '_List')"),
        QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT '_List_new', seq FROM "
                       "sqlite_sequence WHERE name = '_List' AND NOT EXISTS (SELECT 1 FROM "
                       "sqlite_sequence WHERE name = '_List_new')"),
        QStringLiteral("DROP TABLE _List"), QStringLiteral("ALTER TABLE _List_new RENAME TO _List"),
        QStringLiteral("CREATE INDEX _List_ugroup ON _List (ugroup, stime)")}},
      // 2 -> 3: the as-run log, as in schema.sql.
      {2,
       {QStringLiteral(R"(CREATE TABLE _PlayLog (
  uniqid INTEGER PRIMARY KEY AUTOINCREMENT,
  AtMs INTEGER NOT NULL,
  ItemId INTEGER NOT NULL DEFAULT 0,
  ItemName TEXT NOT NULL DEFAULT '',
  What TEXT NOT NULL DEFAULT '',
  Kind INTEGER NOT NULL DEFAULT 0,
  Reason INTEGER NOT NULL DEFAULT 0,
  Detail TEXT NOT NULL DEFAULT ''
))"),
        QStringLiteral("CREATE INDEX _PlayLog_AtMs ON _PlayLog (AtMs)")}},
      // 3 -> 4: special days, as in schema.sql.
      {3,
       {QStringLiteral(R"(CREATE TABLE _PlanSpecial (
  uniqid INTEGER PRIMARY KEY AUTOINCREMENT,
  DateFrom TEXT NOT NULL
    CHECK (DateFrom GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]'),
  DateTo TEXT NOT NULL
    CHECK (DateTo GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]' AND DateTo >= DateFrom),
  ugroup INTEGER NOT NULL DEFAULT 0,
  Note TEXT NOT NULL DEFAULT ''
))"),
        QStringLiteral("CREATE INDEX _PlanSpecial_DateTo ON _PlanSpecial (DateTo)")}},
      // 4 -> 5: the marks of the office's rows, as in schema.sql.
      {4, {QStringLiteral(R"(CREATE TABLE _OfficeRows (
  TableName TEXT NOT NULL,
  RowId INTEGER NOT NULL,
  Seq INTEGER NOT NULL,
  PRIMARY KEY (TableName, RowId)
))")}},
  };
  return steps;
}

// The message of a failed statement: the driver's message and the SQL text (not the bound
// values, which may be secrets such as a password hash).
QString StatementError(const QSqlError &error, const QString &sql) {
  return error.text() + QStringLiteral("\nSQL: ") + sql.trimmed();
}

// Runs one statement without bound values on db; throws EDatabaseError when it fails.
QSqlQuery Run(const QSqlDatabase &db, const QString &sql) {
  QSqlQuery q(db);
  if (!q.exec(sql)) throw EDatabaseError(StatementError(q.lastError(), sql));
  return q;
}

int UserVersion(const QSqlDatabase &db) {
  QSqlQuery q = Run(db, QStringLiteral("PRAGMA user_version"));
  return q.next() ? q.value(0).toInt() : 0;
}

// Copies the file to a new backup file, whole or not at all, with the same permissions.
void CopyFile(const QString &from, const QString &to) {
  QFile source(from);
  QSaveFile target(to);
  if (!source.open(QIODevice::ReadOnly))
    throw EDatabaseError(
        QStringLiteral("无法读取数据库文件 %1: %2").arg(from, source.errorString()));
  if (!target.open(QIODevice::WriteOnly))
    throw EDatabaseError(QStringLiteral("无法创建备份文件 %1: %2").arg(to, target.errorString()));
  target.setPermissions(source.permissions());
  while (!source.atEnd()) {
    const QByteArray chunk = source.read(1 << 20);
    if (chunk.isEmpty() && source.error() != QFileDevice::NoError) break;
    if (target.write(chunk) != chunk.size()) break;
  }
  if (source.error() != QFileDevice::NoError || !target.commit())
    throw EDatabaseError(QStringLiteral("无法写入备份文件 %1: %2")
                             .arg(to, source.error() != QFileDevice::NoError
                                          ? source.errorString()
                                          : target.errorString()));
}

// Brings the file open on db from schema version `from` (older than kSchemaVersion) to
// kSchemaVersion: holding the write lock, copies the file to its backup, then runs the steps
// and sets the new version in one transaction. On failure nothing is changed and the backup
// of this attempt is removed again.
void UpgradeSchema(const QSqlDatabase &db, const QString &dbPath, int from) {
  // BEGIN IMMEDIATE takes the write lock first: the file cannot change between the copy and
  // the upgrade.
  Run(db, QStringLiteral("BEGIN IMMEDIATE"));
  QString backup;
  try {
    Run(db, QStringLiteral("PRAGMA ignore_check_constraints = ON"));
    backup = SchemaBackupPath(dbPath, from);
    CopyFile(dbPath, backup);
    for (int version = from; version < kSchemaVersion; ++version) {
      const auto &steps = SchemaSteps();
      const auto step = std::find_if(steps.begin(), steps.end(),
                                     [version](const TSchemaStep &s) { return s.From == version; });
      if (step == steps.end())
        throw EDatabaseError(QStringLiteral("没有从版本 %1 升级的步骤").arg(version));
      for (const QString &sql : step->Statements)
        Run(db, sql);
    }
    Run(db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    Run(db, QStringLiteral("PRAGMA ignore_check_constraints = OFF"));
    Run(db, QStringLiteral("COMMIT"));
  } catch (const std::exception &e) {
    QSqlQuery q(db);
    const bool rolledBack = q.exec(QStringLiteral("ROLLBACK"));
    q.exec(QStringLiteral("PRAGMA ignore_check_constraints = OFF"));
    if (rolledBack && !backup.isEmpty()) QFile::remove(backup);
    throw EDatabaseError(
        QStringLiteral("数据库从版本 %1 升级到版本 %2 失败: ").arg(from).arg(kSchemaVersion) +
        QString::fromUtf8(e.what()));
  }
}
} // namespace

QString SchemaBackupPath(const QString &dbPath, int version) {
  const QFileInfo info(dbPath);
  const QString stem = info.dir().filePath(info.completeBaseName() + QStringLiteral(".v") +
                                           QString::number(version) + QStringLiteral(".bak"));
  const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  for (int n = 1;; ++n) {
    const QString path =
        stem + (n == 1 ? QString() : QLatin1Char('-') + QString::number(n)) + suffix;
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) return path;
  }
}

QString TADOMain::DriverName = QStringLiteral("QSQLITE");

TADOMain &ADOMain() {
  static TADOMain module;
  return module;
}

void TADOMain::Open(const QString &dbPath) {
  Close();
  if (!QSqlDatabase::isDriverAvailable(DriverName))
    throw EProviderMissing(QStringLiteral("The database provider %1 (Qt SQL driver plugin) is not "
                                          "available.")
                               .arg(DriverName));
  if (QFileInfo(dbPath).isDir())
    throw EDatabaseError(QStringLiteral("数据库路径是一个文件夹,不是数据库文件: ") + dbPath);
  if (!QFileInfo(dbPath).isFile())
    throw EDatabaseError(QStringLiteral("数据库文件不存在: ") + dbPath);
  ADOConn = QSqlDatabase::addDatabase(DriverName, ConnectionName);
  // mode=rw: an existing file only; SQLite never creates one here.
  ADOConn.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
  ADOConn.setDatabaseName(QUrl::fromLocalFile(dbPath).toString(QUrl::FullyEncoded) +
                          QStringLiteral("?mode=rw"));
  if (!ADOConn.open()) {
    const QString m = ADOConn.lastError().text();
    Close();
    throw EDatabaseError(m);
  }
  FilePath = dbPath;
  try {
    QSet<QString> present;
    {
      QSqlQuery q =
          Run(ADOConn, QStringLiteral("select name from sqlite_master where type='table'"));
      while (q.next())
        present.insert(q.value(0).toString().toLower());
    }
    QStringList missing;
    for (const char *t : kTables)
      if (!present.contains(QString::fromLatin1(t).toLower())) missing << QString::fromLatin1(t);
    if (!missing.isEmpty())
      throw EDatabaseError(QStringLiteral("数据库缺少数据表: ") +
                           missing.join(QStringLiteral(", ")));
    // Version 0 (never set) with all the tables is the first schema.
    const int version = std::max(UserVersion(ADOConn), 1);
    if (version > kSchemaVersion)
      throw ENewerSchema(QStringLiteral("数据库版本 %1 高于本程序支持的版本 %2,请升级软件.")
                             .arg(version)
                             .arg(kSchemaVersion));
    if (version < kSchemaVersion) UpgradeSchema(ADOConn, dbPath, version);
  } catch (...) {
    Close();
    throw;
  }
}

void TADOMain::Close() {
  FilePath.clear();
  if (QSqlDatabase::contains(ConnectionName)) {
    ADOConn.close();
    ADOConn = QSqlDatabase();
    QSqlDatabase::removeDatabase(ConnectionName);
  }
}

bool TADOMain::IsOpen() const { return ADOConn.isValid() && ADOConn.isOpen(); }

QString TADOMain::WriteProblem() {
  if (!IsOpen()) return QStringLiteral("数据库未打开");
  // A disk too full for a journal fails only at a commit: its space is looked at first.
  constexpr qint64 kLeastFreeBytes = 1024 * 1024;
  const QString file = QUrl(ADOConn.databaseName()).toLocalFile();
  const QStorageInfo disk(QFileInfo(file).absolutePath());
  if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < kLeastFreeBytes)
    return QStringLiteral("磁盘已满,无法保存设置和播放日志: %1 只剩 %2 字节")
        .arg(disk.rootPath())
        .arg(disk.bytesAvailable());
  QSqlQuery q(ADOConn);
  const int busyMs =
      q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next() ? q.value(0).toInt() : 0;
  q.finish();
  q.exec(QStringLiteral("PRAGMA busy_timeout=0")); // no waiting at start
  QSqlError failure;
  // A row of several pages: the write needs the journal and new pages, as a real one would.
  if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
    failure = q.lastError();
  else if (!q.exec(QStringLiteral("insert into _Parameter (NM, ParaValue) values "
                                  "((select coalesce(min(NM), 0) from _Parameter) - 1, "
                                  "hex(zeroblob(32768)))")))
    failure = q.lastError();
  q.exec(QStringLiteral("ROLLBACK"));
  q.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(busyMs));
  if (failure.type() == QSqlError::NoError) return {};
  // SQLite's result code; an extended code keeps it in its low byte.
  const int code = failure.nativeErrorCode().toInt() & 0xff;
  QString what;
  switch (code) {
  case 5: // SQLITE_BUSY
  case 6: // SQLITE_LOCKED
    what = QStringLiteral("数据库被其他程序锁定,暂时无法保存设置和播放日志");
    break;
  case 8: // SQLITE_READONLY
    what = QStringLiteral("数据库只读,无法保存设置和播放日志");
    break;
  case 13: // SQLITE_FULL
    what = QStringLiteral("数据库已满,无法保存设置和播放日志");
    break;
  default:
    what = QStringLiteral("数据库无法写入,无法保存设置和播放日志");
    break;
  }
  const QString detail = failure.databaseText().isEmpty() ? failure.text() : failure.databaseText();
  return what + QStringLiteral(": ") + detail;
}

namespace {
// The operator's data folder, made for them alone (0700, as the XDG base directory rules ask
// of a folder they make); one that exists is left as it is.
bool MakeDataFolder(const QString &folder) {
  if (QFileInfo(folder).isDir()) return true;
  return QDir().mkpath(folder) &&
         QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
} // namespace

TDataModuleResult TADOMain::DataModuleCreate(const QString &programDir, const QString &importFrom) {
  try {
    const TAppFolders folders = ResolveAppFolders(
        programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir);
    AppPath = folders.Program;
    SharePath = folders.Share;
    DataPath = folders.Data;
    InstalledCopy = folders.Installed;
    const QString db = folders.Database();
    QString error;
    if (!importFrom.isEmpty()) {
      if (QFileInfo::exists(db))
        throw EDatabaseError(QStringLiteral("数据库已存在,没有导入: ") + db);
      if (!MakeDataFolder(folders.Data) || !ImportDatabase(importFrom, db, &error))
        throw EDatabaseError(QStringLiteral("无法导入数据库 ") + importFrom + QStringLiteral(": ") +
                             error);
    } else if (folders.Installed && !QFileInfo::exists(db)) {
      if (!MakeDataFolder(folders.Data) || !CreateDatabase(folders.Schema(), db, &error))
        throw EDatabaseError(QStringLiteral("无法创建数据库 ") + db + QStringLiteral(": ") + error);
    }
    Open(db);
    ServerBase = Settings().ServerBase();
    return {};
  } catch (const EProviderMissing &e) {
    return {TDataModuleResult::ProviderMissing, QString::fromUtf8(e.what())};
  } catch (const ENewerSchema &e) {
    return {TDataModuleResult::NewerSchema, QString::fromUtf8(e.what())};
  } catch (const std::exception &e) {
    Close();
    return {TDataModuleResult::Failed, QString::fromUtf8(e.what())};
  }
}

namespace {
// Puts the temporary file tmpPath in dbPath's place unless dbPath exists by then.
bool PutInPlace(const QString &tmpPath, const QString &dbPath, QString *error) {
  if (QFileInfo::exists(dbPath) || !QFile::rename(tmpPath, dbPath)) {
    QFile::remove(tmpPath);
    if (error) *error = QStringLiteral("无法写入 ") + dbPath;
    return false;
  }
  return true;
}
} // namespace

bool CreateDatabase(const QString &schemaPath, const QString &dbPath, QString *error) {
  if (QFileInfo::exists(dbPath)) return true;
  QFile schema(schemaPath);
  if (!schema.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("无法读取 ") + schemaPath;
    return false;
  }
  const QString tmpPath = dbPath + QStringLiteral(".new");
  QFile::remove(tmpPath);
  const QString connection = QStringLiteral("CreateDatabase");
  bool ok = true;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(tmpPath);
    ok = db.open();
    if (!ok && error) *error = db.lastError().text();
    QString statement;
    const QStringList lines = QString::fromUtf8(schema.readAll()).split(QLatin1Char('\n'));
    if (ok) db.transaction();
    for (const QString &raw : lines) {
      if (!ok) break;
      const QString line = raw.trimmed();
      if (line.startsWith(QLatin1String("--")) || line.isEmpty()) continue;
      statement += raw + QLatin1Char('\n');
      if (line.endsWith(QLatin1Char(';'))) {
        QSqlQuery q(db);
        if (!q.exec(statement)) {
          if (error) *error = statement + q.lastError().text();
          ok = false;
        }
        statement.clear();
      }
    }
    if (db.isOpen()) {
      if (ok)
        ok = db.commit();
      else
        db.rollback();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(connection);
  if (!ok) {
    QFile::remove(tmpPath);
    return false;
  }
  return PutInPlace(tmpPath, dbPath, error);
}

bool ImportDatabase(const QString &source, const QString &dbPath, QString *error) {
  if (!QFileInfo(source).isFile()) {
    if (error) *error = QStringLiteral("文件不存在");
    return false;
  }
  if (QFileInfo::exists(dbPath)) {
    if (error) *error = QStringLiteral("数据库已存在: ") + dbPath;
    return false;
  }
  const QString tmpPath = dbPath + QStringLiteral(".new");
  QFile::remove(tmpPath);
  if (!QFile::copy(source, tmpPath)) {
    if (error) *error = QStringLiteral("无法复制");
    return false;
  }
  return PutInPlace(tmpPath, dbPath, error);
}

// ---------------------------------------------------------------------------------------

TQuery::TQuery() : FQuery(ADOMain().ADOConn) {}

TQuery::TQuery(const QSqlDatabase &db) : FDb(db), FQuery(db) {}

QSqlDatabase TQuery::Db() const { return FDb ? *FDb : ADOMain().ADOConn; }

TQuery &TQuery::Exec(const QString &sql, const QVariantList &values) {
  FQuery.clear();
  FQuery = QSqlQuery(Db());
  FQuery.setForwardOnly(true);
  bool ok;
  if (values.isEmpty()) {
    ok = FQuery.exec(sql);
  } else {
    ok = FQuery.prepare(sql);
    if (ok) {
      for (const QVariant &v : values) {
        // A null text is still a text: the program never stores NULL in a text column.
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
          FQuery.addBindValue(QStringLiteral(""));
        else
          FQuery.addBindValue(v);
      }
      ok = FQuery.exec();
    }
  }
  FFields.clear();
  if (!ok) throw EDatabaseError(StatementError(FQuery.lastError(), sql));
  FEof = !(FQuery.isSelect() && FQuery.next());
  FEmpty = FEof;
  return *this;
}

int TQuery::IndexOf(const QString &field) const {
  if (FFields.isEmpty()) {
    const QSqlRecord r = FQuery.record();
    for (int i = 0; i < r.count(); ++i)
      FFields << r.fieldName(i).toLower();
  }
  const int i = int(FFields.indexOf(field.toLower()));
  if (i >= 0) return i;
  throw EDatabaseError(("field not found: " + field).toStdString());
}

QString TQuery::Str(const QString &field) const { return Str(IndexOf(field)); }

QString TQuery::Str(int column) const {
  const QVariant v = FQuery.value(column);
  return v.isNull() ? QString() : v.toString();
}

int TQuery::Int(const QString &field) const { return Int(IndexOf(field)); }

int TQuery::Int(int column) const {
  const QVariant v = FQuery.value(column);
  bool ok = false;
  const int n = v.toInt(&ok);
  return ok ? n : 0;
}

bool TQuery::Bool(const QString &field) const { return Int(field) != 0; }

TTransaction::TTransaction() {
  if (!ADOMain().ADOConn.transaction())
    throw EDatabaseError(StatementError(ADOMain().ADOConn.lastError(), QStringLiteral("BEGIN")));
}

TTransaction::~TTransaction() {
  if (!FDone) ADOMain().ADOConn.rollback();
}

void TTransaction::Commit() {
  if (!ADOMain().ADOConn.commit())
    throw EDatabaseError(StatementError(ADOMain().ADOConn.lastError(), QStringLiteral("COMMIT")));
  FDone = true;
}

// ---------------------------------------------------------------------------------------

QString GetParameter(int code) {
  TQuery q;
  q.Exec(QStringLiteral("select ParaValue from _Parameter where NM=?"), {code});
  return q.Eof() ? QString() : q.Value(0).toString();
}

namespace {
std::atomic<quint64> GParameterWrites{0};
}

void SetParameter(int code, const QString &value) {
  TQuery q;
  q.Exec(QStringLiteral("insert into _Parameter (NM, ParaValue) values (?, ?) "
                        "on conflict (NM) do update set ParaValue=excluded.ParaValue"),
         {code, value});
  ++GParameterWrites;
}

quint64 ParameterWrites() { return GParameterWrites.load(); }

bool ParameterSwitch(int code) { return GetParameter(code) == QLatin1String("1"); }

TShutdownValue ParseShutdownValue(const QString &value) {
  const qsizetype comma = value.indexOf(QLatin1Char(','));
  if (comma < 0) return {};
  return {value.left(comma) == QLatin1String("1"), value.mid(comma + 1)};
}
