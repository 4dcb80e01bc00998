// Opening the media player window with a long list, with accessibility on (every change of
// the list is handed to an accessibility client that asks for the changed part, as a screen
// reader does): the time from showing the window to its list filled and painted, with N rows
// in _PlayList (default 5,000). Goal: under 300 ms.
//   bench_player_open [rows] [--show ms]   (--show: keep the window on screen that long,
//                                           playing its list continuously, for a screenshot)
#include "bench_engine_common.h"
#include "platform/pMediaPlayer.h"
#include "player/pPlayer.h"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>

namespace {
int gEvents = 0;
// What an accessibility client does with each event: it looks at the object it names.
void FollowEvent(QAccessibleEvent *event) {
  ++gEvents;
  if (QAccessibleInterface *iface = event->accessibleInterface()) {
    iface->text(QAccessible::Name);
    iface->childCount();
  }
}
} // namespace

int main(int argc, char **argv) {
  int rows = 5000, showMs = 0;
  for (int i = 1; i < argc; ++i) {
    if (QByteArray(argv[i]) == "--show" && i + 1 < argc)
      showMs = atoi(argv[++i]);
    else
      rows = std::max(1, atoi(argv[i]));
  }
  if (showMs <= 0) Bench::PrepareHeadless();
  QApplication app(argc, argv);
  QAccessible::installUpdateHandler(FollowEvent);
  QAccessible::setActive(true);
  {
    // On a desktop (xcb) with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 the bridge turns active once
    // the accessibility bus has answered.
    QElapsedTimer wait;
    wait.start();
    while (!QAccessible::isActive() && wait.elapsed() < 3000)
      app.processEvents(QEventLoop::AllEvents, 50);
    QAccessible::setActive(true);
  }
  Bench::TProgramFolder pf;
  if (!pf.Open()) return 1;
  {
    // A few real songs first, then names of files that are not there (they show a warning).
    TTransaction t;
    TQuery q;
    for (int i = 0; i < rows; ++i) {
      const QString name = i < 5 ? QStringLiteral("歌曲%1.wav").arg(i + 1)
                                 : QStringLiteral("song%1.mp3").arg(i + 1, 4, 10, QLatin1Char('0'));
      const QString full = pf.Path(name);
      if (i < 5) Bench::WriteWav(full, 4000, 330 + 55 * i);
      q.Exec(QStringLiteral("insert into _PlayList (filename, filepath, filefullname) "
                            "values (?, ?, ?)"),
             {name, pf.Dir.path() + QLatin1Char('/'), full});
    }
    t.Commit();
  }
  TfrmPlayer w;
  QList<double> times;
  for (int run = 0; run < (showMs > 0 ? 1 : 10); ++run) {
    QElapsedTimer clock;
    clock.start();
    w.show();
    w.repaint(); // painted, not only scheduled
    times << clock.nsecsElapsed() / 1e6;
    if (w.findChild<QTreeView *>(QStringLiteral("_RzListView"))->model()->rowCount() != rows)
      return 2;
    if (showMs <= 0) w.hide();
  }
  std::printf("%d rows in _PlayList; accessibility %s, %d accessibility events followed\n", rows,
              QAccessible::isActive() ? "active" : "NOT active", gEvents);
  const Bench::TFigures f = Bench::Figures(times);
  Bench::Print("open the player window", f);
  Bench::Goal("opening the player window with 5,000 rows (max of 10)", f.Max, 300, "ms",
              "the list is filled in one model reset; what remains is reading _PlayList and "
              "checking each file exists");
  if (showMs > 0) {
    w.findChild<QCheckBox *>(QStringLiteral("_serial"))->setChecked(true);
    w.move(200, 80);
    w.resize(460, 520);
    w.PlayRow(1);
    QTimer::singleShot(showMs, &app, &QApplication::quit);
    app.exec();
  }
  return 0;
}
