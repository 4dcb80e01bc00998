#pragma once
// Shared set-up of the engine benchmarks: a program folder in a temporary directory with a
// copy of the shipped database, tone files, play sheet rows, the broadcast engine (or the main
// window for the start-up benchmark), and figures.
#include "app/pMain.h"
#include "benchsupport.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "engine/pBroadcastEngine.h"
#include "engine/pEngine.h"
#include "platform/pDialogs.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>

namespace Bench {

// The program folder: the shipped database of the build (bin/Data/Data.db beside bench/).
class TProgramFolder {
public:
  QTemporaryDir Dir;
  int Sheet = 0;
  TBroadcastEngine *E = nullptr; // the engine (the window's own when W is set)
  TfrmMain *W = nullptr;

  bool Open() {
#ifdef SONAVEL_BENCH_APP_DIR
    const QString shipped = QStringLiteral(SONAVEL_BENCH_APP_DIR "/Data/Data.db");
#else
    const QString shipped =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Data/Data.db");
#endif
    QDir().mkpath(Dir.filePath(QStringLiteral("Data")));
    if (!QFile::copy(shipped, Dir.filePath(QStringLiteral("Data/Data.db")))) {
      std::fprintf(stderr, "cannot copy %s (build the program folder first)\n",
                   qPrintable(shipped));
      return false;
    }
    if (!ADOMain().DataModuleCreate(Dir.path())) return false;
    Dialogs::SetMessageScript([](const Dialogs::TMessage &) { return QMessageBox::Ok; });
    TQuery q;
    q.Exec(QStringLiteral("insert into _Group (GroupName) values ('bench')"));
    Sheet = q.LastInsertId().toInt();
    q.Exec(QStringLiteral("update _Parameter set ParaValue='0' where NM=1"));
    q.Exec(QStringLiteral("update _PlanWeeks set ugroup=?"), {Sheet});
    return true;
  }
  QString Path(const QString &name) const { return Dir.filePath(name); }
  void AddItem(const QString &stime, const QString &etime, int type, int mode,
               const QString &value) {
    TQuery q;
    q.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, playmode, value) "
                          "values (?, ?, ?, ?, ?, ?, ?)"),
           {Sheet, stime, stime, etime, type, mode, value});
  }
  void AddSongList(const QString &name, const QStringList &files) {
    TQuery q;
    q.Exec(QStringLiteral("insert into _MList (name) values (?)"), {name});
    const int id = q.LastInsertId().toInt();
    for (const QString &f : files)
      q.Exec(QStringLiteral("insert into _MList_detail (uMlist, filename, filefullname) "
                            "values (?, ?, ?)"),
             {id, QFileInfo(f).fileName(), f});
  }
  // The engine alone, started as the main window starts it.
  TBroadcastEngine *Start() {
    E = new TBroadcastEngine();
    E->InitVoice();
    E->Start();
    return E;
  }
  // The main window, shown for the first time.
  TfrmMain *Show() {
    W = new TfrmMain();
    frmMain = W;
    E = &W->Engine();
    W->FirstShow();
    return W;
  }
  ~TProgramFolder() {
    if (W)
      delete W; // the window owns its engine
    else
      delete E;
    ADOMain().Close();
  }
};

// A day of `starts` one-second items of tone, one every two seconds, the first leadSeconds from
// now on a whole second. False (and says so) when the day would run past midnight.
inline bool AddStartsEveryTwoSeconds(TProgramFolder &pf, const QString &tone, int starts,
                                     int leadSeconds) {
  QDateTime first = QDateTime::currentDateTime().addSecs(leadSeconds);
  first = first.addMSecs(-first.time().msec());
  if (first.date() != first.addSecs(2 * starts + 2).date()) {
    std::fprintf(stderr, "too close to midnight, try again later\n");
    return false;
  }
  for (int i = 0; i < starts; ++i) {
    const QDateTime s = first.addSecs(2 * i);
    pf.AddItem(s.toString(QStringLiteral("hh:mm:ss")),
               s.addSecs(1).toString(QStringLiteral("hh:mm:ss")), 0, 0, tone);
  }
  return true;
}

struct TFigures {
  double Median = 0, P99 = 0, Max = 0;
  int Count = 0;
};
inline TFigures Figures(QList<double> v) {
  TFigures f;
  if (v.isEmpty()) return f;
  std::sort(v.begin(), v.end());
  f.Count = int(v.size());
  f.Median = v[v.size() / 2];
  f.P99 = v[std::min<qsizetype>(v.size() - 1, qsizetype(std::ceil(0.99 * v.size())) - 1)];
  f.Max = v.last();
  return f;
}
inline void Print(const char *what, const TFigures &f) {
  std::printf("%-40s n=%3d  median %7.1f ms  p99 %7.1f ms  max %7.1f ms\n", what, f.Count, f.Median,
              f.P99, f.Max);
  std::fflush(stdout);
}

// One goal's verdict: "goal: <what> <= limit unit: met (value)" or "missed by <how much>",
// with the reason when it is missed.
inline bool Goal(const char *what, double value, double limit, const char *unit,
                 const char *whyMissed = "") {
  const bool met = value <= limit;
  if (met)
    std::printf("goal: %s <= %.0f %s: met (%.1f %s)\n", what, limit, unit, value, unit);
  else
    std::printf("goal: %s <= %.0f %s: MISSED by %.1f %s (%.1f %s)%s%s\n", what, limit, unit,
                value - limit, unit, value, unit, *whyMissed ? "; " : "", whyMissed);
  std::fflush(stdout);
  return met;
}

// CPU time of the process in ms, and its resident memory in KiB.
inline double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}
inline long RssKiB() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}
} // namespace Bench
