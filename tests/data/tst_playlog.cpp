// The as-run log in _PlayLog: the writer's batches (one transaction each, kept and written
// again after a failure), the pruning by the days kept, the day's rows with their filters, the
// CSV export, and a version-2 file that gets the table when it is opened.
#include "data/pADOMain.h"
#include "data/pPlayLog.h"
#include "data/pSettings.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <thread>

namespace {
qint64 At(const QDate &day, const QTime &time) { return QDateTime(day, time).toMSecsSinceEpoch(); }

TPlayEvent Event(qint64 atMs, int itemId, const QString &name, TPlayEventKind kind,
                 TPlayEventReason reason = TPlayEventReason::None, const QString &what = {},
                 const QString &detail = {}) {
  TPlayEvent e;
  e.AtMs = atMs;
  e.ItemId = itemId;
  e.ItemName = name;
  e.What = what;
  e.Kind = kind;
  e.Reason = reason;
  e.Detail = detail;
  return e;
}

int Rows() {
  TQuery q;
  q.Exec(QStringLiteral("select count(*) from _PlayLog"));
  return q.Value(0).toInt();
}

QStringList Names(const QList<TPlayEvent> &rows) {
  QStringList names;
  for (const TPlayEvent &e : rows)
    names << e.ItemName;
  return names;
}

const QDate kDay(2026, 3, 16);
} // namespace

class TestPlayLog : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  int FCount = 0;

  void OpenFresh() {
    const QString dir = FDir.filePath(QString::number(++FCount));
    TestSupport::MakeDatabase(dir);
    ADOMain().Open(dir + QStringLiteral("/Data/Data.db"));
  }

