// Editing windows on large data: opening the play sheet contents window on a play sheet of
// 1,000 items, saving a song list of 10,000 files, copying a play sheet of 1,000 items.
// Goals: under 300 ms, under 1 s, under 1 s. Works on a copy of the shipped empty database.
#include "benchsupport.h"

#include "data/pADOMain.h"
#include "data/pSchedule.h"
#include "editors/pEditorsData.h"
#include "editors/pFormList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>
#include <cstdio>

int main(int argc, char **argv) {
  Bench::PrepareHeadless();
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QDir(dir.path()).mkpath(QStringLiteral("Data"));
  if (!QFile::copy(QStringLiteral(SONAVEL_BENCH_APP_DIR "/Data/Data.db"),
                   dir.filePath(QStringLiteral("Data/Data.db")))) {
    std::fprintf(stderr, "no shipped database in %s\n", SONAVEL_BENCH_APP_DIR);
    return 1;
  }
  if (!ADOMain().DataModuleCreate(dir.path())) return 1;

  const int source = Schedule().AddPlaySheet(QStringLiteral("source"));
  const int target = Schedule().AddPlaySheet(QStringLiteral("target"));
  {
    TQuery q;
    const int synchronous = q.Exec(QStringLiteral("PRAGMA synchronous")).Value(0).toInt();
    q.Exec(QStringLiteral("PRAGMA synchronous=OFF")); // setting up only
    for (int i = 0; i < 1000; ++i) {
      TScheduleItem it;
      it.Name = QStringLiteral("item %1").arg(i);
      it.StartTime = Editors::StoredTime(QTime(0, 0).addSecs(i * 60));
      it.EndTime = Editors::StoredTime(QTime(0, 0).addSecs(i * 60 + 30));
      it.Type = i % 4;
      it.Value = QStringLiteral("/music/%1.mp3").arg(i);
      Schedule().SaveItem(source, it, {});
    }
    q.Exec(QStringLiteral("PRAGMA synchronous=%1").arg(synchronous));
  }

  TfrmFormList window;
  QElapsedTimer clock;
  clock.start();
  window.FormShow(); // first play sheet by name: "source"
  const double openMs = double(clock.nsecsElapsed()) / 1e6;

  QList<TSongEntry> entries;
  for (int i = 0; i < 10000; ++i)
    entries.append({0, QStringLiteral("%1.mp3").arg(i), QStringLiteral("/music/"), {}});
  clock.restart();
  Schedule().SaveSongList(0, QStringLiteral("big"), entries, {});
  const double songMs = double(clock.nsecsElapsed()) / 1e6;

  clock.restart();
  const int copied = Schedule().CopyPlaySheetItems(source, target);
  const double copyMs = double(clock.nsecsElapsed()) / 1e6;

  std::printf("open contents window, 1,000 items: %.1f ms (goal < 300)\n", openMs);
  std::printf("save song list, 10,000 files:      %.1f ms (goal < 1000)\n", songMs);
  std::printf("copy play sheet, %d items:        %.1f ms (goal < 1000)\n", copied, copyMs);
  return openMs < 300 && songMs < 1000 && copyMs < 1000 ? 0 : 2;
}
