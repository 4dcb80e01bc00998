// The office's signed messages: a body verifies only with the office's key and only as it
// was signed; the site's acceptance of a verified body by its sequence number and time; the
// broker address.
#include "mqtt/pMqttClient.h"
#include "mqtt/pSigned.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

// FDir holds the key files for the whole run. FSecret and FPublic come from pair a, and
// FOtherPublic from pair b.
class TestSigned : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  QByteArray FSecret, FPublic, FOtherPublic;

private slots:
  // initTestCase runs once before the other slots, and opens() relies on the keys read here.
  void initTestCase() {
    QVERIFY(FDir.isValid());
    const QString a = FDir.filePath(QStringLiteral("a.key")),
                  b = FDir.filePath(QStringLiteral("b.key"));
    QString error;
    QVERIFY2(Signed::MakeKeyPair(a, a + QStringLiteral(".pub"), &error), qPrintable(error));
    // The second pair supplies a public key that does not belong to FSecret.
    QVERIFY(Signed::MakeKeyPair(b, b + QStringLiteral(".pub"), &error));
    // A key file that exists is never overwritten.
    QVERIFY(!Signed::MakeKeyPair(a, FDir.filePath(QStringLiteral("x.pub")), &error));
    // The secret key file must not be readable by group or others, nor writable by others.
    QCOMPARE(QFile::permissions(a) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    FSecret = Signed::ReadSecretKey(a);
    FPublic = Signed::ReadPublicKey(a + QStringLiteral(".pub"));
    FOtherPublic = Signed::ReadPublicKey(b + QStringLiteral(".pub"));
    QCOMPARE(FSecret.size(), 64);
    // PublicKeyText and PublicKeyFromText must round-trip, and text that is not a key yields an
    // empty QByteArray.
    QCOMPARE(Signed::PublicKeyFromText(Signed::PublicKeyText(FPublic)), FPublic);
    QVERIFY(Signed::PublicKeyFromText(QStringLiteral("not a key")).isEmpty());
  }

  // Each row names one change made to a sealed message before it is opened, along with the TOpened
  // value expected.
  void opens_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("opened");
    QTest::newRow("as signed") << "" << int(Signed::TOpened::Ok);
    QTest::newRow("another key's public key") << "otherKey" << int(Signed::TOpened::BadSignature);
    QTest::newRow("body changed") << "body" << int(Signed::TOpened::BadSignature);
    QTest::newRow("signature cut") << "sig" << int(Signed::TOpened::BadSignature);
    QTest::newRow("not JSON") << "garbage" << int(Signed::TOpened::Malformed);
    QTest::newRow("no body") << "nobody" << int(Signed::TOpened::Malformed);
  }
  void opens() {
    QFETCH(QString, change);
    QFETCH(int, opened);
    const QJsonObject body{{QStringLiteral("kind"), QStringLiteral("announce")},
                           {QStringLiteral("seq"), 7},
                           {QStringLiteral("time"), 1000},
                           {QStringLiteral("text"), QStringLiteral("上课")}};
    QByteArray message = Signed::Seal(body, FSecret);
    QJsonObject wire = QJsonDocument::fromJson(message).object();
    QByteArray key = FPublic;
    if (change == QLatin1String("otherKey")) key = FOtherPublic;
    if (change == QLatin1String("body")) {
      QJsonObject other = body;
      other[QStringLiteral("text")] = QStringLiteral("放学");
      // The changed body is encoded just as the sealed one is, base64 of compact JSON, so the
      // message stays well-formed and only the signature check can refuse it.
      wire[QStringLiteral("body")] =
          QString::fromLatin1(QJsonDocument(other).toJson(QJsonDocument::Compact).toBase64());
    }
    if (change == QLatin1String("sig"))
      wire[QStringLiteral("sig")] = wire[QStringLiteral("sig")].toString().left(40);
    if (change == QLatin1String("nobody")) wire.remove(QStringLiteral("body"));
    // Every case except garbage re-serializes the edited wire object, so only that case and a
    // missing body reach Malformed.
    message = change == QLatin1String("garbage") ? QByteArray("{{{") : QJsonDocument(wire).toJson();
    QJsonObject read;
    QCOMPARE(int(Signed::Open(message, key, &read)), opened);
    // On Ok the body handed back must equal the one that was sealed.
    if (opened == int(Signed::TOpened::Ok)) QCOMPARE(read, body);
  }

  void acceptance_data() {
    QTest::addColumn<qint64>("seq");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<qint64>("lastSeq");
    QTest::addColumn<bool>("accepted");
    // now is fixed, so each row's time is measured against the same instant that acceptance()
    // passes to Refusal.
    const qint64 now = 1'800'000'000'000, window = Signed::kAnnounceWindowMs;
    QTest::newRow("newer, on time") << qint64(11) << now << qint64(10) << true;
    QTest::newRow("first from this key") << qint64(1) << now << qint64(0) << true;
    QTest::newRow("same number (replayed)") << qint64(10) << now << qint64(10) << false;
    QTest::newRow("older number") << qint64(9) << now << qint64(10) << false;
    // A sequence of 0 is refused even against a lastSeq of 0, so the first accepted number is at
    // least 1.
    QTest::newRow("no number") << qint64(0) << now << qint64(0) << false;
    // The window is inclusive: now − window is accepted, while one millisecond older, or newer
    // than now + window, is refused.
    QTest::newRow("at the window's far edge") << qint64(11) << now - window << qint64(10) << true;
    QTest::newRow("just past the window") << qint64(11) << now - window - 1 << qint64(10) << false;
    QTest::newRow("from the future") << qint64(11) << now + window + 1 << qint64(10) << false;
  }
  void acceptance() {
    QFETCH(qint64, seq);
    QFETCH(qint64, time);
    QFETCH(qint64, lastSeq);
    QFETCH(bool, accepted);
    const QJsonObject body{{QStringLiteral("seq"), seq}, {QStringLiteral("time"), time}};
    // Refusal returns an empty string to accept and a reason to refuse; QVERIFY2 prints that
    // reason on failure.
    const QString why =
        Signed::Refusal(body, 1'800'000'000'000, lastSeq, Signed::kAnnounceWindowMs);
    QVERIFY2(why.isEmpty() == accepted, qPrintable(why));
  }

  void addresses_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    // Without a port, mqtt defaults to 1883 and mqtts to 8883; only mqtts sets Tls.
    QTest::newRow("plain, default port") << "mqtt://broker" << true << 1883 << false;
    QTest::newRow("plain with port") << "mqtt://127.0.0.1:18830" << true << 18830 << false;
    QTest::newRow("tls, default port") << "mqtts://broker.example" << true << 8883 << true;
    // A cafile query is accepted, while a path after the host is refused.
    QTest::newRow("tls with a CA file")
        << "mqtts://b:8884?cafile=/etc/ca.crt" << true << 8884 << true;
    QTest::newRow("http is not a broker") << "http://broker" << false << 0 << false;
    QTest::newRow("no host") << "mqtt://" << false << 0 << false;
    QTest::newRow("a path") << "mqtt://broker/x" << false << 0 << false;
  }
  void addresses() {
    QFETCH(QString, url);
    QFETCH(bool, valid);
    QFETCH(int, port);
    QFETCH(bool, tls);
    TMqttAddress a;
    QCOMPARE(TMqttClient::ParseAddress(url, &a), valid);
    // The address fields are checked only when parsing succeeded.
    if (!valid) return;
    QCOMPARE(a.Port, port);
    QCOMPARE(a.Tls, tls);
  }
};

QTEST_GUILESS_MAIN(TestSigned)
#include "tst_signed.moc"
