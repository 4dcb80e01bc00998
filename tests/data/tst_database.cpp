// The data module: opening the database and how a failure comes back, the schema version
// and the upgrade of an older file, the schema's shipped rows, and the parameter store.
// The messages the application shows for a failed opening are tested in tests/app.
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "testsupport/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {
const char *const kTables[] = {"_Group",        "_List",        "_ListVoice",  "_MList",
                               "_MList_detail", "_PlanWeeks",   "_PlanMonths", "_PlanExclude",
                               "_Parameter",    "_VoiceConfig", "_PlayList"};

QString SchemaV1Path() { return QStringLiteral(SONAVEL_SOURCE_DIR "/tests/data/schema_v1.sql"); }
QString SchemaV2Path() { return QStringLiteral(SONAVEL_SOURCE_DIR "/tests/data/schema_v2.sql"); }
QString SchemaV3Path() { return QStringLiteral(SONAVEL_SOURCE_DIR "/tests/data/schema_v3.sql"); }

QByteArray FileHash(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QStringList DataFiles(const QString &programDir) {
  return QDir(programDir + QStringLiteral("/Data")).entryList(QDir::Files, QDir::Name);
}

// A connection of its own to a database file, beside the data module's, for setting a file
// up and for looking at it afterwards.
class TRawDb {
public:
  explicit TRawDb(const QString &path) : FName(QUuid::createUuid().toString()) {
    FDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
    FDb.setDatabaseName(path);
    if (!FDb.open()) qFatal("cannot open %s", qPrintable(path));
  }
  ~TRawDb() {
    FDb.close();
    FDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(FName);
  }
  TRawDb(const TRawDb &) = delete;
  TRawDb &operator=(const TRawDb &) = delete;

  void Exec(const QString &sql) {
    QSqlQuery q(FDb);
    if (!q.exec(sql)) qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
  }
  QVariant Scalar(const QString &sql) {
    QSqlQuery q(FDb);
    if (!q.exec(sql) || !q.next())
      qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return q.value(0);
  }
  QList<QVariantList> Rows(const QString &sql) {
    QList<QVariantList> rows;
    QSqlQuery q(FDb);
    if (!q.exec(sql)) qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    while (q.next()) {
      QVariantList row;
      for (int i = 0; i < q.record().count(); ++i)
        row << q.value(i);
      rows << row;
    }
    return rows;
  }
  // Every row of every table of the program, in storage order, with each value's type.
  QList<QVariantList> Contents() {
    QList<QVariantList> all;
    for (const char *t : kTables) {
      all << QVariantList{QString::fromLatin1(t)};
      all << Rows(QStringLiteral("select * from %1 order by rowid").arg(QLatin1String(t)));
    }
    all << Rows(QStringLiteral("select name, seq from sqlite_sequence order by name"));
    return all;
  }

private:
  QString FName;
  QSqlDatabase FDb;
};

// A version-1 database as the program shipped it, with a day's items in it: two well-formed
// items, one whose times are malformed (made before times were checked), and a deleted one
// whose id must not be used again.
QString MakeVersion1(const QString &programDir) {
  const QString db = TestSupport::MakeDatabase(programDir, SchemaV1Path());
  TRawDb raw(db);
  raw.Exec(QStringLiteral("insert into _Group (GroupName) values ('工作日')"));
  raw.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, playmode, value, "
                          "sndvolume, Isetime) values (1, '早操', '08:00:00', '08:45:00', 0, 1, "
                          "'/music/a.mp3', 80, 0)"));
  raw.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, playmode, value, "
                          "sndvolume, Isetime) values (1, '坏时间', '8:5', '25:61:00', 1, 0, "
                          "'歌单', 100, 0)"));
  raw.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, playmode, value, "
                          "sndvolume, Isetime) values (1, '广播', '12:00:00', '00:00:00', 3, -1, "
                          "'/texts/n.txt', 70, 1)"));
  raw.Exec(QStringLiteral("insert into _List (ugroup, name) values (1, '已删除')"));
  raw.Exec(QStringLiteral("delete from _List where name='已删除'"));
  raw.Exec(QStringLiteral("insert into _ListVoice (uList, voice, PlayCount, IsHintSound) "
                          "values (3, 1, 3, 1)"));
  raw.Exec(QStringLiteral("insert into _MList (name) values ('歌单')"));
  raw.Exec(QStringLiteral("insert into _MList_detail (uMlist, filename, filepath, filefullname) "
                          "values (1, 'b.mp3', '/music/', '/music/b.mp3')"));
  raw.Exec(QStringLiteral("update _PlanWeeks set ugroup=1 where id<=5"));
  raw.Exec(QStringLiteral("insert into _PlanExclude (ddatetime) values ('2024-10-01')"));
  raw.Exec(QStringLiteral("update _Parameter set ParaValue='1,17:30:00' where NM=103"));
  raw.Exec(QStringLiteral("insert into _PlayList (filename, filepath, filefullname) "
                          "values ('c.wav', '/music/', '/music/c.wav')"));
  return db;
}

// The definition of a table and its indexes as SQLite keeps them, the table's name unquoted.
QStringList TableSchema(TRawDb &raw, const QString &table) {
  QStringList out;
  for (const QVariantList &row :
       raw.Rows(QStringLiteral("select sql from sqlite_master where tbl_name='%1' and sql is "
                               "not null order by type, name")
                    .arg(table)))
    out << row.value(0)
               .toString()
               .replace(QLatin1Char('"') + table + QLatin1Char('"'), table)
               .simplified();
  return out;
}
QStringList ListSchema(TRawDb &raw) { return TableSchema(raw, QStringLiteral("_List")); }

