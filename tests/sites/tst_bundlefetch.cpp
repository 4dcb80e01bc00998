// A site fetching a bundle's files from a real file server on 127.0.0.1: the files arrive in
// the staging folder checked, and those an earlier bundle holds are taken from it; a file that
// differs from the manifest refuses the bundle and leaves nothing in its place; a file server that
// is away is tried again until it is back.
#include "sites/pBundleFetcher.h"
#include "testsupport/testfileserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
bool Write(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray Read(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Bundle::TFile Described(const QString &name, const QByteArray &bytes) {
  return {name, bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()};
}
} // namespace

class TestBundleFetch : public QObject {
  Q_OBJECT
private:
  QTemporaryDir FWeb, FData;
  std::unique_ptr<TestSupport::TTestFileServer> FServer;
  qint64 FSeq = 0;
  const QByteArray FSong = QByteArray(300 * 1024, 's');
  const QByteArray FText = QStringLiteral("各位同学,上课了。").toUtf8();

  // A manifest of the two files as the office wrote them; the web folder then holds served.
  Bundle::TManifest Manifest(const QByteArray &servedSong) {
    Bundle::TManifest m;
    m.Seq = ++FSeq;
    m.TimeMs = 1;
    m.BaseUrl = FServer->Url() + QStringLiteral("b/");
    const QString song = QStringLiteral("s%1.mp3").arg(m.Seq);
    m.Files = {Described(song, FSong), Described(QStringLiteral("t/notice.txt"), FText)};
    Write(FWeb.filePath(QStringLiteral("b/") + song), servedSong);
    Write(FWeb.filePath(QStringLiteral("b/t/notice.txt")), FText);
    return m;
  }

private slots:
  void initTestCase() {
    QVERIFY(FWeb.isValid() && FData.isValid());
    FServer = std::make_unique<TestSupport::TTestFileServer>(FWeb.path());
    QVERIFY(FServer->Start());
  }

  void fetches() {
    TBundleFetcher fetcher(FData.filePath(QStringLiteral("Bundles")));
    QSignalSpy ready(&fetcher, &TBundleFetcher::Ready);
    const Bundle::TManifest m = Manifest(FSong);
    fetcher.Fetch(m);
    QVERIFY(ready.wait(10000));
    const QString folder = ready.first().at(1).toString();
    QCOMPARE(folder, fetcher.Folder(m.Seq));
    QCOMPARE(Read(folder + QStringLiteral("/") + m.Files[0].Name), FSong);
    QCOMPARE(Read(folder + QStringLiteral("/t/notice.txt")), FText);
    QVERIFY(QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());

    // Fetched again (the same manifest after a restart): nothing is downloaded twice.
    const int requests = FServer->Requests();
    fetcher.Fetch(m);
    QVERIFY(ready.wait(10000));
    QCOMPARE(FServer->Requests(), requests);

    // A later bundle with the same files (a rollback published again) takes them from the
    // earlier bundle's folder; they stay when that folder goes.
    Bundle::TManifest again = m;
    again.Seq = ++FSeq;
    fetcher.Fetch(again);
    QVERIFY(ready.wait(10000));
    QCOMPARE(FServer->Requests(), requests);
    QVERIFY(QDir(folder).removeRecursively());
    QCOMPARE(Read(fetcher.Folder(again.Seq) + QStringLiteral("/") + m.Files[0].Name), FSong);
    QCOMPARE(Read(fetcher.Folder(again.Seq) + QStringLiteral("/t/notice.txt")), FText);
  }

  void refuses_data() {
    QTest::addColumn<QByteArray>("served");
    QTest::newRow("changed, same size") << QByteArray(300 * 1024, 'x');
    QTest::newRow("larger") << QByteArray(300 * 1024 + 1, 's');
    QTest::newRow("smaller") << QByteArray(1000, 's');
  }

  void refuses() {
    QFETCH(QByteArray, served);
    TBundleFetcher fetcher(FData.filePath(QStringLiteral("Bundles")));
    QSignalSpy ready(&fetcher, &TBundleFetcher::Ready);
    QSignalSpy refused(&fetcher, &TBundleFetcher::Refused);
    const Bundle::TManifest m = Manifest(served);
    fetcher.Fetch(m);
    QVERIFY(refused.wait(10000));
    QCOMPARE(refused.first().at(0).toLongLong(), m.Seq);
    QVERIFY(refused.first().at(1).toString().contains(m.Files[0].Name));
    QVERIFY(ready.isEmpty());
    QVERIFY(!fetcher.Busy());
    const QString folder = fetcher.Folder(m.Seq);
    QVERIFY(!QFile::exists(folder + QStringLiteral("/") + m.Files[0].Name));
    QVERIFY(QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
  }

  void refusesLinkOutOfStaging() {
    TBundleFetcher fetcher(FData.filePath(QStringLiteral("Bundles")));
    QSignalSpy refused(&fetcher, &TBundleFetcher::Refused);
    const Bundle::TManifest m = Manifest(FSong);
    QTemporaryDir outside;
    QVERIFY(QDir().mkpath(fetcher.Folder(m.Seq)));
    QVERIFY(QFile::link(outside.path(), fetcher.Folder(m.Seq) + QStringLiteral("/t")));
    fetcher.Fetch(m);
    QVERIFY(refused.wait(10000));
    QVERIFY(QDir(outside.path()).isEmpty());
  }

  void waitsForTheFileServer() {
    TBundleFetcher fetcher(FData.filePath(QStringLiteral("Bundles")));
    fetcher.SetRetry(20, 100);
    QSignalSpy ready(&fetcher, &TBundleFetcher::Ready);
    QSignalSpy waiting(&fetcher, &TBundleFetcher::Waiting);
    const Bundle::TManifest m = Manifest(FSong);
    FServer->Stop();
    fetcher.Fetch(m);
    QTRY_VERIFY_WITH_TIMEOUT(waiting.size() >= 3, 10000);
    // The pause grows, up to its longest.
    QCOMPARE(waiting.at(0).at(2).toInt(), 20);
    QCOMPARE(waiting.at(1).at(2).toInt(), 40);
    QVERIFY(ready.isEmpty());
    QVERIFY(FServer->Start());
    QVERIFY(ready.wait(10000));
    QCOMPARE(Read(fetcher.Folder(m.Seq) + QStringLiteral("/") + m.Files[0].Name), FSong);
  }
};

QTEST_GUILESS_MAIN(TestBundleFetch)
#include "tst_bundlefetch.moc"
