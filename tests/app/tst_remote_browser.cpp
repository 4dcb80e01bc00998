// The remote control page in a real browser against the real program: `Sonavel --headless`
// in a program folder of its own with the page switched on at 127.0.0.1, playing through a
// private PulseAudio server, and Debian's Chromium driven by tests/browser/remote.mjs
// (puppeteer-core, installed by tools/install-browser-driver.sh). The browser logs in, sees
// today's list, stops and starts automatic play, sends an announcement and downloads the log;
// here the announcement is heard on the private sound server and the commands reach the
// program's log with "远程" and the address.
#include "data/pADOMain.h"
#include "data/pSettings.h"
#include "services/pPassword.h"
#include "testsupport/testpulse.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdlib>

namespace {
const QString kPassword = QStringLiteral("remote-Pass 1");

// The loudest sample of 16-bit mono PCM.
int Peak(const QByteArray &pcm) {
  int peak = 0;
  const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
  for (qsizetype i = 0; i < pcm.size() / 2; ++i)
    peak = std::max(peak, std::abs(int(s[i])));
  return peak;
}
} // namespace

class TestRemoteBrowser : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  TestSupport::TPrivatePulse FPulse;

private slots:
  void browserDrivesThePage() {
    QVERIFY(FDir.isValid());
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    QVERIFY2(!node.isEmpty(), "node is not installed (tools/install-deps.sh)");
    QVERIFY2(QFileInfo::exists(QStringLiteral("/usr/bin/chromium")),
             "chromium is not installed (tools/install-deps.sh)");
    QVERIFY2(QFileInfo::exists(QStringLiteral(SONAVEL_BROWSER_DIR "/node_modules/puppeteer-core")),
             "puppeteer-core is not installed (tools/install-browser-driver.sh)");
    const QString missing = TestSupport::TPrivatePulse::Missing();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QString error;
    QVERIFY2(FPulse.Start(&error), qPrintable(error));

    // The program folder: the program, its chime, a database with today's sheet, a password
    // and the page switched on at a free loopback port.
    const QString program = FDir.filePath(QStringLiteral("Sonavel"));
    QVERIFY(QFile::copy(QStringLiteral(SONAVEL_APP_DIR "/Sonavel"), program));
    QVERIFY(QFile::copy(QStringLiteral(SONAVEL_APP_DIR "/sound.wav"),
                        FDir.filePath(QStringLiteral("sound.wav"))));
    TestSupport::MakeDatabase(FDir.path());
    quint16 port = 0;
    {
      QTcpServer probe;
      QVERIFY(probe.listen(QHostAddress::LocalHost));
      port = probe.serverPort();
    }
    QVERIFY(ADOMain().DataModuleCreate(FDir.path()));
    {
      TQuery q;
      q.Exec(QStringLiteral("insert into _Group (GroupName) values ('今日')"));
      const int sheet = q.LastInsertId().toInt();
      q.Exec(QStringLiteral("update _Parameter set ParaValue='0' where NM=1"));
      q.Exec(QStringLiteral("update _PlanWeeks set ugroup=?"), {sheet});
      // Both rows late at night, after any time the test runs (it waits past 23:58).
      q.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, playmode, "
                            "value, Isetime) values (?, '早操', '23:59:30', '23:59:40', 0, 1, "
                            "'/nonexistent.wav', 0), (?, '放学', '23:59:50', '23:59:58', 0, 1, "
                            "'/nonexistent.wav', 0)"),
             {sheet, sheet});
    }
    QVERIFY(StorePassword(kPassword));
    QVERIFY(Settings().SetRemoteListen(QStringLiteral("127.0.0.1:%1").arg(port)));
    QVERIFY(Settings().SetRemoteEnabled(true));
    ADOMain().Close();
    QTRY_VERIFY_WITH_TIMEOUT(QTime::currentTime() < QTime(23, 58, 0), 130000);

    // What the program plays is recorded from the private sound server.
    QProcess recorder;
    QByteArray pcm;
    QVERIFY(TestSupport::TPrivatePulse::StartRecorder(recorder, &pcm, 16000, 50));

    QProcess station;
    // Whatever fails below, nothing is left running.
    const auto stop = qScopeGuard([&] {
      for (QProcess *p : {&recorder, &station})
        if (p->state() != QProcess::NotRunning) {
          p->kill();
          p->waitForFinished(5000);
        }
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    station.setProcessEnvironment(env);
    station.start(program, {QStringLiteral("--headless")});
    QVERIFY(station.waitForStarted(30000));
    QString err;
    const auto read = [&] { err += QString::fromUtf8(station.readAllStandardError()); };
    QTRY_VERIFY_WITH_TIMEOUT((read(), err.contains(QStringLiteral("远程控制已启动"))), 30000);
    QVERIFY2(err.contains(QStringLiteral("http://127.0.0.1:%1").arg(port)), qPrintable(err));
    pcm.clear(); // from here on: only what the announcement sounds

    QProcess browser;
    browser.setProcessChannelMode(QProcess::MergedChannels);
    const QString out = FDir.filePath(QStringLiteral("browser"));
    QVERIFY(QDir().mkpath(out));
    browser.start(node, {QStringLiteral(SONAVEL_BROWSER_DIR "/remote.mjs"),
                         QStringLiteral("http://127.0.0.1:%1/").arg(port), kPassword, out});
    QVERIFY(browser.waitForStarted(30000));
    QVERIFY(browser.waitForFinished(150000));
    const QString log = QString::fromUtf8(browser.readAll());
    read();
    QVERIFY2(browser.exitStatus() == QProcess::NormalExit && browser.exitCode() == 0,
             qPrintable(log + QStringLiteral("\n--- program:\n") + err));
    QVERIFY2(log.contains(QStringLiteral("step: done")), qPrintable(log));
    QVERIFY(QFileInfo(out + QStringLiteral("/remote-desktop.png")).size() > 0);
    QVERIFY(QFileInfo(out + QStringLiteral("/remote-phone.png")).size() > 0);
    // Keep the screenshots when asked (docs/ holds them).
    if (const QByteArray keep = qgetenv("SONAVEL_SCREENSHOTS"); !keep.isEmpty())
      for (const char *name : {"remote-desktop.png", "remote-phone.png"}) {
        QFile::remove(QString::fromLocal8Bit(keep) + QLatin1Char('/') + QLatin1String(name));
        QFile::copy(out + QLatin1Char('/') + QLatin1String(name),
                    QString::fromLocal8Bit(keep) + QLatin1Char('/') + QLatin1String(name));
      }

    // The announcement was heard; the commands are in the program's log, naming the client.
    QTRY_VERIFY_WITH_TIMEOUT(Peak(pcm) > 1000, 10000);
    for (const QString &line : {QStringLiteral("远程 停止自动播音 (远程 127.0.0.1)"),
                                QStringLiteral("远程 开始自动播音 (远程 127.0.0.1)"),
                                QStringLiteral("远程 即时播报(1次): 请各位老师到会议室开会")})
      QTRY_VERIFY2_WITH_TIMEOUT((read(), err.contains(line)),
                                qPrintable(line + QStringLiteral("\n") + err), 10000);

    recorder.terminate();
    recorder.waitForFinished(5000);
    ::kill(pid_t(station.processId()), SIGTERM);
    QVERIFY(station.waitForFinished(30000));
    QCOMPARE(station.exitCode(), 0);
  }
};

QTEST_GUILESS_MAIN(TestRemoteBrowser)
#include "tst_remote_browser.moc"
