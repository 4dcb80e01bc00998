// The tips download against a small HTTP server on 127.0.0.1 (a good reply, an HTTP error,
// a server that never answers, one that trickles), and reading the tips file back.
#include "services/pTips.h"

#include <QFile>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {
// Answers each request in the way the test sets; notes the request lines it was sent.
class TTestHttpServer : public QObject {
public:
  // Each mode tests a different way of failing. Reply writes Status and Body, then closes. Silent
  // reads the request and never answers, holding the socket open. Trickle sends headers promising
  // 100000 bytes, then one byte every 50 ms, so the reply never ends but always looks alive.
  enum class Mode { Reply, Silent, Trickle };

  // Connections is counted as each connection is accepted, before any bytes are read. That lets a
  // test prove there was no connection at all (0) or no retry after a failure (exactly 1). Sockets
  // delete themselves once the client disconnects.
  TTestHttpServer() {
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *socket = FServer.nextPendingConnection()) {
        ++Connections;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  // Listens on port 0, so the system picks a free port. Call Base only after this succeeds, since
  // serverPort() is 0 before listening.
  bool Listen() { return FServer.listen(QHostAddress::LocalHost); }
  QString Base(const QString &path = QStringLiteral("/")) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FServer.serverPort()).arg(path);
  }

  // Tests set these before Start. Read consults Answer, Status and Body when a request's headers
  // are complete, so a change applies to the next request. Requests holds each request's first
  // line, such as "GET /QZTIPS.asp HTTP/1.1".
  Mode Answer = Mode::Reply;
  QByteArray Status = "200 OK";
  QByteArray Body;
  QStringList Requests;
  int Connections = 0;

private:
  // Bytes pile up per socket until the blank line that ends the headers arrives, because a request
  // can come in several reads. Anything after that blank line is ignored. The buffer is then
  // emptied so a later request on the same socket starts fresh.
  void Read(QTcpSocket *socket) {
    QByteArray &buffer = FBuffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    Requests << QString::fromLatin1(buffer.left(buffer.indexOf("\r\n")));
    buffer.clear();
    switch (Answer) {
    case Mode::Reply:
      // Content-Length equals Body's size, so the client can tell a complete body from a cut one.
      // "Connection: close" plus disconnectFromHost ends the exchange after one reply.
      socket->write("HTTP/1.1 " + Status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                    QByteArray::number(Body.size()) + "\r\nConnection: close\r\n\r\n" + Body);
      socket->disconnectFromHost();
      break;
    case Mode::Silent:
      break; // holds the connection open and says nothing
    case Mode::Trickle: {
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
      // Parented to the socket and using the socket as connection context, the timer stops and is
      // freed when the socket is deleted after a disconnect.
      auto *timer = new QTimer(socket);
      connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
      timer->start(50);
      break;
    }
    }
  }

  QTcpServer FServer;
  QHash<QTcpSocket *, QByteArray> FBuffers;
};

// A missing or unreadable file yields an empty array, the same as an empty file. Tests that need
// to prove the file is absent use QFile::exists instead.
QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Succeeds only when every byte was written. WriteOnly truncates an existing file, so old content
// never lingers.
bool WriteAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
} // namespace

class TestTips : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void init();

  void goodReply();
  void serverBaseWithPath();
  void failureKeepsTheOldFile_data();
  void failureKeepsTheOldFile();
  void wholeRequestBounded();
  void oversizedTextIsNotTaken();
  void emptyServerBaseFetchesNothing();
  void unwritableTipsFile();
  void destroyedWhileRunning();
  void readTipsFile_data();
  void readTipsFile();
  void readMissingFile();

private:
  // Held by pointer so init can replace both before each test function. Each test therefore gets a
  // new folder and a server whose Requests and Connections start empty.
  std::unique_ptr<QTemporaryDir> FDir;
  std::unique_ptr<TTestHttpServer> FServer;
  QString FTips;
};

