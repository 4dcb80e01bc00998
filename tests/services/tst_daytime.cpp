// The Daytime client against a loopback server, the reply's fixed columns, and one whole
// synchronisation on a private system bus (the stand-in timedated records SetTime; the
// machine's clock is never set).
#include "services/pDaytime.h"
#include "services/pTimeSync.h"
#include "testsupport/testbus.h"
#include "testsupport/testdaytime.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <memory>

using TestSupport::TDaytimeServer;
using TestSupport::TTestBus;

namespace {
// A good reply as the loopback server sends it, wrapped in newlines with a trailing blank; fetch
// expects the text without them, and it parses as 2024-02-29 23:59:59.123 UTC.
const QByteArray kLeapDay = "\n60369 24-02-29 23:59:59 00 0 0 123.4 UTC(NIST) * \n";
}

class TestDaytime : public QObject {
  Q_OBJECT
  std::unique_ptr<TTestBus> FBus;
  // Parented to the test object in initTestCase, so one server serves every test.
  TDaytimeServer *FServer = nullptr;

  // Runs one synchronisation and waits on Finished; a default TSyncResult comes back if nothing
  // arrives within 20 s, and an empty setting means the loopback server's own setting.
  TSyncResult Sync(TTimeSync::TAskNtpOff ask = nullptr, const QString &setting = {}) {
    TTimeSync sync;
    QSignalSpy done(&sync, &TTimeSync::Finished);
    sync.Start(setting.isEmpty() ? FServer->Setting() : setting, std::move(ask));
    if (!done.wait(20000)) return {};
    // The first emission's first argument carries the result as a QVariant.
    return done.first().first().value<TSyncResult>();
  }

private slots:
  // The private bus and the server are made once; init resets the bus before each test, so state
  // set by one test does not reach the next.
  void initTestCase() {
    FBus = std::make_unique<TTestBus>();
    QVERIFY(FBus->Ok());
    FServer = new TDaytimeServer(this);
    QVERIFY(FServer->Listen());
  }
  void init() { FBus->Reset(); }
  void cleanupTestCase() { FBus.reset(); }

