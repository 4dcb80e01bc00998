// The window thread's longest stall while another process holds Data.db locked (BEGIN
// EXCLUSIVE): "系统设置" opened (after the password check), a value changed and saved, once with
// the lock given up a second later (the value is then stored) and once with a lock that outlasts
// the save's wait (the window then says so); and the as-run log flushed for a reader (the
// remote page's "flush then read") while the lock is held. The window thread runs a 1 ms timer
// and records the longest gap between its ticks beyond the 1 ms. Goal: at most 50 ms in every
// phase with the lock. For reference, the machine's own noise, the window's first opening in the
// process without a lock (its building and first drawing) and the synchronous flush the page
// used to ask for are timed too.
//
// The process that holds the lock is this program again (--hold-lock FILE). The autostart entry
// goes to a temporary XDG_CONFIG_HOME; the autostart box stays off.
//   bench_settings_lock
#include "benchsupport.h"
#include "data/pADOMain.h"
#include "data/pPlayLog.h"
#include "data/pSettings.h"
#include "platform/pDialogs.h"
#include "services/pPassword.h"
#include "services/pSysConfig.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <iostream>
#include <string>

namespace {
constexpr qint64 kGoalMs = 50;

// The other process: takes the lock, says "locked", and gives it up at the line "release".
int HoldLock(const QString &file) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
  db.setDatabaseName(file);
  if (!db.open()) return 1;
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("BEGIN EXCLUSIVE"))) return 2;
  std::cout << "locked" << std::endl;
  std::string line;
  while (std::getline(std::cin, line) && line != "release") {
  }
  q.exec(QStringLiteral("COMMIT"));
  return 0;
}

class TLocker {
public:
  explicit TLocker(const QString &file) {
    FProcess.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-lock"), file});
    FProcess.waitForReadyRead(10000);
    FLocked = FProcess.readAll().startsWith("locked");
  }
  ~TLocker() {
    Release();
    FProcess.waitForFinished(10000);
  }
  bool Locked() const { return FLocked; }
  void Release() {
    if (FProcess.state() == QProcess::Running) FProcess.write("release\n");
  }

private:
  QProcess FProcess;
  bool FLocked = false;
};

// The longest gap between the ticks of a 1 ms timer on this thread, beyond the 1 ms.
class TWatchdog {
public:
  TWatchdog() {
    FTick.setTimerType(Qt::PreciseTimer);
    FTick.setInterval(1);
    QObject::connect(&FTick, &QTimer::timeout,
                     [this] { FMaxMs = qMax(FMaxMs, FSince.restart() - 1); });
    FSince.start();
    FTick.start();
  }
  qint64 MaxMs() const { return qMax(FMaxMs, FSince.elapsed() - 1); }

private:
  QTimer FTick;
  QElapsedTimer FSince;
  qint64 FMaxMs = 0;
};

bool FAllMet = true;

// reference: a figure to compare with, not held to the goal.
void Report(const char *phase, qint64 stallMs, qint64 totalMs, const QString &outcome,
            bool reference = false) {
  const bool met = stallMs <= kGoalMs;
  if (!reference) FAllMet &= met;
  std::printf("  %-44s longest stall %5lld ms  (phase %5lld ms)  %s  -> %s\n", phase,
              static_cast<long long>(stallMs), static_cast<long long>(totalMs),
              reference ? "reference"
              : met     ? "goal met"
                        : "GOAL MISSED",
              qPrintable(outcome));
}

// Runs until done() or timeoutMs.
template <class F> void RunUntil(F done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < timeoutMs)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

QStringList FShown;

// Opens the settings window after the password check, ticks the second shutdown on or off and
// saves; the lock is given up after releaseAfterMs (< 0: kept until the save has ended).
void SettingsPhase(const char *name, const QString &db, int releaseAfterMs) {
  TLocker locker(db);
  if (!locker.Locked()) {
    std::printf("  %s: the other process could not take the lock\n", name);
    FAllMet = false;
    return;
  }
  FShown.clear();
  QElapsedTimer total;
  total.start();
  TWatchdog watchdog;
  bool finished = false, ok = false;
  const bool want = !Settings().Shutdown2().On;
  {
    if (!checkPassword(nullptr)) return;
    TfrmSysConfig w;
    QObject::connect(&w, &TfrmSysConfig::SaveFinished, [&](bool saved) {
      finished = true;
      ok = saved;
    });
    w.show();
    QCoreApplication::processEvents();
    w.findChild<QCheckBox *>(QStringLiteral("_chkShutDown2"))->setChecked(want);
    w.RzButton1Click();
    if (releaseAfterMs >= 0)
      QTimer::singleShot(releaseAfterMs, Qt::PreciseTimer, [&locker] { locker.Release(); });
    RunUntil([&] { return finished; }, 30000);
  }
  const qint64 stall = watchdog.MaxMs();
  const qint64 ms = total.elapsed();
  locker.Release();
  const bool stored = Settings().Shutdown2().On == want;
  Report(name, stall, ms,
         QStringLiteral("%1; value %2; said: %3")
             .arg(finished ? (ok ? QStringLiteral("saved") : QStringLiteral("refused"))
                           : QStringLiteral("no answer"),
                  stored ? QStringLiteral("stored") : QStringLiteral("not stored"),
                  FShown.join(QStringLiteral(" / "))));
}