// A version-2 database as the program shipped it before the as-run log, with a day's items.
QString MakeVersion2(const QString &programDir) {
  const QString db = TestSupport::MakeDatabase(programDir, SchemaV2Path());
  TRawDb raw(db);
  raw.Exec(QStringLiteral("insert into _Group (GroupName) values ('工作日')"));
  raw.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, playmode, value, "
                          "sndvolume, Isetime) values (1, '早操', '08:00:00', '08:45:00', 0, 1, "
                          "'/music/a.mp3', 80, 0)"));
  raw.Exec(QStringLiteral("insert into _List (ugroup, name) values (1, '已删除')"));
  raw.Exec(QStringLiteral("delete from _List where name='已删除'"));
  raw.Exec(QStringLiteral("insert into _ListVoice (uList, voice, PlayCount, IsHintSound) "
                          "values (1, 1, 3, 1)"));
  raw.Exec(QStringLiteral("update _PlanWeeks set ugroup=1 where id<=5"));
  raw.Exec(QStringLiteral("update _Parameter set ParaValue='1,17:30:00' where NM=103"));
  return db;
}
// A version-3 file (before special days) with rows in the tables, the as-run log included.
QString MakeVersion3(const QString &programDir) {
  const QString db = TestSupport::MakeDatabase(programDir, SchemaV3Path());
  TRawDb raw(db);
  raw.Exec(QStringLiteral("insert into _Group (GroupName) values ('工作日')"));
  raw.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime) values (1, '早操', "
                          "'08:00:00', '08:45:00')"));
  raw.Exec(QStringLiteral("update _PlanWeeks set ugroup=1 where id<=5"));
  raw.Exec(QStringLiteral("insert into _PlanExclude (ddatetime) values ('2027-01-01')"));
  raw.Exec(QStringLiteral("insert into _PlayLog (AtMs, ItemId, ItemName, Kind) values "
                          "(1800000000000, 1, '早操', 1)"));
  return db;
}
} // namespace

class TestDatabase : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;

