// The data module: opening the database and its failure flows, the schema's shipped rows,
// and the parameter store.
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "platform/pDialogs.h"
#include "testsupport/testsupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QByteArray FileHash(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}
} // namespace

class TestDatabase : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  QList<Dialogs::TMessage> FShown;
  QMessageBox::StandardButton FAnswer = QMessageBox::No;

private slots:
  void init() {
    ADOMain().Close();
    TADOMain::DriverName = QStringLiteral("QSQLITE");
    FShown.clear();
    Dialogs::SetMessageScript([this](const Dialogs::TMessage &m) {
      FShown << m;
      return FAnswer;
    });
  }
  void cleanup() {
    ADOMain().Close();
    Dialogs::SetMessageScript({});
  }

  void opensShippedDatabaseSilently() {
    const QString dir = FDir.filePath(QStringLiteral("ok"));
    TestSupport::MakeDatabase(dir);
    QVERIFY(ADOMain().DataModuleCreate(dir));
    QVERIFY(FShown.isEmpty());
    QCOMPARE(AppPath, dir + QLatin1Char('/'));
    QCOMPARE(ServerBase, QString()); // no maker's server unless configured
  }

  // A missing file, a text file renamed to Data.db and a database without a table all end
  // the start with "ADO:" under "异常错误"; none of them creates or changes a file.
  void badDatabaseFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("needle");
    QTest::newRow("missing") << "missing" << "Data.db";
    QTest::newRow("text file") << "text" << "not a database";
    QTest::newRow("without _List") << "nolist" << "_List";
    QTest::newRow("empty file") << "empty" << "_Group";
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
      QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
      raw.setDatabaseName(db);
      QVERIFY(raw.open());
      QVERIFY(QSqlQuery(raw).exec(QStringLiteral("drop table _List")));
      raw.close();
      raw = QSqlDatabase();
      QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    } else if (kind == QLatin1String("empty")) {
      QFile f(db);
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QByteArray before = FileHash(db);
    QVERIFY(!ADOMain().DataModuleCreate(dir));
    QCOMPARE(FShown.size(), 1);
    QCOMPARE(FShown[0].Title, QStringLiteral("异常错误"));
    QVERIFY(FShown[0].Kind == Dialogs::Icon::Error);
    QVERIFY2(FShown[0].Text.startsWith(QStringLiteral("ADO:")), qPrintable(FShown[0].Text));
    QVERIFY2(FShown[0].Text.contains(needle), qPrintable(FShown[0].Text));
    QCOMPARE(QFile::exists(db), kind != QLatin1String("missing"));
    QCOMPARE(FileHash(db), before);
    QVERIFY(!QFile::exists(db + QStringLiteral("-journal")));
  }

  void providerMissing_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("messages");
    QTest::newRow("yes") << int(QMessageBox::Yes) << 2;
    QTest::newRow("no") << int(QMessageBox::No) << 1;
  }
  void providerMissing() {
    QFETCH(int, answer);
    QFETCH(int, messages);
    const QString dir = FDir.filePath(QStringLiteral("provider"));
    TestSupport::MakeDatabase(dir);
    TADOMain::DriverName = QStringLiteral("QNOSUCHDRIVER");
    FAnswer = QMessageBox::StandardButton(answer);
    QVERIFY(!ADOMain().DataModuleCreate(dir));
    QCOMPARE(FShown.size(), messages);
    const QStringList lines = FShown[0].Text.split(QLatin1Char('\n'));
    QCOMPARE(lines[0], QStringLiteral("无法正常加载数据,可能SQL CE 驱动未安装，现在是否要处理?"));
    QVERIFY(lines.value(1).contains(QStringLiteral("provider")));
    QVERIFY(FShown[0].Kind == Dialogs::Icon::Warning);
    if (messages == 2) {
      QCOMPARE(FShown[1].Text, QStringLiteral("成功安装 SQL CE 驱动,请重新运行Marlune定时播音软件-Sonavel."));
      QCOMPARE(FShown[1].Title, QStringLiteral("提示"));
    }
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
    QVERIFY(q.Value(0).toInt() >= 1);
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
    for (q.Exec(QStringLiteral("select name, isetime from _List where ugroup=1 order by stime")); !q.Eof(); q.Next()) {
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
    SetParameter(999, QStringLiteral("x")); // no row: nothing happens, silently
    QCOMPARE(GetParameter(999), QString());
    TQuery q;
    q.Exec(QStringLiteral("select count(*) from _List"));
    QCOMPARE(q.Value(0).toInt(), 0);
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

  void failedStatementThrows() {
    const QString dir = FDir.filePath(QStringLiteral("throws"));
    TestSupport::MakeDatabase(dir);
    ADOMain().Open(dir + QStringLiteral("/Data/Data.db"));
    TQuery q;
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Exec(QStringLiteral("select * from _Nothing")));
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