  void columns_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QDateTime>("utc"); // invalid: refused
    const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms) {
      return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    };
    // The two-digit year is read as 20xx, and the milliseconds come from the field in columns 32
    // to 34: 123.4 gives 123, 50.0 gives 50.
    QTest::newRow("leap day") << "60369 24-02-29 23:59:59 00 0 0 123.4 UTC(NIST) *"
                              << utc(2024, 2, 29, 23, 59, 59, 123);
    QTest::newRow("small advance")
        << "60361 24-02-21 08:05:00 00 0 0  50.0 UTC(NIST) *" << utc(2024, 2, 21, 8, 5, 0, 50);
    // A blank in place of a leading zero is accepted, so " 2" reads as 2 and " 8" as 8.
    QTest::newRow("blank-led fields")
        << "60361 24- 2- 1  8: 5: 0 00 0 0   5.0 UTC(NIST) *" << utc(2024, 2, 1, 8, 5, 0, 5);
    QTest::newRow("ends before column 32") << "60369 24-02-29 23:59:59 00 0 0" << QDateTime();
    QTest::newRow("decimal point in 32-34")
        << "60369 24-02-29 23:59:59 00 0 0 1.5 UTC(NIST) *" << QDateTime();
    QTest::newRow("garbage") << "HTTP/1.1 400 Bad Request, nothing like a time at all"
                             << QDateTime();
    // Unlike a blank, a sign in a field is refused.
    QTest::newRow("sign in a field")
        << "60369 24-+2-29 23:59:59 00 0 0 123.4 UTC(NIST) *" << QDateTime();
    QTest::newRow("month 13") << "60369 24-13-29 23:59:59 00 0 0 123.4 UTC(NIST) *" << QDateTime();
    QTest::newRow("hour 25") << "60369 24-02-29 25:59:59 00 0 0 123.4 UTC(NIST) *" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
    // Full-width digits are refused; the date must be written in ASCII digits.
    QTest::newRow("full-width digits")
        << "60369 ２４-02-29 23:59:59 00 0 0 123.4 UTC(NIST) *" << QDateTime();
  }
  void columns() {
    QFETCH(QString, reply);
    QFETCH(QDateTime, utc);
    QDateTime got;
    // Parse's return must match whether a time is expected, and the time is compared only on
    // success.
    QCOMPARE(Daytime::Parse(reply, &got), utc.isValid());
    if (utc.isValid()) QCOMPARE(got, utc);
  }

  void toLocalTime_data() {
    QTest::addColumn<QDateTime>("utc");
    QTest::addColumn<int>("bias"); // minutes, UTC = local + bias
    QTest::addColumn<QString>("local");
    const QDateTime leap(QDate(2024, 2, 29), QTime(23, 59, 59, 123), Qt::UTC);
    QTest::newRow("-480 over the month") << leap << -480 << "2024-03-01 07:59:59.123";
    QTest::newRow("-330 half hour") << QDateTime(QDate(2024, 5, 1), QTime(20, 45, 0), Qt::UTC)
                                    << -330 << "2024-05-02 02:15:00.000";
    QTest::newRow("+300 back a day") << QDateTime(QDate(2024, 1, 1), QTime(2, 0, 0), Qt::UTC) << 300
                                     << "2023-12-31 21:00:00.000";
  }
  void toLocalTime() {
    QFETCH(QDateTime, utc);
    QFETCH(int, bias);
    QFETCH(QString, local);
    // The offset is in seconds east of UTC, so bias -480 gives +28800 s: 23:59:59.123 on 29
    // February becomes 07:59:59.123 on 1 March.
    const QDateTime got = TTimeSync::ToLocal(utc, QTimeZone(-bias * 60));
    QCOMPARE(got.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), local);
  }

  void servers_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // An empty setting falls back to the default host; without a port, 13 is used.
    QTest::newRow("empty: default") << "" << true << Daytime::kDefaultHost << 13;
    QTest::newRow("name") << "time.example.org" << true << "time.example.org" << 13;
    // Surrounding blanks are trimmed, and an explicit port replaces 13.
    QTest::newRow("name and port") << " 127.0.0.1:1313 " << true << "127.0.0.1" << 1313;
    // An IPv6 address is given in brackets, which are stripped from the host.
    QTest::newRow("v6") << "[::1]:13" << true << "::1" << 13;
    // A path, a port above 65535 or a user part refuses the whole setting.
    QTest::newRow("path") << "host/x" << false << "" << 0;
    QTest::newRow("bad port") << "host:99999" << false << "" << 0;
    QTest::newRow("user") << "a@host" << false << "" << 0;
  }
  void servers() {
    QFETCH(QString, setting);
    QFETCH(bool, ok);
    Daytime::TServer server;
    QCOMPARE(Daytime::ParseServer(setting, &server), ok);
    if (!ok) return;
    QFETCH(QString, host);
    QFETCH(int, port);
    QCOMPARE(server.Host, host);
    QCOMPARE(int(server.Port), port);
  }

  void fetch_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("text");
    using M = TDaytimeServer::TMode;
    using F = Daytime::TFailure;
    QTest::newRow("good") << int(M::Reply) << kLeapDay << int(F::None)
                          << "60369 24-02-29 23:59:59 00 0 0 123.4 UTC(NIST) *";
    // An empty reply is not a fetch failure, only empty text; the synchronisation tests show it
    // then fails at the Reply step.
    QTest::newRow("nothing") << int(M::Reply) << QByteArray() << int(F::None) << "";
    QTest::newRow("huge") << int(M::Huge) << QByteArray() << int(F::TooLong) << "";
    QTest::newRow("never ends") << int(M::NeverEnding) << QByteArray() << int(F::TimedOut) << "";
  }
  void fetch() {
    QFETCH(int, mode);
    QFETCH(QByteArray, reply);
    QFETCH(int, failure);
    QFETCH(QString, text);
    FServer->Answer(TDaytimeServer::TMode(mode), reply);
    Daytime::TFetch result;
    // The client blocks: run it on a worker as the program does.
    std::unique_ptr<QThread> worker(QThread::create([&] {
      result = Daytime::Fetch({QStringLiteral("127.0.0.1"), FServer->Port()}, 2000, 1000);
    }));
    QSignalSpy finished(worker.get(), &QThread::finished);
    worker->start();
    // The spy runs the event loop for up to 10 s; wait() then joins the thread so result is
    // complete before it is read.
    QVERIFY(finished.wait(10000));
    worker->wait();
    QCOMPARE(int(result.Failure), failure);
    QCOMPARE(result.Text, text);
    // Every failure must also carry a non-empty error text.
    if (failure != int(Daytime::TFailure::None)) QVERIFY(!result.Error.isEmpty());
  }

  // A whole synchronisation: each bad reply ends with the failing step and no SetTime.
  void syncRefusesBadReplies_data() {
    QTest::addColumn<QString>("setting"); // empty: the loopback server
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("network"); // the network is the advice
    using M = TDaytimeServer::TMode;
    // Replies that arrive but cannot be parsed fail at the Reply step without network advice; a 1
    // MB reply fails at Read and advises the network.
    QTest::newRow("garbage") << "" << int(M::Reply) << QByteArray("garbage garbage\r\n")
                             << int(TSyncStep::Reply) << false;
    QTest::newRow("short") << "" << int(M::Reply) << QByteArray("60369 24-02-29 23:59:59\n")
                           << int(TSyncStep::Reply) << false;
    QTest::newRow("nothing") << "" << int(M::Reply) << QByteArray() << int(TSyncStep::Reply)
                             << false;
    QTest::newRow("1 MB") << "" << int(M::Huge) << QByteArray() << int(TSyncStep::Read) << true;
    // A closed port refuses the connection, so the failing step is Connect.
    QTest::newRow("refused") << QStringLiteral("127.0.0.1:%1").arg(TDaytimeServer::ClosedPort())
                             << int(M::Reply) << QByteArray() << int(TSyncStep::Connect) << true;
    // The .invalid top-level domain is reserved and never resolves, so this also fails at Connect.
    QTest::newRow("no such host") << "no-such-host.invalid" << int(M::Reply) << QByteArray()
                                  << int(TSyncStep::Connect) << true;
    // The setting itself is refused, so no connection is tried and the step is Server.
    QTest::newRow("not a host") << "a b/c" << int(M::Reply) << QByteArray()
                                << int(TSyncStep::Server) << false;
  }
  void syncRefusesBadReplies() {
    QFETCH(QString, setting);
    QFETCH(int, mode);
    QFETCH(QByteArray, reply);
    QFETCH(int, step);
    FServer->Answer(TDaytimeServer::TMode(mode), reply);
    const TSyncResult r = Sync(nullptr, setting);
    QFETCH(bool, network);
    QCOMPARE(int(r.Step), step);
    QVERIFY(r.TimeText().isEmpty());
    QVERIFY(!r.FailureText().isEmpty());
    QVERIFY(FBus->TimeCalls().isEmpty());
    // The failing step comes first; the network is advised only when it failed.
    QVERIFY(r.FailureMessage().startsWith(QStringLiteral("同步失败: ") + r.StepText()));
    // The network advice (网络) appears exactly when the row expects it; permission (权限) is never
    // mentioned for these failures.
    QCOMPARE(r.FailureMessage().contains(QStringLiteral("网络")), network);
    QVERIFY(!r.FailureMessage().contains(QStringLiteral("权限")));
  }

  void syncSetsTheClock() {
    FServer->Answer(TDaytimeServer::TMode::Reply, kLeapDay);
    const TSyncResult r = Sync();
    QVERIFY2(r.Ok(), qPrintable(r.FailureText()));
    const auto calls = FBus->TimeCalls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().Member, QStringLiteral("SetTime"));
    // The expected SetTime argument is the reply's instant in microseconds since the epoch.
    const qint64 sent =
        QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 123), Qt::UTC).toMSecsSinceEpoch() * 1000;
    const qint64 usec = calls.first().Args.at(0).toLongLong();
    QVERIFY(usec >= sent && usec < sent + 5000000); // carried by the time since the reply
    // timedated's SetTime also takes the relative and interactive flags; both must be false, so
    // the time is set as an absolute value.
    QCOMPARE(calls.first().Args.mid(1), (QVariantList{false, false}));
    // The reported local time is the same instant as the one sent, to the microsecond.
    QCOMPARE(r.Local.toUTC().toMSecsSinceEpoch() * 1000, usec);
    QVERIFY(r.TimeText().startsWith(r.Local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
  }

  void ntpIsSwitchedOffOnlyWhenOnAndAgreed_data() {
    QTest::addColumn<bool>("ntp");
    QTest::addColumn<int>("answer"); // -1: no question expected, 0 no, 1 yes
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("step");
    QTest::newRow("off") << false << -1 << QStringList{"SetTime"} << int(TSyncStep::None);
    QTest::newRow("on, agreed") << true << 1 << QStringList{"SetNTP", "SetTime"}
                                << int(TSyncStep::None);
    // Declining leaves the bus untouched, with not even SetNTP called, and the result names
    // NtpDeclined.
    QTest::newRow("on, declined") << true << 0 << QStringList{} << int(TSyncStep::NtpDeclined);
  }
  void ntpIsSwitchedOffOnlyWhenOnAndAgreed() {
    QFETCH(bool, ntp);
    QFETCH(int, answer);
    QFETCH(QStringList, calls);
    QFETCH(int, step);
    FBus->SetNtp(ntp);
    FServer->Answer(TDaytimeServer::TMode::Reply, kLeapDay);
    int asked = 0;
    const TSyncResult r = Sync([&] {
      ++asked;
      return answer == 1;
    });
    QCOMPARE(int(r.Step), step);
    // The question is asked once when NTP is on and never when it is off.
    QCOMPARE(asked, answer < 0 ? 0 : 1);
    QStringList members;
    for (const auto &c : FBus->TimeCalls())
      members << c.Member;
    QCOMPARE(members, calls);
  }

  void refusalsNameTheStep_data() {
    QTest::addColumn<int>("what");
    QTest::addColumn<int>("step");
    // what picks the refusal: 0 refuses SetTime, 1 turns NTP on and refuses SetNTP, 2 removes
    // timedated from the bus.
    QTest::newRow("SetTime refused") << 0 << int(TSyncStep::SetTime);
    QTest::newRow("SetNTP refused") << 1 << int(TSyncStep::Ntp);
    QTest::newRow("no timedated") << 2 << int(TSyncStep::Bus);
  }
  void refusalsNameTheStep() {
    QFETCH(int, what);
    QFETCH(int, step);
    const QString denied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
    if (what == 0) FBus->RefuseSetTime(denied, QStringLiteral("Permission denied"));
    if (what == 1) {
      FBus->SetNtp(true);
      FBus->RefuseSetNtp(denied, QStringLiteral("Permission denied"));
    }
    if (what == 2) FBus->SetTimedatedPresent(false);
    FServer->Answer(TDaytimeServer::TMode::Reply, kLeapDay);
    const TSyncResult r = Sync([] { return true; });
    QCOMPARE(int(r.Step), step);
    // The system's refusal in Chinese; its own words stay the result's detail.
    if (what < 2) QVERIFY(r.FailureText().endsWith(QStringLiteral(": 没有访问权限")));
    if (what < 2) QCOMPARE(r.Detail, QStringLiteral("Permission denied"));
    if (what == 1) QCOMPARE(FBus->TimeCalls().size(), 1); // no SetTime after SetNTP failed
    QVERIFY(r.FailureMessage().startsWith(QStringLiteral("同步失败: ") + r.StepText()));
    // A refusal by the system never asks the operator to check the network.
    QVERIFY(!r.FailureMessage().contains(QStringLiteral("网络是否正常")));
  }

  // NTP switched off for a set that is then refused is switched on again, and the report
  // says so after the step that failed; NTP that was off, or never switched off, is left.
  void ntpIsRestoredAfterARefusedSet_data() {
    QTest::addColumn<bool>("ntp");
    QTest::addColumn<bool>("refuseSet");
    QTest::addColumn<int>("refuseNtp"); // -1 none, 0 switching off, 1 switching on
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("restore");
    QTest::addColumn<bool>("ntpAfter");
    QTest::addColumn<QString>("told"); // in the report after the step; empty: nothing
    using R = TNtpRestore;
    QTest::newRow("on, set refused: on again")
        << true << true << -1 << QStringList{"SetNTP off", "SetTime", "SetNTP on"}
        << int(TSyncStep::SetTime) << int(R::Restored) << true
        << "; 已重新开启系统的网络时间同步(NTP)";
    // When switching NTP back on is refused too, the restore is Failed, NTP stays off, and the
    // report asks for it to be turned on by hand, with the refusal in Chinese.
    QTest::newRow("on, set refused, switching on refused")
        << true << true << 1 << QStringList{"SetNTP off", "SetTime", "SetNTP on"}
        << int(TSyncStep::SetTime) << int(R::Failed) << false
        << "; 未能重新开启系统的网络时间同步(NTP)，请手动开启: 没有访问权限";
    // A refused switch-off stops before SetTime; NTP never went off, so nothing needs restoring.
    QTest::newRow("on, switching off refused: still on")
        << true << false << 0 << QStringList{"SetNTP off"} << int(TSyncStep::Ntp)
        << int(R::NotNeeded) << true << "";
    QTest::newRow("off, set refused: left off")
        << false << true << -1 << QStringList{"SetTime"} << int(TSyncStep::SetTime)
        << int(R::NotNeeded) << false << "";
    QTest::newRow("on, set: stays off")
        << true << false << -1 << QStringList{"SetNTP off", "SetTime"} << int(TSyncStep::None)
        << int(R::NotNeeded) << false << "";
  }
  void ntpIsRestoredAfterARefusedSet() {
    QFETCH(bool, ntp);
    QFETCH(bool, refuseSet);
    QFETCH(int, refuseNtp);
    QFETCH(QStringList, calls);
    QFETCH(int, step);
    QFETCH(int, restore);
    QFETCH(bool, ntpAfter);
    QFETCH(QString, told);
    const QString denied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
    FBus->SetNtp(ntp);
    if (refuseSet) FBus->RefuseSetTime(denied, QStringLiteral("Permission denied"));
    if (refuseNtp >= 0)
      FBus->RefuseSetNtp(denied, QStringLiteral("Permission denied"), refuseNtp == 1);
    FServer->Answer(TDaytimeServer::TMode::Reply, kLeapDay);
    const TSyncResult r = Sync([] { return true; });
    QStringList members;
    for (const auto &c : FBus->TimeCalls())
      members << (c.Member == QLatin1String("SetNTP")
                      ? QStringLiteral("SetNTP ") + (c.Args.at(0).toBool() ? "on" : "off")
                      : c.Member);
    QCOMPARE(members, calls);
    QCOMPARE(int(r.Step), step);
    QCOMPARE(int(r.NtpRestore), restore);
    QCOMPARE(FBus->Ntp(), ntpAfter);
    // A successful run has no failure text to check.
    if (r.Ok()) return;
    // The restore note follows the step text directly and is empty when nothing was restored or
    // attempted.
    QCOMPARE(r.FailureText(), r.StepText() + told);
    QVERIFY(r.FailureMessage().startsWith(QStringLiteral("同步失败: ") + r.StepText() + told));
  }
};

QTEST_GUILESS_MAIN(TestDaytime)
#include "tst_daytime.moc"