private slots:
  void init() {
    ADOMain().Close();
    TADOMain::DriverName = QStringLiteral("QSQLITE");
  }
  void cleanup() { ADOMain().Close(); }

  void opensShippedDatabaseSilently() {
    const QString dir = FDir.filePath(QStringLiteral("ok"));
    TestSupport::MakeDatabase(dir);
    const TDataModuleResult r = ADOMain().DataModuleCreate(dir);
    QVERIFY2(r, qPrintable(r.Message));
    QCOMPARE(r.Kind, TDataModuleResult::Ok);
    QCOMPARE(r.Message, QString());
    QVERIFY(ADOMain().IsOpen());
    QCOMPARE(AppPath, dir + QLatin1Char('/'));
    QCOMPARE(ServerBase, QString()); // no maker's server unless configured
    QCOMPARE(DataFiles(dir), QStringList{QStringLiteral("Data.db")}); // nothing to upgrade
  }

  // At start a database that takes no write is named for what it is, at once (no waiting on a
  // lock), and reading goes on; nothing of the probe stays in the file.
  void writeProblemAtStart_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("says"); // empty: no problem
    QTest::newRow("writable") << ""
                              << "";
    QTest::newRow("locked by another program") << "locked"
                                               << "数据库被其他程序锁定";
    QTest::newRow("read-only") << "readonly"
                               << "数据库只读";
    QTest::newRow("full") << "full"
                          << "数据库已满";
  }
  void writeProblemAtStart() {
    QFETCH(QString, state);
    QFETCH(QString, says);
    const QString dir = FDir.filePath(QStringLiteral("probe-") + state);
    const QString db = TestSupport::MakeDatabase(dir);
    QVERIFY(ADOMain().DataModuleCreate(dir));
    const QString before = GetParameter(1);
    const auto rows = [] {
      TQuery q;
      q.Exec(QStringLiteral("select count(*) from _Parameter"));
      return q.Value(0).toInt();
    };
    const int rowsBefore = rows();
    QSqlDatabase other =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(db);
    QVERIFY(other.open());
    QSqlQuery holder(other);
    QSqlQuery own(ADOMain().ADOConn);
    if (state == QLatin1String("locked")) QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
    if (state == QLatin1String("readonly"))
      QVERIFY(own.exec(QStringLiteral("PRAGMA query_only=1")));
    if (state == QLatin1String("full")) {
      QVERIFY(own.exec(QStringLiteral("PRAGMA page_count")) && own.next());
      const int pages = own.value(0).toInt();
      QVERIFY(own.exec(QStringLiteral("PRAGMA max_page_count=%1").arg(pages)));
    }
    const QString problem = ADOMain().WriteProblem();
    if (says.isEmpty())
      QVERIFY2(problem.isEmpty(), qPrintable(problem));
    else
      QVERIFY2(problem.startsWith(says), qPrintable(problem));
    QCOMPARE(GetParameter(1), before); // reading goes on
    QVERIFY(own.exec(QStringLiteral("PRAGMA busy_timeout")) && own.next());
    QCOMPARE(own.value(0).toInt(), 5000); // later writes wait for a lock as before
    own.finish();
    holder.exec(QStringLiteral("ROLLBACK"));
    holder = QSqlQuery();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    own.exec(QStringLiteral("PRAGMA query_only=0"));
    QCOMPARE(rows(), rowsBefore); // the probe left no row behind
  }

  // A missing file, a text file renamed to Data.db and a database without a table all come
  // back as a failure with the error's text; none of them creates or changes a file.
  void badDatabaseFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("needle");
    QTest::newRow("missing") << "missing"
                             << "Data.db";
    QTest::newRow("text file") << "text"
                               << "not a database";
    QTest::newRow("without _List") << "nolist"
                                   << "_List";
    QTest::newRow("empty file") << "empty"
                                << "_Group";
  }
  void badDatabaseFiles() {
    QFETCH(QString, kind);
    QFETCH(QString, needle);
    const QString dir = FDir.filePath(kind);
    QDir().mkpath(dir + QStringLiteral("/Data"));
    const QString db = dir + QStringLiteral("/Data/Data.db");
    if (kind == QLatin1String("text")) {
      QFile f(db);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray("these are the minutes of the meeting\n").repeated(200));
    } else if (kind == QLatin1String("nolist")) {
      TestSupport::MakeDatabase(dir);
      TRawDb(db).Exec(QStringLiteral("drop table _List"));
    } else if (kind == QLatin1String("empty")) {
      QFile f(db);
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QByteArray before = FileHash(db);
    const QStringList filesBefore = DataFiles(dir);
    const TDataModuleResult r = ADOMain().DataModuleCreate(dir);
    QVERIFY(!r);
    QCOMPARE(r.Kind, TDataModuleResult::Failed);
    QVERIFY2(r.Message.contains(needle), qPrintable(r.Message));
    QVERIFY(!ADOMain().IsOpen());
    QCOMPARE(QFile::exists(db), kind != QLatin1String("missing"));
    QCOMPARE(FileHash(db), before);
    QCOMPARE(DataFiles(dir), filesBefore);
  }

  void providerMissing() {
    const QString dir = FDir.filePath(QStringLiteral("provider"));
    const QString db = TestSupport::MakeDatabase(dir);
    const QByteArray before = FileHash(db);
    TADOMain::DriverName = QStringLiteral("QNOSUCHDRIVER");
    const TDataModuleResult r = ADOMain().DataModuleCreate(dir);
    QVERIFY(!r);
    QCOMPARE(r.Kind, TDataModuleResult::ProviderMissing);
    QVERIFY2(r.Message.contains(QStringLiteral("provider")), qPrintable(r.Message));
    QVERIFY(r.Message.contains(QStringLiteral("QNOSUCHDRIVER")));
    QCOMPARE(AppPath, dir + QLatin1Char('/')); // the repair registers the library from here
    QCOMPARE(FileHash(db), before);
  }

  // A version-1 file (or one whose version was never set but has the tables) is upgraded:
  // its bytes are kept in a backup beside it, every row stays, and the version becomes 2.
  void upgradesOlderFile_data() {
    QTest::addColumn<int>("storedVersion");
    QTest::addColumn<int>("takenBackups");
    QTest::addColumn<bool>("emptyList");
    QTest::newRow("version 1") << 1 << 0 << false;
    QTest::newRow("version 0 counts as 1") << 0 << 0 << false;
    QTest::newRow("backup name taken twice") << 1 << 2 << false;
    QTest::newRow("all items deleted") << 1 << 0 << true;
  }
  void upgradesOlderFile() {
    QFETCH(int, storedVersion);
    QFETCH(int, takenBackups);
    QFETCH(bool, emptyList);
    const QString dir = FDir.filePath(QStringLiteral("upgrade-%1").arg(QTest::currentDataTag()));
    const QString db = MakeVersion1(dir);
    QList<QVariantList> rowsBefore;
    int lastId = 0;
    {
      TRawDb raw(db);
      if (emptyList) raw.Exec(QStringLiteral("delete from _List"));
      raw.Exec(QStringLiteral("pragma user_version = %1").arg(storedVersion));
      QCOMPARE(raw.Scalar(QStringLiteral("pragma user_version")).toInt(), storedVersion);
      rowsBefore = raw.Contents();
      lastId =
          raw.Scalar(QStringLiteral("select seq from sqlite_sequence where name='_List'")).toInt();
    }
    QCOMPARE(lastId, 4);
    QVERIFY(QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner));
    QStringList taken;
    for (int i = 0; i < takenBackups; ++i) {
      const QString path = SchemaBackupPath(db, 1);
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("an earlier backup");
      taken << path;
    }
    const QByteArray oldBytes = FileHash(db);

    const TDataModuleResult r = ADOMain().DataModuleCreate(dir);
    QVERIFY2(r, qPrintable(r.Message));

    // The backup: beside the file, the old version in its name, the old bytes; earlier
    // backups are left as they were.
    const QString backup =
        dir + (takenBackups == 0 ? QStringLiteral("/Data/Data.v1.bak.db")
                                 : QStringLiteral("/Data/Data.v1.bak-%1.db").arg(takenBackups + 1));
    QVERIFY2(QFile::exists(backup), qPrintable(DataFiles(dir).join(QLatin1Char(' '))));
    QCOMPARE(FileHash(backup), oldBytes);
    QCOMPARE(QFileInfo(backup).permissions().toInt(), QFileInfo(db).permissions().toInt());
    for (const QString &path : taken) {
      QFile f(path);
      QVERIFY(f.open(QIODevice::ReadOnly));
      QCOMPARE(f.readAll(), QByteArray("an earlier backup"));
    }
    QCOMPARE(DataFiles(dir).size(), 2 + takenBackups);

    {
      TQuery q;
      q.Exec(QStringLiteral("pragma user_version"));
      QCOMPARE(q.Value(0).toInt(), kSchemaVersion);
      QCOMPARE(kSchemaVersion, 5);
      q.Exec(QStringLiteral("pragma ignore_check_constraints"));
      QCOMPARE(q.Value(0).toInt(), 0); // checks are on again after the copy
      // The file is sound; only the kept row with malformed times breaks the new check.
      QStringList problems;
      for (q.Exec(QStringLiteral("pragma integrity_check")); !q.Eof(); q.Next())
        problems << q.Value(0).toString();
      if (emptyList)
        QCOMPARE(problems, QStringList{QStringLiteral("ok")});
      else
        QCOMPARE(problems, QStringList{QStringLiteral("CHECK constraint failed in _List")});
    }
    ADOMain().Close();
    {
      TRawDb raw(db);
      QCOMPARE(raw.Contents(), rowsBefore); // every row, the malformed one too
      // The upgraded _List is the one a new file gets.
      const QString fresh = TestSupport::MakeDatabase(
          FDir.filePath(QStringLiteral("fresh-%1").arg(QTest::currentDataTag())));
      TRawDb freshRaw(fresh);
      QCOMPARE(ListSchema(raw), ListSchema(freshRaw));
      QCOMPARE(ListSchema(raw).size(), 2); // the table and its index
      // Both steps ran: the as-run log is there too.
      QCOMPARE(TableSchema(raw, QStringLiteral("_PlayLog")),
               TableSchema(freshRaw, QStringLiteral("_PlayLog")));
    }
    // The backup is still a working version-1 database.
    {
      TRawDb old(backup);
      QCOMPARE(old.Scalar(QStringLiteral("pragma user_version")).toInt(), storedVersion);
    }

    // Opening the upgraded file again changes nothing.
    const QByteArray upgraded = FileHash(db);
    QVERIFY(ADOMain().DataModuleCreate(dir));
    ADOMain().Close();
    QCOMPARE(FileHash(db), upgraded);
    QCOMPARE(DataFiles(dir).size(), 2 + takenBackups);
    // A deleted id is still never reused, and a malformed new time is refused.
    QVERIFY(ADOMain().DataModuleCreate(dir));
    {
      TQuery q;
      q.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime) values (1, ?, ?, ?)"),
             {QStringLiteral("新"), QStringLiteral("09:00:00"), QStringLiteral("09:10:00")});
      QCOMPARE(q.LastInsertId().toInt(), lastId + 1);
      QVERIFY_THROWS_EXCEPTION(
          EDatabaseError,
          q.Exec(
              QStringLiteral("insert into _List (ugroup, name, stime, etime) values (1, ?, ?, ?)"),
              {QStringLiteral("坏"), QStringLiteral("9:00"), QStringLiteral("09:10:00")}));
    }
    ADOMain().Close();
    QVERIFY(FileHash(db) != upgraded);
  }

  // Times are "hh:nn:ss" with hours 00-23 and minutes and seconds 00-59, in a new file and in
  // an upgraded one alike, for the start and the end time.
  void listTimesChecked_data() {
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("midnight") << "00:00:00" << true;
    QTest::newRow("last second") << "23:59:59" << true;
    QTest::newRow("morning") << "07:05:09" << true;
    QTest::newRow("hour 24") << "24:00:00" << false;
    QTest::newRow("hour 29") << "29:00:00" << false;
    QTest::newRow("minute 60") << "12:60:00" << false;
    QTest::newRow("second 60") << "12:00:60" << false;
    QTest::newRow("one-digit hour") << "8:00:00" << false;
    QTest::newRow("no seconds") << "08:00" << false;
    QTest::newRow("trailing space") << "08:00:00 " << false;
    QTest::newRow("dashes") << "08-00-00" << false;
    QTest::newRow("letters") << "ab:cd:ef" << false;
    QTest::newRow("full-width digits") << "０８:００:００" << false;
    QTest::newRow("empty") << "" << false;
  }
  void listTimesChecked() {
    QFETCH(QString, time);
    QFETCH(bool, accepted);
    const QString tag =
        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString fresh =
        TestSupport::MakeDatabase(FDir.filePath(QStringLiteral("times-new-") + tag));
    const QString upgraded = MakeVersion1(FDir.filePath(QStringLiteral("times-old-") + tag));
    for (const QString &db : {fresh, upgraded}) {
      ADOMain().Open(db);
      for (const char *column : {"stime", "etime"}) {
        const QString sql = QStringLiteral("insert into _List (ugroup, name, %1) values (1, ?, ?)")
                                .arg(QLatin1String(column));
        TQuery q;
        bool ok = true;
        try {
          q.Exec(sql, {QStringLiteral("试"), time});
        } catch (const EDatabaseError &e) {
          ok = false;
          QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("CHECK constraint failed")),
                   e.what());
        }
        QVERIFY2(ok == accepted, qPrintable(db + QLatin1Char(' ') + QLatin1String(column)));
        // An update is checked too.
        q.Exec(QStringLiteral("insert into _List (ugroup, name) values (1, ?)"),
               {QStringLiteral("改")});
        const int id = q.LastInsertId().toInt();
        ok = true;
        try {
          q.Exec(QStringLiteral("update _List set %1=? where uniqid=?").arg(QLatin1String(column)),
                 {time, id});
        } catch (const EDatabaseError &) {
          ok = false;
        }
        QCOMPARE(ok, accepted);
      }
      ADOMain().Close();
    }
  }

  // A file of a newer schema is refused with a message that says so, and left as it was.
  void newerVersionRefused() {
    const QString dir = FDir.filePath(QStringLiteral("newer"));
    const QString db = TestSupport::MakeDatabase(dir);
    TRawDb(db).Exec(QStringLiteral("pragma user_version = %1").arg(kSchemaVersion + 1));
    const QByteArray before = FileHash(db);
    const TDataModuleResult r = ADOMain().DataModuleCreate(dir);
    QVERIFY(!r);
    QCOMPARE(r.Kind, TDataModuleResult::NewerSchema);
    QCOMPARE(r.Message, QStringLiteral("数据库版本 6 高于本程序支持的版本 5,请升级软件."));
    QVERIFY(!ADOMain().IsOpen());
    QCOMPARE(FileHash(db), before);
    QCOMPARE(DataFiles(dir), QStringList{QStringLiteral("Data.db")});
    QVERIFY_THROWS_EXCEPTION(ENewerSchema, ADOMain().Open(db));
    QCOMPARE(FileHash(db), before);
  }

  // An upgrade that fails half-way changes nothing: the one transaction is rolled back, the
  // version stays, and the backup of the attempt is gone again. The message names the step.
  void failedUpgradeChangesNothing() {
    const QString dir = FDir.filePath(QStringLiteral("failed-upgrade"));
    const QString db = MakeVersion1(dir);
    // A version-1 file whose _List lacks a column cannot be copied into the new table.
    TRawDb(db).Exec(QStringLiteral("alter table _List drop column Isetime"));
    const QByteArray before = FileHash(db);
    const TDataModuleResult r = ADOMain().DataModuleCreate(dir);
    QCOMPARE(r.Kind, TDataModuleResult::Failed);
    QVERIFY2(r.Message.contains(QStringLiteral("版本 1 升级到版本 5 失败")), qPrintable(r.Message));
    QVERIFY2(r.Message.contains(QStringLiteral("Isetime")), qPrintable(r.Message));
    QVERIFY2(r.Message.contains(QStringLiteral("INSERT INTO _List_new")), qPrintable(r.Message));
    QVERIFY(!ADOMain().IsOpen());
    QCOMPARE(FileHash(db), before);
    QCOMPARE(DataFiles(dir), QStringList{QStringLiteral("Data.db")});
    TRawDb raw(db);
    QCOMPARE(raw.Scalar(QStringLiteral("pragma user_version")).toInt(), 1);
    QCOMPARE(raw.Scalar(QStringLiteral("select count(*) from sqlite_master where name='_List_new'"))
                 .toInt(),
             0);
  }

  // A version-2 file gets the as-run log: backed up first, every row kept, the table and its
  // index as a new file has them, version 3; opened again, nothing changes.
  void upgradesVersion2() {
    const QString dir = FDir.filePath(QStringLiteral("upgrade-v2"));
    const QString db = MakeVersion2(dir);
    QList<QVariantList> rowsBefore;
    {
      TRawDb raw(db);
      QCOMPARE(raw.Scalar(QStringLiteral("pragma user_version")).toInt(), 2);
      QCOMPARE(raw.Scalar(QStringLiteral("select count(*) from sqlite_master where "
                                         "name='_PlayLog'"))
                   .toInt(),
               0);
      rowsBefore = raw.Contents();
    }
    const QByteArray oldBytes = FileHash(db);
    const TDataModuleResult r = ADOMain().DataModuleCreate(dir);
    QVERIFY2(r, qPrintable(r.Message));
    ADOMain().Close();
    const QString backup = dir + QStringLiteral("/Data/Data.v2.bak.db");
    QCOMPARE(DataFiles(dir), (QStringList{"Data.db", "Data.v2.bak.db"}));
    QCOMPARE(FileHash(backup), oldBytes);
    {
      TRawDb raw(db);
      QCOMPARE(raw.Scalar(QStringLiteral("pragma user_version")).toInt(), kSchemaVersion);
      QCOMPARE(raw.Contents(), rowsBefore);
      QCOMPARE(raw.Scalar(QStringLiteral("pragma integrity_check")).toString(),
               QStringLiteral("ok"));
      const QString fresh = TestSupport::MakeDatabase(FDir.filePath(QStringLiteral("fresh-v3")));
      TRawDb freshRaw(fresh);
      const QStringList log = TableSchema(raw, QStringLiteral("_PlayLog"));
      QCOMPARE(log, TableSchema(freshRaw, QStringLiteral("_PlayLog")));
      QCOMPARE(log.size(), 2); // the table and its index on the time
      QVERIFY2(log.contains(QStringLiteral("CREATE INDEX _PlayLog_AtMs ON _PlayLog (AtMs)")),
               qPrintable(log.join(QLatin1Char('\n'))));
      QCOMPARE(ListSchema(raw), ListSchema(freshRaw)); // _List untouched by this step
    }
    const QByteArray upgraded = FileHash(db);
    QVERIFY(ADOMain().DataModuleCreate(dir));
    ADOMain().Close();
    QCOMPARE(FileHash(db), upgraded);
    QCOMPARE(DataFiles(dir).size(), 2);
  }

  // A version-2 file where the step cannot run (a table of that name already there) is left
  // exactly as it was, without a backup; the message names both versions.
  void failedUpgradeFromVersion2ChangesNothing() {
    const QString dir = FDir.filePath(QStringLiteral("failed-upgrade-v2"));
    const QString db = MakeVersion2(dir);
    TRawDb(db).Exec(QStringLiteral("create table _PlayLog (x)"));
    const QByteArray before = FileHash(db);
    const TDataModuleResult r = ADOMain().DataModuleCreate(dir);
    QCOMPARE(r.Kind, TDataModuleResult::Failed);
    QVERIFY2(r.Message.contains(QStringLiteral("版本 2 升级到版本 5 失败")), qPrintable(r.Message));
    QVERIFY2(r.Message.contains(QStringLiteral("CREATE TABLE _PlayLog")), qPrintable(r.Message));
    QVERIFY(!ADOMain().IsOpen());
    QCOMPARE(FileHash(db), before);
    QCOMPARE(DataFiles(dir), QStringList{QStringLiteral("Data.db")});
  }

  // A version-3 file gets the special days: backed up first, every row kept, the table and
  // its index as a new file has them; opened again, nothing changes. Where the step cannot
  // run (a table of that name already there) the file is left as it was, without a backup.
  void upgradesVersion3() {
    const QString dir = FDir.filePath(QStringLiteral("upgrade-v3"));
    const QString db = MakeVersion3(dir);
    QList<QVariantList> rowsBefore, logBefore;
    {
      TRawDb raw(db);
      QCOMPARE(raw.Scalar(QStringLiteral("pragma user_version")).toInt(), 3);
      rowsBefore = raw.Contents();
      logBefore = raw.Rows(QStringLiteral("select * from _PlayLog"));
    }
    const QByteArray oldBytes = FileHash(db);
    const TDataModuleResult r = ADOMain().DataModuleCreate(dir);
    QVERIFY2(r, qPrintable(r.Message));
    ADOMain().Close();
    QCOMPARE(DataFiles(dir), (QStringList{"Data.db", "Data.v3.bak.db"}));
    QCOMPARE(FileHash(dir + QStringLiteral("/Data/Data.v3.bak.db")), oldBytes);
    {
      TRawDb raw(db);
      QCOMPARE(raw.Scalar(QStringLiteral("pragma user_version")).toInt(), 5);
      QCOMPARE(raw.Contents(), rowsBefore);
      QCOMPARE(raw.Rows(QStringLiteral("select * from _PlayLog")), logBefore);
      QCOMPARE(raw.Scalar(QStringLiteral("select count(*) from _PlanSpecial")).toInt(), 0);
      const QString fresh = TestSupport::MakeDatabase(FDir.filePath(QStringLiteral("fresh-v4")));
      TRawDb freshRaw(fresh);
      const QStringList special = TableSchema(raw, QStringLiteral("_PlanSpecial"));
      QCOMPARE(special, TableSchema(freshRaw, QStringLiteral("_PlanSpecial")));
      QCOMPARE(special.size(), 2); // the table and its index
      const QStringList marks = TableSchema(raw, QStringLiteral("_OfficeRows"));
      QVERIFY(!marks.isEmpty());
      QCOMPARE(marks, TableSchema(freshRaw, QStringLiteral("_OfficeRows")));
    }
    const QByteArray upgraded = FileHash(db);
    QVERIFY(ADOMain().DataModuleCreate(dir));
    ADOMain().Close();
    QCOMPARE(FileHash(db), upgraded);

    const QString failDir = FDir.filePath(QStringLiteral("failed-upgrade-v3"));
    const QString failDb = MakeVersion3(failDir);
    TRawDb(failDb).Exec(QStringLiteral("create table _PlanSpecial (x)"));
    const QByteArray before = FileHash(failDb);
    const TDataModuleResult failed = ADOMain().DataModuleCreate(failDir);
    QCOMPARE(failed.Kind, TDataModuleResult::Failed);
    QVERIFY2(failed.Message.contains(QStringLiteral("版本 3 升级到版本 5 失败")),
             qPrintable(failed.Message));
    QVERIFY(!ADOMain().IsOpen());
    QCOMPARE(FileHash(failDb), before);
    QCOMPARE(DataFiles(failDir), QStringList{QStringLiteral("Data.db")});
  }

  void backupNames_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("backup");
    QTest::newRow("Data.db") << "/p/Data/Data.db" << 1 << "/p/Data/Data.v1.bak.db";
    QTest::newRow("version 7") << "/p/Data/Data.db" << 7 << "/p/Data/Data.v7.bak.db";
    QTest::newRow("no suffix") << "/p/Data/Data" << 1 << "/p/Data/Data.v1.bak";
    QTest::newRow("dotted name") << "/p/my.data.db" << 1 << "/p/my.data.v1.bak.db";
  }
  void backupNames() {
    QFETCH(QString, db);
    QFETCH(int, version);
    QFETCH(QString, backup);
    QCOMPARE(SchemaBackupPath(db, version), backup);
  }

  void shippedRows() {
    const QString dir = FDir.filePath(QStringLiteral("rows"));
    TestSupport::MakeDatabase(dir);
    ADOMain().Open(dir + QStringLiteral("/Data/Data.db"));
    TQuery q;
    for (int code : {1, 2, 100, 101, 102, 103, 104, 105, 106, 107, 108, 200}) {
      q.Exec(QStringLiteral("select count(*) from _Parameter where NM=?"), {code});
      QCOMPARE(q.Value(0).toInt(), 1);
    }
    QCOMPARE(GetParameter(2), QString()); // no password
    q.Exec(QStringLiteral("select count(*), min(id), max(id) from _PlanWeeks"));
    QCOMPARE(q.Value(0).toInt(), 7);
    QCOMPARE(q.Value(2).toInt(), 7);
    q.Exec(QStringLiteral("select count(*), min(id), max(id) from _PlanMonths"));
    QCOMPARE(q.Value(0).toInt(), 31);
    QCOMPARE(q.Value(1).toInt(), 1);
    q.Exec(QStringLiteral("select count(*) from _VoiceConfig"));
    QCOMPARE(q.Value(0).toInt(), 1);
    q.Exec(QStringLiteral("pragma user_version"));
    QCOMPARE(q.Value(0).toInt(), kSchemaVersion);
  }

  // The build step makes Data.db from the schema only when there is none.
  void buildMakesDatabaseOnlyWhenMissing() {
    const QString tool = QStringLiteral(SONAVEL_APP_DIR "/../tools/sonavel_mkdb");
    QVERIFY2(QFile::exists(tool), "sonavel_mkdb is not built");
    const QString dir = FDir.filePath(QStringLiteral("mkdb"));
    QDir().mkpath(dir);
    const QString db = dir + QStringLiteral("/Data.db");
    QCOMPARE(QProcess::execute(tool, {TestSupport::SchemaPath(), db}), 0);
    {
      TRawDb raw(db);
      QCOMPARE(raw.Scalar(QStringLiteral("pragma user_version")).toInt(), kSchemaVersion);
      QCOMPARE(raw.Scalar(QStringLiteral("select count(*) from _Parameter")).toInt(), 12);
    }
    ADOMain().Open(db); // a current file: opened as it is
    ADOMain().Close();
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("Data.db")});
    // An operator's file, even an old one, is never touched by the build.
    const QString old = MakeVersion1(FDir.filePath(QStringLiteral("mkdb-old")));
    const QByteArray before = FileHash(old);
    QCOMPARE(QProcess::execute(tool, {TestSupport::SchemaPath(), old}), 0);
    QCOMPARE(FileHash(old), before);
  }

  void identityKeysAreNeverReused() {
    const QString dir = FDir.filePath(QStringLiteral("ids"));
    TestSupport::MakeDatabase(dir);
    ADOMain().Open(dir + QStringLiteral("/Data/Data.db"));
    TQuery q;
    q.Exec(QStringLiteral("insert into _Group (GroupName) values (?)"), {QStringLiteral("早上")});
    const int first = q.LastInsertId().toInt();
    q.Exec(QStringLiteral("delete from _Group where Uniqid=?"), {first});
    q.Exec(QStringLiteral("insert into _Group (GroupName) values (?)"), {QStringLiteral("下午")});
    QVERIFY(q.LastInsertId().toInt() > first);
    // Names are matched without regard to case, and defaults fill what an insert leaves out.
    q.Exec(QStringLiteral("insert into _list (UGROUP, name, stime) values (1, 'a', '17:30:00')"));
    q.Exec(QStringLiteral("insert into _list (ugroup, name, stime) values (1, 'b', '07:05:00')"));
    q.Exec(QStringLiteral("insert into _list (ugroup, name, stime) values (1, 'c', '12:00:00')"));
    q.Exec(QStringLiteral("insert into _ListVoice (uList) values (1)"));
    QStringList order;
    for (q.Exec(QStringLiteral("select name, isetime from _List where ugroup=1 order by stime"));
         !q.Eof(); q.Next()) {
      order << q.Str(QStringLiteral("NAME"));
      QCOMPARE(q.Int(QStringLiteral("Isetime")), 0);
    }
    QCOMPARE(order, (QStringList{"b", "c", "a"}));
    q.Exec(QStringLiteral("select PlayCount, BGSound from _ListVoice where ulist=1"));
    QCOMPARE(q.Int(QStringLiteral("playcount")), 0);
    QCOMPARE(q.Str(QStringLiteral("bgsound")), QString());
    // A null text binds as the empty text, never as NULL.
    q.Exec(QStringLiteral("update _ListVoice set BGSound=? where uList=1"), {QString()});
    q.Exec(QStringLiteral("select count(*) from _ListVoice where BGSound=''"));
    QCOMPARE(q.Value(0).toInt(), 1);
  }

  void parameterStore() {
    const QString dir = FDir.filePath(QStringLiteral("params"));
    TestSupport::MakeDatabase(dir);
    ADOMain().Open(dir + QStringLiteral("/Data/Data.db"));
    const QString quoted = QStringLiteral("it's ' ; drop table _List; --");
    SetParameter(2, quoted);
    QCOMPARE(GetParameter(2), quoted);
    SetParameter(101, QStringLiteral("1"));
    QVERIFY(ParameterSwitch(101));
    SetParameter(101, QStringLiteral("yes please"));
    QVERIFY(!ParameterSwitch(101)); // garbage reads as off
    QCOMPARE(GetParameter(999), QString());
    QVERIFY(!ParameterSwitch(999));
    TQuery q;
    q.Exec(QStringLiteral("select count(*) from _List"));
    QCOMPARE(q.Value(0).toInt(), 0);
  }

  // Writing a setting whose row is missing (a file from before the setting existed, or a
  // row lost) writes the row; writing it again keeps one row.
  void setParameterWritesMissingRow_data() {
    QTest::addColumn<int>("code");
    QTest::newRow("unknown code") << 999;
    QTest::newRow("deleted start-minimised row") << 101;
    QTest::newRow("deleted password row") << 2;
  }
  void setParameterWritesMissingRow() {
    QFETCH(int, code);
    const QString dir = FDir.filePath(QStringLiteral("missing-row-%1").arg(code));
    TestSupport::MakeDatabase(dir);
    ADOMain().Open(dir + QStringLiteral("/Data/Data.db"));
    TQuery q;
    q.Exec(QStringLiteral("delete from _Parameter where NM=?"), {code});
    QCOMPARE(GetParameter(code), QString());
    q.Exec(QStringLiteral("select count(*) from _Parameter"));
    const int rows = q.Value(0).toInt();
    SetParameter(code, QStringLiteral("1"));
    QCOMPARE(GetParameter(code), QStringLiteral("1"));
    QVERIFY(ParameterSwitch(code));
    SetParameter(code, QStringLiteral("0,it's"));
    QCOMPARE(GetParameter(code), QStringLiteral("0,it's"));
    q.Exec(QStringLiteral("select count(*) from _Parameter where NM=?"), {code});
    QCOMPARE(q.Value(0).toInt(), 1);
    q.Exec(QStringLiteral("select count(*) from _Parameter"));
    QCOMPARE(q.Value(0).toInt(), rows + 1);
  }

  void shutdownValues_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("time");
    QTest::newRow("on") << "1,08:00:00" << true << "08:00:00";
    QTest::newRow("off") << "0,08:00:00" << false << "08:00:00";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("no comma") << "1" << false << "";
    QTest::newRow("first comma only") << "1,17:30:00,x" << true << "17:30:00,x";
  }
  void shutdownValues() {
    QFETCH(QString, value);
    QFETCH(bool, on);
    QFETCH(QString, time);
    const TShutdownValue v = ParseShutdownValue(value);
    QCOMPARE(v.On, on);
    QCOMPARE(v.Time, time);
  }

  // A failed statement throws; its message holds the driver's message and the statement's
  // SQL text, but not the values bound to it.
  void errorNamesStatement_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("driverText");
    const QString secret = QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$c2VjcmV0");
    QTest::newRow("no such table") << "select * from _Nothing" << QVariantList{} << "no such table";
    QTest::newRow("no such column, a secret bound")
        << "update _Parameter set Secret=? where NM=2" << QVariantList{secret} << "no such column";
    QTest::newRow("check failed, a secret bound")
        << "insert into _List (ugroup, name, stime) values (1, ?, ?)"
        << QVariantList{secret, QStringLiteral("99:99:99")} << "CHECK constraint failed";
    QTest::newRow("syntax") << "selec ParaValue from _Parameter" << QVariantList{}
                            << "syntax error";
  }
  void errorNamesStatement() {
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(QString, driverText);
    const QString dir = FDir.filePath(QStringLiteral("throws"));
    TestSupport::MakeDatabase(dir);
    ADOMain().Open(dir + QStringLiteral("/Data/Data.db"));
    TQuery q;
    QString message;
    try {
      q.Exec(sql, values);
    } catch (const EDatabaseError &e) {
      message = QString::fromUtf8(e.what());
    }
    QVERIFY2(message.contains(driverText), qPrintable(message));
    QVERIFY2(message.contains(sql), qPrintable(message));
    for (const QVariant &v : values)
      if (v.toString().startsWith(QLatin1Char('$')))
        QVERIFY2(!message.contains(v.toString()), qPrintable(message));
  }

  // An installed copy (<prefix>/lib/sonavel without Data/, the schema in <prefix>/share/sonavel)
  // keeps the operator's data in $XDG_DATA_HOME/sonavel: made from the schema on the first
  // start, or copied from a portable copy's database given with --import (only on the first
  // start; the file given is never moved or changed). An import is upgraded like any file,
  // its backup beside the copy.
  void installedCopyData_data() {
    QTest::addColumn<bool>("existing");  // the data folder already has the operator's database
    QTest::addColumn<QString>("import"); // "", "old" (a version-1 portable database), "missing"
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("files"); // in the data folder afterwards
    QTest::addColumn<QString>("group");     // a play sheet the opened database holds
    QTest::newRow("first start: made from the schema")
        << false << "" << true << QStringList{"Data.db"} << "";
    QTest::newRow("first start: --import copies an old portable database")
        << false << "old" << true << QStringList{"Data.db", "Data.v1.bak.db"} << "工作日";
    QTest::newRow("later start: opened as it is")
        << true << "" << true << QStringList{"Data.db"} << "mine";
    QTest::newRow("later start: --import refused, nothing replaced")
        << true << "old" << false << QStringList{"Data.db"} << "";
    QTest::newRow("--import of a missing file: nothing made")
        << false << "missing" << false << QStringList{} << "";
  }
  void installedCopyData() {
    QFETCH(bool, existing);
    QFETCH(QString, import);
    QFETCH(bool, ok);
    QFETCH(QStringList, files);
    QFETCH(QString, group);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString program = root.filePath(QStringLiteral("usr/lib/sonavel"));
    const QString share = root.filePath(QStringLiteral("usr/share/sonavel"));
    const QString data = root.filePath(QStringLiteral("xdg/sonavel"));
    QVERIFY(QDir().mkpath(program));
    QVERIFY(QDir().mkpath(share));
    QVERIFY(QFile::copy(TestSupport::SchemaPath(), share + QStringLiteral("/schema.sql")));
    const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("xdg")).toLocal8Bit());
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldXdg); });
    const QString db = data + QStringLiteral("/Data.db");
    if (existing) {
      QVERIFY(QDir().mkpath(data));
      QVERIFY(CreateDatabase(TestSupport::SchemaPath(), db));
      TRawDb(db).Exec(QStringLiteral("insert into _Group (GroupName) values ('mine')"));
    }
    QString source;
    if (import == QLatin1String("old"))
      source = MakeVersion1(root.filePath(QStringLiteral("portable")));
    else if (import == QLatin1String("missing"))
      source = root.filePath(QStringLiteral("portable/Data/Data.db"));
    const QByteArray sourceBefore = FileHash(source);
    const QByteArray dbBefore = FileHash(db);

    const TDataModuleResult r = ADOMain().DataModuleCreate(program, source);
    QCOMPARE(bool(r), ok);
    QCOMPARE(QDir(data).entryList(QDir::Files, QDir::Name), files);
    QCOMPARE(FileHash(source), sourceBefore); // the portable file: still there, unchanged
    if (!ok) {
      QVERIFY(!ADOMain().IsOpen());
      QCOMPARE(FileHash(db), dbBefore);
      return;
    }
    QCOMPARE(AppPath, program + QLatin1Char('/'));
    QCOMPARE(SharePath, share + QLatin1Char('/'));
    QCOMPARE(DataPath, data + QLatin1Char('/'));
    QVERIFY(InstalledCopy);
    if (!existing) // made for the operator alone
      QCOMPARE(QFileInfo(data).permissions() &
                   (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                    QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                    QFile::ExeOther),
               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TQuery q;
    q.Exec(QStringLiteral("pragma user_version"));
    QCOMPARE(q.Value(0).toInt(), kSchemaVersion);
    q.Exec(QStringLiteral("select GroupName from _Group"));
    QCOMPARE(q.Eof() ? QString() : q.Value(0).toString(), group);
  }

  void transactionRollsBackUnlessCommitted() {
    const QString dir = FDir.filePath(QStringLiteral("tx"));
    TestSupport::MakeDatabase(dir);
    ADOMain().Open(dir + QStringLiteral("/Data/Data.db"));
    {
      TTransaction t;
      TQuery().Exec(QStringLiteral("insert into _Group (GroupName) values ('x')"));
    }
    TQuery q;
    q.Exec(QStringLiteral("select count(*) from _Group"));
    QCOMPARE(q.Value(0).toInt(), 0);
    {
      TTransaction t;
      TQuery().Exec(QStringLiteral("insert into _Group (GroupName) values ('y')"));
      t.Commit();
    }
    q.Exec(QStringLiteral("select count(*) from _Group"));
    QCOMPARE(q.Value(0).toInt(), 1);
  }
};

QTEST_MAIN(TestDatabase)
#include "tst_database.moc"
