// The office's own file on a real SQLite database: a row sent twice (a site resends what the
// broker had not acknowledged) is kept once, rows are read back by site and local day in
// order, the newest status per site is kept, the sequence numbers only grow, also over a
// clock that went back and a store opened again, and a rollback finds the bundle published
// for its group before the last one.
#include "mqtt/pSiteMessages.h"
#include "office/pOfficeStore.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

namespace {
QJsonObject Row(const QString &id, const QString &site, const QDateTime &at, const QString &what) {
  TPlayEvent e;
  e.AtMs = at.toMSecsSinceEpoch();
  e.ItemId = 3;
  e.ItemName = QStringLiteral("上课铃");
  e.What = what;
  e.Kind = TPlayEventKind::Start;
  e.Reason = TPlayEventReason::OnTime;
  return SiteMessages::RowJson(id, site, e);
}
} // namespace

class TestOfficeStore : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;

private slots:
  void rowsKeptOnceByIdAndReadByDay() {
    TOfficeStore store;
    QString error;
    QVERIFY2(store.Open(FDir.filePath(QStringLiteral("office.db")), &error), qPrintable(error));
    const QDate day(2026, 9, 1);
    const QDateTime morning(day, QTime(8, 0)), evening(day, QTime(23, 59, 59));
    QVERIFY(store.AddRow(QStringLiteral("east"), Row(QStringLiteral("b"), QStringLiteral("east"),
                                                     evening, QStringLiteral("2.wav"))));
    QVERIFY(store.AddRow(QStringLiteral("east"), Row(QStringLiteral("a"), QStringLiteral("east"),
                                                     morning, QStringLiteral("1.wav"))));
    // Sent again after an outage: kept once.
    QVERIFY(store.AddRow(QStringLiteral("east"), Row(QStringLiteral("a"), QStringLiteral("east"),
                                                     morning, QStringLiteral("1.wav"))));
    QVERIFY(store.AddRow(QStringLiteral("east"), Row(QStringLiteral("c"), QStringLiteral("east"),
                                                     morning.addDays(1), QStringLiteral("3.wav"))));
    QVERIFY(store.AddRow(QStringLiteral("west"), Row(QStringLiteral("d"), QStringLiteral("west"),
                                                     morning, QStringLiteral("w.wav"))));
    // Not a row: no id.
    QVERIFY(!store.AddRow(QStringLiteral("east"), QJsonObject{}));
    QCOMPARE(store.RowCount(QStringLiteral("east")), 3);
    const QList<TPlayEvent> rows = store.Rows(QStringLiteral("east"), day);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].What, QStringLiteral("1.wav"));
    QCOMPARE(rows[1].What, QStringLiteral("2.wav"));
    QCOMPARE(rows[0].ItemName, QStringLiteral("上课铃"));
    QCOMPARE(rows[0].Reason, TPlayEventReason::OnTime);
  }

  void newestStatusPerSite() {
    TOfficeStore store;
    QString error;
    QVERIFY(store.Open(FDir.filePath(QStringLiteral("status.db")), &error));
    QVERIFY(store.AddStatus(QStringLiteral("east"), {{QStringLiteral("online"), true}}, 1));
    QVERIFY(store.AddStatus(QStringLiteral("west"), {{QStringLiteral("online"), true}}, 2));
    QVERIFY(store.AddStatus(QStringLiteral("east"), {{QStringLiteral("online"), false}}, 3));
    const QList<TOfficeStore::TStatus> all = store.Statuses();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].Site, QStringLiteral("east"));
    QCOMPARE(all[0].Status.value(QStringLiteral("online")).toBool(), false);
    QCOMPARE(all[0].ReceivedMs, qint64(3));
  }

  void sequenceOnlyGrows() {
    const QString path = FDir.filePath(QStringLiteral("seq.db"));
    qint64 last = 0;
    {
      TOfficeStore store;
      QString error;
      QVERIFY(store.Open(path, &error));
      last = store.NextSeq(1000);
      QCOMPARE(last, qint64(1000));
      // The clock went back: still larger.
      QCOMPARE(store.NextSeq(500), last + 1);
      last = store.NextSeq(500);
    }
    TOfficeStore again;
    QString error;
    QVERIFY(again.Open(path, &error));
    QCOMPARE(again.NextSeq(0), last + 1);
    QCOMPARE(again.NextSeq(5000), qint64(5000));
  }

  void previousPublishedPerGroup() {
    TOfficeStore store;
    QString error;
    QVERIFY(store.Open(FDir.filePath(QStringLiteral("published.db")), &error));
    const auto body = [](qint64 seq) { return QJsonObject{{QStringLiteral("seq"), seq}}; };
    QVERIFY(store.PreviousPublished(QStringLiteral("east")).isEmpty());
    QVERIFY(store.AddPublished(QStringLiteral("east"), 10, body(10)));
    QVERIFY(store.PreviousPublished(QStringLiteral("east")).isEmpty());
    QVERIFY(store.AddPublished(QStringLiteral("west"), 11, body(11)));
    QVERIFY(store.AddPublished(QStringLiteral("east"), 12, body(12)));
    QCOMPARE(store.PreviousPublished(QStringLiteral("east")), body(10));
    QVERIFY(store.PreviousPublished(QStringLiteral("west")).isEmpty());
    // A rollback is published too: the one before it is then the newer bundle again.
    QVERIFY(store.AddPublished(QStringLiteral("east"), 13, body(10)));
    QCOMPARE(store.PreviousPublished(QStringLiteral("east")), body(12));
  }
};

QTEST_GUILESS_MAIN(TestOfficeStore)
#include "tst_officestore.moc"
