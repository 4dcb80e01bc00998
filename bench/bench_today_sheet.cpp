// Today's sheet with very many items (default 100,000, a few of them with names of 1 MB) on
// the main window: the time from building the window to today's list shown with all its rows
// and painted (the rows are read off the window thread meanwhile), the resident memory then,
// the longest the play clock's thread was held while the rows were read and swapped in and
// while the list was scrolled to its end and back, and how late the next item (due a few
// seconds after the opening) started. Goals: drawn within 2 s, under 300 MB, the next item on
// its second (started within 20 ms of it).
//   bench_today_sheet [items]
#include "bench_engine_common.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTreeView>

int main(int argc, char **argv) {
  const int items = argc > 1 ? std::max(10, atoi(argv[1])) : 100000;
  Bench::PrepareHeadless();
  QApplication app(argc, argv);
  Bench::TProgramFolder pf;
  if (!pf.Open()) return 1;
  const QString tone = pf.Path(QStringLiteral("tone.wav"));
  Bench::WriteWav(tone, 1000);
  const QDateTime now = QDateTime::currentDateTime();
  QDateTime due;
  if (now.time() > QTime(23, 58) || now.time() < QTime(0, 10)) {
    std::fprintf(stderr, "too close to midnight, try again later\n");
    return 1;
  }
  {
    // Every item but the last before now (they are over for today); the last one is due a
    // few seconds after the opening. Three names of 1 MB.
    TTransaction t;
    const int before = now.time().msecsSinceStartOfDay() / 1000 - 60;
    const QString huge(1 << 20, QChar(0x540D));
    for (int i = 0; i < items - 1; ++i) {
      const QString start = QTime(0, 0).addSecs(i % before).toString(QStringLiteral("hh:mm:ss"));
      const QString end = QTime(0, 0).addSecs(i % before + 1).toString(QStringLiteral("hh:mm:ss"));
      TQuery().Exec(
          QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, playmode, value) "
                         "values (?, ?, ?, ?, 0, 0, ?)"),
          {pf.Sheet, i % 33333 == 7 ? huge : QStringLiteral("第 %1 项").arg(i + 1), start, end,
           tone});
    }
    // Due ten seconds after the rows are in: the window is open by then.
    const QDateTime later = QDateTime::currentDateTime().addSecs(10);
    due = later.addMSecs(-later.time().msec());
    pf.AddItem(due.toString(QStringLiteral("hh:mm:ss")),
               due.addSecs(1).toString(QStringLiteral("hh:mm:ss")), 0, 0, tone);
    t.Commit();
  }
  const long rssBefore = Bench::RssKiB();

  // The play clock's thread (the window's): a 10 ms timer's worst lateness.
  double worst = 0;
  QElapsedTimer since;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    worst = std::max(worst, since.nsecsElapsed() / 1e6 - 10);
    since.restart();
  });

  QElapsedTimer open;
  open.start();
  TfrmMain *w = pf.Show();
  const double builtMs = open.nsecsElapsed() / 1e6;
  qint64 startedAt = 0;
  QObject::connect(&w->Engine(), &TBroadcastEngine::PlayEvent, [&](const TPlayEvent &e) {
    if (e.Kind == TPlayEventKind::Start && !startedAt) startedAt = e.AtMs;
  });
  w->resize(1200, 800);
  w->show();
  w->repaint();
  const double shownMs = open.nsecsElapsed() / 1e6;
  auto *list = w->findChild<QTreeView *>(QStringLiteral("_RzListView"));
  // Today's rows come from the worker that reads them; the list then shows them all. The
  // window's thread waits in its event loop meanwhile, as the program's does.
  since.start();
  tick.start(10);
  {
    QEventLoop loop;
    QObject::connect(list->model(), &QAbstractItemModel::modelReset, &loop, [&] {
      if (list->model()->rowCount() >= items) loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (list->model()->rowCount() < items) loop.exec();
  }
  w->repaint();
  const double drawnMs = open.nsecsElapsed() / 1e6;
  const double worstWhileRead = worst;
  worst = 0;
  const int shown = list->model()->rowCount();
  const long rss = Bench::RssKiB();
  std::printf("window built in %.1f ms, shown and painted in %.1f ms (today's rows being read)\n",
              builtMs, shownMs);
  std::printf("%d items on today's sheet (%d shown); shown with all its rows and painted in "
              "%.1f ms; resident %.1f MB (%.1f MB before the window); the clock's thread held at "
              "most %.1f ms meanwhile\n",
              items, shown, drawnMs, rss / 1024.0, rssBefore / 1024.0, worstWhileRead);

  int step = 0;
  QTimer scroll;
  QObject::connect(&scroll, &QTimer::timeout, [&] {
    // Down to the end, page by page with a jump, then back to the top.
    if (++step % 2)
      list->scrollToBottom();
    else
      list->scrollToTop();
    list->viewport()->repaint();
  });
  scroll.start(200);
  {
    QEventLoop loop;
    QObject::connect(&w->Engine(), &TBroadcastEngine::PlayEvent, &loop, [&] {
      if (startedAt) loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (!startedAt) loop.exec();
  }
  scroll.stop();
  tick.stop();
  const double lateMs = startedAt ? double(startedAt - due.toMSecsSinceEpoch()) : 1e9;
  std::printf("next item due %s: started %s; clock's thread held at most %.1f ms while the list "
              "was scrolled\n",
              qPrintable(due.toString(QStringLiteral("hh:mm:ss"))),
              startedAt ? qPrintable(QStringLiteral("%1 ms after its second").arg(lateMs))
                        : "never",
              worst);
  Bench::Goal("today's sheet of 100,000 items drawn", drawnMs, 2000, "ms",
              "the worker's read of the rows (SQLite and the items' records) takes this long");
  Bench::Goal("resident memory with the sheet shown", rss / 1024.0, 300, "MB",
              "the items themselves (a 1 MB name is 2 MB of text) are held by the engine");
  Bench::Goal("next item started after its second", lateMs, 20, "ms",
              "the window's thread was busy when the second came");
  return 0;
}