void TestTips::initTestCase() {
  // Straight to 127.0.0.1, whatever proxy the machine's environment names.
  QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

// A fresh folder per test keeps one test's tips file from satisfying or spoiling the next test's
// checks.
void TestTips::init() {
  FDir = std::make_unique<QTemporaryDir>();
  QVERIFY(FDir->isValid());
  FTips = FDir->filePath(QStringLiteral("QZTIPS.txt"));
  FServer = std::make_unique<TTestHttpServer>();
  QVERIFY(FServer->Listen());
}

void TestTips::goodReply() {
  const QByteArray body =
      QStringLiteral("新版本发布，欢迎升级！\r\n更新内容:<BR>修正若干问题").toUtf8();
  FServer->Body = body;
  TTipsDownloader tips;
  QSignalSpy finished(&tips, &TTipsDownloader::Finished);
  tips.Start(FServer->Base(), FTips);
  QVERIFY(tips.Running());
  QCOMPARE(finished.size(), 0); // returns at once
  QVERIFY(finished.wait(10000));
  QCOMPARE(finished.at(0).at(0).toBool(), true);
  QVERIFY(!tips.Running());
  QCOMPARE(FServer->Requests, QStringList{QStringLiteral("GET /QZTIPS.asp HTTP/1.1")});
  // The file holds the reply body followed by one CRLF.
  QCOMPARE(ReadAll(FTips), body + "\r\n");
  TTipsText text;
  QVERIFY(ReadTipsFile(FTips, &text));
  QCOMPARE(text.Line, QStringLiteral("新版本发布，欢迎升级！"));
  // "<BR>" in the body becomes CRLF in Detail, and the first line becomes Line.
  QCOMPARE(text.Detail, QStringLiteral("更新内容:\r\n修正若干问题"));
  // Nothing but the tips file in the folder: written in one piece.
  QCOMPARE(QDir(FDir->path()).entryList(QDir::Files | QDir::Hidden),
           QStringList{QStringLiteral("QZTIPS.txt")});
}

void TestTips::serverBaseWithPath() {
  FServer->Body = "tip";
  TTipsDownloader tips;
  QSignalSpy finished(&tips, &TTipsDownloader::Finished);
  tips.Start(FServer->Base(QStringLiteral("/sonavel/")), FTips);
  QVERIFY(finished.wait(10000));
  QCOMPARE(finished.at(0).at(0).toBool(), true);
  // The tips name is appended after the base's trailing slash, keeping the base's own path.
  QCOMPARE(FServer->Requests, QStringList{QStringLiteral("GET /sonavel/QZTIPS.asp HTTP/1.1")});
  QCOMPARE(TTipsDownloader::TipsAddress(QStringLiteral("http://host/a/")),
           QStringLiteral("http://host/a/QZTIPS.asp"));
}

void TestTips::failureKeepsTheOldFile_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<QByteArray>("status");
  QTest::addColumn<bool>("shortTimeout"); // else the program's own 3 s
  QTest::newRow("404") << int(TTestHttpServer::Mode::Reply) << QByteArray("404 Not Found") << true;
  QTest::newRow("500") << int(TTestHttpServer::Mode::Reply)
                       << QByteArray("500 Internal Server Error") << true;
  QTest::newRow("never answers") << int(TTestHttpServer::Mode::Silent) << QByteArray() << true;
  QTest::newRow("never answers, program time-outs")
      << int(TTestHttpServer::Mode::Silent) << QByteArray() << false;
}

// A failed download leaves the tips of the last good one in place.
void TestTips::failureKeepsTheOldFile() {
  QFETCH(int, mode);
  QFETCH(QByteArray, status);
  QFETCH(bool, shortTimeout);
  // The mode travels through the data table as an int and is cast back here.
  FServer->Answer = TTestHttpServer::Mode(mode);
  FServer->Status = status;
  FServer->Body = "<html>error page</html>";
  const QByteArray old = "上次的提示\r\n";
  QVERIFY(WriteAll(FTips, old));
  TTipsDownloader tips;
  // The first argument is the transfer time-out, shortened so the Silent rows end in 300 ms rather
  // than the default 3 s.
  if (shortTimeout) tips.SetTimeouts(300, 60000); // the transfer time-out ends the silent one
  QSignalSpy finished(&tips, &TTipsDownloader::Finished);
  tips.Start(FServer->Base(), FTips);
  QVERIFY(finished.wait(30000));
  QCOMPARE(finished.size(), 1);
  QCOMPARE(finished.at(0).at(0).toBool(), false);
  // One connection only: a failed download is not retried.
  QCOMPARE(FServer->Connections, 1);
  QCOMPARE(ReadAll(FTips), old);
  QVERIFY(!tips.Running());
}

// A server that keeps sending a byte now and then cannot hold the request open: the time-out
// of the whole request ends it.
void TestTips::wholeRequestBounded() {
  FServer->Answer = TTestHttpServer::Mode::Trickle;
  TTipsDownloader tips;
  // A byte every 50 ms arrives well within the 60 s transfer limit, so only the 500 ms
  // whole-request limit can end this download.
  tips.SetTimeouts(60000, 500);
  QSignalSpy finished(&tips, &TTipsDownloader::Finished);
  tips.Start(FServer->Base(), FTips);
  QVERIFY(finished.wait(30000));
  QCOMPARE(finished.at(0).at(0).toBool(), false);
  QVERIFY(!QFile::exists(FTips));
  // The "program time-outs" row of failureKeepsTheOldFile relies on this 3000 ms default.
  QCOMPARE(TTipsDownloader::kTransferTimeoutMs, 3000);
}

// A megabyte of text is not a tips line: the old tips file stays.
void TestTips::oversizedTextIsNotTaken() {
  // The reply itself is well formed, with an exact Content-Length and status 200. The refusal
  // therefore comes from the size alone.
  FServer->Body = QByteArray(1024 * 1024, 'x');
  const QByteArray old = "上次的提示\r\n";
  QVERIFY(WriteAll(FTips, old));
  TTipsDownloader tips;
  QSignalSpy finished(&tips, &TTipsDownloader::Finished);
  tips.Start(FServer->Base(), FTips);
  QVERIFY(finished.wait(30000));
  QCOMPARE(finished.at(0).at(0).toBool(), false);
  QCOMPARE(ReadAll(FTips), old);
}

