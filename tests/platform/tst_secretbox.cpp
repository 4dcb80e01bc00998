// Secrets sealed under the installation's key: they open again only with that key file, the
// file is made private on first use, and a sealed text holds nothing of the secret.
#include "platform/pSecretBox.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSecretBox : public QObject {
  Q_OBJECT
  QTemporaryDir FConfig;

private slots:
  void initTestCase() {
    QVERIFY(FConfig.isValid());
    qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
  }

  void sealsAndOpens() {
    const QString secret = QStringLiteral("broker pw 密码 ' ;");
    const QString sealed = SecretBox::Seal(secret);
    QVERIFY(sealed.startsWith(QLatin1String("sb1:")));
    QVERIFY(!sealed.contains(QStringLiteral("broker")));
    // The same secret twice: two different texts (a fresh nonce each time).
    QVERIFY(SecretBox::Seal(secret) != sealed);
    QCOMPARE(SecretBox::Open(sealed), std::optional<QString>(secret));
    QCOMPARE(SecretBox::Open(QString()), std::optional<QString>(QString()));
    QCOMPARE(QFile::permissions(SecretBox::KeyFile()) &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
  }

  void refusesWhatItCannotOpen_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("a byte changed") << "tamper";
    QTest::newRow("another installation's key") << "otherKey";
    QTest::newRow("a plain text") << "plain";
    QTest::newRow("cut short") << "short";
  }
  void refusesWhatItCannotOpen() {
    QFETCH(QString, how);
    QString sealed = SecretBox::Seal(QStringLiteral("secret"));
    if (how == QLatin1String("tamper")) {
      QByteArray bytes = QByteArray::fromBase64(sealed.mid(4).toLatin1());
      bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
      sealed = QStringLiteral("sb1:") + QString::fromLatin1(bytes.toBase64());
    } else if (how == QLatin1String("plain")) {
      sealed = QStringLiteral("secret");
    } else if (how == QLatin1String("short")) {
      sealed = sealed.left(12);
    } else {
      QTemporaryDir other;
      qputenv("XDG_CONFIG_HOME", other.path().toUtf8());
      const std::optional<QString> opened = SecretBox::Open(sealed);
      qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
      QVERIFY(!opened);
      return;
    }
    QVERIFY(!SecretBox::Open(sealed));
  }
};

QTEST_GUILESS_MAIN(TestSecretBox)
#include "tst_secretbox.moc"
