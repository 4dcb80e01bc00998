// Many sites on one broker: 200 site clients (the program's own TSiteClient, without sound, in
// four child processes of 50: libmosquitto waits on its sockets with select(), which cannot
// reach descriptors past 1024) on a private Mosquitto on 127.0.0.1, and one real
// `Sonavel --headless` site.
// Measures how long the office's signed announcement takes to reach every site (received,
// signature and sequence checked, handed to the announcer), as p50/p99 over several
// announcements, and the broker's and a real site's memory. The goal is the announcement's:
// spoken at every online site within 2 s of sending.
#include "benchsupport.h"
#include "data/pADOMain.h"
#include "mqtt/pMqttClient.h"
#include "mqtt/pSigned.h"
#include "mqtt/pSiteMessages.h"
#include "sites/pSiteClient.h"
#include "testsupport/testbroker.h"
#include "testsupport/testsupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {
constexpr int kSites = 200;
constexpr int kPerProcess = 50;
constexpr int kAnnouncements = 20;
constexpr double kGoalMs = 2000;

QTextStream out(stdout);

qint64 RssKb(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return -1;
}

// Runs the event loop until done() holds or ms pass; false on the bound.
template <typename F> bool WaitFor(F done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
} // A child: kPerProcess site clients; prints "ready" when all are connected and "got <ms>" for
// each announcement a site took (its wall clock, ms since the epoch).
int RunChild(const QStringList &args) {
  const QString url = args.value(0);
  const QByteArray publicKey = Signed::PublicKeyFromText(args.value(1));
  const int first = args.value(2).toInt();
  const QString folder = args.value(3);
  std::vector<std::unique_ptr<TSiteClient>> sites;
  int connected = 0;
  QString error;
  for (int i = first; i < first + kPerProcess; ++i) {
    TSiteConfig c;
    c.Broker = url;
    c.SiteId = QStringLiteral("sim%1").arg(i);
    c.Groups = {QStringLiteral("all")};
    c.OfficeKey = publicKey;
    c.User = QStringLiteral("site");
    c.Password = QStringLiteral("site-pw");
    c.StateFile = folder + QStringLiteral("/%1.db").arg(i);
    auto site = std::make_unique<TSiteClient>(c);
    QObject::connect(site.get(), &TSiteClient::ConnectionChanged,
                     [&connected](bool on, const QString &) {
                       if (on && ++connected == kPerProcess) out << "ready" << Qt::endl;
                     });
    // Without sound the announcer refuses for want of a voice: the message was received,
    // verified and its sequence stored by then.
    QObject::connect(site.get(), &TSiteClient::PlayEvent, [](const TPlayEvent &e) {
      if (e.What.contains(QStringLiteral("集中播报")))
        out << "got " << QDateTime::currentMSecsSinceEpoch() << Qt::endl;
    });
    if (!site->Start(&error)) {
      out << "error " << error << Qt::endl;
      return 1;
    }
    sites.push_back(std::move(site));
  }
  // Ends when the parent closes standard input.
  QFile in;
  in.open(stdin, QIODevice::ReadOnly);
  QSocketNotifier eof(0, QSocketNotifier::Read);
  QObject::connect(&eof, &QSocketNotifier::activated, [&] {
    char c;
    if (::read(0, &c, 1) <= 0) QCoreApplication::quit();
  });
  return QCoreApplication::exec();
}
} // namespace