void TestTips::emptyServerBaseFetchesNothing() {
  TTipsDownloader tips;
  QSignalSpy finished(&tips, &TTipsDownloader::Finished);
  // An empty base still reports Finished(false), but later, through the event loop, and without
  // any connection.
  tips.Start(QString(), FTips);
  QCOMPARE(finished.size(), 0); // never from within Start
  QVERIFY(tips.Running());
  tips.Start(QString(), FTips); // ignored while the first is on its way
  QVERIFY(finished.wait(10000));
  QCoreApplication::processEvents(); // a second report would have been queued by now
  QCOMPARE(finished.size(), 1);
  QCOMPARE(finished.at(0).at(0).toBool(), false);
  QVERIFY(!tips.Running());
  QCOMPARE(FServer->Connections, 0);
  QVERIFY(!QFile::exists(FTips));
}

void TestTips::unwritableTipsFile() {
  FServer->Body = "tip";
  TTipsDownloader tips;
  QSignalSpy finished(&tips, &TTipsDownloader::Finished);
  // The folder does not exist. The request is still made, and the failure comes only when the file
  // is written.
  const QString path = FDir->filePath(QStringLiteral("no-such-folder/QZTIPS.txt"));
  tips.Start(FServer->Base(), path);
  QVERIFY(finished.wait(10000));
  QCOMPARE(finished.at(0).at(0).toBool(), false);
  QCOMPARE(FServer->Requests.size(), 1);
  QVERIFY(!QFile::exists(path));
}

// Gone while its request hangs: nothing is reported and nothing is written.
void TestTips::destroyedWhileRunning() {
  FServer->Answer = TTestHttpServer::Mode::Silent;
  auto tips = std::make_unique<TTipsDownloader>();
  bool reported = false;
  connect(tips.get(), &TTipsDownloader::Finished, this, [&] { reported = true; });
  tips->Start(FServer->Base(), FTips);
  // Waits until the server holds the request, so the download is really in flight when it is
  // destroyed.
  QTRY_COMPARE_WITH_TIMEOUT(FServer->Requests.size(), 1, 10000);
  tips.reset();
  // Runs any pending deferred deletes, then any queued events, so a late Finished would have
  // reached the lambda before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  QVERIFY(!reported);
  QVERIFY(!QFile::exists(FTips));
}

// The first line becomes Line. Later lines are joined with no separator, and only the upper-case
// "<BR>" turns into CRLF. For example, "A\r\nB\r\nC<BR>\r\n" gives "ABC\r\n". A UTF-8 byte order
// mark is dropped, and markup stays as literal text.
void TestTips::readTipsFile_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QString>("line");
  QTest::addColumn<QString>("detail");
  QTest::newRow("line break marker")
      << QByteArray("Tip\r\nA<BR>B\r\n") << QStringLiteral("Tip") << QStringLiteral("A\r\nB");
  QTest::newRow("lines joined without separator")
      << QByteArray("Tip\r\nA\r\nB\r\nC<BR>\r\n") << QStringLiteral("Tip")
      << QStringLiteral("ABC\r\n");
  QTest::newRow("line endings LF")
      << QByteArray("Tip\nA\nB") << QStringLiteral("Tip") << QStringLiteral("AB");
  QTest::newRow("one line") << QByteArray("Only\r\n") << QStringLiteral("Only") << QString();
  QTest::newRow("empty") << QByteArray() << QString() << QString();
  QTest::newRow("lower case marker kept")
      << QByteArray("Tip\r\na<br>b") << QStringLiteral("Tip") << QStringLiteral("a<br>b");
  QTest::newRow("markup is text") << QByteArray("<b>粗体</b>\r\n<i>x</i>")
                                  << QStringLiteral("<b>粗体</b>") << QStringLiteral("<i>x</i>");
  QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF提示\r\n详情")
                                  << QStringLiteral("提示") << QStringLiteral("详情");
}

void TestTips::readTipsFile() {
  QFETCH(QByteArray, file);
  QFETCH(QString, line);
  QFETCH(QString, detail);
  QVERIFY(WriteAll(FTips, file));
  TTipsText text;
  QVERIFY(ReadTipsFile(FTips, &text));
  QCOMPARE(text.Line, line);
  QCOMPARE(text.Detail, detail);
}

// On a missing file the call returns false and leaves the caller's text exactly as it was.
void TestTips::readMissingFile() {
  TTipsText text{QStringLiteral("kept"), QStringLiteral("kept too")};
  QVERIFY(!ReadTipsFile(FDir->filePath(QStringLiteral("missing.txt")), &text));
  QCOMPARE(text.Line, QStringLiteral("kept"));
  QCOMPARE(text.Detail, QStringLiteral("kept too"));
}

// QCoreApplication only: no widgets are used, but QSignalSpy::wait and the sockets need its event
// loop.
QTEST_GUILESS_MAIN(TestTips)
#include "tst_tips.moc"
