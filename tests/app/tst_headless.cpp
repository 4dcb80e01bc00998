// `Sonavel --headless` as a service runs it: the real program, no display, in a program
// folder of its own. It plays a file, a song list, a folder and an announcement on their
// seconds (the real clock), reports them on standard error, writes _PlayLog, refuses a second
// copy on the same database with "已在运行中", and ends cleanly on SIGTERM with exit code 0.
#include "app/pHeadless.h"
#include "common/pPlayEvent.h"
#include "data/pADOMain.h"
#include "testsupport/testaudio.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <csignal>

namespace {
QString Program() { return QStringLiteral(SONAVEL_APP_DIR "/Sonavel"); }

QProcessEnvironment Headless() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  env.insert(QStringLiteral("SONAVEL_AUDIOSINK"), QStringLiteral("fakesink sync=true"));
  return env;
}
} // namespace

class TestHeadless : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;

  QString Copy() const { return FDir.filePath(QStringLiteral("Sonavel")); }

private slots:
  void initTestCase() {
    QVERIFY(FDir.isValid());
    // The program folder: the program, its chime and a new database.
    QVERIFY(QFile::copy(Program(), Copy()));
    QVERIFY(QFile::copy(QStringLiteral(SONAVEL_APP_DIR "/sound.wav"),
                        FDir.filePath(QStringLiteral("sound.wav"))));
    TestSupport::MakeDatabase(FDir.path());
  }

  void commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("headless");
    QTest::addColumn<QString>("import");
    QTest::addColumn<QString>("error");
    QTest::newRow("none") << QStringList{} << false << ""
                          << "";
    QTest::newRow("headless with a file to import")
        << QStringList{"--headless", "--import", "/old/Data/Data.db"} << true << "/old/Data/Data.db"
        << "";
    QTest::newRow("--import=file") << QStringList{"--import=Data.db"} << false << "Data.db"
                                   << "";
    QTest::newRow("--import without its file") << QStringList{"--import"} << false << ""
                                               << "--import";
    QTest::newRow("--import followed by an option")
        << QStringList{"--import", "--headless"} << true << ""
        << "--import";
    QTest::newRow("unknown option") << QStringList{"--nonsense"} << false << ""
                                    << "--nonsense";
  }
  void commandLine() {
    QFETCH(QStringList, args);
    QFETCH(bool, headless);
    QFETCH(QString, import);
    QFETCH(QString, error);
    QList<QByteArray> bytes{"Sonavel"};
    for (const QString &a : args)
      bytes << a.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
      argv.push_back(b.data());
    const TCommandLine line = ParseCommandLine(int(argv.size()), argv.data());
    QCOMPARE(line.Headless, headless);
    QCOMPARE(line.Import, import);
    QCOMPARE(line.Error, error);
  }

  void helpAndVersion() {
    for (const char *option : {"--help", "--version"}) {
      QProcess p;
      p.setProcessEnvironment(Headless());
      p.start(Copy(), {QString::fromLatin1(option)});
      QVERIFY(p.waitForFinished(30000));
      QCOMPARE(p.exitCode(), 0);
      const QString out = QString::fromUtf8(p.readAllStandardOutput());
      QVERIFY2(out.contains(option == QByteArray("--help") ? QStringLiteral("--headless")
                                                           : QStringLiteral("Sonavel 6.")),
               qPrintable(out));
    }
    QProcess bad;
    bad.start(Copy(), {QStringLiteral("--nonsense")});
    QVERIFY(bad.waitForFinished(30000));
    QCOMPARE(bad.exitCode(), 2);
    QVERIFY(QString::fromUtf8(bad.readAllStandardError()).contains(QStringLiteral("未知选项")));
  }

  void playsTheDayAndEndsOnSigterm() {
    // Today's sheet, a few seconds ahead of the real clock: a file, a song list, a folder
    // and an announcement, 4 s apart. (Started right before midnight, it waits for the day.)
    QTRY_VERIFY_WITH_TIMEOUT(QTime::currentTime() < QTime(23, 59, 0), 70000);
    const QString tone =
        TestAudio::MakeTone(FDir.path(), QStringLiteral("a"), TestAudio::Format::Wav, 400);
    const QString folder = FDir.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkpath(folder));
    TestAudio::MakeTone(folder, QStringLiteral("f1"), TestAudio::Format::Wav, 300);
    const QString text = FDir.filePath(QStringLiteral("notice.txt"));
    {
      QFile f(text);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("上课");
    }
    QVERIFY(ADOMain().DataModuleCreate(FDir.path()));
    {
      TQuery q;
      q.Exec(QStringLiteral("insert into _Group (GroupName) values ('headless')"));
      const int sheet = q.LastInsertId().toInt();
      q.Exec(QStringLiteral("update _Parameter set ParaValue='0' where NM=1"));
      q.Exec(QStringLiteral("update _PlanWeeks set ugroup=?"), {sheet});
      q.Exec(QStringLiteral("insert into _MList (name) values ('songs')"));
      q.Exec(QStringLiteral("insert into _MList_detail (uMlist, filename, filepath, filefullname) "
                            "values (?, 'a.wav', ?, ?)"),
             {q.LastInsertId().toInt(), FDir.path(), tone});
      const QTime first = QTime::currentTime().addSecs(12);
      const struct {
        int Type;
        QString Value;
      } items[4] = {{0, tone}, {1, QStringLiteral("songs")}, {2, folder}, {3, text}};
      for (int i = 0; i < 4; ++i) {
        const QTime start = first.addSecs(4 * i);
        q.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, playmode, "
                              "value, Isetime) values (?, ?, ?, ?, ?, 1, ?, ?)"),
               {sheet, QStringLiteral("item%1").arg(i), start.toString(QStringLiteral("HH:mm:ss")),
                start.addSecs(3).toString(QStringLiteral("HH:mm:ss")), items[i].Type,
                items[i].Value, items[i].Type == 3 ? 1 : 0});
        if (items[i].Type == 3)
          q.Exec(QStringLiteral("insert into _ListVoice (uList, VoiceVolume, PlayCount) "
                                "values (?, 100, 1)"),
                 {q.LastInsertId().toInt()});
      }
    }
    ADOMain().Close();

    QProcess station;
    station.setProcessEnvironment(Headless());
    station.start(Copy(), {QStringLiteral("--headless")});
    QVERIFY(station.waitForStarted(30000));
    QString err;
    const auto read = [&] { err += QString::fromUtf8(station.readAllStandardError()); };
    // Up and running: a second copy on the same database is refused.
    QTRY_VERIFY_WITH_TIMEOUT((read(), err.contains(QStringLiteral("今日播放单:headless"))), 30000);
    QProcess second;
    second.setProcessEnvironment(Headless());
    second.start(Copy(), {QStringLiteral("--headless")});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(
        QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("已在运行中")));

    // Each item starts (on its second, or reported late under a loaded machine) and ends.
    QTRY_VERIFY_WITH_TIMEOUT((read(), err.count(QStringLiteral("日志: 结束")) >= 4), 60000);
    QCOMPARE(err.count(QStringLiteral("日志: 开始")), 4);
    ::kill(pid_t(station.processId()), SIGTERM);
    QVERIFY(station.waitForFinished(30000));
    read();
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 0);
    QVERIFY2(err.contains(QStringLiteral("已退出.")), qPrintable(err));

    // The as-run log holds the day.
    QVERIFY(ADOMain().DataModuleCreate(FDir.path()));
    TQuery q;
    q.Exec(QStringLiteral("select count(*) from _PlayLog where kind=0"));
    QVERIFY(!q.Eof());
    QCOMPARE(q.Value(0).toInt(), 4);
    ADOMain().Close();
  }

  // Ended by SIGTERM (a service manager, the session ending) in the middle of an item, the
  // window and the service alike end at once with exit code 0 (no exit question) and the
  // as-run log records the item as ended by the exit.
  void sigtermRecordsTheItemEnded_data() {
    QTest::addColumn<bool>("headless");
    QTest::newRow("window") << false;
    QTest::newRow("headless") << true;
  }
  void sigtermRecordsTheItemEnded() {
    QFETCH(bool, headless);
    QTRY_VERIFY_WITH_TIMEOUT(QTime::currentTime() < QTime(23, 59, 0), 70000);
    const QString tone =
        TestAudio::MakeTone(FDir.path(), QStringLiteral("long"), TestAudio::Format::Wav, 60000);
    QVERIFY(ADOMain().DataModuleCreate(FDir.path()));
    {
      TQuery q;
      q.Exec(QStringLiteral("delete from _List"));
      q.Exec(QStringLiteral("delete from _PlayLog"));
      q.Exec(QStringLiteral("insert into _Group (GroupName) values ('sigterm')"));
      const int sheet = q.LastInsertId().toInt();
      q.Exec(QStringLiteral("update _Parameter set ParaValue='0' where NM=1"));
      q.Exec(QStringLiteral("update _PlanWeeks set ugroup=?"), {sheet});
      const QTime start = QTime::currentTime().addSecs(6);
      q.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, playmode, "
                            "value, Isetime) values (?, 'long', ?, '00:00:00', 0, 1, ?, 0)"),
             {sheet, start.toString(QStringLiteral("HH:mm:ss")), tone});
    }
    ADOMain().Close();

    QProcessEnvironment env = Headless();
    if (!headless) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess station;
    station.setProcessEnvironment(env);
    station.start(Copy(), headless ? QStringList{QStringLiteral("--headless")} : QStringList{});
    QVERIFY(station.waitForStarted(30000));
    QSqlDatabase probe =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
    probe.setDatabaseName(FDir.filePath(QStringLiteral("Data/Data.db")));
    probe.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    QVERIFY(probe.open());
    const auto rows = [&](int kind, int reason) {
      QSqlQuery q(probe);
      q.prepare(QStringLiteral("select count(*) from _PlayLog where ItemName='long' and Kind=? "
                               "and (?<0 or Reason=?)"));
      q.addBindValue(kind);
      q.addBindValue(reason);
      q.addBindValue(reason);
      return q.exec() && q.next() ? q.value(0).toInt() : -1;
    };
    // The item sounds (its start row is written), then the program is told to end.
    QTRY_VERIFY_WITH_TIMEOUT(rows(int(TPlayEventKind::Start), -1) == 1, 40000);
    ::kill(pid_t(station.processId()), SIGTERM);
    QVERIFY(station.waitForFinished(30000));
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 0);
    QCOMPARE(rows(int(TPlayEventKind::End), int(TPlayEventReason::ProgramExit)), 1);
    QCOMPARE(rows(int(TPlayEventKind::End), -1), 1);
    probe.close();
    probe = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
  }

  // A database another program holds locked at start: the line says so, today's sheet is
  // read and the station runs on until it is ended.
  void saysALockedDatabaseAndRunsOn() {
    QSqlDatabase other =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    other.setDatabaseName(FDir.filePath(QStringLiteral("Data/Data.db")));
    QVERIFY(other.open());
    QSqlQuery holder(other);
    QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
    QProcess station;
    station.setProcessEnvironment(Headless());
    station.start(Copy(), {QStringLiteral("--headless")});
    QVERIFY(station.waitForStarted(30000));
    QString err;
    const auto read = [&] { err += QString::fromUtf8(station.readAllStandardError()); };
    QTRY_VERIFY_WITH_TIMEOUT((read(), err.contains(QStringLiteral("今日播放单:"))), 30000);
    QVERIFY2(err.contains(QStringLiteral("数据库被其他程序锁定")), qPrintable(err));
    QCOMPARE(station.state(), QProcess::Running);
    holder.exec(QStringLiteral("ROLLBACK"));
    ::kill(pid_t(station.processId()), SIGTERM);
    QVERIFY(station.waitForFinished(30000));
    QCOMPARE(station.exitCode(), 0);
    holder = QSqlQuery();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
  }
};

QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