private slots:
  void init() { OpenFresh(); }
  void cleanup() { ADOMain().Close(); }

  // The events of a batch wait for the batch; then every field is stored as it came, texts
  // that look like SQL included (the values are bound), and Written comes once.
  void writesBatch() {
    TPlayLogWriter writer;
    QSignalSpy written(&writer, &TPlayLogWriter::Written);
    const QString sly = QStringLiteral("早操'); drop table _List; --");
    const QList<TPlayEvent> events{
        Event(At(kDay, QTime(8, 0)), 7, sly, TPlayEventKind::Start, TPlayEventReason::Late,
              QStringLiteral("/音乐/早操, \"新\".mp3"), QStringLiteral("迟到 320 ms")),
        Event(At(kDay, QTime(8, 0)) + 1, 0, QString(), TPlayEventKind::Clock,
              TPlayEventReason::ClockJump, QString(), QStringLiteral("08:00:00 至 08:05:00")),
        Event(At(kDay, QTime(8, 45)), 7, sly, TPlayEventKind::End, TPlayEventReason::EndTime)};
    for (const TPlayEvent &e : events)
      writer.Add(e);
    QCOMPARE(writer.Pending(), 3);
    QCOMPARE(Rows(), 0); // nothing on the start's path
    QVERIFY(written.wait());
    QCOMPARE(written.size(), 1);
    QCOMPARE(writer.Pending(), 0);
    const QList<TPlayEvent> stored = PlayLogOfDay(kDay);
    QCOMPARE(stored.size(), 3);
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(stored[i].AtMs, events[i].AtMs);
      QCOMPARE(stored[i].ItemId, events[i].ItemId);
      QCOMPARE(stored[i].ItemName, events[i].ItemName);
      QCOMPARE(stored[i].What, events[i].What);
      QCOMPARE(stored[i].Kind, events[i].Kind);
      QCOMPARE(stored[i].Reason, events[i].Reason);
      QCOMPARE(stored[i].Detail, events[i].Detail);
    }
    TQuery q;
    q.Exec(QStringLiteral("select count(*) from _List"));
    QCOMPARE(q.Value(0).toInt(), 0);
    // The same day through a connection of its own, from another thread (the remote page's
    // log); a file that is not there is not made.
    const QString file = ADOMain().ADOConn.databaseName().section(QLatin1Char('?'), 0, 0);
    const QString path = QUrl(file).toLocalFile();
    std::optional<QList<TPlayEvent>> read;
    std::thread([&] { read = ReadPlayLogOfDay(path, kDay); }).join();
    QVERIFY(read);
    QCOMPARE(Names(*read), Names(stored));
    QCOMPARE(read->at(0).Detail, stored.at(0).Detail);
    const QString missing = FDir.filePath(QStringLiteral("none.db"));
    QVERIFY(!ReadPlayLogOfDay(missing, kDay));
    QVERIFY(!QFileInfo::exists(missing));
  }

  // A batch is one transaction: when one of its rows cannot be written, none is, the events
  // stay queued, and the next write stores them all in their order.
  void failedBatchKeptAndWrittenAgain() {
    TPlayLogWriter writer;
    QSignalSpy failed(&writer, &TPlayLogWriter::Failed);
    TQuery().Exec(QStringLiteral("create trigger refuse before insert on _PlayLog when "
                                 "new.ItemName = '坏' begin select raise(abort, '拒绝'); end"));
    writer.Add(Event(At(kDay, QTime(9, 0)), 1, QStringLiteral("甲"), TPlayEventKind::Start));
    writer.Add(Event(At(kDay, QTime(9, 0, 1)), 2, QStringLiteral("坏"), TPlayEventKind::Start));
    writer.Add(Event(At(kDay, QTime(9, 0, 2)), 3, QStringLiteral("丙"), TPlayEventKind::Start));
    QVERIFY(!writer.Flush());
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed[0][0].toString().contains(QStringLiteral("拒绝")),
             qPrintable(failed[0][0].toString()));
    QCOMPARE(Rows(), 0);
    QCOMPARE(writer.Pending(), 3);
    TQuery().Exec(QStringLiteral("drop trigger refuse"));
    writer.Add(Event(At(kDay, QTime(9, 0, 3)), 4, QStringLiteral("丁"), TPlayEventKind::End));
    QVERIFY(writer.Flush());
    QCOMPARE(Names(PlayLogOfDay(kDay)), (QStringList{"甲", "坏", "丙", "丁"}));
  }

  // A flush asked for while another connection holds the database locked is answered by
  // Flushed, never waited for: the caller's thread runs on while the writer's thread waits for
  // the lock (nothing written, failed or answered yet), and once the lock goes every event
  // added before the request is stored and the answer names the request. A request with
  // nothing queued is answered too.
  void requestedFlushAnswersWithoutWaiting() {
    TPlayLogWriter writer;
    QSignalSpy flushed(&writer, &TPlayLogWriter::Flushed);
    QSignalSpy failed(&writer, &TPlayLogWriter::Failed);
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("o"));
    other.setDatabaseName(ADOMain().FilePath);
    QVERIFY(other.open());
    {
      QSqlQuery lock(other);
      QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
      writer.Add(Event(At(kDay, QTime(9, 0)), 1, QStringLiteral("甲"), TPlayEventKind::Start));
      writer.Add(Event(At(kDay, QTime(9, 0, 1)), 1, QStringLiteral("甲"), TPlayEventKind::End));
      const quint64 token = writer.RequestFlush();
      bool turned = false;
      QTimer::singleShot(0, &writer, [&turned] { turned = true; });
      QTRY_VERIFY_WITH_TIMEOUT(turned, 2000);
      QVERIFY(flushed.isEmpty());
      QVERIFY(failed.isEmpty());
      QCOMPARE(writer.Pending(), 2);
      QVERIFY(lock.exec(QStringLiteral("COMMIT")));
      QVERIFY(flushed.wait(10000));
      QCOMPARE(flushed.first().at(0).toULongLong(), token);
      QVERIFY(flushed.first().at(1).toBool());
      QCOMPARE(ReadPlayLogOfDay(ADOMain().FilePath, kDay)->size(), 2);
      const quint64 second = writer.RequestFlush();
      QVERIFY(second != token);
      QVERIFY(flushed.wait(10000));
      QCOMPARE(flushed.last().at(0).toULongLong(), second);
      QVERIFY(flushed.last().at(1).toBool());
    }
    QVERIFY(failed.isEmpty());
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("o"));
  }

  // The writer's thread stores every event once, in the order reported, whether the events
  // come while a batch is being written or are still queued when the writer ends.
  void everyEventInOrderAcrossBatches() {
    QStringList reported;
    {
      TPlayLogWriter writer;
      QSignalSpy written(&writer, &TPlayLogWriter::Written);
      for (int i = 0; i < 400; ++i) {
        reported << QString::number(i);
        writer.Add(Event(At(kDay, QTime(9, 0)) + i / 3, i, reported.last(), TPlayEventKind::Start));
        if (i % 50 == 49 && i < 300) writer.FlushSoon(); // a batch on its way, more coming
        if (i == 150) QVERIFY(written.wait());
      }
    }
    QCOMPARE(Names(PlayLogOfDay(kDay)), reported);
  }

  // What is still queued when the writer ends is written (the program's exit).
  void destructorWritesQueue() {
    {
      TPlayLogWriter writer;
      writer.Add(Event(At(kDay, QTime(17, 0)), 5, QStringLiteral("放学"), TPlayEventKind::End,
                       TPlayEventReason::StopButton));
    }
    QCOMPARE(Names(PlayLogOfDay(kDay)), QStringList{QStringLiteral("放学")});
  }

  // Rows older than the days kept (parameter 300; 400 when it is missing or not a whole
  // number from 1 up) go at Start, and again on the first write of a new day.
  void prunes_data() {
    QTest::addColumn<QString>("setting"); // "-" for no row
    QTest::addColumn<int>("days");
    QTest::newRow("no row") << "-" << 400;
    QTest::newRow("empty") << "" << 400;
    QTest::newRow("30") << "30" << 30;
    QTest::newRow("one day") << " 1 " << 1;
    QTest::newRow("zero") << "0" << 400;
    QTest::newRow("negative") << "-5" << 400;
    QTest::newRow("text") << "一年" << 400;
  }
  void prunes() {
    QFETCH(QString, setting);
    QFETCH(int, days);
    if (setting != QLatin1String("-")) SetParameter(TSettings::kPlayLogDays, setting);
    QCOMPARE(Settings().PlayLogDays(), days);
    const qint64 dayMs = 24LL * 3600 * 1000;
    qint64 now = At(kDay, QTime(6, 0));
    const qint64 bound = now - days * dayMs;
    WritePlayEvents({Event(bound - 1, 1, QStringLiteral("旧"), TPlayEventKind::Start),
                     Event(bound, 2, QStringLiteral("界"), TPlayEventKind::Start),
                     Event(bound + dayMs / 2, 3, QStringLiteral("半天"), TPlayEventKind::Start),
                     Event(now, 4, QStringLiteral("今"), TPlayEventKind::Start)});
    TPlayLogWriter writer;
    writer.SetNow([&now] { return now; });
    writer.Start();          // on the writer's thread
    QTRY_COMPARE(Rows(), 3); // only the row older than the bound
    // Later the same day nothing more goes; the next day's first batch prunes again.
    now += dayMs / 4;
    writer.Add(Event(now, 5, QStringLiteral("午"), TPlayEventKind::Start));
    QVERIFY(writer.Flush());
    QCOMPARE(Rows(), 4);
    now += dayMs / 2; // midnight, a new day: the half-day row is now older than the bound
    writer.Add(Event(now, 6, QStringLiteral("明"), TPlayEventKind::Start));
    QVERIFY(writer.Flush()); // and the pruning after it, on the writer's thread
    const auto left = [] {
      TQuery q;
      QStringList names;
      for (q.Exec(QStringLiteral("select ItemName from _PlayLog order by AtMs")); !q.Eof();
           q.Next())
        names << q.Value(0).toString();
      return names;
    };
    QTRY_COMPARE(left(), (QStringList{"今", "午", "明"}));
  }

  // A day is the local calendar day, from its first ms up to the next day's; the filters
  // narrow it by item and by kind. The log window's pages, read through a connection of their
  // own, give the same rows in the same order whatever the page size (rows of the same ms
  // included), and the summary counts them and lists the day's items.
  void dayAndFilters_data() {
    QTest::addColumn<int>("itemId");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("names");
    const int start = static_cast<int>(TPlayEventKind::Start);
    const int skip = static_cast<int>(TPlayEventKind::Skip);
    QTest::newRow("whole day") << -1 << -1 << QStringList{"早操", "早操", "时钟", "午休", "晚铃"};
    QTest::newRow("one item") << 1 << -1 << QStringList{"早操", "早操"};
    QTest::newRow("starts") << -1 << start << QStringList{"早操", "晚铃"};
    QTest::newRow("item and kind") << 1 << start << QStringList{"早操"};
    QTest::newRow("events of no item") << 0 << -1 << QStringList{"时钟"};
    QTest::newRow("nothing matches") << 2 << start << QStringList{};
    QTest::newRow("skips") << -1 << skip << QStringList{"午休"};
  }
  void dayAndFilters() {
    QFETCH(int, itemId);
    QFETCH(int, kind);
    QFETCH(QStringList, names);
    WritePlayEvents({
        Event(At(kDay.addDays(-1), QTime(23, 59, 59, 999)), 1, QStringLiteral("昨天"),
              TPlayEventKind::Start),
        Event(At(kDay, QTime(0, 0)), 1, QStringLiteral("早操"), TPlayEventKind::Start),
        Event(At(kDay, QTime(0, 0)), 1, QStringLiteral("早操"), TPlayEventKind::End),
        Event(At(kDay, QTime(10, 0)), 0, QStringLiteral("时钟"), TPlayEventKind::Clock),
        Event(At(kDay, QTime(12, 0)), 2, QStringLiteral("午休"), TPlayEventKind::Skip,
              TPlayEventReason::FileMissing),
        Event(At(kDay, QTime(23, 59, 59, 999)), 3, QStringLiteral("晚铃"), TPlayEventKind::Start),
        Event(At(kDay.addDays(1), QTime(0, 0)), 3, QStringLiteral("明天"), TPlayEventKind::Start),
    });
    QCOMPARE(Names(PlayLogOfDay(kDay, itemId, kind)), names);
    for (int pageSize : {1, 2, 3, 100}) {
      QList<TPlayEvent> paged;
      std::optional<TPlayLogCursor> after;
      int pages = 0;
      for (;;) {
        const TPlayLogPage page =
            ReadPlayLogPage(ADOMain().FilePath, {kDay, itemId, kind}, after, pageSize);
        QVERIFY2(page.Ok, qPrintable(page.Error));
        QVERIFY(page.Rows.size() <= pageSize);
        paged << page.Rows;
        ++pages;
        if (!page.More) break;
        after = page.Next;
      }
      QCOMPARE(Names(paged), names);
      const TPlayLogSummary summary = ReadPlayLogSummary(ADOMain().FilePath, {kDay, itemId, kind});
      QVERIFY2(summary.Ok, qPrintable(summary.Error));
      QCOMPARE(summary.Total, names.size());
      QCOMPARE(summary.Items, PlayLogItemsOfDay(kDay));
      QCOMPARE(pages, std::max<int>(1, int((names.size() + pageSize - 1) / pageSize)));
    }
  }

  // The item filter lists the day's items by their last name, without the events of no item.
  void itemsOfDay() {
    WritePlayEvents({
        Event(At(kDay, QTime(7, 0)), 9, QStringLiteral("旧名"), TPlayEventKind::Start),
        Event(At(kDay, QTime(8, 0)), 9, QStringLiteral("新名"), TPlayEventKind::Start),
        Event(At(kDay, QTime(8, 0)), 0, QString(), TPlayEventKind::Clock),
        Event(At(kDay, QTime(9, 0)), 4, QStringLiteral("广播"), TPlayEventKind::Repeat),
        Event(At(kDay.addDays(1), QTime(9, 0)), 5, QStringLiteral("明天"), TPlayEventKind::Start),
    });
    QCOMPARE(PlayLogItemsOfDay(kDay),
             (QList<TPlayLogItem>{{4, QStringLiteral("广播")}, {9, QStringLiteral("新名")}}));
    QCOMPARE(PlayLogItemsOfDay(kDay.addDays(-1)), QList<TPlayLogItem>{});
  }

  void csvFields_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "早操"
                           << "早操";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("comma") << "a,b"
                           << "\"a,b\"";
    QTest::newRow("quote") << "说\"好\""
                           << "\"说\"\"好\"\"\"";
    QTest::newRow("line feed") << "一\n二"
                               << "\"一\n二\"";
    QTest::newRow("carriage return") << "一\r二"
                                     << "\"一\r二\"";
    QTest::newRow("leading blank") << " 早"
                                   << "\" 早\"";
    QTest::newRow("trailing blank") << "早 "
                                    << "\"早 \"";
    QTest::newRow("inner blank") << "早 操"
                                 << "早 操";
    QTest::newRow("full-width comma") << "早，操"
                                      << "早，操";
    // What a spreadsheet would run as a formula starts with a single quote and is quoted.
    QTest::newRow("equals") << "=1+1"
                            << "\"'=1+1\"";
    QTest::newRow("plus") << "+86 10 1234"
                          << "\"'+86 10 1234\"";
    QTest::newRow("minus") << "-2+3"
                           << "\"'-2+3\"";
    QTest::newRow("at") << "@SUM(A1:A9)"
                        << "\"'@SUM(A1:A9)\"";
    QTest::newRow("tab first") << "\t=1+1"
                               << "\"'\t=1+1\"";
    QTest::newRow("carriage return first") << "\r=1+1"
                                           << "\"'\r=1+1\"";
    QTest::newRow("formula with quotes and comma")
        << "=HYPERLINK(\"http://x\",\"点\")"
        << "\"'=HYPERLINK(\"\"http://x\"\",\"\"点\"\")\"";
    QTest::newRow("equals inside") << "a=b-c"
                                   << "a=b-c";
    QTest::newRow("blank before equals") << " =1"
                                         << "\" =1\"";
    QTest::newRow("full-width equals") << "＝1"
                                       << "＝1";
  }
  void csvFields() {
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(CsvField(text), field);
  }

  // The export: the byte order mark, Chinese headers, CR LF line ends, a name with a comma,
  // quotes and a line break kept in one field, fields a spreadsheet would run kept as text.
  void csvFile() {
    const QList<TPlayEvent> rows{
        Event(At(kDay, QTime(8, 0, 0, 5)), 7, QStringLiteral("早操, \"第一套\"\n广播体操"),
              TPlayEventKind::Start, TPlayEventReason::Late, QStringLiteral("/音乐/a.mp3"),
              QStringLiteral("320 ms")),
        Event(At(kDay, QTime(10, 0)), 0, QString(), TPlayEventKind::Clock,
              TPlayEventReason::ClockBack),
        Event(At(kDay, QTime(11, 0)), 8, QStringLiteral("=cmd|' /C calc'!A0"),
              TPlayEventKind::Start, TPlayEventReason::None, QStringLiteral("@/音乐/b.mp3"),
              QStringLiteral("-5 ms"))};
    const QByteArray csv = PlayLogCsv(rows);
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(csv.mid(3));
    QCOMPARE(text, QStringLiteral("日期,时间,节目编号,节目名称,播放内容,事件,原因,详情\r\n"
                                  "2026-03-16,08:00:00.005,7,\"早操, \"\"第一套\"\"\n广播体操\","
                                  "/音乐/a.mp3,开始,迟到,320 ms\r\n"
                                  "2026-03-16,10:00:00.000,,,,时钟,时钟回拨,\r\n"
                                  "2026-03-16,11:00:00.000,8,\"'=cmd|' /C calc'!A0\","
                                  "\"'@/音乐/b.mp3\",开始,,\"'-5 ms\"\r\n"));
    QCOMPARE(PlayLogCsv({}), QByteArray("\xEF\xBB\xBF") +
                                 QStringLiteral("日期,时间,节目编号,节目名称,播放内容,事件,原因,"
                                                "详情\r\n")
                                     .toUtf8());
  }

  // A version-2 file (the shipped one before the log) gets the table when it is opened and
  // keeps everything it had; the log is written and read in it like in a new file.
  void upgradedFileTakesLog() {
    ADOMain().Close();
    const QString dir = FDir.filePath(QStringLiteral("v2"));
    const QString db = TestSupport::MakeDatabase(
        dir, QStringLiteral(SONAVEL_SOURCE_DIR "/tests/data/schema_v2.sql"));
    {
      QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v2"));
      raw.setDatabaseName(db);
      QVERIFY(raw.open());
      QSqlQuery q(raw);
      QVERIFY(q.exec(QStringLiteral("insert into _Group (GroupName) values ('工作日')")));
      QVERIFY(q.exec(QStringLiteral("insert into _List (ugroup, name, stime, etime) values "
                                    "(1, '早操', '08:00:00', '08:45:00')")));
      QVERIFY(q.exec(QStringLiteral("update _Parameter set ParaValue='1,17:30:00' where NM=103")));
      raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v2"));
    QVERIFY(ADOMain().DataModuleCreate(dir));
    QVERIFY(QFile::exists(dir + QStringLiteral("/Data/Data.v2.bak.db")));
    {
      // (A statement left open would hold its read lock, and the writer's connection could not
      // commit until it ends.)
      TQuery q;
      q.Exec(QStringLiteral("select name, stime from _List"));
      QCOMPARE(q.Value(0).toString(), QStringLiteral("早操"));
      QCOMPARE(q.Value(1).toString(), QStringLiteral("08:00:00"));
    }
    QCOMPARE(GetParameter(103), QStringLiteral("1,17:30:00"));
    TPlayLogWriter writer;
    writer.Start();
    writer.Add(Event(At(kDay, QTime(8, 0)), 1, QStringLiteral("早操"), TPlayEventKind::Start,
                     TPlayEventReason::OnTime));
    QVERIFY(writer.Flush());
    QCOMPARE(Names(PlayLogOfDay(kDay, 1)), QStringList{QStringLiteral("早操")});
  }
};

QTEST_MAIN(TestPlayLog)
#include "tst_playlog.moc"
