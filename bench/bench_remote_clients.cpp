// The remote control page under load: 50 browsers (one client process, 50 WebSocket
// connections after one login) receive the live updates while a day plays (one item every
// 2 s). Figures: the start latency of every item (the engine's goal: p99 under 50 ms), the
// longest stall of the window thread (goal: never over 20 ms), the updates the clients got and
// the memory per client (the program's resident memory with the clients connected minus
// before, divided by their number).
//   bench_remote_clients [starts] [clients]   (default 30 starts, 50 clients)
#include "bench_engine_common.h"
#include "data/pSettings.h"
#include "platform/pMediaPlayer.h"
#include "remote/pRemoteServer.h"
#include "services/pPassword.h"
#include "station/pStation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocket>

namespace {
const QString kPassword = QStringLiteral("bench-pass");

// The client process: logs in once, opens `count` live connections with the session cookie,
// says "connected" when all are open, and after `seconds` prints how many updates came.
int RunClients(quint16 port, int count, int seconds) {
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
  QNetworkAccessManager net;
  QNetworkRequest login(QUrl(base + QStringLiteral("/api/login")));
  login.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
  QNetworkReply *reply =
      net.post(login, QJsonDocument(QJsonObject{{QStringLiteral("password"), kPassword}}).toJson());
  QEventLoop wait;
  QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
  QTimer::singleShot(30000, &wait, &QEventLoop::quit);
  wait.exec();
  QByteArray cookie;
  for (const QNetworkCookie &c : net.cookieJar()->cookiesForUrl(QUrl(base)))
    cookie = c.toRawForm(QNetworkCookie::NameAndValueOnly);
  if (cookie.isEmpty()) {
    std::fprintf(stderr, "login failed\n");
    return 1;
  }
  std::vector<std::unique_ptr<QWebSocket>> sockets;
  int connected = 0;
  qint64 messages = 0;
  for (int i = 0; i < count; ++i) {
    auto ws = std::make_unique<QWebSocket>();
    QWebSocket *s = ws.get();
    QObject::connect(s, &QWebSocket::connected, [&, s] {
      s->sendTextMessage(QStringLiteral("status"));
      if (++connected == count) {
        std::printf("connected\n");
        std::fflush(stdout);
      }
    });
    QObject::connect(s, &QWebSocket::textMessageReceived, [&] { ++messages; });
    QNetworkRequest r(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/live").arg(port)));
    r.setRawHeader("Cookie", cookie);
    s->open(r);
    sockets.push_back(std::move(ws));
  }
  QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  std::printf("updates %lld (%.1f per client per second)\n", messages,
              double(messages) / count / seconds);
  return connected == count ? 0 : 1;
}
} // namespace

int main(int argc, char **argv) {
  if (argc > 1 && QByteArray(argv[1]) == "--clients") {
    QCoreApplication app(argc, argv);
    return RunClients(quint16(atoi(argv[2])), atoi(argv[3]), atoi(argv[4]));
  }
  Bench::PrepareHeadless();
  QApplication app(argc, argv);
  const int starts = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
  const int clients = argc > 2 ? std::max(1, atoi(argv[2])) : 50;

  Bench::TProgramFolder pf;
  if (!pf.Open()) return 1;
  quint16 port = 0;
  {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost)) return 1;
    port = probe.serverPort();
  }
  if (!StorePassword(kPassword) ||
      !Settings().SetRemoteListen(QStringLiteral("127.0.0.1:%1").arg(port)) ||
      !Settings().SetRemoteEnabled(true))
    return 1;
  const QString tone = pf.Path(QStringLiteral("tone.wav"));
  Bench::WriteWav(tone, 300);
  const int lead = 8; // seconds for the clients to connect before the first item
  if (!Bench::AddStartsEveryTwoSeconds(pf, tone, starts, lead)) return 1;
  TStation station;
  station.Start();
  TBroadcastEngine *e = &station.Engine();
  if (!station.Remote() || !station.Remote()->Listening()) {
    std::fprintf(stderr, "the page does not listen\n");
    return 1;
  }

  // The window thread's stalls: a 10 ms timer's lateness.
  QElapsedTimer clock;
  clock.start();
  qint64 last = -1;
  double worstStall = 0;
  QList<double> lateness;
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (last >= 0) {
      worstStall = std::max(worstStall, double(now - last - 10));
      lateness << double(std::max<qint64>(0, now - last - 10));
    }
    last = now;
  });

  QList<double> latencies;
  QEventLoop loop;
  QObject::connect(e->MediaPlayer(), &IMediaPlayer::FirstBuffer, [&] {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime boundary =
        QDateTime(now.date(), QTime::fromString(e->StopTime(), QStringLiteral("hh:mm:ss")))
            .addSecs(-1);
    latencies << double(boundary.msecsTo(now));
    if (latencies.size() >= starts) loop.quit();
  });

  const long rssBefore = Bench::RssKiB();
  QProcess client;
  client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QByteArray clientOut;
  long rssConnected = 0;
  QObject::connect(&client, &QProcess::readyReadStandardOutput, [&] {
    clientOut += client.readAllStandardOutput();
    if (rssConnected == 0 && clientOut.contains("connected\n")) {
      // Measured once every connection has had its first status.
      QTimer::singleShot(1000, [&] {
        rssConnected = Bench::RssKiB();
        beat.start(10);
      });
    }
  });
  client.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--clients"), QString::number(port), QString::number(clients),
                QString::number(lead + 2 * starts + 4)});
  QTimer::singleShot((lead + 2 * starts + 15) * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  beat.stop();
  const int live = station.Remote()->LiveClients();
  client.waitForFinished(30000);
  clientOut += client.readAllStandardOutput();

  std::printf("clients: %d connected (%d live at the end)\n", clients, live);
  std::printf("%s", clientOut.constData());
  Bench::Print("start latency (second boundary -> first buffer)", Bench::Figures(latencies));
  Bench::Print("window thread: lateness of a 10 ms timer", Bench::Figures(lateness));
  std::printf("window thread: longest stall %.1f ms (goal: at most 20 ms; the machine's load "
              "counts too: compare with 1 client)\n",
              worstStall);
  std::printf("memory: %ld KiB before, %ld KiB with the clients: %.1f KiB per client\n", rssBefore,
              rssConnected, double(rssConnected - rssBefore) / clients);
  const Bench::TFigures f = Bench::Figures(latencies);
  const bool ok = latencies.size() == starts && f.P99 < 50 && worstStall <= 20;
  std::printf("%s\n", ok ? "goals met" : "GOALS MISSED");
  return ok ? 0 : 2;
}
