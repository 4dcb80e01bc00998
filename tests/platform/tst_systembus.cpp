// Power-off through logind and the clock through timedated, on a private system bus with
// stand-ins that record the calls and can refuse. Nothing reaches the machine's own bus.
#include "platform/pPower.h"
#include "platform/pTimeDate.h"
#include "testsupport/testbus.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using TestSupport::TTestBus;

class TestSystemBus : public QObject {
  Q_OBJECT
  std::unique_ptr<TTestBus> FBus;

private slots:
  void initTestCase() {
    FBus = std::make_unique<TTestBus>();
    QVERIFY(FBus->Ok());
  }
  void init() { FBus->Reset(); }
  void cleanupTestCase() { FBus.reset(); }

  // Two requests are made before any answer arrives; the spy's wait returns on the first Finished,
  // and the recorded calls then show whether the second request reached the bus.
  void powerOffIsAskedOnceNotInteractive() {
    TPowerOff power;
    QSignalSpy done(&power, &TPowerOff::Finished);
    power.Request();
    power.Request(); // ignored while the first is unanswered
    QVERIFY(done.wait());
    // Finished carries success as its first argument; on failure the second argument is the error
    // text, as used below.
    QCOMPARE(done.first().at(0).toBool(), true);
    const auto calls = FBus->LoginCalls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().Member, QStringLiteral("PowerOff"));
    // PowerOff gets a single argument, false: the interactive flag is off.
    QCOMPARE(calls.first().Args, QVariantList{false});
  }

  void powerOffRefused_data() {
    QTest::addColumn<QString>("errorName");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("present");
    QTest::newRow("no right") << "org.freedesktop.DBus.Error.AccessDenied"
                              << "Permission denied" << true;
    QTest::newRow("inhibited") << "org.freedesktop.login1.BlockedByInhibitor"
                               << "Operation inhibited by \"x\"" << true;
    // With logind absent there is no service to name an error, so this row only requires some
    // non-empty error text.
    QTest::newRow("no logind") << QString() << QString() << false;
  }
  void powerOffRefused() {
    QFETCH(QString, errorName);
    QFETCH(QString, message);
    QFETCH(bool, present);
    FBus->RefusePowerOff(errorName, message);
    FBus->SetLogindPresent(present);
    TPowerOff power;
    QSignalSpy done(&power, &TPowerOff::Finished);
    power.Request();
    QVERIFY(done.wait());
    QCOMPARE(done.first().at(0).toBool(), false);
    const QString error = done.first().at(1).toString();
    QVERIFY(!error.isEmpty());
    if (!message.isEmpty()) QCOMPARE(error, message);
    // After a refusal the request is no longer pending, so a later Request is not swallowed as a
    // duplicate.
    QVERIFY(!power.Pending());
  }

  void timedatedCalls() {
    bool on = true;
    QVERIFY(TimeDate::NtpEnabled(&on).Ok);
    QCOMPARE(on, false);
    FBus->SetNtp(true);
    QVERIFY(TimeDate::NtpEnabled(&on).Ok);
    QCOMPARE(on, true);
    QVERIFY(TimeDate::SetNtp(false).Ok);
    QVERIFY(TimeDate::SetTime(Q_INT64_C(1709251199123000)).Ok);
    const auto calls = FBus->TimeCalls();
    // Only the two setters are recorded; the two NtpEnabled reads do not appear in TimeCalls.
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).Member, QStringLiteral("SetNTP"));
    QCOMPARE(calls.at(0).Args, (QVariantList{false, false}));
    QCOMPARE(calls.at(1).Member, QStringLiteral("SetTime"));
    // The 64-bit value passes through unchanged, followed by two false flags.
    QCOMPARE(calls.at(1).Args, (QVariantList{Q_INT64_C(1709251199123000), false, false}));
  }

  void timedatedRefusesOrIsMissing() {
    FBus->RefuseSetTime(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                        QStringLiteral("Permission denied"));
    TimeDate::TReply r = TimeDate::SetTime(0);
    QVERIFY(!r.Ok);
    QCOMPARE(r.Error, QStringLiteral("Permission denied"));
    // The bus itself stays up; only timedated is gone, and the read must then fail with some error
    // text.
    FBus->SetTimedatedPresent(false);
    bool on = false;
    r = TimeDate::NtpEnabled(&on);
    QVERIFY(!r.Ok);
    QVERIFY(!r.Error.isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestSystemBus)
#include "tst_systembus.moc"