void FlushPhase(const QString &db) {
  TPlayLogWriter writer;
  TLocker locker(db);
  if (!locker.Locked()) {
    FAllMet = false;
    return;
  }
  QElapsedTimer total;
  total.start();
  TWatchdog watchdog;
  for (int i = 0; i < 100; ++i) {
    TPlayEvent e;
    e.AtMs = QDateTime::currentMSecsSinceEpoch();
    e.ItemId = i;
    e.ItemName = QStringLiteral("bench %1").arg(i);
    writer.Add(e);
  }
  bool answered = false, ok = false;
  const quint64 token = writer.RequestFlush();
  QObject::connect(&writer, &TPlayLogWriter::Flushed, [&](quint64 t, bool stored) {
    if (t != token) return;
    answered = true;
    ok = stored;
  });
  QTimer::singleShot(1000, Qt::PreciseTimer, [&locker] { locker.Release(); });
  RunUntil([&] { return answered; }, 30000);
  Report("as-run log flushed for a reader, lock 1 s", watchdog.MaxMs(), total.elapsed(),
         answered ? (ok ? QStringLiteral("100 rows stored") : QStringLiteral("failed"))
                  : QStringLiteral("no answer"));
  // For comparison: the synchronous flush the remote page used to ask for on this thread.
  TLocker again(db);
  writer.Add(TPlayEvent{});
  QElapsedTimer blocked;
  blocked.start();
  const bool flushed = writer.Flush();
  std::printf("  (before: the synchronous flush on this thread, lock kept: held it %lld ms, %s)\n",
              static_cast<long long>(blocked.elapsed()), flushed ? "stored" : "failed");
}
} // namespace

int main(int argc, char **argv) {
  if (argc > 2 && QByteArray(argv[1]) == "--hold-lock") {
    QCoreApplication app(argc, argv);
    return HoldLock(QString::fromLocal8Bit(argv[2]));
  }
  Bench::PrepareHeadless();
  QTemporaryDir temp;
  qputenv("XDG_CONFIG_HOME", QDir(temp.path()).filePath(QStringLiteral("config")).toUtf8());
  QApplication app(argc, argv);
  const QString db = QDir(temp.path()).filePath(QStringLiteral("Data.db"));
  if (!QFile::copy(QStringLiteral(SONAVEL_BENCH_APP_DIR "/Data/Data.db"), db)) {
    std::fprintf(stderr, "no program database in %s\n", SONAVEL_BENCH_APP_DIR);
    return 1;
  }
  QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
  ADOMain().Open(db);
  Dialogs::SetMessageScript([](const Dialogs::TMessage &m) {
    FShown << m.Text;
    return QMessageBox::Ok;
  });
  (void)Settings().ShutdownPlan(); // the settings read the stored rows once, as at start
  std::printf("Window thread while another process holds the database locked (goal: at most "
              "%lld ms)\n",
              static_cast<long long>(kGoalMs));
  {
    QElapsedTimer t;
    t.start();
    TWatchdog idle;
    RunUntil([] { return false; }, 1000);
    Report("idle (the machine's own noise)", idle.MaxMs(), t.elapsed(), QStringLiteral("-"), true);
  }
  {
    // The window's first showing in the process, without a lock: its own building and first
    // drawing (the database's part, its values read, is about 1 ms). The common widgets and
    // Chinese text are shown once before, as the main window has been.
    QWidget first;
    auto *layout = new QVBoxLayout(&first);
    layout->addWidget(new QLabel(QStringLiteral("今天是: 定时关机 远程控制 集中管理 (确定)")));
    layout->addWidget(new QCheckBox(QStringLiteral("开机时，自动启动软件")));
    layout->addWidget(new QLineEdit(QStringLiteral("时间服务器")));
    layout->addWidget(new QPushButton(QStringLiteral("确定(&O)")));
    first.show();
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    TWatchdog open;
    {
      TfrmSysConfig w;
      w.show();
      QCoreApplication::processEvents();
    }
    Report("系统设置 first opened in the process; no lock", open.MaxMs(), t.elapsed(),
           QStringLiteral("-"), true);
  }
  SettingsPhase("系统设置 opened, changed, saved; lock 1 s", db, 1000);
  SettingsPhase("系统设置 saved; the lock outlasts the wait", db, -1);
  FlushPhase(db);
  ADOMain().Close();
  std::printf("%s\n", FAllMet ? "goal met" : "goal missed");
  return FAllMet ? 0 : 1;
}
