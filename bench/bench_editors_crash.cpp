// Crash safety of the editors' changes: a worker saves song lists, copies a play sheet and
// deletes in a loop and is killed with SIGKILL at random moments, 200 times. After each kill
// the database must pass PRAGMA integrity_check and hold no half-done change: every song list
// has all its files, every copy of the play sheet is whole, no deleted play sheet left items.
#include "benchsupport.h"

#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "data/pSchedule.h"
#include "editors/pEditorsData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {
// Every song list the worker saves holds kSongs files and the source play sheet holds kItems
// items, so Check can spot a half-done change by its count alone.
constexpr int kSongs = 300, kItems = 40;

// Runs until it is killed: each round saves a song list of kSongs files, adds a play sheet and
// copies the first listed play sheet into it. On rounds 2, 5, 8 and so on it also deletes the
// first listed song list and that round's copy.
[[noreturn]] void Worker(const QString &dir) {
  if (!ADOMain().DataModuleCreate(dir)) std::exit(1);
  const int source = Schedule().PlaySheets().value(0).Id;
  for (int round = 0;; ++round) {
    QList<TSongEntry> entries;
    for (int i = 0; i < kSongs; ++i)
      entries.append({0, QStringLiteral("%1.mp3").arg(i), QStringLiteral("/m/"), {}});
    Schedule().SaveSongList(0, QStringLiteral("list %1").arg(round), entries, {});
    const int target = Schedule().AddPlaySheet(QStringLiteral("copy %1").arg(round));
    Schedule().CopyPlaySheetItems(source, target);
    if (round % 3 == 2) {
      const QList<TSongList> lists = Schedule().SongLists();
      Schedule().DeleteSongLists({lists.first().Id});
      Schedule().DeletePlaySheets({target});
    }
  }
}

// Gives back an empty string when every check passes, otherwise the text of the first one that
// failed; the file's own integrity is checked before the counts are trusted.
QString Check() {
  TQuery q;
  q.Exec(QStringLiteral("PRAGMA integrity_check"));
  if (q.Value(0).toString() != QStringLiteral("ok")) return q.Value(0).toString();
  // A song list that was cut short while being saved has fewer detail rows than kSongs.
  q.Exec(QStringLiteral("select count(*) from _MList a where (select count(*) from _MList_detail "
                        "b where b.uMlist=a.uniqid)<>?"),
         {kSongs});
  if (q.Value(0).toInt() != 0) return QStringLiteral("a song list without all its files");
  q.Exec(QStringLiteral("select count(*) from _MList_detail where uMlist not in (select uniqid "
                        "from _MList)"));
  if (q.Value(0).toInt() != 0) return QStringLiteral("files of a deleted song list");
  q.Exec(QStringLiteral("select count(*) from _List where ugroup not in (select uniqid from "
                        "_Group)"));
  if (q.Value(0).toInt() != 0) return QStringLiteral("items of a deleted play sheet");
  // Groups items by play sheet: each sheet with items, the source included, must have exactly
  // kItems. A copy cut short shows up here, while a sheet whose copy had not yet begun has no rows
  // and passes.
  q.Exec(QStringLiteral("select count(*) from (select ugroup from _List group by ugroup having "
                        "count(*)<>?)"),
         {kItems});
  if (q.Value(0).toInt() != 0) return QStringLiteral("a half-done copy");
  return {};
}
} // namespace

int main(int argc, char **argv) {
  // The same program, started again with --worker and the folder, runs Worker, which never
  // returns, so the code below runs only in the parent.
  if (argc == 3 && QByteArray(argv[1]) == "--worker") {
    QCoreApplication app(argc, argv);
    Worker(QString::fromLocal8Bit(argv[2]));
  }
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  QDir(dir.path()).mkpath(QStringLiteral("Data"));
  const QString db = dir.filePath(QStringLiteral("Data/Data.db"));
  if (!QFile::copy(QStringLiteral(SONAVEL_BENCH_APP_DIR "/Data/Data.db"), db)) return 1;
  // Gives the owner read and write on the copy so that the worker can change it.
  QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
  ADOMain().Open(db);
  // The source sheet is seeded once, in the parent, then the file is closed so that the worker
  // opens it itself.
  const int source = Schedule().AddPlaySheet(QStringLiteral("source"));
  for (int i = 0; i < kItems; ++i) {
    TScheduleItem it;
    it.Name = QStringLiteral("item %1").arg(i);
    it.StartTime = Editors::StoredTime(QTime(6, 0).addSecs(i * 60));
    it.EndTime = Editors::StoredTime(QTime(6, 0).addSecs(i * 60 + 30));
    it.Value = QStringLiteral("/m/%1.mp3").arg(i);
    Schedule().SaveItem(source, it, {});
  }
  ADOMain().Close();

  int failures = 0;
  for (int kill = 1; kill <= 200; ++kill) {
    QProcess worker;
    worker.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--worker"), dir.path()});
    if (!worker.waitForStarted()) return 1;
    // Lets the worker run a random 30 to 249 ms, or less if it exits first, before it is killed.
    worker.waitForFinished(QRandomGenerator::global()->bounded(30, 250));
    worker.kill();
    worker.waitForFinished();
    // The same file is reused for every kill, so each check sees what all the earlier rounds left;
    // it is closed again before the next worker starts.
    ADOMain().Open(db);
    const QString fault = Check();
    ADOMain().Close();
    if (!fault.isEmpty()) {
      ++failures;
      std::printf("kill %d: %s\n", kill, qPrintable(fault));
    }
  }
  ADOMain().Open(db);
  const qsizetype lists = Schedule().SongLists().size();
  const qsizetype sheets = Schedule().PlaySheets().size();
  ADOMain().Close();
  std::printf("200 kills, %d with a fault; %lld song lists and %lld play sheets survived\n",
              failures, qlonglong(lists), qlonglong(sheets));
  return failures == 0 ? 0 : 2;
}
