// Editing windows on large data: opening the play sheet contents window on a play sheet of
// 1,000 items, saving a song list of 10,000 files, copying a play sheet of 1,000 items, opening
// a song list of 50,000 files in the song list editor (read off the window thread, then shown
// and drawn). Goals: under 300 ms, under 1 s, under 1 s; the song list shown within 1 s and
// the window thread (which also runs the play clock) never held more than 20 ms meanwhile (a
// 5 ms probe timer on it). Works on a copy of the shipped empty database.
#include "benchsupport.h"

#include "data/pADOMain.h"
#include "data/pSchedule.h"
#include "editors/pEditorsData.h"
#include "editors/pFormList.h"
#include "editors/pFormMList.h"
#include "editors/pSongListModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>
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

  QList<TSongEntry> huge;
  for (int i = 0; i < 50000; ++i)
    huge.append({0, QStringLiteral("%1.mp3").arg(i), QStringLiteral("/music/"), {}});
  const int hugeId = Schedule().SaveSongList(0, QStringLiteral("huge"), huge, {});
  clock.restart();
  const qsizetype hugeRead = Schedule().SongEntries(hugeId).size();
  const double readMs = double(clock.nsecsElapsed()) / 1e6;
  // The editor is shown first (empty, as for a new list: a window's first show is the same for
  // any list), then the big list is opened in it.
  TfrmFormMList songs;
  songs.Prepare(QStringLiteral("新建歌曲列表"), QString(), 0);
  songs.show();
  QApplication::processEvents();
  double heldMs = 0;
  QElapsedTimer sinceProbe;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (sinceProbe.isValid()) heldMs = std::max(heldMs, double(sinceProbe.nsecsElapsed()) / 1e6);
    sinceProbe.restart();
  });
  probe.start(5);
  QApplication::processEvents();
  QEventLoop drawn;
  QObject::connect(&songs, &TfrmFormMList::Loaded, &drawn, [&] {
    songs.repaint();
    drawn.quit();
  });
  QTimer::singleShot(20000, &drawn, &QEventLoop::quit);
  clock.restart();
  songs.Prepare(QStringLiteral("修改歌曲列表"), QStringLiteral("huge"), hugeId);
  drawn.exec();
  const double songsMs = double(clock.nsecsElapsed()) / 1e6;
  QApplication::processEvents();
  probe.stop();
  const int shown = songs.Model()->rowCount();

  std::printf("open contents window, 1,000 items: %.1f ms (goal < 300)\n", openMs);
  std::printf("save song list, 10,000 files:      %.1f ms (goal < 1000)\n", songMs);
  std::printf("copy play sheet, %d items:        %.1f ms (goal < 1000)\n", copied, copyMs);
  std::printf("song list editor, 50,000 files:     %d shown and drawn in %.1f ms (goal < 1000; "
              "the read alone, %lld entries: %.1f ms)\n",
              shown, songsMs, static_cast<long long>(hugeRead), readMs);
  std::printf("  window thread held at most %.1f ms meanwhile (goal <= 20)\n", heldMs);
  return openMs < 300 && songMs < 1000 && copyMs < 1000 && shown == 50000 && songsMs < 1000 &&
                 heldMs <= 20
             ? 0
             : 2;
}
