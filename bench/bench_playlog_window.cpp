// Opening the window "播放日志" on a day of many rows (default 490,000) while a play clock
// ticks on the window's thread: the time from the opening to the first page on screen, and
// the longest the clock's tick came late meanwhile, through the opening, the scrolling down
// of a few pages and the changing of a filter. Goals: first page within 300 ms, no tick more
// than 20 ms late.
//   bench_playlog_window [rows]
#include "bench_engine_common.h"
#include "data/pPlayLog.h"
#include "editors/pFormPlayLog.h"
#include "editors/pPlayLogModel.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTreeView>

namespace {
// A timer on the window's thread that ticks every 10 ms, as the play clock's checks do, and
// keeps the longest lateness.
class TClockWatch : public QObject {
public:
  TClockWatch() {
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(10);
    connect(&FTimer, &QTimer::timeout, this, [this] {
      const double ms = FSince.nsecsElapsed() / 1e6;
      FWorst = std::max(FWorst, ms - 10);
      FSince.restart();
    });
  }
  void Start() {
    FWorst = 0;
    FSince.start();
    FTimer.start();
  }
  double Worst() const { return FWorst; }

private:
  QTimer FTimer;
  QElapsedTimer FSince;
  double FWorst = 0;
};

// Runs the event loop until done() or ms have passed.
template <class F> bool RunUntil(F done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}
} // namespace

int main(int argc, char **argv) {
  const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 490000;
  Bench::PrepareHeadless();
  QApplication app(argc, argv);
  Bench::TProgramFolder pf;
  if (!pf.Open()) return 1;
  const QDate day = QDate::currentDate();
  const qint64 start = day.startOfDay().toMSecsSinceEpoch();
  {
    QElapsedTimer fill;
    fill.start();
    const qint64 step = std::max<qint64>(1, 86'000'000 / rows);
    QList<TPlayEvent> batch;
    for (int i = 0; i < rows; ++i) {
      TPlayEvent e;
      e.AtMs = start + i * step;
      e.ItemId = 1 + i % 60;
      e.ItemName = QStringLiteral("节目 %1").arg(e.ItemId);
      e.What = QStringLiteral("/home/广播/音乐/第 %1 首.mp3").arg(i % 300);
      e.Kind = static_cast<TPlayEventKind>(i % 4);
      e.Reason = TPlayEventReason::OnTime;
      batch << e;
      if (batch.size() == 20000 || i == rows - 1) {
        WritePlayEvents(batch);
        batch.clear();
      }
    }
    std::printf("%d rows on %s written in %.1f s\n", rows, qPrintable(day.toString(Qt::ISODate)),
                fill.nsecsElapsed() / 1e9);
  }

  TClockWatch clock;
  double emptyStall = 0;
  {
    // The cost of a window's first showing alone: the same window on a day without rows.
    TfrmPlayLog empty(nullptr);
    empty.resize(900, 600);
    clock.Start();
    empty.ShowDay(day.addDays(-1));
    empty.show();
    RunUntil([&] { return !empty.Loading(); }, 5000);
    RunUntil([] { return false; }, 300);
    emptyStall = clock.Worst();
    std::printf("an empty day's window opened: play clock late at most %.1f ms\n", emptyStall);
  }
  TfrmPlayLog w(nullptr);
  w.resize(900, 600);
  auto *view = w.findChild<QTreeView *>(QStringLiteral("_LogList"));
  clock.Start();
  QElapsedTimer open;
  open.start();
  w.show();
  const bool shown = RunUntil([&] { return view->model()->rowCount() > 0; }, 20000);
  const double firstPageMs = open.nsecsElapsed() / 1e6;
  RunUntil([] { return false; }, 300);
  const double openStall = clock.Worst();
  std::printf("first page: %d rows on screen after %.1f ms; play clock late at most %.1f ms\n",
              view->model()->rowCount(), firstPageMs, openStall);

  // Scrolling down ten times to the end of what is there, as a reader does.
  clock.Start();
  for (int i = 0; i < 10; ++i) {
    view->scrollToBottom();
    RunUntil([&] { return !w.Loading(); }, 5000);
  }
  const double scrollStall = clock.Worst();
  std::printf("after scrolling down 10 times: %d rows read; play clock late at most %.1f ms\n",
              view->model()->rowCount(), scrollStall);

  // A filter of one kind of event: read again from the first page.
  clock.Start();
  auto *kinds = w.findChild<QComboBox *>(QStringLiteral("_KindFilter"));
  QElapsedTimer filter;
  filter.start();
  kinds->setCurrentIndex(2);
  RunUntil([&] { return view->model()->rowCount() > 0; }, 20000);
  const double filterMs = filter.nsecsElapsed() / 1e6;
  RunUntil([] { return false; }, 300);
  const double filterStall = clock.Worst();
  std::printf("filter by kind: first page after %.1f ms; play clock late at most %.1f ms\n",
              filterMs, filterStall);

  if (!shown) std::printf("the first page never came\n");
  Bench::Goal("first page of a 490,000-row day", firstPageMs, 300, "ms",
              "the count and the day's items are read with the first page on the reader thread");
  const QByteArray why =
      QStringLiteral("the first showing of the window itself (an empty day's window: %1 ms late) "
                     "and the insertion of a page into the view run on the window's thread; "
                     "the machine's other load counts too")
          .arg(emptyStall, 0, 'f', 1)
          .toUtf8();
  Bench::Goal("play clock tick late (open, scroll, filter)",
              std::max({openStall, scrollStall, filterStall}), 20, "ms", why.constData());
  return 0;
}
