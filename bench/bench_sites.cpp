// Many sites on one broker: 200 site clients (the program's own TSiteClient, without sound, in
// four child processes of 50: libmosquitto waits on its sockets with select(), which cannot
// reach descriptors past 1024) on a private Mosquitto on 127.0.0.1, and one real
// `Sonavel --headless` site.
// Measures how long the office's signed announcement takes to reach every site (received,
// signature and sequence checked, handed to the announcer), as p50/p99 over several
// announcements, and the broker's and a real site's memory. The goal is the announcement's:
// spoken at every online site within 2 s of sending.
// Then the office publishes a bundle of 20 MB of audio (`SonavelOffice publish` of an office
// database, its files served by a static web server, python3's http.server, on 127.0.0.1):
// every simulated site (a whole TSiteClient: manifest checked, files fetched into its own
// staging folder and checked by SHA-256, the bundle applied into its process's database) and
// the real site apply it; the figure is the time from the start of the publish command until
// the last site applied it.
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
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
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
constexpr int kBundleFiles = 4;
constexpr qint64 kBundleFileBytes = 5 * 1024 * 1024; // 4 x 5 MB: 20 MB of audio
const QString kApplied = QStringLiteral("已应用办公室下发的节目包");

// A WAV file of `bytes` samples of noise (16-bit mono, 44.1 kHz), each file its own content.
bool WriteWav(const QString &path, qint64 bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  QByteArray h;
  const auto u32 = [&h](quint32 v) {
    for (int i = 0; i < 4; ++i)
      h.append(char((v >> (8 * i)) & 0xff));
  };
  const auto u16 = [&h](quint16 v) {
    h.append(char(v & 0xff));
    h.append(char(v >> 8));
  };
  h.append("RIFF");
  u32(quint32(36 + bytes));
  h.append("WAVEfmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(44100);
  u32(88200);
  u16(2);
  u16(16);
  h.append("data");
  u32(quint32(bytes));
  f.write(h);
  QByteArray chunk(1 << 20, Qt::Uninitialized);
  for (qint64 left = bytes; left > 0; left -= chunk.size()) {
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()),
                                          chunk.size() / 4);
    if (f.write(chunk.constData(), std::min<qint64>(left, chunk.size())) < 0) return false;
  }
  return true;
}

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
  // The process's sites apply their bundles into one database of the process's own.
  const QString program = folder + QStringLiteral("/program%1").arg(first);
  QDir().mkpath(program);
  TestSupport::MakeDatabase(program);
  if (!ADOMain().DataModuleCreate(program)) {
    out << "error: no database in " << program << Qt::endl;
    return 1;
  }
  for (int i = first; i < first + kPerProcess; ++i) {
    TSiteConfig c;
    c.Broker = url;
    c.SiteId = QStringLiteral("sim%1").arg(i);
    c.Groups = {QStringLiteral("all")};
    c.OfficeKey = publicKey;
    c.User = QStringLiteral("site");
    c.Password = QStringLiteral("site-pw");
    // A folder per site: its state file and its staged bundles.
    QDir().mkpath(folder + QStringLiteral("/site%1").arg(i));
    c.StateFile = folder + QStringLiteral("/site%1/Sites.db").arg(i);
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
      else if (e.Detail == kApplied)
        out << "applied " << QDateTime::currentMSecsSinceEpoch() << Qt::endl;
      else if (e.Detail.contains(QStringLiteral("已拒绝")))
        out << "refused " << e.Detail << Qt::endl;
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
  std::vector<qint64> gotAt, appliedAt;
  QDir().mkpath(work.filePath(QStringLiteral("sites")));
  for (int first = 0; first < kSites; first += kPerProcess) {
    auto child = std::make_unique<QProcess>();
    QProcess *p = child.get();
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(p, &QProcess::readyReadStandardOutput,
                     [p, &ready, &received, &gotAt, &appliedAt] {
                       while (p->canReadLine()) {
                         const QByteArray line = p->readLine().trimmed();
                         if (line == "ready")
                           ++ready;
                         else if (line.startsWith("got ")) {
                           ++received;
                           gotAt.push_back(line.mid(4).toLongLong());
                         } else if (line.startsWith("applied "))
                           appliedAt.push_back(line.mid(8).toLongLong());
                         else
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
  out.flush();

  // The bundle: an office database with one play sheet of four items, one 5 MB sound each.
  const QString officeDir = work.filePath(QStringLiteral("office"));
  const QString web = work.filePath(QStringLiteral("web"));
  QDir().mkpath(officeDir);
  QDir().mkpath(web);
  TestSupport::MakeDatabase(officeDir);
  if (!ADOMain().DataModuleCreate(officeDir)) {
    out << "no office database" << Qt::endl;
    return 1;
  }
  {
    TQuery q;
    q.Exec(QStringLiteral("insert into _Group (GroupName) values ('统一作息')"));
    const int sheet = q.LastInsertId().toInt();
    q.Exec(QStringLiteral("update _PlanWeeks set ugroup=?"), {sheet});
    for (int i = 0; i < kBundleFiles; ++i) {
      const QString file = officeDir + QStringLiteral("/music%1.wav").arg(i);
      if (!WriteWav(file, kBundleFileBytes)) {
        out << "cannot write " << file << Qt::endl;
        return 1;
      }
      q.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, playmode, "
                            "value, Isetime) values (?, ?, ?, ?, 0, 1, ?, 0)"),
             {sheet, QStringLiteral("music%1").arg(i), QStringLiteral("%1:00:00").arg(10 + i),
              QStringLiteral("%1:00:30").arg(10 + i), file});
    }
  }
  ADOMain().Close();
  // The static web server for the office's out folder.
  quint16 port = 0;
  {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    port = probe.serverPort();
  }
  QProcess files;
  files.setStandardErrorFile(QProcess::nullDevice());
  files.setStandardOutputFile(QProcess::nullDevice());
  files.start(QStringLiteral("python3"),
              {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
               QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
               web});
  if (!files.waitForStarted(10000) || !WaitFor(
                                          [&] {
                                            QTcpSocket s;
                                            s.connectToHost(QHostAddress::LocalHost, port);
                                            return s.waitForConnected(200);
                                          },
                                          20000)) {
    out << "the web server (python3 -m http.server) did not start" << Qt::endl;
    return 1;
  }
  {
    QFile pw(work.filePath(QStringLiteral("office.pw")));
    pw.open(QIODevice::WriteOnly);
    pw.write("office-pw\n");
  }
  appliedAt.clear();
  const qint64 realFrom = realErr.size();
  const qint64 publishAt = QDateTime::currentMSecsSinceEpoch();
  qint64 realAppliedAt = 0;
  QProcess publish;
  publish.start(QStringLiteral(SONAVEL_BENCH_APP_DIR "/SonavelOffice"),
                {QStringLiteral("publish"), QStringLiteral("--broker"), broker.Url(),
                 QStringLiteral("--user"), QStringLiteral("office"),
                 QStringLiteral("--password-file"), work.filePath(QStringLiteral("office.pw")),
                 QStringLiteral("--store"), work.filePath(QStringLiteral("office.db")),
                 QStringLiteral("--key"), key, QStringLiteral("--group"), QStringLiteral("all"),
                 QStringLiteral("--db"), officeDir + QStringLiteral("/Data/Data.db"),
                 QStringLiteral("--files-url"),
                 QStringLiteral("http://127.0.0.1:%1/bundles").arg(port), QStringLiteral("--out"),
                 web + QStringLiteral("/bundles")});
  bool published = false;
  qint64 publishedAt = 0;
  QObject::connect(&publish, &QProcess::finished, [&](int code) {
    published = code == 0;
    publishedAt = QDateTime::currentMSecsSinceEpoch();
    if (!published)
      out << "publish failed: " << QString::fromUtf8(publish.readAllStandardError()) << Qt::endl;
  });
  const bool allApplied = WaitFor(
      [&] {
        if (!realAppliedAt && realErr.indexOf(kApplied, realFrom) >= 0)
          realAppliedAt = QDateTime::currentMSecsSinceEpoch();
        return (publishedAt && !published) ||
               (int(appliedAt.size()) >= kSites && (realAppliedAt || !realUp));
      },
      900000);
  std::vector<double> applied;
  for (const qint64 at : appliedAt)
    applied.push_back(double(at - publishAt));
  if (realAppliedAt) applied.push_back(double(realAppliedAt - publishAt));
  out << "bundle of " << kBundleFiles << " x " << kBundleFileBytes / (1024 * 1024)
      << " MB of audio, files from python3 -m http.server on 127.0.0.1:\n";
  out << "  the publish command: " << (publishedAt ? publishedAt - publishAt : -1) << " ms\n";
  out << "  applied by " << appliedAt.size() << " of " << kSites << " simulated sites and "
      << (realAppliedAt ? "the" : "NOT the") << " real site"
      << (allApplied ? "" : " (bound of 900 s reached)") << "\n";
  out << "  from the start of publish until applied: p50 " << Bench::Percentile(applied, 50)
      << " ms, every site " << Bench::Percentile(applied, 100) << " ms\n";
  out << "  goal: none set for bundles (a figure for the record); every site applied: "
      << (allApplied ? "yes" : "NO") << "\n";
  out << "  broker RSS: " << RssKb(broker.Pid())
      << " kB, real site RSS: " << (realUp ? RssKb(real.processId()) : -1)
      << " kB, one simulated-site process RSS: " << RssKb(children.front()->processId()) << " kB\n";
  out.flush();
  files.kill();
  files.waitForFinished(10000);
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