int main(int argc, char **argv) {
  Bench::PrepareHeadless();
  QCoreApplication app(argc, argv);
  if (argc > 1 && QByteArray(argv[1]) == "--sites") {
    QStringList args = app.arguments().mid(2);
    return RunChild(args);
  }
  QTemporaryDir work;
  qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toUtf8());
  const QString key = work.filePath(QStringLiteral("office.key"));
  QString error;
  if (!Signed::MakeKeyPair(key, key + QStringLiteral(".pub"), &error)) {
    out << error << Qt::endl;
    return 1;
  }
  const QByteArray secret = Signed::ReadSecretKey(key);
  const QByteArray publicKey = Signed::ReadPublicKey(key + QStringLiteral(".pub"));

  QList<TestSupport::TTestBroker::TUser> users{{QStringLiteral("office"),
                                                QStringLiteral("office-pw"),
                                                {},
                                                {},
                                                {QStringLiteral("sonavel/#")}},
                                               {QStringLiteral("site"),
                                                QStringLiteral("site-pw"),
                                                {QStringLiteral("sonavel/group/all/#")},
                                                {QStringLiteral("sonavel/site/#")},
                                                {}}};
  TestSupport::TTestBroker broker;
  if (!broker.Start(users, &error)) {
    out << "broker: " << error << Qt::endl;
    return 1;
  }

  // The simulated sites, in child processes.
  std::vector<std::unique_ptr<QProcess>> children;
  int ready = 0, received = 0;
  std::vector<qint64> gotAt;
  QDir().mkpath(work.filePath(QStringLiteral("sites")));
  for (int first = 0; first < kSites; first += kPerProcess) {
    auto child = std::make_unique<QProcess>();
    QProcess *p = child.get();
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(p, &QProcess::readyReadStandardOutput, [p, &ready, &received, &gotAt] {
      while (p->canReadLine()) {
        const QByteArray line = p->readLine().trimmed();
        if (line == "ready")
          ++ready;
        else if (line.startsWith("got ")) {
          ++received;
          gotAt.push_back(line.mid(4).toLongLong());
        } else
          out << "child: " << line << Qt::endl;
      }
    });
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--sites"), broker.Url(), Signed::PublicKeyText(publicKey),
                  QString::number(first), work.filePath(QStringLiteral("sites"))});
    children.push_back(std::move(child));
  }
  const int processes = int(children.size());
  if (!WaitFor([&] { return ready >= processes; }, 180000)) {
    out << "only " << ready << " of " << processes << " site processes connected" << Qt::endl;
    return 1;
  }

  // One real site: the program itself, headless, without sound.
  QTemporaryDir siteDir;
  QFile::copy(QStringLiteral(SONAVEL_BENCH_APP_DIR "/Sonavel"),
              siteDir.filePath(QStringLiteral("Sonavel")));
  TestSupport::MakeDatabase(siteDir.path());
  {
    QFile join(work.filePath(QStringLiteral("join")));
    join.open(QIODevice::WriteOnly);
    join.write(QStringLiteral(
                   "broker=%1\nsite=real\ngroups=all\noffice_key=%2\nuser=site\npassword=site-pw\n")
                   .arg(broker.Url(), Signed::PublicKeyText(publicKey))
                   .toUtf8());
  }
  QProcess real;
  QString realErr;
  QObject::connect(&real, &QProcess::readyReadStandardError,
                   [&] { realErr += QString::fromUtf8(real.readAllStandardError()); });
  real.start(siteDir.filePath(QStringLiteral("Sonavel")),
             {QStringLiteral("--headless"), QStringLiteral("--join"),
              work.filePath(QStringLiteral("join"))});
  const bool realUp =
      WaitFor([&] { return realErr.contains(QStringLiteral("已连接集中管理服务器")); }, 60000);

  // The office's announcements, one at a time.
  TMqttClient office(QStringLiteral("bench-office"), true);
  office.SetCredentials(QStringLiteral("office"), QStringLiteral("office-pw"));
  bool officeUp = false;
  QObject::connect(&office, &TMqttClient::Connected, [&] { officeUp = true; });
  office.Connect(broker.Url());
  if (!WaitFor([&] { return officeUp; }, 20000)) {
    out << "the office did not connect" << Qt::endl;
    return 1;
  }
  std::vector<double> all;
  for (int n = 0; n < kAnnouncements; ++n) {
    gotAt.clear();
    received = 0;
    const qint64 sentAt = QDateTime::currentMSecsSinceEpoch();
    const QJsonObject body{{QStringLiteral("kind"), QStringLiteral("announce")},
                           {QStringLiteral("group"), QStringLiteral("all")},
                           {QStringLiteral("seq"), sentAt * 10 + n},
                           {QStringLiteral("time"), sentAt},
                           {QStringLiteral("text"), QStringLiteral("演练")}};
    office.Publish(SiteMessages::GroupTopic(QStringLiteral("all"), QStringLiteral("announce")),
                   Signed::Seal(body, secret), 1, false);
    if (!WaitFor([&] { return received >= kSites; }, 30000))
      out << "announcement " << n << ": only " << received << " sites" << Qt::endl;
    for (const qint64 at : gotAt)
      all.push_back(double(at - sentAt));
  }

  const double p50 = Bench::Percentile(all, 50), p99 = Bench::Percentile(all, 99);
  out << "sites: " << kSites << " simulated (" << processes << " processes of " << kPerProcess
      << ") + 1 real headless site\n";
  out << "announcement delivery over " << kAnnouncements << " announcements (" << all.size()
      << " deliveries): p50 " << p50 << " ms, p99 " << p99 << " ms, max "
      << Bench::Percentile(all, 100) << " ms\n";
  out << "goal: every site within " << kGoalMs << " ms: " << (p99 <= kGoalMs ? "met" : "NOT met")
      << " (p99)\n";
  out << "broker RSS: " << RssKb(broker.Pid()) << " kB\n";
  out << "real site RSS: " << (realUp ? RssKb(real.processId()) : -1) << " kB"
      << (realUp ? "" : " (it did not connect)") << "\n";
  out << "one simulated-site process RSS (" << kPerProcess
      << " site clients): " << RssKb(children.front()->processId()) << " kB\n";
  out << "bundle of 20 MB applied by every site: not measured (bundles are not built yet)\n";
  out.flush();
  if (real.state() != QProcess::NotRunning) {
    ::kill(pid_t(real.processId()), SIGTERM);
    real.waitForFinished(30000);
  }
  for (auto &child : children) {
    child->closeWriteChannel();
    if (!child->waitForFinished(30000)) child->kill();
  }
  return 0;
}
